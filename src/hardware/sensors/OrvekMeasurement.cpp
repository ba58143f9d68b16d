/*
 * Fills a measurement's names, units, ranges, flags and constants from a datasheet element,
 * creates the macro that computes its values, and then answers queries from those fields, the
 * macro and the sensor. Sample blocks come in through OnReceiveData, which drops them or raises
 * NewData. A constant can live in the macro's point, in the sensor's memory, or as a coefficient
 * of another measurement's calibration, and SetConstantValue and GetConstantValue must agree on
 * the place. Sensor and macro may be null, so the queries test them and fall back to a neutral
 * result. The idle flag and two name texts are static and shared by all measurements.
 */
#include "hardware/sensors/OrvekMeasurement.h"

#include "hardware/core/HardwareEvents.h"
#include "hardware/core/OrvekHardware.h"
#include "hardware/core/OrvekTriggerState.h"
#include "hardware/interfaces/OrvekInterface.h"
#include "hardware/interfaces/QuadrelDigitalInterface.h"
#include "hardware/sensors/OrvekCalibrationData.h"
#include "hardware/sensors/OrvekMacros.h"
#include "hardware/sensors/OrvekMeasurementMacro.h"
#include "hardware/sensors/OrvekPolynomialOffsetCalibrationData.h"
#include "hardware/sensors/OrvekSensor.h"

#include "hwresource/DataSheet.h"
#include "hwresource/DatasheetManager.h"
#include "hwresource/ZElementAttributes.h"
#include "hwresource/ZHWResourceInfo.h"

#include "base/core/ZExperimentUIDManager.h"

#include <QDomElement>

#include <typeinfo>

// Stays empty until SetDefaultUnitsName is called. GetMeasurementUnitName falls back to it when
// the unit is None or the macro has no input to ask.
QString OrvekMeasurement::mDefaultUnitsName;
QString OrvekMeasurement::mEmptyCalibrationFormat;

namespace {

// Marks a unit whose name is free text in mCustomCalibrationUnit, so it must not be looked up
// among the localized unit names.
constexpr int sCustomUnit = 32768;

// A localized text that the catalogue does not know starts with its missing mark.
bool IsMissing(const QString &text) {
    // An empty text counts as missing too, so the caller can try the datasheet's literal name in
    // both cases.
    return text.isEmpty() || text.startsWith(QLatin1Char('?'));
}

// The result is the keyword's position counted from one: "Declination" sits at index 1 and gives
// 2. An unknown or empty keyword gives 0. Reordering the table therefore changes the numbers that
// GetConstantType reports.
int ConstantTypeOf(const QString &keyword) {
    static const char *const sKeywords[] = {"SpeedOfSound", "Declination", "RMSLinear", "RMSResolution",
                                            "TDSConst"};
    // The bound must equal the number of entries in the table; a keyword added without raising it
    // is never found.
    for (int i = 0; i < 5; ++i) {
        if (keyword == QLatin1String(sKeywords[i]))
            return i + 1;
    }
    return 0;
}

// Puts the ordinal in place of "%1": with ordinal 2, "Probe %1" becomes "Probe 2". Texts without
// the marker stay as they are.
void SubstituteOrdinal(QString &text, int ordinal) {
    // Most names hold no "%" at all: a search for one character settles them.
    const int percent = text.indexOf(QLatin1Char('%'));
    // QString::arg prints a warning when the text has no place marker, so the marker is looked for
    // first. The search can start at the first "%", since no match can lie before it.
    if (percent >= 0 && text.indexOf(QLatin1String("%1"), percent) >= 0)
        text = text.arg(ordinal);
}

} // namespace

// The experiment-wide unique ID is drawn at construction, so a measurement has one before any
// datasheet is read.
OrvekMeasurement::OrvekMeasurement()
    : mEUID(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID()) {}

OrvekMeasurement::~OrvekMeasurement() {
    // A measurement going away is no longer a trigger source.
    if (OrvekHardware *hardware = OrvekHardware::Instance())
        hardware->ForgetTriggerSource(this);
}

