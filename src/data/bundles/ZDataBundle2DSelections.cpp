// Selections kept in step on a two-dimensional bundle's x and y inputs, their begin, end and
// middle points, and the exclude, include and delete commands on the current selections.

#include "data/bundles/ZDataBundle2D.h"

#include "data/analysis/ZSelectionEventArgs.h"
#include "data/analysis/ZSelectionManager.h"
#include "data/analysis/ZSelectionSet.h"
#include "data/bundles/IDataBundlenD.h"
#include "data/bundles/ZDataInput.h"
#include "data/core/IRepository.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataParameterManager.h"
#include "data/measurements/IDataSource.h"
#include "data/storage/IDataInfo.h"

#include "base/core/ZExperimentUIDManager.h"

#include <QDebug>

namespace {

// Tokens are compared on data source and data set together. Joining two enumerators with | gives
// an integer, hence the cast back to the enum.
constexpr ZData::MatchCriteria::Enum SameData =
    ZData::MatchCriteria::Enum(ZData::MatchCriteria::MatchDataSource | ZData::MatchCriteria::MatchDataSet);

// Without a repository the answer is false, so RaiseSelectionEvent then raises nothing and
// UpdateSelection looks up no points.
bool SameDataTokens(const ZDataToken &a, const ZDataToken &b) {
    ZData::IRepository *repository = ZData::Repository();
    return repository && repository->CompareTokens(a, b, SameData);
}

ZData::DataSourceType::Enum SourceType(const ZDataInput &input) {
    const ZData::IDataSource *source = input.GetDataSource();
    return source ? source->GetDataSourceType() : ZData::DataSourceType::Enum(0);
}

bool IsTimeOrIndex(const ZDataInput &input) {
    const ZData::DataSourceType::Enum type = SourceType(input);
    return type == ZData::DataSourceType::Time || type == ZData::DataSourceType::Index;
}

void LogPointError(const char *which, ZData::DataError::Enum error) {
    qDebug().noquote() << QStringLiteral("ZDataBundle2D::UpdateSelection: Error getting data values for index type "
                                         "selection %1: errorr = %2(%3)")
                              .arg(QLatin1String(which), ZData::DataError::ToString(error))
                              .arg(int(error));
}

} // namespace

// The event goes out once for each of inputs 1 and 0, in that order, whose data matches the
// selection's token. A selection on data that neither input holds raises nothing.
void ZDataBundle2D::RaiseSelectionEvent(BundleSelectionEvent::Enum event, ZData::ZSelectionEventArgs &args) {
    // The token is copied before the first raise, because handlers get args by non-const reference
    // and could change the selection before input 0 is tested.
    const ZDataToken token = args.GetSelection().GetDataToken();
    for (unsigned input : {1u, 0u})
        if (SameDataTokens(token, GetDataTokenForInput(input)))
            ZDataBundle::RaiseSelectionEvent(event, args);
}

// For input 0 the base list wins. The time selection that UpdateSelections keeps in mTimeSelection
// is offered only when that list is empty and the kept selection is a non-empty data range.
QVector<ZSelection> ZDataBundle2D::GetSelectionList(unsigned input) const {
    const ZSelectionList list = ZDataBundle::GetSelectionList(input);
    if (input != 0 || mTimeSelection.GetSelectionType() != ZData::SelectionType::DataRange)
        return list;
    if (list.isEmpty() && !mTimeSelection.IsEmpty())
        return {mTimeSelection};
    return list;
}

// Each half is made only if its input index exists, so an i out of range still adds the second
// selection, and a j out of range leaves the first one standing alone. The manager is told of a
// pair only when both were made.
void ZDataBundle2D::AddSelections(unsigned i, ZDataValue &low1, ZDataValue &high1, ZSelection &selection1, unsigned j,
                                  ZDataValue &low2, ZDataValue &high2, ZSelection &selection2) {
    bool made = false;
    if (i < GetNumberOfInputs()) {
        selection1 = AddSelection(i, low1, high1);
        made = true;
    }
    if (j >= GetNumberOfInputs())
        return;
    selection2 = AddSelection(j, low2, high2);
    ZSelectionManager *manager = ZSelectionManager::Instance();
    if (made && manager)
        manager->UpdateSelections(selection1, selection2, GetInput(i), GetInput(j));
}

