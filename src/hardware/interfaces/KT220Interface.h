#pragma once

#include "hardware/interfaces/OrvekInterface.h"

#include <memory>

class KT220Driver;

// The legacy KT220: three analog inputs (channels 0-2, gain 1x or 10x; channel 2 only 1x) and two
// digital inputs (channels 3 and 4), on a serial line. Before sampling it tells the interface
// what to sample (the sample state); while sampling it decodes the interface's records into raw
// values for the sensors and digital events for the layer's digital interface. Used on the
// layer's polling thread; no thread of its own.
class KT220Interface : public OrvekInterface {
public:
    static constexpr int BufferSize = 2048;
    static constexpr int MaxEntries = 5;

    KT220Interface();
    ~KT220Interface() override;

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
    ISerialPort *GetSerialDriver() const override;
    bool SetSerialDriver(ISerialPort *port) override;

    bool SendSampleState();
    KT220Driver *GetDriver() const { return mDriver.get(); }
    // The sample list the last sample state set up.
    int GetAnalogCount() const { return mAnalogCount; }
    int GetDigitalCount() const { return mDigitalCount; }
    double GetScale(int entry) const { return entry >= 0 && entry < mAnalogCount ? mScales[entry] : 0.0; }
    OrvekSensor *GetEntrySensor(int entry) const {
        return entry >= 0 && entry < mAnalogCount + mDigitalCount ? mEntries[entry] : nullptr;
    }

    // Timing sensors take both digital inputs; counting sensors send their resolution.
    static bool IsTimingSensor(int id);
    static bool IsCountingSensor(int id);

private:
    // Decodes whole records from the buffer start; false when the stream ended the run.
    void DecodeBuffer();
    int RecordLength(unsigned char first) const;
    void DecodeSample(const unsigned char *record);
    void DecodeDigitalChange(const unsigned char *record);
    void DecodeTiming(const unsigned char *record);
    bool EndMarker();

    std::unique_ptr<KT220Driver> mDriver;
    unsigned char mDigitalStates = 0x0F;
    unsigned char mBuffer[BufferSize] = {};
    int mBuffered = 0;
    bool mOneShot = false;
    int mAnalogCount = 0;
    int mDigitalCount = 0;
    double mScales[3] = {1.0, 1.0, 1.0};
    OrvekSensor *mEntries[MaxEntries] = {};
};
