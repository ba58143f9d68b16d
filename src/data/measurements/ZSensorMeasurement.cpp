/*
 * Records the readings of one hardware measurement into data sets, one per run, and answers
 * questions about its names, units and timing. ConnectToMeasurement binds the hardware object,
 * copies its defaults and subscribes to its notices; without it many answers fall back to neutral
 * values. A run starts with StartCollectingData or its remote counterpart, may pass through
 * StartKeepingData or ResumeCollectingData, and ends in StopCollectingData. These steps share the
 * current data set, which in a local run receives its data from the hardware's stream provider.
 * The two mUserChanged flags shield a number format chosen by the user from hardware notices.
 */
#include "data/measurements/ZSensorMeasurement.h"

#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataParameterManager.h"
#include "data/core/ZDataRepository.h"
#include "data/core/ZDataValue.h"
#include "data/core/ZUnitManager.h"
#include "data/storage/IDataStorage.h"
#include "data/storage/ZDataSet.h"

#include "base/events/ZTwoArgDelegate.h"
#include "base/numeric/ZDoubleHelper.h"
#include "base/strings/QStringHelper.h"
#include "base/xml/DomUtils.h"
#include "hardware/interfaces/IInterface.h"
#include "hardware/sensors/IMeasurement.h"
#include "hardware/sensors/ISensor.h"

#include <QDebug>
#include <QDomElement>
#include <QVariantMap>

#include <cmath>

namespace {

const QString sChannelIDName = QStringLiteral("ChannelIDName");
const QString sShowChannelIDName = QStringLiteral("ShowChannelIDName");
const QString sUserChangedOutputFormatMode = QStringLiteral("UserChangedOutputFormatMode");
const QString sUserChangedDigitsCount = QStringLiteral("UserChangedDigitsCount");
const QString sLongNameDiffers = QStringLiteral("LongNameDiffers");
const QString sShortNameDiffers = QStringLiteral("ShortNameDiffers");
const QString sSymbolNameDiffers = QStringLiteral("SymbolNameDiffers");
const QString sRealSensorMeasurementID = QStringLiteral("RealSensorMeasurementID");

constexpr auto kRunGroup = ZData::DataParameter::DataGroup::Enum(1);
constexpr auto kCalibrationGroup = ZData::DataParameter::DataGroup::Enum(1536);

using ColorDelegate = ZTwoArgDelegate<ZSensorMeasurement, ZSensorMeasurement, Quorv::IMeasurement &,
                                      Quorv::MeasurementPreferredColorChangedEventArgs &>;
using DigitsDelegate = ZTwoArgDelegate<ZSensorMeasurement, ZSensorMeasurement, Quorv::IMeasurement &,
                                       Quorv::MeasurementNumFmtDigitsCountChangedEventArgs &>;

// The modes in which a starting run asks for a preview, and in which a stopping run is marked as
// switching from pre-start.
bool Previews(ZData::RecordingMode::Enum mode) {
    return mode == ZData::RecordingMode::Manual || mode == ZData::RecordingMode::PreStart;
}

} // namespace

// Has the null ID and, unlike the other two constructors, sets no data group of its own.
ZSensorMeasurement::ZSensorMeasurement()
    : ZDataMeasurementInterface(ZData::NullDataSourceID) {}

ZSensorMeasurement::ZSensorMeasurement(const ExperimentUID &id)
    : ZDataMeasurementInterface(id) {
    SetDataGroup(kRunGroup);
}

// realId names another measurement; Save writes it out for a virtual measurement and Open reads it
// back.
ZSensorMeasurement::ZSensorMeasurement(const ExperimentUID &id, const ExperimentUID &realId)
    : ZDataMeasurementInterface(id)
    , mRealID(realId) {
    SetDataGroup(kRunGroup);
}

ZSensorMeasurement::~ZSensorMeasurement() {
    // Sets go first, while they can still leave the stream; the subscriptions on the hardware
    // measurement end with the event host.
    if (AreEventsSuspended())
        ResumeEventFiring();
    // The set must be off the stream before the list is cleared, or a block could still arrive for
    // a set that is gone.
    if (ZDataSet *set = GetCurrentDataSet())
        set->DisconnectFromProvider();
    ClearDataSetList();
    // The notice carries a pointer to this object, so listeners can use it only during the call
    // and have to drop it afterwards.
    ZData::ZDataSourceDeletedEventArgs args(this, false);
    RaiseSourceDeletedEvent(args);
}

// ---- binding ----