// For callers without the sensor's attributes at hand. The element's parent must be the sensor
// element, because its attributes decide whether literal names may be used.
bool OrvekMeasurement::BuildFromDatasheet(const QDomElement &element) {
    return BuildFromDatasheet(
        element, DatasheetManager::instance()->GetElementAttributes(element.parentNode().toElement()));
}

// Run this once on a new object: constant names, values and digit counts are appended, not
// replaced. Order matters: the macro must exist before its sign and calibration settings, the
// ordinal is read before it goes into the names, and the minimum and maximum before the typical
// limits that default to them. The result is true in every case; absent attributes leave defaults
// instead of failing.
bool OrvekMeasurement::BuildFromDatasheet(const QDomElement &element,
                                          const ZElementAttributes &sensorAttributes) {
    const ZHWResourceInfo *resources = ZHWResourceInfo::Instance();
    const DatasheetManager *catalogue = DatasheetManager::instance();
    const ZElementAttributes attributes = catalogue->GetElementAttributes(element);

    const QString symbolTag = attributes.Value(QLatin1String("SymbolTag"));
    const QString shortNameTag = attributes.Value(QLatin1String("ShortNameTag"));
    const QString nameTag = attributes.Value(QLatin1String("NameTag"));
    mID = attributes.Int(QLatin1String("ID"));

    mName = resources->GetLocalizedSensorMeasurementName(nameTag);
    // The sensor's Name only decides whether the fallback applies; the text itself is taken from
    // this measurement's own attribute. The short name below follows the same rule.
    if (IsMissing(mName) && !sensorAttributes.Value(QLatin1String("Name")).isEmpty())
        mName = attributes.Value(QLatin1String("Name"));
    mShortName = resources->GetLocalizedSensorMeasurementName(shortNameTag);
    if (IsMissing(mShortName) && !sensorAttributes.Value(QLatin1String("ShortName")).isEmpty())
        mShortName = attributes.Value(QLatin1String("ShortName"));
    // The copy is made before the ordinals are filled in, so it may still hold "%1" and gets its
    // own substitution further down.
    if (mShortName.isEmpty())
        mShortName = mName;
    if (!symbolTag.isEmpty())
        mSymbol = resources->GetLocalizedMeasurementSymbolName(symbolTag);

    mDescription = resources->GetLocalizedDescription(attributes.Value(QLatin1String("Description")));
    const QString measType = attributes.Value(QLatin1String("MeasType"));
    const QString indMeasType = attributes.Value(QLatin1String("IndMeasType"));
    // Without an attribute the independent unit is looked up with the tag "s", so it needs no
    // special case.
    mIndependentUnitType = ZData::UnitType::Enum(catalogue->GetUnitTypeFromUnitTag(
        attributes.Value(QLatin1String("IndUnitType"), QStringLiteral("s"))));
    const QString unitTag = attributes.Value(QLatin1String("UnitType"));
    // An absent unit tag is stored as -1 without asking the catalogue.
    mUnitType = ZData::UnitType::Enum(unitTag.isEmpty() ? -1 : catalogue->GetUnitTypeFromUnitTag(unitTag));
    // These flags keep their values when the attribute is absent.
    mISE = attributes.Flag(QLatin1String("IsISE"), mISE);
    mDefaultMeasurement = attributes.Flag(QLatin1String("IsDefaultMeas"), mDefaultMeasurement);
    mPreferredMeasurement = attributes.Flag(QLatin1String("IsPreferredMeas"), mPreferredMeasurement);
    // Either attribute makes the measurement internal. OnReceiveData then delivers nothing, and
    // unless it is an ISE the selectable units below are not filled.
    mInternal = attributes.Flag(QLatin1String("Internal")) || attributes.Flag(QLatin1String("InternalUnit"));
    mVisible = attributes.Flag(QLatin1String("Visible"));
    mConstantHidden = attributes.Flag(QLatin1String("Hidden"));
    mPhotogateSpacing = attributes.Flag(QLatin1String("IsPhotogateSpacing"));
    mStoreValueOnSensor = attributes.Flag(QLatin1String("StoreValueOnSensor"));
    mOffsetZero = attributes.Flag(QLatin1String("OffsetZero"));
    mOrdinal = attributes.Int(QLatin1String("Ordinal"));

    mMacro.reset(OrvekMeasurementMacro::BuildMacroFromDatasheet(attributes, this));
    OrvekHardware *hardware = OrvekHardware::Instance();
    // Makes this measurement the receiver of the macro's data queue. Without a hardware layer the
    // trigger state is null, but the receiver is still set.
    mMacro->GetDataQueue().SetReceiver(
        this, hardware ? static_cast<OrvekTriggerState *>(hardware->GetTriggerState()) : nullptr);
    mMacro->SetCanChangeSign(attributes.Flag(QLatin1String("CanChangeSign")));
    // A neutral calibration with scale 1 and offset 0. GetOffsetZeroValue and SetOffsetZeroValue
    // work on this object, and without it the setter would have nothing to change.
    if (mOffsetZero)
        mMacro->SetCalibration(std::make_unique<OrvekCalibrationData>(1.0, 0.0));

    const QString calTypeText = attributes.Value(QLatin1String("UserCalType"));
    const QStringList calType =
        calTypeText.isEmpty() ? QStringList() : calTypeText.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // The second part is the ID of the input measurement: "Polynomial:5" gives 5. "Polynomial"
    // alone has no ID, goes to the other branch and matches nothing there.
    if (calType.size() >= 2 && calType.first() == QLatin1String("Polynomial")) {
        auto polynomial = std::make_unique<OrvekPolynomialOffsetCalibrationData>();
        polynomial->SetInputMeasurementID(calType[1].toInt());
        mMacro->SetPolynomialCalibration(std::move(polynomial));
    } else {
        if (!calType.isEmpty() && calType.first() == QLatin1String("Ysi"))
            mYsiCalibration = true;
        else if (!calType.isEmpty() && calType.first() == QLatin1String("Constant"))
            mConstantCalibration = true;
    }

    // Done after all fallbacks, so literal names from the datasheet get their ordinal as well as
    // localized ones.
    SubstituteOrdinal(mName, mOrdinal);
    SubstituteOrdinal(mShortName, mOrdinal);
    SubstituteOrdinal(mSymbol, mOrdinal);

    if (!mInternal || mISE)
        catalogue->GetSelectableUnitTypesFromUnitTag(unitTag, attributes.Value(QLatin1String("UnitGroup")),
                                                     mSelectableUnitTypes, mDefaultUnitType);
    // Must follow the catalogue call above, which is also handed the default unit: an explicit
    // DefaultUnit has the last word.
    if (attributes.Has(QLatin1String("DefaultUnit")))
        mDefaultUnitType = ZData::UnitType::Enum(
            catalogue->GetUnitTypeFromUnitTag(attributes.Value(QLatin1String("DefaultUnit"))));

    // The datasheet's points are the factory default that a restore returns to.
    if (OrvekMeasurementMacro &macro = *mMacro; typeid(macro) == typeid(OrvekMacroSimpleCal))
        static_cast<OrvekMacroSimpleCal &>(macro).CopyPointsToStandard();

    mMinimum = attributes.Double(QLatin1String("Minimum"));
    mMaximum = attributes.Double(QLatin1String("Maximum"));
    // Without a typical limit of its own, the measurement uses the full range's limit.
    mTypicalMinimum = attributes.Has(QLatin1String("TypicalMin"))
                          ? attributes.Double(QLatin1String("TypicalMin"))
                          : mMinimum;
    mTypicalMaximum = attributes.Has(QLatin1String("TypicalMax"))
                          ? attributes.Double(QLatin1String("TypicalMax"))
                          : mMaximum;

    const QString values = attributes.Value(QLatin1String("Values"));
    if (!values.isEmpty()) {
        // Names and values alternate; only the names need texts of their own.
        const QVector<QStringRef> parts = values.splitRef(QLatin1Char(':'));
        for (int i = 0; i < parts.size(); ++i) {
            if (i % 2 == 0)
                mConstantNames.append(resources->GetLocalizedSensorMeasurementName(parts[i].toString()));
            else
                mConstantValues.append(ZElementAttributes::ToDouble(parts[i]));
        }
    }
    const QString range = attributes.Value(QLatin1String("RangeSettingsDigitsCounts"));
    if (!range.isEmpty()) {
        const QStringList parts = range.split(QLatin1Char('|'));
        // "12|1:2:3" means that measurement 12 selects the range and that its settings 0, 1 and 2
        // show 1, 2 and 3 digits. Text of another shape is ignored; the controlling ID then stays
        // -1, which makes NotifyRangeSettingsChanged do nothing.
        if (parts.size() == 2) {
            mRangeControllingID = parts[0].toInt();
            for (const QString &count : parts[1].split(QLatin1Char(':')))
                mRangeDigitCounts.append(count.toInt());
        }
    }

    mHasCustomEntry = attributes.Flag(QLatin1String("HasCustom"));
    if (mHasCustomEntry && attributes.Has(QLatin1String("CustomNameTag")))
        mCustomEntryName =
            resources->GetLocalizedSensorMeasurementName(attributes.Value(QLatin1String("CustomNameTag")));
    mIsRange = attributes.Flag(QLatin1String("IsRange"));
    mConstantType = ConstantTypeOf(attributes.Value(QLatin1String("ConstType")));
    mCalibrationMeasurementID = attributes.Int(QLatin1String("CalibrationID"));

    // The text is tested, not the number, so that an absent attribute keeps the default mode 1 and
    // an explicit 0 still counts. Precision works the same way with its default of 2 digits.
    if (!attributes.Value(QLatin1String("OutputFormatMode")).isEmpty())
        mNumericOutputFormatMode = attributes.Int(QLatin1String("OutputFormatMode"));
    if (!attributes.Value(QLatin1String("Precision")).isEmpty())
        mDisplayDigitsCount = attributes.Int(QLatin1String("Precision"));
    mAccuracy = attributes.Double(QLatin1String("Accuracy"));

    if (!measType.isEmpty())
        mGenericType =
            ZData::GenericMeasurementType::Enum(catalogue->GetGenericMeasurementTypeFromTag(measType));
    // An absent tag keeps the default 1, which GetIndependentVariableType reports as time.
    if (!indMeasType.isEmpty())
        mIndependentGenericType = catalogue->GetGenericMeasurementTypeFromTag(indMeasType);

    if (attributes.Has(QLatin1String("PreferredColor"))) {
        mHasColorPreference = true;
        bool ok = false;
        // Base 0 lets the prefix choose the number system, so "0xFF" and "255" both give 255,
        // while a leading zero means octal. Text that does not parse gives colour 0.
        const uint packed = attributes.Value(QLatin1String("PreferredColor")).toUInt(&ok, 0);
        mPreferredColor = ok ? ZColor(packed) : ZColor(0);
    }
    return true;
}

