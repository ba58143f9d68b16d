// The sample periods of a sensor, its single readings and its timing configurations.
#include "hardware/sensors/OrvekSensor.h"

#include "hardware/core/HardwareEvents.h"
#include "hardware/core/OrvekHardware.h"
#include "hardware/interfaces/OrvekInterface.h"
#include "hardware/interfaces/QuadrelDigitalInterface.h"
#include "hardware/interfaces/OrvekInterfaceChannel.h"
#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekMeasurementMacro.h"

#include "base/timers/ZSystemUtility.h"
#include "devicecomm/usb/UsbDriver.h"
#include "hwresource/DatasheetManager.h"

#include <QDebug>
#include <QDomElement>

#include <cmath>

namespace {

// Sensors that make a digital adapter sample like any other sensor when they sit on its inputs.
bool IsTimedSensor(const OrvekSensor *sensor) {
    const int id = sensor->GetID();
    return id == 21130 || id == 21131 || id == 23012 || id == 23013;
}

} // namespace

// Both must hold: the hardware as a whole is sampling and this sensor is connected.
bool OrvekSensor::IsSampling() const {
    Quorv::IQuorv *hardware = Quorv::Hardware();
    return IsSensorConnected() && hardware && hardware->IsSampling();
}

// A single reading is refused while sampling runs. The 0.0 returned then, or without an interface,
// cannot be told from a measured zero.
double OrvekSensor::ReadOneValue(OrvekMeasurement *measurement) const {
    Quorv::IQuorv *hardware = Quorv::Hardware();
    if (!mInterface || (hardware && hardware->IsSampling()))
        return 0.0;
    return mInterface->ReadOneValue(measurement);
}

// Returns true when the request was turned down and the period is unchanged, and false when a
// period was set, even if it differs from the one asked for.
bool OrvekSensor::SetSamplePeriod(double seconds) {
    // Written as a negated comparison so that NaN is refused too: a plain test for seconds <= 0
    // would let it through.
    if (!(seconds > 0) || !std::isfinite(seconds)) {
        qWarning() << "OrvekSensor::SetSamplePeriod: refused" << seconds << "for sensor" << mSensorID;
        return true;
    }
    // This sensor always samples once a second.
    if (mSensorID == 23008) {
        mCurrentSamplePeriod = mRequestedSamplePeriod = 1.0;
        return false;
    }
    if (IsDigitalAdapter()) {
        OrvekHardware *hardware = OrvekHardware::Instance();
        QuadrelDigitalInterface *adapters = hardware ? hardware->GetQuadrelDigitalInterface(false) : nullptr;
        bool timed = false;
        // One timed sensor on any of the four inputs is enough to send the adapter down the
        // ordinary path. Without the digital interface the loop does not run and the adapter
        // counts as untimed.
        for (int input = 0; adapters && input < 4 && !timed; ++input) {
            OrvekInterfaceChannel *channel = adapters->GetInputChannel(this, input);
            OrvekSensor *sensor = channel ? channel->GetOrvekSensor() : nullptr;
            timed = sensor && IsTimedSensor(sensor);
        }
        if (!timed) {
            // A digital adapter samples at the period of its link.
            double fixed = 0.001;
            // The requested time is ignored here. USB gives 5 ms for connection type 2 and 1 ms
            // otherwise, BLE gives 20 ms for two sensor IDs and 10 ms for the rest, and with
            // neither driver it stays at 1 ms.
            UsbDriver *usb = mInterface ? mInterface->GetUsbDriver() : nullptr;
            if (usb)
                fixed = usb->GetConnectionType() == 2 ? 0.005 : 0.001;
            else if (mInterface && mInterface->GetBLEDriver())
                fixed = mSensorID == 266 || mSensorID == 2055 ? 0.02 : 0.01;
            mCurrentSamplePeriod = mRequestedSamplePeriod = fixed;
            return false;
        }
    }
    OrvekHardware *hardware = OrvekHardware::Instance();
    auto *trigger = hardware ? static_cast<OrvekTriggerState *>(hardware->GetTriggerState()) : nullptr;
    const bool burst = trigger && trigger->IsBurstMode();
    // Outside burst mode the period cannot change during sampling. In burst mode it can, and the
    // trigger restarts sampling at the end so that the new period applies.
    if (!burst && IsSampling())
        return true;
    mRequestedSamplePeriod = seconds;
    if (!burst && IsQuadrelSensor() && mFastestSamplePeriod > seconds)
        mCurrentSamplePeriod = mFastestSamplePeriod;
    if (mInterface) {
        // The interface has the last word on the period. If it answers 0 for a sensor that is
        // turned on, the default is used, as a period of 0 would give all samples the same time.
        mCurrentSamplePeriod = mInterface->ValidateSamplePeriod(this, seconds, burst);
        if (mCurrentSamplePeriod == 0 && IsSensorTurnedOn())
            mCurrentSamplePeriod = mDefaultSamplePeriod;
        Quorv::SensorEventArgs args(this);
        RaiseHardwareEvent(&Quorv::IQuorv::SensorSampleRateChanged, args);
        // Sensors tied to the same rate get the result written straight into their fields. Calling
        // SetSamplePeriod on each would validate again and run this loop once more from there.
        for (Quorv::ISensor *associated : mInterface->GetSensorsWithAssociatedSampleRates(this)) {
            auto *other = dynamic_cast<OrvekSensor *>(associated);
            if (!other)
                continue;
            other->mCurrentSamplePeriod = other->mRequestedSamplePeriod = mCurrentSamplePeriod;
            Quorv::SensorEventArgs otherArgs(other);
            RaiseHardwareEvent(&Quorv::IQuorv::SensorSampleRateChanged, otherArgs);
        }
    } else {
        // With no interface to check against, the period is taken as given and no event is raised.
        mCurrentSamplePeriod = seconds;
    }
    if (burst)
        trigger->RestartSampling();
    return false;
}

