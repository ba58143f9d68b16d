/*
 * Supplies a complete in-memory sensor that a test configures by writing public members. Most
 * getters return one member and most setters overwrite one, with no range check and no look at the
 * matching support flag. A few answers are combined or shared: being active needs two flags, being
 * on follows being active, and the ability to change the sample rate depends on the kind of
 * sensor. Since the base class is the template parameter, an interface with further pure virtual
 * methods needs a subclass that implements them.
 */
#pragma once

#include "hardware/sensors/ISensor.h"

// A sensor of the hardware model whose every answer is a plain member that a test sets, and whose
// setters store what they are given. Interface is Quorv::ISensor or an interface derived from it.
template <class Interface>
class FakeSensorState : public Interface {
public:
    void SetName(const QString &name) override { mName = name; }
    QString GetName() const override { return mName; }
    int GetID() const override { return mID; }
    ExperimentUID GetEUID() const override { return mEUID; }
    QString GetIconFileName() const override { return mIconFileName; }
    QString GetUniqueChannelIDString() const override { return mUniqueChannelID; }
    QString GetModel() const override { return mModel; }
    // Same list as Measurements(); constants are kept apart in mConstants and do not appear in it.
    Quorv::MeasurementCollection MeasurementsInfo() const override { return mMeasurements; }
    Quorv::MeasurementCollection GetConstants() const override { return mConstants; }
    Quorv::SensorCollection GetSensorsWithAssociatedSampleRates() const override { return mAssociatedSensors; }
    int GetSampleNumber() const override { return mSampleNumber; }
    // Backed by the same flag as IsQuadrelSensor(), so a test cannot make the two answers differ
    // without an override.
    bool IsQuadrelGroupSensor() const override { return mQuadrelGroup; }
    double GetSlowestSamplePeriod() const override { return mSlowestSamplePeriod; }
    // Both arguments are ignored, so each combination gives the same period.
    double GetFastestSamplePeriod(bool, bool) const override { return mFastestSamplePeriod; }
    double GetSamplePeriod(bool) const override { return mSamplePeriod; }
    double GetDefaultSamplePeriod() const override { return mDefaultSamplePeriod; }
    bool SetSamplePeriod(double seconds) override {
        // Stored before the return and not limited to the fastest and slowest periods: 20.0 is
        // kept although the slowest is 10.0. The false result therefore does not mean that the
        // period was rejected.
        mSamplePeriod = seconds;
        return false;
    }
    bool IsSensorConnected() const override { return mConnected; }
    bool IsSensorMarkedAsDisconnected() const override { return mMarkedDisconnected; }
    bool IsSensorEnabled() const override { return mEnabled; }
    bool IsSensorTurnedOn() const override { return mOn; }
    // Needs both flags: enabled but switched off gives false. The connection flags play no part,
    // so a disconnected sensor can still be active.
    bool IsSensorActive() const override { return mEnabled && mOn; }
    bool IsSampling() const override { return mSampling; }
    bool IsCalibratable() const override { return mCalibratable; }
    bool SupportsPolynomialCalibration() const override { return mPolynomialCalibration; }
    Quorv::InterfaceChannelCollection GetInputChannels() const override { return mInputChannels; }
    bool SupportsGain() const override { return mSupportsGain; }
    // Accepted as is, even above mMaxGain or with mSupportsGain false; a test that needs limits
    // must check the index itself.
    void SetGainIndex(int index) override { mGainIndex = index; }
    int GetGainIndex() const override { return mGainIndex; }
    void SetSecondGainIndex(int index) override { mSecondGainIndex = index; }
    int GetSecondGainIndex() const override { return mSecondGainIndex; }
    int GetMaxGain() const override { return mMaxGain; }
    int GetGainInputCount() const override { return mGainInputCount; }
    bool SupportsResolution() const override { return mSupportsResolution; }
    int GetResolution() const override { return mResolution; }
    void SetResolution(int resolution) override { mResolution = resolution; }
    double GetRotationDistance() const override { return mRotationDistance; }
    void SetRotationDistance(double distance) override { mRotationDistance = distance; }
    int GetCurrentLinearScaleType() const override { return mLinearScaleType; }
    bool SupportsLinearScale() const override { return mSupportsLinearScale; }
    ZData::UKTimingConfigurationType::Enum GetUKTimingConfigurationType() const override { return mTimingType; }
    ZData::UKTimingConfigurationEnableMeasurementMask::Enum GetUKTimingConfigurationMeasMask() const override {
        return mTimingMask;
    }
    void SetUKTimingConfiguration(ZData::UKTimingConfigurationType::Enum type,
                                  ZData::UKTimingConfigurationEnableMeasurementMask::Enum mask) override {
        // Type and mask are replaced together, so a caller that wants to change one must pass the
        // current value of the other.
        mTimingType = type;
        mTimingMask = mask;
    }
    bool SupportsZeroOnStart() const override { return mSupportsZeroOnStart; }
    void SetZeroOnStart(bool zero) override { mZeroOnStart = zero; }
    // Starts true although SupportsZeroOnStart() starts false, so code should ask about support
    // before relying on it.
    bool GetZeroOnStart() const override { return mZeroOnStart; }
    bool HasChangeSign() const override { return mHasChangeSign; }
    void SetChangeSign(bool on) override { mChangeSign = on; }
    bool GetChangeSign() const override { return mChangeSign; }
    bool ZeroSensor() override {
        // No getter exposes this state; a test reads mZeroed directly to learn whether zeroing was
        // the last request.
        mZeroed = true;
        return true;
    }
    bool UnzeroSensor() override {
        mZeroed = false;
        return true;
    }
    bool IsDigitalAdapter() const override { return mDigitalAdapter; }
    bool IsAnalogAdapter() const override { return mAnalogAdapter; }
    bool IsPhotogateTimer() const override { return mPhotogateTimer; }
    bool IsKQAnalogSensor() const override { return mKQAnalog; }
    bool IsQuadrelSensor() const override { return mQuadrelGroup; }
    bool IsOnboardSensor() const override { return mOnboard; }
    // Computed from two kind flags: setting mPhotogateTimer alone makes it false.
    // SetSamplePeriod() does not consult it and still stores the period.
    bool CanChangeSampleRate() const override { return !mDigitalAdapter && !mPhotogateTimer; }
    int GetNumInputs() const override { return mNumInputs; }
    int GetSensorDisplayOrder() const override { return mDisplayOrder; }
    QList<double> GetExtraList() const override { return mExtraPeriods; }
    // Goes through the virtual IsSensorActive(), so a subclass that overrides that method changes
    // this answer as well.
    bool IsSensorOn() const override { return IsSensorActive(); }
    Quorv::MeasurementCollection Measurements() const override { return mMeasurements; }
    Quorv::IInterface *GetInterface() const override { return mInterface; }
    bool Is930ExpansionPortSensor() const override { return mExpansionPort; }

