// Experimental constants of the repository and the system constants the application registers:
// registrations outlive resets and documents; their constants are made again whenever the list
// lacks one of their type.

#include "data/core/ZDataRepository.h"

#include "base/core/ZExperimentUIDManager.h"
#include "data/measurements/ZExperimentalConstant.h"

#include <QDebug>
#include <QDomElement>
#include <QSet>

namespace {

// Marks a registration whose unit is the text in mCustomUnit. AddRegisteredSystemConstant branches
// on it, so an ordinary registration must not use this value as its unit.
constexpr ZData::UnitType::Enum kCustomUnit = ZData::UnitType::Enum(0x8000);

// The constant behind a source when it is a system one (not user-defined); else null.
ZExperimentalConstant *SystemConstant(ZDataSource *source) {
    // The cast gives null for a null source and for sources of other classes, so callers can pass
    // every entry of the list through here.
    auto *constant = dynamic_cast<ZExperimentalConstant *>(source);
    return constant && !constant->IsUserDefined() ? constant : nullptr;
}

} // namespace

// Casts the given object itself, whereas GetSingleValueDataSource starts from an id and casts what
// GetDataSourceInterface returns. Both turn away sources whose type is not a constant.
ZSingleValueDataSource *ZDataRepository::GetActualSingleValueSource(ZData::IDataSource *source) {
    if (!source || !ZData::DataSourceType::IsConstant(source->GetDataSourceType()))
        return nullptr;
    return dynamic_cast<ZSingleValueDataSource *>(source);
}

ZData::ISingleValueDataSource *ZDataRepository::GetSingleValueDataSource(const ExperimentUID &id) {
    ZDataSource *source = FindDataSource(id);
    if (!source || !ZData::DataSourceType::IsConstant(source->GetDataSourceType()))
        return nullptr;
    return dynamic_cast<ZData::ISingleValueDataSource *>(source->GetDataSourceInterface());
}

// The shared last step for new constants. Names and value are set before the source is appended,
// so it is complete when it joins the list. A null source or a refused append gives a
// default-constructed token.
ZDataToken ZDataRepository::AddNewSingleValueDataSource(const QString &name, ZSingleValueDataSource *source,
                                                        const ZDataValue &value) {
    if (!source)
        return ZDataToken();
    source->SetLongName(name);
    source->SetMeasurementName(name);
    source->SetDataValue(value);
    return AppendUnassociated(source) ? source->GetDataToken() : ZDataToken();
}

// Each call makes a new constant with a fresh id; the name is not checked against existing
// constants here.
ZDataToken ZDataRepository::AddExperimentalConstant(const QString &name, const ZDataValue &value, bool userDefined) {
    auto *constant =
        new ZExperimentalConstant(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(), userDefined);
    return AddNewSingleValueDataSource(name, constant, value);
}

ZDataToken ZDataRepository::AddExperimentalConstant(const QString &name, const ZDataValue &value, bool userDefined,
                                                    const QString &customUnit) {
    auto *constant =
        new ZExperimentalConstant(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(), userDefined);
    // The unit is set first, so it is already in place when AddNewSingleValueDataSource sets the
    // value.
    constant->_SetCustomUnit(customUnit, false, false);
    return AddNewSingleValueDataSource(name, constant, value);
}

// Only records the registration. The constant itself is made when AddRegisteredSystemConstants
// next runs.
void ZDataRepository::RegisterSystemConstant(ZData::ConfiguredSystemConstantType::Enum type, const QString &name,
                                             const QString &symbol, const ZDataValue &value,
                                             ZData::GenericMeasurementType::Enum generic, ZData::UnitType::Enum unit) {
    mRegisteredSystemConstants.append(RegisteredSystemConstant{type, name, symbol, value, unit, generic, QString()});
}

void ZDataRepository::RegisterSystemConstant(ZData::ConfiguredSystemConstantType::Enum type, const QString &name,
                                             const QString &symbol, const ZDataValue &value,
                                             const QString &customUnit) {
    // kCustomUnit goes in the unit field, and the unit's text travels in the last one.
    mRegisteredSystemConstants.append(RegisteredSystemConstant{
        type, name, symbol, value, kCustomUnit, ZData::GenericMeasurementType::Custom, customUnit});
}

