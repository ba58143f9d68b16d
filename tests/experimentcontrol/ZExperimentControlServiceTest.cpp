/*
 * Exercises the controller's work around runs, settings, events and its own lifetime. A test calls
 * the controller and then compares text logs: the run control fake records the calls it receives,
 * and RunEventLog records the events listeners hear, both in order. The seam puts the controller
 * straight into a state, a data group or a set of settings, without the steps normally needed to
 * get there. There is one controller at a time, and Shutdown deletes it; a test that shuts it down
 * must therefore fetch a new one with Instance() and start it, or clear mControl. Run numbers are
 * kept by the namespace classes, so runs can also be made or deleted without the controller
 * hearing of it.
 */
#include "experimentcontrol/ZExperimentControl.h"

#include "ExperimentControlTestSupport.h"
#include "base/MessageCapture.h"
#include "support/FakeRepositoryBase.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZNamespaceFactory.h"
#include "data/core/Namespace.h"
#include "data/core/ZDataParameterManager.h"
#include "data/measurements/FakeReplayControl.h"
#include "data/measurements/ZDataTimer.h"
#include "base/module/ZModuleInstance.h"
#include "experimentcontrol/ExperimentControlError.h"

#include <QDomDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace ExperimentControls;
using Seam = ZExperimentControlTestSeam;

namespace {

// Subscribes itself to any event of the controller and counts what it hears.
class AnyEventListener : public ZEventHandlerHost {
public:
    // A is the argument type exactly as the event declares it, reference and const included. One
    // template therefore serves events with different arguments, and the compiler picks the
    // matching On<A>.
    template <class A> void Subscribe(ZEvent<IExperimentControl &, A> &event) {
        event.AddDelegate(ZTwoArgDelegate<AnyEventListener, AnyEventListener, IExperimentControl &, A>(
            this, &AnyEventListener::template On<A>));
    }
    template <class A> void On(IExperimentControl &, A) { ++mHeard; }
    int mHeard = 0;
};

// Writes five kinds of run event into one list, so a test can check their order across kinds as
// well as within one. Resumed and restored runs are not logged.
class RunEventLog : public ZEventHandlerHost {
public:
    void Subscribe(IExperimentControl &control) {
        using D = ZTwoArgDelegate<RunEventLog, RunEventLog, IExperimentControl &, const ZRunEventArgs &>;
        control.RunDeletedEvent.AddDelegate(D(this, &RunEventLog::OnDeleted));
        control.RunRecycledEvent.AddDelegate(D(this, &RunEventLog::OnRecycled));
        control.CurrentRunChangedEvent.AddDelegate(D(this, &RunEventLog::OnCurrent));
        control.RunNameChangedEvent.AddDelegate(D(this, &RunEventLog::OnName));
        control.RunCreatedEvent.AddDelegate(D(this, &RunEventLog::OnCreated));
    }
    // Only the run's number is written, so a line does not show which namespace the run belongs
    // to.
    void OnCreated(IExperimentControl &, const ZRunEventArgs &a) { mLines << QStringLiteral("created %1").arg(a.GetRun()); }
    void OnDeleted(IExperimentControl &, const ZRunEventArgs &a) { mLines << QStringLiteral("deleted %1").arg(a.GetRun()); }
    void OnRecycled(IExperimentControl &, const ZRunEventArgs &a) { mLines << QStringLiteral("recycled %1").arg(a.GetRun()); }
    void OnCurrent(IExperimentControl &, const ZRunEventArgs &a) { mLines << QStringLiteral("current %1").arg(a.GetRun()); }
    void OnName(IExperimentControl &, const ZRunEventArgs &a) { mLines << QStringLiteral("name %1").arg(a.GetRun()); }
    QStringList mLines;
};

class ZExperimentControlServiceTest : public StartedControllerTest {
protected:
    // Builds the ID as a plain value and registers no run. That is enough for SetCurrentRun, but
    // GetRunIDs lists a run only once it has been created.
    static Namespaces::ZNumberedObjectID Run(unsigned n) {
        return Namespaces::ZNumberedObjectID(Namespaces::Namespace::Run, n);
    }
    // Creates the runs in the namespace directly, so the controller raises no event and the run
    // control gets no call. Numbers follow on from the existing ones: the first is 1 in a fresh
    // test, and after runs 1 and 2 the next two are 3 and 4.
    void MakeRuns(int count) {
        for (int i = 0; i < count; ++i)
            Namespaces::ZNumberedObjectID::Create(Namespaces::Namespace::Run);
    }
};

} // namespace

