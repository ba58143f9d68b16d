/*
 * Tests how the repository runs recordings, remote runs and replays, largely by comparing the
 * exact order of the calls it makes. Three measurements and a listener for the repository's start
 * and stop events append to one shared log, and emptying it between steps limits an expectation to
 * the calls made since the last one. A follows runs, B does not, and C is removed but kept for
 * undo, so the entries show which sources an operation reaches. Other checks read the run
 * parameter table and the data timer directly.
 */
#include "data/core/ZDataRepository.h"

#include "RepositoryTestSupport.h"
#include "base/core/ZExperimentUIDManager.h"
#include "base/events/ZTwoArgDelegate.h"
#include "data/analysis/ZCalculationMeasurement.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataParameterManager.h"
#include "data/measurements/DataSourceTestSupport.h"
#include "data/measurements/IDataReplayControl.h"
#include "data/measurements/ZDataTimer.h"
#include "data/measurements/ZTimeMeasurement.h"
#include "data/storage/IDataStorage.h"

#include <QDateTime>

#include <memory>
#include <string>
#include <vector>

namespace {

namespace Mode = ZData::RecordingMode;
using Log = std::vector<std::string>;
// Runs of this group get a row in the run parameter table when they start; the tests use groups 8
// and 10 as the contrast.
constexpr auto kRunGroup = ZData::DataParameter::DataGroup::Enum(1);

// The fixed parts keep these ids recognisable, and Id(1), Id(2) and Id(3) are the sources A, B and
// C throughout.
ExperimentUID Id(uint n) {
    return ExperimentUID(n, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3);
}

// The unlimited stop time is written as a word, since it need not fit an int; other times lose
// their fraction, so 10.0 becomes "10".
std::string Stop(double time) {
    return time == ZData::MaxTimeValue ? "max" : std::to_string(int(time));
}

// A measurement that writes every call the repository makes of it into a shared log.
class RecordingMeasurement : public TestMeasurement {
public:
    // With followsRuns false the repository neither starts this measurement with a run nor deletes
    // a data set from it, yet it still stops it with the others.
    RecordingMeasurement(uint n, const char *name, Log &log, bool followsRuns = true)
        : TestMeasurement(Id(n), ZData::DataSourceType::UserEnteredData)
        , mName(name)
        , mLog(log)
        , mFollowsRuns(followsRuns) {}

    bool DataSetCreationFollowsRuns() const override { return mFollowsRuns; }
    bool DataSetDeletionFollowsRuns() const override { return mFollowsRuns; }
    void StartCollectingData(const ExperimentUID &, ZData::DataParameter::DataGroup::Enum group, unsigned number,
                             ZData::RecordingMode::Enum mode, double countdown, bool useCountdown, double stopTime,
                             bool live) override {
        // A countdown of 3 that is in use reads "c3+", one that is not reads "c0-" or the like.
        // The first run of the call log test gives "A:Start g1 #2 m4 c3+ smax live".
        Write("Start g" + std::to_string(group) + " #" + std::to_string(number) + " m" + std::to_string(mode) +
              " c" + std::to_string(int(countdown)) + (useCountdown ? "+" : "-") + " s" + Stop(stopTime) +
              (live ? " live" : ""));
    }
    void ResumeCollectingData(const ExperimentUID &, ZData::RecordingMode::Enum mode) override {
        Write("ResumeCollecting m" + std::to_string(mode));
    }
    void StartKeepingData(double start, double lead, ZData::RecordingMode::Enum mode, double stopTime) override {
        Write("Keep " + std::to_string(int(start)) + "/" + std::to_string(int(lead)) + " m" + std::to_string(mode) +
              " s" + Stop(stopTime));
    }
    ZData::DataError::Enum KeepCurrentDataValue(unsigned index, ZDataValue &) override {
        Write("KeepValue " + std::to_string(index));
        // Index 5 is the one that fails, so a test can tell whether the repository passes a
        // source's answer on or drops it.
        return index == 5 ? ZData::DataError::InvalidIndex : ZData::DataError::NoError;
    }
    void StopCollectingData(double stopTime) override { Write("Stop s" + Stop(stopTime)); }
    void StartCollectingRemoteData(const ExperimentUID &, ZData::DataParameter::DataGroup::Enum, unsigned,
                                   ZData::RecordingMode::Enum mode) override {
        Write("StartRemote m" + std::to_string(mode));
    }
    void StopCollectinRemoteData() override { Write("StopRemote"); }
    void DeleteDataSet(const ExperimentUID &id, bool recoverable, ZData::DeleteRunReason::Enum) override {
        // A null id would add " null" to the entry, so an expected "A:Delete kept" also proves
        // that the repository found the run's id.
        Write(std::string("Delete") + (recoverable ? " kept" : "") + (id.IsNull() ? " null" : ""));
    }
    void RecoverDataSet(const ExperimentUID &) override { Write("Recover"); }
    // Logs first and then calls the base class, so that event firing is really suspended and the
    // matching resume has something to undo.
    void SuspendEventFiring() override {
        Write("Suspend");
        TestMeasurement::SuspendEventFiring();
    }
    void ResumeEventFiring() override {
        Write("Resume");
        TestMeasurement::ResumeEventFiring();
    }
    void SetCollectionOption(bool on) override { Write(on ? "Option on" : "Option off"); }
    void StartDataReplay(const ExperimentUID &id, ZData::IDataReplayControl *control) override {
        // Kept so that a test can check that the source was given the data timer's control and not
        // some other one.
        mReplayedBy = control;
        Write("Replay" + std::string(id.IsNull() ? " null" : ""));
    }
    void StopDataReplay() override { Write("StopReplay"); }
    // std::to_string writes six decimals, which is why the expected entries read "Goto 2.500000".
    void GotoReplayTime(ZDataValue &t) override { Write("Goto " + std::to_string(t.GetNumber())); }
    ZData::IDataReplayControl *mReplayedBy = nullptr;

private:
    void Write(const std::string &call) { mLog.push_back(mName + ":" + call); }

