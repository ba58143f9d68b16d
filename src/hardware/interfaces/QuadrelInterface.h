#pragma once

#include "hardware/interfaces/OrvekInterface.h"

#include <memory>

class QuadrelDriver;
class QuadrelDigitalInterface;
class ZTimer;
class ZTimerElapsedEventArgs;

// One USB interface or data logger of the Quadrel family (types 3, 4, 5, 7, 8, 16, 17, 21, 25, 26):
// detects the smart sensors on its ports, reads their datasheets from sensor memory, configures
// their sampling and drains its driver's channel queues into the sensors' macros (a digital
// adapter's stream into the adapter interface). The Trekkon logger's own logs are replayed as runs
// when it is attached. Owned by the hardware layer and used on its polling thread; the driver's
// stream thread fills the queues in parallel.
class QuadrelInterface : public OrvekInterface {
public:
    explicit QuadrelInterface(ZData::InterfaceType::Enum type);
    ~QuadrelInterface() override;

    // Adds the creation rows of the Quadrel types (and of type 6, the handheld logger).
    static void RegisterInterfaceClasses();

    // OrvekInterface
    UsbDriver *GetUsbDriver() const override;
    int GetBatteryPercent(bool *flag1, bool *flag2) override;
    bool KeepDisconnectedInterface() const override;
    QString GetSerialPortName() const override;
    void PollForConnections() override;
    void PollForData() override;
    bool PreStartSampling() override;
    bool StartSampling(int offset) override;
    bool StopSampling() override;
    double ReadOneValue(OrvekMeasurement *measurement) override;
    int GetValidityBits(OrvekSensor *sensor) override;
    double ValidateSamplePeriod(OrvekSensor *sensor, double period, bool fast) override;
    bool GetPossibleSensors(int channelID, NameValuePairVector &sensors) override;
    bool SetUsbDriver(UsbDriver *usb) override;
    bool ReadSensorFactoryCalData(int port, int count, QVector<double> &values) override;
    bool ReadSensorDatasheet(int port, QDomElement &sheet) override;
    bool TareSensor(int port) override;
    bool ReadRawUserCalDataFromSensor(int port, int length, void *data) override;
    bool WriteRawUserCalDataToSensor(int port, int length, const void *data) override;
    bool ReadSpiDataFromSensor(int port, int length, void *data) override;
    bool WriteSpiDataToSensor(int port, int length, const void *data) override;
    bool ReadOneSpiSampleFromSensor(int port, int length, void *data) override;
    bool SetDigitalAdapterMode(OrvekSensor *adapter, int mode, int size) override;

    virtual void PollBatteryLevel(ZTimer &timer, ZTimerElapsedEventArgs &args);
    virtual QuadrelDriver *GetQuadrelDriver() const { return mDriver.get(); }

    bool SetGain(OrvekSensor *sensor, int gain, int which);
    // Reads the Trekkon logger's files and replays each log as a run; true when the download
    // was accepted.
    bool RetrieveLoggedTrekkonData();
    int GetUsbProductID() const { return mUsbProductID; }
    // Takes a battery timer (owned): its elapsed event polls the battery.
    void SetBatteryTimer(std::unique_ptr<ZTimer> timer);

private:
    // The channel index of a sensor on this interface; -1 when it is on none.
    int ChannelOf(const OrvekSensor *sensor) const;
    bool ConfigureChannel(int port, OrvekInterfaceChannel *channel);
    bool ArmTrigger(int port, OrvekSensor *sensor, double period);
    // The trigger fired on a sensor's channel: stop everything and fetch the buffered samples.
    bool FetchTriggerBuffer(int port, OrvekSensor *sensor);
    void ReportStreamError();
    QuadrelDigitalInterface *DigitalInterface() const;
    // Replays one Trekkon log file through the logged sensors.
    void ReplayTrekkonLog(const QByteArray &file, const OrvekSensorVector &sensors, bool flag);

    std::unique_ptr<QuadrelDriver> mDriver;
    std::unique_ptr<ZTimer> mBatteryTimer;
    bool mSamplingErrorReported = false;
    bool mSampling = false;
    bool mPollsConnectedBits = false;
    int mBatteryLevel = -1;
    bool mBatteryFlag1 = false;
    bool mBatteryFlag2 = false;
    bool mLinkFirmwareMajor1 = false;
    int mUsbProductID = 0;
};
