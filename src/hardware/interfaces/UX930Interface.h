#pragma once

#include "hardware/interfaces/OrvekInterface.h"

#include <QByteArray>
#include <QVector>

#include <memory>

class UX930Driver;
class OrvekTriggerState;

// The universal USB interfaces: the UX930 (type 13) and the smaller UX640 (type 22), with Quadrel
// ports for smart sensors, analog inputs with gain, digital inputs, a signal generator and, on the
// UX930, an expansion port. It knows each model's fixed channel layout, turns the sensors'
// settings into one batched parameter request, and decodes the device's block stream: analog
// frames become volts (converter offsets removed, converter pairs aligned in time), digital words
// become edge events, counts and echo times, and smart-sensor blocks go to their sensors. Owned by
// the hardware layer and used on its polling thread; the driver's sample thread only fills the
// driver's queue.
class UX930Interface : public OrvekInterface {
public:
    explicit UX930Interface(ZData::InterfaceType::Enum type);
    ~UX930Interface() override;

    static void RegisterInterfaceClasses();

    // Quorv::IInterface
    Quorv::OutputCollection Outputs() const override;
    UsbDriver *GetUsbDriver() const override;
    bool IsExpansionPortActive() const override { return mExpansionPortActive; }
    void SetExpansionPortActive(bool active) override;
    bool HasExpansionPortOutputs() const override;
    int GetExpansionPortChannelBase() const override { return mIsUX930 ? 27 : 0; }
    QString GetSerialPortName() const override;

    // OrvekInterface
    void PollForConnections() override;
    void PollForData() override;
    bool PreStartSampling() override;
    bool StartSampling(int argument) override;
    bool StopSampling() override;
    double ReadOneValue(OrvekMeasurement *measurement) override;
    int GetValidityBits(OrvekSensor *sensor) override;
    double ValidateSamplePeriod(OrvekSensor *sensor, double period, bool roundUp) override;
    bool GetPossibleSensors(int channelID, NameValuePairVector &sensors) override;
    bool CanAutoAddSensor(int channel, int sensorID) override;
    void OnSensorAddedOrRemoved() override { BuildAnalogSourceList(); }
    Quorv::SensorCollection GetSensorsWithAssociatedSampleRates(const Quorv::ISensor *sensor) override;
    bool GetOutputStatusValue(OrvekOutput *output, Quorv::OutputStatus::Enum status, double &value) const override;
    bool SetOutputEnabled(OrvekOutput *output) override;
    bool SetOutputAutoEnable(OrvekOutput *output) override;
    bool SetOutputWaveform(OrvekOutput *output) override;
    bool SetOutputFrequency(OrvekOutput *output) override;
    bool SetOutputPhase(OrvekOutput *output) override;
    bool SetOutputVoltage(OrvekOutput *output) override;
    bool SetOutputVoltageOffset(OrvekOutput *output) override;
    bool SetOutputCurrentLimitType(OrvekOutput *output) override;
    bool SetOutputSweepType(OrvekOutput *output) override;
    bool SetOutputSweepInitialFrequency(OrvekOutput *output) override;
    bool SetOutputSweepFinalFrequency(OrvekOutput *output) override;
    bool SetOutputSweepStepFrequency(OrvekOutput *output) override;
    bool SetOutputSweepDuration(OrvekOutput *output) override;
    bool ResetExpansionPortOutputs() override;
    bool Open(QDomElement &element) override;
    bool Save(QDomElement &element) override;
    bool SetUsbDriver(UsbDriver *driver) override;
    bool ReadSensorFactoryCalData(int channel, int count, QVector<double> &values) override;
    bool ReadSensorDatasheet(int channel, QDomElement &sheet) override;
    bool CanWriteSensorIDToSensor(int channel) const override;
    int ReadSensorIDFromSensor(int channel) const override;
    bool WriteSensorIDToSensor(int channel, int id) override;
    bool TareSensor(int channel) override;
    bool ReadRawUserCalDataFromSensor(int channel, int length, void *data) override;
    bool WriteRawUserCalDataToSensor(int channel, int length, const void *data) override;
    bool ReadSpiDataFromSensor(int channel, int length, void *data) override;
    bool WriteSpiDataToSensor(int channel, int length, const void *data) override;
    bool ReadOneSpiSampleFromSensor(int channel, int length, void *data) override;
    bool SetDigitalAdapterMode(OrvekSensor *sensor, int mode, int size) override;

