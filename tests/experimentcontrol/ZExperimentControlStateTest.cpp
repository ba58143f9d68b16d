/*
 * Checks how ZExperimentControl moves between idle, waiting, recording, playback and monitoring:
 * which requests it accepts, what it announces, logs and calls on the way, and when a new run that
 * stayed empty is deleted. The fixture writes a state straight into the controller through the
 * test seam, so a transition can be tried without running the activity that leads up to it. A
 * request then goes in through SetState, and its effects are read back from the call logs of the
 * fakes, the event log and the captured messages. Enter empties the call and event logs, so it has
 * to follow the set-up of runs and precede the request under test. Fixed tables cover single
 * requests, and a random walk compares long sequences with a small model of the same rules.
 */
#include "experimentcontrol/ZExperimentControl.h"

#include "ExperimentControlTestSupport.h"
#include "base/MessageCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using ExperimentControls::State::Enum;
using namespace ExperimentControls::State;
using Seam = ZExperimentControlTestSeam;

namespace {

// Must not be 0, because Enter and ActiveID use 0 for no active settings.
constexpr unsigned SettingsID = 7;

// A started controller over logging fakes, with runs 1 and 2 (2 current) and a current settings
// set (ID 7, manual recording, playing back run 2). The controller's hardware layer samples while the state says so.
class ZExperimentControlStateTest : public StartedControllerTest {
protected:
    void SetUp() override {
        StartedControllerTest::SetUp();
        // The settings come before the runs, so they are already current when run 2 becomes
        // current and is taken as their playback run. The tables rely on that starting point.
        mSettings = Seam::AddCurrentSettings(*mControl, SettingsID);
        mSettings->SetRecordingMode(ZData::RecordingMode::Manual);
        // Run 1 is created only to be there: it is the run left over, and so the new current run,
        // once run 2 has been deleted.
        Namespaces::ZNumberedObjectID::Create(Namespaces::Namespace::Run);
        mControl->SetCurrentRun(Namespaces::ZNumberedObjectID::Create(Namespaces::Namespace::Run));
        mEvents.Subscribe(*mControl);
    }

    // The controller as an activity would leave it: state, hardware, a new-run request, active settings.
    void Enter(Enum state, int request = 1) {
        // These values go in through the seam without a transition, so no event is raised for them
        // and no rule of the table is applied. The hardware flag has to be set to match by hand.
        Seam::SetState(*mControl, state);
        Seam::SetActivityRequest(*mControl, request);
        Seam::SetActiveSettingsID(*mControl, state == Idle ? 0 : SettingsID);
        mHardware.mSampling = state == Waiting || state == Recording || state == Monitoring;
        // Clearing comes last, so a test that calls Enter and then SetState sees only what
        // SetState caused.
        mCalls.clear();
        mRunControl.mCalls.clear();
        mEvents.mLines.clear();
    }
    // Every row of a table starts from a fresh controller.
    void Restart() {
        // The test framework has already run SetUp when a test body starts and runs TearDown after
        // it, so tearing down first keeps the two paired. The tables name runs 1 and 2 in each row
        // and so need the numbering to start afresh as well.
        TearDown();
        SetUp();
    }
    // Joins two separate logs, so the order between them is lost: a call logged in mCalls is
    // listed before those of mRunControl even if it came later. Expected lists have to be written
    // in that order.
    QStringList AllCalls() const { return mCalls + mRunControl.mCalls; }
    unsigned ActiveID() {
        const ExperimentControls::IExperimentSettings *active = mControl->GetActiveSettings();
        // Gives 0 for a null pointer, which lets a table column hold a plain number for both
        // cases.
        return active ? active->GetID() : 0;
    }
    // Picks the error name out of each matching message and drops other messages. The name is the
    // part between the first two quotes: a message ending in "StateTransitionIsInvalid" with its
    // quotes yields that word alone.
    static QStringList ErrorLines(const MessageCapture &capture) {
        QStringList lines;
        for (const QString &text : capture.Texts())
            if (text.startsWith(QLatin1String("Experiment control error: ")))
                lines << text.section(QLatin1Char('"'), 1, 1);
        return lines;
    }

