#pragma once

#include "base/core/ExperimentUID.h"
#include "base/events/ZEventHandlerHost.h"
#include "base/events/ZLifetimeGuard.h"
#include "data/core/ZDataDefs.h"

#include <QList>

#include <atomic>

class ZDataMeasurement;
class ZDataSet;

namespace ZData {
class IDataMeasurement;
class ZDataChangedEventArgs;
class ZDataSetAddedEventArgs;
class ZDataSetDeletedEventArgs;
class ZDataSetUndeletedEventArgs;
class ZDataSetsTrackRunsChangedEventArgs;
class ZDataSourceDeletedEventArgs;
class ZDataSourceUndeletedEventArgs;
class ZUnitChangedEventArgs;
class IDataSource;
} // namespace ZData

class ZDataAssociation;

// What derives values from other measurements and follows them through associations: the
// independent measurements, the index measurement, calculations. Every notification names the
// association that speaks; a container that does not care does nothing.
class ZDataAssociationContainer {
public:
    virtual void NotifyBaseUnitChanged(ZDataAssociation &association, ZData::ZUnitChangedEventArgs &args) = 0;
    virtual void NotifyDefaultUnitChanged(ZDataAssociation &association, ZData::ZUnitChangedEventArgs &args) = 0;
    virtual void NotifyDataSetAdded(ZDataAssociation &association, ZData::ZDataSetAddedEventArgs &args) = 0;
    virtual void NotifyDataSetDeleted(ZDataAssociation &association, ZData::ZDataSetDeletedEventArgs &args) = 0;
    virtual void NotifyDataSetUndeleted(ZDataAssociation &association, ZData::ZDataSetUndeletedEventArgs &args) = 0;
    virtual void NotifyDataSetReplaced(ZDataAssociation &association, ZData::ZDataSetAddedEventArgs &args) = 0;
    virtual void NotifyDataSetsTrackRunsChanged(ZDataAssociation &association,
                                                ZData::ZDataSetsTrackRunsChangedEventArgs &args) = 0;
    virtual void NotifyDataSourceDeleted(ZDataAssociation &association, ZData::ZDataSourceDeletedEventArgs &args) = 0;
    virtual void NotifyDataSourceUndeleted(ZDataAssociation &association,
                                           ZData::ZDataSourceUndeletedEventArgs &args) = 0;
    virtual void NotifyDataChanged(ZDataAssociation &association, ZDataSet &set, ZData::ZDataChangedEventArgs &args) = 0;
    virtual void NotifyDataSetCleared(ZDataAssociation &association, ZDataSet &set,
                                      ZData::ZDataChangedEventArgs &args) = 0;
    virtual void NotifyFrameStarted(ZDataAssociation &association, ZDataSet &set) = 0;
    virtual void NotifyFrameEnded(ZDataAssociation &association, ZDataSet &set) = 0;

protected:
    ~ZDataAssociationContainer() = default; // the container owns its associations, not the reverse
};

// Ties a container to one measurement and its data sets: subscribes to the measurement's set and
// source events and to the value and frame events of every followed set (all of them, or one
// specific set), filters them and hands them to the container. With a run number it moves to the
// new set of that run when one is added. Owned by its container, which may delete it from within
// one of its notifications: the association then touches nothing of itself afterwards.
//
// Attached and changed on the GUI thread; set events arrive on the thread that changed the set.
// Takes no locks.
class ZDataAssociation : public ZEventHandlerHost {
public:
    explicit ZDataAssociation(ZDataAssociationContainer *container);
    ~ZDataAssociation() override;

    ZDataAssociation(const ZDataAssociation &) = delete;
    ZDataAssociation &operator=(const ZDataAssociation &) = delete;

    void SetMeasurement(ZData::IDataMeasurement *measurement);
    void ClearMeasurement();
    ZData::IDataMeasurement *GetMeasurement() const { return mMeasurement; }
    ZDataMeasurement *GetActualMeasurement() const { return mActualMeasurement; }

    // Null follows every set of the measurement.
    void SetSpecificDataSetID(const ExperimentUID &id);
    // The ID alone, for a container whose lock guards it: the container leaves the old sets
    // (DisconnectFromAllDataSets) before and joins the new ones (ConnectToSpecificDataSets) after,
    // outside its lock, as SetSpecificDataSetID does around it.
    void ReplaceSpecificDataSetID(const ExperimentUID &id) { mSpecificDataSetID = id; }
    void ConnectToSpecificDataSets();
    ExperimentUID GetSpecificDataSetID() const { return mSpecificDataSetID; }
    void SetSpecificRunNumber(unsigned number) { mSpecificRunNumber = number; }
    unsigned GetSpecificRunNumber() const { return mSpecificRunNumber; }
    ZDataSet *GetSpecificDataSet() const;
    ZDataSet *GetDataSet(const ExperimentUID &id) const;
    QList<ExperimentUID> GetDataSetIDList(ZData::DataSetFilter::Enum filter) const;

    // Whether changes flagged as arriving during collection reach the container.
    void SetLiveChangeFlag(bool live) { mLiveChange = live; }
    bool GetLiveChangeFlag() const { return mLiveChange; }
    // False between the followed set's frame start and frame end.
    bool IsFrameCompleted() const { return mFrameCompleted; }
    ZDataAssociationContainer *GetContainer() const { return mContainer; }

    void ConnectToDataSet(const ExperimentUID &id);
    void ConnectToAllDataSets();
    void DisconnectFromDataSet(ZDataSet *set);
    void DisconnectFromDataSet(const ExperimentUID &id);
    void DisconnectFromAllDataSets();

    void OnDataSourceDeleted(ZData::IDataSource &source, ZData::ZDataSourceDeletedEventArgs &args);
    void OnDataSourceUndeleted(ZData::IDataSource &source, ZData::ZDataSourceUndeletedEventArgs &args);
    void OnDataSetAdded(ZData::IDataMeasurement &measurement, ZData::ZDataSetAddedEventArgs &args);
    void OnDataSetDeleted(ZData::IDataMeasurement &measurement, ZData::ZDataSetDeletedEventArgs &args);
    void OnDataSetUndeleted(ZData::IDataMeasurement &measurement, ZData::ZDataSetUndeletedEventArgs &args);
    void OnDefaultUnitChanged(ZData::IDataSource &source, ZData::ZUnitChangedEventArgs &args);
    void OnBaseUnitChanged(ZData::IDataSource &source, ZData::ZUnitChangedEventArgs &args);
    void OnDataSetsTrackRunsChanged(ZData::IDataMeasurement &measurement,
                                    ZData::ZDataSetsTrackRunsChangedEventArgs &args);
    void OnDataChanged(ZDataSet &set, ZData::ZDataChangedEventArgs &args);
    void OnDataSetCleared(ZDataSet &set, ZData::ZDataChangedEventArgs &args);
    void OnFrameStarted(ZDataSet &set);
    void OnFrameEnded(ZDataSet &set);

private:
    // Null specific ID, or the set's own.
    bool Follows(const ZDataSet &set) const;
    void Subscribe(bool subscribe);

    ZData::IDataMeasurement *mMeasurement = nullptr; // not owned
    ZDataMeasurement *mActualMeasurement = nullptr;  // the same measurement; not owned
    ExperimentUID mSpecificDataSetID;
    unsigned mSpecificRunNumber = 0;
    ZDataAssociationContainer *mContainer; // not owned
    // Read by notices on the thread that fills the followed sets.
    std::atomic<bool> mLiveChange{false};
    std::atomic<bool> mFrameCompleted{true};
    ZLifetimeGuard mLifetime;
};
