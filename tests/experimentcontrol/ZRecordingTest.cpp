// Recording from the controller's request to the run control and the hardware layer: new runs with
// and without start and stop conditions, resumed and remote runs, failures, harvesting of logged
// data and manual sampling.
#include "RecordingTestSupport.h"

#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataParameterManager.h"

#include <QVariant>

#include <cmath>
#include <limits>

using namespace ExperimentControls::State;
using Seam = ZExperimentControlTestSeam;
using Mode = ZData::RecordingMode::Enum;

namespace {

// Where an armed condition takes its data from. Timer and Other matter because a condition on the
// data timer is passed to the run control as a time, while one on another source leaves that time
// at zero or at the maximum and has to be tested.
enum class Source { None, Timer, Other };

// Adds condition helpers to the shared fixture. Arm changes the settings a test is about to record
// with, while RecordingStart and RecordingStop reach the conditions of the recording itself, so a
// test arms before StartRecording and fires or inspects afterwards.
class ZRecordingTest : public RecordingFixture {
protected:
    // Arms a condition of the current settings on the data timer or another source.
    void Arm(ZStartStopCondition &condition, Source source, double threshold, bool keepPre = false,
             double preLength = 0.0) {
        // None leaves the condition as it is and does not disarm it, so a case that needs an
        // unarmed condition depends on fresh settings from Restart.
        if (source == Source::None)
            return;
        condition.SetActive(true);
        // Behavior 4 compares the data with the threshold, so the threshold has to be finite for
        // the condition to pass its integrity check. Behavior 1, used in BadInput, passes without
        // one.
        condition.SetBehavior(ZData::TriggerMode::Enum(4));
        ZConditionTestSeam::SetDataSource(condition, source == Source::Timer ? kTimerID : kOtherSource);
        condition.SetValueThreshold(ZPhysicalQuantity(threshold, ZData::UnitType::Seconds));
        condition.SetKeepPreTriggeredData(keepPre);
        // The pre-trigger length is always stored, even when keepPre is false. The cases below
        // pass 2 s either way and expect it to reach the run control only when keeping is on.
        condition.SetDataLength({ZDuration(preLength, ZData::UnitType::Seconds), ZDuration(1.0, ZData::UnitType::Seconds)});
    }
    // Reads the condition from the recording's copy of the settings. Triggering or counting
    // delegates on the condition in mSettings would miss the handlers the controller attached. The
    // copy is also read after failed starts, to see that no handler stayed behind.
    ZStartStopCondition &RecordingStart() { return Seam::RecordingSettings(*mControl)->GetStartCondition(); }
    ZStartStopCondition &RecordingStop() { return Seam::RecordingSettings(*mControl)->GetStopCondition(); }
};

// The stop time handed to the run control when no stop condition on the data timer limits the run.
const QString kMax = QString::number(ZData::MaxTimeValue);
// The two hardware calls that end a successful local start, in this order: the layer leaves its
// idle mode before sampling is asked for.
const QStringList kStart{"SetExperimentIdle(0)", "StartSampling(0)"};

} // namespace