    std::string mName;
    // A reference, so that all measurements and the listener write into one sequence and the order
    // between them can be compared.
    Log &mLog;
    bool mFollowsRuns;
};

// Puts the repository's own events into the same log as the source calls, which shows that the
// sources are finished before the event goes out.
class CollectionListener : public ZEventHandlerHost {
public:
    explicit CollectionListener(Log &log)
        : mLog(log) {}
    void OnStarted(ZData::IRepository &, ZData::DataCollectionEventArgs &args) { Write("Started", args); }
    void OnStopped(ZData::IRepository &, ZData::DataCollectionEventArgs &args) { Write("Stopped", args); }
    std::vector<ExperimentUID> mRunIDs;

private:
    void Write(const char *what, ZData::DataCollectionEventArgs &args) {
        // "m" is the new mode and "p" the one before it: going from pre-start to continuous
        // recording reads "Started m1 p4".
        mLog.push_back(std::string("Repo:") + what + " m" + std::to_string(args.GetRecordingMode()) + " p" +
                       std::to_string(args.GetPreviousRecordingMode()) + " c" +
                       std::to_string(int(args.GetCountdownTime())) + (args.GetUseCountdown() ? "+" : "-") +
                       (args.IsResumed() ? " resumed" : ""));
        mRunIDs.push_back(args.GetRunGroupID());
    }
    Log &mLog;
};

using Delegate = ZTwoArgDelegate<CollectionListener, CollectionListener, ZData::IRepository &,
                                 ZData::DataCollectionEventArgs &>;

class ZDataRepositoryRunsTest : public StartedRepositoryTest {
protected:
    // The base class must run first, because it provides the repository that the sources and
    // delegates are added to.
    void SetUp() override {
        StartedRepositoryTest::SetUp();
        mA = new RecordingMeasurement(1, "A", mLog);
        mB = new RecordingMeasurement(2, "B", mLog, false);
        mC = new RecordingMeasurement(3, "C", mLog);
        for (ZDataSource *source : {static_cast<ZDataSource *>(mA), static_cast<ZDataSource *>(mB),
                                    static_cast<ZDataSource *>(mC)})
            mRepository->_AddDataSource(source);
        ASSERT_TRUE(mRepository->RemoveDataSourceFromList(Id(3), true)); // C is deleted, kept for undo
        mRepository->DataCollectionStartedEvent.AddDelegate(Delegate(&mListener, &CollectionListener::OnStarted));
        mRepository->DataCollectionStoppedEvent.AddDelegate(Delegate(&mListener, &CollectionListener::OnStopped));
    }
    // Swapping returns the collected entries and leaves the log empty. A call whose result is
    // dropped just discards the entries of a preparation step.
    Log Take() {
        Log log;
        log.swap(mLog);
        return log;
    }
    // Looks the row up by run number, not by id, so it reads whichever parameter set currently
    // holds that number.
    QVariant Parameter(unsigned run, const ExperimentUID &parameter) const {
        QVariant value;
        ZDataParameterManager::Instance()->GetRunParameterValue(value, run, parameter);
        return value;
    }

public:
    // States a test steps through.
    void StartRecording() {
        // These four are public because a test takes their addresses through this class's name,
        // which C++ does not allow for protected members from a derived class. Run 3 keeps clear
        // of run 2, which the replay needs.
        mRepository->StartCollectingRunData(kRunGroup, 3, "", Mode::Continuous, 0, false, ZData::MaxTimeValue);
    }
    void StopRecording() { mRepository->StopCollectingRunData(); }
    // Run 2 must have been recorded before, or the repository refuses the replay.
    void StartReplay() { mRepository->StartDataReplay(kRunGroup, 2); }
    void StopReplay() { mRepository->StopDataReplay(); }

protected:

