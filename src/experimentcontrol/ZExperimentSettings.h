#pragma once

#include "base/events/ZEventHandlerHost.h"
#include "data/core/SamplingRate.h"
#include "experimentcontrol/IExperimentSettings.h"
#include "experimentcontrol/ZStartStopCondition.h"

// A settings set of experiment control. This much of it so far: its ID, recording and tool mode,
// the common sampling rate it starts with, the start and stop conditions and the playback run with a
// remembered position per run. Owned by experiment control; GUI thread.
class ZExperimentSettings : public ExperimentControls::IExperimentSettings, public ZEventHandlerHost {
public:
    ZExperimentSettings();
    explicit ZExperimentSettings(unsigned settingsId);
    ~ZExperimentSettings() override;

    unsigned GetID() const override { return mSettingsID; }
    ExperimentControls::ToolMode::Enum GetToolMode() const override { return mToolMode; }
    void SetToolMode(ExperimentControls::ToolMode::Enum mode) override { mToolMode = mode; }
    ZData::RecordingMode::Enum GetRecordingMode() const override { return mRecordingMode; }
    void SetRecordingMode(ZData::RecordingMode::Enum mode) override { mRecordingMode = mode; }
    ZStartStopCondition &GetStartCondition() override { return mStartCondition; }
    ZStartStopCondition &GetStopCondition() override { return mStopCondition; }

    Namespaces::ZNumberedObjectID GetPlaybackRun() const override { return mPlaybackRun; }
    void SetPlaybackRun(Namespaces::ZNumberedObjectID run) override;
    QMap<unsigned, double> GetPlaybackRunPositions() const override { return mPlaybackPositions; }
    void SetPlaybackPosition(unsigned run, double seconds) override;
    double GetPlaybackPosition(unsigned run) const override;
    void ClearPlaybackPosition(unsigned run) override { mPlaybackPositions.remove(run); }
    // While set, SetPlaybackPosition stores nothing (around starting or stopping a replay).
    void SetPositionLock(bool locked) { mPositionLock = locked; }

    SamplingRate GetCommonSamplingRate() const { return mCommonSamplingRate; }
    bool GetUseCommonSamplingRate() const { return mUseCommonSamplingRate; }

    // "EC::Settings ID = 3, Common SR = ..., UseCommon = 0, Recording mode = Continuous" and a line end.
    QString toString() const override;

    // Empties the per-sensor settings; everything else stays.
    void Clear();

    // The set that stands in where no set applies: made on first request, deleted by experiment
    // control's Shutdown.
    static ZExperimentSettings *GetDefaultSettings();
    static void DeleteDefaultSettings();
    // Sets keep nothing process-wide that a new experiment must forget.
    static void Reset() {}

    static ZExperimentSettings *sDefaultSettings;
    static const SamplingRate mDefaultCommonSamplingRate;

private:
    QMap<unsigned, double> mPlaybackPositions;
    bool mPositionLock = false;
    unsigned mSettingsID = 0;
    ZData::RecordingMode::Enum mRecordingMode = ZData::RecordingMode::Continuous;
    SamplingRate mCommonSamplingRate = mDefaultCommonSamplingRate;
    bool mUseCommonSamplingRate = false;
    ZStartStopCondition mStartCondition;
    ZStartStopCondition mStopCondition;
    Namespaces::ZNumberedObjectID mPlaybackRun;
    ExperimentControls::ToolMode::Enum mToolMode = ExperimentControls::ToolMode::Record;
};
