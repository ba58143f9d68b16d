/*
 * Owns the selections as scopes that hold sets that hold selections, and finds a set by scope and
 * token or, through an index, by the id of a selection. Reading threads get a shared coverage
 * object, looked up under the lock, and mark values with it after the lock is released. Deleting
 * data rows shifts, cuts or removes index ranges and leaves a record from which undeletion
 * restores them. The lock guards the scope table and the index; it is released before selections
 * are changed or sets deleted, because the events and threads involved may call back into the
 * manager.
 */
#include "data/analysis/ZSelectionManager.h"

#include "data/analysis/ZSelectionScope.h"
#include "data/analysis/ZSelectionThread.h"

#include "base/core/ZExperimentUIDManager.h"

#include <QDebug>
#include <QDomDocument>
#include <QDomElement>
#include <QSet>
#include <QUuid>

#include <algorithm>

namespace {

// Written by Save and looked for by Open; the two must keep using the same names.
const QString SelectionScopeText = QStringLiteral("SelectionScope");
const QString SelectionScopeIDText = QStringLiteral("SelectionScopeID");

// Rows deleted together: first and last, inclusive, and how many rows the ranges up to this one hold.
struct DeletedRows {
    unsigned first, last;
    // For the ranges 2..3 and 5..12 this is 2 and 10, so a selection above both can move down by
    // 10 in one step.
    quint64 upTo;
};

// The valid ranges ascending, overlaps merged; false when none is valid.
bool DeletedRowsOf(const ZData::IndexRangeList &ranges, std::vector<DeletedRows> &deleted) {
    std::vector<std::pair<unsigned, unsigned>> valid;
    for (const auto &range : ranges)
        if (range.first <= range.second && range.second != ZSelection::NoIndex)
            valid.emplace_back(range.first, range.second);
    // Sorting by first row lets the merge below look only at the last range kept. Given 5..9, 2..3
    // and 8..12, it keeps 2..3 and 5..12.
    std::sort(valid.begin(), valid.end());
    deleted.clear();
    for (const auto &[first, last] : valid) {
        // The larger end is taken because a range may lie wholly inside the one before it: 5..12
        // followed by 6..7 stays 5..12.
        if (!deleted.empty() && first <= deleted.back().last)
            deleted.back().last = std::max(deleted.back().last, last);
        else
            deleted.push_back({first, last, 0});
    }
    quint64 rows = 0;
    // Counted only after merging, so that a row named by two ranges counts once.
    for (DeletedRows &range : deleted)
        range.upTo = rows += quint64(range.last) - range.first + 1;
    return !deleted.empty();
}

// A selection low..high after the deleted ranges (ascending, disjoint) went from the last backwards:
// one wholly inside a range goes (false); one after a range moves down by its length; one that
// begins before a range keeps its part before it; one that begins inside and ends after it keeps
// its part after it, from the range's first row.
bool ShiftForDeletion(unsigned &low, unsigned &high, const std::vector<DeletedRows> &deleted) {
    // Finds the first range that begins above the selection. That one and those after it do not
    // move the selection, so the walk starts just before it.
    auto range = std::upper_bound(deleted.cbegin(), deleted.cend(), high,
                                  [](unsigned row, const DeletedRows &r) { return row < r.first; });
    // Going backwards keeps the numbers comparable: cutting a later range does not renumber the
    // rows of an earlier one. With 2..3 and 5..12 deleted, the selection 6..15 first becomes 5..7,
    // the former rows 13 to 15, and then 3..5.
    while (range != deleted.cbegin()) {
        --range;
        if (low >= range->first && high <= range->last)
            return false;
        if (low > range->last) {
            // This range and every one before it lie below the selection.
            low = unsigned(low - range->upTo);
            high = unsigned(high - range->upTo);
            return true;
        }
        if (low < range->first) {
            // Cannot wrap below 0, since the range begins above low here.
            high = range->first - 1;
        } else {
            high -= range->last - range->first + 1;
            low = range->first;
        }
    }
    return true;
}

} // namespace

std::unique_ptr<ZSelectionManager> ZSelectionManager::sInstance;

// After Shutdown the scopes are already gone, and the second call finds an empty table.
ZSelectionManager::~ZSelectionManager() {
    while (!mDeletionRecords.empty())
        mDeletionRecords.pop_back();
    DeleteAllSelectionScopes();
}

