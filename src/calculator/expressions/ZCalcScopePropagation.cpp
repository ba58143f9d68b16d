// The scope container's propagation of changes: dependants re-evaluated in dependency order,
// invalidation of lost data symbols, suspension of dependants, data-set renames and the
// replacement of one symbol by another in every expression.
#include "calculator/expressions/ZCalcScopeContainer.h"

#include "calculator/expressions/ZCalcContainerManager.h"
#include "calculator/expressions/ZCalcDataSourceManager.h"
#include "calculator/expressions/ZCalcExpression.h"
#include "calculator/expressions/ZCalcExpressionHelper.h"
#include "calculator/expressions/ZCalcScopedExpression.h"
#include "calculator/expressions/ZCalcTransactionInfo.h"
#include "calculator/language/ASTNode.h"
#include "calculator/language/ZCalcNodeHelper.h"
#include "calculator/language/ZCalcParser.h"
#include "calculator/language/ZCalcSymbol.h"
#include "calculator/language/ZCalcSymbolArray.h"
#include "calculator/language/ZCalcSymbolDependencyMap.h"
#include "calculator/language/ZCalcValidator.h"

#include <QHash>

#include <algorithm>
#include <climits>
#include <cmath>

namespace NT = ZCalcParserLib::NodeType;
namespace RT = ZCalcParserLib::ResultType;
namespace ST = ZCalcParserLib::SymbolType;
using ZCalcParserLib::ICalculationTransactionInfo;

namespace {

// NaN counts as different from everything, itself included: 2.0 against 2.0 gives false, NaN
// against NaN gives true. A plain != gives the same answers for NaN; the explicit tests make the
// rule visible.
bool ValuesDiffer(double a, double b) { return std::isnan(a) || std::isnan(b) || a != b; }

// Any one of the three differences is enough. Because of the NaN rule in ValuesDiffer, an
// expression whose value stays NaN is reported as changed on each comparison, so its readers are
// notified again.
bool ResultInfoChanged(const ExpressionResultInfo &before, const ExpressionResultInfo &after) {
    return before.resultType != after.resultType || before.validity != after.validity
        || ValuesDiffer(before.value, after.value);
}

} // namespace

// Reached through the owner's container manager, either of which may be absent. The result is then
// null, and the callers here treat that as "no data source found" and do nothing.
ZCalcDataSourceManager *ZCalcScopeContainer::DataSourceManager() const {
    if (mOwner == nullptr || mOwner->GetContainerManager() == nullptr)
        return nullptr;
    return mOwner->GetContainerManager()->GetDataSourceManager();
}

// Announces each symbol of this scope's table to the manager together with the scope it belongs
// to. It only passes the symbols on; the table is not changed here.
void ZCalcScopeContainer::NotifyContainersOfInvalidSymbols(ZCalcContainerManager *manager) {
    if (manager == nullptr)
        return;
    for (symbol *s = mSymbols.NextSymbol(nullptr); s != nullptr; s = mSymbols.NextSymbol(s))
        manager->OnSymbolToBeInvalidated(s, mScope);
}

// ---- propagation ----

void ZCalcScopeContainer::SymbolModified(symbol *s, SymbolModificationReason reason,
                                         ICalculationTransactionInfo *transaction) {
    if (s == nullptr)
        return;
    // Re-evaluating a dependant can change its repository source's value, which comes back here
    // as a nested propagation; every mark waits for the outermost one's single event.
    ++mPropagationDepth;
    // A calculation's symbol is mirrored by a repository symbol, and expressions may read either
    // one. The mirror's dependants go first, with the same reason and transaction. The recursion
    // is one level deep, since the mirror is itself a data source and fails this test.
    if (!s->isDataSource && s->counterpart != nullptr && s->counterpart->isDataSource)
        SymbolModified(s->counterpart, reason, transaction);
    // The list is computed once, before the first dependant is touched, so the order stays fixed
    // while re-evaluation rewrites definitions and dependencies.
    for (symbol *d : DependantsInOrder(s))
        ReevaluateSymbol(d, s, reason, transaction);
    // Expressions that keep their own dependency list are not found by the walk over the symbol
    // table, so they get a pass of their own. It runs after the symbols, so that such an
    // expression reads values that are already up to date.
    for (int i = 0; i < NumExpressions(); ++i) {
        ZCalcScopedExpression *slot = mSlots[i];
        if (slot->OwnsUnassignedDependencies()
            && ZCalcNodeHelper::SymbolArrayDependsOnSymbol(slot->GetDependencies(), s, false))
            ReevaluateExpression(i, transaction);
    }
    // Lowered before the listeners are told, so the outermost call reaches the notification at the
    // depth it started from, while a nested call still has a raised depth.
    --mPropagationDepth;
    NotifyDirtyListeners();
}

