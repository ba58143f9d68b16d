// Selections of a bundle's inputs: joining a scope, making and storing selections, the selection
// adapters that mark the inputs' values and the scope's events re-raised from the task queue; and
// the inputs' error values and error-bar visibility.

#include "data/bundles/ZDataBundle.h"

#include "data/analysis/ZSelectionAdapter.h"
#include "data/analysis/ZSelectionEventArgs.h"
#include "data/analysis/ZSelectionManager.h"
#include "data/analysis/ZSelectionScope.h"
#include "data/bundles/ZDataInput.h"
#include "data/core/IRepository.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataRepository.h"
#include "data/core/ZDataValue.h"
#include "data/measurements/IDataSource.h"

#include "base/events/ZTwoArgDelegate.h"
#include "base/numeric/ZDoubleHelper.h"

#include <cmath>

namespace {

using ScopeDelegate = ZTwoArgDelegate<ZDataBundle, ZDataBundle, ZSelectionScope &, ZData::ZSelectionEventArgs &>;
using ScopeUpdatedDelegate =
    ZTwoArgDelegate<ZDataBundle, ZDataBundle, ZSelectionScope &, ZData::ZSelectionUpdatedEventArgs &>;

// OR-ing the two flags gives an integer, so the result is cast back to the enum type that
// CompareTokens is called with.
constexpr ZData::MatchCriteria::Enum SameData =
    ZData::MatchCriteria::Enum(ZData::MatchCriteria::MatchDataSource | ZData::MatchCriteria::MatchDataSet);

// Without a repository no two tokens count as the same data, so NormaliseSelection then leaves an
// index range as it was given.
bool SameDataTokens(const ZDataToken &a, const ZDataToken &b) {
    ZData::IRepository *repository = ZData::Repository();
    return repository && repository->CompareTokens(a, b, SameData);
}

} // namespace

// Works on whatever scope mSelectionScopeID names at the moment of the call, so a caller leaving a
// scope must call this with false before it overwrites the id. Does nothing when there is no
// manager, the id is null or the scope cannot be found.
void ZDataBundle::SubscribeToSelectionScope(bool subscribe) {
    ZSelectionManager *manager = ZSelectionManager::Instance();
    ZSelectionScope *scope =
        manager && mSelectionScopeID != ZData::NullSelectionScopeID ? manager->GetSelectionScope(mSelectionScopeID)
                                                                     : nullptr;
    if (!scope)
        return;
    // Built ahead of the branch so that adding and removing name the same object and handler; a
    // handler changed here changes for both.
    const ScopeDelegate added(this, &ZDataBundle::OnScopeSelectionAdded);
    const ScopeUpdatedDelegate updated(this, &ZDataBundle::OnScopeSelectionUpdated);
    const ScopeDelegate activation(this, &ZDataBundle::OnScopeSelectionActivationChanged);
    const ScopeDelegate deleted(this, &ZDataBundle::OnScopeSelectionDeleted);
    if (subscribe) {
        scope->SelectionAddedEvent.AddDelegate(added);
        scope->SelectionUpdatedEvent.AddDelegate(updated);
        scope->SelectionActivationChangedEvent.AddDelegate(activation);
        scope->SelectionDeletedEvent.AddDelegate(deleted);
    } else {
        scope->SelectionAddedEvent.RemoveDelegate(added);
        scope->SelectionUpdatedEvent.RemoveDelegate(updated);
        scope->SelectionActivationChangedEvent.RemoveDelegate(activation);
        scope->SelectionDeletedEvent.RemoveDelegate(deleted);
    }
}

// Moves the bundle from one scope to another: leave the old one, store the id, create the new
// scope if needed, then join it and look up what is already selected there. A null id only leaves
// the old scope.
void ZDataBundle::SetSelectionScope(const ExperimentUID &id) {
    // Going on with an unchanged id would drop and rebuild the inputs' adapters for nothing.
    if (id == mSelectionScopeID)
        return;
    // The old scope has to be left while its id is still stored, since unsubscribing finds the
    // scope through that id.
    if (mSelectionScopeID != ZData::NullSelectionScopeID) {
        SubscribeToSelectionScope(false);
        for (const std::unique_ptr<ZDataInput> &input : mInputs)
            RemoveInputSelectionAdapter(*input);
    }
    // Stored before joining, because SubscribeToSelectionScope and CheckForSelection both read the
    // member and not the parameter.
    mSelectionScopeID = id;
    ZSelectionManager *manager = ZSelectionManager::Instance();
    if (!manager || id == ZData::NullSelectionScopeID)
        return;
    if (!manager->SelectionScopeExists(id))
        manager->CreateSelectionScope(id);
    // Asked again after the creation, so that a scope that could not be made leaves the inputs
    // without adapters.
    if (manager->SelectionScopeExists(id)) {
        SubscribeToSelectionScope(true);
        for (const std::unique_ptr<ZDataInput> &input : mInputs)
            CheckForSelection(*input);
    }
}

