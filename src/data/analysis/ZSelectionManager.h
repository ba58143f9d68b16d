#pragma once

#include "data/analysis/ZSelection.h"
#include "data/analysis/ZSelectionSet.h"

#include "data/storage/IDataEdit.h"

#include "base/core/ISavable.h"

#include <QMap>
#include <QVector>

#include <memory>
#include <mutex>

class ZSelectionScope;

namespace ZData {
class IDataRead;
}

// Names one selection set: its scope and its key. Passed by value; a selection adapter keeps one.
struct ZScopeAndSetReference {
    ExperimentUID scopeID;
    ZSelectionSetKey setKey;
};

// What one data deletion changed in a set: copies of its user index selections as they were, and
// the set's whole list as it stood, for the internal runs: the selection thread may replace every
// run (fresh ids, other ranges) between the deletion and its undoing, so runs go back as a whole.
struct ZSelectionDeletionRecord {
    ExperimentUID recordID;
    ZSelectionSetKey setKey;
    ZSelectionList savedSelections;
    ZSelectionList before; // shares the set's list of that moment
    ExperimentUID scopeID;
};

// The process-wide owner of every selection: scopes, their sets and selections, the index from a
// user selection's id to its set, and the stack of what data deletions changed. Started, emptied,
// saved, opened and stopped by the repository; the bundles call the rest, on the GUI thread. The
// selection thread and the selection adapters' reading threads look sets up too: the scope map
// and the selection index are guarded by the manager's lock, and a set is read (by MarkSelected*)
// only under it, so the GUI thread never deletes a set that another thread is reading.
class ZSelectionManager : public ISavable {
public:
    ~ZSelectionManager() override;

    // Creates the instance unless it exists.
    static void Initialize();
    static void Shutdown();
    // Null before Initialize and after Shutdown.
    static ZSelectionManager *Instance();

    void Reset();
    void DeleteAllSelectionScopes();

    // ---- scopes and sets ----
    void CreateSelectionScope(const ExperimentUID &id);
    ZSelectionScope *GetSelectionScope(const ExperimentUID &id) const;
    bool SelectionScopeExists(const ExperimentUID &id) const;
    // The scope's set for the token's key, made when missing; null without the scope.
    ZSelectionSet *CreateSelectionSet(const ZDataToken &token, const ExperimentUID &scopeID);
    ZSelectionSet *GetSelectionSetFromScopeAndSetReference(const ZScopeAndSetReference &reference) const;

    // ---- selections ----
    // A new active selection of type none in the scope's set for the token; the null id without
    // the scope. A silent one is not announced and cannot be found by id later.
    ExperimentUID CreateSelection(const ZDataToken &token, const ExperimentUID &scopeID, bool silent);
    ZSelection GetSelection(const ExperimentUID &id) const;
    ZSelectionSet *GetSelectionSet(const ExperimentUID &id) const;
    ExperimentUID GetSelectionScopeIDFromSelectionID(const ExperimentUID &id) const;
    void UpdateSelection(const ZSelection &selection, bool force, bool notify, ZSelectionResult &result);
    // Hands the pair to the selection thread of the second selection's set, made when missing.
    void UpdateSelections(const ZSelection &first, const ZSelection &second, ZData::IDataRead *firstData,
                          ZData::IDataRead *secondData);
    // Removes the selection; a set left without user selections goes with its thread.
    void DeleteSelection(const ExperimentUID &id);
    void DeleteAllSelectionsForSelectionID(const ExperimentUID &id);

    // ---- reading threads ----
    // Marks as the set's IsDataSelected and CheckDataRangeSelected do, through its coverage found
    // under the manager's lock; false (the bits cleared) when there is no such set.
    bool MarkSelected(const ZScopeAndSetReference &reference, unsigned index, ZDataValue &value) const;
    // The set's coverage as it is now, found under the manager's lock; null when there is no such set.
    std::shared_ptr<const ZSelectionCoverage> GetCoverage(const ZScopeAndSetReference &reference) const;
    void MarkSelectedRange(const ZScopeAndSetReference &reference, unsigned start, QVector<ZDataValue> &values) const;

    // ---- data deletion ----
    // Shifts and trims the set's index selections after rows first..last were deleted; recordID
    // names what to undo, the null id when nothing was recorded.
    void AdjustSelectionsForDataDeletion(ExperimentUID &recordID, const ZDataToken &token, const ExperimentUID &scopeID,
                                         unsigned first, unsigned last);
    // The same for several ranges of rows deleted together, as if each went from the last backwards,
    // with one record; overlapping ranges count as their union. Null without a valid range.
    void AdjustSelectionsForDataDeletion(ExperimentUID &recordID, const ZDataToken &token, const ExperimentUID &scopeID,
                                         const ZData::IndexRangeList &ranges);
    // Puts back what the record with that id changed (the newest record when none has it): the user
    // index selections it shifted, trimmed or removed, and for each user selection of that moment
    // still in the set, the internal runs it had then in place of those it has now.
    void RecoverSelectionsForDataUndeletion(const ExperimentUID &recordID);
    int GetDeletionRecordCount() const { return static_cast<int>(mDeletionRecords.size()); }

    // "SelectionScope" children with "SelectionScopeID", in id order; a scope without sets is left out.
    void Save(QDomElement &element) override;
    // Keeps the first of two scopes with one id.
    void Open(QDomElement &element) override;

private:
    ZSelectionManager() = default;
    ZSelectionSet *FindSetLocked(const ZScopeAndSetReference &reference) const;

    mutable std::mutex mLock;
    QMap<ExperimentUID, ZSelectionScope *> mScopes;              // owned; under mLock
    QMap<ExperimentUID, ZScopeAndSetReference> mSelectionIndex; // under mLock
    std::vector<std::unique_ptr<ZSelectionDeletionRecord>> mDeletionRecords; // newest last; GUI thread

    static std::unique_ptr<ZSelectionManager> sInstance;
};
