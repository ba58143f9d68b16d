/*
 * Puts a real experiment controller between replaceable surroundings and keeps a written trace of
 * what it did. The seam classes set and read members of the controller, its settings sets and its
 * conditions directly, so a test can begin in a situation without the steps that lead there. The
 * fakes for hardware and replay append the calls they log to a string list owned by the test,
 * while the event logs subscribe to the controller and turn its events into lines of text.
 * StartedControllerTest joins the parts: it installs the fakes, then starts the controller, and
 * shuts it down afterwards.
 */
#pragma once

#include "experimentcontrol/ZExperimentControl.h"
#include "experimentcontrol/ZSensorSettings.h"

#include "support/FakeQuorvBase.h"
#include "support/FakeRunControlBase.h"

#include "hardware/core/IFrameMode.h"

#include "data/measurements/IDataReplayControl.h"

#include "base/events/ZTwoArgDelegate.h"
#include "data/core/Namespace.h"

#include <QStringList>

#include <gtest/gtest.h>

// What the tests reach of the controller's inside: the states that the transitions into recording,
// playback and monitoring will enter, a pending new-run request, and a current settings set.
class ZExperimentControlTestSeam {
public:
    using State = ExperimentControls::State::Enum;
    // Only the field changes: no state event is raised and no transition work runs, so the
    // controller's other members keep the values they had before.
    static void SetState(ZExperimentControl &control, State state) { control.mState = state; }
    static void SetActivityRequest(ZExperimentControl &control, int request) { control.mActivityRequest = request; }
    static void SetActiveSettingsID(ZExperimentControl &control, unsigned id) { control.mActiveSettingsID = id; }
    // The group comes in as a plain int and is cast without a range check, so the caller must pass
    // a value the enumeration has.
    static void SetDataGroup(ZExperimentControl &control, int group) {
        control.mDataGroup = ZData::DataParameter::DataGroup::Enum(group);
    }
    // Makes an empty set, stores it under the id and makes it current in one step. The
    // controller's map holds the set from then on; the returned pointer is for the test's use and
    // must not be deleted.
    static ZExperimentSettings *AddCurrentSettings(ZExperimentControl &control, unsigned id) {
        auto *settings = new ZExperimentSettings(id);
        // Inserting under an existing id replaces the pointer without deleting the set behind it,
        // so the old set goes first. For a new id the lookup gives null, and deleting null does
        // nothing. A pointer the test kept to the old set is invalid after this.
        delete control.mSettings.value(id, nullptr);
        control.mSettings.insert(id, settings);
        control.mCurrentSettingsID = id;
        return settings;
    }
    static void SetCurrentSettingsID(ZExperimentControl &control, unsigned id) { control.mCurrentSettingsID = id; }
    // Lends the pointer out of the controller's smart pointer: null while there are no recording
    // settings, and not to be deleted or kept beyond the controller's own use of it.
    static ZExperimentSettings *RecordingSettings(ZExperimentControl &control) {
        return control.mRecordingSettings.get();
    }
    // Unlike the setters above, this calls the controller's own method, so whatever that method
    // does besides storing the sensors happens here too.
    static void SetHarvestSensors(ZExperimentControl &control, const Quorv::SensorCollection &sensors) {
        control.SetHarvestSensors(sensors);
    }
    static int ActivityRequest(ZExperimentControl &control) { return control.mActivityRequest; }
    // The runs noted for a removed sensor, "run:group" ascending; "none" without a record.
    static QString RemovedRecord(ZExperimentControl &control, const ExperimentUID &sensor) {
        const auto *record = control.mRemovedSensorRuns.value(sensor, nullptr);
        // No record and an empty record read differently: the first gives "none", the second an
        // empty string, because joining no entries yields no text.
        if (!record)
            return QStringLiteral("none");
        QStringList runs;
        // The key is the run and the value prints itself; the order is the map's iteration order.
        // Two runs read as "1:x,2:y", where x and y are the texts of their values.
        for (auto it = record->mRuns.cbegin(); it != record->mRuns.cend(); ++it)
            runs << QStringLiteral("%1:%2").arg(it.key()).arg(it.value().ToString());
        return runs.join(QLatin1Char(','));
    }
    static int InterfaceCount(ZExperimentControl &control) { return control.mInterfaces.size(); }
};

// A condition's data source as a document would have set it, without the repository's check.
class ZConditionTestSeam {
public:
    static void SetDataSource(ZCondition &condition, const ExperimentUID &source) {
        condition.mDataSource = source;
    }
};

