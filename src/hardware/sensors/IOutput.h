/*
 * Defines the contract between an interface's signal or power output and the code that controls or
 * displays it. A caller can ask which waveforms and parameters an output supports, read ranges,
 * values and defaults by parameter number, and change settings through a separate setter for each.
 * Readings also arrive without asking, through three events whose argument objects each carry one
 * new value. Everything but those argument classes is abstract, so limits, units and the effect of
 * a setter are up to the implementing device.
 */
#pragma once

#include "base/core/ExperimentUID.h"
#include "base/events/ZEvent.h"
#include "base/events/ZEventArgs.h"

#include <QString>
#include <QVector>

namespace Quorv {

// The settings an output datasheet may declare, each by its element name.
namespace OutputParameter {
// The numbers are written out, so inserting or reordering entries does not shift the others.
enum Enum : int {
    Waveform = 0,
    Frequency = 1,
    DCVoltage = 2,
    Amplitude = 3,
    Percent = 4,
    Offset = 5,
    VoltageLimit = 6,
    CurrentLimit = 7,
    SweepType = 8,
    SweepInitFreq = 9,
    SweepFinalFreq = 10,
    SweepDuration = 11,
    SweepStepFreq = 12,
    Phase = 13,
};
} // namespace OutputParameter

namespace OutputWaveType {
// The enclosing namespace keeps the entries apart: None exists here and in OutputDeviceType, and
// as unscoped enums side by side they would collide.
enum Enum : int {
    None = 0,
    Sine = 1,
    Square = 2,
    Triangle = 3,
    RampUp = 4,
    RampDown = 5,
    PosSquare = 6,
    PosRampUp = 7,
    PosRampDown = 8,
    DC = 9,
    External = 10,
    ModSine = 11,
    ModTriangle = 12,
    ModRampUp = 13,
    ModRampDown = 14,
};
} // namespace OutputWaveType

// Automatic outputs follow sampling.
namespace OutputEnabledType {
enum Enum : int { Off = 0, On = 1, Automatic = 2 };
} // namespace OutputEnabledType

// The ID of the output's datasheet; 5 is the one type whose enable state documents restore.
namespace OutputDeviceType {
// The fixed underlying type int lets a variable hold any other datasheet ID as well, although only
// two values have names.
enum Enum : int { None = 0, RestoredEnableState = 5 };
} // namespace OutputDeviceType

namespace OutputStatus {
enum Enum : int { RMSCurrent = 0, OverCurrent = 1 };
} // namespace OutputStatus

// Stored and forwarded as numbers; their meaning is the device's.
namespace OutputCurrentLimitType {
// Without entries, a value can only come from a cast. The fixed int type makes every int valid
// here, so a device's number passes through unchanged.
enum Enum : int {};
} // namespace OutputCurrentLimitType
namespace OutputSweepType {
enum Enum : int {};
} // namespace OutputSweepType

// The limit is set once at construction, so one handler cannot alter what the next one reads.
// Handlers get the object by reference and should copy the number if they need it later.
class VoltageLimitChangedEventArgs : public ZEventArgs {
public:
    explicit VoltageLimitChangedEventArgs(double limit)
        : mLimit(limit) {}
    double GetVoltageLimit() const { return mLimit; }

private:
    double mLimit;
};

class RMSChangedEventArgs : public ZEventArgs {
public:
    explicit RMSChangedEventArgs(double rms)
        : mRMS(rms) {}
    double GetRMS() const { return mRMS; }

private:
    double mRMS;
};

// Carries the state, not just the fact of a change, so the end of an overcurrent can be announced
// as well as its start.
class OvercurrentChangedEventArgs : public ZEventArgs {
public:
    explicit OvercurrentChangedEventArgs(bool overcurrent)
        : mOvercurrent(overcurrent) {}
    bool IsOvercurrent() const { return mOvercurrent; }

private:
    bool mOvercurrent;
};

// A signal or power output of an interface as the rest of the system sees it. Its interface raises
// the three events; owned by its channel.
class IOutput {
public:
    // Has to be declared, because the deleted copy constructor below suppresses the implicit
    // default one that implementing classes need.
    IOutput() = default;
    // Without copying, an output keeps one identity: subscriptions to its events and the IOutput
    // reference the handlers receive belong to this very object.
    IOutput(const IOutput &) = delete;
    IOutput &operator=(const IOutput &) = delete;
    // Lets an owner destroy the concrete output through an IOutput pointer.
    virtual ~IOutput() = default;