double OrvekSensor::GetFastestSamplePeriod(bool validate, bool burst) const {
    double period = burst ? mFastestBurstSamplePeriod : mFastestSamplePeriod;
    // For these sensors 0.1 microseconds replaces both the normal and the burst limit.
    if (IsInGroup(6) || mSensorID == 20300 || mSensorID == 20302)
        period = 1e-7;
    // The interface takes a non-const sensor, hence the cast in this const method. With validate
    // off, or no interface, the sensor's own limit is returned unchecked.
    if (validate && mInterface)
        return mInterface->ValidateSamplePeriod(const_cast<OrvekSensor *>(this), period, burst);
    return period;
}

double OrvekSensor::GetSlowestSamplePeriod() const {
    if (!mInterface)
        return mSlowestSamplePeriod;
    // A stored 0 is not a usable period to validate, so the interface is asked about 1e6 seconds,
    // some 11.6 days. Without an interface the 0 itself is returned above.
    const double period = mSlowestSamplePeriod == 0 ? 1e6 : mSlowestSamplePeriod;
    return mInterface->ValidateSamplePeriod(const_cast<OrvekSensor *>(this), period, false);
}

// Stores the configuration, then uses the datasheet's masks to decide which measurements are
// public and which internal. Measurements for which the datasheet gives no mask are not touched.
void OrvekSensor::SetUKTimingConfiguration(ZData::UKTimingConfigurationType::Enum type,
                                           ZData::UKTimingConfigurationEnableMeasurementMask::Enum mask) {
    // A negative type would shift by a negative count.
    if (type < 0) {
        qWarning() << "OrvekSensor::SetUKTimingConfiguration: refused type" << type;
        return;
    }
    // Stored before the datasheet is looked up, so Save writes the choice even if no datasheet is
    // found.
    mTimingConfigurationType = type;
    mTimingMeasurementMask = mask;
    QDomElement datasheet;
    if (!DatasheetManager::instance()->GetDatasheet(mSensorID, datasheet))
        return;
    // Type 3 gives the bit 0x8. The remainder keeps the shift below 32, as a shift by the full
    // width or more is undefined.
    const quint32 typeBit = 1u << (type % 32);
    OrvekHardware *hardware = OrvekHardware::Instance();
    // While a document opens, measurements that come into view are not announced. Removals below
    // are announced in either case.
    const bool announceAdded = !hardware || !hardware->IsOpeningDocument();
    for (QDomElement element = datasheet.firstChildElement(QStringLiteral("Measurement")); !element.isNull();
         element = element.nextSiblingElement(QStringLiteral("Measurement"))) {
        if (!element.hasAttribute(QStringLiteral("UKTimingMask")))
            continue;
        bool ok = false;
        // The datasheet's ID serves as a position in mMeasurements here, so it has to be checked
        // against the list's size before use.
        const int index = element.attribute(QStringLiteral("ID")).toInt(&ok);
        if (!ok || index < 0 || index >= mMeasurements.size())
            continue; // the datasheet names no measurement of this sensor
        OrvekMeasurement *measurement = mMeasurements.at(index);
        // Base 0 lets the text choose its notation: "0x0C" and "12" both give the bits of types 2
        // and 3. Unreadable text gives 0, which fits no type.
        const quint32 bits = element.attribute(QStringLiteral("UKTimingMask")).toUInt(nullptr, 0);
        if (bits & typeBit) {
            const QString kindText = element.attribute(QStringLiteral("MeasType"));
            // The kinds are single bits to test against the mask: a mask of 5 admits Time (1) and
            // Acceleration (4) but not Speed (2). A measurement type not named here stays 0 and
            // passes no mask.
            int kind = 0;
            if (kindText == QLatin1String("Time"))
                kind = 1;
            else if (kindText == QLatin1String("Speed") || kindText == QLatin1String("Velocity"))
                kind = 2;
            else if (kindText == QLatin1String("Acceleration"))
                kind = 4;
            // Requiring an internal measurement means that setting the same configuration twice
            // announces it once.
            if ((kind & mask) && measurement->IsInternal()) {
                measurement->SetInternal(false);
                measurement->SetVisible(true);
                if (announceAdded) {
                    Quorv::MeasurementAddedEventArgs args(measurement, false);
                    RaiseHardwareEvent(&Quorv::IQuorv::MeasurementAdded, args);
                }
            }
        } else if (!measurement->IsInternal()) {
            // The flags change before the event goes out, so a subscriber that looks at the
            // measurement finds it already hidden.
            measurement->SetInternal(true);
            measurement->SetVisible(false);
            Quorv::MeasurementRemovedEventArgs args(measurement, false);
            RaiseHardwareEvent(&Quorv::IQuorv::MeasurementRemoved, args);
        }
    }
}

