/*
 * Turns the settings of the first channel's output into scaled integers and writes them over USB
 * control requests, and caches two status readings that come back the same way. The setters read
 * the current value from the output object, so a caller changes the output first and then calls
 * the matching setter. They all end in Send, which fails while no driver is attached. Attaching a
 * driver pushes the complete state once, and PollForStatus later refreshes the cached readings and
 * raises events from them.
 */
#include "hardware/interfaces/DFGInterface.h"

#include "hardware/core/InterfaceClassTable.h"
#include "hardware/sensors/OrvekOutput.h"

#include "base/timers/ZSystemUtility.h"
#include "devicecomm/usb/UsbDriver.h"

#include <QtEndian>

#include <cmath>

namespace {

constexpr int WaveformRequest = 0x40;
constexpr int EnableRequest = 0x41;
constexpr int FrequencyRequest = 0x42;
constexpr int VoltageRequest = 0x43;
constexpr int ScaleRequest = 0x44;
constexpr int ScaleSecondRequest = 0x45;
constexpr int MagnitudeRequest = 0x46;
constexpr int OffsetRequest = 0x47;
constexpr int LimitRequest = 0x48;
constexpr int CurrentLimitRequest = 0x49;
constexpr int SweepTypeRequest = 0x4A;
constexpr int SweepInitialRequest = 0x4B;
constexpr int SweepFinalRequest = 0x4C;
constexpr int SweepStepRequest = 0x4D;
constexpr int SweepDurationRequest = 0x4E;
constexpr int OverCurrentRequest = 0x60;
constexpr int RmsCurrentRequest = 0x61;

qint64 Scaled(double value, double factor) {
    return qint64(std::trunc(value * factor));
}

} // namespace

DFGInterface::DFGInterface() {
    SetInterfaceType(ZData::InterfaceType::DigitalFunctionGenerator);
    BuildFromDatasheet(ZData::InterfaceType::DigitalFunctionGenerator);
    SetNameTag(QStringLiteral("DFG"));
}

DFGInterface::~DFGInterface() = default;

void DFGInterface::RegisterInterfaceClass() {
    InterfaceClassRow row;
    row.mFirstType = row.mLastType = ZData::InterfaceType::DigitalFunctionGenerator;
    // The row covers a single type, so the factory ignores both arguments. It hands out a bare new
    // object and keeps no reference to it.
    row.mCreate = [](ZData::InterfaceType::Enum, ZData::InterfaceSubType::Enum) -> OrvekInterface * {
        return new DFGInterface();
    };
    InterfaceClassTable::Instance().AddRow(row);
}

Quorv::OutputCollection DFGInterface::Outputs() const {
    Quorv::OutputCollection outputs;
    for (OrvekInterfaceChannel *channel : GetChannelList()) {
        if (OrvekOutput *output = channel->GetOrvekOutput())
            outputs.append(output);
    }
    return outputs;
}

// Null both for an empty channel list and for a first channel without an output, so callers must
// check the result.
OrvekOutput *DFGInterface::ChannelOutput() const {
    const OrvekInterfaceChannels &channels = GetChannelList();
    return channels.isEmpty() ? nullptr : channels.at(0)->GetOrvekOutput();
}

bool DFGInterface::Send(int request, qint64 number) {
    if (!mUsb)
        return false;
    // Keeps the low 32 bits, which leaves negative numbers in two's complement. A frequency of 100
    // scales to 100000 = 0x186A0 and goes out as value 0x86A0, index 1; an offset of -2.5 scales
    // to -2500 = 0xFFFFF63C and goes out as value 0xF63C, index 0xFFFF. Larger numbers lose their
    // upper bits.
    const quint32 bits = quint32(number & 0xFFFFFFFF);
    return mUsb->VendorRequestOut(request, int(bits & 0xFFFF), int(bits >> 16), nullptr, 0);
}