// A repeated call keeps the existing instance and its scopes.
void ZSelectionManager::Initialize() {
    if (!sInstance)
        sInstance.reset(new ZSelectionManager());
}

void ZSelectionManager::Shutdown() {
    // The selection threads end with their sets while the instance is still there for them to
    // look sets up in; only then does the pointer change.
    if (sInstance)
        sInstance->DeleteAllSelectionScopes();
    sInstance.reset();
}

// Null before Initialize and after Shutdown, so callers have to check it.
ZSelectionManager *ZSelectionManager::Instance() {
    return sInstance.get();
}

// The instance stays, but pointers to scopes and sets obtained earlier are dangling afterwards.
void ZSelectionManager::Reset() {
    DeleteAllSelectionScopes();
}

void ZSelectionManager::DeleteAllSelectionScopes() {
    QMap<ExperimentUID, ZSelectionScope *> scopes;
    {
        std::scoped_lock lock(mLock);
        // The table is emptied in one step, so a handler or reading thread that calls in during
        // the deletion finds no scope, rather than one half deleted.
        scopes.swap(mScopes);
        mSelectionIndex.clear();
        // Makes the adapters look up their coverage again. Noted while the lock is held, so a
        // reader that sees the new count has to wait for the lock and then finds the emptied
        // table.
        ZSelectionSet::NoteChange();
    }
    // Deleted outside the lock: their removal events reach handlers that may call the manager.
    qDeleteAll(scopes);
}

// ---- scopes and sets ----

void ZSelectionManager::CreateSelectionScope(const ExperimentUID &id) {
    std::scoped_lock lock(mLock);
    // An existing scope stays as it is, with its sets.
    if (!mScopes.contains(id)) {
        mScopes.insert(id, new ZSelectionScope(id));
        ZSelectionSet::NoteChange();
    }
}

ZSelectionScope *ZSelectionManager::GetSelectionScope(const ExperimentUID &id) const {
    std::scoped_lock lock(mLock);
    return mScopes.value(id, nullptr);
}

bool ZSelectionManager::SelectionScopeExists(const ExperimentUID &id) const {
    std::scoped_lock lock(mLock);
    return mScopes.contains(id);
}

ZSelectionSet *ZSelectionManager::CreateSelectionSet(const ZDataToken &token, const ExperimentUID &scopeID) {
    // Held from the lookup to the insertion, so two callers with the same token cannot both add a
    // set. A set already there is returned, and without the scope the result is null.
    std::scoped_lock lock(mLock);
    ZSelectionScope *scope = mScopes.value(scopeID, nullptr);
    if (!scope)
        return nullptr;
    const ZSelectionSetKey key(token);
    ZSelectionSet *set = scope->GetSelectionSet(key);
    if (!set) {
        set = new ZSelectionSet(key);
        scope->AddSelectionSet(set);
    }
    return set;
}

// Takes no lock itself: the caller must hold it, and the pointer is sure to stay valid only for as
// long as it does.
ZSelectionSet *ZSelectionManager::FindSetLocked(const ZScopeAndSetReference &reference) const {
    ZSelectionScope *scope = mScopes.value(reference.scopeID, nullptr);
    return scope ? scope->GetSelectionSet(reference.setKey) : nullptr;
}

ZSelectionSet *ZSelectionManager::GetSelectionSetFromScopeAndSetReference(const ZScopeAndSetReference &reference) const {
    std::scoped_lock lock(mLock);
    return FindSetLocked(reference);
}

// ---- selections ----

ExperimentUID ZSelectionManager::CreateSelection(const ZDataToken &token, const ExperimentUID &scopeID, bool silent) {
    // This call locks for itself and has released the lock by the time the selection is added,
    // which may raise an event.
    ZSelectionSet *set = CreateSelectionSet(token, scopeID);
    if (!set)
        return ZData::NullSelectionID;
    const ExperimentUID id = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    set->AddSelection(ZSelection(id, token), !silent);
    // A silent selection is not entered in the index here, so this method alone does not make it
    // findable by its id.
    if (!silent) {
        std::scoped_lock lock(mLock);
        if (!mSelectionIndex.contains(id))
            mSelectionIndex.insert(id, {scopeID, set->GetKey()});
    }
    return id;
}