// The symbols of this scope that depend on s, directly, through other symbols or through a
// repository symbol and the calculation behind it, in the order they are re-evaluated: a dependant
// goes only once every dependant it reads has gone (ties in the table's order), and symbols that
// depend on themselves are left out. Linear in the symbols and their dependencies: the reversed
// dependency lists give the dependants, and Tarjan's components of them the order.
std::vector<symbol *> ZCalcScopeContainer::DependantsInOrder(symbol *s) {
    std::vector<symbol *> result;
    // Serves two purposes: it tells whether a symbol belongs to this scope's table, and it gives
    // the rank that breaks ties between dependants that are ready together.
    QHash<const symbol *, int> position; // in the table's order
    std::vector<symbol *> table;
    for (symbol *t = mSymbols.NextSymbol(nullptr); t != nullptr; t = mSymbols.NextSymbol(t)) {
        position.insert(t, static_cast<int>(table.size()));
        table.push_back(t);
    }
    // What x reads: its own definition's dependencies, or for a repository symbol the calculation's
    // symbol that defines it.
    auto reads = [&position](const symbol *x, std::vector<symbol *> &out) {
        out.clear();
        // Functions count as reading nothing here, so no dependency passes through a function
        // symbol.
        if (x == nullptr || x->stype == ST::SymBuiltInFunction || x->stype == ST::SymUserFunction)
            return;
        if (x->definition != nullptr && x->definition->type == NT::Assignment) {
            for (const symlist *cell = x->dependencies; cell != nullptr; cell = cell->next)
                out.push_back(cell->sym);
        } else if (x->scope == ZCalcParserLib::ScopeType::DataSources && x->counterpart != nullptr) {
            // A repository symbol without an assignment of its own reads exactly one thing, its
            // counterpart. This is the link that carries a change from a calculation through the
            // repository to the expressions that use the stored result.
            out.push_back(x->counterpart);
        } else if (position.contains(x)) {
            // A symbol of the table without an assignment still follows its recorded dependency
            // list. One that is neither in the table nor matched above yields nothing, so the
            // search ends there.
            for (const symlist *cell = x->dependencies; cell != nullptr; cell = cell->next)
                out.push_back(cell->sym);
        }
    };
    // Readers of each symbol, over the table's symbols and the repository symbols they read.
    QHash<const symbol *, std::vector<symbol *>> readers;
    std::vector<symbol *> found;
    for (symbol *t : table) {
        reads(t, found);
        for (symbol *d : found) {
            std::vector<symbol *> &list = readers[d];
            if (list.empty() && d->scope == ZCalcParserLib::ScopeType::DataSources && !position.contains(d)) {
                std::vector<symbol *> behind;
                reads(d, behind);
                for (symbol *b : behind)
                    readers[b].push_back(d);
            }
            list.push_back(t);
        }
    }
    // Everything that depends on s, s first.
    std::vector<symbol *> nodes{s};
    // Maps a symbol to its place in nodes and also serves as the visited set. Without it a cycle
    // of definitions would keep the search running for ever.
    QHash<const symbol *, int> index{{s, 0}};
    // Breadth-first search in which nodes is both queue and result. It grows inside the loop, so
    // it is walked by index and its size is read again on each turn.
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        const auto it = readers.constFind(nodes[k]);
        if (it == readers.constEnd())
            continue;
        for (symbol *r : *it) {
            if (!index.contains(r)) {
                index.insert(r, static_cast<int>(nodes.size()));
                nodes.push_back(r);
            }
        }
    }
    // Only s itself was found, so nothing depends on it and the ordering work is skipped.
    if (nodes.size() == 1)
        return result;
    // Forward edges (x reads y) among the nodes.
    const int n = static_cast<int>(nodes.size());
    std::vector<std::vector<int>> edges(n);
    std::vector<char> selfLoop(n, 0);
    for (int x = 0; x < n; ++x) {
        // Readings outside the affected set are dropped below: they do not change in this
        // propagation, so nobody has to wait for them.
        reads(nodes[x], found);
        for (symbol *y : found) {
            const auto it = index.constFind(y);
            if (it == index.constEnd())
                continue;
            // A self-reference is kept apart from the edges because it would form a component of
            // one member, which looks just like an ordinary symbol. The flag is what later
            // excludes it.
            if (*it == x)
                selfLoop[x] = 1;
            else
                edges[x].push_back(*it);
        }
    }
    // Tarjan's strongly connected components, without recursion. Components come out with every
    // component a node reads before it, which is an order to evaluate in.
    std::vector<int> order(n, -1), low(n, 0), component(n, -1), stack;
    // An explicit call stack of node and next edge to follow. A long chain of definitions
    // therefore uses heap memory instead of deep recursion.
    std::vector<std::pair<int, std::size_t>> walk;
    std::vector<std::vector<int>> components;
    int counter = 0;
    for (int root = 0; root < n; ++root) {
        if (order[root] >= 0)
            continue;
        walk.emplace_back(root, 0);
        order[root] = low[root] = counter++;
        stack.push_back(root);
        while (!walk.empty()) {
            // Both names are references into the top entry, so advancing next is remembered when
            // the walk comes back to this node.
            auto &[x, next] = walk.back();
            if (next < edges[x].size()) {
                const int y = edges[x][next++];
                if (order[y] < 0) {
                    order[y] = low[y] = counter++;
                    stack.push_back(y);
                    // This push may move the vector's storage and leave x and next dangling.
                    // Neither is used again before the continue below, and the next turn binds
                    // them afresh.
                    walk.emplace_back(y, 0);
                } else if (component[y] < 0) {
                    // y was visited but has no component yet, so it is still on the stack and x
                    // can reach back to it. A y whose component is closed must not lower x, or
                    // separate components would be merged.
                    low[x] = std::min(low[x], order[y]);
                }
                continue;
            }
            // Copied before the pop, because x refers into the entry that is about to be removed.
            const int done = x;
            walk.pop_back();
            if (!walk.empty())
                low[walk.back().first] = std::min(low[walk.back().first], low[done]);
            // The node can reach one visited earlier, so it is not the first of its component. It
            // stays on the stack until that first node is finished.
            if (low[done] != order[done])
                continue;
            std::vector<int> members;
            int m;
            // Everything above the component's first node on the stack belongs to it. Pops run
            // down to and including that node, so a component has at least one member.
            do {
                m = stack.back();
                stack.pop_back();
                component[m] = static_cast<int>(components.size());
                members.push_back(m);
            } while (m != done);
            components.push_back(std::move(members));
        }
    }
    // Components in rounds: each round takes every component whose readings are all done, in the
    // table's order; s's own component is done from the start and is never re-evaluated.
    const int c = static_cast<int>(components.size());
    // waiting holds the number of readings not yet done. rank is the lowest table position among a
    // component's members, or INT_MAX when none is in the table, as for a repository symbol that
    // merely passes the change on.
    std::vector<int> waiting(c, 0), rank(c, INT_MAX);
    std::vector<std::vector<int>> readersOf(c);
    for (int x = 0; x < n; ++x) {
        const auto p = position.constFind(nodes[x]);
        if (p != position.constEnd())
            rank[component[x]] = std::min(rank[component[x]], *p);
        for (int y : edges[x]) {
            if (component[x] == component[y])
                continue;
            // Counted per edge, not per distinct component. Two edges to the same component add 2
            // here and two entries to readersOf, so release takes off exactly what was added.
            ++waiting[component[x]];
            readersOf[component[y]].push_back(component[x]);
        }
    }
    std::vector<int> round, following;
    auto release = [&](int k, std::vector<int> &into) {
        for (int r : readersOf[k])
            if (--waiting[r] == 0)
                into.push_back(r);
    };
    // Example: b = s and c = s + b, with c ahead of b in the table. waiting is 1 for b and 2 for
    // c; releasing s brings them to 0 and 1. The first round is b alone, whose release frees c, so
    // the result is b, c despite the table's order.
    release(component[0], round);
    while (!round.empty()) {
        // Sorting makes the order within a round depend on the table and not on the order in which
        // the search met the symbols.
        std::sort(round.begin(), round.end(), [&rank](int a, int b) { return rank[a] < rank[b]; });
        following.clear();
        for (int k : round) {
            const std::vector<int> &members = components[k];
            // A symbol on a cycle, or reading itself, takes no part.
            if (members.size() == 1 && !selfLoop[members.front()] && position.contains(nodes[members.front()]))
                result.push_back(nodes[members.front()]);
            // Released even when the component was left out of the result. Otherwise the readers
            // of a cycle or of a repository symbol would wait for ever and miss the change.
            release(k, following);
        }
        round.swap(following);
    }
    return result;
}