QString OrvekMeasurement::GetMeasurementTypeName() const {
    if (mGenericType == ZData::GenericMeasurementType::Custom)
        return mCustomGenericTypeName;
    return ZHWResourceInfo::Instance()->GetLocalizedGenericMeasurementName(mGenericType);
}

// The name is stored before the event goes out, so a handler that calls GetName sees the new one.
// The arguments are built only when someone is subscribed.
void OrvekMeasurement::SetName(const QString &name) {
    if (name == mName)
        return;
    mName = name;
    if (HasHardwareEventSubscribers(&Quorv::IQuorv::MeasurementNameChanged)) {
        Quorv::MeasurementEventArgs args(this);
        RaiseHardwareEvent(&Quorv::IQuorv::MeasurementNameChanged, args);
    }
}

// Fills in what a timer needs without a datasheet. The move destroys any macro held before, so
// pointers obtained earlier from GetMacro become invalid.
void OrvekMeasurement::InitCustomTimer(int id, const QString &name, std::unique_ptr<OrvekMeasurementMacro> macro) {
    mID = id;
    mName = name;
    mGenericType = ZData::GenericMeasurementType::Enum(1);
    mUnitType = mDefaultUnitType = ZData::UnitType::Seconds;
    mVisible = true;
    mMacro = std::move(macro);
}

