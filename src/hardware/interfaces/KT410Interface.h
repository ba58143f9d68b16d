#pragma once

#include "hardware/interfaces/OrvekInterface.h"

#include <QByteArray>

#include <memory>
#include <set>
#include <vector>

class KT410Driver;

namespace Quorv {
class IQuorv;
class SensorEventArgs;
} // namespace Quorv

// The legacy KT410: analog ports (channels 0-4; channel 3 takes only the output's pair sensor),
// four digital ports (channels 5-8) and a signal output (channel 9), over USB or a serial line.
// Before sampling it sends one 32-byte setup block; while sampling it decodes the device's records
// into raw values for the sensors and digital events for the layer's digital interface. Used on
// the layer's polling thread and the GUI thread; the USB driver's own thread only fills its queue.
class KT410Interface : public OrvekInterface {
public:
    static constexpr int BufferSize = 2048;
    static constexpr int SetupSize = 32;
    static constexpr int OutputChannel = 9;

    // One value slot of a sample record: the device's channel code, the gain's scale and whose it is.
    struct Entry {
        int mCode = 0;
        double mScale = 1.0;
        OrvekSensor *mSensor = nullptr;
    };

    KT410Interface();
    ~KT410Interface() override;

    static void RegisterInterfaceClasses();

    bool ConnectToHardware(const QString &name) override;
    bool KeepDisconnectedInterface() const override { return true; }
    void PollForConnections() override {}
    void PollForData() override;
    bool PreStartSampling() override;
    bool StartSampling(int start) override;
    bool StopSampling() override;
    double ReadOneValue(OrvekMeasurement *measurement) override;
    double ValidateSamplePeriod(OrvekSensor *sensor, double period, bool flag) override;
    bool GetPossibleSensors(int channelID, NameValuePairVector &sensors) override;
    Quorv::SensorCollection GetSensorsWithAssociatedSampleRates(const Quorv::ISensor *sensor) override;
    UsbDriver *GetUsbDriver() const override;
    bool SetUsbDriver(UsbDriver *driver) override;
    ISerialPort *GetSerialDriver() const override;
    bool SetSerialDriver(ISerialPort *port) override;

    Quorv::OutputCollection Outputs() const override;
    int GetOutputChannel(OrvekOutput *output) const;
    bool GetOutputStatusValue(OrvekOutput *output, Quorv::OutputStatus::Enum status, double &value) const override;
    bool SetOutputEnabled(OrvekOutput *output) override;
    bool SetOutputWaveform(OrvekOutput *output) override;
    bool SetOutputFrequency(OrvekOutput *output) override;
    bool SetOutputVoltage(OrvekOutput *output) override;

    bool SendSampleState();
    KT410Driver *GetDriver() const { return mDriver.get(); }
    // What the last setup sent.
    QByteArray GetSetupBlock() const { return mSetup; }
    const std::vector<Entry> &GetEntries() const { return mEntries; }
    int GetAnalogCount() const { return mAnalogCount; }
    int GetDigitalCount() const { return mDigitalCount; }
    int GetSamplePeriod() const { return mSamplePeriod; }
    int GetPortMode(int port) const { return port >= 0 && port < 4 ? mPortModes[port] : 0; }
    int GetTotalReceived() const { return mTotalReceived; }

    // The block's last byte: the bitwise NOT of the 8-bit sum of the others.
    static void SetChecksum(unsigned char block[SetupSize]);

private:
    void OnSensorAdded(Quorv::IQuorv &hardware, Quorv::SensorEventArgs &args);
    void OnSensorRemoved(Quorv::IQuorv &hardware, Quorv::SensorEventArgs &args);
    void ChangeVoltageLimit(Quorv::SensorEventArgs &args, double limit);
    OrvekSensor *SensorOn(int channel) const;
    bool HasSensorOnAnalogPorts(int id) const;
    // The digital port mode (0-5) a port takes with this sensor (or none).
    int ChooseMode(OrvekSensor *sensor) const;
    void DecodeBuffer();
    void DecodeSample(const unsigned char *record);
    void DecodeDigitalEvent(const unsigned char *record);
    void DecodeTimer(const unsigned char *record);
    void OverflowMarker();
    bool SendSetup(const unsigned char block[SetupSize]);
    bool IsSignalOutput(OrvekOutput *output) const;

    std::unique_ptr<KT410Driver> mDriver;
    int mDigitalStates = 0x0F;
    unsigned char mBuffer[BufferSize] = {};
    int mBuffered = 0;
    int mSamplePeriod = 0; // µs
    int mTotalReceived = 0;
    std::vector<Entry> mEntries; // analog entries first, then the digital ones
    int mAnalogCount = 0;
    int mDigitalCount = 0;
    std::vector<int> mDigitalPorts;
    int mPortModes[4] = {};
    std::set<const OrvekSensor *> mFirstValueSeen; // digital sensors whose first count is a start value
    QByteArray mSetup;
    bool mOneShot = false;
};
