/*
 * Plays a replay that is active but paused and does not advance by itself. GotoTime stores the new
 * time and then raises the update event; the other controls do nothing, and the queries give fixed
 * answers.
 */
#pragma once

#include "data/measurements/IDataReplayControl.h"

// A replay controller whose time the caller sets; GotoTime tells the followers. Shared by the tests
// and the replay benchmark.
class FakeReplayControl : public ZData::IDataReplayControl {
public:
    void Play() override {}
    void Pause() override {}
    bool IsReplaying() override { return true; }
    bool IsPlaying() override { return false; }
    void GotoTime(double time) override {
        // Stored before the event is raised, so a handler that calls GetCurrentReplayTime already
        // gets the new time.
        mTime = time;
        ZData::ZDataReplayTimeUpdatedEventArgs args{ZDataValue(time)};
        ReplayTimeUpdatedEvent.Raise(*this, args);
    }
    double GetCurrentReplayTime() const override { return mTime; }
    double GetReplayStartTime() override { return 0.0; }
    void StepForward() override {}
    void StepBackward() override {}
    void GotoBeginningOfData() override {}
    void GotoEndOfData() override {}
    // Leaves both arguments as they were, so a caller must initialize them.
    void GetReplayTimeSpan(ZDataValue &, ZDataValue &) const override {}
    ZData::IDataTimeSyncAndControl *GetReplayTimeSyncAndControl() override { return nullptr; }
    void SetReplaySpeed(int) override {}
    int GetReplaySpeed() override { return 0; }
    void GetReplaySpeedRange(int &min, int &max) const override { min = max = 0; }
    void SetReplayRepeat(bool) override {}
    bool GetReplayRepeat() override { return false; }
    void Mute(bool) override {}
    bool IsMuted() override { return false; }
    void SetVolume(double) override {}
    double GetVolume() const override { return 1.0; }
    bool GetHasVideoData() const override { return false; }

    // Writing this directly moves the time without telling the followers.
    double mTime = 0.0;
};
