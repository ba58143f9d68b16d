#pragma once

#include "hardware/sensors/IOutput.h"

#include <QMap>

class OrvekInterface;
class QDomElement;

// The range of one output setting as the output datasheet gives it.
struct OutputParameterInfo {
    double mMin = 0.0;
    double mMax = 0.0;
    int mFirst = -3;
    int mSecond = 5;
};

// A signal or power output of an interface: its settings, the settings and ranges its datasheet
// supports, and the forwarding of every change to the interface that drives the device. Owned by
// its channel (or the hardware layer's removed outputs); used on the thread that calls it.
class OrvekOutput : public Quorv::IOutput {
public:
    explicit OrvekOutput(Quorv::OutputDeviceType::Enum type);
    ~OrvekOutput() override;

    bool BuildFromDatasheet(Quorv::OutputDeviceType::Enum type);

    OrvekInterface *GetInterface() const { return mInterface; }
    void SetInterface(OrvekInterface *interface) { mInterface = interface; }

    // Quorv::IOutput
    ExperimentUID GetEUID() const override { return mEUID; }
    Quorv::OutputDeviceType::Enum GetOutputDeviceType() const override { return mDeviceType; }
    QString GetOutputName() const override { return mName; }
    bool IsStandardOutputType() const override { return mStandardType; }
    bool IsOutputEnabled() const override { return mEnabled; }
    Quorv::OutputEnabledType::Enum GetOutputEnabledType() const override { return mEnabledType; }
    double GetOutputVoltage() const override { return mVoltage; }
    bool GetOutputWaveformsSupported(QVector<Quorv::OutputWaveType::Enum> &waveforms,
                                     int &unused) const override;
    bool GetOutputParameterSupported(Quorv::OutputParameter::Enum parameter) const override;
    bool GetOutputParameterInfo(Quorv::OutputParameter::Enum parameter, double &min, double &max, int &first,
                                int &second) const override;
    bool GetOutputParameterValue(Quorv::OutputParameter::Enum parameter, double &value) const override;
    bool GetOutputParameterPlaceValue(Quorv::OutputParameter::Enum parameter, int &place) const override;
    bool GetOutputParameterDefaults(Quorv::OutputParameter::Enum parameter, double &value,
                                    int &place) const override;
    bool GetOutputStatusValue(Quorv::OutputStatus::Enum status, double &value) const override;
    void SetOutputName(const QString &name) override;
    bool SetOutputEnabled(bool enabled) override;
    bool SetOutputEnabledType(Quorv::OutputEnabledType::Enum type) override;
    bool SetOutputWaveform(Quorv::OutputWaveType::Enum waveform) override;
    bool SetOutputFrequency(double frequency) override;
    bool SetOutputScale(double scale) override;
    bool SetOutputPhase(double phase) override;
    bool SetOutputVoltage(double voltage) override;
    bool SetOutputVoltageOffset(double offset) override;
    bool SetOutputVoltageLimit(double limit) override;
    bool SetOutputCurrentLimitType(Quorv::OutputCurrentLimitType::Enum type) override;
    bool SetOutputSweepType(Quorv::OutputSweepType::Enum type) override;
    bool SetOutputSweepInitialFrequency(double frequency) override;
    bool SetOutputSweepFinalFrequency(double frequency) override;
    bool SetOutputSweepStepFrequency(double frequency) override;
    bool SetOutputSweepDuration(double seconds) override;
    void SetResetToZeroForAuto(bool reset) override { mResetToZeroForAuto = reset; }
    bool GetResetToZeroForAuto() const override { return mResetToZeroForAuto; }

    double GetOutputFrequency() const { return mFrequency; }
    double GetOutputPhase() const { return mPhase; }
    double GetOutputScale() const { return mScale; }
    double GetOutputVoltageOffset() const { return mVoltageOffset; }
    double GetOutputVoltageLimit() const { return mVoltageLimit; }
    Quorv::OutputWaveType::Enum GetOutputWaveform() const { return mWaveform; }
    Quorv::OutputCurrentLimitType::Enum GetOutputCurrentLimitType() const { return mCurrentLimitType; }
    Quorv::OutputSweepType::Enum GetOutputSweepType() const { return mSweepType; }
    double GetOutputSweepInitialFrequency() const { return mSweepInitialFrequency; }
    double GetOutputSweepFinalFrequency() const { return mSweepFinalFrequency; }
    double GetOutputSweepStepFrequency() const { return mSweepStepFrequency; }
    double GetOutputSweepDuration() const { return mSweepDuration; }

    // Keeps voltage and offset within the voltage limit; only with a "VoltageLimit" parameter.
    void LimitVoltages();
    bool ResetToZeroForAuto();

    // A document's "Output" is outside input: numbers that are not finite keep the built values,
    // the others are clamped to their parameter's range, then the voltages are limited.
    bool Open(QDomElement &element);
    void Save(QDomElement &element) const;

private:
    // Stores through store and forwards through send, as every parameter setter does.
    bool ApplySetting(bool (OrvekInterface::*send)(OrvekOutput *));
    void RaiseEnabledChanged();
    // The value clamped to the parameter's range when the datasheet declares it.
    double Clamped(Quorv::OutputParameter::Enum parameter, double value) const;

    OrvekInterface *mInterface = nullptr; // not owned
    QString mName;
    ExperimentUID mEUID;
    Quorv::OutputDeviceType::Enum mDeviceType;
    QVector<Quorv::OutputWaveType::Enum> mWaveforms;
    QMap<Quorv::OutputParameter::Enum, OutputParameterInfo> mParameters;
    bool mResetToZeroForAuto = false;
    bool mStandardType = false;
    bool mEnabled = false;
    Quorv::OutputEnabledType::Enum mEnabledType = Quorv::OutputEnabledType::Off;
    Quorv::OutputWaveType::Enum mWaveform = Quorv::OutputWaveType::None;
    double mFrequency = 1000.0;
    double mPhase = 0.0;
    double mScale = 0.0;
    double mVoltage = 0.0;
    double mVoltageOffset = 0.0;
    double mVoltageLimit = 0.0;
    Quorv::OutputCurrentLimitType::Enum mCurrentLimitType{};
    Quorv::OutputSweepType::Enum mSweepType{};
    double mSweepInitialFrequency = 10.0;
    double mSweepFinalFrequency = 100.0;
    double mSweepStepFrequency = 0.0;
    double mSweepDuration = 5.0;
};
