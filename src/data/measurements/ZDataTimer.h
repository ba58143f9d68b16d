#pragma once

#include "data/measurements/IDataReplayControl.h"
#include "data/measurements/IDataTimer.h"
#include "data/measurements/ZClockTimerBase.h"
#include "data/measurements/ZDataMeasurementInterface.h"

#include <QList>
#include <QVector>

class ZTimeMeasurement;
namespace Quorv {
class IDataStreamProvider;
class ISensor;
class ZNewDataEventArgs;
} // namespace Quorv
namespace ZData {
class ISensorMeasurement;
}

// The repository's time base: one hidden measurement whose single set holds the current time of a
// recording, counted at a sample period, and of a replay. While recording it follows the stream of
// the fastest suitable sensor or ticks on its own timer; it ends a run's time at the stop time and
// counts a pre-start countdown. It is the replay controller: its set is the replay clock and every
// move is announced to the replayed sets, the repository and experiment control.
//
// Owned by the repository; GUI thread, except OnNewData on the sensor's polling thread and a replay
// master's events on the master's thread. The clock's state and the run's stop time are guarded by
// the clock's lock (ZClockTimerBase); the timer starts and stops on its own thread.
class ZDataTimer : public ZDataMeasurementInterface<ZClockTimerBase, ZData::IDataTimer>,
                   public ZData::IDataReplayControl {
public:
    static constexpr double sMaxPeriod = 0.1;
    static constexpr unsigned sDataTimerSetNumber = 4294967292u;
    static constexpr double sDefaultReplayStep = 0.1;
    static constexpr int sMinFastestPlaybackSpeedCode = 4;
    static constexpr int sMaxFastestPlaybackSpeedCode = 20;
    static constexpr int sMinReplaySpeed = -4;

    // One sensor and its sensor measurements, in the order a data summary grouped by sensor lists them.
    struct SensorEntry {
        Quorv::ISensor *mSensor = nullptr;
        QVector<ZData::ISensorMeasurement *> mMeasurements;
    };

    ZDataTimer(const ExperimentUID &id, ZTimeMeasurement *timeMeasurement);
    ~ZDataTimer() override;

    // The speed code at which a run of lastTime seconds plays in about a minute:
    // log2(lastTime / 60) to the nearest integer (halves away from zero) within 4..20; 4 for a time
    // that is not a positive number.
    static int FastestSpeedCode(double lastTime);

    // ---- the data source's answers ----

    ZData::DataSourceType::Enum GetDataSourceType() const override { return ZData::DataSourceType::DataTimer; }
    int GetDataSourceKind() const override { return 1; }
    ZData::DataType::Enum GetDataType() const override { return ZData::DataType::Number; }
    bool CanSetCustomUnit() const override { return false; }
    bool CanSetGenericType() const override { return false; }
    bool CanSetBaseUnit() const override { return false; }
    void SetCustomUnit(const QString &, bool) override {}
    void SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Enum, ZData::UnitType::Enum, bool, bool) override {}
    void SetGenericTypeAndCustomUnit(ZData::GenericMeasurementType::Enum, const QString &, bool) override {}
    bool DataSetsTrackRuns() const override { return false; }
    bool IsCalculationDerived() const override { return false; }
    bool HasDataSets() const override { return true; }
    bool HasStoredData() const override { return IsSingleDataSet(); }
    double GetResolution() const override { return GetSamplePeriod(); }
    void ResetDefaults() override {}
    ZData::BufferStorageType::Enum GetBufferStorageType() override { return ZData::BufferStorageType::Numbers; }
    ZData::IndependentVariableType::Enum GetIndependentVariableType() const override {
        return ZData::IndependentVariableType::Time;
    }
    ZData::IndependentVariableType::Enum GetNaturalIndependentVariableType(ExperimentUID &) const override {
        return ZData::IndependentVariableType::Time;
    }
    ZData::IndependentVariableType::Enum GetNaturalIndependentVariableType(const ExperimentUID &,
                                                                           ExperimentUID &) const override {
        return ZData::IndependentVariableType::Time;
    }
    bool HasRegularInterval() const override { return true; }
    double GetRegularInterval() const override { return GetSamplePeriod(); }
    bool IsStartValueOnInterval(const ExperimentUID &) const override { return true; }
    double GetIndependentVariableDefaultAccuracy() override { return 0.0; }
    bool CanUseIntervalStorage() override { return false; }
    double GetSampleRate(const ExperimentUID &) const override { return 0.0; }
    void CreatePredictionDataSet(ExperimentUID &, const QString &, unsigned, ZData::IndependentVariableType::Enum) override {}

    // ---- ZData::IDataTimer ----

    ZDataValue GetCurrentTimeValue() const override;
    void Reset() override { ZClockTimerBase::Reset(); }
    void SetUseOwnTimeBase(bool own) override { mUseOwnTimeBase = own; }
    bool GetUseOwnTimeBase() override { return mUseOwnTimeBase; }

    // ---- recording ----

    ZTimeMeasurement *GetTimeMeasurement() const { return mTimeMeasurement; }
    bool SetSamplePeriod(double seconds) override;
    ZDataValue GetFirstTimeValue() const override;
    bool CheckStopTime(ZDataValue &t) override;
    void NotifyCurrentTimeValueUpdated(const ZDataValue &t) override;
    void StartCollectingData(const ExperimentUID &runId, ZData::DataParameter::DataGroup::Enum group, unsigned number,
                             ZData::RecordingMode::Enum mode, double countdown, bool useCountdown, double stopTime,
                             bool live) override;
    void ResumeCollectingData(const ExperimentUID &runId, ZData::RecordingMode::Enum mode) override;
    void StartKeepingData(double start, double leadTime, ZData::RecordingMode::Enum mode, double stopTime) override;
    void StopCollectingData(double stopTime) override;
    void StartCollectingRemoteData(const ExperimentUID &runId, ZData::DataParameter::DataGroup::Enum group,
                                   unsigned number, ZData::RecordingMode::Enum mode) override;
    void StopCollectinRemoteData() override;
    void SetCountdownTime(double countdown);
    void ClearCountdownTime();
    // Set once every source of a run has received its stop time, cleared when a run with a stop
    // time starts; true moves the clock to the stop time.
    void SetOKToNotifyStopTime(bool ok);
    bool IsOKToNotifyStopTime() const;
    double GetStopTime() const;
    // Chooses the sensor whose stream drives the clock.
    void SetupSamplePeriod();
    void DisconnectFromDataProvider();
    Quorv::IDataStreamProvider *GetDataStreamProvider() const { return mProvider; }
    void OnNewData(Quorv::IDataStreamProvider &provider, Quorv::ZNewDataEventArgs &args);

    void Save(QDomElement &element) override;
    void Open(QDomElement &element) override;

    // ---- ZData::IDataReplayControl ----

    void Play() override;
    void Pause() override;
    bool IsReplaying() override { return ZClockTimerBase::IsReplaying(); }
    bool IsPlaying() override { return mPlaying; }
    void GotoTime(double time) override;
    double GetCurrentReplayTime() const override;
    double GetReplayStartTime() override { return GetStartTime(); }
    void StepForward() override;
    void StepBackward() override;
    void GotoBeginningOfData() override;
    void GotoEndOfData() override;
    void GetReplayTimeSpan(ZDataValue &start, ZDataValue &end) const override;
    ZData::IDataTimeSyncAndControl *GetReplayTimeSyncAndControl() override { return mMaster; }
    // Refused outside GetReplaySpeedRange: the time scale 2^code stays finite and above 0.
    void SetReplaySpeed(int code) override;
    int GetReplaySpeed() override { return mReplaySpeed; }
    void GetReplaySpeedRange(int &min, int &max) const override;
    void SetReplayRepeat(bool repeat) override { mRepeat = repeat; }
    bool GetReplayRepeat() override { return mRepeat; }
    void Mute(bool mute) override;
    bool IsMuted() override { return mMuted; }
    void SetVolume(double volume) override;
    double GetVolume() const override { return mVolume; }
    bool GetHasVideoData() const override;

    void StartDataReplay(const ExperimentUID &runId, ZData::IDataReplayControl *control) override;
    void StopDataReplay() override;
    // Followers; a null one or one registered already is ignored. Not owned.
    void AddDataReplayTimeSyncAndControl(ZData::IDataTimeSyncAndControl *follower);
    void RemoveDataReplayTimeSyncAndControl(ZData::IDataTimeSyncAndControl *follower);
    QList<ZData::IDataTimeSyncAndControl *> GetDataReplayTimeSyncAndControls() const { return mTimeSyncs; }
    bool IsReplayReady() const { return mReplayReady; }
    double GetReplayStep() const { return mReplayStep; }
    double GetTimeOffset() const { return mTimeOffset; }

    void OnReplayTimeSync(ZData::IDataTimeSyncAndControl &master, ZData::ZDataReplayTimeUpdatedEventArgs &args);
    void OnReplayPlaybackEnd(ZData::IDataTimeSyncAndControl &master, ZData::ZDataReplayTimeUpdatedEventArgs &args);
    void OnReplayTimeOffsetChanged(ZData::IDataTimeSyncAndControl &master,
                                   ZData::ZDataReplayTimeOffsetChangedEventArgs &args);