// Brings the input's adapter in line with the scope. The old adapter goes first, and a new one
// comes only if the set for the input's token holds at least one selection, so an early return
// leaves the input with none.
void ZDataBundle::CheckForSelection(ZDataInput &input) {
    RemoveInputSelectionAdapter(input);
    ZSelectionManager *manager = ZSelectionManager::Instance();
    if (!manager || mSelectionScopeID == ZData::NullSelectionScopeID)
        return;
    ZSelectionScope *scope = manager->GetSelectionScope(mSelectionScopeID);
    if (!scope)
        return;
    // The set is keyed by the persistable token, the same kind of token CreateSelection hands to
    // the manager.
    ZSelectionSet *set = scope->GetSelectionSet(ZSelectionSetKey(GetPersistableDataTokenForInput(input)));
    if (set && set->GetNumberOfSelectionsInSet() > 0)
        InsertInputSelectionAdapter(input, *set);
}

// Removing first keeps an input from carrying two selection adapters, whoever calls this. The
// adapter is given the scope id and the set's key rather than a pointer to the set, so readers
// look the set up again each time.
void ZDataBundle::InsertInputSelectionAdapter(ZDataInput &input, ZSelectionSet &set) {
    RemoveInputSelectionAdapter(input);
    input.AddUpstreamAdapter(new ZSelectionAdapter({mSelectionScopeID, set.GetKey()}));
}

void ZDataBundle::RemoveInputSelectionAdapter(ZDataInput &input) {
    if (ZDataAdapter *adapter = input.FindDataAdapter(ZData::DataAdapterType::Selection, true))
        input.DeleteUpstreamAdapter(adapter);
}

// Goes from the input's adapter to the set it refers to. Only the reference is read under the
// chain lock; the manager is asked after the lock is released. Gives null when there is no manager
// or the input has no selection adapter, which callers take as "no selections".
ZSelectionSet *ZDataBundle::GetSelectionSetFromInput(const ZDataInput &input) const {
    ZSelectionManager *manager = ZSelectionManager::Instance();
    if (!manager)
        return nullptr;
    // Statistics workers ask this while the GUI thread may be rebuilding the input's chain.
    ZScopeAndSetReference reference;
    bool found = false;
    input.ReadChainLocked([&] {
        // The const_cast is there because the search is not offered on a const input; nothing is
        // changed here. An adapter found under this type that is not a ZSelectionAdapter counts as
        // none.
        auto *adapter = dynamic_cast<ZSelectionAdapter *>(
            const_cast<ZDataInput &>(input).FindDataAdapter(ZData::DataAdapterType::Selection, true));
        if (adapter) {
            // Copied while the lock is held, since the adapter may be deleted once the chain can
            // change again.
            reference = adapter->GetReference();
            found = true;
        }
    });
    if (!found)
        return nullptr;
    // The set's key comes from the adapter but the scope from the bundle, so the lookup is made in
    // the scope the bundle is in now.
    reference.scopeID = mSelectionScopeID;
    return manager->GetSelectionSetFromScopeAndSetReference(reference);
}

// Inputs without a selection set are passed over. Two inputs on the same data can reach the same
// set, which is then told to stop twice.
void ZDataBundle::StopInputSelectionThreads() {
    for (const std::unique_ptr<ZDataInput> &input : mInputs)
        if (ZSelectionSet *set = GetSelectionSetFromInput(*input))
            set->StopSelectionThread();
}

// Makes a selection on the input's data in the bundle's scope and gives its id, with no range set
// here. The null id stands for failure: no manager, no scope or an input number out of range.
ExperimentUID ZDataBundle::CreateSelection(unsigned input, bool silent) {
    ZSelectionManager *manager = ZSelectionManager::Instance();
    if (!manager || mSelectionScopeID == ZData::NullSelectionScopeID || input >= GetNumberOfInputs())
        return ZData::NullSelectionID;
    return manager->CreateSelection(GetPersistableDataTokenForInput(input), mSelectionScopeID, silent);
}