// An id that leads to no set gives a default selection, whose id is null. Callers tell a hit from
// a miss by comparing the returned id with the one they asked for.
ZSelection ZSelectionManager::GetSelection(const ExperimentUID &id) const {
    ZSelectionSet *set = GetSelectionSet(id);
    return set ? set->GetSelection(id) : ZSelection();
}

ZSelectionSet *ZSelectionManager::GetSelectionSet(const ExperimentUID &id) const {
    std::scoped_lock lock(mLock);
    auto entry = mSelectionIndex.constFind(id);
    // The index stores the scope id and set key rather than a pointer, so an entry that outlives
    // its set leads to null instead of to freed memory.
    return entry == mSelectionIndex.cend() ? nullptr : FindSetLocked(*entry);
}

ExperimentUID ZSelectionManager::GetSelectionScopeIDFromSelectionID(const ExperimentUID &id) const {
    std::scoped_lock lock(mLock);
    auto entry = mSelectionIndex.constFind(id);
    return entry == mSelectionIndex.cend() ? ZData::NullSelectionScopeID : entry->scopeID;
}

// When the id leads to no set, result stays as the caller passed it.
void ZSelectionManager::UpdateSelection(const ZSelection &selection, bool force, bool notify,
                                        ZSelectionResult &result) {
    ZSelectionSet *set = GetSelectionSet(selection.GetSelectionID());
    if (!set)
        return;
    // The index can still name a set that no longer holds the selection; the differing id shows
    // this, and the selection is added again.
    if (set->GetSelection(selection.GetSelectionID()).GetSelectionID() != selection.GetSelectionID()) {
        set->AddSelection(selection, true);
        // Once added, the set's copy already matches the selection, so an index range is forced
        // through the update below.
        if (selection.GetSelectionType() == ZData::SelectionType::IndexRange)
            force = true;
    }
    set->UpdateSelection(selection, force, notify, result);
}

void ZSelectionManager::UpdateSelections(const ZSelection &first, const ZSelection &second,
                                         ZData::IDataRead *firstData, ZData::IDataRead *secondData) {
    ZSelectionSet *set = GetSelectionSet(second.GetSelectionID());
    if (!set)
        return;
    // The thread belongs to the set of the second selection and is made for the first pair that
    // needs it; later pairs use the same one.
    if (!set->GetSelectionThread())
        set->SetSelectionThread(std::make_unique<ZSelectionThread>());
    set->GetSelectionThread()->UpdateSelections(first, second, firstData, secondData, 0, 1);
}

void ZSelectionManager::DeleteSelection(const ExperimentUID &id) {
    ZSelectionScope *scope = nullptr;
    ZSelectionSet *set = nullptr;
    {
        std::scoped_lock lock(mLock);
        auto entry = mSelectionIndex.constFind(id);
        if (entry == mSelectionIndex.cend())
            return;
        scope = mScopes.value(entry->scopeID, nullptr);
        set = scope ? scope->GetSelectionSet(entry->setKey) : nullptr;
    }
    if (!set)
        return;
    // Called without the lock, as the removal event reaches handlers that may call the manager.
    set->RemoveSelection(id);
    if (set->GetNumberOfSelectionsInSet() != 0)
        return;
    {
        // Out of the table under the lock, so no reading thread finds it any more.
        std::scoped_lock lock(mLock);
        // The removal and the count ran without the lock, so the table is asked again; the set is
        // deleted only if it is still the one registered under its key.
        if (scope->GetSelectionSet(set->GetKey()) != set)
            return;
        scope->TakeSelectionSet(set->GetKey());
    }
    // Outside the lock, because the set's thread ends here and may itself be looking up a set.
    // Readers that already hold the coverage keep it alive through their shared pointer.
    delete set;
}

// The id only serves to find the set: every selection in it goes, not just this one. The set is
// not taken out of its scope here, unlike in DeleteSelection.
void ZSelectionManager::DeleteAllSelectionsForSelectionID(const ExperimentUID &id) {
    if (ZSelectionSet *set = GetSelectionSet(id))
        set->DeleteAllSelectionsInSet();
}

// ---- reading threads ----

