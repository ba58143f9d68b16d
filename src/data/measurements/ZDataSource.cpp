/*
 * Holds what describes a data source: names, units, typical range, accuracy, number format, colour
 * and links to other sources, and tells listeners when parts of it change. Many setters follow one
 * pattern: return if the value is the same, note the old value, store the new one, then raise, so
 * that a listener reading back finds the new state. Save writes the state to an XML element, and
 * Open reads it back partly through those setters, so loading can raise events too. Links live in
 * two lists, current and deleted but recoverable, and two event handlers move records between
 * them.
 */
#include "data/measurements/ZDataSource.h"

#include "data/core/IRepository.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataRepository.h"
#include "data/core/IUnitCatalogue.h"
#include "data/core/ZUnitManager.h"
#include "data/measurements/IDataSource.h"


#include "base/events/ZTwoArgDelegate.h"
#include "base/locale/ZLocaleSettings.h"
#include "base/numeric/ZDoubleHelper.h"
#include "base/strings/QStringHelper.h"
#include "base/xml/DomUtils.h"

#include <QDomElement>

#include <algorithm>

namespace {

using DeletedDelegate =
    ZTwoArgDelegate<ZDataSource, ZDataSource, ZData::IDataSource &, ZData::ZDataSourceDeletedEventArgs &>;
using UndeletedDelegate =
    ZTwoArgDelegate<ZDataSource, ZDataSource, ZData::IDataSource &, ZData::ZDataSourceUndeletedEventArgs &>;

// These strings are the XML names that tie Save and Open together. Changing one would make Open
// miss the value in documents that are already saved.
const QString sMeasurementName = QStringLiteral("MeasurementName");
const QString sLongName = QStringLiteral("LongName");
const QString sShortName = QStringLiteral("ShortName");
const QString sSymbolName = QStringLiteral("SymbolName");
const QString sShowMeasurementSymbol = QStringLiteral("ShowMeasurementSymbol");
const QString sBaseUnit = QStringLiteral("BaseUnit");
const QString sDefaultUnit = QStringLiteral("DefaultUnit");
const QString sNamingConvention = QStringLiteral("NamingConvention");
const QString sEUID = QStringLiteral("EUID");
const QString sGenericType = QStringLiteral("GenericType");
const QString sCustomGenMeasTypeString = QStringLiteral("CustomGenMeasTypeString");
const QString sVisible = QStringLiteral("Visible");
const QString sCustomUnitString = QStringLiteral("CustomUnitString");
const QString sShowUnits = QStringLiteral("ShowUnits");
const QString sDefaultMinimumDisplayValue = QStringLiteral("DefaultMinimumDisplayValue");
const QString sDefaultMaximumDisplayValue = QStringLiteral("DefaultMaximumDisplayValue");
const QString sDefaultAccuracy = QStringLiteral("DefaultAccuracy");
const QString sUsePreferredColor = QStringLiteral("UsePreferredColor");
const QString sPreferredColor = QStringLiteral("PreferredColor");
const QString sAccuracyType = QStringLiteral("AccuracyType");
const QString sMinAccuracy = QStringLiteral("MinAccuracy");
const QString sMaxAccuracy = QStringLiteral("MaxAccuracy");
const QString sDataSourceNumberFormatter = QStringLiteral("DataSourceNumberFormatter");
const QString sDataSourceRelationship = QStringLiteral("DataSourceRelationship");
const QString sRelationshipType = QStringLiteral("RelationshipType");
const QString sRelationshipDataSourceType = QStringLiteral("RelationshipDataSourceType");
const QString sRelationshipDataSourceID = QStringLiteral("RelationshipDataSourceID");
const QString sMeasurementIsVirtual = QStringLiteral("MeasurementIsVirtual");

// Exact comparison in which a NaN always differs: a stored NaN is a change worth announcing.
bool Differs(double a, double b) {
    // There is no tolerance: 1e-6 against 1.1e-6 differs, 0.0 against -0.0 does not, and NaN
    // against NaN does.
    return !(a == b);
}

// The generic type that older documents wrote for the kind now numbered 34.
constexpr int sRetiredGenericType = 71;
constexpr int sReplacingGenericType = 34;

// Rebuilds a token from the source ID, the one part of it that Save stores. Set ID, type and unit
// are filled with fixed values, so only the ID of such a token says anything about the source.
ZDataToken ErrorSourceToken(const QString &text) {
    return ZDataToken(ExperimentUID::FromString(text), ZData::NullSetID, ZData::DataSourceType::Enum(0),
                      ZData::UnitType::None);
}

} // namespace

// The qualified call names this class's version, the only one that may run here, since the members
// of a descendant are not built yet.
ZDataSource::ZDataSource() {
    ZDataSource::ResetDefaults();
}

// Both lists own their records through unique_ptr, so clearing them frees the records. The related
// sources are known by ID only and are not touched.
ZDataSource::~ZDataSource() {
    // The event-host base ends the subscriptions to related sources.
    mDeletedRelated.clear();
    mRelated.clear();
}

