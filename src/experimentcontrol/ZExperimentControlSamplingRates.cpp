// The controller's sampling rates: setting one sensor's rate or every connected sensor's, the
// rates a sensor can take, and stepping the common rate.
#include "experimentcontrol/ZExperimentControl.h"

#include "experimentcontrol/SamplingRateOrder.h"

#include "data/core/IRepository.h"
#include "data/measurements/ISensorMeasurement.h"
#include "hardware/core/IQuorv.h"
#include "hardware/sensors/ISensor.h"

#include <QDebug>
#include <QScopeGuard>

using namespace ExperimentControls;
using namespace ExperimentControls::Rates;

namespace {

// The sensor behind a sensor measurement of the repository; null for any other source.
Quorv::ISensor *SensorOfMeasurement(const ExperimentUID &measurement) {
    ZData::IRepository *repository = ZData::Repository();
    if (!repository)
        return nullptr;
    const auto *sensorMeasurement = dynamic_cast<ZData::ISensorMeasurement *>(repository->GetDataMeasurement(measurement));
    return sensorMeasurement ? sensorMeasurement->GetSensor() : nullptr;
}

// Without hardware the collection is empty, so loops over it do nothing. It is returned by value,
// which keeps the list steady while listeners run.
Quorv::SensorCollection ConnectedSensors() {
    const Quorv::IQuorv *hardware = Quorv::Hardware();
    return hardware ? hardware->GetConnectedSensors() : Quorv::SensorCollection();
}

bool IsBusy(State::Enum state) {
    return state == State::Waiting || state == State::Recording || state == State::Playback;
}

} // namespace

// The two overloads below end here for each sensor. The order is: refuse bad input, ask the
// listeners, write the period if apply is set, store the last rate, announce the change.
ZExperimentControl::Error ZExperimentControl::SetSamplingRate(Quorv::ISensor *sensor, SamplingRate &rate, bool apply,
                                                              void *sender) {
    // Set while a change is under way: a listener of either event that sets a rate again gets
    // NotSupported instead of recursing.
    if (mSettingSamplingRate)
        return Error::NotSupported;
    if (!sensor)
        return Error::InvalidParameterValue;
    if (!IsUsable(rate)) {
        qWarning() << "ZExperimentControl::SetSamplingRate: refused" << rate.ToDebugString();
        return Error::InvalidParameterValue;
    }
    // Must be declared before release: locals are destroyed in reverse order, and release still
    // asks scope whether the controller exists.
    ZLifetimeGuard::Scope scope(mLifetime);
    mSettingSamplingRate = true;
    // Clears the flag on each return from here on, but leaves the member alone if a listener has
    // deleted the controller.
    const auto release = qScopeGuard([this, &scope] {
        if (!scope.IsObjectDestroyed())
            mSettingSamplingRate = false;
    });
    if (IsBusy(mState))
        return Error::Ignored;

    const ExperimentUID id = sensor->GetEUID();
    if (SamplingRateChangingEvent.GetDelegateCount() != 0) {
        // The old rate is given as Null here. A cancel at this point leaves the sensor and the
        // stored last rate untouched.
        ZSamplingRateEventArgs changing(id, SamplingRate::Null, rate, sender);
        SamplingRateChangingEvent.Raise(*this, changing);
        if (scope.IsObjectDestroyed())
            return Error::Ignored;
        if (changing.GetCancel())
            return Error::Ignored;
    }

    // Without apply nothing is written to the sensor, and the changed event carries the rate asked
    // for. With apply it carries the period read back: asked for 0.01 s, a sensor that settles on
    // 0.02 s is announced with 0.02 s.
    SamplingRate newRate = rate;
    if (apply) {
        // A period the sensor refuses leaves it as it was; the change reports what it has.
        sensor->SetSamplePeriod(PeriodInSeconds(rate));
        newRate = FromSeconds(sensor->GetSamplePeriod(true));
    }
    const SamplingRate fastest = GetFastestSamplingRate();
    // Stored before the event, so that a listener calling GetLastSamplingRate already gets this
    // sensor.
    mLastRateSensor = id;
    mLastSamplingRate = FromSeconds(sensor->GetSamplePeriod(true));
    if (SamplingRateChangedEvent.GetDelegateCount() != 0) {
        ZSamplingRateEventArgs changed(id, fastest, newRate, sender);
        SamplingRateChangedEvent.Raise(*this, changed);
    }
    return Error::Ok;
}