// Creates one new selection, on input 0, and gives it the infinite range. The second argument gets
// no more than its owner here.
void ZDataBundle2D::AddSelections(ZSelection &selection1, ZSelection &selection2) {
    selection1.SetOwningBundle(this);
    selection2.SetOwningBundle(this);
    // If no selection could be created, both arguments keep just the owner set above.
    const ExperimentUID id = CreateSelection(0, false);
    ZSelectionManager *manager = ZSelectionManager::Instance();
    if (id == ZData::NullSelectionID || !manager)
        return;
    selection1 = manager->GetSelection(id);
    // The assignment from the manager replaced the whole object, owner included, so the owner has
    // to be set again before the update.
    selection1.SetOwningBundle(this);
    selection1.SetInfiniteRange();
    UpdateSelection(0, selection1, false);
}

// Makes sure that the selection has an ID, that a selection set exists for it and that the input
// is attached to that set. The selection may be replaced on the way, so callers must go on with
// the object they passed in and look up the set by its ID afterwards.
void ZDataBundle2D::PrepareSelectionSet(unsigned input, ZSelection &selection) {
    ZSelectionManager *manager = ZSelectionManager::Instance();
    ZDataInput *in = GetInput(input);
    if (!manager || !in)
        return;
    // A selection without an ID is made anew from its data range. AddSelection returns a different
    // object, so the active flag is saved first and put back after.
    if (selection.GetSelectionID() == ZData::NullSelectionID) {
        ZDataValue low, high;
        selection.GetDataRange(low, high);
        const bool active = selection.IsActive();
        selection = AddSelection(input, low, high);
        selection.SetActive(active);
    }
    ZSelectionSet *set = manager->GetSelectionSet(selection.GetSelectionID());
    if (!set)
        set = manager->CreateSelectionSet(GetPersistableDataTokenForInput(*in), GetSelectionScopeID());
    // The adapter is inserted only when the input is on another set or on none. Repeated updates
    // of the same selection therefore leave the adapter alone.
    if (set && GetSelectionSetFromInput(*in) != set)
        InsertInputSelectionAdapter(*in, *set);
}

// Stores a pair of range selections, one per input, and hands it to the manager. A pair that
// changes nothing is ignored, a pair with an inactive half is deleted as a whole, and other pairs
// are stored first and linked last.
void ZDataBundle2D::UpdateSelections(unsigned i, ZSelection &selection1, unsigned j, ZSelection &selection2,
                                     bool force) {
    selection1.SetOwningBundle(this);
    selection2.SetOwningBundle(this);
    ZSelectionManager *manager = ZSelectionManager::Instance();
    if (!manager || !GetInput(i) || !GetInput(j))
        return;
    // Either set is null when its selection has not been stored yet. That counts as a change, so
    // the test below does not return early for it.
    ZSelectionSet *set1 = manager->GetSelectionSet(selection1.GetSelectionID());
    ZSelectionSet *set2 = manager->GetSelectionSet(selection2.GetSelectionID());
    if (set1 && set2 && set1->CheckForMatchingDataRange(selection1) && set2->CheckForMatchingDataRange(selection2) &&
        !force)
        return;
    // One inactive half is enough to remove both, since the two describe the same choice on x and
    // y.
    if (!selection1.IsActive() || !selection2.IsActive()) {
        // The pair's thread stops before its selections go: it reads them and these inputs.
        for (auto [selection, set] : {std::pair{&selection2, set2}, std::pair{&selection1, set1}}) {
            if (set)
                set->StopSelectionThread();
            manager->DeleteAllSelectionsForSelectionID(selection->GetSelectionID());
            if (set)
                set->NotifyActivationChanged(*selection, *selection);
        }
        // Without this, GetSelectionList would go on offering the deleted range for input 0.
        mTimeSelection = ZSelection();
        return;
    }
    if (selection1.GetSelectionType() != ZData::SelectionType::DataRange)
        return;
    // The selection must be prepared before its set is looked up, as this call may be what gives
    // it an ID.
    PrepareSelectionSet(i, selection1);
    // A selection on a time source is kept in mTimeSelection and not put into its set here.
    // GetSelectionList reads it back from there.
    if (SourceType(*GetInput(i)) == ZData::DataSourceType::Time) {
        mTimeSelection = selection1;
    } else if (ZSelectionSet *set = manager->GetSelectionSet(selection1.GetSelectionID())) {
        set->AddOrReplaceSelection(selection1);
    }
    PrepareSelectionSet(j, selection2);
    if (ZSelectionSet *set = manager->GetSelectionSet(selection2.GetSelectionID()))
        set->AddOrReplaceSelection(selection2);
    // Both selections have been through PrepareSelectionSet by now, so the manager gets the
    // objects that were stored and not the ones the caller first passed.
    manager->UpdateSelections(selection1, selection2, GetInput(i), GetInput(j));
}