bool ZSensorMeasurement::ConnectToMeasurement(Quorv::IMeasurement *m) {
    // Binds once: a second call is refused, even with the same measurement, until
    // DisconnectFromMeasurement has run. A false return has changed nothing.
    if (!m || mMeasurement)
        return false;
    ZData::IRepository *repository = ZData::Repository();
    // The value -1 means that no unit system is known, and the default unit then stays the one the
    // hardware names. Otherwise 1 selects US customary units and any other value metric ones,
    // looked up by sensor and measurement ID with the hardware's unit passed along.
    const ZData::UnitFormat::Enum format =
        repository ? repository->GetUnitFormatForDefaultUnits() : ZData::UnitFormat::Enum(-1);
    mMeasurement = m;

    SetBaseUnitDirect(m->GetUnitType());
    if (m->GetUnitType() == ZData::UnitType::None)
        SetShowUnits(false);
    ZData::UnitType::Enum defaultUnit = m->GetDefaultUnitType();
    if (int(format) != -1) {
        if (Quorv::ISensor *sensor = m->GetSensor()) {
            defaultUnit = int(format) == 1
                              ? ZUnitManager::GetDefaultUSCustomarySensorMeasurementUnit(sensor->GetID(), m->GetID(),
                                                                                         defaultUnit)
                              : ZUnitManager::GetDefaultMetricSensorMeasurementUnit(sensor->GetID(), m->GetID(),
                                                                                    defaultUnit);
        }
    }
    SetDefaultUnitQuietly(defaultUnit);
    SetGenericMeasurementType(m->GetGenericMeasurementType());

    // Names that are already set win over those of the hardware; only empty ones are filled in.
    // With an empty long name, the measurement name is replaced as well. A virtual measurement
    // keeps its names, is always made visible and has no channel qualifier.
    if (!IsVirtual()) {
        QString measurementName = GetMeasurementName();
        QString longName = GetLongName();
        if (longName.isEmpty()) {
            longName = m->GetName();
            measurementName = longName;
        }
        const QString shortName = GetShortName().isEmpty() ? m->GetShortName() : GetShortName();
        const QString symbolName = GetSymbolName().isEmpty() ? m->GetSymbolName() : GetSymbolName();
        StoreNamesQuietly(measurementName, longName, shortName, symbolName);
        SetVisibleQuietly(m->IsVisible());
        mQualifier = m->GetUniqueChannelIDString();
    } else {
        SetVisibleQuietly(true);
        mQualifier.clear();
    }
    SetMinimumTypicalValue(m->GetTypicalMinimum());
    SetMaximumTypicalValue(m->GetTypicalMaximum());
    ZDataSource::SetUsePreferredColor(m->HasColorPreference());
    ZDataSource::SetPreferredColor(m->GetPreferredColor());
    // Needs mMeasurement to be set already, since ResetDefaults takes accuracy, limits and number
    // format from the hardware only when bound.
    ResetDefaults();
    // Subscribing comes last, so no notice can be overwritten by the defaults copied above.
    m->PreferredColorChanged.AddDelegate(ColorDelegate(this, &ZSensorMeasurement::OnMeasurementPreferredColorChanged));
    m->NumFmtDigitsCountChanged.AddDelegate(
        DigitsDelegate(this, &ZSensorMeasurement::OnMeasurementNumFmtDigitsCountChanged));
    return true;
}

// Has to be called while the hardware object still exists, as the delegates are removed from it.
// Names, units and limits stay as they were. A running data set is not taken off its stream here;
// StopCollectingData does that.
void ZSensorMeasurement::DisconnectFromMeasurement() {
    if (!mMeasurement)
        return;
    mMeasurement->PreferredColorChanged.RemoveDelegate(
        ColorDelegate(this, &ZSensorMeasurement::OnMeasurementPreferredColorChanged));
    mMeasurement->NumFmtDigitsCountChanged.RemoveDelegate(
        DigitsDelegate(this, &ZSensorMeasurement::OnMeasurementNumFmtDigitsCountChanged));
    mMeasurement = nullptr;
}

// Raises one of the two events on each call, without comparing with an earlier state, so listeners
// can hear the same answer twice. No measurement, or one without a sensor, counts as disconnected.
void ZSensorMeasurement::CheckConnection() {
    ZData::ZSensorMeasurementEventArgs args(this);
    Quorv::ISensor *sensor = GetSensor();
    ZEvent<ZData::ISensorMeasurement &, ZData::ZSensorMeasurementEventArgs &> &event =
        sensor && sensor->IsSensorConnected() ? MeasurementConnectedEvent : MeasurementDisconnectedEvent;
    if (event.GetDelegateCount() > 0)
        event.Raise(*this, args);
}

bool ZSensorMeasurement::IsUserDefinedCustomMeasurement() const {
    Quorv::ISensor *sensor = GetSensor();
    return sensor && sensor->GetID() == sUserDefinedSensorID && mMeasurement->GetID() == sUserDefinedMeasurementID;
}

// A result that is not null also proves that mMeasurement is set. Several methods rely on this and
// use mMeasurement after testing only the sensor.
Quorv::ISensor *ZSensorMeasurement::GetSensor() const {
    return mMeasurement ? mMeasurement->GetSensor() : nullptr;
}

// Starting, resuming and keeping data all ask this first and quietly do nothing on false. Stopping
// does not ask, so a run can still be ended after the sensor is unplugged or switched off.
bool ZSensorMeasurement::CanCollectData() const {
    Quorv::ISensor *sensor = GetSensor();
    return sensor && sensor->IsSensorConnected() && sensor->IsSensorOn() && mMeasurement->IsActive() &&
           mMeasurement->IsDataDeliveryEnabled();
}