// The null set ID makes the token stand for the source as a whole rather than for one of its sets.
// The unit it carries is the default unit, not the base unit.
ZDataToken ZDataSource::GetDataToken() const {
    return ZDataToken(GetDataSourceID(), ZData::NullSetID, GetDataSourceType(), GetDefaultUnit());
}

void ZDataSource::NotifyCalculationMorphingTo(const ExperimentUID &id, bool morphing) {
    ZDataRepository *repository = ZDataRepository::Instance();
    ZData::IDataSource *source = repository ? repository->GetDataSource(id) : nullptr;
    // Without a repository, or with an ID it does not know, no event goes out. Otherwise the token
    // describes the source found under the ID, while the event is raised by this object.
    if (!source)
        return;
    ZData::ZDataSourceTypeChangingArgs args(source->GetDataToken(), morphing);
    RaiseDataSourceTypeChangingEvent(args);
}

ZData::DataParameter::DataGroup::Enum ZDataSource::GetDataGroup() const {
    return ZData::DataParameter::DataGroup::Enum(4095);
}

void ZDataSource::SetVisible(bool visible) {
    if (visible == mVisible)
        return;
    // The args take the old value from the member, so they have to be built before the store on
    // the next line.
    ZData::ZVisibilityChangedEventArgs args(mVisible, visible);
    mVisible = visible;
    RaiseVisibilityChangedEvent(args);
}

// Writes both flags directly, so no visibility event goes out. Visibility becomes the opposite of
// internal whatever it was before: after SetVisible(false), SetInternal(false) makes the source
// visible again.
void ZDataSource::SetInternal(bool internal) {
    mInternal = internal;
    mVisible = !internal;
}

// The text is stored for any kind, but listeners are told only while the custom kind is in use.
// There is no check for an equal text, so setting the same one again raises again.
void ZDataSource::SetCustomGenericMeasurementTypeString(const QString &text) {
    mCustomGenericTypeString = text;
    if (mGenericType == ZData::GenericMeasurementType::Custom) {
        // Displays refresh their unit labels, which show the custom kind's name.
        ZData::ZUnitChangedEventArgs args(mDefaultUnit, mDefaultUnit, false);
        RaiseDefaultUnitChangedEvent(args);
    }
}

// ---- names ----

QString ZDataSource::GetDataSourceName(ZData::NamingConventionID::Enum convention) const {
    switch (convention) {
    case ZData::NamingConventionID::GenericName:
        return GetGenericName();
    case ZData::NamingConventionID::ShortName:
        return GetShortName();
    case ZData::NamingConventionID::LongName:
        return GetLongName();
    case ZData::NamingConventionID::SymbolName:
        return GetSymbolName();
    case ZData::NamingConventionID::MeasurementName:
        return GetMeasurementName();
    }
    // Open casts whatever number it reads to this enum, so a value outside the cases can turn up;
    // it gets the generic name.
    return GetGenericName();
}

QString ZDataSource::GetQualifiedName(ZData::NamingConventionID::Enum convention,
                                      ZData::NamingQualifierMask::Enum mask) const {
    QString name = GetDataSourceName(convention);
    // SymbolQualifier is the only bit of the mask looked at here; other bits leave the name as it
    // is. The last argument tells the helper that the name is already the symbol.
    if (mask & ZData::NamingQualifierMask::SymbolQualifier)
        name = QStringHelper::BuildDataNameWithSymbol(name, GetSymbolName(),
                                                      convention == ZData::NamingConventionID::SymbolName);
    return name;
}

QString ZDataSource::GetGenericName() const {
    // The catalogue has no name for the custom kind, so its text is kept in this object. For other
    // kinds the name is looked up at each call, and without a catalogue the result is a null
    // string.
    if (mGenericType == ZData::GenericMeasurementType::Custom)
        return mCustomGenericTypeString;
    const ZData::IUnitCatalogue *catalogue = ZUnitManager::GetUnitCatalogue();
    return catalogue ? catalogue->GetLocalizedGenericMeasurementName(mGenericType) : QString();
}

void ZDataSource::SetLongName(const QString &name) {
    if (name == mLongName)
        return;
    ZData::ZNameChangedEventArgs args(mLongName, name, ZData::ChangedName::LongName);
    mLongName = name;
    // The old name has to come from the args, because the member already holds the new one. The
    // repository does its check before listeners hear of the change.
    ZDataRepository::DetermineWhichMeasurementsNeedToShowChannelIDOnDataSourceNameChange(this, args.GetOldName(),
                                                                                         name);
    RaiseNameChangedEvent(args);
}

void ZDataSource::SetShortName(const QString &name) {
    if (name == mShortName)
        return;
    ZData::ZNameChangedEventArgs args(mShortName, name, ZData::ChangedName::ShortName);
    mShortName = name;
    RaiseNameChangedEvent(args);
}

void ZDataSource::SetSymbolName(const QString &name) {
    if (name == mSymbolName)
        return;
    ZData::ZNameChangedEventArgs args(mSymbolName, name, ZData::ChangedName::SymbolName);
    mSymbolName = name;
    RaiseNameChangedEvent(args);
    // This call passes no names, so the new symbol must already be stored when it runs. Here the
    // listeners are told first, the other way round from SetLongName.
    ZDataRepository::DetermineWhichMeasurementsNeedToShowSymbolChannelID();
}

