/*
 * Holds one sensor's sampling rate, keeps the list of table rows that fit between the sensor's
 * slowest and fastest periods, and mirrors rate changes into related sensors. A user step is first
 * tried on a copy of the rate, then handed to the owning settings set, not stored here directly.
 * Two paths write the rate: SetSamplingRate changes the stored values of the whole related group,
 * while InternalSetSamplingRate clamps and can program the hardware. Sensor limits come from the
 * sensor information, whereas zeroing, programming and relations look the sensor up by its unique
 * ID.
 */
#include "experimentcontrol/ZSensorSettings.h"

#include "experimentcontrol/SamplingRateOrder.h"
#include "experimentcontrol/ZExperimentSettings.h"

#include "base/core/IExperimentControl.h"
#include "hardware/core/IQuorv.h"

#include <QDebug>
#include <QDomElement>
#include <QScopeGuard>

#include <cmath>
#include <limits>

using namespace ExperimentControls;
using namespace ExperimentControls::Rates;

// The rate's number, 'g' 6; NaN for a rate without one.
static QString RateNumber(const SamplingRate &rate) {
    // Six significant digits are kept, so 1234567 is saved as 1.23457e+06 and reads back as
    // 1234570. NaN is written as "nan", which Open refuses, leaving the entry's rate as it was.
    return QString::number(rate.IsEmpty() ? std::nan("") : rate.GetNumber(), 'g', 6);
}

// A null sensor is accepted: the unique ID is then null, the rate keeps its default and the valid
// list stays empty.
ZSensorSettings::ZSensorSettings(unsigned settingsId, Quorv::ISensorInfo *sensor)
    : mSensorInfo(sensor)
    , mSensorUID(sensor ? sensor->GetEUID() : ExperimentUID::Null)
    , mSettingsID(settingsId) {
    if (sensor)
        mSamplingRate = DefaultRateOf(*sensor);
    UpdateValidSamplingRates();
}

// The event host base, the three events and the reentrancy count start fresh, so subscribers of
// the original hear nothing from the copy.
ZSensorSettings::ZSensorSettings(const ZSensorSettings &other)
    : ExperimentControls::ISensorSettings(other)
    , ZEventHandlerHost()
    , mConnected(other.mConnected)
    , mSamplingRate(other.mSamplingRate)
    , mTrueSamplingRate(other.mTrueSamplingRate)
    , mSensorInfo(other.mSensorInfo)
    , mSensorUID(other.mSensorUID)
    , mSettingsID(other.mSettingsID) {
    // Recomputed instead of copied, so the list reflects the sensor's limits at the time of
    // copying.
    UpdateValidSamplingRates();
}

ZSensorSettings::~ZSensorSettings() {
    RemoveRelatedSensors();
    mSensorInfo = nullptr;
}

ZSensorSettings *ZSensorSettings::Clone(unsigned settingsId) const {
    auto *copy = new ZSensorSettings(*this);
    copy->mSettingsID = settingsId;
    return copy;
}

Quorv::ISensor *ZSensorSettings::HardwareSensor() const {
    // Looked up on each call and not cached, so callers must test for null every time.
    const Quorv::IQuorv *hardware = Quorv::Hardware();
    return hardware && !mSensorUID.IsNull() ? hardware->GetSensor(mSensorUID) : nullptr;
}

// ---- the document ----

void ZSensorSettings::Save(QDomElement &element) {
    element.setAttribute(QStringLiteral("SamplingRate"), RateNumber(mSamplingRate));
    element.setAttribute(QStringLiteral("Units"), int(mSamplingRate.GetUnits()));
    element.setAttribute(QStringLiteral("TrueSamplingRate"), RateNumber(mTrueSamplingRate));
    element.setAttribute(QStringLiteral("TrueUnits"), int(mTrueSamplingRate.GetUnits()));
    element.setAttribute(QStringLiteral("SensorUid"), mSensorUID.ToString());
}