// Several waveforms share code 0 with Sine, so a code can't be mapped back to one waveform. The
// return after the switch catches numbers outside the listed enumerators.
int DFGInterface::WaveformCode(Quorv::OutputWaveType::Enum waveform) {
    using namespace Quorv::OutputWaveType;
    switch (waveform) {
    case Sine: return 0;
    case Square: return 1;
    case Triangle: return 2;
    case RampUp: return 3;
    case RampDown: return 4;
    case PosSquare:
    case PosRampUp:
    case PosRampDown: return 0;
    case DC: return 5;
    case External: return 6;
    case ModSine: return 7;
    case ModTriangle: return 8;
    case ModRampUp: return 9;
    case ModRampDown: return 10;
    case None: return 0;
    }
    return 0;
}

bool DFGInterface::SetUsbDriver(UsbDriver *driver) {
    // Must be stored before SendStateToHardware, since Send tests this pointer. Null detaches the
    // device and sends nothing.
    mUsb = driver;
    if (!driver) {
        SetDeviceValue(0);
        return true;
    }
    SetDeviceValue(driver->GetProductID());
    // The results of the individual requests are dropped, so a true return means the driver was
    // accepted, not that the device took each setting.
    SendStateToHardware(true);
    return true;
}

void DFGInterface::SendStateToHardware(bool withEnable) {
    OrvekOutput *output = ChannelOutput();
    if (!output)
        return;
    // For an enabled output this makes SetOutputEnabled call back here with false, which sends the
    // settings, then the enable request; the settings below then go out a second time. Passing
    // false is what ends the recursion.
    if (withEnable)
        SetOutputEnabled(output);
    SetOutputWaveform(output);
    SetOutputFrequency(output);
    SetOutputScale(output);
    SetOutputVoltage(output);
    SetOutputVoltageOffset(output);
    SetOutputVoltageLimit(output);
    SetOutputCurrentLimitType(output);
    SetOutputSweepType(output);
    SetOutputSweepInitialFrequency(output);
    SetOutputSweepFinalFrequency(output);
    SetOutputSweepStepFrequency(output);
    SetOutputSweepDuration(output);
}

bool DFGInterface::SetOutputEnabled(OrvekOutput *output) {
    if (!output || !mUsb)
        return false;
    // The device starts with whatever it holds: it gets every setting before it is switched on.
    if (output->IsOutputEnabled())
        SendStateToHardware(false);
    // The request carries 0 for an enabled output and 1 for a disabled one. Only this request
    // decides the result; failures among the settings sent before it are not reported.
    return Send(EnableRequest, output->IsOutputEnabled() ? 0 : 1);
}

bool DFGInterface::SetOutputWaveform(OrvekOutput *output) {
    return output && Send(WaveformRequest, WaveformCode(output->GetOutputWaveform()));
}

bool DFGInterface::SetOutputFrequency(OrvekOutput *output) {
    return output && Send(FrequencyRequest, Scaled(output->GetOutputFrequency(), 1000));
}

bool DFGInterface::SetOutputScale(OrvekOutput *output) {
    if (!output)
        return false;
    // Hundredths, unlike the thousandths used for voltages and frequencies: 0.5 becomes 50. Both
    // scale requests get the same number, and the second is skipped if the first fails.
    const qint64 scale = Scaled(output->GetOutputScale(), 100);
    return Send(ScaleRequest, scale) && Send(ScaleSecondRequest, scale);
}

bool DFGInterface::SetOutputVoltage(OrvekOutput *output) {
    if (!output)
        return false;
    const double volts = output->GetOutputVoltage();
    // The signed voltage and its magnitude travel separately: -2.5 sends -2500 and then 2500. A
    // failed first request suppresses the second.
    return Send(VoltageRequest, Scaled(volts, 1000)) && Send(MagnitudeRequest, Scaled(std::fabs(volts), 1000));
}

bool DFGInterface::SetOutputVoltageOffset(OrvekOutput *output) {
    return output && Send(OffsetRequest, Scaled(output->GetOutputVoltageOffset(), 1000));
}

bool DFGInterface::SetOutputVoltageLimit(OrvekOutput *output) {
    return output && Send(LimitRequest, Scaled(output->GetOutputVoltageLimit(), 1000));
}

bool DFGInterface::SetOutputCurrentLimitType(OrvekOutput *output) {
    if (!output)
        return false;
    const int type = int(output->GetOutputCurrentLimitType());
    // In decimal, type 2 sends 1500, type 1 sends 1100 and any other type 550.
    return Send(CurrentLimitRequest, type == 2 ? 0x5DC : type == 1 ? 0x44C : 0x226);
}