void ZDataSource::SetShowMeasurementSymbol(bool show) {
    if (show == mShowMeasurementSymbol)
        return;
    // These args carry the new value alone, so they may be built after the store; what matters is
    // that the store comes before the raise.
    mShowMeasurementSymbol = show;
    ZData::ZShowMeasurementSymbolArgs args(show);
    RaiseShowMeasurementChangedEvent(args);
}

void ZDataSource::SetNamingConvention(ZData::NamingConventionID::Enum convention) {
    if (convention == mNamingConvention)
        return;
    ZData::ZNamingConventionEventArgs args(convention, mNamingConvention);
    mNamingConvention = convention;
    RaiseNamingConventionChangedEvent(args);
}

void ZDataSource::SetShowUnits(bool show) {
    if (show == mShowUnits)
        return;
    mShowUnits = show;
    ZData::ZMeasurementShowUnitsArgs args(show);
    RaiseShowUnitsChangedEvent(args);
}

// Decides for Open whether the names in the document replace the current ones. The locale setting
// can force a yes. Otherwise a sensor measurement must pass the timer test, time and experimental
// constants keep the names they have, and other types take the saved ones.
bool ZDataSource::ReadSourceNamesFromFile() const {
    if (ZLocaleSettings::sLocaleSettingsInstance.ReadSavedSensorMeasurementNamesFromFile())
        return true;
    const ZData::DataSourceType::Enum type = GetDataSourceType();
    if (ZData::DataSourceType::IsSensorMeasurement(type)) {
        bool flag = false;
        // IsTimerBased gets the flag by reference, and && evaluates its left side first, so the
        // flag is read after the call had its chance to set it. Both must be true.
        return IsTimerBased(flag) && flag;
    }
    return type != ZData::DataSourceType::Time && type != ZData::DataSourceType::ExperimentalConstant;
}

// ---- accuracy and error ----

void ZDataSource::SetDefaultAccuracy(double accuracy) {
    // The old value has to be kept, since after the store a comparison would see the new value on
    // both sides. The store comes first so that listeners read the new accuracy.
    const double old = mDefaultAccuracy;
    mDefaultAccuracy = accuracy;
    if (Differs(accuracy, old))
        DefaultErrorValuesChanged();
}

// Writes the fields directly and raises no event, which also lets the constructor use it.
// Afterwards the typical range is 0 to 10 and GetMinimumErrorUncertainty gives 1e-6 for the type
// DefaultAccuracy.
void ZDataSource::ResetDefaults() {
    mMinimumTypicalValue = 0.0;
    mMaximumTypicalValue = 10.0;
    mDefaultAccuracy = 1e-6;
    mNumberFormatter.SetDefaultPrecision();
    ResetErrorUncertaintyQuietly();
}

// Sets both fixed pairs of bounds to 0, empties both tokens and goes back to DefaultAccuracy, all
// without an event. A caller that needs listeners to know has to raise one itself.
void ZDataSource::ResetErrorUncertaintyQuietly() {
    mMinimumError1 = mMaximumError1 = 0.0;
    mMinimumError2 = mMaximumError2 = 0.0;
    mMinimumErrorToken = ZDataToken::EMPTY_TOKEN;
    mMaximumErrorToken = ZDataToken::EMPTY_TOKEN;
    mErrorType = ZData::ErrorUncertaintyType::DefaultAccuracy;
}

// Unlike the setters for the single names, this compares nothing, raises nothing and skips the
// repository's channel ID checks. Listeners do not learn of names stored this way.
void ZDataSource::StoreNamesQuietly(const QString &measurementName, const QString &longName,
                                    const QString &shortName, const QString &symbolName) {
    mMeasurementName = measurementName;
    mLongName = longName;
    mShortName = shortName;
    mSymbolName = symbolName;
}

void ZDataSource::SetErrorUncertaintyType(ZData::ErrorUncertaintyType::Enum type) {
    if (type == mErrorType)
        return;
    mErrorType = type;
    DefaultErrorValuesChanged();
}

double ZDataSource::GetMinimumErrorUncertainty(ZData::ErrorUncertaintyType::Enum type) const {
    switch (type) {
    case ZData::ErrorUncertaintyType::DefaultAccuracy:
        return mDefaultAccuracy;
    case ZData::ErrorUncertaintyType::FixedValue1:
        return mMinimumError1;
    case ZData::ErrorUncertaintyType::FixedValue2:
        return mMinimumError2;
    case ZData::ErrorUncertaintyType::DataSourceValues:
        // Leaves the switch for the shared return. DataSourceValues, like a number outside the
        // enum, yields the current bound, which is the last one set for any type or copied from
        // another source.
        break;
    }
    return mCurrentMinimumError;
}

double ZDataSource::GetMaximumErrorUncertainty(ZData::ErrorUncertaintyType::Enum type) const {
    if (type == ZData::ErrorUncertaintyType::FixedValue2)
        return mMaximumError2;
    if (type == ZData::ErrorUncertaintyType::FixedValue1)
        return mMaximumError1;
    return mCurrentMaximumError;
}