// Works in Idle or Monitoring only. apply is merely tested for null. Whatever stops the inner
// call, a cancelling listener included, comes back as HardwareError.
ZExperimentControl::Error ZExperimentControl::SetSamplingRate(const ExperimentUID &measurement, SamplingRate &rate,
                                                              void *apply) {
    if (mState != State::Idle && mState != State::Monitoring)
        return Error::NotSupported;
    if (!IsUsable(rate)) {
        qWarning() << "ZExperimentControl::SetSamplingRate: refused" << rate.ToDebugString();
        return Error::InvalidParameterValue;
    }
    Quorv::ISensor *sensor = SensorOfMeasurement(measurement);
    if (!sensor)
        return Error::NotSupported;
    return SetSamplingRate(sensor, rate, apply != nullptr, nullptr) == Error::Ok ? Error::Ok : Error::HardwareError;
}

// A sensor that fails or whose change is cancelled is passed over, and the result is still Ok.
ZExperimentControl::Error ZExperimentControl::SetSamplingRate(SamplingRate &rate, void *apply) {
    if (IsBusy(mState))
        return Error::Ignored;
    if (!IsUsable(rate)) {
        qWarning() << "ZExperimentControl::SetSamplingRate: refused" << rate.ToDebugString();
        return Error::InvalidParameterValue;
    }
    // A copy in seconds goes to the sensors, so the caller's rate keeps its own units: 20 Hz is
    // passed on as 0.05 s.
    SamplingRate seconds = rate.toSeconds();
    ZLifetimeGuard::Scope scope(mLifetime);
    for (Quorv::ISensor *sensor : ConnectedSensors()) {
        // Each sensor is looked up again: a listener of the last one may have changed the setup.
        if (!sensor || !Quorv::Hardware() || !Quorv::Hardware()->GetConnectedSensors().contains(sensor))
            continue;
        const Error result = SetSamplingRate(sensor, seconds, apply != nullptr, nullptr);
        if (scope.IsObjectDestroyed())
            return Error::Ignored;
        if (result == Error::Ok) {
            mLastRateSensor = sensor->GetEUID();
            mLastSamplingRate = FromSeconds(sensor->GetSamplePeriod(true));
        }
    }
    // Set for all: GetLastSamplingRate answers the rate stored last.
    mLastRateSensor = ExperimentUID::Null;
    return Error::Ok;
}

// Leaves out the controller's rate events. A non-zero result from SetSamplePeriod counts as
// failure and leaves rate as it was; on success rate becomes what the sensor took, in the caller's
// units.
ZExperimentControl::Error ZExperimentControl::InternalSetSamplingRate(Quorv::ISensor *sensor, SamplingRate &rate) {
    if (!sensor || !IsUsable(rate))
        return Error::HardwareError;
    if (sensor->SetSamplePeriod(PeriodInSeconds(rate)))
        return Error::HardwareError;
    SamplingRate taken = FromSeconds(sensor->GetSamplePeriod(true));
    taken.ConvertTo(rate.GetUnits());
    rate = taken;
    return Error::Ok;
}

SamplingRate ZExperimentControl::GetSamplingRate(const ExperimentUID &measurement) const {
    const Quorv::ISensor *sensor = SensorOfMeasurement(measurement);
    return sensor ? FromSeconds(sensor->GetSamplePeriod(true)) : SamplingRate::Fastest;
}

// Starts at Slowest and lets each faster sensor replace it: periods of 0.1 s, 0.02 s and 0.5 s
// give 0.02 s. With no sensor the answer stays Slowest.
SamplingRate ZExperimentControl::GetFastestSamplingRate() const {
    SamplingRate fastest = SamplingRate::Slowest;
    for (const Quorv::ISensor *sensor : ConnectedSensors()) {
        if (!sensor)
            continue;
        const SamplingRate rate = FromSeconds(sensor->GetSamplePeriod(true));
        if (Slower(fastest, rate))
            fastest = rate;
    }
    return fastest;
}

