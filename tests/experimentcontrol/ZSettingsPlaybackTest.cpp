// A settings set's tool mode and playback run: what each change starts or stops in the replay and
// experiment control, which events it raises, and how deleted and restored runs are followed.
#include "RecordingTestSupport.h"

#include "experimentcontrol/ExperimentControlEventArgs.h"
#include "experimentcontrol/ZTriggerManager.h"

#include <cmath>
#include <functional>
#include <limits>

using namespace ExperimentControls;
using Seam = ZExperimentControlTestSeam;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// Writes a set's tool-mode and playback-run events: "tool 1" (mode after the change) and
// "run 2 1" (playback run after, run concerned).
class PlaybackEventLog : public ZEventHandlerHost {
public:
    void Subscribe(IExperimentSettings &settings) {
        settings.ToolModeChangedEvent.AddDelegate(
            ZTwoArgDelegate<PlaybackEventLog, PlaybackEventLog, IExperimentSettings &,
                            const ZExperimentSettingsEventArgs &>(this, &PlaybackEventLog::OnToolMode));
        settings.PlaybackRunChangedEvent.AddDelegate(
            ZTwoArgDelegate<PlaybackEventLog, PlaybackEventLog, IExperimentSettings &, const ZRunEventArgs &>(
                this, &PlaybackEventLog::OnRun));
    }
    void OnToolMode(IExperimentSettings &settings, const ZExperimentSettingsEventArgs &args) {
        EXPECT_EQ(args.GetSettingsID(), settings.GetID());
        mLines << QStringLiteral("tool %1").arg(int(settings.GetToolMode()));
    }
    void OnRun(IExperimentSettings &settings, const ZRunEventArgs &args) {
        EXPECT_EQ(args.GetRun(), settings.GetPlaybackRun().GetValue());
        mLines << QStringLiteral("run %1 %2").arg(args.GetRun()).arg(args.GetOther());
    }
    QStringList mLines;
};

// Runs 1 and 2 recorded, run 1 current; the current set (ID 1) took run 1 as its playback run
// when it became current and keeps position 4.5 for it.
class ZSettingsPlaybackTest : public RecordingFixture {
protected:
    void SetUp() override {
        RecordingFixture::SetUp();
        MakeRuns(2);
        mControl->SetCurrentRun(Run(1));
        mSettings->SetPlaybackPosition(1, 4.5);
        mSettings->SetPlaybackPosition(2, 7.0);
        mLog.Subscribe(*mSettings);
        Clear();
    }
    void Clear() {
        RecordingFixture::Clear();
        mLog.mLines.clear();
    }

    PlaybackEventLog mLog;
};

} // namespace

TEST_F(ZSettingsPlaybackTest, ToolModeStartsAndStopsTheReplay) {
    ASSERT_EQ(mSettings->GetPlaybackRun(), Run(1)) << "a set without a playback run takes the current run";
    struct Step {
        const char *name;
        std::function<void()> before; // what else happens first
        ToolMode::Enum mode;
        QStringList calls;
        State::Enum state;
        QStringList events;
        double kept; // the position kept for run 1 afterwards
    };
    const Step steps[] = {
        {"the same mode", {}, ToolMode::Record, {}, State::Idle, {}, 4.5},
        // The controller starts the replay; the set then goes to its kept position again.
        {"into playback", {}, ToolMode::Playback,
         {"StartDataReplay(1,1)", "SetReplaySpeed(0)", "GotoTime(4.5)", "GotoTime(4.5)"}, State::Playback,
         {"tool 1"}, 4.5},
        // Leaving Playback keeps where the replay stands; other modes start or stop nothing.
        {"out of playback", [this] { mReplay.mTime = 6.25; }, ToolMode::Calibrate, {}, State::Playback, {"tool 2"},
         6.25},
        {"data logging", {}, ToolMode::DataLogging, {}, State::Playback, {"tool 3"}, 6.25},
        // Into Record the activity stops.
        {"into record", {}, ToolMode::Record, {"StopDataReplay"}, State::Idle, {"tool 0"}, 6.25},
        {"undefined", {}, ToolMode::Undefined, {}, State::Idle, {"tool -1"}, 6.25},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        Clear();
        if (step.before)
            step.before();
        mSettings->SetToolMode(step.mode);
        EXPECT_EQ(mSettings->GetToolMode(), step.mode);
        EXPECT_EQ(Calls(), step.calls);
        EXPECT_EQ(mControl->GetState(), step.state);
        EXPECT_EQ(mLog.mLines, step.events);
        EXPECT_EQ(mSettings->GetPlaybackRunPositions().value(1), step.kept);
    }

    // Resuming replays the playback run from its kept position in Playback mode, without an event.
    Clear();
    mSettings->ResumePlayback();
    EXPECT_EQ(Calls(), QStringList({"StartDataReplay(1,1)", "GotoTime(6.25)"}));
    EXPECT_EQ(mSettings->GetToolMode(), ToolMode::Playback);
    EXPECT_TRUE(mLog.mLines.isEmpty());
}