// Brings the expression that defines d in line with a change of s. A constant s whose value
// changed takes the first branch, split by the kind of d. Every other case is validated again and
// is then redefined, refreshed or left without a result. A d with no defining expression in this
// scope is passed over.
void ZCalcScopeContainer::ReevaluateSymbol(symbol *d, symbol *s, SymbolModificationReason reason,
                                           ICalculationTransactionInfo *transaction) {
    bool definedThere = false;
    const int i = GetAssignmentExpressionIndex(d, false, definedThere);
    if (i < 0)
        return;
    ZCalcScopedExpression *slot = mSlots[i];
    ZCalcExpression *e = slot->GetExpression();
    if (e == nullptr)
        return;
    // A copy, because the steps below rewrite the expression's result in place and the old
    // validity is still needed for comparison.
    const ExpressionResultInfo before = e->GetResultInfo();
    ZCalcValidator validator;
    if ((reason == ValueChanged || reason == Redefined) && ZCalcParserLib::SymbolTypeOf(s) == ST::SymConstant) {
        const ST::Enum type = ZCalcParserLib::SymbolTypeOf(d);
        if (type == ST::SymModelRangeData) {
            e->UnevaluateExpression(true);
            validator.mAnnotate = false;
            slot->ValidateExpression(validator, nullptr, true);
            const qint32 validity = validator.GetValidity();
            if (ZCalcParserLib::IsValidExpression(validity) || (validity >= 22 && validity <= 29))
                slot->ReevaluateExpression(true);
        } else if (type == ST::SymDeclared) {
            // Read before validation, which may alter the expression's type. The comparison below
            // needs the type from both sides of that call.
            const RT::Enum oldType = e->GetExpressionType(true);
            slot->ValidateExpression(validator, nullptr, true);
            if (validator.GetResultType() == RT::None) {
                slot->ClearStrings();
            } else {
                const RT::Enum newType = e->GetExpressionType(true);
                bool none = false;
                if (ExpressionTypeHasChanged(oldType, newType, none)) {
                    RedefineExpressionSymbol(i, d, transaction, false);
                    // Redefining may put another expression in the slot, so the pointer is fetched
                    // again before it is used.
                    e = slot->GetExpression();
                }
                e->RestoreExpressionEvaluationState();
                slot->ReevaluateExpression(false);
                // Marked dirty only when the type read after validation agrees with the one the
                // validator reports.
                if (newType == validator.GetResultType())
                    AddToDirtyList(i, false);
            }
        } else {
            const qint32 validityBefore = before.validity;
            e->UnevaluateExpression(true);
            // The expression was valid except for an undefined symbol. Since s is now a constant,
            // that verdict may be out of date and has to be renewed before the validity test
            // below.
            if (validityBefore == ZCalcParserLib::ExpressionValidity::ValidWithUndefinedSymbol)
                slot->RevalidateExpression(ZCalculationSupport::ValidationReason::DependencyChanged, true);
            if (slot->IsExpressionValid(true)) {
                TestValidityRestoration(d, i, reason, transaction);
                // The flag is true for symbols that hold several values. It uses the type read at
                // the start of the branch, so the steps in between do not influence it.
                slot->ReevaluateExpression(ZCalcParserLib::IsMultiValueData(type));
                AddToDirtyList(i, false);
            }
        }
        return;
    }
    // This validation is a probe for the result type, which decides the path taken below.
    validator.mAnnotate = false;
    e->ValidateRoot(validator);
    if (reason == TypeChanged) {
        bool none = false, keep = false;
        if (ExpressionTypeHasChanged(e, validator.GetResultType(), transaction, none, keep)) {
            RedefineExpressionSymbol(i, d, transaction, keep);
            // From here on the slot is asked and not e, because the redefinition may have replaced
            // the expression that e points to.
            AddToDirtyList(i, false);
            // A dependant that is a single value again takes its value now, as it follows a changed
            // value; a series is computed by its data source.
            if (slot->IsExpressionValid(true)
                && ZCalcParserLib::IsSingleValueData(slot->GetExpressionResultType())) {
                ZCalcValidator prepared;
                slot->ValidateExpression(prepared, nullptr, true);
                slot->ReevaluateExpression(false);
            }
            // Reported only when the validity code went from non-zero to 0. An expression that was
            // already at 0 does not mark the transaction.
            if (before.validity != 0 && transaction != nullptr && slot->GetExpressionValidity() == 0)
                transaction->SetDependentExpressionChanged(true);
            return;
        }
        // Its kind stays (or it had none to lose): it follows the change as a changed value.
    }
    if (validator.GetResultType() != RT::None) {
        // Comes before the refresh, so that a reversal has put back the old validity by the time
        // the expression is refreshed.
        TestValidityRestoration(d, i, reason, transaction);
        e->RefreshExpression(slot);
        AddToDirtyList(i, false);
        // A result type alone does not make the expression valid. If the slot still refuses it
        // after the refresh, d loses its kind, so its readers do not take it for a defined value.
        if (!slot->IsExpressionValid(true))
            ZCalcParserLib::SetSymbolType(d, ST::SymUndefined);
        if (before.validity != 0 && transaction != nullptr && slot->GetExpressionValidity() == 0)
            transaction->SetDependentExpressionChanged(true);
        return;
    }
    // No result now: the text is refused, or it reads a symbol that lost its value (a = q with q
    // undefined). Either way the dependant follows, as the same text typed anew would, and keeps
    // no value of the old definition.
    const qint32 current = slot->GetExpressionValidity();
    // An expression that is already invalid keeps its present code. Only one still marked valid
    // needs a new verdict.
    if (ZCalcParserLib::IsValidExpression(current))
        slot->RevalidateExpression(ZCalculationSupport::ValidationReason::DependencyChanged, true);
    if (transaction != nullptr && slot->GetExpressionValidity() != current)
        transaction->SetDependentExpressionChanged(true);
    slot->ClearStrings();
}