bool ZSensorMeasurement::IsISEMeasurement() const {
    return mMeasurement && mMeasurement->IsISE();
}

// ---- the data source's answers ----

bool ZSensorMeasurement::IsTimerBased(bool &isTimerSensor) const {
    // Gives two separate answers: the return value tells whether the sensor is a photogate timer,
    // the argument whether its ID is that of the timer sensor. The argument is written on every
    // path, so the caller need not set it first.
    isTimerSensor = false;
    Quorv::ISensor *sensor = GetSensor();
    if (!sensor)
        return false;
    isTimerSensor = sensor->GetID() == sTimerSensorID;
    return sensor->IsPhotogateTimer();
}

// This setter and the next three work only for the user-defined measurement and ignore calls for
// any other. They change both this object and the hardware calibration, if there is one, and the
// two must be kept in step.
void ZSensorMeasurement::SetCustomGenericMeasurementTypeString(const QString &text) {
    if (!IsUserDefinedCustomMeasurement())
        return;
    ZDataMeasurement::SetCustomGenericMeasurementTypeString(text);
    if (Quorv::ICalibration *calibration = mMeasurement->GetCalibration())
        calibration->SetGenericMeasurementType(ZData::GenericMeasurementType::Custom, text);
}

void ZSensorMeasurement::SetCustomUnit(const QString &unit, bool flag) {
    if (!IsUserDefinedCustomMeasurement())
        return;
    ZDataMeasurement::SetCustomUnit(unit, flag);
    if (Quorv::ICalibration *calibration = mMeasurement->GetCalibration())
        calibration->SetCustomCalibrationUnit(unit);
}

void ZSensorMeasurement::SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Enum type,
                                                   ZData::UnitType::Enum unit, bool alsoDefault, bool flag) {
    if (!IsUserDefinedCustomMeasurement())
        return;
    // The calibration is written before the base class here, so whatever the base call sets off
    // comes after the hardware side has been told.
    if (Quorv::ICalibration *calibration = mMeasurement->GetCalibration()) {
        calibration->SetGenericMeasurementType(type, QString());
        calibration->SetCalibrationUnitType(unit);
    }
    ZDataMeasurement::SetGenericTypeAndBaseUnit(type, unit, alsoDefault, flag);
}

void ZSensorMeasurement::SetGenericTypeAndCustomUnit(ZData::GenericMeasurementType::Enum type, const QString &unit,
                                                     bool flag) {
    if (!IsUserDefinedCustomMeasurement())
        return;
    ZDataMeasurement::SetGenericTypeAndCustomUnit(type, unit, flag);
    if (Quorv::ICalibration *calibration = mMeasurement->GetCalibration()) {
        calibration->SetGenericMeasurementType(type, QString());
        calibration->SetCustomCalibrationUnit(unit);
    }
}

// This is the way in for a user's choice, so a difference from the current format sets a flag that
// shuts out later digit notices from the hardware. Going from 2 to 3 digits in the same mode sets
// mUserChangedDigitsCount. A new mode sets only the mode flag, which is enough, as either one
// blocks the notices.
void ZSensorMeasurement::SetNumberFormatter(ZNumberFormatter &formatter) {
    const ZNumberFormatter current = GetNumberFormatter();
    if (formatter.GetNumericOutputFormatMode() != current.GetNumericOutputFormatMode())
        mUserChangedOutputFormatMode = true;
    else if (formatter.GetDisplayDigitsCount() != current.GetDisplayDigitsCount())
        mUserChangedDigitsCount = true;
    // Stored last, because the comparison above needs the old format.
    ZDataMeasurement::SetNumberFormatter(formatter);
}

void ZSensorMeasurement::ResetDefaults() {
    if (!mMeasurement) {
        ZDataMeasurement::ResetDefaults();
        return;
    }
    SetDefaultAccuracyQuietly(mMeasurement->GetAccuracy());
    SetMinimumTypicalValue(mMeasurement->GetTypicalMinimum());
    SetMaximumTypicalValue(mMeasurement->GetTypicalMaximum());
    ZNumberFormatter formatter = GetNumberFormatter();
    // The hardware gives a plain number: 0 to 3 are taken as a mode, while something like 7 or -1
    // falls back to fixed decimals.
    const int mode = mMeasurement->GetNumericOutputFormatMode();
    formatter.SetNumericOutputFormatMode(mode >= 0 && mode <= 3 ? NumericOutputFormatMode::Enum(mode)
                                                                : NumericOutputFormatMode::FixedDecimals);
    // The count arrives as a double. The check keeps the cast to int defined, since NaN or a huge
    // value has no int equivalent; the cast itself drops a fraction.
    const double digits = mMeasurement->GetDisplayDigitsCount();
    // A datasheet count that is no whole number in range keeps the current one.
    if (std::isfinite(digits) && std::fabs(digits) < 1e6)
        formatter.SetDisplayDigitsCount(int(digits));
    // Calls the base class directly, because this class's own SetNumberFormatter would record the
    // hardware default as a user's choice.
    ZDataMeasurement::SetNumberFormatter(formatter);
    ResetErrorUncertaintyQuietly();
}