TEST(ExperimentControlErrorTest, LogLineOfEveryCode) {
    // The position in the array is the error code, and each string must match the logged text
    // letter for letter.
    const char *const names[] = {"Ok",
                                 "NotImplemented",
                                 "NotSupported",
                                 "InvalidParameterValue",
                                 "ItemDoesNotExist",
                                 "Ignored",
                                 "ValidInManualRecordingModeOnly",
                                 "InvalidCondition",
                                 "InvalidInCurrentMode",
                                 "StateTransitionIsInvalid",
                                 "CanChangeModeWhenIdleOnly",
                                 "CannotSwitchRunWhileRecording",
                                 "HasDisconnectedSensors",
                                 "HardwareError",
                                 "NoRunsExits",
                                 "NoCurrentRun",
                                 "SettingsIdAlreadyExists",
                                 "SettingsIdDoenNotExist",
                                 "BadStartCondition",
                                 "BadStopCondition",
                                 "TriggerDoesNotExist"};
    QList<QPair<int, QString>> cases;
    for (int code = 0; code <= 20; ++code)
        cases.append({code, QLatin1String(names[code])});
    // The values just outside the table on either side, 21 and -1, must give the placeholder text
    // and not read past the names.
    cases.append({21, QStringLiteral("***Bad value***")});
    cases.append({-1, QStringLiteral("***Bad value***")});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        MessageCapture capture;
        // The path has directories, but the expected line shows the file name alone.
        FireErrorEvent(Error::Enum(c.first), "/build/src/experimentcontrol/Somewhere.cpp", 42);
        const QList<MessageCapture::Message> messages = capture.Messages();
        // Exactly one message must be logged; the assertion also protects the access to
        // messages[0] below.
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages[0].type, QtDebugMsg);
        EXPECT_EQ(messages[0].text, "Experiment control error: \"" + c.second + "\" in Somewhere.cpp, line 42");
    }
}

TEST_F(ZExperimentControlServiceTest, ResetEmptiesTheListedEventsOnly) {
    // The events have different argument types and cannot share one array, so each row wraps its
    // event in two functions: one subscribes a listener, the other counts the delegates.
    struct Case {
        const char *name;
        std::function<void(AnyEventListener &)> subscribe;
        std::function<int()> count;
        bool emptied;
    };
// The event's name serves both as the row's label and as the member to use. The functions look up
// mControl when they are called.
#define EVENT_CASE(event, emptied)                                                                                     \
    Case {                                                                                                             \
        #event, [this](AnyEventListener &l) { l.Subscribe(mControl->event); },                                         \
            [this] { return mControl->event.GetDelegateCount(); }, emptied                                             \
    }
    const Case cases[] = {
        EVENT_CASE(ErrorEvent, true),
        EVENT_CASE(ResetEvent, false),
        EVENT_CASE(InterfaceConnectionEvent, false),
        EVENT_CASE(OpeningEvent, false),
        EVENT_CASE(OpenedEvent, false),
        EVENT_CASE(StateChangingEvent, true),
        EVENT_CASE(StateChangedEvent, true),
        EVENT_CASE(SpareStateEvent, true),
        EVENT_CASE(CurrentSettingsChangingEvent, false),
        EVENT_CASE(SettingsChangedEvent, true),
        EVENT_CASE(VideoSensorAddedEvent, false),
        EVENT_CASE(VideoSensorRemovedEvent, false),
        EVENT_CASE(VideoSensorRestoredEvent, false),
        EVENT_CASE(VideoSensorConnectedEvent, false),
        EVENT_CASE(VideoSensorDisconnectedEvent, false),
        EVENT_CASE(ManualSamplingTargetsChangedEvent, true),
        EVENT_CASE(PlaybackEvent, true),
        EVENT_CASE(HardwarePreparedEvent, false),
        EVENT_CASE(RunCreatedEvent, true),
        EVENT_CASE(RunResumedEvent, false),
        EVENT_CASE(RunDeletedEvent, true),
        EVENT_CASE(RunRecycledEvent, true),
        EVENT_CASE(RunRestoredEvent, true),
        EVENT_CASE(SpareRunEvent, true),
        EVENT_CASE(RunNameChangedEvent, true),
        EVENT_CASE(CurrentRunChangedEvent, true),
        EVENT_CASE(SensorSamplingRateChangingEvent, true),
        EVENT_CASE(SensorSamplingRateChangedEvent, true),
        EVENT_CASE(SamplingRateChangingEvent, true),
        EVENT_CASE(SamplingRateChangedEvent, true),
        EVENT_CASE(CommonSamplingRateRangeChangedEvent, false),
    };
#undef EVENT_CASE
    // The number of rows is fixed here, so a row that gets lost or added is noticed.
    ASSERT_EQ(std::size(cases), 31u);
    AnyEventListener listener;
    for (const Case &c : cases)
        c.subscribe(listener);
    // Settings, a recording state and a current run are put in place first, so that Reset has
    // something to clear in each of them.
    Seam::AddCurrentSettings(*mControl, 3);
    Seam::SetState(*mControl, State::Recording);
    mControl->SetCurrentRun(Run(5));
    mControl->Reset();
    // The listener is on all the listed events, so a state or run event raised by Reset before the
    // listeners were removed would push the count above 2.
    EXPECT_EQ(listener.mHeard, 2); // the current run changed (before), the reset
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each event got one subscription, so a kept event counts 1 and an emptied one 0.
        EXPECT_EQ(c.count(), c.emptied ? 0 : 1);
    }
    // Settings, run and state are gone, without clean-up calls or state events.
    EXPECT_EQ(mControl->GetCurrentSettings(), ZExperimentSettings::GetDefaultSettings());
    EXPECT_EQ(mControl->GetSettings(3), nullptr);
    EXPECT_EQ(mControl->GetState(), State::Idle);
    EXPECT_EQ(mControl->GetCurrentRunID(), Namespaces::ZNumberedObjectID::Null);
    EXPECT_TRUE(mCalls.isEmpty());
    EXPECT_TRUE(mRunControl.mCalls.isEmpty());
}

