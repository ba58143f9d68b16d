/*
 * Keeps the ordered lines (slots) of one calculator scope together with the symbols those lines
 * define, and keeps both consistent while lines are assigned, inserted, moved and removed.
 * AssignExpression and InsertExpression ask PrepareForExpressionAssignment for a code and use it
 * to pick a definition routine. That routine settles the data source, puts the expression in its
 * slot, lets HandleExpressionChanged judge the result and clears up symbols nobody uses. When a
 * symbol loses its value, SymbolInvalidated passes the loss on to its readers and may redefine
 * them within the transaction. Changed slots collect in mModified until NotifyDirtyListeners
 * raises the event. The triplets remember which data sources stood for the same definition as a
 * single value, a series or a model range, so that an earlier one can be found again.
 */
#include "calculator/expressions/ZCalcScopeContainer.h"

#include "calculator/expressions/ICalculationManager.h"
#include "calculator/expressions/ZCalcDataSourceManager.h"
#include "calculator/expressions/ZCalcExpression.h"
#include "calculator/expressions/ZCalcExpressionHelper.h"
#include "calculator/expressions/ZCalcScopedExpression.h"
#include "calculator/expressions/ZCalcTransactionInfo.h"
#include "calculator/language/ASTNode.h"
#include "calculator/language/ZCalcNodeHelper.h"
#include "calculator/language/ZCalcParser.h"
#include "calculator/language/ZCalcSaveOpenHelper.h"
#include "calculator/language/ZCalcSymbol.h"
#include "calculator/language/ZCalcSymbolArray.h"
#include "calculator/language/ZCalcSymbolDependencyMap.h"
#include "calculator/language/ZCalcValidator.h"

#include <QDebug>

#include <algorithm>

namespace NT = ZCalcParserLib::NodeType;
namespace RT = ZCalcParserLib::ResultType;
namespace ST = ZCalcParserLib::SymbolType;
using ZCalcParserLib::ICalculationTransactionInfo;
namespace PreferredSourceBehavior = ZCalcParserLib::PreferredSourceBehavior;

namespace {

// RedefineExpression and RedefineExpressionAtIndex copy this flag from the old expression to its
// replacement, since a new expression would otherwise start without it.
constexpr quint64 kTargetFromOtherScope = ZCalcParserLib::BehaviourFlag::TargetFromOtherScope;

// What a missing transaction record stands for: behaviour 0, no reversal, name-change 0.
struct Defaults {
    // The pointer may aim at this object's own fallback, so a Defaults has to stay where it was
    // built and must not be copied. The routines keep it as a local, and whatever they write into
    // the fallback ends with the call.
    explicit Defaults(ICalculationTransactionInfo *given)
        : record(given != nullptr ? given : &fallback) {}
    ZCalcTransactionInfo fallback{PreferredSourceBehavior::OwnEdit};
    ICalculationTransactionInfo *record;
};

// A null expression gives an empty list, so callers can compare the data sets before and after a
// change without testing for an empty slot first.
QList<ZExpressionDataDependencyInfo> DataSetsOf(const ZCalcExpression *expression) {
    QList<ZExpressionDataDependencyInfo> sets;
    if (expression != nullptr)
        expression->GetExpressionDataSetDependencies(sets);
    return sets;
}

// A rejected assignment counts as well: it still names its target in left.sym, which is what the
// duplicate check needs.
bool IsAssignmentNode(const ASTNode *root) {
    return root != nullptr && (root->type == NT::Assignment || root->type == NT::RejectedAssignment);
}

} // namespace

ZCalcScopeContainer::ZCalcScopeContainer(ZCalcParserLib::ScopeType::Enum scope, bool createsDataSources)
    : mScope(scope)
    , mCreatesDataSources(createsDataSources) {}

// Passing false leaves the data sources in place; only the slots, symbols and records of this
// container go.
ZCalcScopeContainer::~ZCalcScopeContainer() { FreeScopedResources(false); }

// The scope is stamped on a newly made symbol only. A name already in the table comes back as it
// is, with its type, value and definition untouched.
symbol *ZCalcScopeContainer::AddNewSymbol(const char *name) {
    bool created = false;
    symbol *s = mSymbols.Lookup(name, true, created);
    if (created && s != nullptr)
        s->scope = mScope;
    return s;
}

// The cast is there because walking the table needs a non-const container; the walk starts from
// null and ends when null comes back.
void ZCalcScopeContainer::EnumerateSymbols(QStringList &names) const {
    auto &table = const_cast<ZCalcSymbolContainer &>(mSymbols);
    for (symbol *s = table.NextSymbol(nullptr); s != nullptr; s = table.NextSymbol(s))
        names << QString::fromUtf8(s->name);
}

void ZCalcScopeContainer::InitializeSymbols(ZCalcParserLib::SymbolType::Enum type, double value) {
    for (symbol *s = mSymbols.NextSymbol(nullptr); s != nullptr; s = mSymbols.NextSymbol(s)) {
        ZCalcParserLib::SetSymbolType(s, type);
        ZCalcParserLib::SetSymbolValue(s, value);
    }
}

// A single symbol makes the scope non-empty even if no line uses it, while blank lines do not
// count: three empty slots and no symbols still give true.
bool ZCalcScopeContainer::IsEmpty() const {
    if (mSymbols.GetNumSymbols() != 0)
        return false;
    for (int i = 0; i < NumExpressions(); ++i)
        if (!IsExpressionEmpty(i))
            return false;
    return true;
}

// ---- queries ----

ZCalcScopedExpression *ZCalcScopeContainer::GetScopedExpression(int i) const {
    return i >= 0 && i < NumExpressions() ? mSlots[i] : nullptr;
}

ZCalculationSupport::ICalculationExpression *ZCalcScopeContainer::GetExpression(int i) const {
    return GetScopedExpression(i);
}

ZCalcParserLib::ICalculationExpressionAccess *ZCalcScopeContainer::GetExpressionAccess(int i) const {
    return GetScopedExpression(i);
}

// An index outside the list counts as empty too, so a true result does not prove that the slot
// exists.
bool ZCalcScopeContainer::IsExpressionEmpty(int i) const {
    const ZCalcScopedExpression *slot = GetScopedExpression(i);
    return slot == nullptr || !slot->OwnsValidNode();
}

// Finds the first blank line that holds an expression object without a valid node. A slot with no
// expression object at all is passed over.
int ZCalcScopeContainer::GetEmptyExpressionIndex() const {
    for (int i = 0; i < NumExpressions(); ++i)
        if (mSlots[i]->GetExpression() != nullptr && !mSlots[i]->OwnsValidNode())
            return i;
    return -1;
}

int ZCalcScopeContainer::GetDataSourceExpressionIndex(const ExperimentUID &id) const {
    for (int i = 0; i < NumExpressions(); ++i)
        if (mSlots[i]->GetExpression() != nullptr && mSlots[i]->GetDataSourceID() == id)
            return i;
    return -1;
}

// A symbol with a definition is matched by the root node of each line, and if no line here holds
// that node the answer is -1 without looking at failed assignments. Only a symbol without a
// definition is searched for among the failed ones, and then only with includeRejected.
// definedThere is written just when a line is found, so the caller must set it beforehand.
int ZCalcScopeContainer::GetAssignmentExpressionIndex(symbol *s, bool includeRejected, bool &definedThere) const {
    if (s == nullptr)
        return -1;
    if (s->stype != ST::SymBuiltInFunction && s->definition != nullptr) {
        for (int i = 0; i < NumExpressions(); ++i)
            if (mSlots[i]->GetRootNode() == s->definition) {
                definedThere = true;
                return i;
            }
        return -1;
    }
    if (!includeRejected)
        return -1;
    for (int i = 0; i < NumExpressions(); ++i)
        if (mSlots[i]->OwnsFailedAssignment(s)) {
            definedThere = false;
            return i;
        }
    return -1;
}

