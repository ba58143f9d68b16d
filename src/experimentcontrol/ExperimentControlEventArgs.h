/*
 * Defines the argument objects that experiment control events carry to their listeners. Each is
 * filled by its constructor and then read through getters that mostly return copies, so a listener
 * can keep those values after the event. Information flows back only through the flags of the two
 * sampling rate types, which listeners can set and the sender can read once the event has been
 * delivered. Raw pointers among the values are passed along without ownership.
 */
#pragma once

#include "base/core/ExperimentUID.h"
#include "base/core/IExperimentControl.h"
#include "base/events/ZEventArgs.h"
#include "data/core/SamplingRate.h"
#include "data/core/ZDataAddress.h"
#include "data/core/ZDataDefs.h"
#include "data/core/ZNumberedObjectID.h"

#include <QList>
#include <QString>
#include <QVector>

#include <memory>

namespace ExperimentControls {

// A forward declaration is enough, since only a pointer to it is stored here.
class IExperimentSettings;

// A hardware failure for the listeners of ErrorEvent.
class ZExperimentControlErrorEventArgs : public ZEventArgs {
public:
    ZExperimentControlErrorEventArgs(Error::Enum code, const QString &message)
        : mCode(code)
        , mMessage(message) {}
    Error::Enum GetCode() const { return mCode; }
    QString GetMessage() const { return mMessage; }

private:
    Error::Enum mCode;
    QString mMessage;
};

// A change of activity, and the connection of an interface (no run, states -1).
class ZExperimentControlEventArgs : public ZEventArgs {
public:
    // Both states are stored as they were when the event was made, so a listener sees the whole
    // transition even if the controller has moved on since.
    ZExperimentControlEventArgs(const Namespaces::ZNumberedObjectID &run, State::Enum oldState, State::Enum newState,
                                ZData::RecordingMode::Enum recordingMode, bool triggered)
        : mRun(run)
        , mOldState(oldState)
        , mNewState(newState)
        , mRecordingMode(recordingMode)
        , mTriggered(triggered) {}
    Namespaces::ZNumberedObjectID GetRun() const { return mRun; }
    State::Enum GetOldState() const { return mOldState; }
    State::Enum GetNewState() const { return mNewState; }
    ZData::RecordingMode::Enum GetRecordingMode() const { return mRecordingMode; }
    bool GetTriggered() const { return mTriggered; }

private:
    Namespaces::ZNumberedObjectID mRun;
    State::Enum mOldState;
    State::Enum mNewState;
    ZData::RecordingMode::Enum mRecordingMode;
    bool mTriggered;
};

// A run by its number; the second field is 0 in every event of the controller.
class ZRunEventArgs : public ZEventArgs {
public:
    // Run numbers are unsigned, so a -1 passed for "no run" would arrive as 4294967295.
    explicit ZRunEventArgs(quint32 run, quint32 other = 0)
        : mRun(run)
        , mOther(other) {}
    quint32 GetRun() const { return mRun; }
    quint32 GetOther() const { return mOther; }

private:
    quint32 mRun;
    quint32 mOther;
};

namespace PlaybackKind {
enum Enum : int { Playing = 0, Paused = 1, TimeUpdated = 2 };
} // namespace PlaybackKind

// One type serves all playback kinds, so a listener looks at GetKind first. Both times and the
// speed must be given for every kind, as the constructor has no defaults.
class PlaybackEventArgs : public ZEventArgs {
public:
    PlaybackEventArgs(PlaybackKind::Enum kind, double time, int speed, double secondTime)
        : mKind(kind)
        , mTime(time)
        , mSpeed(speed)
        , mSecondTime(secondTime) {}
    PlaybackKind::Enum GetKind() const { return mKind; }
    double GetTime() const { return mTime; }
    int GetSpeed() const { return mSpeed; }
    double GetSecondTime() const { return mSecondTime; }

private:
    PlaybackKind::Enum mKind;
    double mTime;
    int mSpeed;
    double mSecondTime;
};

// Carries the complete lists from before and after, not the difference: with old targets A, B and
// new targets B, C, a listener finds by comparing that A was dropped and C added.
class ZActiveManualTargetsEventArgs : public ZEventArgs {
public:
    ZActiveManualTargetsEventArgs(const QVector<ZDataAddress> &oldTargets, const QVector<ZDataAddress> &newTargets)
        : mOldTargets(oldTargets)
        , mNewTargets(newTargets) {}
    QVector<ZDataAddress> GetOldTargets() const { return mOldTargets; }
    QVector<ZDataAddress> GetNewTargets() const { return mNewTargets; }

private:
    QVector<ZDataAddress> mOldTargets;
    QVector<ZDataAddress> mNewTargets;
};

// A change of one sensor's rate; a listener of the changing event sets the cancel flag to refuse it.
class ZSamplingRateEventArgs : public ZEventArgs {
public:
    ZSamplingRateEventArgs(const ExperimentUID &sensor, const SamplingRate &referenceRate, const SamplingRate &rate,
                           void *sender)
        : mSensor(sensor)
        , mReferenceRate(referenceRate)
        , mRate(rate)
        , mSender(sender) {}
    QList<ExperimentUID> GetList() const { return mList; }
    ExperimentUID GetSensor() const { return mSensor; }
    SamplingRate GetReferenceRate() const { return mReferenceRate; }
    SamplingRate GetRate() const { return mRate; }
    // Untyped and not owned: a listener must know from elsewhere what it points to before casting
    // it.
    void *GetSender() const { return mSender; }
    bool GetCancel() const { return mCancel; }
    // The last call wins, so a listener that passes false withdraws a refusal made by an earlier
    // one. Listeners that have no objection should leave the flag alone.
    void SetCancel(bool cancel) { mCancel = cancel; }

private:
    QList<ExperimentUID> mList; // empty in every event of the controller
    ExperimentUID mSensor;
    SamplingRate mReferenceRate;
    SamplingRate mRate;
    void *mSender;
    // Starts false, so a change nobody objects to goes through as not cancelled.
    bool mCancel = false;
};

// Adds no data of its own; the type of the arguments is all that it tells beyond the base class.
class ZVideoSensorEventArgs : public ZEventArgs {};
class ZVideoSensorConnectionEventArgs : public ZEventArgs {};

// The range of the common sampling rates: slowest, then fastest. The arguments own their copies.
class ZCommonSamplingRateRangeEventArgs : public ZEventArgs {
public:
    // The order is taken as given and not checked, so the caller must pass the slowest rate first.
    // Both pointers are set here and never changed, which is why the getters need no null test.
    ZCommonSamplingRateRangeEventArgs(const SamplingRate &slowest, const SamplingRate &fastest)
        : mSlowest(std::make_unique<SamplingRate>(slowest))
        , mFastest(std::make_unique<SamplingRate>(fastest)) {}
    // The reference lives only as long as these arguments; a listener that needs the rate later
    // must copy it.
    const SamplingRate &GetSlowest() const { return *mSlowest; }
    const SamplingRate &GetFastest() const { return *mFastest; }

private:
    // Holding the copies by unique_ptr also means that the arguments themselves cannot be copied.
    std::unique_ptr<SamplingRate> mSlowest;
    std::unique_ptr<SamplingRate> mFastest;
};

} // namespace ExperimentControls

