#pragma once

#include "calculator/language/ZCalcParserLibDefs.h"
#include "calculator/language/ZCalcSymbolContainer.h"

class ZCalcParser;

// The calculations of one scope and the symbol table of the names they define or mention. For now
// it holds the symbol table only; its slots of expressions come with the scope's placement rules.
// Owned by the container manager (or the object that created it). Calculator thread only.
class ZCalcScopeContainer {
public:
    ZCalcScopeContainer(ZCalcParserLib::ScopeType::Enum scope, bool createsDataSources);
    ZCalcScopeContainer(const ZCalcScopeContainer &) = delete;
    ZCalcScopeContainer &operator=(const ZCalcScopeContainer &) = delete;

    ZCalcParserLib::ScopeType::Enum GetScopeType() const { return mScope; }
    bool CreatesDataSources() const { return mCreatesDataSources; }
    void SetOwner(ZCalcParser *owner) { mOwner = owner; }
    ZCalcParser *GetOwner() const { return mOwner; }

    ZCalcSymbolContainer &GetSymbolTable() { return mSymbols; }
    symbol *LookupSymbol(const char *name) const { return mSymbols.Lookup(name); }
    // The symbol of that name in this scope, created (type 0, this scope) when new.
    symbol *AddNewSymbol(const char *name);

private:
    ZCalcParserLib::ScopeType::Enum mScope;
    ZCalcParser *mOwner = nullptr;
    ZCalcSymbolContainer mSymbols;
    bool mCreatesDataSources;
};
