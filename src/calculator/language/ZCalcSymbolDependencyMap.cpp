/*
 * Works out, for the symbols of a table that have dependencies, everything each one rests on, and
 * answers from those sets who is affected by a change and who can be re-evaluated first.
 * AddDependency does the costly part once: it copies the direct dependencies and follows them
 * outwards, so the queries need only look-ups. Queries address elements by their position in
 * mElements, which mIndex finds from a symbol. IsReady is the test behind both ordering methods,
 * which put ready symbols in front and the rest behind.
 */
#include "calculator/language/ZCalcSymbolDependencyMap.h"

#include "calculator/language/ASTNode.h"
#include "calculator/language/ZCalcSymbol.h"
#include "calculator/language/ZCalcSymbolContainer.h"

using namespace ZCalcParserLib;

namespace {

// The scope type of the data-source manager's symbols.
constexpr qint32 DataSourceScope = 4;

// One step along a path: the symbols that x's own definition reads, or for a data-source symbol
// the scope symbol whose calculation defines it.
void Expand(const symbol *x, const ZCalcSymbolArray &direct, ZCalcSymbolArray &indirect) {
    if (x == nullptr)
        return;
    // An assigned symbol is followed through what its definition reads, even when it also has a
    // counterpart; the counterpart counts only when there is no assignment.
    const bool assigned = x->stype != SymbolType::SymBuiltInFunction && x->definition != nullptr
        && x->definition->type == NodeType::Assignment;
    if (assigned) {
        for (const symlist *cell = DependencyList(x); cell != nullptr; cell = cell->next) {
            // Direct dependencies are kept out of the indirect set, so the two stay disjoint and
            // IsReady may add their sizes.
            if (!direct.ContainsSymbol(cell->sym))
                indirect.AddSymbol(cell->sym);
        }
    } else if (x->scope == DataSourceScope && x->counterpart != nullptr && !direct.ContainsSymbol(x->counterpart)) {
        indirect.AddSymbol(x->counterpart);
    }
}

// How many symbols the two sets share, walking the smaller one.
int CountCommon(const ZCalcSymbolArray &a, const ZCalcSymbolArray &b) {
    const ZCalcSymbolArray &small = a.GetSymbolCount() <= b.GetSymbolCount() ? a : b;
    const ZCalcSymbolArray &large = &small == &a ? b : a;
    int count = 0;
    for (int k = 0; k < small.GetSymbolCount(); ++k) {
        if (large.ContainsSymbol(small[k]))
            ++count;
    }
    return count;
}

} // namespace

ZCalcSymbolDependencyMap::ZCalcSymbolDependencyMap(ZCalcSymbolContainer *table, bool excludeCircular) {
    AddDependencies(table, excludeCircular);
}

void ZCalcSymbolDependencyMap::AddDependencies(ZCalcSymbolContainer *table, bool excludeCircular) {
    if (table == nullptr)
        return;
    for (symbol *s = table->NextSymbol(nullptr); s != nullptr; s = table->NextSymbol(s))
        AddDependency(s, excludeCircular);
}

void ZCalcSymbolDependencyMap::AddDependency(symbol *s, bool excludeCircular) {
    // A symbol skipped here has no element, so IndexOf gives -1 and the queries treat it as
    // depending on nothing. The mIndex test keeps one element per symbol.
    if (s == nullptr || s->stype == SymbolType::SymBuiltInFunction || s->stype == SymbolType::SymUserFunction
        || s->dependencies == nullptr || mIndex.contains(s))
        return;
    ZCalcSymbolDependencyElement element;
    element.mSymbol = s;
    for (const symlist *cell = s->dependencies; cell != nullptr; cell = cell->next)
        element.mDirect.AddSymbol(cell->sym);
    // With x = x + 1 the direct set already holds x and the walk is skipped. With a = b and b = a,
    // the walk from a meets a again through b and stops there, so the mIndirect of a circular
    // element may be incomplete.
    bool circular = element.mDirect.ContainsSymbol(s);
    if (!circular) {
        for (int i = 0; i < element.mDirect.GetSymbolCount(); ++i)
            Expand(element.mDirect[i], element.mDirect, element.mIndirect);
        // Entries added while walking are walked too.
        for (int i = 0; !circular && i < element.mIndirect.GetSymbolCount(); ++i) {
            circular = element.mIndirect.ContainsSymbol(s);
            if (!circular)
                Expand(element.mIndirect[i], element.mDirect, element.mIndirect);
        }
        circular = circular || element.mIndirect.ContainsSymbol(s);
    }
    if (circular && excludeCircular)
        return;
    element.mCircular = circular;
    // The position is taken before the append, while size() is still the index the new element
    // will get.
    mIndex.insert(s, mElements.size());
    mElements.append(element);
}

bool ZCalcSymbolDependencyMap::ContainsDependency(symbol *s, bool requestEvaluation) {
    const int i = IndexOf(s);
    if (i < 0)
        return false;
    if (requestEvaluation)
        mElements[i].mEvaluationRequested = true;
    return true;
}

symbol *ZCalcSymbolDependencyMap::GetDependencySymbol(int i) const {
    return i >= 0 && i < mElements.size() ? mElements[i].mSymbol : nullptr;
}