// Unless any is set, only a symbol that is currently undefined qualifies; one that has a value
// elsewhere is not tied to its failed line.
int ZCalcScopeContainer::GetBadAssignmentExpressionIndex(symbol *s, bool any) const {
    if (s == nullptr || (!any && s->stype != ST::SymUndefined))
        return -1;
    for (int i = 0; i < NumExpressions(); ++i)
        if (mSlots[i]->OwnsFailedAssignment(s))
            return i;
    return -1;
}

int ZCalcScopeContainer::GetModifiedExpressionIndex(int k) const {
    return k >= 0 && k < NumModifiedExpressions() ? mModified[k] : -1;
}

// ---- slots ----

ZCalcScopedExpression *ZCalcScopeContainer::NewSlot(ZCalcExpression *expression) {
    return new ZCalcScopedExpression(this, expression);
}

// The slot leaves the list before it is deleted, so the list never holds a dead pointer. Later
// lines move up by one, which is why callers mark everything from this index on as modified.
void ZCalcScopeContainer::EraseSlot(int i) {
    ZCalcScopedExpression *slot = mSlots[i];
    mSlots.erase(mSlots.begin() + i);
    delete slot;
}

// Returns a usable slot number, appending a blank slot when needed. With three slots, 1 gives 1; 5
// without create gives -1; 5 with create appends and gives 3, not 5; and any negative index
// appends and gives 3 whatever create says. Callers that must not grow the list have to rule out
// negative indices first.
int ZCalcScopeContainer::VerifyExpressionIndex(int index, bool create) {
    const int count = NumExpressions();
    if (index >= 0 && index < count)
        return index;
    if (index >= count && !create)
        return -1;
    mSlots.push_back(NewSlot(new ZCalcExpression()));
    return count;
}

// Decides what kind of change an expression means. 0 is no assignment, 1 a new definition, 2 a new
// definition that recycles a deleted symbol, 3 a redefinition in the slot that already defines the
// name, 4 a duplicate that was refused, and 5 a definition to be taken from slot existing into the
// requested one. For code 0 existing is not written.
int ZCalcScopeContainer::PrepareForExpressionAssignment(int index, ASTNode *root, bool move, bool recycling,
                                                        int &existing) {
    if (!IsAssignmentNode(root))
        return 0;
    symbol *s = root->left.sym;
    bool definedThere = false;
    existing = GetAssignmentExpressionIndex(s, true, definedThere);
    const int newLine = recycling ? 2 : 1;
    // Tested before the duplicate question, so editing a line that already defines the name never
    // asks the user anything.
    if (index >= 0 && existing == index)
        return 3;
    if (existing < 0)
        return newLine;
    // The caller has already agreed to the move, so no question is raised.
    if (move)
        return 5;
    // With no handler attached there is nobody to ask, and the duplicate goes ahead as an ordinary
    // new line.
    if (DuplicateAssignmentQueryEvent.GetDelegateCount() == 0)
        return newLine;
    ZCalcParserLib::ZCalcDuplicateAssignmentQueryEventArgs args(s != nullptr ? s->name : nullptr);
    DuplicateAssignmentQueryEvent.Raise(this, &args);
    // A handler may have placed, moved or removed slots: find the definition again.
    existing = GetAssignmentExpressionIndex(s, true, definedThere);
    return args.GetAnswer() ? 5 : 4;
}

// Returns 0 when the expression was placed, 2 when a duplicate was refused and 1 for other
// failures. After 1 or 2 no slot has taken the expression, so it is still the caller's to deal
// with.
int ZCalcScopeContainer::AssignExpression(int index, ZCalcExpression *expression, symbol *, bool move,
                                          const ExperimentUID &dataSourceId, ICalculationTransactionInfo *transaction,
                                          int &newIndex) {
    if (expression == nullptr)
        return 1;
    int existing = -1;
    int code = PrepareForExpressionAssignment(index, expression->GetRoot(), move, false, existing);
    if (code == 5 && index >= 0 && existing == index)
        code = 3; // the handler's changes put the definition in the requested slot
    if (transaction != nullptr)
        transaction->SetScope(mScope);
    switch (code) {
    case 0:
    case 1:
        // Only a plain expression (code 0) may append when the index lies past the end. An
        // assignment with such an index gets -1 and fails, while a negative index appends for
        // both.
        newIndex = VerifyExpressionIndex(index, code == 0);
        if (newIndex < 0)
            return 1;
        // Marked without notifying, so that listeners are not told before the definition has
        // begun; NotifyDirtyListeners follows once the slot is filled.
        AddToDirtyList(newIndex, false);
        if (IsExpressionEmpty(newIndex))
            DefineNewExpression(newIndex, expression, dataSourceId, transaction);
        else
            RedefineNewExpression(newIndex, expression, dataSourceId, transaction);
        if (transaction != nullptr)
            transaction->SetScopeExpressionIndex(newIndex);
        NotifyDirtyListeners();
        return 0;
    case 3:
        newIndex = VerifyExpressionIndex(index, false);
        if (newIndex < 0)
            return 1;
        RedefineExpression(newIndex, expression, dataSourceId, transaction);
        if (transaction != nullptr)
            transaction->SetScopeExpressionIndex(newIndex);
        AddToDirtyList(newIndex, true);
        return 0;
    case 4:
        // A refused duplicate changes nothing, so no slot is appended for a negative index.
        return index < NumExpressions() ? 2 : 1;
    // Example: the name is defined in slot 1 and assigned in slot 3. Slot 3 receives the new
    // expression and slot 1 stays as a blank line, so the number of lines does not change here.
    // Both are marked because both change, and both indices must exist beforehand since nothing is
    // appended for a move.
    case 5:
        if (index < 0 || existing < 0 || index >= NumExpressions() || existing >= NumExpressions())
            return 1;
        AddToDirtyList(index, false);
        AddToDirtyList(existing, false);
        RedefineExpressionAtIndex(existing, index, expression, dataSourceId, transaction);
        newIndex = index;
        if (transaction != nullptr)
            transaction->SetScopeExpressionIndex(index);
        NotifyDirtyListeners();
        return 0;
    default:
        return 1;
    }
}