// ---- names ----

QString ZSensorMeasurement::InterfaceQualifier() const {
    // An empty result stands for no sensor, no interface or an interface without a qualified name;
    // callers then use the channel qualifier instead.
    Quorv::ISensor *sensor = GetSensor();
    Quorv::IInterface *interface = sensor ? sensor->GetInterface() : nullptr;
    return interface && interface->HasQualifiedName() ? interface->GetQualifiedName() : QString();
}

bool ZSensorMeasurement::ChannelIDIsATitle() const {
    return mMeasurement && mMeasurement->IsUniqueChannelIDStringATitle();
}

QString ZSensorMeasurement::GetQualifiedLongName() const {
    // The interface name has priority and is added even when mShowQualifier is off. The channel
    // qualifier is used only without an interface name, and the short and symbol names do not
    // consult the interface at all.
    const QString interfaceName = InterfaceQualifier();
    if (!interfaceName.isEmpty())
        return QStringHelper::BuildDataName(GetLongName(), interfaceName, true);
    if (mShowQualifier)
        return QStringHelper::BuildDataName(GetLongName(), mQualifier, ChannelIDIsATitle());
    return GetLongName();
}

QString ZSensorMeasurement::GetQualifiedShortName() const {
    return mShowQualifier ? QStringHelper::BuildDataName(GetShortName(), mQualifier, false) : GetShortName();
}

QString ZSensorMeasurement::GetQualifiedSymbolName() const {
    // The symbol has a display flag of its own, so its qualifier can be shown while those of the
    // long and short names are hidden, and the other way round.
    return mShowSymbolQualifier ? QStringHelper::BuildDataName(GetSymbolName(), mQualifier, true) : GetSymbolName();
}

QString ZSensorMeasurement::GetQualifiedName(ZData::NamingConventionID::Enum convention,
                                             ZData::NamingQualifierMask::Enum mask) const {
    QString name = GetDataSourceName(convention);
    // The mask alone decides here: the channel qualifier is added even if mShowQualifier is off.
    // The symbol comes after it, so it is attached to the name that is already qualified.
    if (mask & ZData::NamingQualifierMask::ChannelQualifier) {
        const QString interfaceName = InterfaceQualifier();
        if (!interfaceName.isEmpty())
            name = QStringHelper::BuildDataName(name, interfaceName, true);
        else
            name = QStringHelper::BuildDataName(name, mQualifier,
                                                convention == ZData::NamingConventionID::SymbolName ||
                                                    ChannelIDIsATitle());
    }
    if (mask & ZData::NamingQualifierMask::SymbolQualifier)
        name = QStringHelper::BuildDataNameWithSymbol(name, GetSymbolName(),
                                                      convention == ZData::NamingConventionID::SymbolName);
    return name;
}

void ZSensorMeasurement::SetDataSourceNameQualifier(const QString &qualifier) {
    // Listeners are told only of a real change; setting the same qualifier again stays silent.
    if (qualifier == mQualifier)
        return;
    mQualifier = qualifier;
    RaiseQualifierNameChangedEvent();
}

void ZSensorMeasurement::SetShowDataSourceNameQualifier(bool show) {
    if (show == mShowQualifier)
        return;
    mShowQualifier = show;
    RaiseQualifierNameChangedEvent();
}

void ZSensorMeasurement::SetShowSymbolQualifierName(bool show) {
    if (show == mShowSymbolQualifier)
        return;
    // The old name must be read before the flag flips, since GetQualifiedSymbolName depends on the
    // flag. Listeners get this as a change of the symbol name, with both versions.
    const QString oldName = GetQualifiedSymbolName();
    mShowSymbolQualifier = show;
    ZData::ZNameChangedEventArgs args(oldName, GetQualifiedSymbolName(), ZData::ChangedName::SymbolName);
    RaiseNameChangedEvent(args);
}

// Compares with the name in its displayed form: once the qualifier is on, the qualified name is
// what has to match.
bool ZSensorMeasurement::MatchesLongName(const QString &name) const {
    return mShowQualifier ? name == GetQualifiedLongName() : name == GetLongName();
}

bool ZSensorMeasurement::MatchesShortName(const QString &name) const {
    return mShowQualifier ? name == GetQualifiedShortName() : name == GetShortName();
}

bool ZSensorMeasurement::MatchesSymbolName(const QString &name) const {
    return mShowQualifier ? name == GetQualifiedSymbolName() : name == GetSymbolName();
}

// ---- independent variable, interval, rate ----

ZData::IndependentVariableType::Enum ZSensorMeasurement::GetIndependentVariableType() const {
    return mMeasurement ? mMeasurement->GetIndependentVariableType() : ZData::IndependentVariableType::Enum(0);
}

ZData::IndependentVariableType::Enum ZSensorMeasurement::GetNaturalIndependentVariableType(ExperimentUID &) const {
    return GetIndependentVariableType();
}