// Picks the three minimum fields and leaves the rule to SetErrorBound, which the maximum setter
// shares. A change to the rule therefore needs to be made only there.
void ZDataSource::SetMinimumErrorUncertainty(double value, ZData::ErrorUncertaintyType::Enum type) {
    SetErrorBound(value, type, mMinimumError1, mMinimumError2, mCurrentMinimumError);
}

void ZDataSource::SetMaximumErrorUncertainty(double value, ZData::ErrorUncertaintyType::Enum type) {
    SetErrorBound(value, type, mMaximumError1, mMaximumError2, mCurrentMaximumError);
}

// Types 1 and 2 keep a bound each and compare with it; any other type compares with 0. The current
// bound takes every value.
void ZDataSource::SetErrorBound(double value, ZData::ErrorUncertaintyType::Enum type, double &bound1,
                                double &bound2, double &current) {
    // Example with bound1 at 0.5: for FixedValue1, passing 0.5 again raises nothing, while 0.7 is
    // stored and raises. For DefaultAccuracy this stays 0.0, so 0.5 raises each time it is passed
    // and 0.0 does not.
    double old = 0.0;
    if (type == ZData::ErrorUncertaintyType::FixedValue2) {
        old = bound2;
        bound2 = value;
    } else if (type == ZData::ErrorUncertaintyType::FixedValue1) {
        old = bound1;
        bound1 = value;
    }
    current = value;
    if (Differs(value, old))
        DefaultErrorValuesChanged();
}

void ZDataSource::SetMininumErrorUncertaintyDataToken(ZDataToken token) {
    // Has to be worked out before the store, as afterwards the two tokens would be compared with
    // themselves. The event waits until the new token is in place.
    const bool changed = token != mMinimumErrorToken;
    mMinimumErrorToken = token;
    if (changed)
        DefaultErrorValuesChanged();
}

void ZDataSource::SetMaximumErrorUncertaintyDataToken(ZDataToken token) {
    const bool changed = token != mMaximumErrorToken;
    mMaximumErrorToken = token;
    if (changed)
        DefaultErrorValuesChanged();
}

// The error setters of this class announce a change through here. Experimental constants stay
// silent, though their new values are stored all the same. The args carry no values, so listeners
// have to read them back from the source.
void ZDataSource::DefaultErrorValuesChanged() {
    if (GetDataSourceType() == ZData::DataSourceType::ExperimentalConstant)
        return;
    ZData::ZErrorChangedEventArgs args;
    RaiseDefaultErrorChangedEvent(args);
}

// Copies accuracy, error bounds, error type, typical range and both tokens to the target. A null
// target or the source itself is ignored.
void ZDataSource::CopyErrorProperties(ZDataSource *target) const {
    if (!target || target == this)
        return;
    bool changed = false;
    // The third argument is evaluated before the body runs, so it still sees the target's old
    // value. Once changed is true it stays true. The auto parameters let one lambda serve numbers,
    // the enum and the tokens; a NaN copied over a NaN counts as a change.
    auto copy = [&changed](auto &to, const auto &from, bool differs) {
        changed = changed || differs;
        to = from;
    };
    copy(target->mDefaultAccuracy, mDefaultAccuracy, Differs(target->mDefaultAccuracy, mDefaultAccuracy));
    copy(target->mCurrentMinimumError, mCurrentMinimumError,
         Differs(target->mCurrentMinimumError, mCurrentMinimumError));
    copy(target->mCurrentMaximumError, mCurrentMaximumError,
         Differs(target->mCurrentMaximumError, mCurrentMaximumError));
    copy(target->mMinimumError1, mMinimumError1, Differs(target->mMinimumError1, mMinimumError1));
    copy(target->mMaximumError1, mMaximumError1, Differs(target->mMaximumError1, mMaximumError1));
    copy(target->mMinimumError2, mMinimumError2, Differs(target->mMinimumError2, mMinimumError2));
    copy(target->mMaximumError2, mMaximumError2, Differs(target->mMaximumError2, mMaximumError2));
    copy(target->mErrorType, mErrorType, target->mErrorType != mErrorType);
    copy(target->mMinimumTypicalValue, mMinimumTypicalValue,
         Differs(target->mMinimumTypicalValue, mMinimumTypicalValue));
    copy(target->mMaximumTypicalValue, mMaximumTypicalValue,
         Differs(target->mMaximumTypicalValue, mMaximumTypicalValue));
    copy(target->mMinimumErrorToken, mMinimumErrorToken, target->mMinimumErrorToken != mMinimumErrorToken);
    copy(target->mMaximumErrorToken, mMaximumErrorToken, target->mMaximumErrorToken != mMaximumErrorToken);
    // However many fields differ, the target raises a single event, and only after the last field
    // is stored, so its listeners never see a half-copied state.
    if (changed) {
        ZData::ZErrorChangedEventArgs args;
        target->RaiseDefaultErrorChangedEvent(args);
    }
}

// ---- units and format ----