// Takes the controller through three full lives, with listeners that die before it and after it.
// Both orders must work, because an event and its listener each hold a link to the other.
TEST_F(ZExperimentControlServiceTest, LifecycleCyclesAndListenersOutlivingTheController) {
    EXPECT_EQ(ExperimentControls::ExperimentControl(), mControl);
    EXPECT_EQ(zExperimentControl(), mControl);
    EXPECT_TRUE(mControl->IsStarted());
    for (int cycle = 0; cycle < 3; ++cycle) {
        // Held by pointer so that the test can choose the moment at which each listener is
        // destroyed.
        auto listener = std::make_unique<AnyEventListener>();
        auto early = std::make_unique<AnyEventListener>();
        listener->Subscribe(mControl->StateChangedEvent);
        listener->Subscribe(mControl->ResetEvent);
        early->Subscribe(mControl->StateChangingEvent);
        early.reset(); // a listener gone before the controller
        Seam::AddCurrentSettings(*mControl, 1 + cycle);
        Seam::SetState(*mControl, State::Playback);
        mControl->Reset();
        // Reset emptied StateChangedEvent but kept ResetEvent, so only the first needs a new
        // subscription.
        listener->Subscribe(mControl->StateChangedEvent);
        Seam::SetState(*mControl, State::Playback);
        mControl->Shutdown(); // stops playback, deletes the controller
        // One event is the reset and the other is the state change when Shutdown ends playback.
        // The seam sets the state without raising an event; otherwise the count would be higher.
        EXPECT_EQ(listener->mHeard, 2);
        EXPECT_EQ(ExperimentControls::ExperimentControl(), nullptr);
        listener.reset(); // a listener that outlived it

        // Instance() makes a new controller that is already the global one but is not running
        // until Startup() is called.
        mControl = ZExperimentControl::Instance();
        EXPECT_FALSE(mControl->IsStarted());
        EXPECT_EQ(ExperimentControls::ExperimentControl(), mControl);
        mControl->Startup();
    }
    // One call for each cycle, made by Shutdown. Reset also ran during playback but clears the
    // state without stopping the replay.
    EXPECT_EQ(mRunControl.mCalls.count(QStringLiteral("StopDataReplay")), 3);
}

TEST_F(ZExperimentControlServiceTest, ShutdownFromInsideAStateEventEndsTheRequest) {
    // A listener that shuts the controller down from inside the event. The handler receives the
    // interface, so it casts to the class that has Shutdown().
    struct Closer : ZEventHandlerHost {
        void On(IExperimentControl &control, const ZExperimentControlEventArgs &) {
            static_cast<ZExperimentControl &>(control).Shutdown();
        }
    } closer;
    // Hooked to the changing event, so the controller is deleted in the middle of SetState, before
    // the new state is in place.
    mControl->StateChangingEvent.AddDelegate(
        ZTwoArgDelegate<Closer, Closer, IExperimentControl &, const ZExperimentControlEventArgs &>(&closer, &Closer::On));
    Seam::SetState(*mControl, State::Monitoring);
    mHardware.mSampling = true;
    // When the event returns, the object is gone. SetState must notice this without touching its
    // own members and answer false.
    EXPECT_FALSE(mControl->SetState(State::Idle));
    EXPECT_EQ(ExperimentControls::ExperimentControl(), nullptr);
    // The pointer would dangle, so the fixture must not keep it.
    mControl = nullptr;
}