// Puts a new line in front of index instead of replacing the one there. The return values are
// those of AssignExpression.
int ZCalcScopeContainer::InsertExpression(int index, ZCalcExpression *expression, symbol *, bool move,
                                          const ExperimentUID &dataSourceId, ICalculationTransactionInfo *transaction,
                                          int &newIndex) {
    if (expression == nullptr)
        return 1;
    const bool recycling = transaction != nullptr && transaction->GetRecylingDeletedSymbol();
    int existing = -1;
    // The line count is passed as the index because no definition can sit there, so code 3 never
    // comes back and an existing definition is treated as a duplicate even if it is in the line at
    // index.
    const int code = PrepareForExpressionAssignment(NumExpressions(), expression->GetRoot(), move, recycling, existing);
    if (transaction != nullptr)
        transaction->SetScope(mScope);
    if (code == 4)
        return 2;
    // A move needs a usable slot number; checked first so that a failure leaves no empty line.
    if (code == 5 && (index < 0 || existing < 0 || existing >= NumExpressions()))
        return 1;
    // With two lines and index -1 this appends a blank slot and returns 2; the insertion below
    // then puts the new line at 2 and the blank one ends up at 3. An index equal to or above the
    // line count fails.
    newIndex = VerifyExpressionIndex(index, false);
    if (newIndex < 0)
        return 1;
    mSlots.insert(mSlots.begin() + newIndex, NewSlot(new ZCalcExpression()));
    // Every line from the new one to the end has a new number, so all of them are marked.
    AddIndicesToDirtyList(newIndex, NumExpressions() - 1);
    if (code == 5) {
        // The insertion has pushed later lines down by one. With the new line at 2, a definition
        // found at 4 is now at 5, while one found at 1 is still at 1. The holder therefore never
        // equals newIndex, as RedefineExpressionAtIndex requires.
        const int holder = existing >= newIndex ? existing + 1 : existing;
        AddToDirtyList(newIndex, false);
        AddToDirtyList(holder, false);
        RedefineExpressionAtIndex(holder, newIndex, expression, dataSourceId, transaction);
        NotifyDirtyListeners();
        return 0;
    }
    if (code == 2)
        DefineNewExpressionForDeletedSymbol(newIndex, expression, dataSourceId, transaction);
    else
        DefineNewExpression(newIndex, expression, dataSourceId, transaction);
    NotifyDirtyListeners();
    // Undoing a removal brings a line back, and the manager is told only now, when the slot holds
    // the finished expression. A move (code 5) has returned earlier and is not announced this way.
    if (transaction != nullptr && transaction->GetBehavior() == PreferredSourceBehavior::Reversal) {
        if (ZCalcParserLib::ICalculationManager *manager = ZCalcParserLib::CalculationManager())
            manager->NotifyExpressionRestored(GetExpressionAccess(newIndex), mScope);
    }
    return 0;
}

// Appends an expression as it stands: no data source is chosen, no symbol is announced and no
// duplicate question is asked. A name that already has a line here, even a failed one, is turned
// down. The slot is only marked, so listeners hear of it at the next NotifyDirtyListeners.
int ZCalcScopeContainer::SetNewExpression(ZCalcExpression *expression, int &newIndex) {
    if (expression == nullptr)
        return 1;
    ASTNode *root = expression->GetRoot();
    bool definedThere = false;
    if (IsAssignmentNode(root) && GetAssignmentExpressionIndex(root->left.sym, true, definedThere) >= 0)
        return 1;
    newIndex = VerifyExpressionIndex(-1, true);
    AddToDirtyList(newIndex, false);
    expression->DetermineDependencies();
    mSlots[newIndex]->SetExpression(expression, false);
    return 0;
}

// Takes in an assignment that was already rejected; any other root gives 1.
int ZCalcScopeContainer::AddAssignmentExpression(ZCalcExpression *expression, symbol *, const ExperimentUID &,
                                                 int &newIndex) {
    if (expression == nullptr || expression->GetRoot() == nullptr
        || expression->GetRoot()->type != NT::RejectedAssignment)
        return 1;
    if (!expression->GetDataSourceID().IsNull())
        expression->AdoptCalcDataSource(expression->GetDataSourceID(), false);
    // A blank line in the middle is filled, a blank last line is kept last, and without a blank
    // line the new one is appended. With three slots and the blank one at 1, slot 1 is used; with
    // the blank one at 2, the new line goes in at 2 and the blank one moves to 3.
    const int empty = GetEmptyExpressionIndex();
    const int count = NumExpressions();
    int at = empty;
    if (empty < 0) {
        at = count;
        mSlots.push_back(NewSlot(expression));
    } else if (empty == count - 1) {
        mSlots.insert(mSlots.begin() + empty, NewSlot(expression));
    } else {
        mSlots[empty]->SetExpression(expression, false);
    }
    expression->SetCalculationMeasurementExpression(mSlots[at]);
    newIndex = at;
    AddToDirtyList(at, false);
    NotifyDirtyListeners();
    return 0;
}

int ZCalcScopeContainer::InsertEmptyExpression(int index) {
    const int count = NumExpressions();
    // A negative index makes VerifyExpressionIndex append a slot, which already is the wanted
    // blank line; the changed count below reveals that case. An index past the end gives -1 and
    // leaves the list alone.
    const int i = VerifyExpressionIndex(index, false);
    if (NumExpressions() != count)
        return 0; // the appended slot is the empty line
    if (i < 0)
        return 1;
    // The new line takes over its owner's settings, or the defaults when the container has no
    // owner.
    const ExpressionConfigurationInfo configuration =
        mOwner != nullptr ? mOwner->GetExpressionConfiguration() : ExpressionConfigurationInfo();
    auto *expression = new ZCalcExpression(configuration, nullptr, ZCalcParserLib::ExpressionValidity::Enum(4));
    mSlots.insert(mSlots.begin() + i, NewSlot(new ZCalcExpression()));
    AddIndicesToDirtyList(i, NumExpressions() - 1);
    DefineNewExpression(i, expression, ZData::NullDataSourceID, nullptr);
    NotifyDirtyListeners();
    return 0;
}

int ZCalcScopeContainer::MoveExpression(int from, int to) {
    const int count = NumExpressions();
    if (from < 0 || from >= count || to < 0 || to > count || to == from)
        return -1;
    ZCalcScopedExpression *slot = mSlots[from];
    mSlots.erase(mSlots.begin() + from);
    if (to < from) {
        mSlots.insert(mSlots.begin() + to, slot);
        AddIndicesToDirtyList(to, from);
        NotifyDirtyListeners();
        return to;
    }
    mSlots.insert(mSlots.begin() + (to - 1), slot);
    AddIndicesToDirtyList(from, to - 1);
    NotifyDirtyListeners();
    return to - 1;
}

bool ZCalcScopeContainer::RemoveExpression(int i, bool removeData, ICalculationTransactionInfo *transaction) {
    if (i < 0 || i >= NumExpressions())
        return false;
    ZCalcScopedExpression *slot = mSlots[i];
    if (slot->GetExpression() != nullptr) {
        // Dependencies, data sets and the assigned symbol are read before the slot gives up its
        // expression, because they can no longer be taken from it afterwards.
        ZCalcSymbolArray dependencies;
        slot->GetExpressionDependencies(dependencies);
        QList<ZExpressionDataDependencyInfo> oldSets = DataSetsOf(slot->GetExpression()), none;
        symbol *s = slot->GetAssignedSymbol(false);
        slot->RemoveExpression(removeData, removeData);
        if (s != nullptr) {
            // The symbol first becomes undefined, then its readers are invalidated, and only then
            // is its own dependency list freed, so the search for readers still runs with that
            // list in place.
            ZCalcParserLib::SetSymbolType(s, ST::SymUndefined);
            SymbolInvalidated(s, transaction);
            ForgetDependencies(s);
        }
        // This can erase further lines, namely failed assignments to symbols that only the removed
        // line mentioned, so index i must not be relied on after this call.
        RemoveOrphanedSymbols(dependencies, transaction);
        HandleChangedDataSetDependencies(oldSets, none);
    } else {
        qDebug() << "Unexpected state in RemoveExpression() where old scoped expression doesn't contain an "
                    "expression!";
    }
    // The slot may have moved while symbols were invalidated; it is found again.
    const auto at = std::find(mSlots.begin(), mSlots.end(), slot);
    int erased = at != mSlots.end() ? static_cast<int>(at - mSlots.begin()) : i;
    // The last remaining line is emptied but not erased, so removing from a scope with one line
    // leaves one blank slot.
    if (at != mSlots.end() && NumExpressions() > 1)
        EraseSlot(erased);
    AddIndicesToDirtyList(erased, NumExpressions() - 1);
    NotifyDirtyListeners();
    return true;
}