// Answers for one run from its own data set, not from the present hardware state. A run kept
// manually reports Index whatever type its set was made with, and an unknown run reports type 0.
ZData::IndependentVariableType::Enum
ZSensorMeasurement::GetNaturalIndependentVariableType(const ExperimentUID &runId, ExperimentUID &) const {
    const ZDataSet *set = GetDataSet(runId);
    if (!set)
        return ZData::IndependentVariableType::Enum(0);
    if (set->GetRecordingMode() == ZData::RecordingMode::Manual)
        return ZData::IndependentVariableType::Index;
    return set->GetIndependentVariableType();
}

bool ZSensorMeasurement::HasRegularInterval() const {
    // Values kept by hand have no fixed spacing, so in Manual mode this is false and
    // GetRegularInterval gives 0.0, even if the hardware samples every 0.1.
    if (!mMeasurement || GetRecordingMode() == ZData::RecordingMode::Manual)
        return false;
    return mMeasurement->HasRegularTimeInterval();
}

double ZSensorMeasurement::GetRegularInterval() const {
    if (!mMeasurement || GetRecordingMode() == ZData::RecordingMode::Manual)
        return 0.0;
    return mMeasurement->GetRegularTimeInterval();
}

// The hardware's step made fit for dividing: NaN, infinity, 0 and -0.5 all become 0.0, which
// callers read as no step, while 0.1 stays 0.1. Unlike GetRegularInterval it does not look at the
// recording mode.
double ZSensorMeasurement::UsableInterval() const {
    const double interval = mMeasurement ? mMeasurement->GetRegularTimeInterval() : 0.0;
    return std::isfinite(interval) && interval > 0.0 ? interval : 0.0;
}

bool ZSensorMeasurement::IsStartValueOnInterval(const ExperimentUID &) const {
    return mMeasurement && mMeasurement->IsFirstValueOnInterval();
}

double ZSensorMeasurement::GetIndependentVariableDefaultAccuracy() {
    return mMeasurement ? mMeasurement->GetIndependentVariableDefaultAccuracy() : GetDefaultAccuracy();
}

bool ZSensorMeasurement::CanUseIntervalStorage() {
    Quorv::ISensor *sensor = GetSensor();
    return sensor && !sensor->IsPhotogateTimer();
}

double ZSensorMeasurement::GetSampleRate(const ExperimentUID &runId) const {
    Quorv::ISensor *sensor = GetSensor();
    if (!GetDataSet(runId) || !sensor || sensor->IsPhotogateTimer())
        return 0.0;
    ZDataParameterManager *manager = ZDataParameterManager::Instance();
    QVariant value;
    // A result other than 0 means that the parameter could not be read.
    if (!manager || manager->_GetRunParameterValue(value, runId, ZData::DataParameter::SampleRates) != 0)
        return 0.0;
    const QVariantMap rates = value.toMap();
    // The run keeps a map with one entry per sensor, keyed by the sensor's EUID as text. The entry
    // is returned as it is stored, with no conversion between period and rate; a missing or
    // unreadable one ends as 0.0.
    const auto found = rates.constFind(sensor->GetEUID().ToString());
    const double period = found == rates.constEnd() ? 0.0 : found->toDouble();
    // A damaged document's period is no rate.
    return std::isfinite(period) && period > 0.0 ? period : 0.0;
}

void ZSensorMeasurement::GetDefaultDataRange(ZDataValue &min, ZDataValue &max) const {
    // Unbound, both arguments keep what the caller put in them, so they should hold sensible
    // values before the call.
    if (!mMeasurement)
        return;
    min = mMeasurement->GetMinimum();
    max = mMeasurement->GetMaximum();
}

double ZSensorMeasurement::GetResolution() const {
    return mMeasurement ? mMeasurement->GetResolution() : ZData::MaxMeasurementResolution;
}

bool ZSensorMeasurement::GetCollectionOption() {
    // The option lives in the current data set and not in this object: with no run under way it
    // reads as false and setting it has no effect.
    ZDataSet *set = GetCurrentDataSet();
    return set && set->GetTakeIntervalAtNextData();
}

void ZSensorMeasurement::SetCollectionOption(bool option) {
    if (ZDataSet *set = GetCurrentDataSet())
        set->SetTakeIntervalAtNextData(option);
}

// ---- collection ----

ZData::DataParameter::DataGroup::Enum ZSensorMeasurement::RunGroup(ZData::DataParameter::DataGroup::Enum group) const {
    // Only the calibration group is taken over from the caller. A request for 1536 gives 1536,
    // while a request for 5 on a measurement of group 1 gives 1.
    return group == kCalibrationGroup ? kCalibrationGroup : GetDataGroup();
}

void ZSensorMeasurement::PreviewWhenAsked(ZDataSet &set, ZData::RecordingMode::Enum mode, bool alsoPreStart) {
    // Starting a run passes true for alsoPreStart and resuming passes false, so a run resumed in
    // PreStart mode does not get the flag here. The flag is only set, never cleared, by this
    // method.
    const bool previews = alsoPreStart ? Previews(mode) : mode == ZData::RecordingMode::Manual;
    if (previews && !GetNeverPreviews())
        set.SetPreviewFlag(true);
}