std::shared_ptr<const ZSelectionCoverage> ZSelectionManager::GetCoverage(const ZScopeAndSetReference &reference) const {
    // Sets are taken out of the table under this lock before they are deleted, so the set cannot
    // vanish between the lookup and the copy of its coverage pointer. Null means that there is no
    // such set.
    std::scoped_lock lock(mLock);
    ZSelectionSet *set = FindSetLocked(reference);
    return set ? set->GetCoverage() : nullptr;
}

bool ZSelectionManager::MarkSelected(const ZScopeAndSetReference &reference, unsigned index, ZDataValue &value) const {
    const std::shared_ptr<const ZSelectionCoverage> coverage = GetCoverage(reference);
    const bool selected = coverage && coverage->IsSelected(index, value);
    if (selected)
        value.SetAttributes(ZData::DataValueAttribute::Selected);
    else
        value.ClearAttributes(ZData::DataValueAttribute::Selected);
    return selected;
}

void ZSelectionManager::MarkSelectedRange(const ZScopeAndSetReference &reference, unsigned start,
                                          QVector<ZDataValue> &values) const {
    // Looked up once for the whole block, so all its values are marked by the same state of the
    // set. The value at position i belongs to row start + i.
    if (const std::shared_ptr<const ZSelectionCoverage> coverage = GetCoverage(reference)) {
        coverage->Mark(start, values.data(), std::size_t(values.size()));
        return;
    }
    for (ZDataValue &value : values)
        value.ClearAttributes(ZData::DataValueAttribute::Selected);
}

// ---- data deletion ----

void ZSelectionManager::AdjustSelectionsForDataDeletion(ExperimentUID &recordID, const ZDataToken &token,
                                                        const ExperimentUID &scopeID, unsigned first, unsigned last) {
    AdjustSelectionsForDataDeletion(recordID, token, scopeID, ZData::IndexRangeList{{first, last}});
}

void ZSelectionManager::AdjustSelectionsForDataDeletion(ExperimentUID &recordID, const ZDataToken &token,
                                                        const ExperimentUID &scopeID,
                                                        const ZData::IndexRangeList &ranges) {
    // Set first, so each early return below tells the caller that nothing was recorded.
    recordID = ZData::NullSelectionID;
    std::vector<DeletedRows> deleted;
    if (!DeletedRowsOf(ranges, deleted))
        return;
    ZSelectionSet *set = GetSelectionSetFromScopeAndSetReference({scopeID, ZSelectionSetKey(token)});
    if (!set)
        return;
    auto record = std::make_unique<ZSelectionDeletionRecord>();
    record->recordID = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    record->setKey = set->GetKey();
    record->scopeID = scopeID;
    set->GetListOfAllSelections(record->before);
    // Walks the recorded copy, because removing and updating change the set's own list. Each
    // selection is copied again, since the record must keep the old rows.
    for (ZSelection selection : std::as_const(record->before)) {
        // Other types are not defined by row numbers, so a deletion leaves them as they are.
        if (selection.GetSelectionType() != ZData::SelectionType::IndexRange)
            continue;
        unsigned low, high;
        selection.GetOrderedIndexRange(low, high);
        // An incomplete range has no rows to move, and one that ends before the first deleted row
        // keeps its numbers: with 10..12 deleted, 3..9 stays.
        if (high == ZSelection::NoIndex || high < deleted.front().first)
            continue;
        // Runs go back from the list as it stood; only user selections are saved one by one.
        if (!selection.IsInternal())
            record->savedSelections.append(selection);
        // Read before SetIndexRange, which clears the flag when the range changes.
        const bool reference = selection.HasReferenceIndexes();
        if (!ShiftForDeletion(low, high, deleted)) {
            // Removed directly from the set, so a set that becomes empty stays in its scope and
            // can be found again for the undeletion.
            set->RemoveSelection(selection.GetSelectionID());
            continue;
        }
        selection.SetIndexRange(low, high);
        selection.SetReferenceIndexes(reference); // still the data set's own rows
        ZSelectionResult none;
        set->UpdateSelection(selection, false, true, none);
    }
    // Before the move below, which leaves record null. A record is kept even if no selection had
    // to change.
    recordID = record->recordID;
    mDeletionRecords.push_back(std::move(record));
}

