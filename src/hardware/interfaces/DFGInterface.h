#pragma once

#include "hardware/interfaces/OrvekInterface.h"

class OrvekOutput;
class UsbDriver;

// The USB function generator (type 11): one signal output and no sensors. Every output setting
// goes to the device as one vendor request without data, the number split over value and index;
// once a second the device is asked for its over-current flag and RMS current, which reach the
// output's events when they change. Owned by the hardware layer and used on its polling thread;
// the UsbDriver is borrowed from its manager between SetUsbDriver calls.
class DFGInterface : public OrvekInterface {
public:
    DFGInterface();
    ~DFGInterface() override;

    static void RegisterInterfaceClass();

    // Quorv::IInterface
    Quorv::OutputCollection Outputs() const override;
    UsbDriver *GetUsbDriver() const override { return mUsb; }

    // OrvekInterface
    void PollForConnections() override { PollForStatus(); }
    void PollForData() override { PollForStatus(); }
    bool PreStartSampling() override;
    bool StopSampling() override;
    bool GetOutputStatusValue(OrvekOutput *output, Quorv::OutputStatus::Enum status, double &value) const override;
    bool SetOutputEnabled(OrvekOutput *output) override;
    bool SetOutputWaveform(OrvekOutput *output) override;
    bool SetOutputFrequency(OrvekOutput *output) override;
    bool SetOutputScale(OrvekOutput *output) override;
    bool SetOutputVoltage(OrvekOutput *output) override;
    bool SetOutputVoltageOffset(OrvekOutput *output) override;
    bool SetOutputVoltageLimit(OrvekOutput *output) override;
    bool SetOutputCurrentLimitType(OrvekOutput *output) override;
    bool SetOutputSweepType(OrvekOutput *output) override;
    bool SetOutputSweepInitialFrequency(OrvekOutput *output) override;
    bool SetOutputSweepFinalFrequency(OrvekOutput *output) override;
    bool SetOutputSweepStepFrequency(OrvekOutput *output) override;
    bool SetOutputSweepDuration(OrvekOutput *output) override;
    bool SetUsbDriver(UsbDriver *driver) override;

    // Reads both status values at most once a second and raises the output's events on a change.
    void PollForStatus();
    bool GetOverCurrent();
    quint32 GetRmsCurrent();
    // Sends every setting of the output, after enabling it first when asked.
    void SendStateToHardware(bool withEnable);
    // The code request 0x40 carries for a waveform.
    static int WaveformCode(Quorv::OutputWaveType::Enum waveform);

private:
    OrvekOutput *ChannelOutput() const;
    // A 32-bit number as value (low half) and index (high half).
    bool Send(int request, qint64 number);

    UsbDriver *mUsb = nullptr; // borrowed
    qint64 mLastStatusPoll = 0;
    bool mOverCurrent = false;
    quint32 mRmsCurrent = 0;
};