    QString mName;
    // Every new sensor starts with this ID and the UID below; give a second sensor its own values
    // when a test tells sensors apart.
    int mID = 1000;
    ExperimentUID mEUID{0x5e45012, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    QString mIconFileName;
    QString mUniqueChannelID;
    QString mModel;
    // Nothing here frees the entries; whoever fills the collection must keep the measurements
    // alive as long as the sensor is used.
    Quorv::MeasurementCollection mMeasurements;
    Quorv::MeasurementCollection mConstants;
    Quorv::SensorCollection mAssociatedSensors;
    int mSampleNumber = 0;
    bool mQuadrelGroup = false;
    // Periods are in seconds, so the slowest is the larger number: 10.0 is one sample in ten
    // seconds, while 0.001 below is 1000 samples a second.
    double mSlowestSamplePeriod = 10.0;
    double mFastestSamplePeriod = 0.001;
    double mSamplePeriod = 0.1;
    // Not changed by SetSamplePeriod(), so the default can still be compared with the current
    // period afterwards.
    double mDefaultSamplePeriod = 0.1;
    bool mConnected = true;
    // Independent of mConnected: setting it leaves IsSensorConnected() true.
    bool mMarkedDisconnected = false;
    bool mEnabled = true;
    bool mOn = true;
    bool mSampling = false;
    bool mCalibratable = false;
    bool mPolynomialCalibration = false;
    Quorv::InterfaceChannelCollection mInputChannels;
    bool mSupportsGain = false;
    int mGainIndex = 0;
    int mSecondGainIndex = 0;
    int mMaxGain = 0;
    int mGainInputCount = 0;
    bool mSupportsResolution = false;
    int mResolution = 0;
    double mRotationDistance = 0.0;
    int mLinearScaleType = 5;
    bool mSupportsLinearScale = false;
    ZData::UKTimingConfigurationType::Enum mTimingType = ZData::UKTimingConfigurationType::None;
    // The empty braces set the mask to zero without needing an enumerator of that value.
    ZData::UKTimingConfigurationEnableMeasurementMask::Enum mTimingMask{};
    bool mSupportsZeroOnStart = false;
    bool mZeroOnStart = true;
    bool mHasChangeSign = false;
    bool mChangeSign = false;
    bool mZeroed = false;
    bool mDigitalAdapter = false;
    bool mAnalogAdapter = false;
    bool mPhotogateTimer = false;
    bool mKQAnalog = false;
    bool mOnboard = false;
    // Not derived from mInputChannels, which starts empty while this is 1; set both when a test
    // walks the channels.
    int mNumInputs = 1;
    int mDisplayOrder = 0;
    QList<double> mExtraPeriods;
    // Not owned, and null until a test or FakeSensorRig sets it, so GetInterface() can return null
    // for a sensor used alone.
    Quorv::IInterface *mInterface = nullptr;
    bool mExpansionPort = false;
};