    virtual ExperimentUID GetEUID() const = 0;
    virtual OutputDeviceType::Enum GetOutputDeviceType() const = 0;
    virtual QString GetOutputName() const = 0;
    virtual bool IsStandardOutputType() const = 0;
    virtual bool IsOutputEnabled() const = 0;
    // Tells Automatic apart from On and Off, which the plain bool of IsOutputEnabled cannot.
    virtual OutputEnabledType::Enum GetOutputEnabledType() const = 0;
    virtual double GetOutputVoltage() const = 0;
    virtual bool GetOutputWaveformsSupported(QVector<OutputWaveType::Enum> &waveforms, int &unused) const = 0;
    virtual bool GetOutputParameterSupported(OutputParameter::Enum parameter) const = 0;
    virtual bool GetOutputParameterInfo(OutputParameter::Enum parameter, double &min, double &max, int &first,
                                        int &second) const = 0;
    // Success is returned separately from the value, so no double has to be reserved to mean that
    // there is none.
    virtual bool GetOutputParameterValue(OutputParameter::Enum parameter, double &value) const = 0;
    virtual bool GetOutputParameterPlaceValue(OutputParameter::Enum parameter, int &place) const = 0;
    virtual bool GetOutputParameterDefaults(OutputParameter::Enum parameter, double &value,
                                            int &place) const = 0;
    // Shares one double for both kinds of status, whereas the overcurrent event carries a bool.
    virtual bool GetOutputStatusValue(OutputStatus::Enum status, double &value) const = 0;
    virtual void SetOutputName(const QString &name) = 0;
    virtual bool SetOutputEnabled(bool enabled) = 0;
    // The only setter here that can choose Automatic; SetOutputEnabled knows just on and off.
    virtual bool SetOutputEnabledType(OutputEnabledType::Enum type) = 0;
    virtual bool SetOutputWaveform(OutputWaveType::Enum waveform) = 0;
    virtual bool SetOutputFrequency(double frequency) = 0;
    virtual bool SetOutputScale(double scale) = 0;
    virtual bool SetOutputPhase(double phase) = 0;
    virtual bool SetOutputVoltage(double voltage) = 0;
    virtual bool SetOutputVoltageOffset(double offset) = 0;
    virtual bool SetOutputVoltageLimit(double limit) = 0;
    virtual bool SetOutputCurrentLimitType(OutputCurrentLimitType::Enum type) = 0;
    virtual bool SetOutputSweepType(OutputSweepType::Enum type) = 0;
    virtual bool SetOutputSweepInitialFrequency(double frequency) = 0;
    virtual bool SetOutputSweepFinalFrequency(double frequency) = 0;
    virtual bool SetOutputSweepStepFrequency(double frequency) = 0;
    virtual bool SetOutputSweepDuration(double seconds) = 0;
    // Returns no result, unlike the setters above that report a bool; the getter below reads the
    // setting back.
    virtual void SetResetToZeroForAuto(bool reset) = 0;
    virtual bool GetResetToZeroForAuto() const = 0;

    // Each event passes the output itself as sender, so one handler can serve several outputs and
    // tell them apart.
    ZEvent<IOutput &, VoltageLimitChangedEventArgs &> VoltageLimitChanged;
    ZEvent<IOutput &, RMSChangedEventArgs &> RMSChanged;
    ZEvent<IOutput &, OvercurrentChangedEventArgs &> OvercurrentChanged;
};

} // namespace Quorv