TEST_F(ZRecordingTest, NewRunsStartAsTheirSettingsAndConditionsSay) {
    struct Case {
        const char *name;
        Mode mode;
        Source start;
        bool keepPre;
        Source stop;
        ExperimentControls::State::Enum state;
        QString collect; // StartCollectingRunData's arguments after group, run and name
        bool startTesting, stopTesting;
    };
    // The four numbers in collect follow from the arming below, with start threshold 5, pre-length
    // 2 and stop threshold 30. A timer start gives "4,5,1": its time is known in advance. Another
    // source gives "4,2,0" when 2 s are kept and "4,0,0" when not. The last number is 30 for a
    // stop on the timer and the maximum otherwise. The first is 4 while waiting, 1 when a
    // continuous run records at once, and 2 in manual mode.
    const Case cases[] = {
        {"plain", Mode::Continuous, Source::None, false, Source::None, Recording, "1,0,0," + kMax, false, false},
        {"start on the timer", Mode::Continuous, Source::Timer, false, Source::None, Waiting, "4,5,1," + kMax, true,
         false},
        {"start elsewhere keeping 2 s", Mode::Continuous, Source::Other, true, Source::None, Waiting,
         "4,2,0," + kMax, true, false},
        {"start elsewhere keeping nothing", Mode::Continuous, Source::Other, false, Source::Timer, Waiting,
         "4,0,0,30", true, false},
        {"stop on the timer", Mode::Continuous, Source::None, false, Source::Timer, Recording, "1,0,0,30", false,
         true},
        {"stop elsewhere", Mode::Continuous, Source::None, false, Source::Other, Recording, "1,0,0," + kMax, false,
         true},
        // Manual recording uses neither condition: no wait, no testing, the timer's stop time stays.
        {"manual", Mode::Manual, Source::Timer, false, Source::Timer, Recording, "2,0,0,30", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case expects to create run 1 and to find conditions not armed by the case before,
        // so the fixture starts afresh.
        Restart();
        mSettings->SetRecordingMode(c.mode);
        Arm(mSettings->GetStartCondition(), c.start, 5.0, c.keepPre, 2.0);
        Arm(mSettings->GetStopCondition(), c.stop, 30.0);
        // Drops what the setup logged. The comparisons below are with whole lists, so a stray line
        // from the setup would fail them.
        Clear();
        MessageCapture capture;
        Namespaces::ZNumberedObjectID run;
        ASSERT_TRUE(mControl->StartRecording(run));
        EXPECT_TRUE(ErrorNames(capture).isEmpty()); // the run is made current while still idle
        EXPECT_EQ(run, Run(1));
        EXPECT_EQ(mControl->GetState(), c.state);
        // The order is part of the contract: the deletion comes first, then the collection for the
        // new run is opened, and only then does the hardware start, so that no sample can arrive
        // without a run to take it.
        EXPECT_EQ(Calls(), QStringList({"DeleteDataRun(1,4294967292,1,0)",
                                        "StartCollectingRunData(1,1,," + c.collect + ")"}) +
                               kStart);
        EXPECT_EQ(mEvents.mLines, QStringList({"prepared", "created 1", "current 1"}));
        // The "changing" line still carries no run and names the requested state 2, even in the
        // cases that end up waiting. The "changed" line carries run 1 and the state actually
        // reached, 1 for Waiting or 2 for Recording.
        EXPECT_EQ(mStates.mLines,
                  QStringList({QStringLiteral("changing None 0: 0->2 mode %1 trig 0").arg(int(c.mode)),
                               QStringLiteral("changed Run 1: 0->%1 mode %2 trig 0").arg(int(c.state)).arg(int(c.mode))}));
        EXPECT_EQ(RecordingStart().IsTesting(), c.startTesting);
        // A stop condition is not tested while the run waits for its start. In "start elsewhere
        // keeping nothing" a stop is armed, yet stopTesting is false.
        EXPECT_EQ(RecordingStop().IsTesting(), c.stopTesting);
        // The common rate (20 Hz) went to the sensor before sampling.
        EXPECT_DOUBLE_EQ(mSensor.mSamplePeriod, 0.05);
        EXPECT_EQ(mControl->GetActiveSettings(), mSettings);
        // The settings set itself is not touched: the recording works on its copy.
        EXPECT_FALSE(mSettings->GetStartCondition().IsTesting());
    }
}

TEST_F(ZRecordingTest, TheStartConditionFiresThenTheStopConditionEndsTheRun) {
    // The offset shifts the start time: the trigger at 7.25 below must give 7.25 + 0.5 = 7.75.
    mSettings->GetStartCondition().SetValueOffset(ZPhysicalQuantity(0.5, ZData::UnitType::Seconds));
    Arm(mSettings->GetStartCondition(), Source::Other, 20.0, true, 2.0);
    Arm(mSettings->GetStopCondition(), Source::Other, 40.0);
    Namespaces::ZNumberedObjectID run;
    ASSERT_TRUE(mControl->StartRecording(run));
    ASSERT_EQ(mControl->GetState(), Waiting);
    EXPECT_FALSE(RecordingStop().IsTesting());
    mHardware.mSampling = true;
    // Makes the run control report data for the run, so the check made when the run ends leaves
    // run 1 in the list.
    mRunControl.mRunHasData = true;
    Clear();

    // Fires the condition by hand at 7.25. The handler must turn the waiting collection into a
    // kept one, reaching 2 s back, without opening a second collection or restarting the sampling.
    RecordingStart().Trigger(7.25);
    EXPECT_EQ(Calls(), QStringList{"StartKeepingCollectedData(7.75,2)"});
    EXPECT_EQ(mControl->GetState(), Recording);
    // The trailing trig is 1 on the "changed" line because a condition caused this transition. A
    // start by request reports 0 there.
    EXPECT_EQ(mStates.mLines, QStringList({"changing Run 1: 1->2 mode 1 trig 0", "changed Run 1: 1->2 mode 1 trig 1"}));
    EXPECT_TRUE(RecordingStop().IsTesting());
    // Fired once: the handler let go of the condition.
    EXPECT_EQ(RecordingStart().TriggeredEvent.GetDelegateCount(), 0);
    Clear();

    // The stop condition has no offset set, so its trigger time 12.5 must arrive unchanged as the
    // run's stop time.
    RecordingStop().Trigger(12.5);
    EXPECT_EQ(mControl->GetState(), Idle);
    EXPECT_EQ(mRunControl.mRunStopTime, 12.5);
    // Sampling ends and the layer goes idle before the collection is closed, and the question
    // whether the run has any data comes last, once nothing more can be added to it.
    EXPECT_EQ(Calls(), QStringList({"StopSampling(1,0)", "SetExperimentIdle(1)", "StopCollectingRunData",
                                    "DoesRunDataExistInAnySet(1,1)"}));
    EXPECT_EQ(mStates.mLines, QStringList({"changing Run 1: 2->0 mode 1 trig 0", "changed Run 1: 2->0 mode 1 trig 1"}));
    EXPECT_EQ(mControl->GetRunIDs(), QList<unsigned>{1});
    // The next playback of the settings starts at the beginning of run 1.
    EXPECT_EQ(mSettings->GetPlaybackRun(), Run(1));
    EXPECT_EQ(mSettings->GetPlaybackPosition(1), std::numeric_limits<double>::infinity());
}

TEST_F(ZRecordingTest, ResumedAndRemoteRuns) {
    // Resume: the run's collection goes on; no new run, no change of the current run.
    MakeRuns(2);
    // Run 2 is made current so that the resume has something to change: GetCurrentRunID must
    // answer run 1 while it records, although no "current" event is raised for it.
    mControl->SetCurrentRun(Run(2));
    Clear();
    Namespaces::ZNumberedObjectID run = Run(1);
    ASSERT_TRUE(mControl->ResumeRecording(run));
    EXPECT_EQ(mControl->GetState(), Recording);
    EXPECT_EQ(mControl->GetCurrentRunID(), Run(1));
    EXPECT_EQ(Calls(), QStringList({"DeleteDataRun(1,4294967292,1,0)", "ResumeCollectingRunData(1)"}) + kStart);
    EXPECT_EQ(mEvents.mLines, QStringList({"prepared", "resumed 1"}));
    mControl->StopActivity();
    EXPECT_EQ(mControl->GetRunIDs(), (QList<unsigned>{1, 2}));

    // Remote, with and without a run group for the run: nothing samples here.
    for (bool withGroup : {true, false}) {
        SCOPED_TRACE(withGroup ? "with a run group" : "without one");
        Restart();
        // The manager is started and stopped within each pass, so the run group created in the
        // first pass cannot be found in the second, which needs it to be absent.
        ZDataParameterManager::Start();
        if (withGroup) {
            const ExperimentUID group(9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9);
            ZDataParameterManager::Instance()->CreateRunParameterSet(group);
            QVariant number(1u);
            // The group belongs to the run through its RunNumber. It is set to 1 because that is
            // the number the new run gets after Restart; with another number this pass would fail
            // like the one without a group.
            ZDataParameterManager::Instance()->_SetRunParameterValue(group, ZData::DataParameter::RunNumber, number,
                                                                     true);
        }
        mSettings->SetRemoteRecording(true);
        mHardware.mSensors.clear(); // a remote recording needs no sensor here
        Clear();
        MessageCapture capture;
        // The variable still holds run 1 from the resume or from the earlier pass, so it is
        // emptied before it is used for a new run.
        run = Namespaces::ZNumberedObjectID::Null;
        EXPECT_EQ(mControl->StartRecording(run), withGroup);
        // Both passes open the remote collection, since the missing group is noticed only
        // afterwards. The failing pass therefore has to close it again, and neither pass makes the
        // idle or sampling calls of a local start.
        const QStringList opened{"DeleteDataRun(1,4294967292,1,0)", "StartCollectingRemoteRunData(1,1,,1)"};
        if (withGroup) {
            EXPECT_EQ(mControl->GetState(), Recording);
            EXPECT_EQ(Calls(), opened);
            EXPECT_EQ(mEvents.mLines, QStringList({"prepared", "created 1", "current 1"}));
        } else {
            EXPECT_EQ(mControl->GetState(), Idle);
            EXPECT_EQ(Calls(), opened + QStringList{"StopCollectingRemoteRunData"});
            EXPECT_EQ(ErrorNames(capture), QStringList{"***Bad value***"});
            // The failed transition still reports its end, from idle to idle and with no run, so
            // listeners that saw "changing" are not left waiting.
            EXPECT_EQ(mStates.mLines.last(), "changed None 0: 0->0 mode 1 trig 0");
        }
        mControl->StopActivity();
        ZDataParameterManager::Stop();
    }
}

TEST_F(ZRecordingTest, FailedStartsEndIdleWithNothingLeftRunning) {
    struct Case {
        const char *name;
        bool resume;
        int failure; // 1 sampling refused, 2 a sensor refuses its period, 3 a bad start condition,
                     // 4 a bad stop condition, 5 no current settings, 6 sampling refused while waiting
        QStringList calls;
        QStringList events;
        QString error;
        QList<unsigned> runsAfter;
    };
    // The cases fail at different depths. Bad conditions and missing settings stop the start
    // before "prepared". A refused period comes after "prepared" but before any logged call, so no
    // run exists yet. Refused sampling comes last, when run 3 has been created and made current,
    // so the collection must be closed and the run deleted again. A resumed run is not deleted,
    // because it held data before this attempt.
    const Case cases[] = {
        {"sampling refused", false, 1,
         QStringList{"DeleteDataRun(1,4294967292,1,0)", "StartCollectingRunData(1,3,,1,0,0," + kMax + ")",
                     "SetExperimentIdle(0)", "StartSampling(0)", "StopCollectingRunData", "DeleteDataRun(1,3,0,4)"},
         {"prepared", "created 3", "current 3", "deleted 3"}, "HardwareError", {1, 2}},
        // A resumed run keeps what it had.
        {"sampling refused on resume", true, 1,
         {"DeleteDataRun(1,4294967292,1,0)", "ResumeCollectingRunData(1)", "SetExperimentIdle(0)", "StartSampling(0)",
          "StopCollectingRunData"},
         {"prepared", "resumed 1"}, "HardwareError", {1, 2}},
        // While it would wait for its start condition: the same, the run deleted once.
        {"sampling refused, start condition set", false, 6,
         QStringList{"DeleteDataRun(1,4294967292,1,0)", "StartCollectingRunData(1,3,,4,0,0," + kMax + ")",
                     "SetExperimentIdle(0)", "StartSampling(0)", "StopCollectingRunData", "DeleteDataRun(1,3,0,4)"},
         {"prepared", "created 3", "current 3", "deleted 3"}, "HardwareError", {1, 2}},
        {"period refused", false, 2, {}, {"prepared"}, "HardwareError", {1, 2}},
        {"bad start condition", false, 3, {}, {}, "BadStartCondition", {1, 2}},
        {"bad stop condition", false, 4, {}, {}, "BadStopCondition", {1, 2}},
        {"no current settings", false, 5, {}, {}, "ItemDoesNotExist", {1, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        // With runs 1 and 2 present a new recording gets number 3, so deleting the failed run can
        // be told apart from losing an existing one.
        MakeRuns(2);
        mControl->SetCurrentRun(Run(1));
        // Returning true from SetSamplePeriod means the sensor refused the period. It stands
        // beside the fixture's working sensor, so one refusal is enough to fail the start.
        struct Refusing : FakeHardwareSensor {
            bool SetSamplePeriod(double) override { return true; }
        } refuses;
        refuses.mEUID = ExperimentUID(0x99, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1);
        if (c.failure == 1 || c.failure == 6)
            mHardware.mStartResult = Quorv::ErrorCode::FailedToStartSampling;
        if (c.failure == 6)
            Arm(mSettings->GetStartCondition(), Source::Other, 5.0);
        if (c.failure == 2)
            mHardware.mSensors.append(&refuses);
        if (c.failure == 3 || c.failure == 4) {
            ZStartStopCondition &condition =
                c.failure == 3 ? mSettings->GetStartCondition() : mSettings->GetStopCondition();
            // No value can be compared with NaN, so the condition fails its integrity check
            // although it is active and has a source.
            Arm(condition, Source::Other, std::numeric_limits<double>::quiet_NaN());
        }
        // No settings have the ID 42, so looking up the current ones fails with ItemDoesNotExist.
        if (c.failure == 5)
            Seam::SetCurrentSettingsID(*mControl, 42);
        Clear();
        MessageCapture capture;
        // Run 1 is the run to resume. For a new recording the value passed in plays no part: the
        // run created is 3.
        Namespaces::ZNumberedObjectID run = Run(1);
        EXPECT_FALSE(c.resume ? mControl->ResumeRecording(run) : mControl->StartRecording(run));
        EXPECT_EQ(mControl->GetState(), Idle);
        EXPECT_EQ(Calls(), c.calls);
        EXPECT_EQ(mEvents.mLines, c.events);
        EXPECT_EQ(ErrorNames(capture), QStringList{c.error});
        EXPECT_EQ(mControl->GetRunIDs(), c.runsAfter);
        // A failed start must let go of the settings it was recording with, so the active ones are
        // the defaults again.
        EXPECT_EQ(mControl->GetActiveSettings(), ZExperimentSettings::GetDefaultSettings());
        EXPECT_FALSE(mHardware.IsSampling());
        // No handler is left on the conditions of the failed recording.
        EXPECT_EQ(RecordingStart().TriggeredEvent.GetDelegateCount(), 0);
        EXPECT_EQ(RecordingStop().TriggeredEvent.GetDelegateCount(), 0);
        // A later monitoring must not take the failed request for its own and drop a run.
        EXPECT_EQ(Seam::ActivityRequest(*mControl), 0);
    }
}

TEST_F(ZRecordingTest, NothingToRecordWithoutASensorThatIsOn) {
    mSensor.mOn = false;
    Namespaces::ZNumberedObjectID run;
    EXPECT_FALSE(mControl->GetCanStartRecording());
    EXPECT_FALSE(mControl->StartRecording(run));
    EXPECT_FALSE(mControl->ResumeRecording(run));
    // The refusal comes before any transition, so unlike the failed starts above not even a
    // "changing" line is seen.
    EXPECT_TRUE(mStates.mLines.isEmpty());
    EXPECT_TRUE(Calls().isEmpty());
    // A digital adapter alone is no sensor to record.
    mSensor.mOn = true;
    // The sensor is on again here, so the refusal comes from its being a digital adapter and from
    // nothing else.
    mSensor.mDigitalAdapter = true;
    EXPECT_FALSE(mControl->GetSensorsConnected());
    EXPECT_FALSE(mControl->GetCanStartRecording());
}

TEST_F(ZRecordingTest, HarvestingLoggedData) {
    struct Case {
        const char *name;
        bool remote, exportWorks, sensorOn;
        bool result;
        QStringList calls;
        QStringList events;
    };
    // A harvested run is announced only after the export has worked: when it fails, "deleted 1" is
    // the sole event and no "created 1" precedes it. The failed run is deleted while the
    // collection is still open, and the layer still goes back to idle. The remote case has a
    // failing export and a sensor that is off, to show that neither is consulted.
    const Case cases[] = {
        {"local", false, true, true, true,
         {"StartCollectingLoggedData(1,1,)", "SetExperimentIdle(0)", "ExportLoggedData(1,0)", "download 1",
          "SetExperimentIdle(1)", "StopCollectingLoggedData"},
         {"created 1", "current 1"}},
        {"local, export fails", false, false, true, false,
         {"StartCollectingLoggedData(1,1,)", "SetExperimentIdle(0)", "ExportLoggedData(1,0)", "download 1",
          "DeleteDataRun(1,1,0,4)", "SetExperimentIdle(1)", "StopCollectingLoggedData"},
         {"deleted 1"}},
        // Remote: the hardware layer is not asked, and no sensor needs to be on.
        {"remote", true, false, false, true,
         {"StartCollectingRemoteLoggedData(1,1,)", "StopCollectingRemoteLoggedData"},
         {"created 1", "current 1"}},
        {"local, nothing on", false, true, false, false, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        // Makes the fake layer raise its download query during the export. The "download 1" line
        // is the answer it got from the running harvest.
        mHardware.mAskDownload = true;
        mHardware.mExportResult = c.exportWorks;
        mSensor.mOn = c.sensorOn;
        Clear();
        Namespaces::ZNumberedObjectID run;
        EXPECT_EQ(mControl->StartHarvestingData({&mSensor}, run, c.remote), c.result);
        EXPECT_EQ(Calls(), c.calls);
        EXPECT_EQ(mEvents.mLines, c.events);
        EXPECT_EQ(mControl->GetState(), Idle);
        // Harvesting through this call is no change of state: the controller stays idle throughout
        // and reports no transition.
        EXPECT_TRUE(mStates.mLines.isEmpty());
        EXPECT_EQ(mControl->GetCurrentRunID(), c.result ? Run(1) : Namespaces::ZNumberedObjectID::Null);
        // Outside a harvest the download query is left unanswered.
        Quorv::DownloadLoggedDataQueryArgs query;
        // Raised by hand once the harvest has ended, whether it worked or not, so a handler still
        // answering would show up here.
        mHardware.DownloadLoggedDataQuery.Raise(mHardware, query);
        EXPECT_FALSE(query.GetAnswer(0));
    }
    // No sensors: no run.
    Namespaces::ZNumberedObjectID run;
    EXPECT_FALSE(mControl->StartHarvestingData({}, run, false));
    EXPECT_TRUE(mControl->GetRunIDs().isEmpty());
}

TEST_F(ZRecordingTest, HarvestingInsideARecording) {
    // The transition's own harvest branch (no public call takes it): the logged data is the run; the
    // harvest ends the collection, and the activity ends when it is stopped.
    mHardware.mAskDownload = true;
    // The seam sets the two things the transition reads: the sensors to harvest and a nonzero
    // activity request, which marks the transition as a recording that was asked for.
    Seam::SetHarvestSensors(*mControl, {&mSensor});
    Seam::SetActivityRequest(*mControl, 1);
    Clear();
    EXPECT_TRUE(mControl->SetState(Recording));
    // Compared with StartHarvestingData, the deletion comes first as for any new recording, and
    // there are no SetExperimentIdle calls. No sampling starts either, since the logged data is
    // the run.
    EXPECT_EQ(Calls(), QStringList({"DeleteDataRun(1,4294967292,1,0)", "StartCollectingLoggedData(1,1,)",
                                    "ExportLoggedData(1,0)", "download 1", "StopCollectingLoggedData"}));
    EXPECT_EQ(mEvents.mLines, QStringList({"created 1", "current 1"}));
    mRunControl.mRunHasData = true;
    mControl->StopActivity();
    EXPECT_EQ(mControl->GetState(), Idle);
    EXPECT_EQ(mControl->GetRunIDs(), QList<unsigned>{1});
}

TEST_F(ZRecordingTest, KeepSampleAdvancesTheTargetsUntilOneFails) {
    mSettings->SetRecordingMode(Mode::Manual);
    ZDataToken a, b, c;
    // Distinct source IDs let the final comparison tell which of the three targets moved.
    a.SetDataSourceID(ExperimentUID(0xa, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    b.SetDataSourceID(ExperimentUID(0xb, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    c.SetDataSourceID(ExperimentUID(0xc, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    // Fails for index 5, which is the target of b, and logs each attempt, so it shows whether the
    // targets after the failure are still tried.
    struct FailingAtB : FakeRunControlBase {
        ZData::DataError::Enum KeepSample(const ZDataAddress &target, ZDataValue &) override {
            mCalls << QStringLiteral("KeepSample(%1)").arg(target.GetIndex());
            return target.GetIndex() == 5 ? ZData::DataError::InvalidIndex : ZData::DataError::NoError;
        }
    } runControl;
    runControl.mDataTimer = &mTimer;
    // Takes the place of the fixture's run control for this test. The fixture's own is installed
    // again at the end, before this local object goes out of scope.
    runControl.Install();
    mControl->SetManualSamplingTargets({ZDataAddress(a, 2), ZDataAddress(b, 5), ZDataAddress(c, 7)});
    // Setting the targets is itself logged, so the list is cleared to leave the calls made by
    // KeepSample.
    runControl.mCalls.clear();
    mControl->KeepSample();
    // A failure does not end the pass: the sample at 7 is still kept after the one at 5 failed.
    // Only the advancing stops there. The target of a goes from 2 to 3, b stays at 5 to be tried
    // again, and c stays at 7 although its sample was accepted. The new targets are then handed
    // over once, as one list.
    EXPECT_EQ(runControl.mCalls, QStringList({"KeepSample(2)", "KeepSample(5)", "KeepSample(7)",
                                              "SetManualSamplingTargets(3)"}));
    EXPECT_EQ(mControl->GetManualSamplingTargets(),
              (QVector<ZDataAddress>{ZDataAddress(a, 3), ZDataAddress(b, 5), ZDataAddress(c, 7)}));
    mRunControl.Install();
}

TEST_F(ZRecordingTest, BadInput) {
    // KeepSample outside Manual mode: logged, nothing kept.
    for (Mode mode : {Mode::Continuous, Mode::None, Mode::FastMonitor, Mode::PreStart}) {
        SCOPED_TRACE(int(mode));
        mSettings->SetRecordingMode(mode);
        // Index 4 is there to be compared afterwards: a refused KeepSample must not advance the
        // target.
        mControl->SetManualSamplingTarget(ZDataAddress(ZDataToken(), 4));
        Clear();
        MessageCapture capture;
        mControl->KeepSample();
        EXPECT_EQ(ErrorNames(capture), QStringList{"ValidInManualRecordingModeOnly"});
        EXPECT_TRUE(Calls().isEmpty());
        EXPECT_EQ(mControl->GetManualSamplingTargets()[0].GetIndex(), 4);
    }
    // A start condition that cannot be tested: nothing starts.
    mSettings->SetRecordingMode(Mode::Continuous);
    // Infinity is refused as well as NaN, although it could be compared, so a threshold has to be
    // finite.
    for (double level : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        Arm(mSettings->GetStartCondition(), Source::Other, level);
        EXPECT_FALSE(mSettings->GetStartCondition().CheckIntegrity());
        Clear();
        MessageCapture capture;
        Namespaces::ZNumberedObjectID run;
        EXPECT_FALSE(mControl->StartRecording(run));
        EXPECT_EQ(ErrorNames(capture), QStringList{"BadStartCondition"});
        EXPECT_TRUE(Calls().isEmpty());
        EXPECT_EQ(mControl->GetState(), Idle);
    }
    // Immediate and None compare with no level: an unset one does not matter.
    mSettings->GetStartCondition().SetBehavior(ZData::TriggerMode::Enum(1));
    EXPECT_TRUE(mSettings->GetStartCondition().CheckIntegrity());
}