void ZDataRepository::AddRegisteredSystemConstant(const RegisteredSystemConstant &registration) {
    auto *constant = new ZExperimentalConstant(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(), false);
    // The type is what ties a constant to its registration: AddRegisteredSystemConstants uses it
    // to see what is present, and ResetRegisteredSystemConstantNames to find the names.
    constant->SetConstantType(registration.mType);
    if (!registration.mSymbol.isEmpty())
        constant->SetSymbolName(registration.mSymbol);
    // A registration made with a unit text takes the first branch and uses mCustomUnit; one made
    // with a unit value takes the second, where mCustomUnit is empty and not read.
    if (registration.mUnit == kCustomUnit)
        constant->_SetGenericTypeAndCustomUnit(registration.mGenericType, registration.mCustomUnit, false, false);
    else
        constant->_SetGenericTypeAndBaseUnit(registration.mGenericType, registration.mUnit, true, false, false);
    AddNewSingleValueDataSource(registration.mName, constant, registration.mValue);
}

// Can be called repeatedly, as it adds only the types the list lacks. With registrations of types
// A, B and A again and a B already listed, one A is made, from the first A registration; a second
// call then adds nothing.
void ZDataRepository::AddRegisteredSystemConstants() {
    QSet<int> present;
    for (ZDataSource *source : std::as_const(mDataSources))
        if (ZExperimentalConstant *constant = SystemConstant(source))
            present.insert(constant->GetConstantType());
    for (const RegisteredSystemConstant &registration : std::as_const(mRegisteredSystemConstants)) {
        if (present.contains(registration.mType))
            continue;
        AddRegisteredSystemConstant(registration);
        present.insert(registration.mType); // a repeated registration makes one constant
    }
}

// Removes every constant that is not user-defined, including one added through
// AddExperimentalConstant with userDefined false. The registrations stay, so
// AddRegisteredSystemConstants can make the registered ones again.
void ZDataRepository::RemoveRegisteredSystemConstants() {
    // The ids are collected first because removing a source while looping over mDataSources would
    // change the list under the loop.
    QList<ExperimentUID> ids;
    for (ZDataSource *source : std::as_const(mDataSources))
        if (SystemConstant(source))
            ids.append(source->GetDataSourceID());
    for (const ExperimentUID &id : std::as_const(ids))
        RemoveDataSourceFromList(id, false);
}

// Restores the names from the first registration of the constant's type, the same one that
// AddRegisteredSystemConstants would use. Returns false, with the names untouched, when the type
// has no registration. The constant must not be null.
bool ZDataRepository::ResetRegisteredSystemConstantNames(ZExperimentalConstant *constant) {
    for (const RegisteredSystemConstant &registration : std::as_const(mRegisteredSystemConstants)) {
        if (registration.mType != constant->GetConstantType())
            continue;
        constant->SetMeasurementName(registration.mName);
        constant->SetLongName(registration.mName);
        constant->SetSymbolName(registration.mSymbol);
        return true;
    }
    return false;
}

void ZDataRepository::OpenExperimentalConstant(QDomElement &element) {
    auto *constant = new ZExperimentalConstant();
    constant->Open(element);
    // Constants take their names from the program's language, not from the document: a system
    // constant from its registration. A user's constant has no registration and keeps the names it
    // was saved with.
    if (constant->GetLongName().isEmpty() && !constant->ReadSourceNamesFromFile() &&
        (constant->IsUserDefined() || !ResetRegisteredSystemConstantNames(constant))) {
        // The condition above does work as well as testing: for a system constant it calls
        // ResetRegisteredSystemConstantNames, which sets the names when it succeeds. The saved
        // names are therefore read only for a user's constant or for a system constant whose type
        // is not registered. An attribute missing from the element gives an empty name.
        constant->SetLongName(element.attribute(QStringLiteral("LongName")));
        constant->SetShortName(element.attribute(QStringLiteral("ShortName")));
        constant->SetSymbolName(element.attribute(QStringLiteral("SymbolName")));
        constant->SetMeasurementName(element.attribute(QStringLiteral("MeasurementName")));
    }
    // The constant is added whichever way it got its names, and only once they are settled.
    _AddDataSource(constant);
}
