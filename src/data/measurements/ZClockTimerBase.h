#pragma once

#include "data/core/ZDataValue.h"
#include "data/measurements/ZDataMeasurement.h"

#include "base/timers/ZTimer.h"

#include <QtGlobal>

#include <functional>
#include <mutex>

class QObject;
class ZTimerElapsedEventArgs;

// The base of the timer-driven measurements (the data timer and user clock timers): while a
// collection runs, a periodic timer looks at a steady clock and extends the collecting set, kept as
// interval storages, by every whole sample period that has passed.
//
// Owned by the repository. The timer belongs to the thread that constructs the measurement (the GUI
// thread) and is started and stopped only there. The clock's state (the period, first time, last
// tick, time scale) and each check-and-extend of the collecting set are guarded by one lock, since the
// data timer's clock is also moved from a sensor's polling thread; notices go out after it is released.
class ZClockTimerBase : public ZDataMeasurement {
public:
    static constexpr int sMinTimerPeriod = 50;      // milliseconds
    static constexpr double sDefaultRate = 1.0;     // seconds
    static constexpr double sMSConversion = 1000.0; // milliseconds per second
    // Longest period taken from outside: whole days of logging fit, a timer interval stays an int.
    static constexpr double sMaxSamplePeriod = 1.0e6;

    explicit ZClockTimerBase(const ExperimentUID &id);
    ~ZClockTimerBase() override;

    // A positive finite period no longer than sMaxSamplePeriod.
    static bool IsUsablePeriod(double seconds);
    // max(sMinTimerPeriod, the period in whole milliseconds, halves away from zero).
    static int TimerInterval(double seconds);

    virtual bool IsSingleDataSet() const { return mSingleDataSet; }
    virtual void Reset();
    // Refuses, with a warning and false, a period that IsUsablePeriod refuses.
    virtual bool SetSamplePeriod(double seconds);
    virtual double GetSamplePeriod() const;
    virtual ZDataValue GetFirstTimeValue() const;
    // May cut t at a stop time; answers whether it applied one. Called under the clock's lock.
    virtual bool CheckStopTime(ZDataValue &t);
    // The clock moved to t. Called with the clock's lock released.
    virtual void NotifyCurrentTimeValueUpdated(const ZDataValue &t);

    void StartCollectingData(const ExperimentUID &runId, ZData::DataParameter::DataGroup::Enum group, unsigned number,
                             ZData::RecordingMode::Enum mode, double countdown, bool useCountdown, double stopTime,
                             bool live) override;
    void ResumeCollectingData(const ExperimentUID &runId, ZData::RecordingMode::Enum mode) override;
    void StopCollectingData(double stopTime) override;
    void StartDataReplay(const ExperimentUID &runId, ZData::IDataReplayControl *control) override;
    void StopDataReplay() override;
    void GotoReplayTime(ZDataValue &t) override { SetCurrentTimeValue(t, true); }
    void GetDefaultDataRange(ZDataValue &min, ZDataValue &max) const override;
    void Save(QDomElement &element) override;
    void Open(QDomElement &element) override;

    void OnTimerEvent(ZTimer &timer, ZTimerElapsedEventArgs &args);
    // One tick at nowMs (milliseconds of the clock's time source).
    void AddTimeValues(qint64 nowMs);
    // Moves the clock to t: forward extends the set; backward deletes the later times in replay and
    // otherwise holds the clock until it catches up.
    void SetCurrentTimeValue(const ZDataValue &t, bool replaying);
    ZDataValue GetLastStoredTimeValue() const;

    // The clock's time source in milliseconds: a steady clock unless a test sets its own.
    void SetNowSource(std::function<qint64()> now);
    qint64 Now() const;
    bool IsCollecting() const { return mCollecting; }
    bool GetUsesTimer() const { return mUsesTimer; }
    int GetTimerInterval() const { return mTimer.GetInterval(); }
    bool IsTimerActive() const { return mTimer.IsActive(); }
    double GetTimeScale() const;
    qint64 GetLastTick() const;

protected:
    void SetSingleDataSet(bool single) { mSingleDataSet = single; }
    void SetUsesTimer(bool uses) { mUsesTimer = uses; }
    void SetTimeScale(double scale);
    void SetFirstTimeValue(const ZDataValue &first);
    void SetStartTime(double start);
    double GetStartTime() const;
    void SetLastTick(qint64 ms);
    // The period without the checks and notices of SetSamplePeriod.
    void StorePeriod(double seconds);
    void SetTimerIntervalFor(double seconds);
    // Starts or stops the timer on its own thread; from another thread the call is queued there.
    void StartTimer();
    void StopTimer();
    // Replaces the set's storages by interval storages of the period.
    static void ReplaceWithIntervalStorages(ZDataSet &set, double period);
    // The lock of the clock's state; recursive so that the set's own notices may read the clock.
    std::recursive_mutex &ClockMutex() const { return mClockMutex; }
    // Period read from a document; false (and a warning) when it is unusable.
    static bool ReadPeriod(const QDomElement &element, double &period);
    static void WritePeriod(QDomElement &element, double period);

private:
    // The start time and last tick of a starting collection.
    void BeginCounting();
    void RunOnTimerThread(std::function<void()> work);

    bool mSingleDataSet = false;
    std::atomic<bool> mCollecting{false};
    ZDataValue mFirstTimeValue{0.0};
    double mSamplePeriod = 0.0;
    double mStartTime = 0.0;
    qint64 mLastTick = 0;
    double mTimeScale = 1.0;
    ZTimer mTimer{TimerRepeat::Repeat};
    std::atomic<bool> mUsesTimer{true};
    std::function<qint64()> mNow;
    QObject *mTimerThreadContext; // owned; lives on the timer's thread
    mutable std::recursive_mutex mClockMutex;
};