    // The channels the converters visit, in order; on the UX930 22 marks an empty slot.
    void BuildAnalogSourceList();
    const QByteArray &GetAnalogSourceList() const { return mAnalogSources; }
    // Reads the converter offsets (and on the UX640 the output offsets); run false only clears them.
    bool CalibrateKQAnalogChannels(bool run);
    // The converter timing nearest a period for n converter pairs: the period the device runs at,
    // with its sub-sample count and clock period in ns.
    double GetValidKQSamplePeriod(double period, int sourceCount, bool roundUp, int *subSamples, int *clockNs) const;
    // Converter volts as the sensor on the channel sees them (gain, dividers, current shunt).
    double GetActualKQVoltage(double volts, int channel) const;
    int GetOutputChannel(OrvekOutput *output) const;
    bool IsUX930() const { return mIsUX930; }
    UX930Driver *GetDriver() const { return mDriver.get(); }
    double GetConverterOffset(int converter) const { return mConverterOffsets[converter & 1]; }
    double GetCurrentOffset() const { return mCurrentOffset; }
    double GetConverterClockPeriod() const { return mClockPeriod; }
    double GetAnalogSamplePeriod() const { return mAnalogPeriod; }
    quint32 GetTimeWrapCount() const { return mWrapCount; }
    // An edge's time on the sampling clock: each wrap marker stands for 60 s.
    static double EdgeTime(quint32 wraps, quint32 micros) { return wraps * 60.0 + micros / 1e6; }

    // The channel layout of the model.
    struct Layout {
        int firstQuadrel, lastQuadrel;
        int firstAnalogInput, lastAnalogInput;
        int firstAnalog, lastAnalog;
        int firstPeriod, lastPeriod;
        int firstDigital, lastDigital;
        int firstDigitalInput, lastDigitalInput;
        int firstOutput, lastOutput;
        int firstTimed, lastTimed;
        int firstDerived, lastDerived;
        int derivedOffset;
    };
    const Layout &GetLayout() const { return mLayout; }

private:
    OrvekInterfaceChannel *Channel(int index) const;
    OrvekSensor *SensorOn(int index) const;
    int IndexOf(const OrvekSensor *sensor) const;
    static bool In(int index, int first, int last) { return index >= first && index <= last; }
    bool IsOutputSetterChannel(int channel) const { return In(channel, mLayout.firstOutput, mLayout.lastOutput); }
    bool SendSensorCommand(int channel, const QByteArray &bytes);
    bool ReadSensorReply(int channel, void *buffer, int length);
    void ConfigureDigitalChannels();
    bool ConfigureQuadrelPorts();
    bool ConfigureHardwareTrigger();
    // Stream decoding.
    void StopOnStreamError(int code);
    void HandleBlock(int type, int length);
    void HandleAnalogBlock(const quint8 *payload, int length, bool sums);
    void HandleDigitalBlock(const quint8 *payload, int length);
    void HandleQuadrelBlock(int port, const quint8 *payload, int length);
    void FetchQuadrelTrigger(int port, OrvekSensor *sensor);
    // One source position's conversion over a block: its converter offset, whether its pair is
    // moved back in time and by how much, and its last sample.
    struct Lane {
        double offset = 0.0;
        bool addCurrent = false;
        bool align = false;
        double keep = 1.0;
        double previous = 0.0;
        bool have = false;
    };
    Lane LaneOf(int position) const;
    void KeepLane(const Lane &lane, int position);
    double ConvertAndAlign(double raw, Lane &lane) const;
    // Converter volts to the sensor's volts: multiplier * v / divisor.
    struct ActualScale {
        double multiplier, divisor;
    };
    ActualScale ActualScaleOf(int channel) const;

    std::unique_ptr<UX930Driver> mDriver;
    bool mIsUX930 = true;
    Layout mLayout{};
    QByteArray mBlock; // the payload being decoded
    quint32 mPendingHeader = 0;
    QByteArray mAnalogSources;
    quint32 mWrapCount = 0;
    quint32 mDetectedChannels = 0;
    bool mSampling = false;
    bool mFirstBlock = false;
    bool mStreamErrorReported = false;
    double mClockPeriod = 0.0;
    double mAnalogPeriod = 0.0;
    double mPreviousSamples[10] = {};
    bool mHavePrevious[10] = {}; // a position's first sample after the start is not aligned
    double mLastRequestedPeriod = 0.0;
    double mGains[4] = {1, 1, 1, 1};
    double mConverterOffsets[2] = {0, 0};
    double mCurrentOffset = 0.0;
    QVector<double> mVolts;
    bool mExpansionPortActive = false;
    // The first count of each rotary sensor's channel pair, kept per interface.
    QVector<qint32> mRotaryFirst;
    int mUsbProductID = 0;
};