// The pointer is cleared along with the list so that a second call or a later search finds no
// freed memory. Built-in functions are skipped, just as their definition is not consulted when
// looking for an assignment.
void ZCalcScopeContainer::ForgetDependencies(symbol *s) {
    if (s == nullptr || s->stype == ST::SymBuiltInFunction)
        return;
    ZCalcNodeHelper::DestroySymbolList(s->dependencies);
    s->dependencies = nullptr;
}

// Drops symbols that existed only because a removed or replaced line mentioned them. A symbol goes
// when it is undefined, no other symbol reads it, no unassigned line uses it and a failed
// assignment to it is still listed; that line goes with it. With a transaction, the symbol's data
// source must also be one that the transaction holds as pending. Lines may disappear, so slot
// numbers from before the call can be stale.
void ZCalcScopeContainer::RemoveOrphanedSymbols(const ZCalcSymbolArray &symbols,
                                                ICalculationTransactionInfo *transaction) {
    int smallest = -1;
    for (int k = 0; k < symbols.GetSymbolCount(); ++k) {
        symbol *s = symbols[k];
        if (s == nullptr || s->stype != ST::SymUndefined)
            continue;
        if (transaction != nullptr && !transaction->OwnsPendingDataSourceID(s->dataSourceId))
            continue;
        {
            // The map is confined to this block so that it is gone before symbols are deleted from
            // the table it was built on.
            ZCalcSymbolDependencyMap map(&mSymbols, true);
            if (map.HasDependentSymbol(s))
                continue;
        }
        bool used = false;
        for (ZCalcScopedExpression *slot : mSlots)
            if (slot->OwnsUnassignedDependencies() && slot->GetDependencies()->ContainsSymbol(s))
                used = true;
        if (used)
            continue;
        const int bad = GetBadAssignmentExpressionIndex(s, false);
        if (bad < 0)
            continue;
        // The line goes before the symbol, so that no slot is left with an assignment to a deleted
        // symbol.
        EraseSlot(bad);
        mSymbols.DeleteSymbol(s, false);
        smallest = smallest < 0 ? bad : std::min(smallest, bad);
    }
    // Only slots that still exist are listed: after erasing the last lines nothing is.
    if (smallest >= 0 && smallest < NumExpressions())
        AddIndicesToDirtyList(smallest, NumExpressions() - 1);
}

// The decimal separator of a line cannot be changed this way: settings that differ in it are
// refused with false. False also comes back when nothing changed, so it does not separate the two
// cases.
bool ZCalcScopeContainer::SetExpressionConfiguration(int i, const ExpressionConfigurationInfo &config, bool flag) {
    ZCalcScopedExpression *slot = GetScopedExpression(i);
    if (slot == nullptr || slot->GetConfigInfo() == nullptr
        || slot->GetConfigInfo()->usesDecimalComma != config.usesDecimalComma)
        return false;
    bool valueChanged = false;
    const bool changed = slot->SetConfiguration(config, flag, valueChanged);
    if (changed) {
        AddToDirtyList(i, false);
        NotifyDirtyListeners();
    }
    return changed;
}

// The modified list goes first because its numbers refer to slots that are about to disappear.
// Each slot leaves the list before its data source and the slot itself are removed, so code called
// during the removal finds only whole slots.
void ZCalcScopeContainer::ClearExpressions(bool removeDataSources) {
    mModified.clear();
    while (!mSlots.empty()) {
        ZCalcScopedExpression *slot = mSlots.front();
        mSlots.erase(mSlots.begin());
        if (removeDataSources && slot->GetExpression() != nullptr)
            slot->GetExpression()->RemoveDataSource(false);
        delete slot;
    }
}

void ZCalcScopeContainer::StopEvaluations() {
    for (ZCalcScopedExpression *slot : mSlots)
        slot->StopEvaluation();
}

// Lines are cleared first, then the data sources still named by symbols, and the symbol table
// last, since both collecting the ids and forgetting the counterparts need it filled. Without
// removeDataSources the sources live on and only this container's bookkeeping is emptied.
void ZCalcScopeContainer::FreeScopedResources(bool removeDataSources) {
    ClearExpressions(removeDataSources);
    if (removeDataSources) {
        QList<ExperimentUID> ids;
        mSymbols.GetSymbolDataSourceIDs(ids);
        for (const ExperimentUID &id : ids)
            ZCalcExpressionHelper::RemoveCalculationDataSource(id, false);
    }
    if (ZCalcDataSourceManager *sources = DataSourceManager())
        sources->ForgetCounterparts(mSymbols);
    mSymbols.ClearSymbols();
    mTriplets.clear();
    mMementos.clear();
}

// ---- modified slots ----

void ZCalcScopeContainer::AddToDirtyList(int i, bool notify) {
    // A slot already on the list is skipped completely, so notify has no effect for it; whoever
    // must be sure that listeners hear calls NotifyDirtyListeners directly.
    if (i < 0 || i >= NumExpressions() || std::find(mModified.begin(), mModified.end(), i) != mModified.end())
        return;
    mModified.push_back(i);
    mSlots[i]->ClearStrings();
    // While a source's dependants wait, marks are collected and told at the end.
    if (notify && !mSuspensionMap)
        NotifyDirtyListeners();
}

// Both ends are included and last is cut to the final slot, so callers may pass a range reaching
// past the end. Nothing is announced here: the caller follows up with NotifyDirtyListeners once
// its change is complete.
void ZCalcScopeContainer::AddIndicesToDirtyList(int first, int last) {
    if (first < 0 || first >= NumExpressions())
        return;
    last = std::min(last, NumExpressions() - 1);
    for (int i = first; i <= last; ++i) {
        if (std::find(mModified.begin(), mModified.end(), i) != mModified.end())
            continue;
        mModified.push_back(i);
        mSlots[i]->ClearStrings();
    }
}

// While mPropagationDepth is above zero the marks stay listed for a later call. The list is
// emptied only after the event, so handlers can still read the changed slots through
// GetModifiedExpressionIndex.
void ZCalcScopeContainer::NotifyDirtyListeners() {
    if (mModified.empty() || mPropagationDepth > 0)
        return;
    ScopeChangedEvent.Raise(this);
    mModified.clear();
}

// ---- outcome of a definition, invalidation ----

symbol *ZCalcScopeContainer::HandleExpressionChanged(int i, SymbolModificationReason, bool attach,
                                                     ICalculationTransactionInfo *transaction, bool &modified) {
    // Judges the expression just placed in the slot and returns the symbol it assigns, or null for
    // a line without a name. If the expression is not valid, that symbol loses its value and its
    // readers are invalidated. modified is set on every path, including the early return for a
    // blank line.
    ZCalcScopedExpression *slot = mSlots[i];
    symbol *s = slot->GetAssignedSymbol(true);
    modified = true;
    if (!slot->OwnsValidNode())
        return s;
    // After a morph, HandleSourceTypeChanged has already tied the expression to the slot, which is
    // why the definition routines pass attach as the opposite of morph.
    if (attach)
        slot->GetExpression()->SetCalculationMeasurementExpression(slot);
    if (slot->IsExpressionValid(true))
        return s;
    if (s != nullptr) {
        // Validity 2 makes the symbol undefined; any other invalid state leaves it declared,
        // meaning known but without a value.
        ZCalcParserLib::SetSymbolType(s, slot->GetExpressionValidity() == 2 ? ST::SymUndefined : ST::SymDeclared);
        SymbolInvalidated(s, transaction);
    }
    return s;
}