void ZSelectionManager::RecoverSelectionsForDataUndeletion(const ExperimentUID &recordID) {
    // The step back from the end further down needs at least one record.
    if (mDeletionRecords.empty())
        return;
    auto it = std::find_if(mDeletionRecords.begin(), mDeletionRecords.end(),
                           [&recordID](const auto &record) { return record->recordID == recordID; });
    if (it == mDeletionRecords.end())
        it = std::prev(mDeletionRecords.end());
    // Taken out before use, so a record is applied at most once; it is also dropped when its set
    // no longer exists.
    std::unique_ptr<ZSelectionDeletionRecord> record = std::move(*it);
    mDeletionRecords.erase(it);
    ZSelectionSet *set = GetSelectionSetFromScopeAndSetReference({record->scopeID, record->setKey});
    if (!set)
        return;
    ZSelectionResult none;
    // These are the user's index ranges with the rows they had before the deletion.
    for (const ZSelection &selection : std::as_const(record->savedSelections))
        set->UpdateSelection(selection, false, true, none);
    // Put back by id, the runs doubled whenever the thread had replaced them meanwhile. Runs go
    // back for each selection that had or could have had runs then and still stands; it may stand
    // in the other set of its pair.
    QSet<ExperimentUID> parents;
    for (const ZSelection &selection : std::as_const(record->before)) {
        if (selection.IsInternal())
            parents.insert(selection.GetParentID());
        else if (selection.GetSelectionType() != ZData::SelectionType::IndexRange)
            parents.insert(selection.GetSelectionID());
    }
    for (auto it = parents.begin(); it != parents.end();) {
        // The null id has to be ruled out first: a failed lookup returns a selection with a null
        // id, which would match it and count as standing.
        const bool stands = !it->IsNull() && (set->GetSelection(*it).GetSelectionID() == *it ||
                                              GetSelection(*it).GetSelectionID() == *it);
        // Erasing invalidates the iterator but returns the next one, so the loop advances here and
        // not in its header.
        it = stands ? std::next(it) : parents.erase(it);
    }
    set->RestoreInternalSelections(record->before, parents);
}

// ---- document ----

void ZSelectionManager::Save(QDomElement &element) {
    QDomDocument document = element.ownerDocument();
    // Held for the whole walk, so no scope is added or deleted meanwhile. The deletion records are
    // not written.
    std::scoped_lock lock(mLock);
    for (auto it = mScopes.cbegin(); it != mScopes.cend(); ++it) {
        // A scope without sets holds nothing that a bundle joining it would not make again, and
        // every graph joins a scope of its own, made afresh with each session: written, each
        // opening and saving would add one more empty scope per graph to the document.
        if (it.value()->GetSelectionSetCount() == 0)
            continue;
        QDomElement child = document.createElement(SelectionScopeText);
        child.setAttribute(SelectionScopeIDText, it.key().GetUuid().toString());
        it.value()->Save(child);
        element.appendChild(child);
    }
}

void ZSelectionManager::Open(QDomElement &element) {
    for (QDomElement child = element.firstChildElement(SelectionScopeText); !child.isNull();
         child = child.nextSiblingElement(SelectionScopeText)) {
        const ExperimentUID id(QUuid(child.attribute(SelectionScopeIDText)));
        // Covers a repeated id in the document as well as a scope made before opening; the one
        // already in the table wins.
        if (SelectionScopeExists(id)) {
            qWarning() << "ZSelectionManager::Open: a second scope" << id.ToString() << "is ignored";
            continue;
        }
        auto scope = std::make_unique<ZSelectionScope>(id);
        // Filled before it enters the table, so other threads never find it half read. Until then
        // the unique pointer owns it.
        scope->Open(child);
        QList<ZSelectionSet *> sets;
        scope->GetSelectionSetList(sets);
        // Lasts to the end of this round only, since the check at the top of the next one takes
        // the lock itself.
        std::scoped_lock lock(mLock);
        for (ZSelectionSet *set : std::as_const(sets)) {
            ZSelectionList selections;
            set->GetListOfSelections(selections);
            // Opened selections do not pass through CreateSelection, so without these entries they
            // could not be found by id.
            for (const ZSelection &selection : std::as_const(selections))
                mSelectionIndex.insert(selection.GetSelectionID(), {id, set->GetKey()});
        }
        mScopes.insert(id, scope.release());
        ZSelectionSet::NoteChange();
    }
}
