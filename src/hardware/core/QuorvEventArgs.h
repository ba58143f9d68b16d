/*
 * Carries the details of hardware events from the raiser to the subscribers. The raiser fills an
 * object through its constructor, and subscribers read it through getters; where a class has a
 * setter, a value travels back, and the last subscriber to set it decides. Interfaces, sensors,
 * measurements and the like are held as plain pointers that are neither owned nor checked for
 * null, and nothing here dereferences them. The classes only transport values: acting on an
 * answer, a cancel or a keep flag is up to the code on either side.
 */
#pragma once

#include "base/events/ZEventArgs.h"
#include "data/core/ZDataDefs.h"
#include "hardware/core/MeasurementEventArgs.h"

#include <QDateTime>
#include <QString>

// The argument classes of the hardware layer's events. Raisers build them on their stack; a
// subscriber keeps nothing of them beyond the call. Query arguments carry an answer that the raiser
// presets and subscribers may change; the raiser reads it after raising.
namespace Quorv {

// Declarations are enough because only pointers are stored; code that calls members of these types
// must include their headers itself.
class ICalibration;
class ICustomTimer;
class IInterface;
class IInterfaceChannel;
class IOutput;
class ISensor;
class IVideoMeasurement;
class IVideoSensor;

// The error codes of HardwareError.
namespace ErrorCode {
// An unscoped enum inside a namespace: values are written ErrorCode::Ok and convert to int on
// their own, but not back.
enum Enum : int {
    Ok = 0,
    GeneralError = 1,
    DataReadError = 2,
    DataOverflowError = 3,
    BadParameterValue = 4,
    FailedToStartSampling = 5,
};
} // namespace ErrorCode

// The interface is not owned, and the pointer is passed on as given, null included.
class InterfaceEventArgs : public ZEventArgs {
public:
    explicit InterfaceEventArgs(IInterface *interface) : mInterface(interface) {}
    IInterface *GetInterface() const { return mInterface; }

private:
    IInterface *mInterface;
};

class InterfaceRemovedEventArgs : public ZEventArgs {
public:
    // fromRemoval: true from RemoveInterface, false when a list is emptied or the setup reset.
    InterfaceRemovedEventArgs(IInterface *interface, bool fromRemoval)
        : mInterface(interface), mFromRemoval(fromRemoval) {}
    IInterface *GetInterface() const { return mInterface; }
    // Lets a subscriber tell the removal of a single interface from a clearing of the whole setup.
    bool IsFromRemoval() const { return mFromRemoval; }

private:
    IInterface *mInterface;
    bool mFromRemoval;
};

// Both subtypes have the same enum type and the previous one comes first, so swapped arguments
// would compile unnoticed.
class InterfaceSubtypeChangedEventArgs : public ZEventArgs {
public:
    InterfaceSubtypeChangedEventArgs(IInterface *interface, ZData::InterfaceSubType::Enum previous,
                                     ZData::InterfaceSubType::Enum current)
        : mInterface(interface), mPrevious(previous), mCurrent(current) {}
    IInterface *GetInterface() const { return mInterface; }
    ZData::InterfaceSubType::Enum GetPreviousSubType() const { return mPrevious; }
    ZData::InterfaceSubType::Enum GetNewSubType() const { return mCurrent; }

private:
    IInterface *mInterface;
    ZData::InterfaceSubType::Enum mPrevious;
    ZData::InterfaceSubType::Enum mCurrent;
};

class InterfaceSupportQueryEventArgs : public ZEventArgs {
public:
    // Every type is supported unless a subscriber says otherwise, but the on-board sensors (23).
    explicit InterfaceSupportQueryEventArgs(ZData::InterfaceType::Enum type)
        : mType(type), mSupported(type != ZData::InterfaceType::OnBoardSensors) {}
    ZData::InterfaceType::Enum GetInterfaceType() const { return mType; }
    bool IsSupported() const { return mSupported; }
    // Works in both directions: a subscriber can also declare the on-board sensors supported,
    // although they start as false.
    void SetSupported(bool supported) { mSupported = supported; }

private:
    ZData::InterfaceType::Enum mType;
    bool mSupported;
};

// Asked about an interface; raised by nothing in this system.
class InterfaceQueryEventArgs : public ZEventArgs {
public:
    explicit InterfaceQueryEventArgs(IInterface *interface) : mInterface(interface) {}
    IInterface *GetInterface() const { return mInterface; }
    bool GetAnswer() const { return mAnswer; }
    void SetAnswer(bool answer) { mAnswer = answer; }

private:
    IInterface *mInterface;
    // Stays true when no subscriber answers.
    bool mAnswer = true;
};

// OrvekHardware uses this both for a sensor added to the unconnected list and for a removed one.
// After a removal without keep the sensor is deleted once the event returns, so the pointer must
// not be stored.
class SensorEventArgs : public ZEventArgs {
public:
    explicit SensorEventArgs(ISensor *sensor) : mSensor(sensor) {}
    ISensor *GetSensor() const { return mSensor; }

private:
    ISensor *mSensor;
};

// The preset has no default here: the raiser has to decide what silence from the subscribers
// means.
class SensorQueryEventArgs : public ZEventArgs {
public:
    SensorQueryEventArgs(ISensor *sensor, bool answer) : mSensor(sensor), mAnswer(answer) {}
    ISensor *GetSensor() const { return mSensor; }
    bool GetAnswer() const { return mAnswer; }
    void SetAnswer(bool answer) { mAnswer = answer; }

private:
    ISensor *mSensor;
    bool mAnswer;
};

// The pair is stored as given; whether the measurement belongs to the sensor is not checked.
class SensorConstantEventArgs : public ZEventArgs {
public:
    SensorConstantEventArgs(ISensor *sensor, IMeasurement *measurement)
        : mSensor(sensor), mMeasurement(measurement) {}
    ISensor *GetSensor() const { return mSensor; }
    IMeasurement *GetMeasurement() const { return mMeasurement; }

private:
    ISensor *mSensor;
    IMeasurement *mMeasurement;
};

// Has no data; the type of the argument alone is the message.
class SensorClearedEventArgs : public ZEventArgs {};

// The probe is named by its number, not by a pointer, next to the channel concerned.
class ProbeEventArgs : public ZEventArgs {
public:
    ProbeEventArgs(int probeID, IInterfaceChannel *channel) : mProbeID(probeID), mChannel(channel) {}
    int GetProbeID() const { return mProbeID; }
    IInterfaceChannel *GetChannel() const { return mChannel; }

private:
    int mProbeID;
    IInterfaceChannel *mChannel;
};

class MeasurementAddedEventArgs : public ZEventArgs {
public:
    // flag: false when the measurement comes with its sensor's own addition.
    MeasurementAddedEventArgs(IMeasurement *measurement, bool flag) : mMeasurement(measurement), mFlag(flag) {}
    IMeasurement *GetMeasurement() const { return mMeasurement; }
    bool GetFlag() const { return mFlag; }

private:
    IMeasurement *mMeasurement;
    bool mFlag;
};

// Keep is only reported here; the class does not itself preserve or delete the measurement.
class MeasurementRemovedEventArgs : public ZEventArgs {
public:
    MeasurementRemovedEventArgs(IMeasurement *measurement, bool keep) : mMeasurement(measurement), mKeep(keep) {}
    IMeasurement *GetMeasurement() const { return mMeasurement; }
    bool GetKeep() const { return mKeep; }

private:
    IMeasurement *mMeasurement;
    bool mKeep;
};

// An answer left out by the raiser is preset to true, unlike in SensorQueryEventArgs, where it
// must be given.
class MeasurementQueryEventArgs : public ZEventArgs {
public:
    explicit MeasurementQueryEventArgs(IMeasurement *measurement, bool answer = true)
        : mMeasurement(measurement), mAnswer(answer) {}
    IMeasurement *GetMeasurement() const { return mMeasurement; }
    bool GetAnswer() const { return mAnswer; }
    void SetAnswer(bool answer) { mAnswer = answer; }

private:
    IMeasurement *mMeasurement;
    bool mAnswer;
};

// Names only the channel; a subscriber that needs the sensor or interface has to get it from
// there.
class ChannelEventArgs : public ZEventArgs {
public:
    explicit ChannelEventArgs(IInterfaceChannel *channel) : mChannel(channel) {}
    IInterfaceChannel *GetChannel() const { return mChannel; }

private:
    IInterfaceChannel *mChannel;
};

// The channels of a custom timer whose channels were swapped.
class ChannelSwappedEventArgs : public ZEventArgs {
public:
    // The order of the two channels is the raiser's and is kept as given.
    ChannelSwappedEventArgs(IInterfaceChannel *first, IInterfaceChannel *second) : mFirst(first), mSecond(second) {}
    IInterfaceChannel *GetFirstChannel() const { return mFirst; }
    IInterfaceChannel *GetSecondChannel() const { return mSecond; }

private:
    IInterfaceChannel *mFirst;
    IInterfaceChannel *mSecond;
};

// The index is not checked against the interface. Since value defaults to 0, a 0 read here may
// also mean that none was passed.
class DigitalEventArgs : public ZEventArgs {
public:
    DigitalEventArgs(IInterface *interface, qint32 channelIndex, qint32 value = 0)
        : mInterface(interface), mChannelIndex(channelIndex), mValue(value) {}
    IInterface *GetInterface() const { return mInterface; }
    qint32 GetChannelIndex() const { return mChannelIndex; }
    qint32 GetValue() const { return mValue; }

private:
    IInterface *mInterface;
    qint32 mChannelIndex;
    qint32 mValue;
};

// A plain int needs a cast to ErrorCode::Enum before it can be passed.
class ErrorEventArgs : public ZEventArgs {
public:
    explicit ErrorEventArgs(ErrorCode::Enum code) : mCode(code) {}
    ErrorCode::Enum GetErrorCode() const { return mCode; }

private:
    ErrorCode::Enum mCode;
};

class OutputChangedEventArgs : public ZEventArgs {
public:
    // flag: for the enabled-changed event, whether the output is now enabled.
    OutputChangedEventArgs(IInterface *interface, bool flag) : mInterface(interface), mFlag(flag) {}
    IInterface *GetInterface() const { return mInterface; }
    bool GetFlag() const { return mFlag; }

private:
    IInterface *mInterface;
    bool mFlag;
};

// The new name comes before the previous one, the reverse of InterfaceSubtypeChangedEventArgs.
// Both are QString values of their own, so a later renaming of the output does not alter them.
class OutputNameChangedEventArgs : public ZEventArgs {
public:
    OutputNameChangedEventArgs(IOutput *output, const QString &name, const QString &previousName)
        : mOutput(output), mName(name), mPreviousName(previousName) {}
    IOutput *GetOutput() const { return mOutput; }
    QString GetName() const { return mName; }
    QString GetPreviousName() const { return mPreviousName; }

private:
    IOutput *mOutput;
    QString mName;
    QString mPreviousName;
};

class OutputQueryEventArgs : public ZEventArgs {
public:
    explicit OutputQueryEventArgs(IOutput *output) : mOutput(output) {}
    IOutput *GetOutput() const { return mOutput; }
    bool GetAnswer() const { return mAnswer; }
    void SetAnswer(bool answer) { mAnswer = answer; }

private:
    IOutput *mOutput;
    // Without a subscriber that objects, the raiser reads true.
    bool mAnswer = true;
};

// An empty signal: subscribers learn that the event happened and nothing more.
class BLETimeSynceEventArgs : public ZEventArgs {};

// One class serves both directions; IsActive tells switching on from switching off.
class ExpansionPortActivatedEventArgs : public ZEventArgs {
public:
    ExpansionPortActivatedEventArgs(IInterface *interface, bool active) : mInterface(interface), mActive(active) {}
    IInterface *GetInterface() const { return mInterface; }
    bool IsActive() const { return mActive; }

private:
    IInterface *mInterface;
    bool mActive;
};

// How a measurement's polynomial calibrations changed, with the IDs each change names.
namespace PolynomialCalibrationChangeKind {
// The value 4 is not used, so the kinds cannot serve as a gapless array index or loop range.
enum Enum : qint32 {
    Added = 0,   // the new ID, the active ID before
    Deleted = 1, // the ID twice
    Renamed = 2, // the ID twice
    Chosen = 3,  // the chosen ID, the active ID before
    Stored = 5,  // the source ID, the slot
};
} // namespace PolynomialCalibrationChangeKind

// Read the kind before the IDs, because it decides what they mean. If calibration 7 is chosen
// while 3 was active, the IDs are 7 and 3; if 7 is deleted, both are 7.
class PolynomialCalibrationChangedEventArgs : public ZEventArgs {
public:
    PolynomialCalibrationChangedEventArgs(ICalibration *calibration, PolynomialCalibrationChangeKind::Enum kind,
                                          qint32 firstID, qint32 secondID)
        : mCalibration(calibration), mKind(kind), mFirstID(firstID), mSecondID(secondID) {}
    ICalibration *GetCalibration() const { return mCalibration; }
    PolynomialCalibrationChangeKind::Enum GetKind() const { return mKind; }
    qint32 GetFirstID() const { return mFirstID; }
    qint32 GetSecondID() const { return mSecondID; }

private:
    ICalibration *mCalibration;
    PolynomialCalibrationChangeKind::Enum mKind;
    qint32 mFirstID;
    qint32 mSecondID;
};

// Also covers recovery: low is false when the battery is no longer reported low.
class BatteryStatusChangedEventArgs : public ZEventArgs {
public:
    BatteryStatusChangedEventArgs(IInterface *interface, bool low) : mInterface(interface), mLow(low) {}
    IInterface *GetInterface() const { return mInterface; }
    bool IsBatteryLow() const { return mLow; }

private:
    IInterface *mInterface;
    bool mLow;
};

// Carries two independent answers with different presets. Untouched by subscribers, it says true
// to connecting and harvesting and false for the second flag.
class ConnectAndHarvestDataQueryEventArgs : public ZEventArgs {
public:
    explicit ConnectAndHarvestDataQueryEventArgs(IInterface *interface) : mInterface(interface) {}
    IInterface *GetInterface() const { return mInterface; }
    bool GetConnectAndHarvest() const { return mConnectAndHarvest; }
    void SetConnectAndHarvest(bool answer) { mConnectAndHarvest = answer; }
    bool GetSecondFlag() const { return mSecondFlag; }
    void SetSecondFlag(bool flag) { mSecondFlag = flag; }

private:
    IInterface *mInterface;
    bool mConnectAndHarvest = true;
    bool mSecondFlag = false;
};

class HarvestDataProgressEventArgs : public ZEventArgs {
public:
    HarvestDataProgressEventArgs(IInterface *interface, int first, int second, int third)
        : mInterface(interface), mProgress{first, second, third} {}
    IInterface *GetInterface() const { return mInterface; }
    // The three numbers of the download, in the order the device gave them.
    int GetProgress(int index) const { return index >= 0 && index < 3 ? mProgress[index] : 0; }
    // A listener stops the download.
    void SetCancel(bool cancel) { mCancel = cancel; }
    // Setting the flag stops nothing by itself; the raiser has to read it after raising.
    bool IsCancelled() const { return mCancel; }

private:
    IInterface *mInterface;
    // Valid indexes are 0 to 2. GetProgress gives 0 for others, which looks the same as a reported
    // 0.
    int mProgress[3];
    bool mCancel = false;
};

// The order of start and end is not checked; both times are held by value.
class StartLoggedDataRunArgs : public ZEventArgs {
public:
    // flag: the second answer of the download query that started the replay.
    StartLoggedDataRunArgs(const QDateTime &start, const QDateTime &end, bool flag = false)
        : mStart(start), mEnd(end), mFlag(flag) {}
    QDateTime GetStartTime() const { return mStart; }
    QDateTime GetEndTime() const { return mEnd; }
    bool GetFlag() const { return mFlag; }

private:
    QDateTime mStart;
    QDateTime mEnd;
    bool mFlag = false;
};

// The times are not repeated here; they came with StartLoggedDataRunArgs.
class EndLoggedDataRunArgs : public ZEventArgs {};

// Three answers of the subscriber about a logger's data, each preset false.
class DownloadLoggedDataQueryArgs : public ZEventArgs {
public:
    // An index outside 0 to 2 reads as false, so it cannot be told from an answer that was never
    // set.
    bool GetAnswer(int index) const { return index >= 0 && index < 3 && mAnswers[index]; }
    // Writes outside 0 to 2 are dropped: SetAnswer(3, true) changes nothing, and GetAnswer(3)
    // still gives false.
    void SetAnswer(int index, bool answer) {
        if (index >= 0 && index < 3)
            mAnswers[index] = answer;
    }

private:
    bool mAnswers[3] = {false, false, false};
};

// Arguments of events that nothing in this system raises; kept so that subscribers compile.
class VideoSensorEventArgs : public ZEventArgs {
public:
    // Also the base of the other video sensor arguments, which take over its pointer and getter.
    explicit VideoSensorEventArgs(IVideoSensor *sensor) : mSensor(sensor) {}
    IVideoSensor *GetVideoSensor() const { return mSensor; }

private:
    IVideoSensor *mSensor;
};

// Can be handed to code that expects VideoSensorEventArgs, which then sees the sensor but not the
// keep flag.
class VideoSensorRemovedEventArgs : public VideoSensorEventArgs {
public:
    VideoSensorRemovedEventArgs(IVideoSensor *sensor, bool keep) : VideoSensorEventArgs(sensor), mKeep(keep) {}
    bool GetKeep() const { return mKeep; }

private:
    bool mKeep;
};

class VideoSensorQueryEventArgs : public VideoSensorEventArgs {
public:
    explicit VideoSensorQueryEventArgs(IVideoSensor *sensor) : VideoSensorEventArgs(sensor) {}
    bool GetAnswer() const { return mAnswer; }
    void SetAnswer(bool answer) { mAnswer = answer; }

private:
    // Preset to true, so silence from the subscribers counts as consent.
    bool mAnswer = true;
};

// Adds no data to its base; the separate type is what sets a connection event apart. It does not
// say whether the sensor came or went.
class VideoSensorConnectionEventArgs : public VideoSensorEventArgs {
public:
    explicit VideoSensorConnectionEventArgs(IVideoSensor *sensor) : VideoSensorEventArgs(sensor) {}
};

class VideoMeasurementEventArgs : public ZEventArgs {
public:
    explicit VideoMeasurementEventArgs(IVideoMeasurement *measurement) : mMeasurement(measurement) {}
    IVideoMeasurement *GetVideoMeasurement() const { return mMeasurement; }

private:
    IVideoMeasurement *mMeasurement;
};

// Extends the measurement argument by the keep flag, in the same way as
// VideoSensorRemovedEventArgs does for sensors.
class VideoMeasurementRemovedEventArgs : public VideoMeasurementEventArgs {
public:
    VideoMeasurementRemovedEventArgs(IVideoMeasurement *measurement, bool keep)
        : VideoMeasurementEventArgs(measurement), mKeep(keep) {}
    bool GetKeep() const { return mKeep; }

private:
    bool mKeep;
};

// Does not name the removed interface, so subscribers cannot learn from it which one is gone.
class ComputerInterfaceRemovedEventArgs : public ZEventArgs {};

// Holds the timer without owning it; the pointer is returned exactly as it was passed in.
class CustomerTimerEventArgs : public ZEventArgs {
public:
    explicit CustomerTimerEventArgs(ICustomTimer *timer) : mTimer(timer) {}
    ICustomTimer *GetCustomTimer() const { return mTimer; }

private:
    ICustomTimer *mTimer;
};

} // namespace Quorv
