#pragma once

#include "experimentcontrol/ZExperimentControl.h"
#include "experimentcontrol/ZSensorSettings.h"

#include "support/FakeQuorvBase.h"
#include "support/FakeRunControlBase.h"

#include "hardware/core/IFrameMode.h"

#include "base/events/ZTwoArgDelegate.h"
#include "data/core/Namespace.h"

#include <QStringList>

#include <gtest/gtest.h>

// What the tests reach of the controller's inside: the states that the transitions into recording,
// playback and monitoring will enter, a pending new-run request, and a current settings set.
class ZExperimentControlTestSeam {
public:
    using State = ExperimentControls::State::Enum;
    static void SetState(ZExperimentControl &control, State state) { control.mState = state; }
    static void SetActivityRequest(ZExperimentControl &control, int request) { control.mActivityRequest = request; }
    static void SetActiveSettingsID(ZExperimentControl &control, unsigned id) { control.mActiveSettingsID = id; }
    static void SetDataGroup(ZExperimentControl &control, int group) {
        control.mDataGroup = ZData::DataParameter::DataGroup::Enum(group);
    }
    static ZExperimentSettings *AddCurrentSettings(ZExperimentControl &control, unsigned id) {
        auto *settings = new ZExperimentSettings(id);
        delete control.mSettings.value(id, nullptr);
        control.mSettings.insert(id, settings);
        control.mCurrentSettingsID = id;
        return settings;
    }
    static void SetCurrentSettingsID(ZExperimentControl &control, unsigned id) { control.mCurrentSettingsID = id; }
    static ZExperimentSettings *RecordingSettings(ZExperimentControl &control) {
        return control.mRecordingSettings.get();
    }
};

// Puts sensor settings into a set as its sensor handlers will: an entry per sensor, related to the
// entries already there.
class ZExperimentSettingsTestSeam {
public:
    static ZSensorSettings *AddEntry(ZExperimentSettings &settings, Quorv::ISensorInfo *sensor) {
        auto *entry = new ZSensorSettings(settings.GetID(), sensor);
        for (ExperimentControls::ISensorSettings *other : std::as_const(settings.mSensorSettings))
            static_cast<ZSensorSettings *>(other)->AddRelatedSensor(entry);
        delete settings.mSensorSettings.value(sensor->GetEUID(), nullptr);
        settings.mSensorSettings.insert(sensor->GetEUID(), entry);
        return entry;
    }
    static void SetActiveSensor(ZExperimentSettings &settings, const ExperimentUID &sensor) {
        settings.mActiveSensor = sensor;
    }
};

// The frame-mode object of a hardware layer, keeping what it is told about burst mode.
class FakeFrameMode : public Quorv::IFrameMode {
public:
    bool SetMode(ZData::TriggerMode::Enum, Quorv::IMeasurement *, bool, double, double, double) override { return true; }
    bool SetMode(ZData::TriggerMode::Enum, Quorv::IMeasurement *, bool, double, double, double,
                 Quorv::SensorCollection &, double) override {
        return true;
    }
    bool SetMode(ZData::TriggerMode::Enum) override { return true; }
    bool SetSource(Quorv::IMeasurement *) override { return true; }
    bool SetOneShot(bool) override { return true; }
    bool SetLevel(double) override { return true; }
    bool SetPreTriggerSize(double) override { return true; }
    bool SetPostTriggerSize(double) override { return true; }
    bool SetTriggerSize(double, double) override { return true; }
    bool SetSamplePeriod(Quorv::SensorCollection &, double) override { return true; }
    bool IsBurstMode() const override { return !mBurstModes.isEmpty() && mBurstModes.last(); }
    void SetBurstMode(bool burstMode) override { mBurstModes << burstMode; }
    bool IsUsingHardwareTrigger() const override { return false; }
    QList<bool> mBurstModes;
};

// Writes each common-rate range the controller announces as "slowest .. fastest".
class RangeEventLog : public ZEventHandlerHost {
public:
    void Subscribe(ExperimentControls::IExperimentControl &control) {
        control.CommonSamplingRateRangeChangedEvent.AddDelegate(
            ZTwoArgDelegate<RangeEventLog, RangeEventLog, ExperimentControls::IExperimentControl &,
                            ExperimentControls::ZCommonSamplingRateRangeEventArgs &>(this, &RangeEventLog::OnRange));
    }
    void OnRange(ExperimentControls::IExperimentControl &, ExperimentControls::ZCommonSamplingRateRangeEventArgs &args) {
        mLines << args.GetSlowest().ToString() + QStringLiteral(" .. ") + args.GetFastest().ToString();
    }
    QStringList mLines;
};

// The hardware layer, writing the calls experiment control makes into a shared log.
class LoggingHardware : public FakeQuorvBase {
public:
    explicit LoggingHardware(QStringList &log)
        : mLog(log) {}
    bool StopSampling(bool notify, bool restart) override {
        mLog << QStringLiteral("StopSampling(%1,%2)").arg(notify).arg(restart);
        return FakeQuorvBase::StopSampling(notify, restart);
    }
    void SetExperimentIdle(bool idle) override {
        mLog << QStringLiteral("SetExperimentIdle(%1)").arg(idle);
        FakeQuorvBase::SetExperimentIdle(idle);
    }
    bool IsSampling() const override { return mSampling; }

private:
    QStringList &mLog;
};

// Writes every state event as one line: "changing Run 2: 1->2 mode 2 trig 0".
class StateEventLog : public ZEventHandlerHost {
public:
    void Subscribe(ExperimentControls::IExperimentControl &control) {
        using Delegate = ZTwoArgDelegate<StateEventLog, StateEventLog, ExperimentControls::IExperimentControl &,
                                         const ExperimentControls::ZExperimentControlEventArgs &>;
        control.StateChangingEvent.AddDelegate(Delegate(this, &StateEventLog::OnChanging));
        control.StateChangedEvent.AddDelegate(Delegate(this, &StateEventLog::OnChanged));
    }
    static QString Line(const QString &kind, const ExperimentControls::ZExperimentControlEventArgs &args) {
        return QStringLiteral("%1 %2 %3: %4->%5 mode %6 trig %7")
            .arg(kind, args.GetRun().GetNamespace())
            .arg(args.GetRun().GetValue())
            .arg(int(args.GetOldState()))
            .arg(int(args.GetNewState()))
            .arg(int(args.GetRecordingMode()))
            .arg(int(args.GetTriggered()));
    }
    void OnChanging(ExperimentControls::IExperimentControl &, const ExperimentControls::ZExperimentControlEventArgs &args) {
        mLines << Line(QStringLiteral("changing"), args);
    }
    void OnChanged(ExperimentControls::IExperimentControl &, const ExperimentControls::ZExperimentControlEventArgs &args) {
        mLines << Line(QStringLiteral("changed"), args);
    }
    QStringList mLines;
};

// A started controller over a logging hardware layer and run control, with fresh run numbering.
class StartedControllerTest : public testing::Test {
protected:
    void SetUp() override {
        Namespaces::ZNumberedObjectID::Reset();
        mHardware.Install();
        mRunControl.Install();
        mControl = ZExperimentControl::Instance();
        mControl->Startup();
    }
    void TearDown() override {
        if (mControl && ExperimentControls::ExperimentControl() == mControl)
            mControl->Shutdown();
        Namespaces::ZNumberedObjectID::Reset();
    }

    QStringList mCalls;
    LoggingHardware mHardware{mCalls};
    FakeRunControlBase mRunControl;
    ZExperimentControl *mControl = nullptr;
};
