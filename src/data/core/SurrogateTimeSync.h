#pragma once

#include "data/core/ZDataValue.h"
#include "data/measurements/IDataReplayControl.h"

// Stands in for a real time source while a remote run is collected: the repository feeds it the
// experiment clock and the data timer follows. Registers itself with the repository's data timer
// for its lifetime; made and deleted by the repository on the GUI thread.
class SurrogateTimeSync : public ZData::IDataTimeSyncAndControl {
public:
    SurrogateTimeSync();
    ~SurrogateTimeSync() override;
    SurrogateTimeSync(const SurrogateTimeSync &) = delete;
    SurrogateTimeSync &operator=(const SurrogateTimeSync &) = delete;

    // Announces the time to the replay-time-sync listeners.
    void SetTimeSync(const ZDataValue &time);

    // A participant that keeps no media of its own: neutral answers, commands that do nothing.
    double GetReplayStep() override { return 0.001; }
    void GetFrameSize(int &width, int &height) override { width = height = 0; }
    double GetReplayTimeOffset(const ExperimentUID &) override { return 0.0; }
    double GetReplayEndTime(const ExperimentUID &) override { return 0.0; }
    double GetTimeSyncStartTime() override { return 0.0; }
    bool IsFreeRunning() override { return false; }
    bool HasVideoData() override { return false; }
    void Play() override {}
    void Pause() override {}
    void GotoTime(double) override {}
    void GotoBeginning() override {}
    void GotoEnd() override {}
    void SetReplaySpeed(int) override {}
    void Mute(bool) override {}
    void SetVolume(double) override {}
};