Quorv::ISensor *OrvekMeasurement::GetSensor() const {
    return mSensor;
}

QString OrvekMeasurement::GetUniqueChannelIDString() const {
    return mSensor ? mSensor->GetUniqueChannelIDString(this) : QString();
}

bool OrvekMeasurement::IsUniqueChannelIDStringATitle() const {
    return mSensor && mSensor->IsUniqueChannelIDStringATitle(this);
}

// Returns true even when the list is empty, as for an internal measurement that is not an ISE;
// callers must look at the list itself.
bool OrvekMeasurement::GetSelectableUnitTypes(QVector<ZData::UnitType::Enum> &types) const {
    types = mSelectableUnitTypes;
    return true;
}

int OrvekMeasurement::GetQuadrelMeasType() const {
    return mMacro ? mMacro->GetMeasurementType() : -1;
}

// All three colour setters end here. The event arguments must be built first, because they take
// the old values from the fields that the next two lines overwrite. Handlers then run with the new
// values already in place.
void OrvekMeasurement::RaisePreferredColorChanged(bool hasPreference, ZColor color) {
    Quorv::MeasurementPreferredColorChangedEventArgs args(this, mHasColorPreference, hasPreference,
                                                          mPreferredColor, color);
    mHasColorPreference = hasPreference;
    mPreferredColor = color;
    if (PreferredColorChanged.GetDelegateCount() > 0)
        PreferredColorChanged.Raise(*this, args);
}