void ZSensorSettings::Open(QDomElement &element) {
    // Without sensor information the flag keeps its earlier value.
    if (mSensorInfo)
        mConnected = mSensorInfo->IsSensorConnected();
    // A rate that is no finite period or frequency above zero keeps what the entry has; a true
    // rate of 0 in no rate unit is the "none" this class writes.
    const auto readRate = [&element](const QString &valueName, const QString &unitName, SamplingRate &rate,
                                     bool noneAllowed) {
        const QString valueText = element.attribute(valueName);
        const QString unitText = element.attribute(unitName);
        bool valueRead = false;
        bool unitRead = true;
        const double value = valueText.toDouble(&valueRead);
        // A missing unit attribute means seconds, while a unit that is present but not an integer
        // makes the rate refused.
        const int unit = unitText.isEmpty() ? int(ZData::UnitType::Seconds) : unitText.toInt(&unitRead);
        const SamplingRate read(value, ZData::UnitType::Enum(unit));
        // This must come before the general test, which refuses every value of 0. A 0 with a
        // convertible unit, such as 0 seconds, falls through and is refused.
        if (noneAllowed && valueRead && unitRead && value == 0.0 && !read.CanConvertTo(ZData::UnitType::Seconds)) {
            rate = read;
            return;
        }
        if (!valueRead || !unitRead || !std::isfinite(value) || value <= 0.0 ||
            !read.CanConvertTo(ZData::UnitType::Seconds)) {
            qWarning() << "ZSensorSettings::Open: refused" << valueName << valueText << unitName << unitText;
            return;
        }
        rate = read;
    };
    // The two rates are read independently: if one is refused, the other can still be taken. The
    // sensor's unique ID is not read here.
    readRate(QStringLiteral("SamplingRate"), QStringLiteral("Units"), mSamplingRate, false);
    readRate(QStringLiteral("TrueSamplingRate"), QStringLiteral("TrueUnits"), mTrueSamplingRate, true);
}

// ---- queries ----

bool ZSensorSettings::GetIsConnected() const {
    // Asks the sensor information directly; mConnected is a separate stored flag, returned by
    // GetConnectedFlag, and may differ.
    return mSensorInfo && mSensorInfo->IsSensorConnected();
}

QString ZSensorSettings::toString() const {
    return QStringLiteral("[") + (mSensorInfo ? mSensorInfo->GetName() : QString()) + QStringLiteral("], SR = ") +
           mSamplingRate.ToString();
}

bool ZSensorSettings::GetCanZeroSensor() const {
    const Quorv::ISensor *sensor = HardwareSensor();
    return sensor && sensor->SupportsZeroOnStart();
}

void ZSensorSettings::ZeroSensor() {
    if (!GetCanZeroSensor())
        return;
    if (Quorv::ISensor *sensor = HardwareSensor())
        sensor->ZeroSensor();
}

// ---- rates ----

void ZSensorSettings::UpdateValidSamplingRates() {
    // Cleared before the null test, so an entry without sensor information offers no rows instead
    // of outdated ones.
    mValidSamplingRates.clear();
    if (!mSensorInfo)
        return;
    const double slowestPeriod = mSensorInfo->GetSlowestSamplePeriod();
    // Without a slowest period no row is excluded at the slow end.
    const SamplingRate lower = FromSeconds(slowestPeriod > 0 ? slowestPeriod : std::numeric_limits<double>::max());
    // The fastest period depends on the current fast monitor setting, so the list is a snapshot
    // that has to be rebuilt after that setting changes.
    const SamplingRate upper = FromSeconds(mSensorInfo->GetFastestSamplePeriod(true, CurrentSettingsFastMonitor()));
    for (const SamplingRate &row : *ZExperimentSettings::GetSamplingRates())
        if (SlowerOrEqual(lower, row) && SlowerOrEqual(row, upper))
            mValidSamplingRates.append(row);
}

bool ZSensorSettings::TruncateSamplingRate(SamplingRate &rate) {
    if (!mSensorInfo)
        return true;
    const SamplingRate slowest = FromSeconds(mSensorInfo->GetSlowestSamplePeriod());
    // A slowest period of 0 means no slow limit. With a limit of 10 s, a rate of one sample per 20
    // s becomes 10 s.
    if (slowest.GetNumber() != 0 && Slower(rate, slowest)) {
        rate = slowest;
        return true;
    }
    const SamplingRate fastest = FromSeconds(mSensorInfo->GetFastestSamplePeriod(true, CurrentSettingsFastMonitor()));
    // With a fastest period of 0.01 s, 1000 Hz becomes 0.01 s; a rate inside the limits keeps its
    // own number and unit.
    if (Slower(fastest, rate))
        rate = fastest;
    return true;
}

void ZSensorSettings::SetSamplingRate(SamplingRate rate, bool) {
    if (!IsUsable(rate)) {
        qWarning() << "ZSensorSettings::SetSamplingRate: refused" << rate.ToDebugString();
        return;
    }
    // A nested call on the same object is dropped without a message, so the outer call's rate
    // stands.
    if (mReentrancyCount != 0)
        return;
    ++mReentrancyCount;
    const auto release = qScopeGuard([this] { --mReentrancyCount; });
    mSamplingRate = rate;
    // Fields are written directly instead of calling SetSamplingRate on each related sensor, since
    // relations are two-way and the calls would come back here. The rate is not clamped to the
    // related sensor's own limits.
    for (ZSensorSettings *related : std::as_const(mRelatedSensors)) {
        related->mSamplingRate = rate;
        related->UpdateValidSamplingRates();
    }
    UpdateValidSamplingRates();
    if (rate.GetNumber() == 0)
        qDebug() << "SetSamplingRate";
}

