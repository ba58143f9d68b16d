#pragma once

#include "base/core/ExperimentUID.h"
#include "base/events/ZEventHandlerHost.h"
#include "data/core/ZDataDefs.h"

namespace Conditions {
class ICondition;
}
namespace ZData {
class IDataSource;
class IRepository;
class ZDataSourceDeletedEventArgs;
class ZDataSourceUndeletedEventArgs;
} // namespace ZData

// What a condition does when the measurement it watched comes back from an undone deletion.
class IRecoverableConditionDataSourceListenerOwner {
public:
    virtual ~IRecoverableConditionDataSourceListenerOwner() = default;
    virtual void OnConditionDataSourceRestored(const ExperimentUID &id, ZData::TriggerMode::Enum behavior,
                                               double threshold, bool keepPreTriggeredData,
                                               double preDataLength) = 0;
};

// Keeps what a condition was set to when its measurement went to an undoable deletion, and gives
// it back to the condition when the deletion is undone. A deletion made permanent leaves it inert.
// Owned by the condition (a stack, one per nested deletion); GUI thread.
class ZRecoverableConditionDataSourceListener : public ZEventHandlerHost {
public:
    ZRecoverableConditionDataSourceListener(
        ZData::IDataSource *source, Conditions::ICondition *condition,
        IRecoverableConditionDataSourceListenerOwner *owner); // neither owned
    ~ZRecoverableConditionDataSourceListener() override;
    ZRecoverableConditionDataSourceListener(const ZRecoverableConditionDataSourceListener &) = delete;
    ZRecoverableConditionDataSourceListener &
    operator=(const ZRecoverableConditionDataSourceListener &) = delete;

    void GetConditionInfo(Conditions::ICondition *condition);
    // Finds the source by its id, live or deleted, and listens to it.
    void AddEventHandlers();
    void AddEventHandlers(ZData::IDataSource *source);
    void RemoveEventHandlers();
    bool HasEventHandlers() const { return mHandlersAdded; }
    ExperimentUID GetDataSourceID() const { return mDataSourceID; }

    void OnDataSourceDeleted(ZData::IRepository &repository, ZData::ZDataSourceDeletedEventArgs &args);
    void OnDataSourceUndeleted(ZData::IRepository &repository, ZData::ZDataSourceUndeletedEventArgs &args);

private:
    bool mHandlersAdded = false;
    ExperimentUID mDataSourceID;
    ZData::TriggerMode::Enum mBehavior = ZData::TriggerMode::Enum(4);
    double mThreshold = 0.0;
    bool mKeepPreTriggeredData = false;
    double mPreDataLength = 0.0;
    IRecoverableConditionDataSourceListenerOwner *mOwner; // not owned
    ZData::IRepository *mRepository = nullptr;            // not owned: the one listened to
};