    // Declared before mListener, which is built with a reference to it.
    Log mLog;
    CollectionListener mListener{mLog};
    RecordingMeasurement *mA = nullptr;
    RecordingMeasurement *mB = nullptr;
    RecordingMeasurement *mC = nullptr;
};

} // namespace

// The call log of each run operation: sources whose sets follow runs are started, every live
// source is resumed before the repository's event, deleted sources are left alone.
TEST_F(ZDataRepositoryRunsTest, CallLogsOfARun) {
    struct Step {
        const char *name;
        std::function<void(ZDataRepository &)> act;
        // An empty log means that the call changed nothing that a source or a listener could
        // notice.
        Log expected;
    };
    // The steps share one repository and depend on their order: keeping data needs the pre-start
    // run of the first step, and resuming needs run 3 to be recorded and stopped. The stop time 10
    // is withheld from the sources as "smax" during pre-start and passed on as "s10" once data is
    // kept. A continuous run passes it at once. After a resume it no longer applies, so that run
    // ends with "smax".
    const Step steps[] = {
        {"start a pre-start run with a stop time",
         [](ZDataRepository &r) { r.StartCollectingRunData(kRunGroup, 2, "Run 2", Mode::PreStart, 3, true, 10); },
         {"A:Suspend", "A:Start g1 #2 m4 c3+ smax live", "A:Resume", "B:Resume", "Repo:Started m4 p0 c3+"}},
        {"a second start changes nothing",
         [](ZDataRepository &r) { r.StartCollectingRunData(kRunGroup, 5, "Run 5", Mode::Continuous, 0, false, 1); },
         {}},
        {"resuming while collecting changes nothing", [](ZDataRepository &r) { r.ResumeCollectingRunData(2); }, {}},
        {"keeping the collected data",
         [](ZDataRepository &r) { r.StartKeepingCollectedData(7, 2); },
         {"A:Suspend", "A:Keep 7/2 m1 s10", "A:Resume", "B:Resume", "Repo:Started m1 p4 c0-"}},
        {"stopping",
         [](ZDataRepository &r) { r.StopCollectingRunData(); },
         {"A:Suspend", "A:Stop s10", "B:Suspend", "B:Stop s10", "A:Resume", "B:Resume", "Repo:Stopped m0 p1 c0-"}},
        {"stopping again raises nothing", [](ZDataRepository &r) { r.StopCollectingRunData(); }, {}},
        {"deleting the run for undo",
         [](ZDataRepository &r) { r.DeleteDataRun(kRunGroup, 2, true, ZData::DeleteRunReason::Enum(0)); },
         {"A:Suspend", "A:Delete kept", "A:Resume", "B:Resume"}},
        {"deleting a run that does not exist",
         [](ZDataRepository &r) { r.DeleteDataRun(kRunGroup, 9, true, ZData::DeleteRunReason::Enum(0)); },
         {}},
        {"a monitor rate change reaches every collecting source",
         [](ZDataRepository &r) { r.NotifyMonitorRunSampleRateChanged(nullptr, 20); },
         {"A:Option on", "B:Option on", "C:Option on"}},
        {"a continuous run passes its stop time",
         [](ZDataRepository &r) { r.StartCollectingRunData(kRunGroup, 3, "", Mode::Continuous, 0, false, 10); },
         {"A:Suspend", "A:Start g1 #3 m1 c0- s10 live", "A:Resume", "B:Resume", "Repo:Started m1 p0 c0-"}},
        {"keeping outside pre-start changes nothing", [](ZDataRepository &r) { r.StartKeepingCollectedData(1, 1); },
         {}},
        {"stopping the continuous run",
         [](ZDataRepository &r) { r.StopCollectingRunData(); },
         {"A:Suspend", "A:Stop s10", "B:Suspend", "B:Stop s10", "A:Resume", "B:Resume", "Repo:Stopped m0 p1 c0-"}},
        {"resuming the stopped run, deleted sources too",
         [](ZDataRepository &r) { r.ResumeCollectingRunData(3); },
         {"A:ResumeCollecting m1", "B:ResumeCollecting m1", "C:ResumeCollecting m1", "Repo:Started m1 p0 c0- resumed"}},
        {"and stopping it again",
         [](ZDataRepository &r) { r.StopCollectingRunData(); },
         {"A:Suspend", "A:Stop smax", "B:Suspend", "B:Stop smax", "A:Resume", "B:Resume", "Repo:Stopped m0 p1 c0-"}},
        {"resuming a run that does not exist", [](ZDataRepository &r) { r.ResumeCollectingRunData(77); }, {}},
        {"a remote run",
         [](ZDataRepository &r) { r.StartCollectingRemoteRunData(kRunGroup, 4, "", Mode::Continuous); },
         {"A:Suspend", "A:StartRemote m1", "A:Resume", "B:Resume", "Repo:Started m1 p0 c0-"}},
    };
    // Stopping reaches B although B was never started, and the resume and monitor rate steps reach
    // even the deleted C. Filtering the sources differently in one of these paths changes the
    // expected logs.
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.act(*mRepository);
        EXPECT_EQ(Take(), step.expected);
    }
    // The last step leaves the remote run going, hence kind 2 and a run id; a local recording has
    // kind 1 and a replay kind 4.
    EXPECT_EQ(mRepository->GetCollectionKind(), 2);
    EXPECT_NE(mRepository->GetRunGroupID(), ZData::NullUniqueGroupID);
}