bool DFGInterface::SetOutputSweepType(OrvekOutput *output) {
    return output && Send(SweepTypeRequest, int(output->GetOutputSweepType()));
}

bool DFGInterface::SetOutputSweepInitialFrequency(OrvekOutput *output) {
    return output && Send(SweepInitialRequest, Scaled(output->GetOutputSweepInitialFrequency(), 1000));
}

bool DFGInterface::SetOutputSweepFinalFrequency(OrvekOutput *output) {
    return output && Send(SweepFinalRequest, Scaled(output->GetOutputSweepFinalFrequency(), 1000));
}

bool DFGInterface::SetOutputSweepStepFrequency(OrvekOutput *output) {
    return output && Send(SweepStepRequest, Scaled(output->GetOutputSweepStepFrequency(), 1000));
}

bool DFGInterface::SetOutputSweepDuration(OrvekOutput *output) {
    // Factor 1 drops the fraction, so 2.9 is sent as 2.
    return output && Send(SweepDurationRequest, Scaled(output->GetOutputSweepDuration(), 1));
}

bool DFGInterface::GetOverCurrent() {
    quint8 reply[4] = {};
    int received = 0;
    // A missing driver, a failed request and a reply shorter than four bytes all read as no
    // over-current.
    if (!mUsb || !mUsb->VendorRequestIn(OverCurrentRequest, 0, 0, reply, 4, &received) || received != 4)
        return false;
    return qFromLittleEndian<quint32>(reply) != 0;
}

quint32 DFGInterface::GetRmsCurrent() {
    quint8 reply[4] = {};
    int received = 0;
    if (!mUsb || !mUsb->VendorRequestIn(RmsCurrentRequest, 0, 0, reply, 4, &received) || received != 4)
        return 0;
    // The reply is little-endian whatever the host's byte order: bytes E8 03 00 00 give 1000. Zero
    // also stands for a failed read, so the caller can't tell the two apart.
    return qFromLittleEndian<quint32>(reply);
}

void DFGInterface::PollForStatus() {
    OrvekOutput *output = ChannelOutput();
    if (!output)
        return;
    const qint64 now = ZSystemUtility::GetTickCountMilliseconds();
    // Both polling entry points share this timestamp, so calling them in turn doesn't double the
    // traffic. Exactly 1000 ms still counts as too early.
    if (now - mLastStatusPoll <= 1000)
        return;
    // Set before the requests, so a failing device is also left alone until the next interval.
    mLastStatusPoll = now;
    const bool overCurrent = GetOverCurrent();
    if (overCurrent != mOverCurrent) {
        // The cached value changes before the event is raised, so a handler that calls
        // GetOutputStatusValue gets the new state.
        mOverCurrent = overCurrent;
        Quorv::OvercurrentChangedEventArgs args(overCurrent);
        output->OvercurrentChanged.Raise(*output, args);
    }
    const quint32 rms = GetRmsCurrent();
    if (rms != mRmsCurrent) {
        mRmsCurrent = rms;
        // The comparison uses the raw integer; listeners get it divided by 1000, so 1234 arrives
        // as 1.234.
        Quorv::RMSChangedEventArgs args(rms / 1000.0);
        output->RMSChanged.Raise(*output, args);
    }
}

// Answers from the values of the last poll without USB traffic. For other statuses it returns
// false and leaves value untouched.
bool DFGInterface::GetOutputStatusValue(OrvekOutput *, Quorv::OutputStatus::Enum status, double &value) const {
    switch (status) {
    case Quorv::OutputStatus::RMSCurrent: value = mRmsCurrent / 1000.0; return true;
    case Quorv::OutputStatus::OverCurrent: value = mOverCurrent ? 1.0 : 0.0; return true;
    }
    return false;
}

bool DFGInterface::PreStartSampling() {
    // Covers the whole channel list by inclusive indexes; with no channels the range is 0 to -1.
    // StopSampling passes the same range with false before the base class stops.
    EnableAutoOutputs(0, GetChannelList().size() - 1, true);
    return true;
}

bool DFGInterface::StopSampling() {
    EnableAutoOutputs(0, GetChannelList().size() - 1, false);
    return OrvekInterface::StopSampling();
}
