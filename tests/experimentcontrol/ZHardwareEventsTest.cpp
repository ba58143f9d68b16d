// The controller's answers to the hardware layer's events: errors in every state, sensors and video
// sensors removed, restored and disconnected with the runs that went with them, interfaces coming
// and going, and the connection queries.
#include "RecordingTestSupport.h"

#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataParameterManager.h"
#include "data/measurements/ZDataMeasurementEventArgs.h"
#include "data/storage/ZDataSetDeletedEventArgs.h"
#include "hardware/interfaces/IDigitalInterface.h"
#include "hardware/sensors/ICustomTimer.h"
#include "hardware/sensors/IVideoSensor.h"

#include <QVariant>

using namespace ExperimentControls::State;
using Seam = ZExperimentControlTestSeam;

namespace {

// Puts the run number into the first field, so runs 1, 2 and 3 get groups starting 0x601, 0x602
// and 0x603. They must differ from run to run: the tests tell from the group in a RecoverDataRun
// call which run was brought back.
ExperimentUID Group(unsigned run) {
    return ExperimentUID(0x600 + run, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1);
}

// Adds to the recording fixture three runs whose groups and run numbers are also known to the
// parameter manager. That second source matters when a sensor returns without a record of the runs
// it took away.
class ZHardwareEventsTest : public RecordingFixture {
protected:
    void SetUp() override {
        RecordingFixture::SetUp();
        ZDataParameterManager::Start();
        for (unsigned run = 1; run <= 3; ++run) {
            ZDataParameterManager::Instance()->CreateRunParameterSet(Group(run));
            QVariant number(run);
            ZDataParameterManager::Instance()->_SetRunParameterValue(Group(run), ZData::DataParameter::RunNumber,
                                                                     number, true);
        }
        MakeRuns(3);
    }
    // The parameter manager is stopped last, so it is still running while the base fixture takes
    // its own objects down.
    void TearDown() override {
        RecordingFixture::TearDown();
        ZDataParameterManager::Stop();
    }
    // The controller as an activity leaves it; the hardware samples while the state does.
    void Enter(ExperimentControls::State::Enum state) {
        // The state is forced through the seam, without starting the activity, so a test can begin
        // in a state whatever the one before it ended in.
        Seam::SetState(*mControl, state);
        mHardware.mSampling = state == Waiting || state == Recording || state == Monitoring;
        // Clearing comes last, so that nothing logged on the way into the state counts as an
        // answer to the event under test.
        Clear();
    }
    // Takes the event as a parameter, so one helper serves removal, restoring and disconnection.
    // The arguments live only until Raise returns, and the tests check results straight
    // afterwards: both rely on the handlers running within the call.
    void RaiseSensor(ZEvent<Quorv::IQuorv &, Quorv::SensorEventArgs &> &event, Quorv::ISensor *sensor) {
        Quorv::SensorEventArgs args(sensor);
        event.Raise(mHardware, args);
    }
    void RaiseInterface(ZEvent<Quorv::IQuorv &, Quorv::InterfaceEventArgs &> &event, Quorv::IInterface *interface) {
        Quorv::InterfaceEventArgs args(interface);
        event.Raise(mHardware, args);
    }
    // Takes a plain int and casts it, which lets the tests raise codes outside the enumeration,
    // such as 9 and -1.
    void RaiseError(int code) {
        Quorv::ErrorEventArgs args{Quorv::ErrorCode::Enum(code)};
        mHardware.HardwareError.Raise(mHardware, args);
    }
    // Builds the text the seam gives for a removal record: run and group joined by a colon,
    // entries by commas. For {2, 3} that is "2:" with the group of run 2, then ",3:" with the
    // group of run 3. The comparison is textual, so the order of the runs counts.
    static QString RecordOf(const QList<unsigned> &runs) {
        QStringList parts;
        for (unsigned run : runs)
            parts << QStringLiteral("%1:%2").arg(run).arg(Group(run).ToString());
        return parts.join(QLatin1Char(','));
    }
};

// Starts monitoring whenever the controller goes idle, as a listener of the state events may.
class Restarter : public ZEventHandlerHost {
public:
    // Subscribes at once and keeps a reference to the controller, which therefore has to be alive
    // whenever a state event arrives.
    explicit Restarter(ZExperimentControl &control)
        : mControl(control) {
        control.StateChangedEvent.AddDelegate(
            ZTwoArgDelegate<Restarter, Restarter, ExperimentControls::IExperimentControl &,
                            const ExperimentControls::ZExperimentControlEventArgs &>(this, &Restarter::OnChanged));
    }
    // Runs inside the controller's own change to Idle, so monitoring has begun before the stop
    // that caused the event returns to its caller. Disarming comes before the start: if that start
    // fell back to Idle, a listener still armed would start again from within its own call.
    void OnChanged(ExperimentControls::IExperimentControl &, const ExperimentControls::ZExperimentControlEventArgs &args) {
        if (args.GetNewState() == Idle && mArmed) {
            mArmed = false;
            mControl.StartMonitoring();
        }
    }
    ZExperimentControl &mControl;
    bool mArmed = true;
};

} // namespace