// Clears what the last run left behind: burst and trigger state, macros, sample number and
// decimation counter. ProcessData counts on from these values.
void OrvekSensor::StartSampling() {
    // Each measurement copies the experiment-idle flag; the copy is one for all of them.
    if (!mMeasurements.isEmpty())
        OrvekMeasurement::StartSampling();
    mBurstComplete = false;
    mTriggerStartIndex = -1;
    // The flag is handed over before Reset, the order ZeroSensor also uses when it wants a reset
    // to zero.
    mMacroManager.SetZeroOnStart(mZeroOnStart);
    mMacroManager.Reset();
    // Starting at 1 moves the first sample one period later: at 0.1 s its time is 0.1 plus the
    // offset instead of 0 plus the offset.
    mSampleNumber = mFirstSampleAtT1 ? 1 : 0;
    mDecimationCounter = 0;
}

// Turns a block of raw bytes into computed values, with times taken from the running sample
// number. It returns false if there is no data or the size of a raw sample is not known.
bool OrvekSensor::ProcessData(const unsigned char *data, int size, bool oneShot) {
    if (mRawSampleSize <= 0 || !data || size <= 0)
        return false;
    // Only whole samples count: 10 bytes at 4 bytes a sample make 2 samples, and the last 2 bytes
    // are dropped.
    const int samples = size / mRawSampleSize;
    if (mDecimationFactor <= 0) {
        mMacroManager.ComputeMacros(data, samples * mRawSampleSize, mCurrentSamplePeriod,
                                    mSampleNumber * mCurrentSamplePeriod + mFirstSampleTimeOffset, oneShot);
        // Advanced after the macros have run, because the time passed to them is that of the
        // block's first sample.
        mSampleNumber += samples;
        return true;
    }
    for (int i = 0; i < samples; ++i) {
        // With a factor of 3, samples 0, 3 and 6 are computed. The counter lives on between calls:
        // after a block of 4 samples, the next one computed is at index 2 of the following block.
        if (mDecimationCounter == 0) {
            mMacroManager.ComputeMacros(data + qint64(i) * mRawSampleSize, mRawSampleSize, mCurrentSamplePeriod,
                                        mSampleNumber * mCurrentSamplePeriod + mFirstSampleTimeOffset, oneShot);
            // Counts the computed samples only, so times advance by one period per kept sample,
            // not per raw one.
            ++mSampleNumber;
        }
        if (++mDecimationCounter >= mDecimationFactor)
            mDecimationCounter = 0;
    }
    return true;
}