TEST_F(ZExperimentControlServiceTest, SettingsTrialsFlagsAndText) {
    EXPECT_EQ(mControl->GetSettings(4), nullptr);
    // The settings added last become the current ones, which is why the second call, with ID 1,
    // decides what GetCurrentSettings returns.
    ZExperimentSettings *three = Seam::AddCurrentSettings(*mControl, 3);
    ZExperimentSettings *one = Seam::AddCurrentSettings(*mControl, 1);
    EXPECT_EQ(mControl->GetSettings(3), three);
    EXPECT_EQ(mControl->GetSettings(4), nullptr);
    EXPECT_EQ(mControl->GetCurrentSettings(), one);
    EXPECT_TRUE(mControl->GetTrials().isEmpty());
    EXPECT_FALSE(mControl->GetClientFlag());
    mControl->SetClientFlag(true);
    EXPECT_TRUE(mControl->GetClientFlag());
    EXPECT_FALSE(mControl->GetKeepEmptyRuns());
    // A value outside the known modes, to show that the text falls back to a placeholder.
    three->SetRecordingMode(ZData::RecordingMode::Enum(9));
    const QString rate = SamplingRate(20.0, ZData::UnitType::Hertz).ToString();
    // The settings come out by rising ID, 1 before 3, although 3 was added first. A blank line
    // follows each entry.
    EXPECT_EQ(mControl->toString(),
              "EC::Settings ID = 1, Common SR = " + rate + ", UseCommon = 0, Recording mode = Continuous\n\n"
              "EC::Settings ID = 3, Common SR = " + rate + ", UseCommon = 0, Recording mode = ***Bad value***\n\n");
    // Playback positions: none stored reads as +infinity, and so does a stored +infinity.
    EXPECT_TRUE(std::isinf(one->GetPlaybackPosition(2)));
    one->SetPlaybackPosition(2, 1.5);
    EXPECT_EQ(one->GetPlaybackPosition(2), 1.5);
    // With the lock on, a new position is dropped without an error: 9.0 is not stored and 1.5
    // stays.
    one->SetPositionLock(true);
    one->SetPlaybackPosition(2, 9.0);
    EXPECT_EQ(one->GetPlaybackPosition(2), 1.5);
    // The default settings are one shared object, so code may compare pointers to recognise them,
    // as the reset test does.
    EXPECT_EQ(ZExperimentSettings::GetDefaultSettings(), ZExperimentSettings::GetDefaultSettings());
    EXPECT_EQ(ZExperimentSettings::GetDefaultSettings()->GetID(), 0u);
}

TEST_F(ZExperimentControlServiceTest, DeletingRuns) {
    RunEventLog log;
    log.Subscribe(*mControl);
    MessageCapture capture;
    // With no run to delete, the request is logged as an error and nothing else happens.
    mControl->DeleteLastRun(false, ZData::DeleteRunReason::None);
    EXPECT_TRUE(capture.Texts().join('\n').contains("\"NoRunsExits\""));

    MakeRuns(3);
    mControl->SetCurrentRun(Run(3));
    // The flag true recycles: run 2 leaves the active list and appears among the recycled IDs, and
    // the current run stays 3.
    mControl->DeleteRun(Run(2), true, ZData::DeleteRunReason::SensorRemoved);
    EXPECT_EQ(mControl->GetRunIDs(), (QList<unsigned>{1, 3}));
    EXPECT_EQ(Namespaces::ZNumberedObjectID::recycledIDs(Namespaces::Namespace::Run), QList<unsigned>{2});
    EXPECT_EQ(mControl->GetCurrentRunID(), Run(3));
    // Deleting the current run makes the last one current, silently.
    mControl->DeleteLastRun(false, ZData::DeleteRunReason::EmptyRun);
    // Run 2 is already recycled, so run 1 is the last active run once 3 is gone.
    EXPECT_EQ(mControl->GetCurrentRunID(), Run(1));
    // The last three numbers of each entry are the run, the recycle flag and the reason: run 2 was
    // recycled for reason 5, and run 3 was deleted for reason 7.
    EXPECT_EQ(mRunControl.mCalls, (QStringList{"DeleteDataRun(1,2,1,5)", "DeleteDataRun(1,3,0,7)"}));
    // "current 3" comes from SetCurrentRun above. The switch to run 1 adds no line, so listeners
    // learn of it only through "deleted 3".
    EXPECT_EQ(log.mLines, (QStringList{"current 3", "recycled 2", "deleted 3"}));

    // The only run goes while recording: the controller goes idle and the tool mode is undefined.
    ZExperimentSettings *settings = Seam::AddCurrentSettings(*mControl, 2);
    Seam::SetState(*mControl, State::Recording);
    mRunControl.mCalls.clear();
    mControl->DeleteRun(Run(1), false, ZData::DeleteRunReason::None);
    EXPECT_EQ(mControl->GetState(), State::Idle);
    EXPECT_EQ(mControl->GetCurrentRunID(), Namespaces::ZNumberedObjectID::Null);
    EXPECT_EQ(settings->GetToolMode(), ToolMode::Undefined);
    // Only the first entry is checked, because going idle can add further calls after the
    // deletion.
    EXPECT_EQ(mRunControl.mCalls.first(), "DeleteDataRun(1,1,0,0)");
}