void ZSensorMeasurement::CreateDataStorage(ZData::IndependentVariableType::Enum type,
                                           std::unique_ptr<IDataStorage> &independent,
                                           std::unique_ptr<IDataStorage> &dependent) {
    // Reads the recording mode of the measurement, so the mode has to be set before a set is
    // created, as BeginRun does.
    const ZData::RecordingMode::Enum mode = GetRecordingMode();
    const bool regularMode = mode == ZData::RecordingMode::Continuous || mode == ZData::RecordingMode::FastMonitor ||
                             mode == ZData::RecordingMode::PreStart;
    // A step of 0, below 0 or NaN cannot make an interval storage: such a run is buffered.
    const double interval = UsableInterval();
    // Continuous mode with a regular step of 0.1 gets interval storage. Manual mode, or a step
    // that UsableInterval has turned into 0.0, does not.
    const bool regular = regularMode && interval > 0.0 && mMeasurement && mMeasurement->HasRegularTimeInterval();
    ZDataMeasurement::CreateDataStorage(type, independent, dependent, interval, regular);
}

ZDataSet *ZSensorMeasurement::_CreateDataSet(const ExperimentUID &runId, ZData::DataParameter::DataGroup::Enum group,
                                             unsigned number) {
    const ZData::IndependentVariableType::Enum type = GetIndependentVariableType();
    std::unique_ptr<IDataStorage> independent;
    std::unique_ptr<IDataStorage> dependent;
    CreateDataStorage(type, independent, dependent);
    // Both storages are required. If one is missing no set is added, and callers have to expect
    // null.
    if (!independent || !dependent) {
        qWarning() << "ZSensorMeasurement::_CreateDataSet: no storage for" << GetLongName();
        return nullptr;
    }
    auto *set = new ZDataSet(runId, number, group, true, type, std::move(independent), std::move(dependent), this);
    // The set now belongs to the list of data sets; the returned pointer is for use, not for
    // deleting.
    AddDataSetToList(set);
    return set;
}

ZDataSet *ZSensorMeasurement::BeginRun(const ExperimentUID &runId, ZData::DataParameter::DataGroup::Enum group,
                                       unsigned number, ZData::RecordingMode::Enum mode) {
    // The mode comes first because the storage made for the new set depends on it. If no set can
    // be made, the mode has changed all the same, while the current data set is still the earlier
    // one.
    SetRecordingMode(mode);
    ZDataSet *set = _CreateDataSet(runId, RunGroup(group), number);
    if (!set)
        return nullptr;
    SetCurrentDataSet(set);
    set->SetFrameCount(0);
    // Clears what an earlier run left behind; StartCollectingData turns the expectation on again
    // when it is given a stop time.
    SetExpectingStopTime(false);
    SetReceivedStopTime(false);
    return set;
}

void ZSensorMeasurement::StartCollectingData(const ExperimentUID &runId, ZData::DataParameter::DataGroup::Enum group,
                                             unsigned number, ZData::RecordingMode::Enum mode, double, bool,
                                             double stopTime, bool live) {
    if (!CanCollectData())
        return;
    ZDataSet *set = BeginRun(runId, group, number, mode);
    if (!set)
        return;
    // The bounds and flags are in place before the first block can arrive.
    if (live)
        set->SetFirstCollectionFlag(true);
    else
        set->SetSecondCollectionFlag(true);
    // Here 0.0 stands for no stop time, whereas StartKeepingData uses MaxTimeValue for that. The
    // two must not be mixed up.
    if (stopTime != 0.0) {
        set->SetStopTime(stopTime);
        SetExpectingStopTime(true);
    }
    PreviewWhenAsked(*set, mode, true);
    set->ConnectToProvider(mMeasurement->GetDataStreamProvider());
}

void ZSensorMeasurement::ResumeCollectingData(const ExperimentUID &runId, ZData::RecordingMode::Enum mode) {
    if (!CanCollectData())
        return;
    // The base class goes first, and the current data set is read only afterwards; without one
    // there is nothing to connect.
    ZDataMeasurement::ResumeCollectingData(runId, mode);
    ZDataSet *set = GetCurrentDataSet();
    if (!set)
        return;
    // Values taken after the pause go into a segment of their own. A set that is still empty goes
    // on with the storage it has, which avoids an empty leading segment, and framed data gets no
    // new segment here.
    if (!GetExpectsFramedData() && set->GetDataSize() > 0) {
        std::unique_ptr<IDataStorage> independent;
        std::unique_ptr<IDataStorage> dependent;
        // Uses the variable type the set was made with, so that the new segment matches the
        // earlier ones even if the hardware now reports another type.
        CreateDataStorage(set->GetIndependentVariableType(), independent, dependent);
        // AddNewSegment takes the dependent storage first, the reverse of CreateDataStorage; both
        // have the same type, so a swap would compile.
        if (independent && dependent)
            set->AddNewSegment(std::move(dependent), std::move(independent));
    }
    set->SetFrameCount(0);
    set->SetFirstCollectionFlag(true);
    PreviewWhenAsked(*set, mode, false);
    set->ConnectToProvider(mMeasurement->GetDataStreamProvider());
}