void OrvekMeasurement::SetHasColorPreference(bool hasPreference) {
    RaisePreferredColorChanged(hasPreference, mPreferredColor);
}

void OrvekMeasurement::SetPreferredColor(ZColor color) {
    RaisePreferredColorChanged(mHasColorPreference, color);
}

void OrvekMeasurement::SetPreferredColorPreference(bool hasPreference, ZColor color) {
    RaisePreferredColorChanged(hasPreference, color);
}

// With digit counts 1, 2 and 3, index 2 sets 3 digits. Calls from any measurement but the
// controlling one, and indexes outside the list, leave the format alone. The event goes out even
// if the count is the same as before.
void OrvekMeasurement::NotifyRangeSettingsChanged(OrvekMeasurement *changed, int index, double value) {
    Q_UNUSED(value)
    if (!changed || mRangeControllingID < 0 || index < 0 || changed->GetID() != mRangeControllingID ||
        index >= mRangeDigitCounts.size())
        return;
    mDisplayDigitsCount = mRangeDigitCounts[index];
    if (NumFmtDigitsCountChanged.GetDelegateCount() > 0) {
        Quorv::MeasurementNumFmtDigitsCountChangedEventArgs args(this, mNumericOutputFormatMode,
                                                                 mDisplayDigitsCount);
        NumFmtDigitsCountChanged.Raise(*this, args);
    }
}

// With input set, the question goes to the measurement behind the macro's first input. If there is
// no macro, no input or no measurement, the shared default name is returned.
QString OrvekMeasurement::GetMeasurementUnitName(bool input) const {
    const OrvekMeasurement *measurement = this;
    if (input) {
        const QList<OrvekMeasurementMacro *> inputs =
            mMacro ? mMacro->GetInputMacros() : QList<OrvekMeasurementMacro *>();
        measurement = !inputs.isEmpty() && inputs.first() ? inputs.first()->GetMeasurement() : nullptr;
        if (!measurement)
            return mDefaultUnitsName;
    }
    const ZData::UnitType::Enum unit = measurement->GetUnitType();
    if (unit == ZData::UnitType::None)
        return mDefaultUnitsName;
    if (unit == sCustomUnit)
        return mCustomCalibrationUnit;
    return ZHWResourceInfo::Instance()->GetLocalizedUnitName(unit);
}

// For other types the name is ignored. A custom name from earlier stays stored, but
// GetMeasurementTypeName reads it only while the type is Custom.
void OrvekMeasurement::SetGenericMeasurementType(ZData::GenericMeasurementType::Enum type,
                                                 const QString &name) {
    mGenericType = type;
    if (type == ZData::GenericMeasurementType::Custom)
        mCustomGenericTypeName = name;
}