TEST_F(ZExperimentControlServiceTest, EmptyRunsAndDeletingThemAll) {
    // Supplies the name pattern for new runs, so that the names passed to CreateRun are known:
    // "Run 1", then "Run 2".
    struct Factory : Namespaces::ZNamespaceFactory {
        Factory() { mDefaultNameFormats.insert(Namespaces::Namespace::Run, QStringLiteral("Run %1")); }
    };
    Namespaces::ZNamespaceFactory::sInstance = std::make_unique<Factory>();
    RunEventLog log;
    log.Subscribe(*mControl);
    EXPECT_EQ(mControl->CreateEmptyRun(), 1u);
    EXPECT_EQ(mControl->CreateEmptyRun(), 2u);
    // The factory is a global, so it is dropped as soon as the two runs exist and cannot affect
    // later tests.
    Namespaces::ZNamespaceFactory::sInstance.reset();
    EXPECT_EQ(mRunControl.mCalls, (QStringList{"CreateRun(1,1,Run 1)", "CreateRun(1,2,Run 2)"}));
    // The new run becomes current before it is announced as created, so a listener to the created
    // event already sees it as the current run.
    EXPECT_EQ(log.mLines, (QStringList{"current 1", "created 1", "current 2", "created 2"}));
    EXPECT_EQ(mControl->GetCurrentRunID(), Run(2));

    MakeRuns(2);
    // Deleted in the namespace, past the controller. GetRuns must still leave run 3 out, which
    // shows that it follows the namespace's list.
    Namespaces::ZNumberedObjectID(Namespaces::Namespace::Run, 3).Delete(true);
    const QMap<unsigned, Namespaces::ZNumberedObjectID> runs = mControl->GetRuns();
    EXPECT_EQ(runs.keys(), (QList<unsigned>{1, 2, 4}));
    EXPECT_EQ(runs.value(4), Run(4));

    mRunControl.mCalls.clear();
    log.mLines.clear();
    Seam::SetState(*mControl, State::Recording);
    mControl->DeleteAllRuns(true, ZData::DeleteRunReason::SensorRemoved);
    // Runs go from the highest number to the lowest, 4, 2, 1, skipping the missing 3. Collecting
    // is stopped only after the last one has gone.
    EXPECT_EQ(mRunControl.mCalls,
              (QStringList{"DeleteDataRun(1,4,1,5)", "DeleteDataRun(1,2,1,5)", "DeleteDataRun(1,1,1,5)",
                           "StopCollectingRunData"})); // the last run gone while recording: idle
    // The current run changes on the way from 2 to none, yet no "current" line appears.
    EXPECT_EQ(log.mLines, (QStringList{"recycled 4", "recycled 2", "recycled 1"}));
    EXPECT_TRUE(mControl->GetRunIDs().isEmpty());
    EXPECT_EQ(mControl->GetCurrentRunID(), Namespaces::ZNumberedObjectID::Null);
    EXPECT_EQ(mControl->GetState(), State::Idle);
    MessageCapture capture;
    mControl->DeleteAllRuns(false, ZData::DeleteRunReason::None); // nothing to delete: nothing logged
    EXPECT_TRUE(capture.Texts().filter("NoRunsExits").isEmpty());
}