// Finds the first data range selection in the input's set that is not internal. Without a manager,
// an input, a set or such a selection, the result is a default-constructed selection.
ZSelection ZDataBundle2D::FirstValueSelection(unsigned input) const {
    ZSelectionManager *manager = ZSelectionManager::Instance();
    if (!manager || input >= GetNumberOfInputs())
        return ZSelection();
    // The set is found by the bundle's scope and the input's token, so this does not depend on a
    // selection adapter being attached to the input.
    const ZSelectionSet *set = manager->GetSelectionSetFromScopeAndSetReference(
        {GetSelectionScopeID(), ZSelectionSetKey(GetPersistableDataTokenForInput(input))});
    if (!set)
        return ZSelection();
    ZSelectionList list;
    set->GetListOfSelections(list);
    for (const ZSelection &selection : std::as_const(list))
        if (!selection.IsInternal() && selection.GetSelectionType() == ZData::SelectionType::DataRange)
            return selection;
    return ZSelection();
}

// Pairs the stored x and y selections again after the data has changed. An input without a stored
// range contributes a default selection, which is passed on all the same.
void ZDataBundle2D::UpdateSelections() {
    ZSelectionManager *manager = ZSelectionManager::Instance();
    if (!manager || GetSelectionScopeID() == ZData::NullSelectionScopeID)
        return;
    ZSelection x = FirstValueSelection(0);
    ZSelection y = FirstValueSelection(1);
    x.SetOwningBundle(this);
    y.SetOwningBundle(this);
    manager->UpdateSelections(x, y, GetInput(0), GetInput(1));
}

// Passes a changed selection to the manager. An index range on measured data of this input also
// carries the data points at its begin, end and middle, while other selections go with an
// untouched result.
void ZDataBundle2D::UpdateSelection(unsigned input, ZSelection &selection, bool force) {
    ZSelectionManager *manager = ZSelectionManager::Instance();
    ZDataInput *in = GetInput(input);
    if (!manager || !in)
        return;
    ZSelectionResult result;
    unsigned b0, e0;
    selection.GetIndexRange(b0, e0);
    // An index range counts only when both ends are set. With one end missing the selection skips
    // normalisation and goes straight to the manager.
    if (selection.GetSelectionType() == ZData::SelectionType::IndexRange && b0 != ZSelection::NoIndex &&
        e0 != ZSelection::NoIndex) {
        NormaliseSelection(*in, selection);
        // Points are read only if the selection belongs to this input's data, because its indexes
        // would mean nothing in another data set.
        if (!IsTimeOrIndex(*in) && SameDataTokens(selection.GetDataToken(), in->GetDataToken())) {
            unsigned b, e;
            selection.GetOrderedIndexRange(b, e);
            // Reference indexes are turned into aligned ones first, since b and e are used as
            // bundle rows from here on.
            if (selection.HasReferenceIndexes()) {
                b = in->GetAlignedIndex(b);
                e = in->GetAlignedIndex(e);
            }
            // The middle is rounded down: rows 10 to 15 give 10 + 5 / 2 = 12. Adding half the
            // difference avoids the overflow that b + e could have.
            const unsigned mid = b + (e - b) / 2;
            ZDataValue bx, by, ex, ey, mx, my;
            bool empty = false;
            // NoError converts to false, so each branch of this chain is entered on an error, and
            // the first failing point ends the chain.
            if (const ZData::DataError::Enum error = GetDataPoint(b, bx, by)) {
                LogPointError("start point", error);
                empty = true;
            } else if (b == e) {
                // When the range is a single row, one point serves as begin, middle and end, and
                // no further reads are made.
                ex = mx = bx;
                ey = my = by;
            } else if (const ZData::DataError::Enum error = GetDataPoint(e, ex, ey)) {
                LogPointError("stop point", error);
                empty = true;
            } else if (const ZData::DataError::Enum error = GetDataPoint(mid, mx, my)) {
                LogPointError("mid point", error);
                empty = true;
            }
            if (empty) {
                // A point that cannot be read empties the selection, but its ID and token are kept
                // so that the manager can still tell which selection the update is for.
                const ZSelection unselected(selection.GetSelectionID(), selection.GetDataToken());
                selection = unselected;
            } else {
                result.count = 1;
                result.firstIndex = b;
                result.lastIndex = e;
                result.middleIndex = mid;
                result.firstX = bx;
                result.firstY = by;
                result.lastX = ex;
                result.lastY = ey;
                result.middleX = mx;
                result.middleY = my;
            }
        }
    } else if (selection.GetSelectionType() == ZData::SelectionType::DataRange) {
        NormaliseSelection(*in, selection);
    }
    // The update is sent on all paths above, the emptied selection included.
    manager->UpdateSelection(selection, force, true, result);
    if (!GetSelectionSetFromInput(*in))
        CheckForSelection(*in);
}

