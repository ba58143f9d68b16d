#pragma once

#include "experimentcontrol/ZTrigger.h"

#include <QList>
#include <QMap>
#include <QSet>

#include <memory>

class ZExperimentSettings;
class ZFrameControl;
class ZSoftTrigger;
class ZTimer;
class ZTimerElapsedEventArgs;
class ZTriggerInTheBox;
namespace ExperimentControls {
class IExperimentControl;
class ZRunEventArgs;
} // namespace ExperimentControls
namespace Conditions {
class ZSensorSamplingRateEventArgs;
}
namespace Quorv {
class ISensor;
}

namespace ExperimentControls::TriggerBehavior {
// Scope: frames data and may win a negotiation. Unframed: runs without frames while a continuous
// recording runs.
enum Enum : int { Scope = 0, Unframed = 1 };
} // namespace ExperimentControls::TriggerBehavior

// A trigger as experiment control hands it out: it holds the settings, negotiates with the other
// triggers of its settings set which of them may change what they share, and implements itself as
// a soft trigger over the current run's frame control or as the one hard trigger of the interface.
// A one-shot trigger stops the activity from the event loop, after the notification that fired it.
// Made by experiment control's CreateTrigger and owned by the process-wide set of managers until
// released; GUI thread only.
class ZTriggerManager : public ZTrigger {
public:
    using Behavior = ExperimentControls::TriggerBehavior::Enum;

    explicit ZTriggerManager(Behavior behavior);
    ~ZTriggerManager() override;

    // ---- the managers together ----
    static void ApplyTriggers(unsigned run);
    static void ResetTriggers();
    // The registered managers of a settings set, in the order they were made.
    static QList<ZTriggerManager *> GetTriggers(unsigned settingsId);
    static void ReleaseTriggers();
    static bool ReleaseTrigger(Conditions::ICondition *condition, bool recycle);
    static int RestoreTrigger(Conditions::ICondition *condition);
    static ZTriggerInTheBox *GetHardTrigger() { return mHardTrigger; }
    static int GetHardTriggerRefCount() { return mHardTriggerRefCount; }
    static int GetRegisteredCount() { return mObjects.size(); }
    // The hardware layer's burst-stopped event, as the controller hands it over.
    static void BurstStopped(int code);

    // 0 nothing implemented, 1 soft trigger, 2 hard trigger, 3 not applicable.
    int ImplementTrigger();
    QList<ZTriggerManager *> GetScopeTriggers() const;
    void Reset();
    // 0 none, 1 a source the hardware cannot trigger on, 2 a hardware-bound sensor measurement.
    static int GetDataSourceType(ZData::IDataBundle *bundle);

    bool NegotiateActivity(bool active) const;
    bool NegotiateFrameMode(ZData::FrameMode::Enum mode) const;
    bool NegotiateBehavior(ZData::TriggerMode::Enum mode) const;
    bool NegotiateDataLength(const Conditions::ConditionBuffers &lengths) const;
    bool NegotiateSamplingRate(const SamplingRate &rate) const;
    int InternalSetSamplingRate(const SamplingRate &rate);
    void AdjustSampleRates();

    // ---- ICondition ----
    int BeginTriggerUpdate() override;
    int EndTriggerUpdate() override;
    int SetActive(bool active) override;
    int SetOneShot(bool oneShot) override;
    int SetFrameMode(ZData::FrameMode::Enum mode) override;
    int SetValueThreshold(const ZPhysicalQuantity &threshold) override;
    int SetBehavior(ZData::TriggerMode::Enum mode) override;
    int SetKeepPreTriggeredData(bool keep) override;
    int SetDataLength(const Conditions::ConditionBuffers &lengths) override;
    int SetSamplingRate(const SamplingRate &rate) override;
    ZPhysicalQuantity GetValueOffset() const override;
    int SetValueOffset(const ZPhysicalQuantity &offset) override;
    int SetDataSource(const ExperimentUID &source) override;
    bool Test(const ZDataValue &) override { return true; }
    int AddGatedDataSource(ZData::IDataBundle *bundle) override;
    int RemoveGatedDataSource(ZData::IDataBundle *bundle) override;
    int SetSwitchingDataSource(ZData::IDataBundle *bundle, unsigned input) override;
    QString GetTypeName() const { return QStringLiteral("ZTriggerManager"); }

