#pragma once

#include "base/core/ExperimentUID.h"
#include "base/events/ZEvent.h"
#include "base/events/ZEventArgs.h"
#include "data/core/ZDataValue.h"

namespace ZData {

class IDataTimeSyncAndControl;

class ZDataReplayTimeUpdatedEventArgs : public ZEventArgs {
public:
    explicit ZDataReplayTimeUpdatedEventArgs(const ZDataValue &time)
        : mTime(time) {}
    ZDataValue GetTime() const { return mTime; }

private:
    ZDataValue mTime;
};

class ZDataReplayVolumeChangedEventArgs : public ZEventArgs {
public:
    ZDataReplayVolumeChangedEventArgs(double volume, bool muted)
        : mVolume(volume)
        , mMuted(muted) {}
    double GetVolume() const { return mVolume; }
    bool IsMuted() const { return mMuted; }

private:
    double mVolume;
    bool mMuted;
};

class ZDataReplayTimeOffsetChangedEventArgs : public ZEventArgs {
public:
    explicit ZDataReplayTimeOffsetChangedEventArgs(double offset)
        : mOffset(offset) {}
    double GetTimeOffset() const { return mOffset; }

private:
    double mOffset;
};

// The replay controller: plays a recorded run back as if it were being recorded. The data timer
// implements it; data measurements and their data sets follow its replay time, experiment control
// listens to all five events. Events are raised on the thread that drives the replay.
class IDataReplayControl {
public:
    virtual void Play() = 0;
    virtual void Pause() = 0;
    virtual bool IsReplaying() = 0;
    virtual bool IsPlaying() = 0;
    virtual void GotoTime(double time) = 0;
    virtual double GetCurrentReplayTime() const = 0;
    virtual double GetReplayStartTime() = 0;
    virtual void StepForward() = 0;
    virtual void StepBackward() = 0;
    virtual void GotoBeginningOfData() = 0;
    virtual void GotoEndOfData() = 0;
    virtual void GetReplayTimeSpan(ZDataValue &start, ZDataValue &end) const = 0;
    // The follower whose own playback sets the replay time, or null.
    virtual IDataTimeSyncAndControl *GetReplayTimeSyncAndControl() = 0;
    // Time runs 2^code times as fast.
    virtual void SetReplaySpeed(int code) = 0;
    virtual int GetReplaySpeed() = 0;
    virtual void GetReplaySpeedRange(int &min, int &max) const = 0;
    virtual void SetReplayRepeat(bool repeat) = 0;
    virtual bool GetReplayRepeat() = 0;
    virtual void Mute(bool mute) = 0;
    virtual bool IsMuted() = 0;
    virtual void SetVolume(double volume) = 0;
    virtual double GetVolume() const = 0;
    virtual bool GetHasVideoData() const = 0;
    virtual ~IDataReplayControl() = default;

    ZEvent<IDataReplayControl &, ZNullTypelist> ReplayPlayStartedEvent;
    ZEvent<IDataReplayControl &, ZNullTypelist> ReplayPlayPausedEvent;
    ZEvent<IDataReplayControl &, ZNullTypelist> ReplaySpeedChangedEvent;
    ZEvent<IDataReplayControl &, ZDataReplayTimeUpdatedEventArgs &> ReplayTimeUpdatedEvent;
    ZEvent<IDataReplayControl &, ZDataReplayVolumeChangedEventArgs &> ReplayVolumeChangedEvent;
};

// A follower of replay time that can drive it, such as a video source. It registers with the data
// timer, which may make it the master whose own playback sets the replay time.
class IDataTimeSyncAndControl {
public:
    virtual double GetReplayStep() = 0;
    // The size of its own frames; the data timer never asks.
    virtual void GetFrameSize(int &width, int &height) = 0;
    virtual double GetReplayTimeOffset(const ExperimentUID &runId) = 0;
    virtual double GetReplayEndTime(const ExperimentUID &runId) = 0;
    virtual double GetTimeSyncStartTime() = 0;
    // Whether it plays on its own clock; the data timer never asks.
    virtual bool IsFreeRunning() = 0;
    virtual bool HasVideoData() = 0;
    virtual void Play() = 0;
    virtual void Pause() = 0;
    virtual void GotoTime(double time) = 0;
    virtual void GotoBeginning() = 0;
    virtual void GotoEnd() = 0;
    virtual void SetReplaySpeed(int code) = 0;
    virtual void Mute(bool mute) = 0;
    virtual void SetVolume(double volume) = 0;
    virtual ~IDataTimeSyncAndControl() = default;

    ZEvent<IDataTimeSyncAndControl &, ZDataReplayTimeUpdatedEventArgs &> ReplayTimeSyncEvent;
    ZEvent<IDataTimeSyncAndControl &, ZDataReplayTimeUpdatedEventArgs &> ReplayPlaybackEndEvent;
    ZEvent<IDataTimeSyncAndControl &, ZDataReplayTimeOffsetChangedEventArgs &> ReplayTimeOffsetChangedEvent;
};

} // namespace ZData