TEST_F(ZHardwareEventsTest, HardwareErrorsInEveryState) {
    struct Case {
        ExperimentControls::State::Enum state;
        int code;
        ExperimentControls::State::Enum after;
        // The complete list of calls in order, so an empty list means the hardware and run control
        // were left alone.
        QStringList calls;
        QString name;
    };
    // The two stops differ only in the first argument of StopSampling, 0 when waiting and 1 when
    // recording. In both, sampling ends before the experiment is set idle, and the collecting of
    // run data ends last.
    const QStringList stopWaiting{"StopSampling(0,0)", "SetExperimentIdle(1)", "StopCollectingRunData"};
    const QStringList stopRecording{"StopSampling(1,0)", "SetExperimentIdle(1)", "StopCollectingRunData"};
    // Waiting and Recording stop whatever the code. Idle and Playback carry on without a call.
    // Monitoring stays in its state throughout, but codes 2 and 3 make it start sampling again
    // while 4, 5 and -1 do not.
    const Case cases[] = {
        {Idle, 2, Idle, {}, "DataReadError"},
        {Waiting, 2, Idle, stopWaiting, "DataReadError"},
        {Recording, 3, Idle, stopRecording, "DataOverflowError"},
        {Recording, 1, Idle, stopRecording, "GeneralError"},
        {Playback, 3, Playback, {}, "DataOverflowError"},
        {Monitoring, 2, Monitoring, {"StartSampling(0)"}, "DataReadError"},
        {Monitoring, 3, Monitoring, {"StartSampling(0)"}, "DataOverflowError"},
        {Monitoring, 5, Monitoring, {}, "FailedToStartSampling"},
        {Monitoring, 4, Monitoring, {}, "BadParameterValue"},
        // A code the layer does not define is named so and otherwise handled like any other.
        {Recording, 9, Idle, stopRecording, "***Bad value***"},
        {Monitoring, -1, Monitoring, {}, "***Bad value***"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.state) << " " << c.code);
        Enter(c.state);
        MessageCapture capture;
        RaiseError(c.code);
        EXPECT_EQ(mControl->GetState(), c.after);
        // The code is kept even where the error changes nothing else, and an undefined one is kept
        // as it came.
        EXPECT_EQ(mControl->GetLastHardwareError(), c.code);
        EXPECT_EQ(Calls(), c.calls);
        // The whole text has to match, double spaces and quotes included. Code 2 gives:
        // ExperimentControl: Hardware error  2 (  "DataReadError"  ) detected.
        EXPECT_TRUE(capture.Texts().contains(
            QStringLiteral("ExperimentControl: Hardware error  %1 (  \"%2\"  ) detected.").arg(c.code).arg(c.name)))
            << capture.Texts().join(QLatin1Char('\n')).toStdString();
        // Nobody was busy again after the stop: no error event.
        EXPECT_TRUE(mEvents.mLines.filter(QStringLiteral("error")).isEmpty());
    }
    // A listener that starts monitoring as the recording stops hears of the error.
    Restarter restarter(*mControl);
    // The listener was added after the table, so it disturbed none of its rows. Entering Recording
    // does not use up its single restart, since it waits for Idle.
    Enter(Recording);
    RaiseError(2);
    // The error stops the recording, the change to Idle reaches the listener, and the listener
    // starts monitoring. The controller is therefore busy again once the stop is done, and this is
    // the case in which the error event goes out.
    EXPECT_EQ(mControl->GetState(), Monitoring);
    EXPECT_EQ(mEvents.mLines.filter(QStringLiteral("error")),
              QStringList{"error 13 Hardware error detected: \"DataReadError\""});
}