namespace Conditions {

// A sensor's rate as a settings set changes it: the sensor, the first and second rate, the set, and
// two flags that start false.
class ZSensorSamplingRateEventArgs : public ZEventArgs {
public:
    ZSensorSamplingRateEventArgs(const ExperimentUID &sensor, const SamplingRate &first, const SamplingRate &second,
                                 ExperimentControls::IExperimentSettings *settings)
        : mSensor(sensor)
        , mFirstRate(first)
        , mSecondRate(second)
        , mSettings(settings) {}
    ExperimentUID GetSensor() const { return mSensor; }
    SamplingRate GetFirstRate() const { return mFirstRate; }
    SamplingRate GetSecondRate() const { return mSecondRate; }
    // The settings object must outlive the handling of the event, because only its address is
    // kept.
    ExperimentControls::IExperimentSettings *GetSettings() const { return mSettings; }
    // The two flags are independent: setting one leaves the other as it was, and each can be
    // cleared again.
    bool GetFirstFlag() const { return mFirstFlag; }
    void SetFirstFlag(bool flag) { mFirstFlag = flag; }
    bool GetSecondFlag() const { return mSecondFlag; }
    void SetSecondFlag(bool flag) { mSecondFlag = flag; }

private:
    ExperimentUID mSensor;
    SamplingRate mFirstRate;
    SamplingRate mSecondRate;
    ExperimentControls::IExperimentSettings *mSettings; // not owned
    bool mFirstFlag = false;
    bool mSecondFlag = false;
};

} // namespace Conditions