// Withdraws the value of s from everything that reads it and returns how many symbols and unnamed
// lines were affected. Within a transaction each affected symbol with a data source is recorded,
// and one for which the transaction knows a corresponding source is redefined at once. That
// redefinition can call this method again for the next symbol.
int ZCalcScopeContainer::SymbolInvalidated(symbol *s, ICalculationTransactionInfo *transaction) {
    ZCalcSymbolArray dependants;
    {
        // Circular symbols included: a definition refused as circular (a = b over b = a + 1) still
        // lists what it read, which puts its readers on a cycle with it, and they lose its value too.
        ZCalcSymbolDependencyMap map(&mSymbols, false);
        int ready = 0;
        map.FindDependentSymbols(s, dependants, ready);
        // On a cycle the symbol turns up among its own readers; its state has already been set by
        // the caller and must not be overwritten with declared.
        dependants.RemoveSymbol(s);
    }
    for (int k = 0; k < dependants.GetSymbolCount(); ++k) {
        symbol *d = dependants[k];
        const int j = InvalidateExpression(d, s, false, false);
        ZCalcParserLib::SetSymbolType(d, ST::SymDeclared);
        // Without a transaction the readers are only invalidated. With one, a reader that has no
        // line in this container is skipped here as well.
        if (transaction == nullptr || j < 0)
            continue;
        transaction->SetDependentExpressionChanged(true);
        if (!d->dataSourceId.IsNull())
            transaction->AddInvalidatedSymbol(d, d->dataSourceId);
        // A known replacement source means that this reader is part of the change being replayed,
        // so its line is validated again instead of staying invalid.
        if (!transaction->GetCorrespondingDataSourceID(d->dataSourceId).IsNull())
            RedefineExpressionSymbol(j, d, transaction, false);
    }
    int count = dependants.GetSymbolCount();
    const bool reversal = transaction != nullptr && transaction->IsAReversalTransaction();
    // A line such as a + 1 assigns no name, so the symbol map cannot find it; these lines are
    // checked one by one through their own dependency lists.
    for (int i = 0; i < NumExpressions(); ++i) {
        ZCalcScopedExpression *slot = mSlots[i];
        if (!slot->OwnsUnassignedDependencies()
            || !ZCalcNodeHelper::SymbolArrayDependsOnSymbol(slot->GetDependencies(), s, false))
            continue;
        slot->InvalidateExpression(s, false, reversal, false);
        AddToDirtyList(i, false);
        ++count;
    }
    NotifyDirtyListeners();
    return count;
}

// The reader's line is found by its root node, and its slot number is returned. A symbol without a
// definition, or one defined in no line here, gives -1 and nothing changes.
int ZCalcScopeContainer::InvalidateExpression(symbol *dependant, symbol *lost, bool keep, bool) {
    if (dependant == nullptr || dependant->stype == ST::SymBuiltInFunction || dependant->definition == nullptr)
        return -1;
    for (int i = 0; i < NumExpressions(); ++i)
        if (mSlots[i]->GetRootNode() == dependant->definition) {
            mSlots[i]->InvalidateExpression(lost, keep, false, true);
            return i;
        }
    return -1;
}

// ---- result kinds and morphed data sources ----

bool ZCalcScopeContainer::ExpressionTypeHasChanged(RT::Enum oldType, RT::Enum newType, bool &becameNone) {
    becameNone = false;
    if (oldType == newType)
        return false;
    // Only the family counts: single value, multi-value or model range. A different type within
    // the same family can go on using the same data source, so it is no change. An old type
    // outside the three families counts as changed.
    bool changed = true;
    if (ZCalcParserLib::IsSingleValueData(oldType))
        changed = !ZCalcParserLib::IsSingleValueData(newType);
    else if (ZCalcParserLib::IsMultiValueData(oldType))
        changed = !ZCalcParserLib::IsMultiValueData(newType);
    else if (ZCalcParserLib::IsModelRangeData(oldType))
        changed = !ZCalcParserLib::IsModelRangeData(newType);
    // A result with no type yet is not a change, because there is no new kind to switch the data
    // source to; becameNone tells the caller about this case separately.
    if (changed && newType == RT::None) {
        becameNone = true;
        return false;
    }
    return changed;
}

// Works out both types from the expressions before comparing them. If the new one has no type yet,
// use of a measurement makes it count as a data series; failing that, the type comes from the
// given data source, if there is one.
bool ZCalcScopeContainer::ExpressionTypeHasChanged(ZCalcExpression *oldExpression, ZCalcExpression *newExpression,
                                                   const ExperimentUID &id, RT::Enum &oldType, RT::Enum &newType,
                                                   bool &becameNone) {
    oldType = oldExpression != nullptr ? oldExpression->GetExpressionType(true) : RT::None;
    newType = newExpression != nullptr ? newExpression->GetExpressionType(true) : RT::None;
    if (newType == RT::None && newExpression != nullptr) {
        if (ZCalcExpressionInfoFlags::UsesAnyMeasurement(newExpression->GetResultInfo().dataFlags))
            newType = RT::DataSeries;
        else if (!id.IsNull())
            newType = ZCalcExpressionHelper::GetResultType(id, newExpression->GetAssignmentSymbol() != nullptr);
    }
    return ExpressionTypeHasChanged(oldType, newType, becameNone);
}

bool ZCalcScopeContainer::ExpressionTypeHasChanged(ZCalcExpression *expression, RT::Enum newType,
                                                   ICalculationTransactionInfo *transaction, bool &becameNone,
                                                   bool &keep) {
    const RT::Enum type = expression->GetExpressionType(true);
    const bool changed = ExpressionTypeHasChanged(type, newType, becameNone);
    if (changed || !becameNone)
        return changed;
    // A multi-value result without a type normally counts as unchanged. If the transaction has a
    // corresponding source for it, though, the change is reported, with keep set.
    if (ZCalcParserLib::IsMultiValueData(type) && transaction != nullptr
        && !transaction->GetCorrespondingDataSourceID(expression->GetDataSourceID()).IsNull()) {
        keep = true;
        return true;
    }
    return false;
}

// Finishes the switch to another kind of data source once the expression is in its slot. The
// return value says whether the caller still has to commit, which is true only when a newly
// created source could not be committed yet; in that case nothing is recorded or announced. An
// adopted source gets no new triplet, only the notifications.
bool ZCalcScopeContainer::HandleSourceTypeChanged(int i, ZCalcExpression *expression, RT::Enum oldType,
                                                  const ExperimentUID &oldId, bool created, bool deleteMorphed,
                                                  ICalculationTransactionInfo *transaction) {
    Defaults record(transaction);
    expression->SetCalculationMeasurementExpression(mSlots[i]);
    if (created) {
        if (!expression->CommitCalcDataSource())
            return true; // the definition routine commits again at its end
        expression->PrepareForMorphing(oldId);
        AddMorphedDataSourceIDTriplet(oldType, oldId, expression);
    }
    expression->NotifyMorphedDataSource(oldId, record.record->GetBehavior(), !deleteMorphed,
                                        record.record->GetRenameIsPending());
    mSlots[i]->NotifyMorphedExpression(oldId, record.record->GetBehavior(), !deleteMorphed);
    return false;
}

// Arranges the old and new ids by kind. The new source goes under single for an immediate
// calculation, under range for a model range and under series otherwise, while the old id takes
// the place its type calls for. For an immediate calculation that used to be multi-value the
// record is (own, oldId, none).
bool ZCalcScopeContainer::AddMorphedDataSourceIDTriplet(RT::Enum oldType, const ExperimentUID &oldId,
                                                        ZCalcExpression *expression) {
    const ExperimentUID own = expression->GetDataSourceID();
    const ExperimentUID none = ZData::NullDataSourceID;
    bool valid = false;
    if (expression->IsAnImmediateCalculation(valid))
        return ZCalcParserLib::IsMultiValueData(oldType) ? AddMorphedDataSourceIDTriplet(own, oldId, none)
                                                         : AddMorphedDataSourceIDTriplet(own, none, oldId);
    if (expression->IsAModelRange())
        return ZCalcParserLib::IsSingleValueData(oldType) ? AddMorphedDataSourceIDTriplet(oldId, none, own)
                                                          : AddMorphedDataSourceIDTriplet(none, oldId, own);
    return ZCalcParserLib::IsSingleValueData(oldType) ? AddMorphedDataSourceIDTriplet(oldId, own, none)
                                                      : AddMorphedDataSourceIDTriplet(none, own, oldId);
}