TEST_F(ZHardwareEventsTest, RemovedSensorsTakeTheirRunsAndBringThemBack) {
    FakeHardwareSensor other;
    other.mEUID = ExperimentUID(0x77, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1);

    // Runs 2 and 3 lose their data sets with the sensor: recycled, their groups noted.
    mRunControl.mRunsWithoutSets = {2, 3};
    RaiseSensor(mHardware.SensorRemoved, &mSensor);
    // Each run is asked about in turn and deleted as soon as its set proves missing. Run 1 still
    // has its set, so the question is all that happens to it.
    EXPECT_EQ(Calls(), QStringList({"DoesRunDataSetExist(1,1)", "DoesRunDataSetExist(1,2)", "DeleteDataRun(1,2,1,5)",
                                    "DoesRunDataSetExist(1,3)", "DeleteDataRun(1,3,1,5)"}));
    EXPECT_EQ(mEvents.mLines, QStringList({"recycled 2", "recycled 3"}));
    EXPECT_EQ(mControl->GetRunIDs(), QList<unsigned>{1});
    // The record is kept under the sensor's ID and holds the groups too, because the runs
    // themselves have left the list.
    EXPECT_EQ(Seam::RemovedRecord(*mControl, mSensor.mEUID), RecordOf({2, 3}));

    // A second removal before the sensor is back touches no run.
    mRunControl.mRunsWithoutSets = {1, 2, 3};
    Clear();
    RaiseSensor(mHardware.SensorRemoved, &mSensor);
    // Run 1 now reports its set missing as well, yet it is not even asked about, and the record
    // below still names only 2 and 3.
    EXPECT_TRUE(Calls().isEmpty());
    EXPECT_TRUE(mEvents.mLines.isEmpty());
    EXPECT_EQ(Seam::RemovedRecord(*mControl, mSensor.mEUID), RecordOf({2, 3}));

    // Restored: the runs whose sets are back return with their noted groups; the record goes.
    mRunControl.mRunsWithoutSets = {3};
    Clear();
    RaiseSensor(mHardware.SensorRestored, &mSensor);
    EXPECT_EQ(Calls(), QStringList({"DoesRunDataSetExist(1,2)", "RecoverDataRun(" + Group(2).ToString() + ")",
                                    "DoesRunDataSetExist(1,3)"}));
    EXPECT_EQ(mEvents.mLines, QStringList{"restored 2"});
    EXPECT_EQ(mControl->GetRunIDs(), (QList<unsigned>{1, 2}));
    // The record goes as a whole, although run 3 did not return. From here on its group can only
    // come from the run parameters.
    EXPECT_EQ(Seam::RemovedRecord(*mControl, mSensor.mEUID), "none");

    // A sensor restored without a record: the run parameters give the groups.
    mRunControl.mRunsWithoutSets.clear();
    Clear();
    RaiseSensor(mHardware.SensorRestored, &other);
    // Runs 1 and 2 are in the list already, so only run 3 is asked about. Its group is the one
    // SetUp stored in the parameter manager under run number 3.
    EXPECT_EQ(Calls(), QStringList({"DoesRunDataSetExist(1,3)", "RecoverDataRun(" + Group(3).ToString() + ")"}));
    EXPECT_EQ(mEvents.mLines, QStringList{"restored 3"});
}