QString ZDataSource::GetDefaultUnitString() const {
    // The pointer itself is the sign of a custom unit: as long as it is set, its text wins over
    // the catalogue's name for the default unit.
    if (mCustomUnitString)
        return *mCustomUnitString;
    const ZData::IUnitCatalogue *catalogue = ZUnitManager::GetUnitCatalogue();
    return catalogue ? catalogue->GetLocalizedUnitName(mDefaultUnit) : QString();
}

void ZDataSource::SetDefaultUnit(ZData::UnitType::Enum unit) {
    if (unit == mDefaultUnit)
        return;
    ZData::ZUnitChangedEventArgs args(mDefaultUnit, unit, false);
    // Leaving the custom unit has to drop its text, or GetDefaultUnitString would go on returning
    // it for the new unit.
    if (mDefaultUnit == sCustomUnit)
        mCustomUnitString.reset();
    // _SetCustomUnit makes both units custom, so leaving that state has to move both. A base unit
    // from the catalogue stays as it is when only the default unit changes.
    if (mBaseUnit == sCustomUnit) {
        mBaseUnit = unit;
        RaiseBaseUnitChangedEvent(args);
    }
    mDefaultUnit = unit;
    RaiseDefaultUnitChangedEvent(args);
}

// Does nothing, and reports nothing, when the source does not allow a custom unit. The underscore
// method makes no such check, so a caller of that one has to know that the change is allowed.
void ZDataSource::SetCustomUnit(const QString &unit, bool flag) {
    if (CanSetCustomUnit())
        _SetCustomUnit(unit, true, flag);
}

void ZDataSource::_SetCustomUnit(const QString &unit, bool raise, bool flag) {
    if (mCustomUnitString && *mCustomUnitString == unit)
        return;
    // Kept for the args, since the first custom text changes the base unit below. On later calls
    // the unit is already custom, so old and new unit in the args are the same and only the text
    // has changed.
    const ZData::UnitType::Enum oldBase = mBaseUnit;
    // A missing text means that no custom unit is in force yet, so both units are switched to
    // custom. Later calls replace only the text.
    if (!mCustomUnitString) {
        mCustomUnitString = std::make_unique<QString>();
        mBaseUnit = sCustomUnit;
        mDefaultUnit = sCustomUnit;
    }
    *mCustomUnitString = unit;
    if (raise) {
        ZData::ZUnitChangedEventArgs args(oldBase, mDefaultUnit, flag);
        RaiseBaseUnitChangedEvent(args);
        RaiseDefaultUnitChangedEvent(args);
    }
}

void ZDataSource::GetListOfValidUnits(QList<ZData::UnitInfo> &list) const {
    // Entries the caller left in the list are dropped. A custom unit offers itself as the single
    // choice, while any other default unit gets the list that the unit manager holds for it.
    list.clear();
    if (mDefaultUnit == sCustomUnit && mCustomUnitString) {
        list.append(ZData::UnitInfo(sCustomUnit, *mCustomUnitString));
        return;
    }
    ZUnitManager::GetUnitInfoListForMeasurement(mDefaultUnit, list);
}

void ZDataSource::SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Enum type, ZData::UnitType::Enum unit,
                                            bool alsoDefault, bool flag) {
    if (CanSetGenericType() && CanSetBaseUnit())
        _SetGenericTypeAndBaseUnit(type, unit, alsoDefault, true, flag);
}

void ZDataSource::_SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Enum type, ZData::UnitType::Enum unit,
                                             bool alsoDefault, bool raise, bool flag) {
    mCustomUnitString.reset();
    // Built before the stores below, because it takes the old kind and the old base unit from the
    // members.
    ZData::ZDataSourceGenericTypeUnitChangedArgs repositoryArgs(GetDataSourceInterface(), mGenericType, mBaseUnit);
    mGenericType = type;
    // Both units can change only inside this branch. If the base unit already equals the wanted
    // one, the default unit stays as it is, even with alsoDefault set.
    if (unit != mBaseUnit) {
        const ZData::UnitType::Enum oldBase = mBaseUnit;
        const ZData::UnitType::Enum oldDefault = mDefaultUnit;
        mBaseUnit = unit;
        // True only if the default unit was asked to follow and really gets a new value, so no
        // event goes out with the same old and new unit.
        const bool defaultChanged = unit != mDefaultUnit && alsoDefault;
        if (defaultChanged)
            mDefaultUnit = unit;
        // Silences only the source's own two events. The repository's event further down goes out
        // whatever this flag says.
        if (raise) {
            ZData::ZUnitChangedEventArgs baseArgs(oldBase, unit, flag);
            RaiseBaseUnitChangedEvent(baseArgs);
            if (defaultChanged) {
                ZData::ZUnitChangedEventArgs defaultArgs(oldDefault, unit, flag);
                RaiseDefaultUnitChangedEvent(defaultArgs);
            }
        }
    }
    // Told even when nothing changed: listeners re-read the kind and unit.
    if (ZData::IRepository *repository = ZData::Repository()) {
        if (repository->GenericTypeUnitChangedEvent.GetDelegateCount() > 0)
            repository->GenericTypeUnitChangedEvent.Raise(*repository, repositoryArgs);
    }
}