// Puts sensor settings into a set as its sensor handlers will: an entry per sensor, related to the
// entries already there.
class ZExperimentSettingsTestSeam {
public:
    // The settings set holds the new entry once it is inserted; the returned pointer lets a test
    // go on configuring it.
    static ZSensorSettings *AddEntry(ZExperimentSettings &settings, Quorv::ISensorInfo *sensor) {
        auto *entry = new ZSensorSettings(settings.GetID(), sensor);
        // Runs before the insert, so the new entry is not handed to itself as a related sensor.
        // The const view keeps the loop from detaching the Qt container.
        for (ExperimentControls::ISensorSettings *other : std::as_const(settings.mSensorSettings))
            static_cast<ZSensorSettings *>(other)->AddRelatedSensor(entry);
        delete settings.mSensorSettings.value(sensor->GetEUID(), nullptr);
        settings.mSensorSettings.insert(sensor->GetEUID(), entry);
        return entry;
    }
    // Writes the identifier without looking it up, so a test can also name a sensor that has no
    // entry in the set.
    static void SetActiveSensor(ZExperimentSettings &settings, const ExperimentUID &sensor) {
        settings.mActiveSensor = sensor;
    }
    static QList<ExperimentUID> RemovedSensors(const ZExperimentSettings &settings) {
        return settings.mRemovedSensorSettings.keys();
    }
    // The tool mode as a document opened would leave it: stored, nothing started or stopped.
    static void SetToolMode(ZExperimentSettings &settings, ExperimentControls::ToolMode::Enum mode) {
        settings.mToolMode = mode;
    }
};

// The frame-mode object of a hardware layer, keeping what it is told about burst mode.
class FakeFrameMode : public Quorv::IFrameMode {
public:
    // The setters up to SetSamplePeriod report success and keep nothing, so a caller's path for a
    // refused mode, source or level is not reached through this fake.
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
    // The last value told counts, and before the first call the answer is false. The empty check
    // has to come first because last() needs at least one element.
    bool IsBurstMode() const override { return !mBurstModes.isEmpty() && mBurstModes.last(); }
    // Repeats are kept as well: true, true, false leaves three entries, so a test can count the
    // calls and not just see the final mode.
    void SetBurstMode(bool burstMode) override { mBurstModes << burstMode; }
    bool IsUsingHardwareTrigger() const override { return false; }
    QList<bool> mBurstModes;
};

// Writes each common-rate range the controller announces as "slowest .. fastest".
class RangeEventLog : public ZEventHandlerHost {
public:
    // Ranges announced before this call are not in the log, so a test subscribes before the step
    // it watches.
    void Subscribe(ExperimentControls::IExperimentControl &control) {
        control.CommonSamplingRateRangeChangedEvent.AddDelegate(
            ZTwoArgDelegate<RangeEventLog, RangeEventLog, ExperimentControls::IExperimentControl &,
                            ExperimentControls::ZCommonSamplingRateRangeEventArgs &>(this, &RangeEventLog::OnRange));
    }
    void OnRange(ExperimentControls::IExperimentControl &, ExperimentControls::ZCommonSamplingRateRangeEventArgs &args) {
        // Both rates are written through their own ToString, so expectations compare formatted
        // text and not numbers.
        mLines << args.GetSlowest().ToString() + QStringLiteral(" .. ") + args.GetFastest().ToString();
    }
    QStringList mLines;
};