TEST_F(ZHardwareEventsTest, VideoSensorsKeepTheNewestRecord) {
    // Only the connection follows the fake's state; the other overrides give fixed answers or do
    // nothing, as these events need no recording.
    struct Video : FakeSensorState<Quorv::IVideoSensor> {
        bool IsConnected() const override { return mConnected; }
        void SetPaused(bool) override {}
        void SetBuffering(bool) override {}
        bool CanRecord() const override { return true; }
        QString GetFileSuffix() const override { return QStringLiteral(".mp4"); }
        void RecordToFile(const QString &) override {}
        void KeepBufferedVideo() override {}
        double GetSyncOffset() const override { return 0.0; }
    } video;
    {
        Quorv::VideoSensorEventArgs args(&video);
        mHardware.VideoSensorAdded.Raise(mHardware, args);
    }
    mRunControl.mRunsWithoutSets = {3};
    Quorv::VideoSensorRemovedEventArgs removed(&video, true);
    mHardware.VideoSensorRemoved.Raise(mHardware, removed);
    EXPECT_EQ(Seam::RemovedRecord(*mControl, video.mEUID), RecordOf({3}));
    mRunControl.mRunsWithoutSets = {2, 3};
    mHardware.VideoSensorRemoved.Raise(mHardware, removed);
    // Unlike the plain sensor above, a second removal is acted on again, and its record replaces
    // the first. Run 3 still lacks its set but had already left the list, so the new record names
    // run 2 alone.
    EXPECT_EQ(Seam::RemovedRecord(*mControl, video.mEUID), RecordOf({2}));
    mRunControl.mRunsWithoutSets.clear();
    Quorv::VideoSensorEventArgs restored(&video);
    mHardware.VideoSensorRestored.Raise(mHardware, restored);
    EXPECT_EQ(Seam::RemovedRecord(*mControl, video.mEUID), "none");
    // Run 3 returns although the last record named only run 2. The list is in run order even
    // though 3 was restored before 2.
    EXPECT_EQ(mControl->GetRunIDs(), (QList<unsigned>{1, 2, 3}));
    Quorv::VideoSensorConnectionEventArgs connection(&video);
    mHardware.VideoSensorDisconnected.Raise(mHardware, connection);
    mHardware.VideoSensorConnected.Raise(mHardware, connection);
    // The log was not cleared in between, so this is the full sequence. Runs are announced before
    // the sensor event that moved them, and the disconnection leaves no line.
    EXPECT_EQ(mEvents.mLines, QStringList({"video added", "recycled 3", "video removed", "recycled 2",
                                           "video removed", "restored 3", "restored 2", "video restored",
                                           "video connected"}));
}

