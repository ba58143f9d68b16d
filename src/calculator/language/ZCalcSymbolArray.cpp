/*
 * Keeps an ordered vector of symbol pointers in step with a hash set of the same pointers: the
 * vector gives order and index, the set answers membership. Adding, replacing and removing must
 * change both together, because the membership test reads only the set while counting and walking
 * read only the vector. Symbols are merely pointed at; DeleteAllSymbols is the one place that
 * destroys them, through ZCalcSymbolContainer.
 */
#include "calculator/language/ZCalcSymbolArray.h"

#include "calculator/language/ZCalcSymbol.h"
#include "calculator/language/ZCalcSymbolContainer.h"

#include <cstring>

using namespace ZCalcParserLib;

bool ZCalcSymbolArray::AddSymbol(symbol *s) {
    if (!mMembers.contains(s)) {
        mMembers.insert(s);
        mSymbols.append(s);
    }
    return true;
}

bool ZCalcSymbolArray::PrependSymbol(symbol *s) {
    if (!mMembers.contains(s)) {
        mMembers.insert(s);
        mSymbols.prepend(s);
    }
    return true;
}

// With replacement already present, overwriting would leave it in the vector twice, so old is
// dropped instead: replacing a by c in [a, b, c] gives [b, c]. False when old is absent.
bool ZCalcSymbolArray::ReplaceSymbol(symbol *old, symbol *replacement) {
    if (mMembers.contains(replacement))
        return old == replacement || RemoveSymbol(old);
    const int at = mSymbols.indexOf(old);
    if (at < 0)
        return false;
    mSymbols[at] = replacement;
    mMembers.remove(old);
    mMembers.insert(replacement);
    return true;
}

bool ZCalcSymbolArray::RemoveSymbol(symbol *s) {
    if (!mMembers.remove(s))
        return false;
    mSymbols.removeOne(s);
    return true;
}

bool ZCalcSymbolArray::RemoveNamedSymbol(const char *name) {
    if (name == nullptr)
        return false;
    for (symbol *s : std::as_const(mSymbols)) {
        if (s != nullptr && s->name != nullptr && std::strcmp(s->name, name) == 0)
            return RemoveSymbol(s);
    }
    return false;
}

void ZCalcSymbolArray::RemoveSymbols(int first, int count) {
    if (first < 0 || count <= 0 || first + count > mSymbols.size())
        return;
    // The set is cleaned first, while the vector still holds the pointers to look up.
    for (int i = first; i < first + count; ++i)
        mMembers.remove(mSymbols[i]);
    mSymbols.remove(first, count);
}

symbol *ZCalcSymbolArray::FindSymbolByType(SymbolType::Enum type) const {
    for (symbol *s : mSymbols) {
        if (s == nullptr)
            continue;
        if (type == SymbolType::SymInputValue ? IsMultiValueData(s->stype) : s->stype == type)
            return s;
    }
    return nullptr;
}

// Order is ignored; a null list matches an empty array.
bool ZCalcSymbolArray::MatchesSymbolList(const symlist *list) const {
    int cells = 0;
    for (; list != nullptr; list = list->next, ++cells) {
        if (!mMembers.contains(list->sym))
            return false;
    }
    return cells == mSymbols.size();
}

void ZCalcSymbolArray::ClearSymbols() {
    mSymbols.clear();
    mMembers.clear();
}

void ZCalcSymbolArray::DeleteAllSymbols() {
    for (int i = mSymbols.size() - 1; i >= 0; --i)
        ZCalcSymbolContainer::DestroySymbol(mSymbols[i]);
    ClearSymbols();
}

symlist *ZCalcSymbolArray::GenerateSymbolList() const {
    symlist *head = nullptr;
    // tail points at the link to fill next, so the first cell needs no special case.
    symlist **tail = &head;
    for (symbol *s : mSymbols) {
        *tail = new symlist{s, nullptr};
        tail = &(*tail)->next;
    }
    return head;
}