void ZDataSource::SetGenericTypeAndCustomUnit(ZData::GenericMeasurementType::Enum type, const QString &unit,
                                              bool flag) {
    // Both permissions are needed; if one is missing, neither kind nor unit is changed.
    if (!CanSetGenericType() || !CanSetCustomUnit())
        return;
    // Stored before the unit, so that listeners of the unit events already read the new kind.
    mGenericType = type;
    _SetCustomUnit(unit, true, flag);
}

// Takes the same steps without asking for permission. With raise false the kind and the unit are
// stored just the same, but no unit event goes out.
void ZDataSource::_SetGenericTypeAndCustomUnit(ZData::GenericMeasurementType::Enum type, const QString &unit,
                                               bool raise, bool flag) {
    mGenericType = type;
    _SetCustomUnit(unit, raise, flag);
}

void ZDataSource::SetNumberFormatter(ZNumberFormatter &formatter) {
    if (formatter == mNumberFormatter)
        return;
    // Needs the old formatter, so it has to come before the assignment.
    ZData::ZNumberFormatterChangedEventArgs args(mNumberFormatter, formatter);
    mNumberFormatter = formatter;
    RaiseDefaultNumberFormatterEvent(args);
}

void ZDataSource::RemoveMeasurementReference() {
    // The count stops at zero, so a surplus call has no effect and cannot upset later counting.
    if (mReferenceCount > 0)
        --mReferenceCount;
}

// ---- XML ----

void ZDataSource::Save(QDomElement &element) {
    DomUtils::WriteText(element, sMeasurementName, GetMeasurementName());
    DomUtils::WriteText(element, sLongName, GetLongName());
    DomUtils::WriteText(element, sShortName, GetShortName());
    DomUtils::WriteText(element, sSymbolName, GetSymbolName());
    DomUtils::WriteBool(element, sShowMeasurementSymbol, GetShowMeasurementSymbol());
    element.setAttribute(sBaseUnit, int(GetBaseUnit()));
    element.setAttribute(sDefaultUnit, int(GetDefaultUnit()));
    element.setAttribute(sNamingConvention, int(mNamingConvention));
    element.setAttribute(sEUID, mID.ToString());
    element.setAttribute(sGenericType, int(mGenericType));
    // The text matters for the custom kind alone, and Open looks for it only with that kind.
    if (mGenericType == ZData::GenericMeasurementType::Custom)
        DomUtils::WriteText(element, sCustomGenMeasTypeString, mCustomGenericTypeString);
    DomUtils::WriteBool(element, sVisible, mVisible);
    // Open takes the presence of this entry as the sign of a custom unit, so it is written only
    // when there is one.
    if (mCustomUnitString)
        DomUtils::WriteText(element, sCustomUnitString, *mCustomUnitString);
    DomUtils::WriteBool(element, sShowUnits, mShowUnits);
    DomUtils::WriteDouble(element, sDefaultMinimumDisplayValue, mMinimumTypicalValue);
    DomUtils::WriteDouble(element, sDefaultMaximumDisplayValue, mMaximumTypicalValue);
    DomUtils::WriteDouble(element, sDefaultAccuracy, mDefaultAccuracy);
    DomUtils::WriteBool(element, sUsePreferredColor, mUsePreferredColor);
    // Written as an unsigned number to match the toUInt in Open.
    element.setAttribute(sPreferredColor, uint(mPreferredColor.GetValue()));
    element.setAttribute(sAccuracyType, int(mErrorType));
    // The same two entries hold source IDs for DataSourceValues and numbers for other types. The
    // accuracy type written above tells Open which of the two it will find.
    if (mErrorType == ZData::ErrorUncertaintyType::DataSourceValues) {
        element.setAttribute(sMinAccuracy, mMinimumErrorToken.GetDataSourceID().ToString());
        element.setAttribute(sMaxAccuracy, mMaximumErrorToken.GetDataSourceID().ToString());
    } else {
        DomUtils::WriteDouble(element, sMinAccuracy, GetMinimumErrorUncertainty(mErrorType));
        DomUtils::WriteDouble(element, sMaxAccuracy, GetMaximumErrorUncertainty(mErrorType));
    }
    DomUtils::WriteNumberFormatter(element, sDataSourceNumberFormatter, GetNumberFormatter());
    // Only current links are saved. A link whose source is deleted but recoverable is left out of
    // the document.
    for (const std::unique_ptr<Relationship> &record : mRelated) {
        QDomElement child = element.ownerDocument().createElement(sDataSourceRelationship);
        child.setAttribute(sRelationshipType, int(record->mType));
        child.setAttribute(sRelationshipDataSourceType, int(record->mRelatedType));
        child.setAttribute(sRelationshipDataSourceID, record->mID.ToString());
        element.appendChild(child);
    }
}