protected:
    // The sensors with their sensor measurements, grouped as a data summary by sensor would list
    // them: until the summary exists, the repository's live sensor measurements in list order.
    virtual QVector<SensorEntry> GetSensorSummary() const;

private:
    void SetReplayStartStopTimes();
    void SetReplayDataTimeSync();
    void ConnectToTimeSync();
    void DisconnectFromTimeSync();
    void RaiseReplayTimeUpdated(const ZDataValue &t);
    template <class Command> void SendToControls(Command command);
    void SendPlayCommandToControls();
    void SendPauseCommandToControls();
    void SendGotoTimeCommandToControls(double t);
    void SendGotoBeginningCommandToControls();
    void SendGotoEndCommandToControls();
    void SendSetReplaySpeedCommandToControls(int code);
    void SendMuteCommandToControls(bool mute);
    void SendVolumeLevelCommandToControls(double volume);
    static double Number(const ZDataValue &value);

    Quorv::IDataStreamProvider *mProvider = nullptr; // not owned
    ZTimeMeasurement *mTimeMeasurement;               // the repository's master; not owned
    double mCountdown = 0.0;
    // Guarded by the clock's lock: read on the polling thread at every block.
    double mStopTime = ZData::MaxTimeValue;
    bool mOKToNotifyStopTime = true;
    bool mUseOwnTimeBase = false;

    ExperimentUID mReplayRunID;
    QList<ZData::IDataTimeSyncAndControl *> mTimeSyncs;
    ZData::IDataTimeSyncAndControl *mMaster = nullptr;
    ZDataValue mRequestedStart;
    ZDataValue mRequestedEnd;
    ZDataValue mReplayStart;
    ZDataValue mReplayEnd;
    ZDataValue mPendingGotoTime;
    double mReplayStep = sDefaultReplayStep;
    bool mReplayReady = false;
    std::atomic<bool> mPlaying{false};
    bool mMuted = false;
    double mVolume = 50.0;
    double mTimeOffset = 0.0;
    bool mControlsPlaying = false;
    bool mConnectedToMaster = false;
    bool mRaising = false;
    int mReplaySpeed = 0;
    int mFastestSpeedCode = sMinFastestPlaybackSpeedCode;
    bool mRepeat = false;
};