// A group-1 run gets its parameter set, its start times (one moment for both) and its stop time;
// a later start under the same number reuses the row.
TEST_F(ZDataRepositoryRunsTest, RunParameters) {
    // The stop time is given on purpose with a manual run: the repository reports 10 while the
    // sources are told "smax".
    mRepository->StartCollectingRunData(kRunGroup, 4, "Titration", Mode::Manual, 0, false, 10);
    // Manual runs do not stop by themselves, but the run's stop time is kept.
    EXPECT_EQ(mRepository->GetRunStopTime(), 10);
    // Entry 0 is the suspend call, so the start call is entry 1.
    EXPECT_EQ(Take().at(1), "A:Start g1 #4 m2 c0- smax live");
    const ExperimentUID run = mRepository->GetRunGroupID();
    ASSERT_FALSE(run.IsNull());
    EXPECT_EQ(ZDataParameterManager::Instance()->GetUniqueRunGroupID(4), run);
    EXPECT_EQ(Parameter(4, ZData::DataParameter::RunName).toString(), "Titration");
    EXPECT_EQ(Parameter(4, ZData::DataParameter::RecordingMode).toInt(), int(Mode::Manual));
    const QDateTime started = Parameter(4, ZData::DataParameter::RunStartTime).toDateTime();
    EXPECT_TRUE(started.isValid());
    // Must be equal, not just close: two separate readings of the clock could differ.
    EXPECT_EQ(Parameter(4, ZData::DataParameter::RecordingStartTime).toDateTime(), started);
    EXPECT_EQ(ZDataRepository::EstimateCountOfSamples(0.01, false), 10u) << "manual recordings take samples singly";
    mRepository->StopCollectingRunData();
    EXPECT_TRUE(Parameter(4, ZData::DataParameter::RunStopTime).toDateTime().isValid());
    EXPECT_EQ(mRepository->GetRunGroupID(), ZData::NullUniqueGroupID);
    // The same arguments gave 10 during the manual run. Otherwise the estimate follows the sample
    // interval: 6000 samples of 0.01 make 60.
    EXPECT_EQ(ZDataRepository::EstimateCountOfSamples(0.01, false), 6000u);

    // Another group makes no parameter set; group 1 again under the number reuses the row.
    mRepository->StartCollectingRunData(ZData::DataParameter::DataGroup::Enum(8), 6, "", Mode::Continuous, 0, false,
                                        ZData::MaxTimeValue);
    // The number is unsigned to ask by run number; the same function also accepts a parameter
    // set's id.
    EXPECT_FALSE(ZDataParameterManager::Instance()->RunParameterSetExists(6u));
    mRepository->StopCollectingRunData();
    mRepository->StartCollectingRunData(kRunGroup, 4, "Titration", Mode::Continuous, 0, false, ZData::MaxTimeValue);
    // The same id as in the first run under number 4, so data sets stored under it still find
    // their row.
    EXPECT_EQ(mRepository->GetRunGroupID(), run);
    // Reusing the row still updates it: the mode was Manual after the first start.
    EXPECT_EQ(Parameter(4, ZData::DataParameter::RecordingMode).toInt(), int(Mode::Continuous));
    mRepository->StopCollectingRunData();

    // CreateRun makes a row for any group, only while idle; a number held by another row is
    // taken over by a fresh row.
    mRepository->CreateRun(ZData::DataParameter::DataGroup::Enum(8), 12, "Blank");
    EXPECT_EQ(Parameter(12, ZData::DataParameter::RunName).toString(), "Blank");
    // CreateRun records nothing, so the row has a name but its mode is None.
    EXPECT_EQ(Parameter(12, ZData::DataParameter::RecordingMode).toInt(), int(Mode::None));
    const ExperimentUID other = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    ZDataRepository::AddNewRunParameters({}, other, 12, "Replaced", Mode::Manual);
    // Number 12 now leads to the new id, so a lookup by number no longer finds the row named
    // "Blank".
    EXPECT_EQ(ZDataParameterManager::Instance()->GetUniqueRunGroupID(12), other);
    EXPECT_EQ(Parameter(12, ZData::DataParameter::RunName).toString(), "Replaced");
}