// Keeps the forms of one definition in one record. Suppose {S1, M1, none} exists and the series M1
// becomes the model range R1: the call brings (none, M1, R1), matches on M1 and yields {S1, M1,
// R1}. Null arguments never erase a stored id. True means that a new record was added, false that
// an existing one was extended.
bool ZCalcScopeContainer::AddMorphedDataSourceIDTriplet(const ExperimentUID &single, const ExperimentUID &series,
                                                        const ExperimentUID &range) {
    for (MorphedTriplet &record : mTriplets) {
        if (!record.single.IsNull() && record.single == single) {
            if (!series.IsNull())
                record.series = series;
        } else if (!record.series.IsNull() && record.series == series) {
            if (!single.IsNull())
                record.single = single;
        } else if (!record.range.IsNull() && record.range == range) {
            if (!single.IsNull())
                record.single = single;
            if (!series.IsNull())
                record.series = series;
            return false;
        } else {
            continue;
        }
        if (!range.IsNull())
            record.range = range;
        return false;
    }
    mTriplets.push_back({single, series, range});
    return true;
}

// Looks for the source that the same definition used when its result was last of the new kind.
// With {S1, M1, none}, going from the single value S1 to a multi-value result finds M1, so that
// source can be adopted again.
bool ZCalcScopeContainer::QueryMorphedSourceID(RT::Enum oldType, RT::Enum newType, const ExperimentUID &oldId,
                                               ExperimentUID &found) const {
    for (const MorphedTriplet &record : mTriplets) {
        if (ZCalcParserLib::IsSingleValueData(oldType) && record.single == oldId)
            found = ZCalcParserLib::IsMultiValueData(newType) ? record.series : record.range;
        else if (ZCalcParserLib::IsMultiValueData(oldType) && record.series == oldId)
            found = ZCalcParserLib::IsSingleValueData(newType) ? record.single : record.range;
        else if (ZCalcParserLib::IsModelRangeData(oldType) && record.range == oldId)
            found = ZCalcParserLib::IsSingleValueData(newType) ? record.single : record.series;
        else
            continue;
        // The first record holding the old id decides. If its place for the new kind is empty, for
        // instance a model range in {S1, M1, none}, the search ends with false and a null id in
        // found.
        return !found.IsNull();
    }
    return false;
}

// The member pointers choose which place is the key and which two are returned, so one loop serves
// all three public queries. True means only that a record was found; either returned id may still
// be null.
bool ZCalcScopeContainer::QueryMorphedSourceID(ExperimentUID MorphedTriplet::*key, const ExperimentUID &id,
                                               ExperimentUID MorphedTriplet::*first, ExperimentUID &firstID,
                                               ExperimentUID MorphedTriplet::*second, ExperimentUID &secondID) const {
    for (const MorphedTriplet &record : mTriplets)
        if (record.*key == id) {
            firstID = record.*first;
            secondID = record.*second;
            return true;
        }
    return false;
}

bool ZCalcScopeContainer::QueryMorphedSVSourceID(const ExperimentUID &id, ExperimentUID &series,
                                                 ExperimentUID &range) const {
    return QueryMorphedSourceID(&MorphedTriplet::single, id, &MorphedTriplet::series, series, &MorphedTriplet::range,
                                range);
}

bool ZCalcScopeContainer::QueryMorphedMVSourceID(const ExperimentUID &id, ExperimentUID &single,
                                                 ExperimentUID &range) const {
    return QueryMorphedSourceID(&MorphedTriplet::series, id, &MorphedTriplet::single, single, &MorphedTriplet::range,
                                range);
}

bool ZCalcScopeContainer::QueryMorphedMRSourceID(const ExperimentUID &id, ExperimentUID &single,
                                                 ExperimentUID &series) const {
    return QueryMorphedSourceID(&MorphedTriplet::range, id, &MorphedTriplet::single, single, &MorphedTriplet::series,
                                series);
}

// Brings a dependent line up to date after a symbol it reads has changed within a transaction. The
// line is validated again and its data source chosen: one named by the transaction, one that was
// used earlier for the new kind, or a new one.
void ZCalcScopeContainer::RedefineExpressionSymbol(int i, symbol *s, ICalculationTransactionInfo *transaction,
                                                   bool keep) {
    Defaults record(transaction);
    ICalculationTransactionInfo *t = record.record;
    const ExperimentUID oldId = s->dataSourceId;
    ZCalcScopedExpression *slot = mSlots[i];
    ZCalcExpression *expression = slot->GetExpression();
    if (expression == nullptr)
        return;
    // Read before the validation below, which may give the expression another result type; the
    // triplet lookup needs both the old and the new one.
    const RT::Enum oldType = expression->GetExpressionType(true);
    ExperimentUID target = t->GetCorrespondingDataSourceID(oldId);
    bool fromInvalidated = false;
    // The order matters: a corresponding source wins over one recorded when the symbol was
    // invalidated, and only if both are missing is an earlier morph looked up.
    if (target.IsNull()) {
        target = t->GetInvalidatedDataSourceID(s);
        fromInvalidated = !target.IsNull();
    }
    ZCalcValidator validator;
    slot->ValidateExpression(validator, nullptr, false);
    if (target.IsNull() && validator.GetResultType() != RT::None)
        QueryMorphedSourceID(oldType, validator.GetResultType(), oldId, target);
    // A line that is still invalid is recorded as invalidated and its symbol becomes undefined,
    // without touching its source. The keep passed in matters only here; every path below sets it
    // afresh.
    if (!slot->IsExpressionValid(true) && !keep) {
        t->AddInvalidatedSymbol(s, oldId);
        ZCalcParserLib::SetSymbolType(s, ST::SymUndefined);
        return;
    }
    bool created = false;
    if (!target.IsNull()) {
        // When a change is being undone, the source recorded at invalidation still fits the line,
        // so restoring its validity is enough. In the other cases the target has to be recovered
        // and adopted.
        if (fromInvalidated && t->IsAReversalTransaction()) {
            slot->RestoreExpressionValidity(true);
            keep = true;
        } else {
            ZCalcExpressionHelper::RecoverCalculationDataSource(target);
            expression->AdoptCalcDataSource(target, false);
            keep = false;
        }
    } else {
        keep = false;
        created = expression->CreateCalcDataSource(false);
    }
    if (!slot->IsExpressionValid(true))
        SymbolInvalidated(s, transaction);
    else
        expression->SetCalculationMeasurementExpression(slot);
    if (created)
        expression->CommitCalcDataSource();
    // Skipped when the old source was simply restored, because then nothing has morphed and there
    // is nothing to record or announce.
    if (!keep) {
        expression->PrepareForMorphing(oldId);
        AddMorphedDataSourceIDTriplet(oldType, oldId, expression);
        expression->NotifyMorphedDataSource(oldId, t->GetBehavior(), true, t->GetRenameIsPending());
    }
    if (!target.IsNull())
        s->dataSourceId = target;
    else
        t->AddSourceChange(oldId, s->dataSourceId);
}

// ---- the definition routines ----
// Each places the expression in slot i and decides its data source: created anew (committed once
// the slot holds the expression), adopted, or recovered from the symbol's earlier kind of result.
// The evaluation of an old data source stops before anything of its expression changes, so a
// worker never reads a definition that is being replaced.