TEST_F(ZExperimentControlServiceTest, DeletingRunsDuringPlayback) {
    MakeRuns(3);
    ZExperimentSettings *current = Seam::AddCurrentSettings(*mControl, 1);
    ZExperimentSettings *other = Seam::AddCurrentSettings(*mControl, 2);
    // Adding the second settings made them current, so the first are selected again before
    // playback starts.
    Seam::SetCurrentSettingsID(*mControl, 1);
    current->SetPlaybackRun(Run(2));
    current->SetPlaybackPosition(3, 4.5);
    // Both settings play run 2, to show that settings which are not current are also moved off a
    // deleted run.
    other->SetPlaybackRun(Run(2));
    Seam::SetState(*mControl, State::Playback);

    // The run being played goes: playback moves to the last run, at its stored position.
    mControl->DeleteRun(Run(2), false, ZData::DeleteRunReason::None);
    // The replay stops before the run's data is deleted and starts again only afterwards, so it
    // does not read from a run that is being removed. The second number of StartDataReplay is the
    // run now played, 3.
    EXPECT_EQ(mRunControl.mCalls,
              (QStringList{"StopDataReplay", "DeleteDataRun(1,2,0,0)", "StartDataReplay(1,3)"}));
    EXPECT_EQ(current->GetPlaybackRun(), Run(3));
    EXPECT_EQ(other->GetPlaybackRun(), Run(3));
    // Another run goes: the replay restarts on the same run.
    mRunControl.mCalls.clear();
    mControl->DeleteRun(Run(1), false, ZData::DeleteRunReason::None);
    EXPECT_EQ(mRunControl.mCalls,
              (QStringList{"StopDataReplay", "DeleteDataRun(1,1,0,0)", "StartDataReplay(1,3)"}));
    EXPECT_EQ(current->GetPlaybackRun(), Run(3));
    // The replay was stopped and restarted twice, but the controller still counts as playing.
    EXPECT_EQ(mControl->GetState(), State::Playback);
}

TEST_F(ZExperimentControlServiceTest, CurrentRunAndCalibrationRuns) {
    RunEventLog log;
    log.Subscribe(*mControl);
    MessageCapture capture;
    mControl->SetCurrentRun(Run(4));
    mControl->SetCurrentRun(Run(4)); // the same run: nothing
    Seam::SetState(*mControl, State::Monitoring);
    mControl->SetCurrentRun(Run(5)); // logged, and still done
    EXPECT_EQ(log.mLines, (QStringList{"current 4", "current 5"}));
    // Three calls give a single error: the repeat of run 4 is not an error, and only the change
    // made while monitoring is logged.
    EXPECT_EQ(capture.Texts().filter("Experiment control error").size(), 1);
    EXPECT_TRUE(capture.Texts().join('\n').contains("\"CanChangeModeWhenIdleOnly\""));

    // In this data group the controller works on calibration runs. They have a current run of
    // their own, not set yet, so the ID reads as null although run 5 is current among the ordinary
    // ones.
    Seam::SetDataGroup(*mControl, 1536);
    EXPECT_TRUE(mControl->GetPerformingCalibrationRuns());
    EXPECT_EQ(mControl->GetCurrentRunID(), Namespaces::ZNumberedObjectID::Null);
    // CreateRun takes the namespace from the data group: calibration here, ordinary runs again
    // once the group is back to 1.
    const Namespaces::ZNumberedObjectID calibration = mControl->CreateRun();
    EXPECT_EQ(calibration.GetNamespace(), Namespaces::Namespace::CalibrationRun);
    Seam::SetState(*mControl, State::Idle);
    mControl->SetCurrentRun(calibration);
    EXPECT_EQ(mControl->GetCurrentRunID(), calibration);
    Seam::SetDataGroup(*mControl, 1);
    // Setting a current calibration run has not disturbed the ordinary one, so run 5 is back as
    // soon as the group changes.
    EXPECT_EQ(mControl->GetCurrentRunID(), Run(5));
    EXPECT_EQ(mControl->CreateRun().GetNamespace(), Namespaces::Namespace::Run);
}

TEST_F(ZExperimentControlServiceTest, ManualRecordingAimsAtTheWildcardTarget) {
    // Provides just the token on which the expected target is built; everything else comes from
    // the base fake.
    struct Repository : FakeRepositoryBase {
    } repository;
    repository.mToken = ZDataToken(ExperimentUID(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11), ExperimentUID(),
                                   ZData::DataSourceType::SensorMeasurement, ZData::UnitType::None);
    // The global now points to a local object, so it must be cleared before this test returns.
    ZData::SetRepository(&repository);
    Seam::AddCurrentSettings(*mControl, 1)->SetRecordingMode(ZData::RecordingMode::Manual);
    int heard = 0;
    struct Listener : ZEventHandlerHost {
        // A local class cannot use the function's own variables, so the counter is reached through
        // a pointer.
        int *heard;
        void On(IExperimentControl &, const ZActiveManualTargetsEventArgs &args) {
            ++*heard;
            // The targets were empty before the first run, and the event must hand over that old
            // list next to the new one.
            EXPECT_TRUE(args.GetOldTargets().isEmpty());
            EXPECT_EQ(args.GetNewTargets().size(), 1);
        }
    } listener;
    listener.heard = &heard;
    mControl->ManualSamplingTargetsChangedEvent.AddDelegate(
        ZTwoArgDelegate<Listener, Listener, IExperimentControl &, const ZActiveManualTargetsEventArgs &>(&listener,
                                                                                                       &Listener::On));
    mControl->CreateRun();
    mControl->CreateRun(); // the same targets: no second event
    // Cleared before the checks, because a failing ASSERT returns at once and would leave the
    // global pointing to a dead object.
    ZData::SetRepository(nullptr);
    EXPECT_EQ(heard, 1);
    ASSERT_EQ(mControl->GetManualSamplingTargets().size(), 1);
    // The single target is the repository's token with index 0, and the run control must have
    // received the same list.
    EXPECT_EQ(mControl->GetManualSamplingTargets()[0], ZDataAddress(repository.mToken, 0));
    EXPECT_EQ(mRunControl.mTargets, mControl->GetManualSamplingTargets());
}