TEST_F(ZHardwareEventsTest, DisconnectsStopWhatSamples) {
    FakeHardwareInterface box;
    RaiseInterface(mHardware.InterfaceAdded, &box);
    EXPECT_EQ(Seam::InterfaceCount(*mControl), 1);
    // An added interface is counted at once but is not connected until its own event says so.
    EXPECT_FALSE(mControl->AnyInterfacesConnected());
    RaiseInterface(mHardware.InterfaceConnected, &box);
    EXPECT_TRUE(mControl->AnyInterfacesConnected());
    EXPECT_EQ(mEvents.mLines, QStringList{"interface -1 -1 run 0"});

    // Idle: only the map changes, and the listeners hear of it.
    Clear();
    RaiseInterface(mHardware.InterfaceDisconnected, &box);
    EXPECT_FALSE(mControl->AnyInterfacesConnected());
    EXPECT_EQ(mEvents.mLines, QStringList{"interface -1 -1 run 0"});
    EXPECT_TRUE(mStates.mLines.isEmpty());

    // Recording or monitoring: the activity stops; the state events say so and nothing else.
    for (auto state : {Recording, Monitoring}) {
        // The round before left the box disconnected, so it is connected again. This has to
        // precede Enter, which clears the line the connection logs.
        RaiseInterface(mHardware.InterfaceConnected, &box);
        Enter(state);
        RaiseInterface(mHardware.InterfaceDisconnected, &box);
        EXPECT_EQ(mControl->GetState(), Idle);
        EXPECT_TRUE(mEvents.mLines.filter(QStringLiteral("interface")).isEmpty());
        // Enter emptied this log, so both lines come from the disconnection.
        EXPECT_EQ(mStates.mLines.size(), 2);
    }
    Quorv::InterfaceRemovedEventArgs gone(&box, true);
    mHardware.InterfaceRemoved.Raise(mHardware, gone);
    EXPECT_EQ(Seam::InterfaceCount(*mControl), 0);

    // A sensor disconnected while recording ends the recording, then the run list follows.
    Enter(Recording);
    mRunControl.mRunsWithoutSets = {3};
    RaiseSensor(mHardware.SensorDisconnected, &mSensor);
    EXPECT_EQ(mControl->GetState(), Idle);
    // The stop logs its calls here too, so the test looks for the deletion among them instead of
    // comparing the whole list.
    EXPECT_TRUE(Calls().contains("DeleteDataRun(1,3,1,5)"));
    EXPECT_EQ(mControl->GetRunIDs(), (QList<unsigned>{1, 2}));
}

TEST_F(ZHardwareEventsTest, ConnectionQueries) {
    // Always connected, so whether its sensor counts depends on that sensor being on and on what
    // the query includes.
    struct Timer : Quorv::ICustomTimer {
        int NumEvents() override { return 0; }
        bool GetEvent(int, Quorv::IInterfaceChannel *&, Quorv::DigitalTimer::EventType &) override { return false; }
        bool AppendEvent(Quorv::IInterfaceChannel *, Quorv::DigitalTimer::EventType) override { return false; }
        bool ClearEvents() override { return false; }
        Quorv::IMeasurement *GetMeasurement() override { return mMeasurement; }
        void UpdateInterfaceChannel(int, Quorv::IInterfaceChannel *) override {}
        bool IsConnected() const override { return true; }
        Quorv::IMeasurement *mMeasurement = nullptr;
    };
    struct Digital : Quorv::IDigitalInterface {
        Quorv::SensorCollection GetUserTimers() override { return {}; }
        std::vector<Quorv::ICustomTimer *> GetCustomTimers() override { return mTimers; }
        Quorv::ICustomTimer *CreateCustomTimer(const QString &) override { return nullptr; }
        bool RemoveCustomTimer(Quorv::ICustomTimer *, bool) override { return false; }
        bool RestoreCustomTimer(Quorv::ICustomTimer *) override { return false; }
        bool DeleteRemovedCustomTimer(Quorv::ICustomTimer *) override { return false; }
        Quorv::InterfaceChannelCollection GetAllDigitalChannels() override { return {}; }
        bool HasPhotogates() override { return false; }
        int NumPhotogates() override { return 0; }
        int NumInterfacePhotogates(Quorv::IInterface *, bool) override { return 0; }
        std::vector<Quorv::ICustomTimer *> mTimers;
    } digital;
    FakeHardwareSensor timerSensor;
    FakeHardwareMeasurement timerMeasurement;
    // The controller gets from the custom timer to a sensor through the measurement, so both links
    // must be set before the timer can count.
    timerMeasurement.mSensor = &timerSensor;
    Timer timer;
    timer.mMeasurement = &timerMeasurement;
    digital.mTimers = {&timer};
    mHardware.mDigitalInterface = &digital;

    struct Case {
        bool adapter, on, timerOn;
        bool noAdapters, any, all; // GetSensorsConnectedAndOn(true,true,true), (false,true,true), (false,false,false)
    };
    // The timer's sensor is off in the first three rows and the plain sensor is off in the last,
    // so each answer can be traced to one sensor.
    const Case cases[] = {
        {false, true, false, true, true, true},
        {false, false, false, false, false, false},
        {true, true, false, false, true, true},   // a digital adapter counts only when adapters do
        {false, false, true, false, false, true}, // a custom timer's sensor counts only with timers
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.adapter << c.on << c.timerOn);
        mSensor.mDigitalAdapter = c.adapter;
        mSensor.mOn = c.on;
        timerSensor.mOn = c.timerOn;
        // A first argument of true leaves digital adapters out. The other two change together
        // here, and with both false the custom timer's sensor is let in.
        EXPECT_EQ(mControl->GetSensorsConnectedAndOn(true, true, true), c.noAdapters);
        EXPECT_EQ(mControl->GetSensorsConnectedAndOn(false, true, true), c.any);
        EXPECT_EQ(mControl->GetSensorsConnectedAndOn(false, false, false), c.all);
    }
    // The last row left the plain sensor switched off, so being connected does not depend on being
    // on.
    EXPECT_TRUE(mControl->AnySensorsConnected());
    EXPECT_FALSE(mControl->AnyVideoSensorsConnected());
    EXPECT_FALSE(mControl->HasDisconnectedSensors());
    mHardware.mUnconnectedSensors = {&timerSensor};
    EXPECT_TRUE(mControl->HasDisconnectedSensors());
    mHardware.mSensors.clear();
    // The custom timer is still in place, so these two queries go by the sensor list and do not
    // count timers.
    EXPECT_FALSE(mControl->AnySensorsConnected());
    EXPECT_FALSE(mControl->GetSensorsConnected());
    // The interface is a local of this test while the hardware belongs to the fixture and outlives
    // it, so the pointer is taken back.
    mHardware.mDigitalInterface = nullptr;
}