// Current and default unit change together, so the default cannot keep naming the unit from before
// the calibration. The selectable units are not touched.
void OrvekMeasurement::SetCalibrationUnitType(ZData::UnitType::Enum unit) {
    mUnitType = unit;
    mDefaultUnitType = unit;
}

// Sets both units to the custom marker as well as storing the text; the text alone would have no
// effect on the name shown.
void OrvekMeasurement::SetCustomCalibrationUnit(const QString &unit) {
    mUnitType = ZData::UnitType::Enum(sCustomUnit);
    mDefaultUnitType = ZData::UnitType::Enum(sCustomUnit);
    mCustomCalibrationUnit = unit;
}

void OrvekMeasurement::SetDefaultUnitsName(const QString &name) {
    mDefaultUnitsName = name;
}

void OrvekMeasurement::SetEmptyCalibrationNameFormat(const QString &format) {
    mEmptyCalibrationFormat = format;
}

QString OrvekMeasurement::GetEmptyCalibrationNameFormat() {
    return mEmptyCalibrationFormat;
}

// Starts false, so data is not held back as idle before the first StartSampling.
std::atomic<bool> OrvekMeasurement::sExperimentIdle{false};

// Takes a snapshot: a later change of the hardware's idle state is not seen until the next call.
// Without a hardware layer the copy is false and data passes.
bool OrvekMeasurement::StartSampling() {
    const OrvekHardware *hardware = OrvekHardware::Instance();
    sExperimentIdle.store(hardware && hardware->IsExperimentIdle());
    return true;
}

// A block that fails one of these tests is dropped whole and not kept, so lifting the suppression
// does not bring back what arrived meanwhile.
void OrvekMeasurement::OnReceiveData(ZPointEx<double> *points, int count) {
    if (IsInternal() || !IsValid() || sExperimentIdle.load() || !IsEnabled() || mDataSuppressed.load())
        return;
    Quorv::ZNewDataEventArgs args(points, count);
    RaiseNewData(args);
}

ZData::IndependentVariableType::Enum OrvekMeasurement::GetIndependentVariableType() const {
    return mIndependentGenericType == 91 ? ZData::IndependentVariableType::Wavelength
                                         : ZData::IndependentVariableType::Time;
}

bool OrvekMeasurement::HasRegularTimeInterval() const {
    return mMacro && mMacro->HasRegularTimeInterval();
}

// Can be const because the setting lives in the macro; without a macro the call does nothing.
void OrvekMeasurement::SetHasRegularTimeInterval(bool regular) const {
    if (mMacro)
        mMacro->SetHasRegularTimeInterval(regular);
}

// A result of 0.0 means that no regular interval is known, so test for it before dividing by the
// result.
double OrvekMeasurement::GetRegularTimeInterval() const {
    if (!mMacro || !mSensor)
        return 0.0;
    // This sensor's interval is its first constant.
    if (mSensor->GetID() == 23008 && mID == 0) {
        // This case is tried before the macro is asked whether its interval is regular. If the
        // sensor has no constants, the general rule below applies.
        const Quorv::MeasurementCollection constants = mSensor->Constants();
        if (!constants.isEmpty())
            return constants.first()->GetConstantValue();
    }
    return mMacro->HasRegularTimeInterval() ? mSensor->GetSamplePeriod(true) : 0.0;
}

// A first sample that is offset in time, or any smoothing, rules out a value on the interval. The
// offset is tested first, so it counts even without a macro.
bool OrvekMeasurement::IsFirstValueOnInterval() const {
    if (mSensor && mSensor->GetFirstSampleTimeOffset() != 0.0)
        return false;
    if (!mMacro)
        return true;
    if (mMacro->GetSmoothing() > 0)
        return false;
    return mMacro->IsFirstValueOnInterval();
}

// One hundredth of the sample period: a period of 0.5 gives 0.005.
double OrvekMeasurement::GetIndependentVariableDefaultAccuracy() const {
    return mSensor ? mSensor->GetSamplePeriod(true) / 100.0 : 0.0;
}

