#pragma once

#include "devicecomm/wireless/OrvekBLEDriver.h"
#include "hardware/interfaces/OrvekInterface.h"

#include <memory>

class OhausBalanceDriver;

// A laboratory balance as an interface of one channel carrying the balance sensor, whose raw
// samples are weights in grams (8-byte doubles). Reached over a serial port the hardware layer
// hands over, or over Bluetooth LE by name; every connection gets a new driver.
class OhausInterface : public OrvekInterface, public IOrvekBLEDriverEvents {
public:
    static constexpr int BalanceSensorID = 3002;

    OhausInterface();
    ~OhausInterface() override;

    static void RegisterInterfaceClasses();

    bool ConnectToHardware(const QString &name) override;
    bool IsConnectedToHardware() const override;
    QString GetSerialPortName() const override;
    void PollForConnections() override;
    void PollForData() override;
    bool PreStartSampling() override;
    bool StartSampling(int start) override;
    bool StopSampling() override;
    // NaN when the balance gave no reading: a silent balance is no weight of 0 g.
    double ReadOneValue(OrvekMeasurement *measurement) override;
    // Whole seconds, at least one: the balance is asked at most once a second.
    double ValidateSamplePeriod(OrvekSensor *sensor, double period, bool flag) override;
    bool GetPossibleSensors(int channelID, NameValuePairVector &sensors) override;
    ISerialPort *GetSerialDriver() const override;
    bool SetSerialDriver(ISerialPort *port) override;

    OhausBalanceDriver *GetDriver() const { return mDriver.get(); }

    // IOrvekBLEDriverEvents
    void OnRecvBatteryInfo(int, int, bool, bool, bool) override {}
    void OnRecvSensorID(int, int) override {}
    void OnSyncDone() override {}
    void OnInterfaceConnected() override {}
    void OnInterfaceDisconnected(int reason) override;
    void OnInterfaceRemoved() override {}
    void OnAccessoryDetected(bool) override {}
    void OnError(int source, int code) override;
    void OnError(int code) override;

private:
    OrvekSensor *BalanceSensor() const;
    void DeleteDriver();

    std::unique_ptr<OhausBalanceDriver> mDriver;
};
