#include "calculator/expressions/ZCalcScopeContainer.h"

ZCalcScopeContainer::ZCalcScopeContainer(ZCalcParserLib::ScopeType::Enum scope, bool createsDataSources)
    : mScope(scope)
    , mCreatesDataSources(createsDataSources) {}

symbol *ZCalcScopeContainer::AddNewSymbol(const char *name) {
    bool created = false;
    symbol *s = mSymbols.Lookup(name, true, created);
    if (created)
        s->scope = mScope;
    return s;
}
