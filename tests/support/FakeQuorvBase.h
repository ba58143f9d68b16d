#pragma once

#include "hardware/core/IQuorv.h"

#include "base/numeric/ZDerivativeSettings.h"

#include <QStringList>

// The one base of the test doubles of the hardware layer: every slot of Quorv::IQuorv answered
// from plain members that a test sets, so a new slot is added here once. Tests that need the
// layer reachable through Quorv::Hardware() register the fake with Install().
class FakeQuorvBase : public Quorv::IQuorv {
public:
    ~FakeQuorvBase() override { Uninstall(); }

    void Install() {
        Quorv::Registration::sHardware.store(this);
        Quorv::Registration::sRunning.store(true);
    }
    void Uninstall() {
        if (Quorv::Registration::sHardware.load() == this) {
            Quorv::Registration::sRunning.store(false);
            Quorv::Registration::sHardware.store(nullptr);
        }
    }

    bool StopSampling(bool notify, bool restart) override {
        Q_UNUSED(restart)
        mSampling = false;
        if (notify)
            DataBuffersFlushed.Raise(*this, ZEventArgs::Empty);
        return false;
    }
    bool IsSampling() const override { return mSampling; }
    QDateTime GetSamplingStartTime() const override { return mSamplingStartTime; }
    bool QueryInterfaceSupported(ZData::InterfaceType::Enum type) override {
        Quorv::InterfaceSupportQueryEventArgs args(type);
        InterfaceSupportQuery.Raise(*this, args);
        return args.IsSupported();
    }
    ExperimentUID GetTempAVDeviceID() override { return mTempAVDeviceID; }
    void SetTempAVDeviceID(ExperimentUID &id) override { mTempAVDeviceID = id; }
    Quorv::InterfaceCollection GetInterfaces() const override { return mInterfaces; }
    Quorv::SensorCollection GetUnconnectedSensors() override { return mUnconnectedSensors; }
    void SetExperimentIdle(bool idle) override { mExperimentIdle = idle; }
    void SetOpenFileConfiguration(bool opening, bool save) override {
        mOpenFileConfiguration = opening;
        mSaveFileConfiguration = save;
    }
    void SetSaveFileConfiguration(bool save) override { mSaveFileConfiguration = save; }
    void ClearOpenSaveFileConfiguration() override { mOpenFileConfiguration = mSaveFileConfiguration = false; }
    bool CheckDuplicateSensorName(const QString &name) override { return mUsedSensorNames.contains(name); }
    void SetConnectedViaUSBString(const QString &text) override { mConnectedViaUSBString = text; }
    void SetDisconnectedString(const QString &text) override { mDisconnectedString = text; }
    void SetLumenstopFormatString(const QString &text) override { mLumenstopFormatString = text; }
    QString GetConnectedViaUSBString() override { return mConnectedViaUSBString; }
    QString GetDisconnectedString() override { return mDisconnectedString; }
    QString GetLumenstopFormatString() override { return mLumenstopFormatString; }
    bool RegisterCalibratableDevice(const QString &name) override {
        if (mCalibratableDevices.contains(name))
            return true;
        mCalibratableDevices << name;
        return false;
    }
    bool UnregisterCalibratableDevice(const QString &name) override { return mCalibratableDevices.removeOne(name); }
    bool IsCalibratableDeviceRegistered(const QString &name) const override {
        return mCalibratableDevices.contains(name);
    }
    void PollForConnections() override { ++mConnectionPolls; }
    void Sleep() override { mInBackground = true; }
    void Resume() override { mInBackground = false; }
    IDerivativeSettings &GetDerivativeSettings() override { return mDerivativeSettings; }
    void SetDerivativeSettings(const IDerivativeSettings &settings) override {
        mDerivativeSettings.SetAlgorithm(settings.GetAlgorithm());
        mDerivativeSettings.SetSpan(settings.GetSpan());
        mDerivativeSettings.SetIsAdaptive(settings.GetIsAdaptive());
    }

    bool mSampling = false;
    QDateTime mSamplingStartTime;
    ExperimentUID mTempAVDeviceID;
    Quorv::InterfaceCollection mInterfaces;
    Quorv::SensorCollection mUnconnectedSensors;
    bool mExperimentIdle = false;
    bool mOpenFileConfiguration = false;
    bool mSaveFileConfiguration = false;
    QStringList mUsedSensorNames;
    QString mConnectedViaUSBString;
    QString mDisconnectedString;
    QString mLumenstopFormatString;
    QStringList mCalibratableDevices;
    int mConnectionPolls = 0;
    bool mInBackground = false;
    ZDerivativeSettings mDerivativeSettings;
};