TEST_F(ZDataRepositoryRunsTest, KeepSampleTargets) {
    mRepository->StartCollectingRunData(kRunGroup, 1, "", Mode::Manual, 0, false, ZData::MaxTimeValue);
    // Drops the entries of the start, so that the first case, which expects no calls, begins with
    // an empty log.
    Take();
    struct Case {
        const char *name;
        ZDataAddress target;
        ZData::DataError::Enum result;
        Log calls;
    };
    // The wildcard reaches A and B although it names the sensor type and they hold user entered
    // data, so the type in the token does not restrict it.
    const ZDataToken wild(ZDataToken::WildCardDataSourceID, ExperimentUID(), ZData::DataSourceType::SensorMeasurement,
                          ZData::UnitType::None);
    const auto to = [](uint n) {
        return ZDataToken(Id(n), ExperimentUID(), ZData::DataSourceType::UserEnteredData, ZData::UnitType::None);
    };
    // Index -1 is refused before a source is asked. With index 5 both measurements answer
    // InvalidIndex: addressed alone, B's answer is returned, while the wildcard reports NoError.
    // The deleted C and the unknown 42 both give InvalidValue and cause no call.
    const Case cases[] = {
        {"no index", ZDataAddress(wild, -1), ZData::DataError::InvalidIndex, {}},
        {"every source", ZDataAddress(wild, 4), ZData::DataError::NoError, {"A:KeepValue 4", "B:KeepValue 4"}},
        {"one source: its answer", ZDataAddress(to(2), 5), ZData::DataError::InvalidIndex, {"B:KeepValue 5"}},
        {"every source: their answers ignored", ZDataAddress(wild, 5), ZData::DataError::NoError,
         {"A:KeepValue 5", "B:KeepValue 5"}},
        {"a deleted source", ZDataAddress(to(3), 5), ZData::DataError::InvalidValue, {}},
        {"no such source", ZDataAddress(to(42), 5), ZData::DataError::InvalidValue, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, since KeepSample could change the value it is given.
        ZDataValue value(1.5);
        EXPECT_EQ(mRepository->KeepSample(c.target, value), c.result);
        EXPECT_EQ(Take(), c.calls);
    }
}

// A replay plays a recorded run on the data timer: every live collecting source joins it with the
// timer's control and follows its time until the replay stops; a number without a run is refused.
TEST_F(ZDataRepositoryRunsTest, ReplayFollowsTheDataTimer) {
    // Records run 2 first, because a replay needs an existing run to find its id.
    mRepository->StartCollectingRunData(kRunGroup, 2, "", Mode::Continuous, 0, false, ZData::MaxTimeValue);
    const ExperimentUID run = mRepository->GetRunGroupID();
    mRepository->StopCollectingRunData();
    Take();
    ZData::IDataReplayControl *control = mRepository->GetDataReplayControl();
    // The control is the data timer itself, so moving the timer and raising the control's event
    // act on the same object.
    ASSERT_EQ(control, static_cast<ZData::IDataReplayControl *>(mRepository->GetDataTimer()));

    mRepository->StartDataReplay(kRunGroup, 9);
    EXPECT_EQ(Take(), Log{});
    // Run 9 does not exist. The kind is 1, the same as during a recording, and not the 4 of a
    // replay.
    EXPECT_EQ(mRepository->GetCollectionKind(), 1);
    EXPECT_FALSE(mRepository->IsReplaySwitching());
    // A refused start must not leave the repository listening to the timer.
    EXPECT_EQ(control->ReplayTimeUpdatedEvent.GetDelegateCount(), 0);

    mRepository->StartDataReplay(kRunGroup, 2);
    // No " null" in the entries: both sources received a run id. B joins as well, since a replay
    // does not ask whether a source follows runs.
    EXPECT_EQ(Take(), (Log{"A:Replay", "B:Replay"}));
    EXPECT_EQ(mA->mReplayedBy, control);
    EXPECT_EQ(mRepository->GetCollectionKind(), 4);
    EXPECT_EQ(mRepository->GetReplayRunID(), run);
    // During a replay the current run is the replayed one, although nothing is being recorded.
    EXPECT_EQ(mRepository->GetCurrentRunID(), run);
    EXPECT_FALSE(mRepository->IsReplaySwitching());
    EXPECT_TRUE(mRepository->GetDataTimer()->IsReplaying());
    mRepository->StartDataReplay(kRunGroup, 2);
    EXPECT_EQ(Take(), Log{}) << "a replay in progress is not started twice";

    // A source that goes leaves the replay, and joins it again when it comes back.
    ASSERT_TRUE(mRepository->RemoveDataSourceFromList(Id(2), true));
    ASSERT_TRUE(mRepository->RecoverDataSource(Id(2)));
    // Only B is touched: leaving stops its replay and coming back starts it again, while A plays
    // on without a break.
    EXPECT_EQ(Take(), (Log{"B:StopReplay", "B:Replay"}));

    ZData::ZDataReplayTimeUpdatedEventArgs moved{ZDataValue(2.5)};
    // Raised by hand, without moving the timer, to show that the sources follow the event itself.
    control->ReplayTimeUpdatedEvent.Raise(*control, moved);
    EXPECT_EQ(Take(), (Log{"A:Goto 2.500000", "B:Goto 2.500000"}));
    // The timer's own move reaches the sources once and is not fed back to the timer.
    mRepository->GetDataTimer()->SetCurrentTimeValue(ZDataValue(3.0), true);
    // One entry for each source: a time fed back into the timer would raise the event again and
    // show up as a second pair.
    EXPECT_EQ(Take(), (Log{"A:Goto 3.000000", "B:Goto 3.000000"}));

    mRepository->StopDataReplay();
    EXPECT_EQ(Take(), (Log{"A:StopReplay", "B:StopReplay"}));
    // Stopping clears the whole replay state: the kind goes from 4 to 0, both run ids become null,
    // and the timer neither replays nor plays.
    EXPECT_EQ(mRepository->GetCollectionKind(), 0);
    EXPECT_EQ(mRepository->GetReplayRunID(), ZData::NullUniqueGroupID);
    EXPECT_EQ(mRepository->GetCurrentRunID(), ZData::NullUniqueGroupID);
    EXPECT_FALSE(mRepository->GetDataTimer()->IsReplaying());
    EXPECT_FALSE(control->IsPlaying());
    // The same event reached A and B before the stop, so an empty log now shows that they no
    // longer follow it.
    control->ReplayTimeUpdatedEvent.Raise(*control, moved);
    EXPECT_EQ(Take(), Log{}) << "no source follows a stopped replay";

    // Outside a replay the sources stop replaying, but a recording keeps its run and kind.
    mRepository->StartCollectingRunData(kRunGroup, 3, "", Mode::Continuous, 0, false, ZData::MaxTimeValue);
    const ExperimentUID recording = mRepository->GetRunGroupID();
    // Drops the start entries, so that the next check sees only what removing B causes.
    Take();
    ASSERT_TRUE(mRepository->RemoveDataSourceFromList(Id(2), true));
    // B gets the stop call although it was not started with the run, because it does not follow
    // runs.
    EXPECT_EQ(Take(), Log{"B:Stop smax"}) << "a source that goes leaves the recording";
    ASSERT_TRUE(mRepository->RecoverDataSource(Id(2)));
    mRepository->StopDataReplay();
    // Shows two things: StopDataReplay calls the sources even when no replay runs, and B's return
    // in between did not start it in the recording.
    EXPECT_EQ(Take(), (Log{"A:StopReplay", "B:StopReplay"}));
    EXPECT_EQ(mRepository->GetCollectionKind(), 1);
    // The replay stop must not clear the id of the recording, which is still needed to store and
    // stop the run.
    EXPECT_EQ(mRepository->GetRunGroupID(), recording);
    mRepository->StopCollectingRunData();
}

// A calculation made while a replay runs joins it at once; one made at any other time does not.
TEST_F(ZDataRepositoryRunsTest, CalculationsMadeDuringAReplayJoinIt) {
    mRepository->StartCollectingRunData(kRunGroup, 2, "", Mode::Continuous, 0, false, ZData::MaxTimeValue);
    const ExperimentUID run = mRepository->GetRunGroupID();
    mRepository->StopCollectingRunData();
    ZData::IDataReplayControl *control = mRepository->GetDataReplayControl();
    struct Case {
        const char *when;
        // Pointers to the fixture's state methods; both are null for the idle case, which needs no
        // preparation.
        void (ZDataRepositoryRunsTest::*enter)();
        void (ZDataRepositoryRunsTest::*leave)();
        bool joins;
    };
    // The idle case comes after run 2 was recorded, so it also shows that a finished run alone
    // does not make a calculation join.
    const Case cases[] = {
        {"idle", nullptr, nullptr, false},
        {"recording", &ZDataRepositoryRunsTest::StartRecording, &ZDataRepositoryRunsTest::StopRecording, false},
        {"replaying", &ZDataRepositoryRunsTest::StartReplay, &ZDataRepositoryRunsTest::StopReplay, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.when);
        if (c.enter)
            (this->*c.enter)();
        // Discards what entering the state logged, so the later check covers only the making of
        // the calculation.
        Take();
        // The repository creates the calculation without adding it to its sources, so the test
        // owns it. It lives until the end of the loop body and is therefore still there when the
        // state is left.
        std::unique_ptr<ZCalculationMeasurement> calculation(
            dynamic_cast<ZCalculationMeasurement *>(mRepository->CreateCalculationMeasurement("pH")));
        ASSERT_NE(calculation, nullptr);
        EXPECT_EQ(calculation->GetReplayControl(), c.joins ? control : nullptr);
        // The id comes from the recording of run 2, the run that StartReplay plays. Outside a
        // replay it stays a null id.
        EXPECT_EQ(calculation->GetReplayDataSetID(), c.joins ? run : ExperimentUID());
        EXPECT_EQ(Take(), Log{}) << "the other sources are not touched";
        if (c.leave)
            (this->*c.leave)();
    }
}

// A source that comes back brings back the parameter sets of its runs; sets of other groups, and
// parameter sets deleted for good, stay away.
TEST_F(ZDataRepositoryRunsTest, ReturningSourceRecoversItsRunParameters) {
    ZDataParameterManager *manager = ZDataParameterManager::Instance();
    // keptForRecovery says how the parameter set is deleted, and back whether it is expected again
    // once the source returns.
    struct Case {
        unsigned number;
        ZData::DataParameter::DataGroup::Enum group;
        bool keptForRecovery;
        bool back;
        ExperimentUID id;
    };
    // Runs 5 and 6 show that more than one set is recovered. Run 7 fails on its group alone and
    // run 8 on its final deletion alone, so each condition is tested by itself.
    Case cases[] = {{5, kRunGroup, true, true, {}},
                    {6, kRunGroup, true, true, {}},
                    {7, ZData::DataParameter::DataGroup::Enum(10), true, false, {}},
                    {8, kRunGroup, false, false, {}}};
    // By reference, because the loop fills in the ids that the later loops use.
    for (Case &c : cases) {
        // One id serves as the key of the parameter set and as the id of the data set; this link
        // lets a returning source find its runs' rows.
        c.id = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
        // Made for group 10 too, so that run 7's row exists before the deletion and its absence at
        // the end is down to the recovery.
        ZDataRepository::PrepareNewRunParameters(c.id, c.number, QStringLiteral("Run %1").arg(c.number));
        // Attaches the data set to A with one buffer for the times and one for the values;
        // release() gives up the test's ownership of both.
        mA->AddSpecialDataSet(
            c.group, c.number, c.id, QStringLiteral("Run %1").arg(c.number), ZData::IndependentVariableType::Time, false,
            ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numbers, 0, 1e-9, true, false).release(),
            ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numbers, 0, 1e-9, true, false).release(),
            0.0);
    }
    // The source goes first, with its data sets kept. The parameter sets are deleted separately
    // afterwards, so their return can only come from recovering the source.
    ASSERT_TRUE(mRepository->RemoveDataSourceFromList(Id(1), true));
    for (const Case &c : cases)
        manager->DeleteRunParameterSet(c.id, c.keptForRecovery);
    ASSERT_TRUE(mRepository->RecoverDataSource(Id(1)));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(manager->RunParameterSetExists(c.id), c.back);
        if (c.back) {
            // A set that exists could still be an empty new row; the name shows that its contents
            // came back.
            EXPECT_EQ(Parameter(c.number, ZData::DataParameter::RunName).toString(),
                      QStringLiteral("Run %1").arg(c.number));
        }
    }
}