TEST_F(ZHardwareEventsTest, RemovedDataSetsAnnounceTheirRun) {
    ZDataTimer &measurement = mTimer;
    ZData::ZDataSetDeletedEventArgs unknown(ExperimentUID(1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1), nullptr, true);
    mControl->OnDataSetRemoved(measurement, unknown);
    ZData::ZDataSetDeletedEventArgs forGood(ExperimentUID(1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1), nullptr, false);
    mControl->OnDataSetRemoved(measurement, forGood);
    // Neither ID belongs to a known data set, so the run is given as 0. The last argument chooses
    // the event: true announces a recycled run, false a deleted one.
    EXPECT_EQ(mEvents.mLines, QStringList({"recycled 0", "deleted 0"}));
}

TEST_F(ZHardwareEventsTest, EventsOfAReplacedLayerOrAfterShutdownAreDropped) {
    // Another layer takes over: the old one's events speak for nobody.
    LoggingHardware replacement(mRunControl.mCalls);
    replacement.mSensors = {&mSensor};
    replacement.Install();
    Enter(Recording);
    // The helpers raise on the fixture's hardware, which is no longer the installed layer, so the
    // recording goes on.
    RaiseError(2); // from the old layer
    EXPECT_EQ(mControl->GetState(), Recording);
    // Installed again, so that the silence below is due to the shutdown and not to the layer
    // having been replaced.
    mHardware.Install();
    // After Shutdown nothing reaches a controller.
    mControl->Shutdown();
    // Shutdown leaves no controller, as the last check shows, so the fixture must not keep the old
    // pointer.
    mControl = nullptr;
    RaiseError(2);
    RaiseSensor(mHardware.SensorRemoved, &mSensor);
    FakeHardwareInterface box;
    RaiseInterface(mHardware.InterfaceDisconnected, &box);
    EXPECT_EQ(ExperimentControls::ExperimentControl(), nullptr);
}