// Creates the selection, fetches it by id, gives it its rows and stores it again through
// UpdateSelection. When nothing could be created, the caller gets a default selection that still
// names this bundle as owner, so the owner is no sign of success.
ZSelection ZDataBundle::AddSelection(unsigned input, unsigned begin, unsigned end) {
    ZSelection selection;
    const ExperimentUID id = CreateSelection(input, false);
    if (id != ZData::NullSelectionID) {
        // The manager needs no test here: CreateSelection gives the null id when there is none.
        selection = ZSelectionManager::Instance()->GetSelection(id);
        selection.SetIndexRange(begin, end);
        // Takes the selection by reference and may rewrite its range, so the selection returned
        // can hold reference indexes instead of the begin and end passed in.
        UpdateSelection(input, selection, false);
    }
    selection.SetOwningBundle(this);
    return selection;
}

// Same steps as the form for rows, but the range is a pair of data values, which
// NormaliseSelection does not turn into indexes.
ZSelection ZDataBundle::AddSelection(unsigned input, ZDataValue &low, ZDataValue &high) {
    ZSelection selection;
    const ExperimentUID id = CreateSelection(input, false);
    if (id != ZData::NullSelectionID) {
        selection = ZSelectionManager::Instance()->GetSelection(id);
        selection.SetDataRange(low, high);
        UpdateSelection(input, selection, false);
    }
    selection.SetOwningBundle(this);
    return selection;
}

// Same steps again, with a range that has no bounds.
ZSelection ZDataBundle::AddSelection(unsigned input) {
    ZSelection selection;
    const ExperimentUID id = CreateSelection(input, false);
    if (id != ZData::NullSelectionID) {
        selection = ZSelectionManager::Instance()->GetSelection(id);
        selection.SetInfiniteRange();
        UpdateSelection(input, selection, false);
    }
    selection.SetOwningBundle(this);
    return selection;
}

// Stores the given selection under an id the manager knows, making a new one on this input if its
// own id is unknown. An empty selection is ignored. The caller's object gains only its owner; a
// newly made id stays with the stored copy.
void ZDataBundle::SetSelection(unsigned input, ZSelection &selection) {
    ZSelectionManager *manager = ZSelectionManager::Instance();
    if (!manager || selection.IsEmpty() || input >= GetNumberOfInputs())
        return;
    ZSelection stored = manager->GetSelection(selection.GetSelectionID());
    if (stored.GetSelectionID() == ZData::NullSelectionID) {
        const ExperimentUID id = CreateSelection(input, false);
        if (id == ZData::NullSelectionID)
            return;
        stored = manager->GetSelection(id);
    }
    // The given selection's range and flags under the stored selection's id.
    const ExperimentUID id = stored.GetSelectionID();
    // The assignment brings the given selection's id along with its range, which is why the stored
    // id was saved beforehand and is put back next.
    stored = selection;
    stored.SetSelectionID(id);
    UpdateSelection(input, stored, false);
    selection.SetOwningBundle(this);
}

// Turns a range of aligned rows into a range of the input's own data rows, in place. Say rows 2 to
// 6 are selected, rows 2, 3 and 6 have no data row, row 4 maps to 10 and row 5 to 12: the walk up
// stops at 4 and the walk down at 5, so 10 to 12 is stored.
void ZDataBundle::NormaliseSelection(const ZDataInput &input, ZSelection &selection) const {
    const ZDataInput *in = &input;
    if (selection.IsEmpty())
        return;
    {
        unsigned begin, end;
        selection.GetOrderedIndexRange(begin, end);
        // Converted only when the range is bounded, still in aligned rows and on this input's own
        // data. Index alignment and time or index inputs keep the rows as given.
        if (selection.GetSelectionType() == ZData::SelectionType::IndexRange && begin != ZSelection::NoIndex &&
            end != ZSelection::NoIndex && mAlignmentMode != ZData::ZAlignmentMode::Index && !IsTimeOrIndexInput(*in) &&
            !selection.HasReferenceIndexes() && SameDataTokens(selection.GetDataToken(), in->GetDataToken())) {
            // Aligned rows name data-set rows only through the aligned storage: converted once.
            unsigned first = ZSelection::NoIndex, last = ZSelection::NoIndex, i = begin;
            // Walks up from the start to the first aligned row that has a data row. If there is
            // none, first stays NoIndex, the walk down is skipped and both ends become NoIndex.
            for (; i <= end && i != ZSelection::NoIndex; ++i) {
                first = in->GetReferenceIndex(i, true);
                if (first != ZSelection::NoIndex)
                    break;
            }
            // Walks down from the end, no further than the row where the first walk stopped. The
            // index is unsigned, so the loop breaks at row 0 before the decrement could wrap
            // around.
            for (unsigned j = end; first != ZSelection::NoIndex && j >= i && j != ZSelection::NoIndex; --j) {
                last = in->GetReferenceIndex(j, false);
                if (last != ZSelection::NoIndex || j == 0)
                    break;
            }
            selection.SetIndexRange(first, last);
            // Marks the range as converted, which the HasReferenceIndexes test above relies on
            // when the same selection is stored again.
            selection.SetReferenceIndexes(true);
        } else if (selection.GetSelectionType() == ZData::SelectionType::DataRange &&
                   const_cast<ZDataInput *>(in)->FindDataAdapter(ZData::DataAdapterType::UnitConverter, true)) {
            ZDataValue low, high;
            selection.GetDataRange(low, high);
            selection.SetDataRange(low, high);
        }
    }
}