void ZSensorMeasurement::StartKeepingData(double start, double leadTime, ZData::RecordingMode::Enum mode,
                                          double stopTime) {
    if (!CanCollectData())
        return;
    SetRecordingMode(mode);
    // The flag is up only while the set switches over and is lowered again at the end, also when
    // there is no current set.
    SetSwitchingFromPreStart(true);
    if (ZDataSet *set = GetCurrentDataSet()) {
        const double interval = UsableInterval();
        // Puts the start on the sampling grid: with a step of 0.5, a start of 1.3 gives 2.6,
        // rounds to 3 and becomes 1.5, and -0.25 becomes -0.5. Without a usable step the start is
        // taken as given.
        if (interval > 0.0) {
            // The nearest sample time, halves away from zero; a start before 0 stays before 0.
            const double count = std::round(start / interval);
            // Dividing by a tiny step can overflow to infinity; the start then stays unrounded.
            if (std::isfinite(count))
                start = count * interval;
        }
        set->StartKeepingAllData(start, leadTime);
        // MaxTimeValue means that the run has no end of its own, so no stop time is expected.
        if (stopTime != ZData::MaxTimeValue) {
            set->SetStopTime(stopTime);
            SetExpectingStopTime(true);
        }
    }
    SetSwitchingFromPreStart(false);
}

ZData::DataError::Enum ZSensorMeasurement::KeepCurrentDataValue(unsigned index, ZDataValue &value) {
    // The two errors tell the caller what is wrong: not in Manual mode, or no run with a set to
    // keep the value in.
    if (GetRecordingMode() != ZData::RecordingMode::Manual)
        return ZData::DataError::InvalidOperation;
    ZDataSet *set = GetCurrentDataSet();
    if (!set)
        return ZData::DataError::UnitializedStorage;
    return set->KeepCurrentPreviewValue(index, value);
}

void ZSensorMeasurement::StopCollectingData(double stopTime) {
    // During a replay nothing is stopped here, not even in the base class.
    if (IsReplaying())
        return;
    if (ZDataSet *set = GetCurrentDataSet()) {
        // Marks the clean-up of a previewing run as a switch from pre-start; the flag covers the
        // removal of the preview data and is lowered after the current set has been released.
        if (Previews(GetRecordingMode()))
            SetSwitchingFromPreStart(true);
        set->SetFirstCollectionFlag(false);
        set->SetSecondCollectionFlag(false);
        // Once this returns no block of the stream reaches the set any more.
        set->DisconnectFromProvider();
        set->SetTimeZeroOffset(0.0);
        // Preview values go before trailing empty segments, as removing them can leave a segment
        // empty. Both steps need the stream to be cut off already, or new blocks could refill what
        // is being cleared.
        set->DeleteAllPreviewData();
        set->DeleteTrailingEmptySegments();
        set->StopDoubleBuffering();
        set->SetStopTime(stopTime);
        // Only the role as current set ends; the finished set stays in the list. The base class is
        // called after this and so no longer sees it as current.
        SetCurrentDataSet(nullptr);
        SetSwitchingFromPreStart(false);
    }
    ZDataMeasurement::StopCollectingData(stopTime);
}

void ZSensorMeasurement::StartCollectingRemoteData(const ExperimentUID &runId,
                                                   ZData::DataParameter::DataGroup::Enum group, unsigned number,
                                                   ZData::RecordingMode::Enum mode) {
    // A remote run needs no connected sensor and connects to no stream: its values have to be
    // brought to the set by other means. No stop time is set either.
    ZDataSet *set = BeginRun(runId, group, number, mode);
    if (!set)
        return;
    set->SetFirstCollectionFlag(true);
    PreviewWhenAsked(*set, mode, true);
}

void ZSensorMeasurement::StopCollectinRemoteData() {
    // Passes the largest time value because a remote run has no stop time to report, and otherwise
    // ends just like a local one.
    StopCollectingData(ZData::MaxTimeValue);
}

// ---- hardware notices ----

void ZSensorMeasurement::OnMeasurementPreferredColorChanged(Quorv::IMeasurement &,
                                                            Quorv::MeasurementPreferredColorChangedEventArgs &args) {
    // Notices about another measurement are dropped, and so are those that come while a preferred
    // colour is already in use.
    if (args.GetMeasurement() != mMeasurement || !mMeasurement || GetUsePreferredColor())
        return;
    SetUsePreferredColor(args.GetNewHasPreference());
    SetPreferredColor(args.GetNewColor());
}