// Values that go through setters raise events when they differ from the current ones; fields
// assigned directly, such as the ID, the kind and the measurement name, change in silence. Where
// an attribute is missing and not tested for, Qt's conversion of the empty text gives 0, so a
// document without a minimum display value yields 0.0.
void ZDataSource::Open(QDomElement &element) {
    // Starts as false and can become true only for a sensor measurement. When true, the names are
    // taken from the document without asking ReadSourceNamesFromFile.
    bool readNames = false;
    if (ZData::DataSourceType::IsSensorMeasurement(GetDataSourceType()))
        DomUtils::ReadBool(element, sMeasurementIsVirtual, readNames);
    if (readNames || ReadSourceNamesFromFile()) {
        SetLongName(element.attribute(sLongName));
        SetShortName(element.attribute(sShortName));
        SetSymbolName(element.attribute(sSymbolName));
        mMeasurementName = element.attribute(sMeasurementName);
    }

    int genericType = element.attribute(sGenericType).toInt();
    // Has to happen before the cast below. A document that holds 71 is loaded as kind 34, and the
    // next Save writes 34.
    if (genericType == sRetiredGenericType)
        genericType = sReplacingGenericType;
    mGenericType = ZData::GenericMeasurementType::Enum(genericType);
    if (mGenericType == ZData::GenericMeasurementType::Custom && element.hasAttribute(sCustomGenMeasTypeString))
        mCustomGenericTypeString = element.attribute(sCustomGenMeasTypeString);

    mID = ExperimentUID::FromString(element.attribute(sEUID));

    if (element.hasAttribute(sCustomUnitString))
        mCustomUnitString = std::make_unique<QString>(element.attribute(sCustomUnitString));
    else
        mCustomUnitString.reset();

    // Read into a local, so that the setter can compare it with the current state and raise its
    // event on a change. The visible flag below is read straight into the member and raises
    // nothing.
    bool showSymbol = false;
    DomUtils::ReadBool(element, sShowMeasurementSymbol, showSymbol);
    SetShowMeasurementSymbol(showSymbol);

    DomUtils::ReadBool(element, sVisible, mVisible);

    // Set before the default unit, because SetDefaultUnit looks at the base unit. With a saved
    // custom unit both attributes hold the custom value: SetDefaultUnit then either returns at
    // once or sets both units to custom, and the text read above survives in both cases.
    if (element.hasAttribute(sBaseUnit))
        mBaseUnit = ZData::UnitType::Enum(element.attribute(sBaseUnit).toInt());
    SetDefaultUnit(ZData::UnitType::Enum(element.attribute(sDefaultUnit).toInt()));
    SetNamingConvention(ZData::NamingConventionID::Enum(element.attribute(sNamingConvention).toInt()));

    bool showUnits = false;
    DomUtils::ReadBool(element, sShowUnits, showUnits);
    SetShowUnits(showUnits);

    SetMinimumTypicalValue(element.attribute(sDefaultMinimumDisplayValue).toDouble());
    SetMaximumTypicalValue(element.attribute(sDefaultMaximumDisplayValue).toDouble());
    // Without this test a document that lacks the attribute would set the accuracy to 0. As it is,
    // the current value stays, for instance the 1e-6 from ResetDefaults.
    if (element.hasAttribute(sDefaultAccuracy))
        SetDefaultAccuracy(element.attribute(sDefaultAccuracy).toDouble());

    if (element.hasAttribute(sAccuracyType)) {
        const auto type = ZData::ErrorUncertaintyType::Enum(element.attribute(sAccuracyType).toInt());
        // The type has to be set first, since it decides whether the two entries are read as
        // source IDs or as numbers.
        SetErrorUncertaintyType(type);
        if (mErrorType == ZData::ErrorUncertaintyType::DataSourceValues) {
            SetMaximumErrorUncertaintyDataToken(ErrorSourceToken(element.attribute(sMaxAccuracy)));
            SetMininumErrorUncertaintyDataToken(ErrorSourceToken(element.attribute(sMinAccuracy)));
        } else {
            // Passing the type puts each number back into the bound Save took it from: 0.5 saved
            // under FixedValue1 ends up in mMaximumError1 and in the current maximum.
            SetMaximumErrorUncertainty(element.attribute(sMaxAccuracy).toDouble(), type);
            SetMinimumErrorUncertainty(element.attribute(sMinAccuracy).toDouble(), type);
        }
    }

    ZNumberFormatter formatter;
    DomUtils::ReadNumberFormatter(element, sDataSourceNumberFormatter, formatter);
    SetNumberFormatter(formatter);

    // Both fields go back to their defaults first, so that a colour held before does not outlive
    // the loading of a document that has none.
    mUsePreferredColor = false;
    mPreferredColor = ZColor();
    DomUtils::ReadBool(element, sUsePreferredColor, mUsePreferredColor);
    if (element.hasAttribute(sPreferredColor))
        mPreferredColor = ZColor(element.attribute(sPreferredColor).toUInt());

    // The records are added without looking up the related sources, so reading a link does not
    // depend on its source being loaded already. An entry without an ID names no source and is
    // skipped.
    for (QDomElement child = element.firstChildElement(sDataSourceRelationship); !child.isNull();
         child = child.nextSiblingElement(sDataSourceRelationship)) {
        if (!child.hasAttribute(sRelationshipDataSourceID))
            continue;
        auto record = std::make_unique<Relationship>();
        // A missing type becomes -1, so it can be told from a stored 0; plain toInt on the empty
        // text would give 0.
        record->mType = ZDataRelationshipType::Enum(child.attribute(sRelationshipType, QStringLiteral("-1")).toInt());
        record->mRelatedType =
            ZRelatedDataSourceType::Enum(child.attribute(sRelationshipDataSourceType, QStringLiteral("-1")).toInt());
        record->mID = ExperimentUID::FromString(child.attribute(sRelationshipDataSourceID));
        mRelated.push_back(std::move(record));
    }
}