bool ZCalcScopeContainer::ChooseRedefinitionSource(ZCalcScopedExpression *slot, ZCalcExpression *expression,
                                                   const ExperimentUID &id, const ExperimentUID &oldId,
                                                   bool lookForMorphed, ICalculationTransactionInfo *transaction,
                                                   RT::Enum &oldType, bool &morph) {
    // Returns true only when a new source was created that the caller must commit after filling
    // the slot. A given id is adopted as it is, an old source is kept if the kind of result stays
    // the same, and otherwise an earlier form or a new source is used. oldType and morph are not
    // written on every path, so callers initialise them. The transaction must not be null.
    ZCalcExpression *old = slot->GetExpression();
    RT::Enum newType = RT::None;
    bool none = false;
    if (!id.IsNull()) {
        ZCalcExpressionHelper::AbortExpressionEvaluation(oldId);
        // The comparison has to come before DeleteExpression, since old is not usable afterwards.
        morph = ExpressionTypeHasChanged(old, expression, id, oldType, newType, none);
        slot->DeleteExpression(true);
        expression->AdoptCalcDataSource(id, false);
        return false;
    }
    if (oldId.IsNull())
        return expression->CreateCalcDataSource(false);
    ZCalcExpressionHelper::AbortExpressionEvaluation(oldId);
    const bool changed = ExpressionTypeHasChanged(old, expression, ZData::NullDataSourceID, oldType, newType, none);
    slot->DeleteExpression(true);
    // This also covers a new expression whose type is not known yet: it keeps the old source until
    // a real change of kind shows up.
    if (!changed) {
        expression->AdoptCalcDataSource(oldId, false);
        return false;
    }
    morph = true;
    ExperimentUID found;
    if (lookForMorphed && QueryMorphedSourceID(oldType, newType, oldId, found)) {
        expression->AdoptCalcDataSource(found, true);
        transaction->SetUsesPreviouslyMorphedID(true);
        return false;
    }
    return expression->CreateCalcDataSource(false);
}

// Fills a slot that has no definition to replace, so there are no old dependencies to clean up.
// The data sets are read after DetermineDependencies, and the symbol receives the slot's data
// source before SymbolModified passes the news on, so readers find the id already in place.
void ZCalcScopeContainer::DefineNewExpression(int i, ZCalcExpression *expression, const ExperimentUID &id,
                                              ICalculationTransactionInfo *transaction) {
    bool created = false;
    if (mCreatesDataSources && expression->ShouldCreateDataSource()) {
        if (id.IsNull())
            created = expression->CreateCalcDataSource(false);
        else
        {
            expression->AdoptCalcDataSource(id, false);
            if (ZCalcDataSourceManager *manager = DataSourceManager())
                manager->AssociateScopedSymbolWithDataSymbol(expression->GetAssignmentSymbol());
        }
    }
    expression->DetermineDependencies();
    QList<ZExpressionDataDependencyInfo> none, sets = DataSetsOf(expression);
    ZCalcScopedExpression *slot = mSlots[i];
    slot->SetExpression(expression, false);
    bool modified = false;
    symbol *changed = HandleExpressionChanged(i, Defined, true, transaction, modified);
    HandleChangedDataSetDependencies(none, sets);
    if (created)
        expression->CommitCalcDataSource();
    if (changed != nullptr) {
        changed->dataSourceId = slot->GetDataSourceID();
        if (modified)
            SymbolModified(changed, Defined, transaction);
    }
}

// Defines a name that was deleted before and may still have its old data source in the symbol
// table. The old result is taken to have been a single value, so any other kind now counts as a
// morph away from that source.
void ZCalcScopeContainer::DefineNewExpressionForDeletedSymbol(int i, ZCalcExpression *expression,
                                                              const ExperimentUID &id,
                                                              ICalculationTransactionInfo *transaction) {
    Defaults record(transaction);
    ExperimentUID recycled;
    bool morph = false;
    if (symbol *assigned = expression->GetAssignmentSymbol()) {
        if (symbol *previous = LookupSymbol(assigned->name))
            recycled = previous->dataSourceId;
        // Only a source the name had before can be morphed from.
        morph = expression->GetExpressionType(true) != RT::SingleValue && !recycled.IsNull();
    }
    bool created = false;
    if (mCreatesDataSources && expression->ShouldCreateDataSource()) {
        if (id.IsNull())
            created = expression->CreateCalcDataSource(false);
        else
            expression->AdoptCalcDataSource(id, false);
    }
    expression->DetermineDependencies();
    QList<ZExpressionDataDependencyInfo> none, sets = DataSetsOf(expression);
    ZCalcScopedExpression *slot = mSlots[i];
    slot->SetExpression(expression, false);
    // The result replaces created, because the new source may have been committed in there and
    // must then not be committed again below.
    if (morph)
        created = HandleSourceTypeChanged(i, expression, RT::SingleValue, recycled, created, true, transaction);
    bool modified = false;
    symbol *changed = HandleExpressionChanged(i, morph ? TypeChanged : Defined, !morph, transaction, modified);
    HandleChangedDataSetDependencies(none, sets);
    if (created)
        expression->CommitCalcDataSource();
    if (changed != nullptr) {
        changed->dataSourceId = slot->GetDataSourceID();
        if (modified)
            SymbolModified(changed, morph ? TypeChanged : Defined, transaction);
    }
    // The old source goes last, after the symbol and its readers have switched to the new one.
    if (morph)
        expression->DeleteMorphedDataSource(recycled, record.record->GetBehavior());
}

// Replaces whatever a line held with another definition, possibly for another name. The old name
// must then either pass its source on to the new one or lose its value.
void ZCalcScopeContainer::RedefineNewExpression(int i, ZCalcExpression *expression, const ExperimentUID &id,
                                                ICalculationTransactionInfo *transaction) {
    Defaults record(transaction);
    ZCalcScopedExpression *slot = mSlots[i];
    symbol *oldSymbol = slot->GetAssignedSymbol(true);
    const ExperimentUID oldId = slot->GetDataSourceID();
    ZCalcSymbolArray oldDependencies;
    slot->GetExpressionDependencies(oldDependencies);
    QList<ZExpressionDataDependencyInfo> oldSets = DataSetsOf(slot->GetExpression());
    bool created = false, morph = false, sameSource = false;
    RT::Enum oldType = RT::None;
    if (mCreatesDataSources && expression->ShouldCreateDataSource()) {
        created = ChooseRedefinitionSource(slot, expression, id, oldId, false, record.record, oldType, morph);
        // True when the new expression took over the line's own source unchanged, which is what
        // makes a change of name a pure renaming further down.
        sameSource = id.IsNull() && !oldId.IsNull() && !morph;
    }
    expression->DetermineDependencies();
    QList<ZExpressionDataDependencyInfo> sets = DataSetsOf(expression);
    slot->SetExpression(expression, record.record->IsAReversalTransaction());
    if (morph)
        created = HandleSourceTypeChanged(i, expression, oldType, oldId, created, true, transaction);
    bool modified = false;
    symbol *changed = HandleExpressionChanged(i, morph ? TypeChanged : Defined, !morph, transaction, modified);
    HandleChangedDataSetDependencies(oldSets, sets);
    if (oldSymbol != nullptr && oldSymbol != changed) {
        // With name-change behaviour 1 the readers are switched from the old symbol to the new
        // one, and the transaction notes this if at least one was changed.
        if (record.record->GetNameChangeBehavior() == 1 && changed != nullptr
            && ReplaceSymbol(oldSymbol, changed, false, true) > 0)
            record.record->SetDependentExpressionChanged(true);
        // A renaming keeps the source and tells it about its new name. The change is announced
        // here as a redefinition, and modified is cleared so that it is not announced a second
        // time below.
        if (sameSource && changed != nullptr) {
            expression->NotifyDataSourceNameChanged();
            changed->dataSourceId = slot->GetDataSourceID();
            SymbolModified(changed, Redefined, transaction);
            modified = false;
        } else {
            ZCalcParserLib::SetSymbolType(oldSymbol, ST::SymUndefined);
            // Without a transaction the readers of the old name are only invalidated; they are
            // neither recorded nor redefined as part of this change.
            SymbolInvalidated(oldSymbol, nullptr);
            ForgetDependencies(oldSymbol);
        }
    }
    RemoveOrphanedSymbols(oldDependencies, transaction);
    if (created)
        expression->CommitCalcDataSource();
    if (changed != nullptr && modified)
        SymbolModified(changed, morph ? TypeChanged : Defined, transaction);
    if (morph)
        expression->DeleteMorphedDataSource(oldId, record.record->GetBehavior());
}

