#pragma once

#include "data/analysis/ISelectionSetContainer.h"
#include "data/analysis/ZSelectionEventArgs.h"
#include "data/analysis/ZSelectionSet.h"

#include "base/events/ZEvent.h"

#include <QHash>
#include <QList>

#include <mutex>

// The selection sets shared by one group of bundles, and where their changes are announced: the
// bundles of the scope subscribe to its four events. Owned by the selection manager, owns its sets.
// Sets are added and deleted on the GUI thread; the table has a lock of its own so that worker
// threads looking a set up through the manager never meet it being changed.
class ZSelectionScope : public ISelectionSetContainer, public ISavable {
public:
    explicit ZSelectionScope(const ExperimentUID &id);
    ~ZSelectionScope() override;
    ZSelectionScope(const ZSelectionScope &) = delete;
    ZSelectionScope &operator=(const ZSelectionScope &) = delete;

    ZEvent<ZSelectionScope &, ZData::ZSelectionEventArgs &> SelectionAddedEvent;
    ZEvent<ZSelectionScope &, ZData::ZSelectionUpdatedEventArgs &> SelectionUpdatedEvent;
    ZEvent<ZSelectionScope &, ZData::ZSelectionEventArgs &> SelectionActivationChangedEvent;
    ZEvent<ZSelectionScope &, ZData::ZSelectionEventArgs &> SelectionDeletedEvent;

    const ExperimentUID &GetScopeID() const { return mID; }

    // Takes ownership; a set stored under an equal key is replaced, not deleted.
    void AddSelectionSet(ZSelectionSet *set);
    ZSelectionSet *GetSelectionSet(const ZSelectionSetKey &key) const;
    void GetSelectionSetList(QList<ZSelectionSet *> &list) const;
    // Takes the set out of the table and hands it to the caller; null when there is none.
    ZSelectionSet *TakeSelectionSet(const ZSelectionSetKey &key);
    void DeleteSelectionSet(const ZSelectionSetKey &key);
    int GetSelectionSetCount() const;

    void NotifySelectionAdded(const ZSelectionSet &set, const ZSelection &selection,
                              const ZSelection &previous) override;
    void NotifySelectionUpdated(const ZSelectionSet &set, const ZSelection &selection, const ZSelection &previous,
                                ZSelectionResult &result) override;
    void NotifySelectionActivationChanged(const ZSelectionSet &set, const ZSelection &selection,
                                          const ZSelection &previous) override;
    void NotifySelectionRemoved(const ZSelectionSet &set, const ExperimentUID &id, const ZDataToken &token,
                                const ZSelection &removed) override;

    // One "SelectionSet" child per set. Open keeps the first of two sets with one key.
    void Save(QDomElement &element) override;
    void Open(QDomElement &element) override;

private:
    ExperimentUID mID;
    QHash<ZSelectionSetKey, ZSelectionSet *> mSets; // owned; under mTableLock
    mutable std::mutex mTableLock;
};