// The counterpart of ReevaluateSymbol for expressions that keep their own dependency list. It
// works by comparison: validate again, and go on only if type, validity or value came out
// different.
void ZCalcScopeContainer::ReevaluateExpression(int i, ICalculationTransactionInfo *transaction) {
    if (i < 0 || i >= NumExpressions())
        return;
    ZCalcScopedExpression *slot = mSlots[i];
    const ExpressionResultInfo *info = slot->GetResultInfo();
    if (info == nullptr)
        return;
    // Copied because validation updates the slot's result, and a pointer to it would show the new
    // state on both sides of the comparison.
    const ExpressionResultInfo before = *info;
    ZCalcValidator validator;
    slot->ValidateExpression(validator, nullptr, true);
    const ExpressionResultInfo &after = *slot->GetResultInfo();
    if (!ResultInfoChanged(before, after))
        return;
    // The transaction is marked only if a single value is involved on either side and the type or
    // the value moved. Going from value 3 to value 3 with another validity code marks the
    // expression dirty but not the transaction.
    if (transaction != nullptr && (before.resultType == RT::SingleValue || after.resultType == RT::SingleValue)) {
        const bool sameType = before.resultType == after.resultType;
        if (!sameType || ValuesDiffer(before.value, after.value))
            transaction->SetDependentExpressionChanged(true);
    }
    slot->HandleResultInfoChange(before);
    AddToDirtyList(i, false);
}

void ZCalcScopeContainer::TestValidityRestoration(symbol *d, int i, SymbolModificationReason reason,
                                                  ICalculationTransactionInfo *transaction) {
    // Only undoing a change can give back an earlier validity, and only where the symbol was
    // defined or redefined by it. In all other cases the call has no effect.
    if (transaction == nullptr || !transaction->IsAReversalTransaction() || (reason != Redefined && reason != Defined))
        return;
    // The ID recorded when d was invalidated must match the slot's present one. A slot that has
    // since moved to another data source does not get the old validity back.
    if (transaction->GetInvalidatedDataSourceID(d) == mSlots[i]->GetDataSourceID())
        mSlots[i]->RestoreExpressionValidity(true);
}