// Replaces the definition of a name in the line that already defines it, so the symbol stays the
// same and only its formula, kind of result or source can change.
void ZCalcScopeContainer::RedefineExpression(int i, ZCalcExpression *expression, const ExperimentUID &id,
                                             ICalculationTransactionInfo *transaction) {
    Defaults record(transaction);
    ZCalcScopedExpression *slot = mSlots[i];
    ZCalcExpression *old = slot->GetExpression();
    const ExperimentUID oldId = slot->GetDataSourceID();
    ZCalcSymbolArray oldDependencies;
    slot->GetExpressionDependencies(oldDependencies);
    QList<ZExpressionDataDependencyInfo> oldSets = DataSetsOf(old);
    if (old != nullptr && (old->GetResultInfo().behaviourFlags & kTargetFromOtherScope) != 0)
        expression->SetExpressionFlags(kTargetFromOtherScope, 0);
    bool created = false, morph = false;
    RT::Enum oldType = RT::None;
    if (mCreatesDataSources && expression->ShouldCreateDataSource())
        created = ChooseRedefinitionSource(slot, expression, id, oldId, true, record.record, oldType, morph);
    SymbolModificationReason reason = Redefined;
    // Without data sources nothing can morph, but readers must still learn whether the kind of
    // result changed. The old expression is still alive at this point, because only
    // ChooseRedefinitionSource deletes it and that was skipped; the comparison must therefore stay
    // ahead of SetExpression.
    if (old != nullptr && !mCreatesDataSources) {
        RT::Enum a = RT::None, b = RT::None;
        bool none = false;
        reason = ExpressionTypeHasChanged(old, expression, ZData::NullDataSourceID, a, b, none) ? TypeChanged : Redefined;
    }
    expression->DetermineDependencies();
    QList<ZExpressionDataDependencyInfo> sets = DataSetsOf(expression);
    slot->SetExpression(expression, record.record->IsAReversalTransaction());
    if (morph) {
        created = HandleSourceTypeChanged(i, expression, oldType, oldId, created, true, transaction);
        reason = TypeChanged;
    }
    bool modified = false;
    symbol *changed = HandleExpressionChanged(i, reason, !morph, transaction, modified);
    HandleChangedDataSetDependencies(oldSets, sets);
    RemoveOrphanedSymbols(oldDependencies, transaction);
    if (created)
        expression->CommitCalcDataSource();
    // The symbol keeps its previous id when the slot has no source, instead of having it
    // overwritten with null.
    if (changed != nullptr && !slot->GetDataSourceID().IsNull())
        changed->dataSourceId = slot->GetDataSourceID();
    if (changed != nullptr && modified)
        SymbolModified(changed, reason, transaction);
    if (morph)
        expression->DeleteMorphedDataSource(oldId, record.record->GetBehavior());
}

// Takes the definition of a name from one slot to another, together with its data source, and
// leaves the first slot blank. The two indices must differ: previous is used after the source
// slot's expression has been deleted, and with equal indices both would be the same object.
void ZCalcScopeContainer::RedefineExpressionAtIndex(int from, int to, ZCalcExpression *expression,
                                                    const ExperimentUID &id, ICalculationTransactionInfo *transaction) {
    Defaults record(transaction);
    ZCalcScopedExpression *source = mSlots[from];
    ZCalcScopedExpression *target = mSlots[to];
    ZCalcExpression *old = source->GetExpression();
    const ExperimentUID oldId = source->GetDataSourceID();
    ZCalcExpression *previous = target->GetExpression();
    symbol *targetSymbol = target->GetAssignedSymbol(true);
    if (old != nullptr && (old->GetResultInfo().behaviourFlags & kTargetFromOtherScope) != 0)
        expression->SetExpressionFlags(kTargetFromOtherScope, 0);
    ZCalcSymbolArray sourceDependencies, targetDependencies;
    source->GetExpressionDependencies(sourceDependencies);
    target->GetExpressionDependencies(targetDependencies);
    QList<ZExpressionDataDependencyInfo> oldSets = DataSetsOf(old);
    // Two expressions disappear here, the old definition and whatever the target line held, so the
    // data sets of both count as given up.
    oldSets += DataSetsOf(previous);
    bool created = false, morph = false;
    RT::Enum oldType = RT::None;
    if (mCreatesDataSources && expression->ShouldCreateDataSource())
        created = ChooseRedefinitionSource(source, expression, id, oldId, true, record.record, oldType, morph);
    const ExpressionConfigurationInfo configuration =
        source->GetConfigInfo() != nullptr ? *source->GetConfigInfo() : ExpressionConfigurationInfo();
    const bool reversal = record.record->IsAReversalTransaction();
    auto *emptied = new ZCalcExpression(configuration, nullptr, ZCalcParserLib::ExpressionValidity::Enum(3));
    emptied->GetResultInfo().validity = 3; // a line that lost its definition, not one never written
    source->SetExpression(emptied, reversal);
    // Must happen before the target slot takes the new expression, while previous still exists.
    if (record.record->GetBehavior() == PreferredSourceBehavior::Replace && previous != nullptr)
        previous->RemoveDataSource(true);
    expression->DetermineDependencies();
    QList<ZExpressionDataDependencyInfo> sets = DataSetsOf(expression);
    target->SetExpression(expression, reversal);
    if (morph)
        created = HandleSourceTypeChanged(to, expression, oldType, oldId, created, true, transaction);
    bool modified = false;
    symbol *changed = HandleExpressionChanged(to, morph ? TypeChanged : Redefined, !morph, transaction, modified);
    HandleChangedDataSetDependencies(oldSets, sets);
    // The name that the target line defined before has lost its definition, so it becomes
    // undefined and its readers are invalidated. Nothing is done if the line already belonged to
    // the same symbol.
    if (targetSymbol != nullptr && targetSymbol != changed) {
        ZCalcParserLib::SetSymbolType(targetSymbol, ST::SymUndefined);
        SymbolInvalidated(targetSymbol, nullptr);
        ForgetDependencies(targetSymbol);
    }
    // Both old lines may leave symbols that nobody mentions any more. Slots can be erased here, so
    // the code below no longer uses from or to.
    RemoveOrphanedSymbols(sourceDependencies, transaction);
    RemoveOrphanedSymbols(targetDependencies, transaction);
    if (created)
        expression->CommitCalcDataSource();
    if (changed != nullptr && modified)
        SymbolModified(changed, morph ? TypeChanged : Redefined, transaction);
    if (morph)
        expression->DeleteMorphedDataSource(oldId, record.record->GetBehavior());
}