// The hardware layer, writing the calls experiment control makes into a shared log.
class LoggingHardware : public FakeQuorvBase {
public:
    explicit LoggingHardware(QStringList &log)
        : mLog(log) {}
    // The line is written before the base fake acts, so it stands ahead of anything logged as a
    // consequence of the call. The flags print as numbers: notify true and restart false give
    // "StopSampling(1,0)".
    bool StopSampling(bool notify, bool restart) override {
        mLog << QStringLiteral("StopSampling(%1,%2)").arg(notify).arg(restart);
        return FakeQuorvBase::StopSampling(notify, restart);
    }
    void SetExperimentIdle(bool idle) override {
        mLog << QStringLiteral("SetExperimentIdle(%1)").arg(idle);
        FakeQuorvBase::SetExperimentIdle(idle);
    }
    bool IsSampling() const override { return mSampling; }
    qint32 StartSampling(bool restart) override {
        mLog << QStringLiteral("StartSampling(%1)").arg(restart);
        return FakeQuorvBase::StartSampling(restart);
    }
    // Logs how many sensors were passed, not which ones. With mAskDownload set it also asks the
    // download question before the base fake finishes the export, so two sensors with a false flag
    // give "ExportLoggedData(2,0)" followed by a "download" line.
    bool ExportLoggedData(const Quorv::SensorCollection &sensors, bool flag) override {
        mLog << QStringLiteral("ExportLoggedData(%1,%2)").arg(sensors.size()).arg(flag);
        if (mAskDownload) {
            Quorv::DownloadLoggedDataQueryArgs query;
            // The handlers leave their answer in the query object itself, so it is read back from
            // the same object after the event was raised.
            DownloadLoggedDataQuery.Raise(*this, query);
            mLog << QStringLiteral("download %1").arg(query.GetAnswer(0));
        }
        return FakeQuorvBase::ExportLoggedData(sensors, flag);
    }
    // Off by default, so an export raises no question and writes a single line unless a test turns
    // this on.
    bool mAskDownload = false;

private:
    // A reference to the test's list, which must outlive this object. Sharing one list with other
    // fakes keeps the order of calls across them visible.
    QStringList &mLog;
};

// A replay control that writes what it is told into a log; its time span, speed range and states
// are plain members. GotoTime moves the time and announces it as the data timer does.
class LoggingReplayControl : public ZData::IDataReplayControl {
public:
    explicit LoggingReplayControl(QStringList &log)
        : mLog(log) {}
    // Playing is just a flag here: the replay time does not advance on its own, so a test moves it
    // through GotoTime or mTime.
    void Play() override {
        mLog << QStringLiteral("Play");
        mPlaying = true;
    }
    void Pause() override {
        mLog << QStringLiteral("Pause");
        mPlaying = false;
    }
    bool IsReplaying() override { return mReplaying; }
    bool IsPlaying() override { return mPlaying; }
    // The new time is stored before the event is raised, so a handler that asks
    // GetCurrentReplayTime already gets it. GotoTime(2.5) logs "GotoTime(2.5)" and leaves mTime at
    // 2.5.
    void GotoTime(double time) override {
        mLog << QStringLiteral("GotoTime(%1)").arg(time);
        mTime = time;
        ZData::ZDataReplayTimeUpdatedEventArgs args{ZDataValue(time)};
        ReplayTimeUpdatedEvent.Raise(*this, args);
    }
    double GetCurrentReplayTime() const override { return mTime; }
    double GetReplayStartTime() override { return mStartTime; }
    // The steps and the jumps to either end are only logged: mTime stays where it was and no time
    // event is raised.
    void StepForward() override { mLog << QStringLiteral("StepForward"); }
    void StepBackward() override { mLog << QStringLiteral("StepBackward"); }
    void GotoBeginningOfData() override { mLog << QStringLiteral("GotoBeginningOfData"); }
    void GotoEndOfData() override { mLog << QStringLiteral("GotoEndOfData"); }
    void GetReplayTimeSpan(ZDataValue &start, ZDataValue &end) const override {
        start = mStart;
        end = mEnd;
    }
    ZData::IDataTimeSyncAndControl *GetReplayTimeSyncAndControl() override { return nullptr; }
    // Stores the speed as given, without holding it to the range below: a speed of 9 is logged and
    // then returned as 9.
    void SetReplaySpeed(int speed) override {
        mLog << QStringLiteral("SetReplaySpeed(%1)").arg(speed);
        mSpeed = speed;
    }
    int GetReplaySpeed() override { return mSpeed; }
    // The range is fixed at -3 to 4 in this method; there is no member a test could change it
    // through.
    void GetReplaySpeedRange(int &min, int &max) const override {
        min = -3;
        max = 4;
    }
    // Repeat is neither logged nor kept, and the getter answers false even after it was switched
    // on.
    void SetReplayRepeat(bool) override {}
    bool GetReplayRepeat() override { return false; }
    void Mute(bool mute) override {
        mLog << QStringLiteral("Mute(%1)").arg(mute);
        mMuted = mute;
    }
    bool IsMuted() override { return mMuted; }
    // The volume is only logged; GetVolume goes on answering 1.0.
    void SetVolume(double volume) override { mLog << QStringLiteral("SetVolume(%1)").arg(volume); }
    double GetVolume() const override { return 1.0; }
    bool GetHasVideoData() const override { return false; }