// Deleting on input 0 also drops the kept time selection, whatever ID is given.
void ZDataBundle2D::DeleteSelection(unsigned input, const ExperimentUID &id) {
    if (input == 0 && mTimeSelection.GetSelectionType() == ZData::SelectionType::DataRange)
        mTimeSelection = ZSelection();
    ZDataBundle::DeleteSelection(input, id);
}

void ZDataBundle2D::DeleteSelections(const ExperimentUID &, const ExperimentUID &id) {
    ZDataBundle::DeleteSelection(0, id);
}

// ---- commands ----

ZData::DataError::Enum ZDataBundle2D::ExcludeCurrentSelection() {
    // Records of the inputs that succeeded are collected here, so that the whole command becomes
    // one transaction.
    QVector<DataSetTransactionReversalRec> records;
    ZData::DataError::Enum result = ZData::DataError::NoError;
    for (unsigned input = 0; input < GetNumberOfInputs(); ++input) {
        result = ExcludeSelectedDataForInput(*GetInput(input), records);
        // The first failing input stops the command. What earlier inputs recorded is still pushed
        // below, so those exclusions can be reversed.
        if (result != ZData::DataError::NoError)
            break;
    }
    PushIncludeExcludeTransaction(records);
    return result;
}

ZData::DataError::Enum ZDataBundle2D::IncludeCurrentSelection() {
    QVector<DataSetTransactionReversalRec> records;
    ZData::DataError::Enum result = ZData::DataError::NoError;
    for (unsigned input = 0; input < GetNumberOfInputs(); ++input) {
        ZDataInput *in = GetInput(input);
        // Time and index inputs are treated like inputs without a selection set and passed over.
        ZSelectionSet *set = IsTimeOrIndex(*in) ? nullptr : GetSelectionSetFromInput(*in);
        if (!set)
            continue;
        ZSelectionList selections;
        set->GetListOfAllSelections(selections);
        for (ZSelection &selection : selections) {
            // Here the internal selections are the ones acted on, the opposite of
            // FirstValueSelection, which skips them.
            if (!selection.IsInternal())
                continue;
            unsigned begin, end;
            selection.GetIndexRange(begin, end);
            ExperimentUID transaction;
            result = in->IncludeData(transaction, begin, end);
            if (result != ZData::DataError::NoError)
                break; // this input's other selections stay; the next input is tried
            // The flag is cleared before the set is updated, because the set is given this local
            // object and not told of the change in any other way.
            selection.SetExcludedData(false);
            ZSelectionResult none;
            set->UpdateSelection(selection, false, true, none);
            records.append({in->GetDataToken(), transaction, ExperimentUID(), 0});
        }
    }
    PushIncludeExcludeTransaction(records);
    return result;
}