bool ZCalcSymbolDependencyMap::SymbolRequestsEvaluation(int i) const {
    return i >= 0 && i < mElements.size() && mElements[i].mEvaluationRequested;
}

bool ZCalcSymbolDependencyMap::IsCircular(int i) const {
    return i >= 0 && i < mElements.size() && mElements[i].mCircular;
}

// For a = b + c, asking about b gives true with notSole set, since c is needed too; for a = b it
// stays clear. An indirect hit sets it as well. It can also be set beside a false result, so read
// it only after true.
bool ZCalcSymbolDependencyMap::OwnsDependencyOnSymbol(int i, const symbol *s, bool &notSole) const {
    notSole = false;
    if (i < 0 || i >= mElements.size())
        return false;
    const ZCalcSymbolDependencyElement &element = mElements[i];
    if (element.mDirect.ContainsSymbol(s)) {
        notSole = element.mDirect.GetSymbolCount() > 1;
        return true;
    }
    if (element.mDirect.IsEmpty())
        return false;
    notSole = true;
    return element.mIndirect.ContainsSymbol(s);
}

bool ZCalcSymbolDependencyMap::HasDependentSymbol(const symbol *s) const {
    bool notSole = false;
    for (int i = 0; i < mElements.size(); ++i) {
        if (OwnsDependencyOnSymbol(i, s, notSole))
            return true;
    }
    return false;
}

// The index is not checked here; callers pass only valid ones. An element's own symbol is ignored,
// so x = x + 1 does not block itself, but a = b and b = a block each other.
bool ZCalcSymbolDependencyMap::IsReady(int i, const ZCalcSymbolArray &candidates) const {
    const ZCalcSymbolDependencyElement &element = mElements[i];
    // Whichever side is smaller is walked; the other answers by hash look-up.
    if (candidates.GetSymbolCount() <= element.mDirect.GetSymbolCount() + element.mIndirect.GetSymbolCount()) {
        for (int k = 0; k < candidates.GetSymbolCount(); ++k) {
            const symbol *c = candidates[k];
            if (c != element.mSymbol && element.DependsOn(c))
                return false;
        }
        return true;
    }
    for (const ZCalcSymbolArray *dependencies : {&element.mDirect, &element.mIndirect}) {
        for (int k = 0; k < dependencies->GetSymbolCount(); ++k) {
            const symbol *d = (*dependencies)[k];
            if (d != element.mSymbol && candidates.ContainsSymbol(d))
                return false;
        }
    }
    return true;
}

bool ZCalcSymbolDependencyMap::FindDependentSymbols(const symbol *s, ZCalcSymbolArray &out, int &readyCount) const {
    readyCount = 0;
    QVector<int> found;
    ZCalcSymbolArray dependants;
    bool notSole = false;
    for (int i = 0; i < mElements.size(); ++i) {
        if (OwnsDependencyOnSymbol(i, s, notSole)) {
            found.append(i);
            dependants.AddSymbol(mElements[i].mSymbol);
        }
    }
    // Readiness is judged against the complete set of dependants, hence the second pass. When a
    // changes with b = a and c = a + b, b is ready and c is not, because it reads b: out becomes
    // b, c with readyCount 1.
    for (int i : std::as_const(found)) {
        if (IsReady(i, dependants)) {
            out.PrependSymbol(mElements[i].mSymbol);
            ++readyCount;
        } else {
            out.AddSymbol(mElements[i].mSymbol);
        }
    }
    return !found.isEmpty();
}

bool ZCalcSymbolDependencyMap::OwnsDependenciesInSymbolArray(int i, const ZCalcSymbolArray &done, bool &partial) const {
    partial = false;
    if (i < 0 || i >= mElements.size())
        return false;
    const ZCalcSymbolDependencyElement &element = mElements[i];
    const int count = CountCommon(element.mDirect, done);
    // With direct dependencies b and c and only b done, partial is true. It is also true when the
    // match lies only among the indirect ones.
    partial = count < element.mDirect.GetSymbolCount();
    if (count > 0)
        return true;
    return !element.mIndirect.IsEmpty() && CountCommon(element.mIndirect, done) > 0;
}

bool ZCalcSymbolDependencyMap::OwnsDependenciesInSymbolArray(const symbol *s, const ZCalcSymbolArray &done,
                                                             bool &partial) const {
    const int i = IndexOf(s);
    return i >= 0 && OwnsDependenciesInSymbolArray(i, done, partial);
}

bool ZCalcSymbolDependencyMap::ReorderSymbolsByDependencies(const ZCalcSymbolArray &done,
                                                            const ZCalcSymbolArray &pending, ZCalcSymbolArray &next,
                                                            int &readyCount) const {
    readyCount = 0;
    bool partial = false;
    for (int k = 0; k < pending.GetSymbolCount(); ++k) {
        symbol *p = pending[k];
        const int i = IndexOf(p);
        // Symbols passed over here do not reach next, yet they stay in pending and can still keep
        // others from being ready.
        if (i < 0 || !OwnsDependenciesInSymbolArray(i, done, partial))
            continue;
        if (IsReady(i, pending)) {
            next.PrependSymbol(p);
            ++readyCount;
        } else {
            next.AddSymbol(p);
        }
    }
    return !next.IsEmpty();
}