// ---- relationships ----

ZDataSource::Relationships::iterator ZDataSource::FindByID(Relationships &list, const ExperimentUID &id) {
    // Returns the first record with this ID, whatever its types, or end() if there is none.
    // Several records can share an ID, because AddDataSourceRelationship refuses only exact
    // repeats.
    return std::find_if(list.begin(), list.end(),
                        [&id](const std::unique_ptr<Relationship> &record) { return record->mID == id; });
}

void ZDataSource::AddDataSourceRelationship(ZDataRelationshipType::Enum type,
                                            ZRelatedDataSourceType::Enum relatedType, const ExperimentUID &id) {
    const Relationship wanted{type, relatedType, id};
    // A repeat counts as one only if type, related type and ID all match. The same source under
    // another type gets a record of its own.
    for (const std::unique_ptr<Relationship> &record : mRelated) {
        if (*record == wanted)
            return;
    }
    mRelated.push_back(std::make_unique<Relationship>(wanted));
    // The link is kept even if there is no repository or the source is unknown to it; there is
    // just no subscription to the source's deletion then.
    if (ZData::IRepository *repository = ZData::Repository()) {
        if (ZData::IDataSource *source = repository->GetDataSource(id))
            source->SourceDeletedEvent.AddDelegate(DeletedDelegate(this, &ZDataSource::OnRelatedDataSourceDeleted));
    }
}

QVector<ExperimentUID> ZDataSource::GetRelatedDataSourceIDs(ZDataRelationshipType::Enum type,
                                                            bool deleted) const {
    QVector<ExperimentUID> ids;
    // The conditional yields a reference to one of the two lists, so nothing is copied; the
    // records could not be, as unique_ptr owns them.
    for (const std::unique_ptr<Relationship> &record : deleted ? mDeletedRelated : mRelated) {
        if (record->mType == type)
            ids.append(record->mID);
    }
    return ids;
}

QVector<ExperimentUID> ZDataSource::GetRelatedDataSourceIDs(ZDataRelationshipType::Enum type,
                                                            ZRelatedDataSourceType::Enum relatedType) const {
    QVector<ExperimentUID> ids;
    // Looks at current links only; those waiting for a deleted source are reached through the
    // overload with the flag.
    for (const std::unique_ptr<Relationship> &record : mRelated) {
        if (record->mType == type && record->mRelatedType == relatedType)
            ids.append(record->mID);
    }
    return ids;
}

void ZDataSource::OnRelatedDataSourceDeleted(ZData::IDataSource &source, ZData::ZDataSourceDeletedEventArgs &args) {
    const ExperimentUID id = source.GetDataSourceID();
    auto found = FindByID(mRelated, id);
    if (found != mRelated.end()) {
        // The record has to be moved out before the erase, which would otherwise free it. If the
        // source cannot come back, the record is freed when this block ends.
        std::unique_ptr<Relationship> record = std::move(*found);
        mRelated.erase(found);
        if (args.IsRecoverable()) {
            // The record waits in the second list, and the handler for the source's return is
            // subscribed only now, when that return has become possible.
            mDeletedRelated.push_back(std::move(record));
            source.SourceUndeletedEvent.AddDelegate(
                UndeletedDelegate(this, &ZDataSource::OnRelatedDataSourceUndeleted));
        }
        return;
    }
    // Reached when no current link has this ID. If the source was deleted recoverably before and
    // is now gone for good, the waiting record is dropped as well.
    if (!args.IsRecoverable()) {
        auto gone = FindByID(mDeletedRelated, id);
        if (gone != mDeletedRelated.end())
            mDeletedRelated.erase(gone);
    }
}

void ZDataSource::OnRelatedDataSourceUndeleted(ZData::IDataSource &source, ZData::ZDataSourceUndeletedEventArgs &) {
    const ExperimentUID id = source.GetDataSourceID();
    auto found = FindByID(mDeletedRelated, id);
    if (found == mDeletedRelated.end())
        return;
    // The link returns to the end of the list, so the order can change: with links A, B and C,
    // deleting and restoring A leaves B, C, A, which is also the order Save writes. Adding to this
    // list leaves the iterator into the other one valid for the erase.
    mRelated.push_back(std::move(*found));
    mDeletedRelated.erase(found);
    // Ends the subscription that the deletion made. The next recoverable deletion subscribes
    // again, so deleting and restoring can be repeated without piling up handlers.
    source.SourceUndeletedEvent.RemoveDelegate(UndeletedDelegate(this, &ZDataSource::OnRelatedDataSourceUndeleted));
}