    ZExperimentSettings *mSettings = nullptr;
    StateEventLog mEvents;
};

// The calls of ForceIdle leaving each state, with the empty new run 2 deleted for good (reason 7).
const QStringList StopWaiting{"StopSampling(0,0)",     "SetExperimentIdle(1)",
                              "StopCollectingRunData", "DoesRunDataExistInAnySet(1,2)",
                              "DeleteDataRun(1,2,0,7)"};
// Differs from StopWaiting only in the first argument of StopSampling, which is 1 when a recording
// is ended.
const QStringList StopRecording{"StopSampling(1,0)",     "SetExperimentIdle(1)",
                                "StopCollectingRunData", "DoesRunDataExistInAnySet(1,2)",
                                "DeleteDataRun(1,2,0,7)"};
// Playback deletes no run, even with a new-run request pending, so neither a data check nor a
// deletion appears here.
const QStringList StopPlayback{"StopDataReplay"};

} // namespace

TEST_F(ZExperimentControlStateTest, EveryCellOfTheTable) {
    struct Case {
        Enum current, requested;
        bool result;
        Enum after;
        QStringList events;
        QString error; // the name logged, if any
        QStringList calls;
        unsigned activeAfter;
        bool playbackMovesToRun1; // ForceIdle left recording or monitoring
    };
    // Builds a line as the event log writes it: ev("changing", "Run 2", 1, 2) gives "changing Run
    // 2: 1->2 mode 2 trig 0". The mode can be fixed because each row runs under the same manual
    // settings.
    auto ev = [](const char *kind, const char *run, int from, int to, int trig = 0) {
        return QStringLiteral("%1 %2: %3->%4 mode 2 trig %5").arg(kind, run).arg(from).arg(to).arg(trig);
    };
    // A refused request to another state still raises the changing event before this error, so the
    // two appear together in the rows. A request for the state already held is dropped with
    // neither, except in idle, where it is refused like an invalid one.
    const QString invalid = QStringLiteral("StateTransitionIsInvalid");
    // The after column is not simply the requested state: idle to waiting succeeds, yet the
    // controller stays idle and announces 0->0. Where the empty run 2 is deleted, the changed
    // event names run 1, because the deletion happens before that event is raised. Leaving
    // playback deletes nothing, so its changed event still names run 2.
    const Case cases[] = {
        {Idle, Idle, false, Idle, {ev("changing", "Run 2", 0, 0)}, invalid, {}, 0, false},
        {Idle, Waiting, true, Idle, {ev("changing", "Run 2", 0, 1), ev("changed", "Run 2", 0, 0)}, {}, {}, 0, false},
        // Idle to Recording, Playback and Monitoring run their transitions: IdleRowStartsTheActivities.

        {Waiting, Idle, true, Idle, {ev("changing", "Run 2", 1, 0), ev("changed", "Run 1", 1, 0)}, {}, StopWaiting, 0,
         false},
        {Waiting, Waiting, false, Waiting, {}, {}, {}, SettingsID, false},
        {Waiting, Recording, true, Recording, {ev("changing", "Run 2", 1, 2), ev("changed", "Run 2", 1, 2)}, {}, {},
         SettingsID, false},
        {Waiting, Playback, false, Waiting, {ev("changing", "Run 2", 1, 3)}, invalid, {}, SettingsID, false},
        {Waiting, Monitoring, false, Waiting, {ev("changing", "Run 2", 1, 4)}, invalid, {}, SettingsID, false},

        {Recording, Idle, true, Idle, {ev("changing", "Run 2", 2, 0), ev("changed", "Run 1", 2, 0)}, {}, StopRecording,
         0, true},
        {Recording, Waiting, false, Recording, {ev("changing", "Run 2", 2, 1)}, invalid, {}, SettingsID, false},
        {Recording, Recording, false, Recording, {}, {}, {}, SettingsID, false},
        {Recording, Playback, false, Recording, {ev("changing", "Run 2", 2, 3)}, invalid, {}, SettingsID, false},
        {Recording, Monitoring, false, Recording, {ev("changing", "Run 2", 2, 4)}, invalid, {}, SettingsID, false},

        {Playback, Idle, true, Idle, {ev("changing", "Run 2", 3, 0), ev("changed", "Run 2", 3, 0)}, {}, StopPlayback, 0,
         false},
        {Playback, Waiting, false, Playback, {ev("changing", "Run 2", 3, 1)}, invalid, {}, SettingsID, false},
        {Playback, Recording, false, Playback, {ev("changing", "Run 2", 3, 2)}, invalid, {}, SettingsID, false},
        {Playback, Playback, false, Playback, {}, {}, {}, SettingsID, false},
        {Playback, Monitoring, false, Playback, {ev("changing", "Run 2", 3, 4)}, invalid, {}, SettingsID, false},

        {Monitoring, Idle, true, Idle, {ev("changing", "Run 2", 4, 0), ev("changed", "Run 1", 4, 0)}, {},
         {"StopSampling(0,0)", "SetExperimentIdle(1)", "StopCollectingRunData", "DoesRunDataExistInAnySet(1,2)",
          "DeleteDataRun(1,2,0,7)"},
         0, true},
        {Monitoring, Waiting, false, Monitoring, {ev("changing", "Run 2", 4, 1)}, invalid, {}, SettingsID, false},
        {Monitoring, Recording, false, Monitoring, {ev("changing", "Run 2", 4, 2)}, invalid, {}, SettingsID, false},
        {Monitoring, Playback, false, Monitoring, {ev("changing", "Run 2", 4, 3)}, invalid, {}, SettingsID, false},
        {Monitoring, Monitoring, false, Monitoring, {}, {}, {}, SettingsID, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.current << " to " << c.requested);
        Restart();
        Enter(c.current);
        // The stop counter is compared as a difference, so stops made before the request do not
        // count.
        const int stopsBefore = mHardware.mStops;
        bool result;
        QStringList errors;
        {
            // The capture covers the request alone, and the names are read before it goes out of
            // scope.
            MessageCapture capture;
            result = mControl->SetState(c.requested);
            errors = ErrorLines(capture);
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(mControl->GetState(), c.after);
        EXPECT_EQ(mEvents.mLines, c.events);
        // An empty name has to become an empty list, since a list holding one empty string would
        // not equal it.
        EXPECT_EQ(errors, c.error.isEmpty() ? QStringList() : QStringList{c.error});
        EXPECT_EQ(AllCalls(), c.calls);
        EXPECT_EQ(ActiveID(), c.activeAfter);
        // One deletion: the flush that StopSampling(true, ...) raises comes back into ForceIdle.
        const bool deleted = c.calls.contains(QStringLiteral("DeleteDataRun(1,2,0,7)"));
        EXPECT_EQ(mControl->GetRunIDs(), deleted ? (QList<unsigned>{1}) : (QList<unsigned>{1, 2}));
        // The right side is a bool compared with a count: true demands exactly one stop and false
        // none. A second stop from the nested ForceIdle would therefore fail the row.
        EXPECT_EQ(mHardware.mStops - stopsBefore, c.calls.contains(QStringLiteral("StopSampling(0,0)")) ||
                                                          c.calls.contains(QStringLiteral("StopSampling(1,0)")));
        if (c.playbackMovesToRun1) {
            EXPECT_EQ(mSettings->GetPlaybackRun(), Namespaces::ZNumberedObjectID(Namespaces::Namespace::Run, 1));
            // A run without a stored position would give 0 here, so this also fails if no entry
            // was made for run 1.
            EXPECT_TRUE(std::isinf(mSettings->GetPlaybackRunPositions().value(1)));
        } else if (deleted) {
            // Run 2 was the playback run, and went for good empty: the playback moved to the run left.
            EXPECT_EQ(mSettings->GetPlaybackRun(), Namespaces::ZNumberedObjectID(Namespaces::Namespace::Run, 1));
            EXPECT_TRUE(mSettings->GetPlaybackRunPositions().isEmpty());
        } else {
            // Run 2 became the playback run when it became current, before the transition.
            EXPECT_EQ(mSettings->GetPlaybackRun().GetValue(), 2u);
            EXPECT_TRUE(mSettings->GetPlaybackRunPositions().isEmpty());
        }
    }
}

TEST_F(ZExperimentControlStateTest, EmptyRunDeletionByStateKeepFlagAndData) {
    struct Case {
        Enum state;
        bool keepEmpty;
        int request;
        bool hasData;
        bool deleted;
    };
    // Deletion needs a request of exactly 1 and a run without data. Keeping empty runs then
    // protects the run after recording or monitoring, but not after waiting, where it goes
    // regardless. For example, waiting with keep set and no data deletes, while recording with the
    // same values does not. Requests 0 and 3 never delete, nor does leaving playback.
    const Case cases[] = {
        {Waiting, false, 1, false, true},    {Waiting, true, 1, false, true},     {Waiting, true, 1, true, false},
        {Waiting, false, 0, false, false},   {Waiting, false, 3, false, false},   {Recording, false, 1, false, true},
        {Recording, true, 1, false, false},  {Recording, false, 1, true, false},  {Recording, false, 3, false, false},
        {Monitoring, false, 1, false, true}, {Monitoring, true, 1, false, false}, {Playback, false, 1, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.state << " keep " << c.keepEmpty << " request " << c.request
                                        << " data " << c.hasData);
        Restart();
        // Both switches are set after Restart, which would otherwise replace the controller they
        // were set on, and before SetState, which acts on them.
        mControl->SetKeepEmptyRuns(c.keepEmpty);
        mRunControl.mRunHasData = c.hasData;
        Enter(c.state, c.request);
        EXPECT_TRUE(mControl->SetState(Idle));
        EXPECT_EQ(mRunControl.mCalls.contains(QStringLiteral("DeleteDataRun(1,2,0,7)")), c.deleted);
        EXPECT_EQ(mControl->GetRunIDs().size(), c.deleted ? 1 : 2);
        // The request is spent either way: a second clean-up deletes nothing.
        mRunControl.mCalls.clear();
        // ForceIdle is called directly because SetState(Idle) is refused once the controller is
        // idle and would not reach the clean-up.
        mControl->ForceIdle();
        EXPECT_FALSE(mRunControl.mCalls.join(' ').contains(QLatin1String("DeleteDataRun")));
    }
}

TEST_F(ZExperimentControlStateTest, RequestsFromInsideStateEvents) {
    // A listener that stops the recording as soon as it began.
    struct Stopper : ZEventHandlerHost {
        void OnChanged(ExperimentControls::IExperimentControl &control,
                       const ExperimentControls::ZExperimentControlEventArgs &args) {
            if (args.GetNewState() == Recording)
                results << static_cast<ZExperimentControl &>(control).SetState(Idle);
        }
        void OnChanging(ExperimentControls::IExperimentControl &control,
                        const ExperimentControls::ZExperimentControlEventArgs &args) {
            if (args.GetNewState() != Idle || asked)
                return;
            // Set before the nested request, because that request raises the changing event again
            // with idle as the new state. Without this guard the listener would call itself
            // without end.
            asked = true;
            results << static_cast<ZExperimentControl &>(control).SetState(Idle);
        }
        QList<bool> results;
        bool asked = false;
    };
    using Delegate = ZTwoArgDelegate<Stopper, Stopper, ExperimentControls::IExperimentControl &,
                                     const ExperimentControls::ZExperimentControlEventArgs &>;
    {
        Stopper stopper;
        mControl->StateChangedEvent.AddDelegate(Delegate(&stopper, &Stopper::OnChanged));
        Enter(Waiting);
        // Returns true for the step to recording although the controller is idle by the time the
        // call returns, since the listener's request ran inside it. A caller cannot take the
        // result as the current state.
        EXPECT_TRUE(mControl->SetState(Recording));
        EXPECT_EQ(stopper.results, QList<bool>{true});
        EXPECT_EQ(mControl->GetState(), Idle);
        // The log subscribed in SetUp, before the stopper, so it records 1->2 before the stopper's
        // own request adds the 2->0 lines. The outer parentheses keep the commas in the braces
        // from splitting the macro's arguments.
        EXPECT_EQ(mEvents.mLines,
                  (QStringList{"changing Run 2: 1->2 mode 2 trig 0", "changed Run 2: 1->2 mode 2 trig 0",
                               "changing Run 2: 2->0 mode 2 trig 0", "changed Run 1: 2->0 mode 2 trig 0"}));
        EXPECT_EQ(AllCalls(), StopRecording);
    }
    {
        // The nested request does the work; the outer one then finds idle and is refused.
        Stopper stopper;
        mControl->StateChangingEvent.AddDelegate(Delegate(&stopper, &Stopper::OnChanging));
        // The first block deleted run 2, so a new run is needed for this one. Its number is read
        // back rather than assumed.
        const Namespaces::ZNumberedObjectID run = Namespaces::ZNumberedObjectID::Create(Namespaces::Namespace::Run);
        mControl->SetCurrentRun(run);
        const QString number = QString::number(run.GetValue());
        Enter(Recording);
        MessageCapture capture;
        EXPECT_FALSE(mControl->SetState(Idle));
        EXPECT_EQ(stopper.results, QList<bool>{true});
        EXPECT_EQ(ErrorLines(capture), QStringList{"StateTransitionIsInvalid"});
        EXPECT_EQ(mControl->GetState(), Idle);
        // Both changing lines say 2->0, as the outer request was announced before the nested one
        // changed the state. Only the nested request gets as far as a changed event.
        EXPECT_EQ(mEvents.mLines, (QStringList{"changing Run " + number + ": 2->0 mode 2 trig 0",
                                               "changing Run " + number + ": 2->0 mode 2 trig 0",
                                               "changed Run 1: 2->0 mode 2 trig 0"}));
        // The whole list is compared, so a second deletion by the outer request would fail here.
        EXPECT_EQ(mRunControl.mCalls.filter(QStringLiteral("DeleteDataRun")),
                  QStringList{"DeleteDataRun(1," + number + ",0,7)"});
    }
}

// The cells of the idle row that start an activity: each runs its transition (whose work the
// recording and playback tests follow call by call), announced before and after.
TEST_F(ZExperimentControlStateTest, IdleRowStartsTheActivities) {
    mHardware.mSensors.clear();
    for (Enum requested : {Recording, Playback, Monitoring}) {
        SCOPED_TRACE(testing::Message() << "to " << requested);
        Restart();
        // Only recording is started with a new-run request pending; playback and monitoring start
        // without one.
        Enter(Idle, requested == Recording ? 1 : 0);
        EXPECT_TRUE(mControl->SetState(requested));
        EXPECT_EQ(mControl->GetState(), requested);
        EXPECT_EQ(ActiveID(), SettingsID);
        // Asserted rather than expected, because the next line indexes the second entry.
        ASSERT_EQ(mEvents.mLines.size(), 2);
        // Only the end of the line is compared, such as "0->3 mode 2 trig 0" for playback, which
        // leaves open which run the event names.
        EXPECT_TRUE(mEvents.mLines[1].endsWith(QStringLiteral("0->%1 mode 2 trig 0").arg(int(requested))));
        EXPECT_TRUE(mControl->SetState(Idle));
    }
}

TEST_F(ZExperimentControlStateTest, StatesOfferedAndQueries) {
    struct Case {
        Enum state;
        std::vector<Enum> offered;
        bool sampling;
    };
    const Case cases[] = {{Idle, {Waiting, Recording, Playback, Monitoring}, false},
                          {Waiting, {Idle, Recording}, true},
                          {Recording, {Idle}, true},
                          {Playback, {Idle}, false},
                          {Monitoring, {Idle}, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.state);
        // Enter overwrites all that the queries depend on, so one controller serves every row
        // without a restart.
        Enter(c.state, 0);
        EXPECT_EQ(mControl->GetStates(), c.offered);
        // Unlike GetStates, this list does not depend on the current state and includes it.
        EXPECT_EQ(mControl->GetValidStates(), (std::vector<Enum>{Idle, Waiting, Recording, Playback, Monitoring}));
        EXPECT_EQ(mControl->IsSampling(), c.sampling);
        EXPECT_EQ(mControl->IsIdle(), c.state == Idle);
        EXPECT_EQ(mControl->IsPlayingBack(), c.state == Playback);
        // 5 and -1 lie just outside the enumerators 0 to 4 and must be refused, not used as they
        // are.
        EXPECT_FALSE(mControl->GetIsValidStateTransition(Enum(5)));
        EXPECT_FALSE(mControl->GetIsValidStateTransition(Enum(-1)));
    }
    // StopActivity is a request for idle, and nothing when idle already.
    Enter(Playback, 0);
    mControl->StopActivity();
    EXPECT_EQ(mControl->GetState(), Idle);
    // Emptied so that the second call can be shown to raise nothing. SetState(Idle) in idle would
    // have announced a change and logged an error.
    mEvents.mLines.clear();
    mControl->StopActivity();
    EXPECT_TRUE(mEvents.mLines.isEmpty());
}

TEST_F(ZExperimentControlStateTest, WithoutCurrentSettingsEventsCarryModeNone) {
    mControl->Reset(); // no settings sets, no run, no listeners of the state events
    // Reset dropped the earlier subscription, so the log has to be attached again or it would stay
    // empty.
    mEvents.Subscribe(*mControl);
    Enter(Recording, 0);
    EXPECT_TRUE(mControl->SetState(Idle));
    EXPECT_EQ(mEvents.mLines, (QStringList{"changing None 0: 2->0 mode 0 trig 0", "changed None 0: 2->0 mode 0 trig 0"}));
    EXPECT_EQ(mControl->GetActiveSettings(), ZExperimentSettings::GetDefaultSettings());
    // Enter sets the active ID to 7 although no settings set is left after Reset, so the lookup
    // has to fall back to the defaults here too.
    Enter(Waiting, 0);
    EXPECT_TRUE(mControl->SetState(Recording));
    EXPECT_EQ(mControl->GetActiveSettings(), ZExperimentSettings::GetDefaultSettings());
}

// A seeded random walk of requests and activity starts against a model written from the table.
TEST_F(ZExperimentControlStateTest, RandomWalkAgainstTheTable) {
    // Fixed seeds make a failure repeatable: with the same standard library, the same seed draws
    // the same walk.
    for (unsigned seed : {1u, 7u, 2026u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        Restart();
        std::mt19937 random(seed);
        // Draws from 0 to n - 1, both included. The number and order of draws shape the rest of
        // the walk, so adding one changes every later step for a seed.
        auto pick = [&random](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(random)); };

        // The model: state, pending new-run request, runs, active settings, counts of what happens.
        Enum state = Idle;
        int request = 0;
        int runs = 2;
        unsigned active = 0;
        int changing = 0, changed = 0, errors = 0;
        int changingSeen = 0, changedSeen = 0;
        struct Counter : ZEventHandlerHost {
            int *changing, *changed;
            void OnChanging(ExperimentControls::IExperimentControl &, const ExperimentControls::ZExperimentControlEventArgs &) {
                ++*changing;
            }
            void OnChanged(ExperimentControls::IExperimentControl &, const ExperimentControls::ZExperimentControlEventArgs &) {
                ++*changed;
            }
        } counter;
        counter.changing = &changingSeen;
        counter.changed = &changedSeen;
        using Delegate = ZTwoArgDelegate<Counter, Counter, ExperimentControls::IExperimentControl &,
                                         const ExperimentControls::ZExperimentControlEventArgs &>;
        mControl->StateChangingEvent.AddDelegate(Delegate(&counter, &Counter::OnChanging));
        mControl->StateChangedEvent.AddDelegate(Delegate(&counter, &Counter::OnChanged));

        // Spans the whole walk, so the error count in the model is a running total, like the two
        // event counts.
        MessageCapture capture;
        for (int step = 0; step < 400; ++step) {
            SCOPED_TRACE(testing::Message() << "step " << step);
            // From idle, about one step in three begins an activity. It is written in through
            // Enter and not requested, so it adds nothing to the counts.
            if (state == Idle && pick(3) == 0) {
                // An activity begins (the transitions into it are not in the table yet).
                state = Enum(1 + pick(4));
                request = pick(2) == 0 ? 1 : 0;
                if (request == 1) {
                    // The new run becomes current before Enter, as a begun activity would have it.
                    // Only a run added this way can be deleted later, so the model never drops
                    // below the two runs of SetUp.
                    mControl->SetCurrentRun(Namespaces::ZNumberedObjectID::Create(Namespaces::Namespace::Run));
                    ++runs;
                }
                Enter(state, request);
                active = SettingsID;
                continue;
            }
            // Redrawn at each step, so the values that decide a deletion are those in force when
            // the activity ends, not those from when it began.
            mControl->SetKeepEmptyRuns(pick(2) == 0);
            mRunControl.mRunHasData = pick(2) == 0;
            Enum requested = Enum(pick(5));
            // Activities begin above, as a model of their transitions would have them begin.
            if (state == Idle && requested >= Recording)
                requested = Waiting;

            bool expected = false;
            // Repeating a state other than idle does nothing at all. Idle to idle goes on into the
            // block and counts as one announcement and one error.
            if (!(requested == state && state != Idle)) {
                ++changing;
                const bool valid = (state == Idle && requested == Waiting) || (state == Waiting && requested == Recording) ||
                                   (state != Idle && requested == Idle);
                if (!valid) {
                    ++errors;
                } else {
                    expected = true;
                    ++changed;
                    if (requested == Idle) {
                        // Worked out before the request and the state are reset below, since the
                        // deletion depends on the values from before the transition. Playback is
                        // missing from the condition, so its run stays: ending it with request 1
                        // and no data leaves the count unchanged.
                        const bool empty = request == 1 && !mRunControl.mRunHasData;
                        if (empty && (state == Waiting ||
                                      ((state == Recording || state == Monitoring) && !mControl->GetKeepEmptyRuns())))
                            --runs;
                        request = 0;
                        state = Idle;
                    } else if (requested == Recording) {
                        // The pending request is left as it is, so an empty run that would have
                        // gone on leaving waiting is from now on protected by the keep setting.
                        // Idle to waiting enters neither branch, and the model stays idle with no
                        // active settings.
                        state = Recording;
                    }
                    active = state == Idle ? 0 : SettingsID;
                }
            }
            // Assertions stop the walk at the first mismatch, because once model and controller
            // differ, later steps would only report the consequences.
            ASSERT_EQ(mControl->SetState(requested), expected);
            ASSERT_EQ(mControl->GetState(), state);
            ASSERT_EQ(mControl->GetRunIDs().size(), runs);
            ASSERT_EQ(ActiveID(), active);
            ASSERT_EQ(changingSeen, changing);
            ASSERT_EQ(changedSeen, changed);
            ASSERT_EQ(ErrorLines(capture).size(), errors);
            ASSERT_EQ(mHardware.mSampling, state == Waiting || state == Recording || state == Monitoring);
        }
    }
}
