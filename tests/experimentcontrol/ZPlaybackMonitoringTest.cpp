// Playback through the replay control and monitoring into the monitor run.
#include "RecordingTestSupport.h"

#include <cmath>
#include <limits>

using namespace ExperimentControls::State;
using Seam = ZExperimentControlTestSeam;

namespace {

class ZPlaybackMonitoringTest : public RecordingFixture {
protected:
    // Run 1 recorded: current, and the settings' playback run starting at its beginning.
    void Recorded() {
        MakeRuns(1);
        mControl->SetCurrentRun(Run(1));
        mSettings->SetPlaybackRun(Run(1));
        mSettings->SetPlaybackPosition(1, std::numeric_limits<double>::infinity());
        Clear();
    }
};

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

} // namespace

TEST_F(ZPlaybackMonitoringTest, PlaybackStartsAtTheSpansStartAndFollowsTheReplay) {
    Recorded();
    mSettings->SetPlaybackSpeed(2);
    EXPECT_EQ(Calls(), QStringList{"SetReplaySpeed(2)"}) << "the set passes its speed on at once";
    Clear();
    ASSERT_TRUE(mControl->PlaybackStart());
    EXPECT_EQ(mControl->GetState(), Playback);
    EXPECT_EQ(Calls(), QStringList({"StartDataReplay(1,1)", "SetReplaySpeed(2)", "GotoTime(2)"}));
    // Nothing is stored while the replay is being set up: no set is active yet. The run kept to
    // start at its beginning answers the span's start while it plays.
    EXPECT_EQ(mSettings->GetPlaybackRunPositions().value(1), kInf);
    EXPECT_EQ(mSettings->GetPlaybackPosition(1), 2.0);
    EXPECT_EQ(mEvents.mLines, QStringList{"playback 2 2 2 0.5"});
    EXPECT_TRUE(mControl->PlaybackAtStart());
    EXPECT_FALSE(mControl->PlaybackAtEnd());

    // Asked again while it plays: refused, and the replay's events still reach the controller.
    EXPECT_FALSE(mControl->PlaybackStart());
    EXPECT_EQ(mReplay.ReplayTimeUpdatedEvent.GetDelegateCount(), 1);

    // Time updates move the stored position of the active set's playback run.
    Clear();
    mReplay.GotoTime(3.5);
    EXPECT_EQ(mSettings->GetPlaybackPosition(1), 3.5);
    EXPECT_EQ(mEvents.mLines, QStringList{"playback 2 3.5 2 0.5"});
    mReplay.mSpeed = 1;
    mReplay.ReplaySpeedChangedEvent.Raise(mReplay);
    mReplay.mPlaying = true;
    ZData::ZDataReplayVolumeChangedEventArgs volume(0.5, false);
    mReplay.ReplayVolumeChangedEvent.Raise(mReplay, volume);
    mReplay.ReplayPlayStartedEvent.Raise(mReplay);
    mReplay.mPlaying = false;
    mReplay.ReplayPlayPausedEvent.Raise(mReplay);
    EXPECT_EQ(mEvents.mLines.mid(1), QStringList({"playback 1 3.5 1 0.5", "playback 0 3.5 1 0.5",
                                                  "playback 0 3.5 1 0.5", "playback 1 3.5 1 0.5"}));

    // Play takes the settings' speed; pause only while playing.
    Clear();
    mControl->PlaybackPause();
    mControl->PlaybackPlay();
    mControl->PlaybackPause();
    mControl->PlaybackMute(true);
    mControl->PlaybackSetVolume(0.25);
    EXPECT_EQ(Calls(), QStringList({"SetReplaySpeed(2)", "Play", "Pause", "Mute(1)", "SetVolume(0.25)"}));
    EXPECT_TRUE(mControl->PlaybackGetIsMuted());

    // Stopped: the replay ends and its events no longer reach the controller.
    Clear();
    mControl->PlaybackStop();
    EXPECT_EQ(mControl->GetState(), Idle);
    EXPECT_EQ(Calls(), QStringList{"StopDataReplay"});
    mReplay.GotoTime(9.0);
    EXPECT_EQ(mSettings->GetPlaybackPosition(1), 3.5);
    EXPECT_EQ(mEvents.mLines, QStringList{});
    EXPECT_EQ(mReplay.ReplayTimeUpdatedEvent.GetDelegateCount(), 0);
}