// A single input of a model range or video analysis source, or one whose data set is in group 3,
// forbids deletion for the whole bundle.
bool ZDataBundle2D::CanDeleteData() const {
    for (unsigned input = 0; input < GetNumberOfInputs(); ++input) {
        const ZDataInput *in = GetInput(input);
        const ZData::DataSourceType::Enum type = SourceType(*in);
        if (type == ZData::DataSourceType::ModelRange || type == ZData::DataSourceType::VideoAnalysis)
            return false;
        if (const ZData::IDataInfo *info = in->GetDataSetInfo())
            if (info->GetDataGroup() == ZData::DataParameter::DataGroup::Enum(3))
                return false;
    }
    return true;
}

// Relies on the flag carried by the selections and reads no data, unlike the test for non-excluded
// data below.
bool ZDataBundle2D::CurrentSelectionHasExcludedData() const {
    for (unsigned input = 0; input < GetNumberOfInputs(); ++input) {
        const ZSelectionSet *set = GetSelectionSetFromInput(*GetInput(input));
        if (!set)
            continue;
        ZSelectionList selections;
        set->GetListOfAllSelections(selections);
        for (const ZSelection &selection : std::as_const(selections))
            if (selection.HasExcludedData())
                return true;
    }
    return false;
}

// Reads the values themselves and returns at the first one without the Excluded attribute, so a
// selection that mixes both kinds makes this true.
bool ZDataBundle2D::CurrentSelectionHasNonExcludedData() const {
    for (unsigned input = 0; input < GetNumberOfInputs(); ++input) {
        const ZDataInput *in = GetInput(input);
        const ZSelectionSet *set = IsTimeOrIndex(*in) ? nullptr : GetSelectionSetFromInput(*in);
        if (!set)
            continue;
        ZSelectionList selections;
        set->GetListOfAllSelections(selections);
        for (const ZSelection &selection : std::as_const(selections)) {
            if (selection.GetSelectionType() != ZData::SelectionType::IndexRange)
                continue;
            unsigned begin, end;
            selection.GetOrderedIndexRange(begin, end);
            // The second condition stops the loop at NoIndex, so a range whose end is unset cannot
            // run past it.
            for (unsigned index = begin; index <= end && index != ZSelection::NoIndex; ++index) {
                ZDataValue value;
                // A failed read ends the search in this selection only, and the next one is still
                // tried.
                if (in->GetDataAtIndexFromDataStream(index, value) != ZData::DataError::NoError)
                    break;
                if (!value.HasAttributes(ZData::DataValueAttribute::Excluded))
                    return true;
            }
        }
    }
    return false;
}

// All inputs add to one batch before anything is deleted, so DeleteData sees the complete request.
// An empty batch is a success and deletes nothing.
ZData::DataError::Enum ZDataBundle2D::DeleteSelectedData() {
    QList<ZData::ZInputBatchInfo> batch;
    for (unsigned input = 0; input < GetNumberOfInputs(); ++input)
        PrepareBatchInfoListToDeleteSelectedDataForInput(GetInput(input), batch, true);
    return batch.isEmpty() ? ZData::DataError::NoError : DeleteData(batch);
}

ZData::DataError::Enum ZDataBundle2D::DeleteExcludedData() {
    QList<ZData::ZInputBatchInfo> batch;
    for (unsigned input = 0; input < GetNumberOfInputs(); ++input)
        PrepareBatchInfoListToDeleteExcludedDataForInput(GetInput(input), batch);
    return batch.isEmpty() ? ZData::DataError::NoError : DeleteData(batch);
}

ZData::DataError::Enum ZDataBundle2D::ReverseLastDeleteData() {
    if (const ZData::DataError::Enum error = ZDataBundle::ReverseLastDeleteData())
        return error;
    // If an aligning task can take on the selection update, it runs after the rows are realigned.
    // Otherwise nothing is waiting and the selections are updated at once.
    if (!MarkLastAligningTaskToUpdateSelections())
        UpdateSelections();
    return ZData::DataError::NoError;
}