TEST_F(ZExperimentControlServiceTest, RunNamesFollowTheRunParameters) {
    // A controller started with the run parameter manager running listens to it.
    mControl->Shutdown();
    // Started while no controller exists, since the controller connects to the manager during its
    // own Startup.
    ZDataParameterManager::Start();
    mControl = ZExperimentControl::Instance();
    mControl->Startup();
    RunEventLog log;
    log.Subscribe(*mControl);
    ZDataParameterManager *parameters = ZDataParameterManager::Instance();
    const ExperimentUID monitorRow(7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7);
    const ExperimentUID row(8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8);
    // Ties each parameter row to a run by storing the run's number in it. 0xFFFFFFFC, or
    // 4294967292, is the number under which the monitor run's name is looked up.
    for (const auto &[id, number] : {std::pair{monitorRow, 0xFFFFFFFCu}, std::pair{row, 2u}}) {
        parameters->CreateRunParameterSet(id);
        QVariant value(number);
        parameters->_SetRunParameterValue(id, ZData::DataParameter::RunNumber, value, true);
    }
    mControl->SetCurrentRun(Run(2));
    // The lookup goes the other way, from run number to row, and works although run 2 has not been
    // created yet.
    EXPECT_EQ(mControl->GetUniqueRunGroupID(Run(2)), row);
    QVariant name(QStringLiteral("Live view"));
    parameters->SetRunParameterValue(0xFFFFFFFCu, ZData::DataParameter::RunName, name);
    EXPECT_EQ(mControl->GetMonitorRunName(), "Live view");
    QVariant other(QStringLiteral("Trial A"));
    parameters->SetRunParameterValue(2, ZData::DataParameter::RunName, other);
    // Naming run 2 must leave the monitor run's name alone.
    EXPECT_EQ(mControl->GetMonitorRunName(), "Live view");
    // Each name change names the renamed run, not the current one.
    EXPECT_EQ(log.mLines, (QStringList{"current 2", "name 4294967292", "name 2"}));
    EXPECT_EQ(mControl->GetRunName(2), "Trial A");
    EXPECT_EQ(mControl->GetRunName(Run(2)), "Trial A");
    EXPECT_EQ(mControl->GetRunName(9), "*"); // no run parameters: the null object's name
    // A null ID belongs to no run namespace, so the text comes from that check and not from a
    // run's parameters.
    EXPECT_EQ(mControl->GetRunName(Namespaces::ZNumberedObjectID::Null), "Bad namespace type");

    // By run group: active runs first, then recycled ones, which go for good that way.
    MakeRuns(2);
    mRunControl.mCalls.clear();
    log.mLines.clear();
    // The first call finds run 2 active and recycles it. The second finds it among the recycled
    // runs and removes it for good. The third uses an ID without a row and does nothing, so only
    // two calls and two events are recorded.
    mControl->DeleteRun(row, true, ZData::DeleteRunReason::None);
    EXPECT_EQ(Namespaces::ZNumberedObjectID::recycledIDs(Namespaces::Namespace::Run), QList<unsigned>{2});
    mControl->DeleteRun(row, false, ZData::DeleteRunReason::None);
    EXPECT_TRUE(Namespaces::ZNumberedObjectID::recycledIDs(Namespaces::Namespace::Run).isEmpty());
    mControl->DeleteRun(ExperimentUID(9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9), false, ZData::DeleteRunReason::None);
    EXPECT_EQ(mRunControl.mCalls, (QStringList{"DeleteDataRun(1,2,1,0)", "DeleteDataRun(1,2,0,0)"}));
    EXPECT_EQ(log.mLines, (QStringList{"recycled 2", "deleted 2"}));
    EXPECT_EQ(mControl->GetRunIDs(), QList<unsigned>{1});
    mControl->Shutdown();
    // Shutdown must have removed the controller's own subscription, or the manager would later
    // call a deleted object. That is why the controller goes before the manager is stopped.
    EXPECT_EQ(parameters->DataGroupParameterValueChangedEvent.GetDelegateCount(), 0);
    ZDataParameterManager::Stop();
    // Leaves a started controller behind, as the fixture set one up at the beginning.
    mControl = ZExperimentControl::Instance();
    mControl->Startup();
}