// Marks everything that reads s as having lost it. With keepDependency the links stay, so the
// readers can still be found through s later; without it they are cut as well.
void ZCalcScopeContainer::InvalidateDataSymbol(symbol *s, bool keepDependency) {
    if (s == nullptr)
        return;
    // All dependants are collected first, and the map lives only in the inner block. It is gone
    // before the loop below starts to remove the dependencies it was built from.
    ZCalcSymbolArray dependants;
    {
        ZCalcSymbolDependencyMap map(&mSymbols, false);
        int ready = 0;
        map.FindDependentSymbols(s, dependants, ready);
    }
    for (int k = 0; k < dependants.GetSymbolCount(); ++k) {
        symbol *d = dependants[k];
        InvalidateExpression(d, s, keepDependency, false);
        if (!keepDependency)
            ZCalcNodeHelper::RemoveSymbolDependency(d, s);
    }
    // Expressions with their own dependency list are absent from the symbol map, so they are
    // looked up one by one.
    for (int i = 0; i < NumExpressions(); ++i) {
        ZCalcScopedExpression *slot = mSlots[i];
        if (!slot->OwnsUnassignedDependencies()
            || !ZCalcNodeHelper::SymbolArrayDependsOnSymbol(slot->GetDependencies(), s, false))
            continue;
        slot->InvalidateExpression(s, keepDependency, false, false);
        AddToDirtyList(i, false);
    }
    NotifyDirtyListeners();
}

// Removes s from every dependency list of this scope, both those of the symbols and those the
// expressions keep. Unlike InvalidateDataSymbol it does not invalidate any expression or notify
// listeners.
void ZCalcScopeContainer::EradicateDataSymbol(symbol *s) {
    if (s == nullptr)
        return;
    for (symbol *t = mSymbols.NextSymbol(nullptr); t != nullptr; t = mSymbols.NextSymbol(t)) {
        // The helper answers true for an empty list too: stop once nothing is left.
        if (t->stype != ST::SymBuiltInFunction)
            while (t->dependencies != nullptr && ZCalcNodeHelper::RemoveSymbolDependency(t, s)) {
            }
    }
    for (ZCalcScopedExpression *slot : mSlots) {
        if (slot->GetExpression() != nullptr)
            slot->GetExpression()->RemoveDependencySymbol(s);
    }
}

// ---- suspension ----

bool ZCalcScopeContainer::BeginSuspendingDependentExpressionEvaluation(const ExperimentUID &id) {
    ZCalcDataSourceManager *manager = DataSourceManager();
    symbol *ds = manager != nullptr ? manager->FindDataSource(id) : nullptr;
    // One suspension at a time: while one is open, a second request is refused and the first stays
    // as it was.
    if (ds == nullptr || mSuspended != nullptr)
        return false;
    if (!mSuspensionMap)
        mSuspensionMap = std::make_unique<ZCalcSymbolDependencyMap>(&mSymbols, true);
    // The source counts if it or its counterpart is a dependency in this scope, since expressions
    // may read either of the two.
    if (mSuspensionMap->ContainsDependency(ds, false)
        || (ds->counterpart != nullptr && mSuspensionMap->ContainsDependency(ds->counterpart, false))) {
        mSuspended = ds;
        return true;
    }
    // Dropped again because the mere presence of the map is what the query and the end of a
    // suspension test for.
    mSuspensionMap.reset();
    return false;
}

// Answers from the map built at the beginning, for any source it contains and not just the one
// that opened the suspension. The request flag is handed to the map, and the entries for which it
// reports a requested evaluation are re-evaluated when the suspension ends.
bool ZCalcScopeContainer::IsSuspendingDependentExpressionEvaluation(const ExperimentUID &id, bool request) {
    ZCalcDataSourceManager *manager = DataSourceManager();
    symbol *ds = manager != nullptr ? manager->FindDataSource(id) : nullptr;
    if (!mSuspensionMap || ds == nullptr)
        return false;
    if (mSuspensionMap->ContainsDependency(ds, request))
        return true;
    return ds->counterpart != nullptr && mSuspensionMap->ContainsDependency(ds->counterpart, request);
}

bool ZCalcScopeContainer::EndSuspendingDependentExpressionEvaluation(const ExperimentUID &id) {
    ZCalcDataSourceManager *manager = DataSourceManager();
    symbol *ds = manager != nullptr ? manager->FindDataSource(id) : nullptr;
    // Only the source that opened the suspension can close it. A call for another one returns
    // false and leaves the map in place.
    if (!mSuspensionMap || ds == nullptr || ds != mSuspended)
        return false;
    // The state is cleared before anything is re-evaluated. Otherwise a query made during the loop
    // would still find the suspension open, and the evaluation could be put off once more.
    std::unique_ptr<ZCalcSymbolDependencyMap> map = std::move(mSuspensionMap);
    mSuspended = nullptr;
    for (int k = 0; k < map->GetDependencyCount(); ++k) {
        // Dependants for which no evaluation was requested in the meantime are still current and
        // are not computed again.
        if (!map->SymbolRequestsEvaluation(k))
            continue;
        symbol *s = map->GetDependencySymbol(k);
        bool definedThere = false;
        const int i = GetAssignmentExpressionIndex(s, true, definedThere);
        if (i >= 0)
            mSlots[i]->ReevaluateExpression(ZCalcParserLib::IsMultiValueData(ZCalcParserLib::SymbolTypeOf(s)));
    }
    return true;
}

// ---- data sets ----