TEST_F(ZPlaybackMonitoringTest, PositionsSpeedsAndSkips) {
    Recorded();
    ASSERT_TRUE(mControl->PlaybackStart());
    // The span runs from 2 to 10: positions are clamped into it; NaN goes to its start.
    struct Case {
        double requested, reached;
    };
    const Case cases[] = {{5.0, 5.0}, {2.0, 2.0}, {10.0, 10.0}, {-1.0, 2.0}, {11.0, 10.0},
                          {kNan, 2.0}, {kInf, 10.0}, {-kInf, 2.0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.requested);
        mControl->PlaybackSetPosition(c.requested);
        EXPECT_EQ(mControl->PlaybackGetPosition(), c.reached);
    }
    // At an end as the replay clock stops there: its times are first + n * period, an ulp or two
    // off the span's ends (a 10 Hz run's clock paused at 3.9000000000000004 for an end of 3.9).
    mReplay.mStart = ZDataValue(-0.1);
    mReplay.mEnd = ZDataValue(3.9);
    mReplay.mTime = std::nextafter(std::nextafter(3.9, 4.0), 4.0);
    EXPECT_TRUE(mControl->PlaybackAtEnd());
    EXPECT_FALSE(mControl->PlaybackAtStart());
    mReplay.mTime = 3.8;
    EXPECT_FALSE(mControl->PlaybackAtEnd());
    mReplay.mTime = std::nextafter(-0.1, 0.0);
    EXPECT_TRUE(mControl->PlaybackAtStart());
    mReplay.mStart = ZDataValue(2.0);
    mReplay.mEnd = ZDataValue(10.0);

    double start = 0.0, end = 0.0;
    mReplay.mEnd = ZDataValue();
    mControl->PlaybackGetTimeSpan(start, end);
    EXPECT_EQ(start, 2.0);
    EXPECT_TRUE(std::isnan(end));
    mReplay.mEnd = ZDataValue(10.0);

    Clear();
    for (int skip : {0, 1, 2, 3, 4, 5, 6, -1})
        mControl->PlaybackSkip(ExperimentControls::Playback::Enum(skip));
    EXPECT_EQ(Calls(), QStringList({"GotoBeginningOfData", "StepBackward", "StepBackward", "StepForward",
                                    "StepForward", "GotoEndOfData"}));

    // The speed range is the replay's; the steps themselves are not implemented here.
    Clear();
    mControl->PlaybackSetSpeed(4);
    EXPECT_FALSE(mControl->PlaybackCanIncreaseSpeed());
    EXPECT_TRUE(mControl->PlaybackCanDecreaseSpeed());
    MessageCapture capture;
    mControl->PlaybackIncreaseSpeed();
    mControl->PlaybackDecreaseSpeed();
    EXPECT_EQ(ErrorNames(capture), QStringList({"NotImplemented", "NotImplemented"}));
    EXPECT_EQ(mControl->PlaybackGetSpeed(), 4);
    mControl->PlaybackStop();
}

TEST_F(ZPlaybackMonitoringTest, PlaybackThatCannotStart) {
    // No current run: refused, and the replay's events are let go again.
    EXPECT_FALSE(mControl->GetCanPlayback());
    MessageCapture capture;
    EXPECT_FALSE(mControl->PlaybackStart());
    EXPECT_EQ(ErrorNames(capture), QStringList({"NoCurrentRun", "NoCurrentRun"}));
    EXPECT_EQ(mControl->GetState(), Idle);
    EXPECT_EQ(mReplay.ReplayTimeUpdatedEvent.GetDelegateCount(), 0);
    EXPECT_EQ(mReplay.ReplayPlayStartedEvent.GetDelegateCount(), 0);
    mControl->PlaybackStop(); // harmless
    EXPECT_EQ(mControl->GetState(), Idle);

    // No current settings.
    Recorded();
    EXPECT_TRUE(mControl->GetCanPlayback());
    Seam::SetCurrentSettingsID(*mControl, 9);
    EXPECT_FALSE(mControl->PlaybackStart());
    EXPECT_TRUE(Calls().isEmpty());
    EXPECT_EQ(mControl->GetState(), Idle);
}

TEST_F(ZPlaybackMonitoringTest, MonitoringFillsTheMonitorRun) {
    MakeRuns(1);
    mControl->SetCurrentRun(Run(1));
    mSettings->_SetUseCommonSamplingRate(true);
    Clear();
    ASSERT_TRUE(mControl->StartMonitoring());
    EXPECT_EQ(mControl->GetState(), Monitoring);
    EXPECT_EQ(Calls(), QStringList({"DeleteDataRun(1,4294967292,0,0)",
                                    "StartCollectingRunData(1,4294967292,*,3,0,0," +
                                        QString::number(ZData::MaxTimeValue) + ")",
                                    "SetExperimentIdle(0)", "StartSampling(0)"}));
    EXPECT_EQ(mEvents.mLines, QStringList({"created 4294967292", "current 4294967292"}));
    EXPECT_DOUBLE_EQ(mSensor.mSamplePeriod, 0.05);
    mHardware.mSampling = true;
    Clear();
    mControl->StopActivity();
    EXPECT_EQ(Calls(), QStringList({"StopSampling(0,0)", "SetExperimentIdle(1)", "StopCollectingRunData"}));
    EXPECT_EQ(mControl->GetRunIDs(), QList<unsigned>{1});

    // Sampling refused: idle again, the monitor run stays current, its collection is ended.
    mHardware.mStartResult = Quorv::ErrorCode::FailedToStartSampling;
    Clear();
    EXPECT_FALSE(mControl->StartMonitoring());
    EXPECT_EQ(mControl->GetState(), Idle);
    EXPECT_EQ(Calls().mid(Calls().size() - 1), QStringList{"StopCollectingRunData"});
    EXPECT_EQ(mControl->GetCurrentRunID().GetValue(), 4294967292u);
    EXPECT_EQ(mControl->GetLastHardwareError(), int(Quorv::ErrorCode::FailedToStartSampling));

    // Nothing on: refused without any event.
    mSensor.mOn = false;
    Clear();
    EXPECT_FALSE(mControl->StartMonitoring());
    EXPECT_TRUE(mStates.mLines.isEmpty());
    EXPECT_TRUE(Calls().isEmpty());
}