    double mTime = 0.0;
    // Separate from the span of 2.0 to 10.0 below, so a result shows whether the caller used the
    // replay start time or the start of the span.
    double mStartTime = 0.5;
    ZDataValue mStart{2.0};
    ZDataValue mEnd{10.0};
    int mSpeed = 0;
    // Together with mPlaying this starts the fake as a replay that is loaded but paused. No method
    // here changes mReplaying; a test sets it.
    bool mReplaying = true;
    bool mPlaying = false;
    bool mMuted = false;

private:
    QStringList &mLog;
};

// Writes the controller's run, error, connection and playback events, one line each:
// "created 2", "error 13 Hardware error detected: ...", "interface -1 -1", "playback 2 3.5 0 0.5".
class ControlEventLog : public ZEventHandlerHost {
public:
    // The run events share one delegate type and one argument type, and the argument is read only
    // for its run number. Each event therefore has a handler of its own, which supplies the word
    // that tells the lines apart.
    void Subscribe(ExperimentControls::IExperimentControl &control) {
        using Run = ZTwoArgDelegate<ControlEventLog, ControlEventLog, ExperimentControls::IExperimentControl &,
                                    const ExperimentControls::ZRunEventArgs &>;
        control.RunCreatedEvent.AddDelegate(Run(this, &ControlEventLog::OnCreated));
        control.RunResumedEvent.AddDelegate(Run(this, &ControlEventLog::OnResumed));
        control.RunDeletedEvent.AddDelegate(Run(this, &ControlEventLog::OnDeleted));
        control.RunRecycledEvent.AddDelegate(Run(this, &ControlEventLog::OnRecycled));
        control.RunRestoredEvent.AddDelegate(Run(this, &ControlEventLog::OnRestored));
        control.CurrentRunChangedEvent.AddDelegate(Run(this, &ControlEventLog::OnCurrent));
        control.ErrorEvent.AddDelegate(
            ZTwoArgDelegate<ControlEventLog, ControlEventLog, ExperimentControls::IExperimentControl &,
                            const ExperimentControls::ZExperimentControlErrorEventArgs &>(this,
                                                                                          &ControlEventLog::OnError));
        control.InterfaceConnectionEvent.AddDelegate(
            ZTwoArgDelegate<ControlEventLog, ControlEventLog, ExperimentControls::IExperimentControl &,
                            const ExperimentControls::ZExperimentControlEventArgs &>(
                this, &ControlEventLog::OnInterface));
        control.HardwarePreparedEvent.AddDelegate(
            ZTwoArgDelegate<ControlEventLog, ControlEventLog, ExperimentControls::IExperimentControl &,
                            const ZEventArgs &>(this, &ControlEventLog::OnPrepared));
        control.PlaybackEvent.AddDelegate(
            ZTwoArgDelegate<ControlEventLog, ControlEventLog, ExperimentControls::IExperimentControl &,
                            const ExperimentControls::PlaybackEventArgs &>(this, &ControlEventLog::OnPlayback));
        using Video = ZTwoArgDelegate<ControlEventLog, ControlEventLog, ExperimentControls::IExperimentControl &,
                                      const ExperimentControls::ZVideoSensorEventArgs &>;
        control.VideoSensorAddedEvent.AddDelegate(Video(this, &ControlEventLog::OnVideoAdded));
        control.VideoSensorRemovedEvent.AddDelegate(Video(this, &ControlEventLog::OnVideoRemoved));
        control.VideoSensorRestoredEvent.AddDelegate(Video(this, &ControlEventLog::OnVideoRestored));
        control.VideoSensorConnectedEvent.AddDelegate(
            ZTwoArgDelegate<ControlEventLog, ControlEventLog, ExperimentControls::IExperimentControl &,
                            const ExperimentControls::ZVideoSensorConnectionEventArgs &>(
                this, &ControlEventLog::OnVideoConnected));
    }
    using Args = ExperimentControls::ZRunEventArgs;
    using Control = ExperimentControls::IExperimentControl;
    void OnCreated(Control &, const Args &a) { mLines << QStringLiteral("created %1").arg(a.GetRun()); }
    void OnResumed(Control &, const Args &a) { mLines << QStringLiteral("resumed %1").arg(a.GetRun()); }
    void OnDeleted(Control &, const Args &a) { mLines << QStringLiteral("deleted %1").arg(a.GetRun()); }
    void OnRecycled(Control &, const Args &a) { mLines << QStringLiteral("recycled %1").arg(a.GetRun()); }
    void OnRestored(Control &, const Args &a) { mLines << QStringLiteral("restored %1").arg(a.GetRun()); }
    void OnCurrent(Control &, const Args &a) { mLines << QStringLiteral("current %1").arg(a.GetRun()); }
    void OnError(Control &, const ExperimentControls::ZExperimentControlErrorEventArgs &a) {
        // The message is filled in last, so a percent sign with a digit inside it is left alone
        // and not taken for a placeholder.
        mLines << QStringLiteral("error %1 %2").arg(int(a.GetCode())).arg(a.GetMessage());
    }
    // The run number closes the line: old state 1, new state 2 and run 3 give "interface 1 2 run
    // 3".
    void OnInterface(Control &, const ExperimentControls::ZExperimentControlEventArgs &a) {
        mLines << QStringLiteral("interface %1 %2 run %3").arg(int(a.GetOldState())).arg(int(a.GetNewState())).arg(
                      a.GetRun().GetValue());
    }
    void OnPrepared(Control &, const ZEventArgs &) { mLines << QStringLiteral("prepared"); }
    // The order is kind, time, speed, second time: "playback 2 3.5 0 0.5" is kind 2 at time 3.5
    // with speed 0 and second time 0.5.
    void OnPlayback(Control &, const ExperimentControls::PlaybackEventArgs &a) {
        mLines << QStringLiteral("playback %1 %2 %3 %4").arg(int(a.GetKind())).arg(a.GetTime()).arg(a.GetSpeed()).arg(
                      a.GetSecondTime());
    }
    // The video handlers write fixed text and ignore their arguments, so the log shows which
    // events came and in what order, but not for which sensor.
    void OnVideoAdded(Control &, const ExperimentControls::ZVideoSensorEventArgs &) { mLines << "video added"; }
    void OnVideoRemoved(Control &, const ExperimentControls::ZVideoSensorEventArgs &) { mLines << "video removed"; }
    void OnVideoRestored(Control &, const ExperimentControls::ZVideoSensorEventArgs &) { mLines << "video restored"; }
    void OnVideoConnected(Control &, const ExperimentControls::ZVideoSensorConnectionEventArgs &) {
        mLines << "video connected";
    }
    // One list for every kind of event, so a test can check, for example, that a run was created
    // before it became current.
    QStringList mLines;
};