bool OrvekSensor::ProcessDigitalEvent(DigitalEventRecord &record) {
    mMacroManager.ComputeMacros(record);
    return true;
}

// Up to three kinds of zeroing run in turn, depending on what the sensor supports: a tare command
// to the device, a reset with zero on start, and an offset in the macros. It fails only without an
// interface or measurements.
bool OrvekSensor::ZeroSensor() {
    if (!mInterface || mMeasurements.isEmpty())
        return false;
    OrvekMeasurement *first = mMeasurements.first();
    if (mSupportsTareCommand && !mInputChannels.isEmpty() && mInputChannels.first())
        mInterface->TareSensor(mInputChannels.first()->GetChannelID());
    if (mZeroOnRead) {
        mInterface->ReadOneValue(first);
        // Zero on start is forced for this one Reset and then put back, so the user's own setting
        // survives.
        const bool zeroOnStart = mMacroManager.GetZeroOnStart();
        mMacroManager.SetZeroOnStart(true);
        mMacroManager.Reset();
        mMacroManager.SetZeroOnStart(zeroOnStart);
    }
    if (!mHasOffsetZeroMeasurement)
        return true;
    Quorv::IQuorv *hardware = Quorv::Hardware();
    if (hardware && hardware->IsSampling()) {
        mMacroManager.ZeroMacros(); // the next computed values become zero
        return true;
    }
    // A fresh reading to zero on; these sensors need time to settle between readings.
    const bool settles = mSensorID == 1130 || mSensorID == 2048 || mSensorID == 21130 || mSensorID == 23012;
    // One-shot mode must be on before the readings and off again after ZeroMacros, or later
    // sampling would run in that mode.
    mMacroManager.Reset();
    mMacroManager.SetOneShotMode(true);
    mInterface->ReadOneValue(first);
    if (settles)
        ZSystemUtility::SleepMilliseconds(100);
    // The second reading comes after the pause, when there is one, and ZeroMacros waits until both
    // are done.
    mInterface->ReadOneValue(first);
    if (settles)
        ZSystemUtility::SleepMilliseconds(100);
    mMacroManager.ZeroMacros();
    mMacroManager.Reset();
    mMacroManager.SetOneShotMode(false);
    // Numbering starts over, so the next processed sample gets the plain time offset.
    mSampleNumber = 0;
    return true;
}

bool OrvekSensor::UnzeroSensor() {
    return mMacroManager.UnzeroMacros();
}

bool OrvekSensor::HasChangeSign() const {
    for (const OrvekMeasurement *measurement : mMeasurements) {
        if (measurement->GetMacro() && measurement->GetMacro()->CanChangeSign())
            return true;
    }
    return false;
}

// One measurement with its sign changed is enough for true, so a mixed state reads as on.
bool OrvekSensor::GetChangeSign() const {
    for (const OrvekMeasurement *measurement : mMeasurements) {
        if (measurement->GetMacro() && measurement->GetMacro()->GetChangeSign())
            return true;
    }
    return false;
}