void ZCalcScopeContainer::HandleChangedDataSetDependencies(QList<ZExpressionDataDependencyInfo> &oldList,
                                                           QList<ZExpressionDataDependencyInfo> &newList) {
    ZCalcDataSourceManager *manager = DataSourceManager();
    if (manager == nullptr)
        return;
    // Incremented first, so a set read before and after is never unwatched in between.
    for (const ZExpressionDataDependencyInfo &entry : std::as_const(newList))
        manager->IncrementDataSetNameChangeMonitor(entry.dataSource, entry.dataSet);
    for (const ZExpressionDataDependencyInfo &entry : std::as_const(oldList))
        manager->DecrementDataSetNameChangeMonitor(entry.dataSource, entry.dataSet);
}

// A new name changes only how a formula reads, not its result. The cached text is therefore
// cleared and the expression marked dirty, without validation or evaluation.
void ZCalcScopeContainer::OnDataSetNameChanged(const ExperimentUID &sourceId, const ExperimentUID &setId) {
    for (int i = 0; i < NumExpressions(); ++i) {
        ZCalcExpression *e = mSlots[i]->GetExpression();
        if (e == nullptr)
            continue;
        QList<ZExpressionDataDependencyInfo> sets;
        e->GetExpressionDataSetDependencies(sets);
        for (const ZExpressionDataDependencyInfo &entry : std::as_const(sets)) {
            if (entry.dataSource == sourceId && entry.dataSet == setId) {
                mSlots[i]->ClearStrings();
                AddToDirtyList(i, false);
                // One matching entry is enough; further entries for the same set would only repeat
                // the work on this expression.
                break;
            }
        }
    }
    NotifyDirtyListeners();
}

// ---- replacement ----

bool ZCalcScopeContainer::RecReplaceSymbol(ASTNode *node, symbol *old, symbol *replacement) {
    if (node == nullptr)
        return false;
    bool changed = false;
    switch (node->type) {
    case NT::Reference:
    case NT::UserCall:
    case NT::UserFunctionDeclaration:
    case NT::Assignment:
    case NT::RejectedAssignment:
        if (node->left.sym == old) {
            node->left.sym = replacement;
            changed = true;
        }
        // The definition follows the node: if this node defines old, the replacement takes it
        // over, so two symbols never claim it. With no replacement the definition is simply
        // dropped.
        if (old != nullptr && old->stype != ST::SymBuiltInFunction && old->definition == node) {
            old->definition = nullptr;
            if (replacement != nullptr)
                replacement->definition = node;
        }
        break;
    default:
        break;
    }
    // left holds either a symbol or a child node, depending on the node type, so it may be
    // followed only where this test allows it. The |= does not short-circuit, so both subtrees are
    // visited even after a change was found.
    if (ZCalcParserLib::UsesLeftNode(node))
        changed |= RecReplaceSymbol(node->left.node, old, replacement);
    if (ZCalcParserLib::UsesRightNode(node))
        changed |= RecReplaceSymbol(node->right.node, old, replacement);
    return changed;
}

// Looks in the expression's own dependency list if it has one, else in that of its assigned
// symbol. cell is set only in the second case, so a caller must start it as null and can then tell
// the two apart.
bool ZCalcScopeContainer::HasSymbolDependency(int i, symbol *s, symlist **cell) const {
    if (i < 0 || i >= NumExpressions() || s == nullptr)
        return false;
    const ZCalcScopedExpression *slot = mSlots[i];
    if (const ZCalcSymbolArray *own = slot->GetDependencies())
        return own->ContainsSymbol(s);
    const symbol *a = slot->GetAssignedSymbol(true);
    for (symlist *c = ZCalcParserLib::DependencyList(a); c != nullptr; c = c->next) {
        if (c->sym == s) {
            if (cell != nullptr)
                *cell = c;
            return true;
        }
    }
    return false;
}

// Expects the cell from HasSymbolDependency. A cell is changed in place, which keeps the list's
// order; null means that the dependency sits in the expression's own list.
void ZCalcScopeContainer::SwitchSlotDependency(int i, symlist *cell, symbol *old, symbol *replacement) {
    if (cell != nullptr)
        cell->sym = replacement;
    else if (ZCalcExpression *e = mSlots[i]->GetExpression())
        e->ReplaceDependencySymbol(old, replacement);
}

