#pragma once

#include "data/analysis/ZSelection.h"

#include "base/core/ISavable.h"

#include <QSet>
#include <QVector>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class ISelectionSetContainer;
class ZSelectionThread;

// Names a selection set: one data source in one run. Keys compare and hash by the source and
// data-set ids only, so the kind of source and the unit never split a set.
class ZSelectionSetKey : public ISavable {
public:
    ZSelectionSetKey() = default;
    explicit ZSelectionSetKey(const ZDataToken &token)
        : mToken(token) {}
    ZSelectionSetKey(const ZSelectionSetKey &) = default;
    ZSelectionSetKey &operator=(const ZSelectionSetKey &) = default;
    ~ZSelectionSetKey() override;

    const ZDataToken &GetDataToken() const { return mToken; }

    friend bool operator==(const ZSelectionSetKey &a, const ZSelectionSetKey &b) {
        return a.mToken.GetDataSourceID() == b.mToken.GetDataSourceID() &&
               a.mToken.GetDataSetID() == b.mToken.GetDataSetID();
    }
    friend bool operator!=(const ZSelectionSetKey &a, const ZSelectionSetKey &b) { return !(a == b); }

    // "SelectionDataToken": the token's bytes in Base64. A damaged attribute opens as the null token.
    void Save(QDomElement &element) override;
    void Open(QDomElement &element) override;

private:
    ZDataToken mToken;
};

uint qHash(const ZSelectionSetKey &key, uint seed = 0);

// What a set selects, as readers mark it: made from the set's selections under its lock and never
// changed after, so a reader may keep it until the selections change (ZSelectionSet::ChangeCount).
struct ZSelectionCoverage {
    struct Interval {
        quint32 low, high;
    };
    std::vector<Interval> intervals;   // the active index ranges, merged: disjoint, ascending
    std::vector<ZSelection> byValue;   // active selections of type 0 and 3
    bool leavesBlocksAlone = false;    // one value range and nothing else: its runs are not derived yet

    // Whether the value at that index is selected; values that are not valid numbers never are.
    bool IsSelected(unsigned index, const ZDataValue &value) const;
    // Sets or clears the selected bit of each value of a block read from start, as IsSelected
    // decides: values that are not valid numbers lose it.
    void Mark(unsigned start, ZDataValue *values, std::size_t n) const { Mark(start, values, values, n); }
    // The same marking of a copy: out holds in marked; in and out are the same or apart.
    void Mark(unsigned start, const ZDataValue *in, ZDataValue *out, std::size_t n) const;
};

// Every selection of one data source in one run: the user's, and the internal index runs the
// selection thread derived from them. Owned by its scope; owns the selection thread the manager
// gives it. Changed on the GUI thread; readers on any thread (adapters, the selection thread) go
// through the set's lock, which is never held while the container is told of a change.
class ZSelectionSet : public ISavable {
public:
    explicit ZSelectionSet(const ZSelectionSetKey &key);
    ~ZSelectionSet() override;
    ZSelectionSet(const ZSelectionSet &) = delete;
    ZSelectionSet &operator=(const ZSelectionSet &) = delete;

    const ZSelectionSetKey &GetKey() const { return mKey; }
    ISelectionSetContainer *GetContainer() const { return mContainer; }
    void SetContainer(ISelectionSetContainer *container) { mContainer = container; }
    ZSelectionThread *GetSelectionThread() const { return mThread.get(); }
    // Takes ownership; the set ends the thread when it goes.
    void SetSelectionThread(std::unique_ptr<ZSelectionThread> thread);

    // Appends a copy; a user selection is announced when notify is true.
    void AddSelection(const ZSelection &selection, bool notify);
    // As AddSelection without an announcement, except that a selection of the same id already in
    // the set is replaced where it stands: a pair updated at every move of its box keeps one entry.
    void AddOrReplaceSelection(const ZSelection &selection);
    // Replaces the stored selection of the same id when its range, activation or excluded flag
    // changed (or force); an unknown id is added and announced instead.
    void UpdateSelection(const ZSelection &selection, bool force, bool notify, ZSelectionResult &result);
    void NotifyActivationChanged(const ZSelection &selection, const ZSelection &previous);
    // Removes the selection and, silently, the internal selections derived from it.
    void RemoveSelection(const ExperimentUID &id);
    void DeleteInternalSelections(const ExperimentUID &parent);
    // The internal selections of the list derived from those parents replace the set's, silently.
    void RestoreInternalSelections(const ZSelectionList &list, const QSet<ExperimentUID> &parents);
    // Empties the set without notice, remembering its last user selection.
    void DeleteAllSelectionsInSet();

    // A copy, or a default selection for an unknown id.
    ZSelection GetSelection(const ExperimentUID &id) const;
    void GetListOfSelections(ZSelectionList &list) const;
    void GetListOfAllSelections(ZSelectionList &list) const;
    // User selections only.
    int GetNumberOfSelectionsInSet() const;
    bool AnySelectionsActive() const;

    // Whether an active selection covers the value at that index: an index range by the index, an
    // infinite (or typeless) one by the value. Values that are not valid numbers never are.
    bool IsDataSelected(unsigned index, const ZDataValue &value) const;
    // Sets or clears the selected bit of each value of a block read from start, as IsDataSelected
    // decides (selections of type 0 and 3 by value; values that are not valid numbers lose it). A
    // set holding one value range and nothing else leaves the block alone: its runs are not
    // derived yet.
    void CheckDataRangeSelected(unsigned start, QVector<ZDataValue> &values) const;
    // The coverage of the selections as they are now.
    std::shared_ptr<const ZSelectionCoverage> GetCoverage() const;
    // Counts every change of any set's selections and of the scopes' tables of sets: a reader
    // that saw the same count before finding a set's coverage may keep using it.
    static quint64 ChangeCount();
    static void NoteChange();
    // Any index range, active or not, holding the index.
    bool IsDataIndexSelected(unsigned index) const;
    // A stored value range with the same ends and the same activation.
    bool CheckForMatchingDataRange(ZSelection &selection) const;
    // True when there is no thread or it ended in time.
    bool StopSelectionThread();

    // One "Selection" child per selection, internal ones included, in list order.
    void Save(QDomElement &element) override;
    void Open(QDomElement &element) override;

private:
    // Asks the thread to drop its current pass; never under mLock.
    void CancelThreadPass();
    // Under mLock, after the selections changed.
    void ChangedLocked();

    ZSelectionSetKey mKey;
    ZSelectionList mSelections;                  // under mLock
    ISelectionSetContainer *mContainer = nullptr; // the scope; not owned
    mutable std::mutex mLock;
    std::unique_ptr<ZSelectionThread> mThread;
    ZSelection mRemembered; // the last user selection DeleteAllSelectionsInSet removed

    // Derived from mSelections on the first read after a change (null until then); under mLock.
    mutable std::shared_ptr<const ZSelectionCoverage> mCoverage;
};
