#pragma once

#include "calculator/language/ZCalcSymbol.h"

#include <QByteArray>
#include <QHash>
#include <QList>

// A symbol table: symbols keyed by the exact bytes of their UTF-8 names. The table owns its
// symbols; symbols taken out with RemoveSymbol belong to the caller. Calculator thread only.
class ZCalcSymbolContainer {
public:
    ZCalcSymbolContainer() = default;
    ~ZCalcSymbolContainer();
    ZCalcSymbolContainer(const ZCalcSymbolContainer &) = delete;
    ZCalcSymbolContainer &operator=(const ZCalcSymbolContainer &) = delete;

    void ClearSymbols();
    unsigned int GetNumSymbols() const { return static_cast<unsigned int>(mTable.size()); }

    symbol *Lookup(const char *name) const;
    symbol *Lookup(const char *name, bool create, bool &created);

    // A new symbol in no table: type 0, scope -1, no data source.
    static symbol *CreateSymbol(const char *name);
    // Gives a caller-allocated record the values of a new symbol.
    static void PrepareSymbol(symbol *record, const char *name);
    static void DestroySymbol(symbol *s);
    // Releases what s owns by its type and its name; the record stays allocated.
    static void FreeSymbolData(symbol *s);

    // Stores s, destroying a different symbol stored under the same name. Null for a null or
    // nameless s.
    symbol *AddSymbol(symbol *s);
    // Take the entry out without destroying the symbol; null when there was none.
    symbol *RemoveSymbol(symbol *s);
    symbol *RemoveSymbol(const char *name);
    symbol *RemoveSymbol(const ExperimentUID &id);
    // Removes s's entry and destroys s; without an entry, destroys s only when destroy is set.
    void DeleteSymbol(symbol *s, bool destroy);

    void GetSymbolDataSourceIDs(QList<ExperimentUID> &ids) const;
    // Walks a snapshot taken at NextSymbol(nullptr); entries the table no longer holds are skipped.
    // Any previous other than the last symbol returned gives null.
    symbol *NextSymbol(symbol *previous);
    unsigned int ListSymbols(unsigned int maximum) const;

    // The stored form of a typed name (quotes stripped, x_12 as x with subscript digits), or null
    // when the typed text is used as it is. The caller frees the result with delete[].
    static char *GetConvertedSymbol(const char *text, ZCalcParserLib::DelimiterUse::Enum &use);

private:
    using Table = QHash<QByteArray, symbol *>;
    bool HoldsEntry(Table::const_iterator entry) const;

    Table mTable;
    Table mSnapshot;
    Table::const_iterator mNext = mSnapshot.constEnd();
    symbol *mLastReturned = nullptr;
};