    Behavior GetTriggerBehavior() const { return mTriggerBehavior; }
    unsigned GetSettingsID() const { return mSettingsID; }
    unsigned GetCurrentRun() const { return mCurrentRun; }
    bool IsReleased() const { return mReleased; }
    ZSoftTrigger *GetSoftTrigger() const { return mSoftTrigger.get(); }
    ZFrameControl *GetFrameControl(unsigned run) const { return mFrameControls.value(run, nullptr); }
    QList<unsigned> GetFrameControlRuns() const { return mFrameControls.keys(); }
    bool UsesHardTrigger() const { return mUsesHardTrigger; }

    // The sensor behind the switching source becomes the settings' active sensor when the settings
    // are the current or active ones and their active sensor is not among the participating ones.
    void MakeSwitchingSensorActive(ZExperimentSettings &settings, ZData::IDataBundle *bundle, unsigned input);

    // ---- handlers ----
    void OnBurstStoppped(int code);
    void OnRunCreated(ExperimentControls::IExperimentControl &control,
                      const ExperimentControls::ZRunEventArgs &args);
    void OnRunDeleted(ExperimentControls::IExperimentControl &control,
                      const ExperimentControls::ZRunEventArgs &args);
    void OnCurrentRunChanged(ExperimentControls::IExperimentControl &control,
                             const ExperimentControls::ZRunEventArgs &args);
    void OnDelayedStopTimerElapsed(ZTimer &timer, ZTimerElapsedEventArgs &args);
    void OnSamplingRateChanging(ExperimentControls::IExperimentControl &control,
                                Conditions::ZSensorSamplingRateEventArgs &args);
    void OnSamplingRateChanged(ExperimentControls::IExperimentControl &control,
                               Conditions::ZSensorSamplingRateEventArgs &args);
    void OnTriggered(Conditions::ICondition &condition, Conditions::ZConditionTriggeredEventArgs &args);
    void OnFrameComplete(ZFrameControl &control);

private:
    // The soft trigger, else the hard trigger, else whatever implementing gives; may be none.
    ZTrigger *Implementation();
    // Whether a setting goes on to the implementation: not while another settings set runs.
    bool PassesOn() const;
    ZFrameControl *AddFrameControl(unsigned run);
    void DeleteFrameControl(ZFrameControl *control);
    void ReleaseHardTrigger();
    void StartDelayedStop();
    void Subscribe(bool subscribe);
    ZExperimentSettings *Settings() const;
    static QList<ZTriggerManager *> Ordered(const QSet<ZTriggerManager *> &managers);

    bool mInUpdate = false;
    bool mReleased = false;
    Behavior mTriggerBehavior;
    std::unique_ptr<ZSoftTrigger> mSoftTrigger;
    unsigned mCurrentRun = 0;
    QMap<unsigned, ZFrameControl *> mFrameControls; // owned
    unsigned mSettingsID = 0;
    int mImplementingCount = 0;
    int mSettingRateCount = 0;
    int mApplyingCount = 0;
    std::unique_ptr<ZTimer> mDelayedStopTimer;
    // This manager counts among the hard trigger's users.
    bool mUsesHardTrigger = false;
    // The order of making, for ties in negotiations.
    quint64 mSerial = 0;

    static QSet<ZTriggerManager *> mObjects;
    static QSet<ZTriggerManager *> mRecycledObjects;
    static ZTriggerInTheBox *mHardTrigger; // owned by the managers together
    static int mHardTriggerRefCount;
    static quint64 sNextSerial;
};