// Writes every state event as one line: "changing Run 2: 1->2 mode 2 trig 0".
class StateEventLog : public ZEventHandlerHost {
public:
    // Both events write into the same list, which makes the order of the changing and changed
    // lines part of what a test can compare.
    void Subscribe(ExperimentControls::IExperimentControl &control) {
        using Delegate = ZTwoArgDelegate<StateEventLog, StateEventLog, ExperimentControls::IExperimentControl &,
                                         const ExperimentControls::ZExperimentControlEventArgs &>;
        control.StateChangingEvent.AddDelegate(Delegate(this, &StateEventLog::OnChanging));
        control.StateChangedEvent.AddDelegate(Delegate(this, &StateEventLog::OnChanged));
    }
    // States, mode and trigger are written as integers, so expected lines use the enumerations'
    // numeric values. A changed event for run 2 in namespace "Run", from state 2 to 3 with mode 2
    // and trigger 1, gives "changed Run 2: 2->3 mode 2 trig 1".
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
        // The numbering is static and survives a test, so it is cleared before the controller
        // starts and can number anything.
        Namespaces::ZNumberedObjectID::Reset();
        // Both fakes are installed before Startup, so the controller meets them and not an empty
        // place when it starts.
        mHardware.Install();
        mRunControl.Install();
        mControl = ZExperimentControl::Instance();
        mControl->Startup();
    }
    void TearDown() override {
        // The pointer is null if SetUp did not get that far. The second check leaves the
        // controller alone when it is no longer the registered one, as after a test that has shut
        // it down itself.
        if (mControl && ExperimentControls::ExperimentControl() == mControl)
            mControl->Shutdown();
        // Cleared again so that a following test with another fixture does not inherit these
        // numbers.
        Namespaces::ZNumberedObjectID::Reset();
    }

    // Must stay declared above mHardware, which takes a reference to it: members are built in this
    // order and destroyed in reverse, so the list outlives its writer.
    QStringList mCalls;
    LoggingHardware mHardware{mCalls};
    FakeRunControlBase mRunControl;
    // Borrowed from Instance(), so the fixture shuts it down but does not delete it.
    ZExperimentControl *mControl = nullptr;
};