// The channel is written only on success. Callers use the sensor's interface right after a true
// result, so the interface test here must stay.
bool OrvekMeasurement::FirstChannel(int *channel) const {
    if (!mSensor || !mSensor->GetInterface())
        return false;
    const Quorv::InterfaceChannelCollection channels = mSensor->GetInputChannels();
    if (channels.isEmpty() || !channels.first())
        return false;
    *channel = channels.first()->GetChannelID();
    return true;
}

// For these sensor IDs the constant is written to and read from the sensor over SPI, not taken
// from the macro.
bool OrvekMeasurement::StoresConstantInSensor() const {
    return mSensor && (mSensor->GetID() == 236 || mSensor->GetID() == 267);
}

// Here the measurement's ID must match too; other constants of the same sensor stay in the macro.
bool OrvekMeasurement::StoresConstantInInterface() const {
    return mSensor && mSensor->GetID() == 2033 && mID == 102;
}

// The macro's point is updated first in all cases, because the interface write further down reads
// the value back from it. The sensor is told last, when every copy of the constant has been
// changed.
void OrvekMeasurement::SetConstantValue(double value) {
    if (!mSensor || !mMacro)
        return;
    // The point is read, changed and written back so that its x value survives.
    ZPointEx<double> point = mMacro->GetPoint();
    point.y = value;
    mMacro->SetPoint(point);
    int channel = 0;
    if (StoresConstantInSensor() && FirstChannel(&channel)) {
        const unsigned char command = 0x33;
        // The value travels as four bytes in single precision, so a read from the sensor can
        // differ slightly from the double passed in. The command byte has to go out before it.
        const float single = float(value);
        OrvekInterface *interface = mSensor->GetOrvekInterface();
        interface->WriteSpiDataToSensor(channel, 1, &command);
        interface->WriteSpiDataToSensor(channel, 4, &single);
    }
    if (StoresConstantInInterface() && FirstChannel(&channel))
        mSensor->GetOrvekInterface()->WriteConstantValueToSensor(mMacro->GetPoint().y);
    // Zero is left out because the value is a divisor below. With constant 3 at 10, a value of 4
    // sets constant 2 to 2.5, and GetConstantValue gets 10 / 2.5 = 4 back.
    if (value != 0.0 && mCalibrationMeasurementID != 0) {
        OrvekMeasurement *calibrated = mSensor->FindMeasurement(mCalibrationMeasurementID);
        OrvekMeasurementMacro *macro = calibrated ? calibrated->GetMacro() : nullptr;
        if (!macro)
            return;
        // The constant is the slope of the calibration's second point.
        macro->SetConstant(2, macro->GetConstant(3) / value);
    }
    mSensor->NotifyConstantMeasurementChanged(this);
}

// Tries the sensor's memory first, then the linked calibration, then the macro's point. For
// sensors that store the constant, each call talks to the hardware.
double OrvekMeasurement::GetConstantValue() const {
    if (!mSensor || !mMacro)
        return 0.0;
    int channel = 0;
    if (StoresConstantInSensor() && FirstChannel(&channel)) {
        const unsigned char command = 0x36;
        OrvekInterface *interface = mSensor->GetOrvekInterface();
        interface->WriteSpiDataToSensor(channel, 1, &command);
        float single = 0.0f;
        // A failed read gives 0.0 and does not fall back to the value in the macro.
        if (!interface->ReadSpiDataFromSensor(channel, 4, &single))
            return 0.0;
        return single;
    }
    if (mCalibrationMeasurementID != 0) {
        const OrvekMeasurement *calibrated = mSensor->FindMeasurement(mCalibrationMeasurementID);
        const OrvekMeasurementMacro *macro = calibrated ? calibrated->GetMacro() : nullptr;
        // Constant 2 is the divisor, so zero is answered with 0.0 instead of an infinite result.
        if (!macro || macro->GetConstant(2) == 0.0)
            return 0.0;
        return macro->GetConstant(3) / macro->GetConstant(2);
    }
    return mMacro->GetPoint().y;
}