// The step through which new and changed selections reach the manager. The order matters: entries
// under the id are dropped, the range is normalised, the selection is stored, and only then is the
// adapter looked at. Returns silently without a manager or for an unknown input.
void ZDataBundle::UpdateSelection(unsigned input, ZSelection &selection, bool force) {
    ZSelectionManager *manager = ZSelectionManager::Instance();
    ZDataInput *in = GetInput(input);
    if (!manager || !in)
        return;
    manager->DeleteAllSelectionsForSelectionID(selection.GetSelectionID());
    NormaliseSelection(*in, selection);
    ZSelectionResult result;
    manager->UpdateSelection(selection, force, true, result);
    // An input's first selection has no adapter yet. CheckForSelection adds one only for a set
    // that is not empty, so this has to follow the storing.
    if (!GetSelectionSetFromInput(*in))
        CheckForSelection(*in);
}

// Goes by id alone; the input number plays no part, and the inputs are searched for those that
// read the selection's set.
void ZDataBundle::DeleteSelection(unsigned input, const ExperimentUID &id) {
    Q_UNUSED(input)
    ZSelectionManager *manager = ZSelectionManager::Instance();
    if (!manager)
        return;
    // The set may go with its last selection: no adapter may keep reading it.
    ZSelectionSet *set = manager->GetSelectionSet(id);
    // Threads are stopped before the deletion, while the pointer to the set can still be compared
    // and used.
    for (const std::unique_ptr<ZDataInput> &in : mInputs)
        if (set && GetSelectionSetFromInput(*in) == set)
            set->StopSelectionThread();
    manager->DeleteSelection(id);
    // An adapter whose set can no longer be found is taken off. If the set still exists, perhaps
    // with other selections, its adapter stays.
    for (const std::unique_ptr<ZDataInput> &in : mInputs)
        if (in->FindDataAdapter(ZData::DataAdapterType::Selection, true) && !GetSelectionSetFromInput(*in))
            RemoveInputSelectionAdapter(*in);
}

// A set can exist and be empty, so the count is tested as well as the pointer.
bool ZDataBundle::AnyInputHasSelections() const {
    for (const std::unique_ptr<ZDataInput> &input : mInputs)
        if (const ZSelectionSet *set = GetSelectionSetFromInput(*input))
            if (set->GetNumberOfSelectionsInSet() > 0)
                return true;
    return false;
}

// Zero stands both for an input without selections and for an input number that does not exist.
unsigned ZDataBundle::GetNumberOfSelections(unsigned input) const {
    const ZDataInput *in = GetInput(input);
    const ZSelectionSet *set = in ? GetSelectionSetFromInput(*in) : nullptr;
    return set ? static_cast<unsigned>(set->GetNumberOfSelectionsInSet()) : 0u;
}

// The list comes back empty when the input is missing or has no set.
ZSelectionList ZDataBundle::GetSelectionList(unsigned input) const {
    ZSelectionList list;
    const ZDataInput *in = GetInput(input);
    if (const ZSelectionSet *set = in ? GetSelectionSetFromInput(*in) : nullptr)
        set->GetListOfSelections(list);
    return list;
}

// NaN means there is no error value and becomes an empty ZDataValue, so callers need not test for
// NaN. An error of 0.5 comes back as a value of 0.5; a missing input comes back empty.
ZDataValue ZDataBundle::GetErrorUncertaintyValueAtIndexFromInput(unsigned input, unsigned index,
                                                                 ZData::ErrorUncertaintyValue::Enum which) const {
    ZDataInput *in = GetInput(input);
    const double error = in ? in->GetErrorValueAtIndex(index, which) : ZDoubleHelper::Nan;
    return std::isnan(error) ? ZDataValue() : ZDataValue(error);
}

bool ZDataBundle::GetErrorVisibility(unsigned input) const {
    const ZDataInput *in = GetInput(input);
    return in && in->GetErrorVisibility();
}

void ZDataBundle::SetErrorVisibility(unsigned input, bool visible) {
    if (ZDataInput *in = GetInput(input))
        in->SetErrorVisibility(visible);
}