TEST_F(ZSettingsPlaybackTest, PlaybackRunSwitchesTheReplayOnlyWhileTheSetPlays) {
    // Outside playback the run is only stored.
    mSettings->SetPlaybackRun(Run(2));
    mSettings->SetPlaybackRun(Run(2));
    EXPECT_EQ(mSettings->GetPlaybackRun(), Run(2));
    EXPECT_TRUE(Calls().isEmpty());
    EXPECT_TRUE(mLog.mLines.isEmpty());

    // Playing this set: the old run keeps where the replay stood, the new one plays from its own.
    mSettings->SetPlaybackRun(Run(1));
    ASSERT_TRUE(mControl->PlaybackStart());
    ASSERT_EQ(mControl->GetActiveSettings(), mSettings);
    mReplay.mTime = 5.5;
    Clear();
    mSettings->SetPlaybackRun(Run(2));
    EXPECT_EQ(Calls(), QStringList({"StopDataReplay", "StartDataReplay(1,2)", "GotoTime(7)"}));
    EXPECT_EQ(mSettings->GetPlaybackRunPositions().value(1), 5.5);
    EXPECT_EQ(mLog.mLines, QStringList{"run 2 1"});

    // Another set while experiment control plays back: stored and announced, the replay untouched.
    ZExperimentSettings *other = Seam::AddCurrentSettings(*mControl, 2);
    Seam::SetCurrentSettingsID(*mControl, 1);
    PlaybackEventLog otherLog;
    otherLog.Subscribe(*other);
    Clear();
    other->SetPlaybackRun(Run(2));
    EXPECT_TRUE(Calls().isEmpty());
    EXPECT_EQ(otherLog.mLines, QStringList{"run 2 0"});

    // Run 1, played before run 2, comes back (its deletion undone): it is the playback run again.
    // Once only: the history held it once.
    Clear();
    mControl->RunRestoredEvent.Raise(*mControl, ZRunEventArgs(1));
    EXPECT_EQ(mSettings->GetPlaybackRun(), Run(1));
    EXPECT_EQ(mLog.mLines, QStringList{"run 1 1"});
    mControl->RunRestoredEvent.Raise(*mControl, ZRunEventArgs(1));
    EXPECT_EQ(mLog.mLines, QStringList{"run 1 1"});

    // Run 2, played before run 1, deleted for good: announced with the run that stays; the set
    // that never played it hears nothing. Recycling a run announces nothing.
    mSettings->SetPlaybackRun(Run(2));
    mSettings->SetPlaybackRun(Run(1));
    Clear();
    otherLog.mLines.clear();
    mControl->RunRecycledEvent.Raise(*mControl, ZRunEventArgs(2));
    EXPECT_TRUE(mLog.mLines.isEmpty());
    mControl->RunDeletedEvent.Raise(*mControl, ZRunEventArgs(2));
    EXPECT_EQ(mSettings->GetPlaybackRun(), Run(1));
    EXPECT_EQ(mLog.mLines, QStringList{"run 1 2"});
    EXPECT_TRUE(otherLog.mLines.isEmpty());
    mControl->PlaybackStop();
}

// A run deleted for good leaves no place in a set: neither its kept position nor, outside
// playback, the playback run (which moves to the last run left, as in playback). A recycled run
// keeps both for its return.
TEST_F(ZSettingsPlaybackTest, RunsDeletedForGoodLeaveTheSet) {
    MakeRuns(1);  // run 3
    mSettings->SetPlaybackPosition(3, 1.5);
    mSettings->SetPlaybackRun(Run(2));
    mControl->DeleteRun(Run(2), true, ZData::DeleteRunReason::None);
    EXPECT_EQ(mSettings->GetPlaybackRun(), Run(2));
    EXPECT_EQ(mSettings->GetPlaybackRunPositions().value(2, -1), 7.0);

    mControl->DeleteRun(Run(2), false, ZData::DeleteRunReason::None);
    EXPECT_EQ(mSettings->GetPlaybackRun(), Run(3));
    EXPECT_EQ(mSettings->GetPlaybackRunPositions(), (QMap<unsigned, double>{{1, 4.5}, {3, 1.5}}));
    // Another run than the playback run only loses its position.
    mControl->DeleteRun(Run(1), false, ZData::DeleteRunReason::None);
    EXPECT_EQ(mSettings->GetPlaybackRun(), Run(3));
    EXPECT_EQ(mSettings->GetPlaybackRunPositions(), (QMap<unsigned, double>{{3, 1.5}}));
    // The last one: no playback run is left.
    mControl->DeleteRun(Run(3), false, ZData::DeleteRunReason::None);
    EXPECT_EQ(mSettings->GetPlaybackRun().GetValue(), 0u);
    EXPECT_TRUE(mSettings->GetPlaybackRunPositions().isEmpty());
    EXPECT_TRUE(mLog.mLines.isEmpty()) << "nothing plays back: nothing is announced";
}