// Reads the datasheet again by sensor ID and lets the macro take its constant from there. If the
// datasheet or the element is not found, the current value stays.
void OrvekMeasurement::RestoreConstantValue() {
    if (!mSensor || !mMacro)
        return;
    QDomElement datasheet;
    if (!DatasheetManager::instance()->GetDatasheet(mSensor->GetID(), datasheet))
        return;
    const QDomElement element = DataSheet::FindMeasurement(datasheet, mID);
    if (element.isNull())
        return;
    mMacro->RestoreConstant(element);
    int channel = 0;
    // The interface holds its own copy of the constant, which has to be removed along with the
    // restore.
    if (StoresConstantInInterface() && FirstChannel(&channel))
        mSensor->GetOrvekInterface()->RemoveConstantValueFromSensor();
}

// The lists are copied in any case. False means that there are no preset values, and hasCustom can
// still be true then.
bool OrvekMeasurement::GetConstantValues(QStringList &names, QVector<double> &values, bool &hasCustom) const {
    names = mConstantNames;
    values = mConstantValues;
    hasCustom = mHasCustomEntry;
    return !values.isEmpty();
}

// Editable is the default answer, also without hardware, interface or sensor. Only a photogate
// spacing whose sensor is connected through one of the two listed adapters is fixed.
bool OrvekMeasurement::IsConstantEditable() const {
    OrvekHardware *hardware = OrvekHardware::Instance();
    QuadrelDigitalInterface *adapters = hardware ? hardware->GetQuadrelDigitalInterface(true) : nullptr;
    if (!adapters || !mSensor)
        return true;
    const Quorv::InterfaceChannelCollection channels = mSensor->GetInputChannels();
    int input = 0;
    const OrvekSensor *adapter =
        adapters->GetDigitalAdapterForSensor(channels.isEmpty() ? nullptr : channels.first(), input);
    // The adapter itself times these photogates: their spacing is fixed.
    return !(adapter && mPhotogateSpacing && (adapter->GetID() == 266 || adapter->GetID() == 2055));
}

// False means that there is no macro to smooth. A count above zero also makes
// IsFirstValueOnInterval return false.
bool OrvekMeasurement::SetSmoothing(int count) {
    if (!mMacro)
        return false;
    mMacro->SetSmoothing(count);
    return true;
}

// During sampling the answer is the macro's current point; otherwise the sensor is asked for a
// reading. A missing macro or sensor gives 0.0, which looks the same as a measured zero.
double OrvekMeasurement::ReadOneValue() {
    const Quorv::IQuorv *hardware = Quorv::Hardware();
    if (hardware && hardware->IsSampling())
        return mMacro ? mMacro->GetPoint().y : 0.0;
    return mSensor ? mSensor->ReadOneValue(this) : 0.0;
}

Quorv::IMeasurement *OrvekMeasurement::GetInputMeasurement() const {
    if (!mMacro)
        return nullptr;
    const QList<OrvekMeasurementMacro *> inputs = mMacro->GetInputMacros();
    return inputs.isEmpty() || !inputs.first() ? nullptr : inputs.first()->GetMeasurement();
}

double OrvekMeasurement::GetOffsetZeroValue() const {
    const OrvekCalibrationData *calibration = mOffsetZero && mMacro ? mMacro->GetCalibration() : nullptr;
    return calibration ? calibration->GetOffset() : 0.0;
}

void OrvekMeasurement::SetOffsetZeroValue(double offset) {
    OrvekCalibrationData *calibration = mOffsetZero && mMacro ? mMacro->GetCalibration() : nullptr;
    if (!calibration)
        return;
    // The scale is set back to 1 so that zeroing is a pure shift, whatever scale the calibration
    // had before.
    calibration->SetScale(1.0);
    calibration->SetOffset(offset);
}

// With range values 1, 10 and 100, a constant of 10 gives index 1. The comparison is exact, so a
// value that is merely close gives -1, as does a measurement that is not a range.
int OrvekMeasurement::GetRangeSettingsIndex() const {
    return mIsRange ? mConstantValues.indexOf(GetConstantValue()) : -1;
}