// The row comes first and the input second, the reverse of the neighbouring methods. Both are
// unsigned, so the compiler does not notice a swap.
bool ZDataBundle::IsDataManuallySelected(unsigned index, unsigned input) const {
    const ZDataInput *in = GetInput(input);
    const ZSelectionSet *set = in ? GetSelectionSetFromInput(*in) : nullptr;
    return set && set->IsDataIndexSelected(index);
}

// Asks for more than AnyInputHasSelections does: selections that are there but inactive give
// false.
bool ZDataBundle::IsInputUsingSelections(unsigned input) const {
    const ZDataInput *in = GetInput(input);
    const ZSelectionSet *set = in ? GetSelectionSetFromInput(*in) : nullptr;
    return set && set->AnySelectionsActive();
}

// Gives the smallest single range that covers both selections, with any gap between them. A first
// selection dragged from 10 to 4 and a second from 15 to 20 give 4 to 20; with an empty second one
// the result is 4 to 10.
void ZDataBundle::GetCombinedOrderedIndexes(unsigned &begin, unsigned &end, const ZSelection &first,
                                            const ZSelection &second) {
    // Set at the start so that a first selection that is not an index range leaves both ends as
    // NoIndex.
    begin = end = ZSelection::NoIndex;
    if (first.GetSelectionType() != ZData::SelectionType::IndexRange)
        return;
    first.GetOrderedIndexRange(begin, end);
    if (second.IsEmpty())
        return;
    unsigned low, high;
    second.GetOrderedIndexRange(low, high);
    begin = std::min(begin, low);
    end = std::max(end, high);
}

// ---- the scope's events: queued, raised later from the task timer ----

void ZDataBundle::QueueSelectionTask(BundleSelectionEvent::Enum event,
                                     std::unique_ptr<ZData::ZSelectionEventArgs> args) {
    // Once the bundle is being torn down, a scope's event must not leave new work behind for it.
    if (mDestroying)
        return;
    const ZSelection &selection = args->GetSelection();
    unsigned first, last;
    selection.GetOrderedIndexRange(first, last);
    // Five events share two kinds of task: deactivated and deleted hide a selection; added,
    // updated and activated show one. The exact event travels in the task's arguments, so it is
    // not lost.
    const BundleTask::Enum kind = event == BundleSelectionEvent::Deactivated || event == BundleSelectionEvent::Deleted
                                      ? BundleTask::RaiseSelectionHidden
                                      : BundleTask::RaiseSelectionShown;
    const ZDataToken token = selection.GetDataToken();
    AddBundleTask(kind, std::make_unique<ZUpdateAlignedDataAttributeTaskArgs>(token, first, last, event,
                                                                              std::move(args)));
}

// The scope's arguments are only borrowed for this call while the task runs later, so the handlers
// build their own copy to queue.
void ZDataBundle::OnScopeSelectionAdded(ZSelectionScope &, ZData::ZSelectionEventArgs &args) {
    QueueSelectionTask(BundleSelectionEvent::Added,
                       std::make_unique<ZData::ZSelectionEventArgs>(args.GetSelection(), args.GetPreviousSelection()));
}

// Copied as the derived type so that the update's result goes along; the queue holds it through a
// pointer to the base type.
void ZDataBundle::OnScopeSelectionUpdated(ZSelectionScope &, ZData::ZSelectionUpdatedEventArgs &args) {
    QueueSelectionTask(BundleSelectionEvent::Updated,
                       std::make_unique<ZData::ZSelectionUpdatedEventArgs>(args.GetSelection(),
                                                                           args.GetPreviousSelection(),
                                                                           args.GetResult()));
}

// One scope event covers both directions; the selection's present state decides which of the two
// bundle events is queued.
void ZDataBundle::OnScopeSelectionActivationChanged(ZSelectionScope &, ZData::ZSelectionEventArgs &args) {
    QueueSelectionTask(args.GetSelection().IsActive() ? BundleSelectionEvent::Activated
                                                      : BundleSelectionEvent::Deactivated,
                       std::make_unique<ZData::ZSelectionEventArgs>(args.GetSelection(), args.GetPreviousSelection()));
}

// The queued copy lets listeners learn which selection it was after the scope has let it go.
void ZDataBundle::OnScopeSelectionDeleted(ZSelectionScope &, ZData::ZSelectionEventArgs &args) {
    QueueSelectionTask(BundleSelectionEvent::Deleted,
                       std::make_unique<ZData::ZSelectionEventArgs>(args.GetSelection(), args.GetPreviousSelection()));
}