TEST_F(ZSettingsPlaybackTest, KeptPositions) {
    // The replay's span starts at 2.
    mSettings->SetPlaybackPosition(3, kInf);
    mSettings->SetPlaybackPosition(4, kNan);
    struct Case {
        unsigned run;
        double idle, playing;
    };
    const Case cases[] = {{1, 4.5, 4.5}, {3, kInf, 2.0}, {9, kInf, kInf}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.run);
        EXPECT_EQ(mSettings->GetPlaybackPosition(c.run), c.idle);
    }
    EXPECT_TRUE(std::isnan(mSettings->GetPlaybackPosition(4)));
    ASSERT_TRUE(mControl->PlaybackStart());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.run);
        EXPECT_EQ(mSettings->GetPlaybackPosition(c.run), c.playing);
    }
    EXPECT_TRUE(std::isnan(mSettings->GetPlaybackPosition(4)));
    mControl->PlaybackStop();
}

TEST_F(ZSettingsPlaybackTest, OnlySetsMadeWithAnIDFollowTheCurrentRun) {
    ZExperimentSettings withoutID;
    ZExperimentSettings withID(7);
    mControl->SetCurrentRun(Run(2));
    EXPECT_EQ(withID.GetPlaybackRun(), Run(2));
    EXPECT_EQ(withoutID.GetPlaybackRun().GetValue(), 0u);
    EXPECT_EQ(mSettings->GetPlaybackRun(), Run(1)) << "a set with a playback run keeps it";
    // Both follow deletions and restores.
    for (IExperimentControl::Event<const ZRunEventArgs &> *event :
         {&mControl->RunRecycledEvent, &mControl->RunDeletedEvent, &mControl->RunRestoredEvent})
        EXPECT_TRUE(withoutID.IsSubscribedTo(*event));
    EXPECT_FALSE(withoutID.IsSubscribedTo(mControl->CurrentRunChangedEvent));
}

// Sets, and the trigger managers that follow a set's rates, take every subscription with them.
TEST_F(ZSettingsPlaybackTest, DestructionLeavesNoSubscriber) {
    using RunEvent = IExperimentControl::Event<const ZRunEventArgs &>;
    RunEvent *const runEvents[] = {&mControl->CurrentRunChangedEvent, &mControl->RunRecycledEvent,
                                   &mControl->RunDeletedEvent, &mControl->RunRestoredEvent};
    const auto counts = [&] {
        QList<int> result;
        for (RunEvent *event : runEvents)
            result << event->GetDelegateCount();
        return result;
    };
    const QList<int> before = counts();

    // A set made, following a condition, then destroyed while the condition lives on.
    ZCondition condition;
    IExperimentSettings *set = mControl->CreateSettings(5, false);
    static_cast<ZExperimentSettings *>(set)->TriggerCreated(&condition);
    EXPECT_EQ(counts(), QList<int>({before[0] + 1, before[1] + 1, before[2] + 1, before[3] + 1}));
    EXPECT_EQ(condition.ConditionChangedEvent.GetDelegateCount(), 1);
    mControl->DeleteSettings(5, false);
    EXPECT_EQ(counts(), before);
    EXPECT_EQ(condition.ConditionChangedEvent.GetDelegateCount(), 0);

    // A trigger manager of the current set, released for good; and one whose set was put aside
    // before the manager went.
    struct Case {
        const char *name;
        bool setAside;
    };
    for (const Case c : {Case{"set kept", false}, Case{"set put aside first", true}}) {
        SCOPED_TRACE(c.name);
        ZExperimentSettings *settings = Seam::AddCurrentSettings(*mControl, 3);
        Conditions::ICondition *trigger = nullptr;
        ASSERT_EQ(mControl->CreateTrigger(trigger, TriggerBehavior::Scope), Error::Ok);
        EXPECT_EQ(settings->SamplingRateChangingEvent.GetDelegateCount(), 1);
        EXPECT_EQ(settings->SamplingRateChangedEvent.GetDelegateCount(), 1);
        if (c.setAside)
            mControl->DeleteSettings(3, true);
        ASSERT_EQ(mControl->ReleaseTrigger(trigger, false), Error::Ok);
        EXPECT_EQ(settings->SamplingRateChangingEvent.GetDelegateCount(), 0);
        EXPECT_EQ(settings->SamplingRateChangedEvent.GetDelegateCount(), 0);
        if (c.setAside)
            mControl->RestoreSettings(3);
        mControl->DeleteSettings(3, false);
    }
    EXPECT_EQ(counts(), before);
}