// Replaces old in every expression and dependency list of the scope. With a memento, the
// expressions it names are parsed again from their saved text instead. The return value counts
// only expressions that read old and were rewritten; reparsed ones and changed assignment targets
// are not included.
int ZCalcScopeContainer::ReplaceSymbol(symbol *old, symbol *replacement, bool useMemento, bool skipAssignmentRoot) {
    if (old == nullptr || replacement == nullptr || old == replacement)
        return 0;
    const ScopedSymbolMemento *memento = nullptr;
    if (useMemento && !mMementos.empty()) {
        // The most recent memento applies. Its saved type and ID are put back on old only if old
        // belongs to this scope.
        memento = &mMementos.back();
        if (old->scope == mScope) {
            ZCalcParserLib::SetSymbolType(old, memento->savedType);
            old->dataSourceId = memento->savedId;
            // Undefined again: the dependencies it took over with the role go with it.
            if (memento->savedType == ST::SymUndefined) {
                ZCalcNodeHelper::DestroySymbolList(old->dependencies);
                old->dependencies = nullptr;
            }
        }
    }
    ZCalcSymbolArray reparsed;
    int count = 0;
    // The count at the start is the limit, so expressions added while reparsing are not visited.
    // The second test in the loop covers a list that has become shorter.
    const int count0 = NumExpressions();
    for (int i = 0; i < count0 && i < NumExpressions(); ++i) {
        ZCalcScopedExpression *slot = mSlots[i];
        symlist *cell = nullptr;
        const auto text = memento != nullptr ? memento->texts.find(i) : std::map<int, QString>::const_iterator();
        if (memento != nullptr && text != memento->texts.end()) {
            const auto stored = memento->ids.find(i);
            const ExperimentUID id = stored != memento->ids.end() ? stored->second : ZData::NullDataSourceID;
            const QString copy = text->second;
            ReparseExpressionDueToNameChange(i, old, replacement, copy, id);
            // The slot is read anew, since reparsing may have replaced its content. The assigned
            // symbol is remembered because its dependencies now come from the fresh parse and the
            // sweep below must leave them alone.
            if (symbol *a = mSlots[i]->GetAssignedSymbol(true))
                reparsed.AddSymbol(a);
        } else if (HasSymbolDependency(i, old, &cell)) {
            ZCalcExpression *e = slot->GetExpression();
            if (e != nullptr && e->ReplaceSymbolInTree(old, replacement, skipAssignmentRoot)) {
                // The cached text still shows the old symbol's name. It goes only after the tree
                // was really changed, and the dependency is switched along with it so that tree
                // and list agree.
                slot->ClearStrings();
                SwitchSlotDependency(i, cell, old, replacement);
                AddToDirtyList(i, false);
                ZCalcExpressionHelper::NotifyExpressionTextChanged(slot->GetDataSourceID());
                ++count;
            }
        } else if (slot->GetAssignedSymbol(true) == old) {
            ZCalcExpression *e = slot->GetExpression();
            if (e != nullptr && e->ReplaceSymbolInTree(old, replacement, skipAssignmentRoot)) {
                // Here old is what the expression assigns to, not something it reads. The slot
                // must learn of its new target, while no dependency of its own needs switching.
                slot->OnAssignedSymbolChanged();
                AddToDirtyList(i, false);
            }
        } else if (slot->OwnsFailedAssignment(old)) {
            slot->GetRootNode()->left.sym = replacement;
            AddToDirtyList(i, false);
        }
    }
    // Catches symbols whose lists were not reached through a slot above. A list already switched
    // no longer contains old, so passing over it again changes nothing.
    for (symbol *t = mSymbols.NextSymbol(nullptr); t != nullptr; t = mSymbols.NextSymbol(t)) {
        if (reparsed.ContainsSymbol(t))
            continue;
        for (symlist *c = ZCalcParserLib::DependencyList(t); c != nullptr; c = c->next) {
            if (c->sym == old) {
                c->sym = replacement;
                break;
            }
        }
    }
    NotifyDirtyListeners();
    return count;
}

// Makes existing expressions read another data symbol and refreshes them at once, which
// ReplaceSymbol does not do. The result says whether any expression depended on old, even if its
// tree was not changed.
bool ZCalcScopeContainer::SwitchDataSymbol(symbol *old, symbol *replacement) {
    bool result = false;
    for (int i = 0; i < NumExpressions(); ++i) {
        ZCalcScopedExpression *slot = mSlots[i];
        symlist *cell = nullptr;
        if (!HasSymbolDependency(i, old, &cell))
            continue;
        result = true;
        ZCalcExpression *e = slot->GetExpression();
        if (e == nullptr || !e->ReplaceSymbolInTree(old, replacement, true))
            continue;
        slot->ClearStrings();
        SwitchSlotDependency(i, cell, old, replacement);
        AddToDirtyList(i, false);
        ZCalcExpressionHelper::NotifyExpressionTextChanged(slot->GetDataSourceID());
        // Last, so that the refresh works on the tree and the dependency after both name the
        // replacement.
        e->RefreshExpression(slot);
    }
    NotifyDirtyListeners();
    return result;
}

// Parses the text through the owner as if it had been typed, then assigns a copy of the result to
// slot i under the given ID. The owner's parse state is cleared first and afterwards holds this
// text.
void ZCalcScopeContainer::ReparseExpressionDueToNameChange(int i, symbol *, symbol *, const QString &text,
                                                           const ExperimentUID &id) {
    if (mOwner == nullptr)
        return;
    ZCalcTransactionInfo record(ZCalcParserLib::PreferredSourceBehavior::Reversal);
    mOwner->ClearParseState(true);
    mOwner->ParseFromString(text, false);
    ZCalcExpression *staged = mOwner->GetStagedExpression();
    if (staged == nullptr)
        return;
    // The tree is cloned because the staged expression remains with the owner, and two expressions
    // must not share nodes.
    auto *expression = new ZCalcExpression(staged->GetConfiguration(),
                                           ZCalcNodeHelper::RecCloneCalcNode(staged->GetRoot()), staged->GetResultInfo());
    ZCalcValidator validator;
    expression->ValidateExpression(validator, nullptr, true);
    int newIndex = -1;
    // Zero means the assignment took the expression. With any other code it is still owned here
    // and has to be deleted.
    if (AssignExpression(i, expression, nullptr, true, id, &record, newIndex) != 0)
        delete expression;
}

// ---- scoped-symbol mementos ----