void ZSensorMeasurement::OnMeasurementNumFmtDigitsCountChanged(
    Quorv::IMeasurement &, Quorv::MeasurementNumFmtDigitsCountChangedEventArgs &args) {
    // Either flag is enough to keep the user's format; changing only the mode also protects the
    // digits.
    if (mUserChangedOutputFormatMode || mUserChangedDigitsCount)
        return;
    ZNumberFormatter formatter = GetNumberFormatter();
    formatter.SetDisplayDigitsCount(args.GetDisplayDigitsCount());
    // Goes straight to the base class: through this class's own setter the first notice would
    // count as a user's change and block every later one.
    ZDataMeasurement::SetNumberFormatter(formatter);
}

// ---- XML ----

void ZSensorMeasurement::Save(QDomElement &element) {
    ZDataMeasurement::Save(element);
    DomUtils::WriteText(element, sChannelIDName, mQualifier);
    DomUtils::WriteBool(element, sShowChannelIDName, mShowQualifier);
    DomUtils::WriteBool(element, sUserChangedOutputFormatMode, mUserChangedOutputFormatMode);
    DomUtils::WriteBool(element, sUserChangedDigitsCount, mUserChangedDigitsCount);
    // Unbound, nothing to compare with: no name is marked as differing.
    if (mMeasurement) {
        // Only differences are written. If the hardware says Temperature and the user has renamed
        // it Water, LongNameDiffers appears; for equal names the attribute is left out.
        if (GetLongName() != mMeasurement->GetName())
            DomUtils::WriteBool(element, sLongNameDiffers, true);
        if (GetShortName() != mMeasurement->GetShortName())
            DomUtils::WriteBool(element, sShortNameDiffers, true);
        if (GetSymbolName() != mMeasurement->GetSymbolName())
            DomUtils::WriteBool(element, sSymbolNameDiffers, true);
    }
    if (IsVirtual())
        element.setAttribute(sRealSensorMeasurementID, mRealID.ToString());
}

void ZSensorMeasurement::Open(QDomElement &element) {
    // Type and unit are noted before the base class reads the document over them. They are needed
    // further down to put the type back and to notice a changed unit.
    const ZData::GenericMeasurementType::Enum genericType = GetGenericMeasurementType();
    const ZData::UnitType::Enum baseUnit = GetBaseUnit();
    ZDataMeasurement::Open(element);
    // A missing attribute reads as an empty text and so clears the qualifier that binding had set.
    SetDataSourceNameQualifier(element.attribute(sChannelIDName));
    DomUtils::ReadBool(element, sShowChannelIDName, mShowQualifier);
    // Without the attribute, the flag is set when the bound hardware uses a format other than
    // fixed decimals; unbound, it keeps its value.
    if (element.hasAttribute(sUserChangedOutputFormatMode))
        DomUtils::ReadBool(element, sUserChangedOutputFormatMode, mUserChangedOutputFormatMode);
    else if (mMeasurement && mMeasurement->GetNumericOutputFormatMode() != NumericOutputFormatMode::FixedDecimals)
        mUserChangedOutputFormatMode = true;
    // Without the attribute the flag is worked out from the digits: if the hardware gives 2 and
    // the format now in place has 3, this counts as a user's choice and later notices leave it
    // alone.
    if (element.hasAttribute(sUserChangedDigitsCount))
        DomUtils::ReadBool(element, sUserChangedDigitsCount, mUserChangedDigitsCount);
    else if (mMeasurement && mMeasurement->GetDisplayDigitsCount() != GetNumberFormatter().GetDisplayDigitsCount())
        mUserChangedDigitsCount = true;
    if (element.hasAttribute(sRealSensorMeasurementID)) {
        const QString text = element.attribute(sRealSensorMeasurementID);
        const ExperimentUID realId = ExperimentUID::FromString(text);
        if (realId.IsNull())
            qWarning() << "ZSensorMeasurement::Open: not a measurement ID, kept ordinary:" << text;
        else
            mRealID = realId;
    }
    const bool custom = IsUserDefinedCustomMeasurement();
    // For an ordinary sensor the document may not change the kind of quantity, so the earlier type
    // is restored. Virtual and user-defined measurements keep what the document says.
    if (GetGenericMeasurementType() != genericType && !IsVirtual() && !custom)
        SetGenericMeasurementType(genericType);
    if (!custom)
        return;
    // Listeners get the unit from before opening together with the new one, and only if the two
    // differ.
    if (GetBaseUnit() != baseUnit) {
        ZData::ZUnitChangedEventArgs args(baseUnit, GetBaseUnit(), false);
        RaiseBaseUnitChangedEvent(args);
    }
    // Hands the opened type and unit to the calibration so that the hardware side agrees with the
    // document. A custom unit goes over as text, any other as a unit type.
    if (Quorv::ICalibration *calibration = mMeasurement->GetCalibration()) {
        calibration->SetGenericMeasurementType(GetGenericMeasurementType(), GetCustomGenericMeasurementTypeString());
        if (GetBaseUnit() == sCustomUnit && HasCustomUnitString())
            calibration->SetCustomCalibrationUnit(GetDefaultUnitString());
        else
            calibration->SetCalibrationUnitType(GetBaseUnit());
    }
}