void ZSensorSettings::InternalSetSamplingRate(const SamplingRate &rate, bool applyToHardware) {
    SamplingRate copy = rate;
    TruncateSamplingRate(copy);
    if (applyToHardware) {
        // The hardware takes a period in seconds, so 20 Hz is passed as 0.05.
        copy.ConvertTo(ZData::UnitType::Seconds);
        if (Quorv::ISensor *sensor = HardwareSensor()) {
            sensor->SetSamplePeriod(copy.GetNumber());
            // Read back because the sensor may settle on another period than the one asked for. If
            // no sensor is found, the clamped rate is kept.
            copy = FromSeconds(sensor->GetSamplePeriod(true));
        }
    }
    mSamplingRate = copy;
}

bool ZSensorSettings::CanStep(bool increase) {
    IExperimentControl *control = ExperimentControl();
    if (!control)
        return false;
    const IExperimentSettings *owner = control->GetSettings(mSettingsID);
    if (!owner || !owner->CanChangeSamplingRate())
        return false;
    const IExperimentSettings *current = control->GetCurrentSettings();
    const IExperimentSettings *active = control->GetActiveSettings();
    const State::Enum state = control->GetState();
    // Stepping is blocked only when the current settings are also the active ones and the control
    // is waiting, recording or playing back; other settings sets stay adjustable in those states.
    if (current && active && current->GetID() == active->GetID() &&
        (state == State::Waiting || state == State::Recording || state == State::Playback))
        return false;
    // The step is tried on a copy, so asking changes nothing. The result must also be strictly
    // faster or slower: a step from 20 Hz that ends at 20 Hz counts as impossible.
    SamplingRate rate = mSamplingRate;
    if (increase)
        return ZExperimentSettings::TryIncreaseSamplingRate(mValidSamplingRates, rate) &&
               !SlowerOrEqual(rate, mSamplingRate);
    return ZExperimentSettings::TryDecreaseSamplingRate(mValidSamplingRates, rate) && Slower(rate, mSamplingRate);
}

bool ZSensorSettings::CanIncreaseSamplingRate() {
    return CanStep(true);
}

bool ZSensorSettings::CanDecreaseSamplingRate() {
    return CanStep(false);
}

void ZSensorSettings::Step(bool increase) {
    // The check is repeated here, so callers need not ask first; an impossible step does nothing.
    if (!(increase ? CanIncreaseSamplingRate() : CanDecreaseSamplingRate()))
        return;
    const QVector<SamplingRate> list = mValidSamplingRates;
    SamplingRate rate = mSamplingRate;
    const bool stepped = increase ? ZExperimentSettings::TryIncreaseSamplingRate(list, rate)
                                  : ZExperimentSettings::TryDecreaseSamplingRate(list, rate);
    IExperimentControl *control = ExperimentControl();
    IExperimentSettings *owner = control ? control->GetSettings(mSettingsID) : nullptr;
    // Only the local copy was stepped; mSamplingRate changes only if the owner writes it back.
    if (stepped && owner)
        owner->SetSamplingRate(mSensorInfo, rate);
}

void ZSensorSettings::IncreaseSamplingRate() {
    Step(true);
}

void ZSensorSettings::DecreaseSamplingRate() {
    Step(false);
}

// ---- related sensors ----

bool ZSensorSettings::AreSensorsRelated(ZSensorSettings *other) const {
    if (!other)
        return false;
    const Quorv::ISensor *mine = HardwareSensor();
    const Quorv::ISensor *theirs = other->HardwareSensor();
    if (!mine || !theirs)
        return false;
    // Only this sensor's own list is consulted. The cast is needed because the list holds
    // non-const pointers; the other sensor is not modified.
    return mine->GetSensorsWithAssociatedSampleRates().contains(const_cast<Quorv::ISensor *>(theirs));
}

void ZSensorSettings::AddRelatedSensor(ZSensorSettings *other) {
    if (!other || other == this || !AreSensorsRelated(other))
        return;
    // Both maps are filled so that either side can unlink itself from the other. Adding the same
    // sensor again replaces its entry.
    mRelatedSensors.insert(other->mSensorUID, other);
    other->mRelatedSensors.insert(mSensorUID, this);
    // The argument takes this sensor's rate, so the direction of the call matters: if this one has
    // 20 Hz and the other 10 Hz, both end at 20 Hz.
    other->mSamplingRate = mSamplingRate;
}

void ZSensorSettings::RemoveRelatedSensor(ZSensorSettings *other) {
    if (!other)
        return;
    mRelatedSensors.remove(other->mSensorUID);
    other->mRelatedSensors.remove(mSensorUID);
}

void ZSensorSettings::RemoveRelatedSensors() {
    // Only the other side's maps are changed inside the loop; calling RemoveRelatedSensor here
    // would remove entries from the map being iterated.
    for (ZSensorSettings *related : std::as_const(mRelatedSensors))
        related->mRelatedSensors.remove(mSensorUID);
    mRelatedSensors.clear();
}