// Asks the remembered sensor for its present period, and falls back on the stored rate when no
// sensor is remembered or the hardware no longer has it. The measurement ID plays no part.
void ZExperimentControl::GetLastSamplingRate(const ExperimentUID &, SamplingRate &rate) const {
    const Quorv::IQuorv *hardware = Quorv::Hardware();
    const Quorv::ISensor *sensor =
        hardware && !mLastRateSensor.IsNull() ? hardware->GetSensor(mLastRateSensor) : nullptr;
    rate = sensor ? FromSeconds(sensor->GetSamplePeriod(true)) : mLastSamplingRate;
}

// Keeps the table rows from one sample an hour up to the sensor's fastest, both ends included.
// With a fastest period of 0.01 s, 20 Hz (0.05 s) stays and 200 Hz (0.005 s) drops out.
QVector<SamplingRate> ZExperimentControl::GetAllSamplingRates(Quorv::ISensor *sensor) const {
    QVector<SamplingRate> rates;
    if (!sensor)
        return rates;
    const ExperimentControls::IExperimentSettings *current = FindSettings(mCurrentSettingsID);
    const bool fastMonitor = current && current->GetRecordingMode() == ZData::RecordingMode::FastMonitor;
    const SamplingRate slowest = FromSeconds(3600.0);
    const SamplingRate fastest = FromSeconds(sensor->GetFastestSamplePeriod(true, fastMonitor));
    for (const SamplingRate &row : *ZExperimentSettings::GetSamplingRates())
        if (SlowerOrEqual(slowest, row) && SlowerOrEqual(row, fastest))
            rates.append(row);
    return rates;
}

// Works on a copy, so rate changes only when the step succeeds.
ZExperimentControl::Error ZExperimentControl::StepSamplingRate(SamplingRate &rate, bool increase) {
    ZExperimentSettings *current = FindSettings(mCurrentSettingsID);
    if (!current)
        return Error::ItemDoesNotExist;
    const QVector<SamplingRate> &list = current->GetValidCommonSamplingRates();
    SamplingRate stepped = rate;
    const bool found = increase ? ZExperimentSettings::GetNextSamplingRate(list, stepped)
                                : ZExperimentSettings::GetPreviousSamplingRate(list, stepped);
    // The slowest row "steps" down to itself: that is no step.
    if (!found || Equals(stepped, rate))
        return Error::Ignored;
    rate = stepped;
    return Error::Ok;
}

ZExperimentControl::Error ZExperimentControl::IncreaseSamplingRate(SamplingRate &rate) {
    return StepSamplingRate(rate, true);
}

ZExperimentControl::Error ZExperimentControl::DecreaseSamplingRate(SamplingRate &rate) {
    return StepSamplingRate(rate, false);
}

void ZExperimentControl::OnSensorSampleRateChanged(Quorv::IQuorv &hardware, Quorv::SensorEventArgs &args) {
    // A set that a listener deletes meanwhile is no longer in the map and gets nothing.
    const QList<unsigned> ids = mSettings.keys();
    ZLifetimeGuard::Scope scope(mLifetime);
    for (unsigned id : ids) {
        if (ZExperimentSettings *settings = FindSettings(id))
            settings->OnSensorSampleRateChanged(hardware, args);
        if (scope.IsObjectDestroyed())
            return;
    }
}

void ZExperimentControl::OnSensorMaxSampleRateChanged(Quorv::IQuorv &hardware, Quorv::SensorEventArgs &args) {
    // The IDs are copied and looked up one by one, since a listener may delete a set, or the
    // controller, during the loop.
    const QList<unsigned> ids = mSettings.keys();
    ZLifetimeGuard::Scope scope(mLifetime);
    for (unsigned id : ids) {
        if (ZExperimentSettings *settings = FindSettings(id))
            settings->OnSensorMaxSampleRateChanged(hardware, args);
        if (scope.IsObjectDestroyed())
            return;
    }
}