TEST_F(ZExperimentControlServiceTest, RunsElementRoundTrip) {
    MakeRuns(3);
    mControl->SetCurrentRun(Run(2));
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("ExperimentControl"));
    document.appendChild(element);
    mControl->Save(element);
    // The runs' data sits in a child element of its own, below the element the caller passed in.
    const QDomElement runs = element.firstChildElement(QStringLiteral("Runs"));
    EXPECT_EQ(runs.attribute(QStringLiteral("CurrentRunId")), "2");
    EXPECT_EQ(runs.attribute(QStringLiteral("MonitorRunName")), mControl->GetMonitorRunName());

    struct Case {
        QString xml;
        unsigned current;
    };
    // The rows run in this order on one controller. The first sets the monitor name "M"; the
    // others carry no name and must leave it, which the check after the loop confirms. A number
    // that cannot be read gives 0, while a missing Runs element selects run 1.
    const Case cases[] = {
        {"<ExperimentControl><Runs CurrentRunId=\"3\" MonitorRunName=\"M\"/></ExperimentControl>", 3},
        {"<ExperimentControl><Runs CurrentRunId=\"x\"/></ExperimentControl>", 0},
        {"<ExperimentControl/>", 1}, // the first run that exists
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.xml.toStdString());
        QDomDocument opened;
        ASSERT_TRUE(opened.setContent(c.xml));
        QDomElement root = opened.documentElement();
        AnyEventListener listener;
        listener.Subscribe(mControl->OpeningEvent);
        listener.Subscribe(mControl->OpenedEvent);
        mControl->Open(root);
        // One opening and one opened event for each call, even when the Runs element is missing or
        // its number is unreadable.
        EXPECT_EQ(listener.mHeard, 2);
        EXPECT_EQ(mControl->GetCurrentRunID().GetValue(), c.current);
    }
    EXPECT_EQ(mControl->GetMonitorRunName(), "M");
}

TEST_F(ZExperimentControlServiceTest, ExperimentTimeIsTheReplayTimeInPlaybackAndTheDataTimersOtherwise) {
    EXPECT_TRUE(mControl->GetExperimentTime().IsEmpty()); // no repository: no clock

    QTemporaryDir staging;
    ASSERT_TRUE(staging.isValid());
    ZModuleInstance::SetExperimentStagingPath(QDir(staging.path()));
    ZModuleInstance::CreateStagingSubDirectories();
    ZDataTimer timer(ExperimentUID(0x7135, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10), nullptr);
    // The two clocks show different times, 2.5 and 7.25, so the result tells which one was read.
    timer.SetCurrentTimeValue(ZDataValue(2.5), false);
    FakeReplayControl replay;
    replay.GotoTime(7.25);
    mRunControl.mDataTimer = &timer;
    mRunControl.mReplayControl = &replay;

    using S = ExperimentControls::State::Enum;
    // Only playback with a replay control gives 7.25. Playback without one falls back to the data
    // timer, as the other states do.
    const struct Case {
        ExperimentControls::State::Enum state;
        bool replayControl;
        double time;
    } cases[] = {
        {S::Idle, true, 2.5},     {S::Waiting, true, 2.5},  {S::Recording, true, 2.5},
        {S::Monitoring, true, 2.5}, {S::Playback, true, 7.25}, {S::Playback, false, 2.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.state) << " replay control " << c.replayControl);
        mRunControl.mReplayControl = c.replayControl ? &replay : nullptr;
        ZExperimentControlTestSeam::SetState(*mControl, c.state);
        const ZPhysicalQuantity time = mControl->GetExperimentTime();
        EXPECT_FALSE(time.IsEmpty());
        EXPECT_EQ(time.GetNumber(), c.time);
        EXPECT_EQ(time.GetUnits(), ZData::UnitType::Unitless);
    }
    // The timer and the replay are locals that end with this test. The controller leaves playback
    // and the fake forgets both pointers, so the fixture's later clean-up cannot reach them.
    ZExperimentControlTestSeam::SetState(*mControl, S::Idle);
    mRunControl.mDataTimer = nullptr;
    mRunControl.mReplayControl = nullptr;
}