// Measurements with no macro, or whose macro cannot change sign, are passed over; if HasChangeSign
// is false this does nothing.
void OrvekSensor::SetChangeSign(bool on) {
    for (OrvekMeasurement *measurement : std::as_const(mMeasurements)) {
        if (measurement->GetMacro() && measurement->GetMacro()->CanChangeSign())
            measurement->GetMacro()->SetChangeSign(on);
    }
}

void OrvekSensor::InitMeasurementValidity() {
    if (mValidityBitsSize == 0 || !mInterface)
        return;
    // Every bit counts as changed on the first poll.
    mLastValidityBits = ~mInterface->GetValidityBits(this);
    // With the stored bits inverted, the poll sees each bit as different, so set bits are applied
    // as valid and clear bits as invalid.
    PollForConnections();
}

namespace {

// Internal measurements are not announced, and without subscribers for the event in question the
// arguments are not even built.
void AnnounceValidity(OrvekMeasurement *measurement, bool valid) {
    if (measurement->IsInternal() || !HasHardwareEventSubscribers(valid ? &Quorv::IQuorv::MeasurementValid
                                                                        : &Quorv::IQuorv::MeasurementInvalid))
        return;
    Quorv::MeasurementEventArgs args(measurement);
    RaiseHardwareEvent(valid ? &Quorv::IQuorv::MeasurementValid : &Quorv::IQuorv::MeasurementInvalid, args);
}

} // namespace

// Compares the interface's validity bits with those of the last poll and updates the measurements
// behind the bits that changed. Unchanged bits end it early, so frequent polling raises no
// repeated events.
void OrvekSensor::PollForConnections() {
    if (!mInterface || mValidityBitsSize == 0 || !IsSensorConnected())
        return;
    const int bits = mInterface->GetValidityBits(this);
    if (bits == mLastValidityBits)
        return;
    const auto apply = [this](int changed, bool valid) {
        OrvekMeasurementVector affected;
        mMacroManager.GetAffectedMacrosFromValidityBits(changed, affected);
        for (OrvekMeasurement *measurement : std::as_const(affected)) {
            measurement->SetVisible(valid);
            measurement->SetValid(valid);
            AnnounceValidity(measurement, valid);
        }
    };
    // If the bits go from 0110 to 0011, 0100 was lost and 0001 gained. Losses are applied first,
    // so a measurement touched by both ends up valid.
    apply(mLastValidityBits & ~bits, false);
    apply(bits & ~mLastValidityBits, true);
    mLastValidityBits = bits;
}

// One unplugged input makes all the sensor's measurements invalid. Channels without plug detection
// have no say, and with no inputs at all the result is valid. Unlike PollForConnections, this
// announces the state on each call, changed or not.
void OrvekSensor::UpdateTimerMeasurementValidity() {
    bool valid = true;
    for (Quorv::IInterfaceChannel *input : std::as_const(mInputChannels)) {
        const auto *channel = dynamic_cast<const OrvekInterfaceChannel *>(input);
        if (channel && channel->HasPlugDetect() && !channel->IsSensorPluggedIn())
            valid = false;
    }
    for (OrvekMeasurement *measurement : std::as_const(mMeasurements)) {
        measurement->SetValid(valid);
        AnnounceValidity(measurement, valid);
    }
}

// A changed range constant is passed to each measurement, the range itself included, before the
// general event, so subscribers are told last. A null measurement skips that step but still raises
// the event.
void OrvekSensor::NotifyConstantMeasurementChanged(OrvekMeasurement *measurement) {
    if (measurement && measurement->IsRange()) {
        const int index = measurement->GetRangeSettingsIndex();
        const double value = measurement->GetConstantValue();
        for (OrvekMeasurement *other : std::as_const(mMeasurements))
            other->NotifyRangeSettingsChanged(measurement, index, value);
    }
    Quorv::SensorConstantEventArgs args(this, measurement);
    RaiseHardwareEvent(&Quorv::IQuorv::SensorConstantChanged, args);
}

Quorv::SensorCollection OrvekSensor::GetSensorsWithAssociatedSampleRates() const {
    return mInterface ? mInterface->GetSensorsWithAssociatedSampleRates(this) : Quorv::SensorCollection();
}