bool ZCalcScopeContainer::PushScopedSymbolMemento(symbol *former, symbol *renamed) {
    if (former == nullptr || renamed == nullptr)
        return false;
    ScopedSymbolMemento *memento = nullptr;
    for (int i = 0; i < NumExpressions(); ++i) {
        ZCalcScopedExpression *slot = mSlots[i];
        // The definition of the former symbol is left out, as are expressions that do not read the
        // renamed one.
        if (slot->GetAssignedSymbol(true) == former || !HasSymbolDependency(i, renamed, nullptr))
            continue;
        // Created at the first match, so a rename that touches no expression leaves no memento and
        // the method returns false. A caller should pop only what was really pushed.
        if (memento == nullptr) {
            ScopedSymbolMemento made;
            made.savedType = ZCalcParserLib::SymbolTypeOf(renamed);
            made.renamedName = renamed->name;
            made.savedId = renamed->dataSourceId;
            made.formerName = former->name != nullptr ? QByteArray(former->name) : QByteArray();
            made.formerId = former->dataSourceId;
            // Happens after the type and ID were saved. From now on the renamed symbol carries the
            // former one's value.
            ZCalcParserLib::SetSymbolValue(renamed, ZCalcParserLib::SymbolValue(former));
            mMementos.push_back(std::move(made));
            memento = &mMementos.back();
        }
        // Filed under the slot's index, and ReplaceSymbol looks it up by the same index. The slots
        // must therefore keep their positions until the memento is used.
        memento->texts[i] = slot->GetExpressionString(0u);
        memento->ids[i] = slot->GetDataSourceID();
    }
    return memento != nullptr;
}

bool ZCalcScopeContainer::PopScopedSymbolMemento(symbol *, symbol *) {
    if (mMementos.empty())
        return false;
    mMementos.pop_back();
    return true;
}

// Recognises a rename that takes back the latest one. If the memento has former name a and renamed
// name b, it matches when a symbol called b, carrying the former ID, is to be called a. Only the
// top memento is compared.
bool ZCalcScopeContainer::MatchesScopedSymbolMemento(symbol *s, const QString &name) const {
    if (mMementos.empty() || s == nullptr || s->name == nullptr)
        return false;
    const ScopedSymbolMemento &top = mMementos.back();
    return s->dataSourceId == top.formerId && name.toUtf8() == top.formerName && top.renamedName == s->name;
}

bool ZCalcScopeContainer::RecomputeRecentMementoExpressions(symbol *, symbol *) {
    if (mMementos.empty() || mMementos.back().texts.empty())
        return false;
    // The indices are copied out first, so the loop does not depend on the memento's map while
    // expressions are being revisited.
    std::vector<int> indices;
    for (const auto &entry : mMementos.back().texts)
        indices.push_back(entry.first);
    for (int i : indices)
        RevisitExpressionDueToNameChange(i);
    return true;
}

// Validates the expression again after a rename and settles which data source it uses: its own if
// the type is unchanged, a queried one if the type morphed. An expression that is no longer valid
// leaves its symbol undefined, and its data source is not touched.
void ZCalcScopeContainer::RevisitExpressionDueToNameChange(int i) {
    if (i < 0 || i >= NumExpressions())
        return;
    ZCalcScopedExpression *slot = mSlots[i];
    ZCalcExpression *e = slot->GetExpression();
    if (e == nullptr)
        return;
    symbol *a = slot->GetAssignedSymbol(true);
    const ExperimentUID own = a != nullptr ? a->dataSourceId : ZData::NullDataSourceID;
    ExperimentUID target;
    const RT::Enum oldType = e->GetExpressionType(true);
    ZCalcValidator validator;
    slot->ValidateExpression(validator, nullptr, true);
    const RT::Enum t = validator.GetResultType();
    bool morph = false;
    if (t == oldType) {
        target = own;
    } else if (t != RT::None) {
        morph = true;
        // A result of another type cannot simply keep the old ID, so one is looked up for the
        // change from old to new type. It may come back null, which leads to a new source below.
        QueryMorphedSourceID(oldType, t, own, target);
    }
    const bool valid = slot->IsExpressionValid(true);
    if (!valid) {
        if (a != nullptr)
            ZCalcParserLib::SetSymbolType(a, ST::SymUndefined);
        return;
    }
    bool created = false;
    if (mCreatesDataSources) {
        // A null target asks for a new data source. A target other than the present one is
        // recovered first and then adopted; if they are equal, nothing needs to be done.
        if (target.IsNull()) {
            created = e->CreateCalcDataSource(false);
        } else if (target != e->GetDataSourceID()) {
            ZCalcExpressionHelper::RecoverCalculationDataSource(target);
            e->AdoptCalcDataSource(target, false);
        }
    }
    // The source is connected to its expression before a new one is committed, so the commit does
    // not publish a source without its calculation.
    e->SetCalculationMeasurementExpression(slot);
    if (created)
        e->CommitCalcDataSource();
    // The old ID is still known to others, so the morph is recorded and announced under it.
    // Without a previous ID there is nothing to announce.
    if (morph && !own.IsNull()) {
        e->PrepareForMorphing(own);
        AddMorphedDataSourceIDTriplet(oldType, own, e);
        e->NotifyMorphedDataSource(own, ZCalcParserLib::PreferredSourceBehavior::OwnEdit, true, false);
    }
    // Assigned last, because the steps above still work with the previous ID. A null target leaves
    // the symbol's ID as it is.
    if (a != nullptr && !target.IsNull())
        a->dataSourceId = target;
}
