#pragma once

#include "data/bundles/ICondition.h"

#include "experimentcontrol/ZRecoverableConditionDataSourceListener.h"

#include "base/events/ZEventHandlerHost.h"

#include <atomic>
#include <memory>
#include <vector>

namespace ZData {
class IDataSource;
class IRepository;
class ZDataSourceDeletedEventArgs;
class ZDataSourceEventArgs;
class ZUnitChangedEventArgs;
} // namespace ZData

// The common part of every condition: its settings with a changed event on each real change, and
// the attributes it saves on its owner's element. The data sources a condition frames through
// bundles (switching and gated) join with the trigger manager. A deletion of the watched measurement
// makes the condition inactive; undoing it restores the settings it had. Owned by a settings set or
// a trigger manager; GUI thread.
class ZCondition : public Conditions::ICondition,
                   public IRecoverableConditionDataSourceListenerOwner,
                   public ZEventHandlerHost {
public:
    explicit ZCondition(const ExperimentUID &dataSource = ExperimentUID());
    ~ZCondition() override;
    ZCondition(const ZCondition &) = delete;
    ZCondition &operator=(const ZCondition &) = delete;

    // Attributes "Active", "KeepPreData", "PreDataLength", "PostDataLength", "OneShot", "Threshold",
    // "Offset", "Behavior", "DataSource". Saving holds the lengths in seconds from then on.
    void Save(QDomElement &element) override;
    // Each attribute present and readable sets its field without events; an unreadable one is
    // logged and the field keeps its value.
    void Open(QDomElement &element) override;

    bool CheckIntegrity() const override { return true; }
    int BeginTriggerUpdate() override;
    int EndTriggerUpdate() override;
    bool GetActive() const override { return mActive; }
    int SetActive(bool active) override;
    int SetOneShot(bool oneShot) override;
    bool GetOneShot() const override { return mOneShot; }
    int SetFrameMode(ZData::FrameMode::Enum mode) override;
    ZData::FrameMode::Enum GetFrameMode() const override { return mFrameMode; }
    ZPhysicalQuantity GetValueThreshold() const override { return mThreshold; }
    // An equal number (within 1e-9) keeps the stored quantity, unit included.
    int SetValueThreshold(const ZPhysicalQuantity &threshold) override;
    ZPhysicalQuantity GetValueOffset() const override { return mOffset; }
    int SetValueOffset(const ZPhysicalQuantity &offset) override;
    ZData::TriggerMode::Enum GetBehavior() const override { return mBehavior; }
    int SetBehavior(ZData::TriggerMode::Enum behavior) override;
    ExperimentUID GetDataSource() const override { return mDataSource; }
    // A source other than null must be a data measurement of the repository: 4 unknown, 3 another
    // kind.
    int SetDataSource(const ExperimentUID &source) override;
    int SetSamplingRate(const SamplingRate &rate) override;
    SamplingRate GetSamplingRate() const override { return mSamplingRate; }
    bool Test(const ZDataValue &) override { return true; }
    bool GetKeepPreTriggeredData() const override { return mKeepPreTriggeredData; }
    int SetKeepPreTriggeredData(bool keep) override;
    int SetDataLength(const Conditions::ConditionBuffers &lengths) override;
    Conditions::ConditionBuffers GetDataLength() const override { return mDataLength; }
    void Trigger(double value) override;
    QString toJSON() const override { return QString(); }

    // Takes every setting of another condition; raises nothing.
    virtual void Clone(const ZCondition &other);
    // Raises the changed event.
    virtual void OnChanged();

    // The behaviour's name in documents; "***Bad value***" for a code without one.
    static QString BehaviorName(int behavior);

    // Deletion of the watched measurement and its undo.
    void OnRepositoryDataSourceToBeDeleted(ZData::IRepository &repository, ZData::ZDataSourceDeletedEventArgs &args);
    void OnConditionDataSourceRestored(const ExperimentUID &id, ZData::TriggerMode::Enum behavior, double threshold,
                                       bool keepPreTriggeredData, double preDataLength) override;
    // A document names a source the repository does not hold yet: watched once it comes.
    void OnDataSourceAdded(ZData::IRepository &repository, ZData::ZDataSourceEventArgs &args);
    // The watched measurement shows another default unit; nothing here.
    virtual void OnDataUnitsChanged(ZData::IDataSource &source, ZData::ZUnitChangedEventArgs &args);
    int GetRecoveryListenerCount() const { return int(mRecoveryListeners.size()); }
    const ZRecoverableConditionDataSourceListener *GetRecoveryListener(int index) const {
        return mRecoveryListeners.at(size_t(index)).get();
    }

protected:
    friend class ZConditionTestSeam;

    // Listens for the deletion and the unit changes of the data source now set.
    void WatchDataSource();
    void UnwatchDataSource();

    // Read by the data adapters on the thread the data arrives on.
    std::atomic<bool> mActive{false};
    bool mOneShot = false;
    ZData::FrameMode::Enum mFrameMode = ZData::FrameMode::Off;
    ZPhysicalQuantity mThreshold{0.0, ZData::UnitType::Unitless};
    ZPhysicalQuantity mOffset{0.0, ZData::UnitType::Unitless};
    // The unit in which the threshold is held: the data source's default unit.
    ZData::UnitType::Enum mDataSourceUnit = ZData::UnitType::Unitless;
    ZData::TriggerMode::Enum mBehavior = ZData::TriggerMode::Enum(0);
    ExperimentUID mDataSource;
    SamplingRate mSamplingRate = SamplingRate::Null;
    bool mKeepPreTriggeredData = false;
    Conditions::ConditionBuffers mDataLength;
    ZData::IRepository *mWatchedRepository = nullptr; // not owned
    ZData::IDataSource *mWatchedSource = nullptr;     // not owned: its unit events
    // One per nested undoable deletion of the data source; the last is the one listening.
    std::vector<std::unique_ptr<ZRecoverableConditionDataSourceListener>> mRecoveryListeners;
};
