#pragma once

#include "calculator/language/ZCalcParserLibDefs.h"

#include <QSet>
#include <QVector>

struct symbol;
struct symlist;

// An ordered set of symbol pointers: undefined names of a parse, dependencies of an expression,
// symbols touched by a change. Copies share storage until changed. Owns no symbol unless
// DeleteAllSymbols is called. Membership is a hash look-up, so building big sets stays linear.
class ZCalcSymbolArray {
public:
    ZCalcSymbolArray() = default;
    ZCalcSymbolArray(const ZCalcSymbolArray &other) = default;
    // Replaces the contents with other's.
    ZCalcSymbolArray &operator=(const ZCalcSymbolArray &other) = default;

    bool AddSymbol(symbol *s);     // appends unless present; true
    bool PrependSymbol(symbol *s); // inserts at the front unless present; true
    // Overwrites old with replacement; when replacement is present already, old is removed.
    bool ReplaceSymbol(symbol *old, symbol *replacement);
    bool ContainsSymbol(const symbol *s) const { return mMembers.contains(const_cast<symbol *>(s)); }
    bool RemoveSymbol(symbol *s);
    bool RemoveNamedSymbol(const char *name);
    // Nothing happens unless the whole run lies within the array.
    void RemoveSymbols(int first, int count);

    int GetSymbolCount() const { return mSymbols.size(); }
    bool IsEmpty() const { return mSymbols.isEmpty(); }
    symbol *operator[](int i) const { return i >= 0 && i < mSymbols.size() ? mSymbols[i] : nullptr; }

    // Type 5 matches any multi-value type (5-11).
    symbol *FindSymbolByType(ZCalcParserLib::SymbolType::Enum type) const;
    // The list holds exactly the array's symbols (as many cells as entries).
    bool MatchesSymbolList(const symlist *list) const;

    void ClearSymbols();
    // Destroys every symbol, last first; for symbols that belong to no table.
    void DeleteAllSymbols();
    // A new list in array order, owned by the caller; null when empty.
    symlist *GenerateSymbolList() const;

private:
    QVector<symbol *> mSymbols;
    QSet<symbol *> mMembers;
};