// The data timer counts down from the run's countdown, and starts again from 0 once a run is
// deleted while nothing is collected.
TEST_F(ZDataRepositoryRunsTest, DataTimerCountdownAndReset) {
    ZDataTimer *timer = mRepository->GetDataTimer();
    mRepository->StartCollectingRunData(kRunGroup, 2, "", Mode::Continuous, 3, true, ZData::MaxTimeValue);
    // A countdown of 3 that is in use puts the first time at -3, so the clock reaches 0 when the
    // countdown ends.
    EXPECT_EQ(timer->GetFirstTimeValue().GetNumber(), -3.0);
    // Moves the clock away from its start, so that the next run has an old time to clear.
    timer->SetCurrentTimeValue(ZDataValue(5.0), false);
    mRepository->StopCollectingRunData();
    mRepository->StartCollectingRunData(kRunGroup, 3, "", Mode::Continuous, 3, false, ZData::MaxTimeValue);
    EXPECT_EQ(timer->GetFirstTimeValue().GetNumber(), 0.0) << "a countdown that is not used is cleared";
    // Sets the clock to 5 so that a reset would be visible in the checks below.
    timer->SetCurrentTimeValue(ZDataValue(5.0), false);

    // Run 2 is deleted while run 3 is collecting; resetting here would shift the times of the data
    // still arriving.
    mRepository->DeleteDataRun(kRunGroup, 2, true, ZData::DeleteRunReason::Enum(0));
    EXPECT_EQ(timer->GetCurrentTimeValue().GetNumber(), 5.0) << "the collecting run keeps its clock";
    mRepository->StopCollectingRunData();
    // With the recording stopped, deleting run 3 does reset the timer: the time goes from 5 to 0
    // and the last stored time becomes empty.
    mRepository->DeleteDataRun(kRunGroup, 3, true, ZData::DeleteRunReason::Enum(0));
    EXPECT_EQ(timer->GetCurrentTimeValue().GetNumber(), 0.0);
    EXPECT_TRUE(timer->GetLastStoredTimeValue().IsEmpty());
}
