#include "data/core/ZDataDefs.h"

namespace ZData {

namespace DataSourceType {

bool IsDataMeasurement(Enum type) {
    return type >= SensorMeasurement && type <= Wavelength;
}

bool IsSensorMeasurement(Enum type) {
    return type == SensorMeasurement;
}

bool IsCalculation(Enum type) {
    return type == ImmediateCalculation || type == Calculation;
}

bool IsCalculationDerived(Enum type) {
    return type == ImmediateCalculation || type == ModelRange || type == Calculation;
}

bool IsConstant(Enum type) {
    return type == ExperimentalConstant || type == ImmediateCalculation;
}

bool IsMedia(Enum type) {
    return type >= VideoDataSource && type <= 202;
}

bool IsIndependentMeasurementType(Enum type) {
    return type == Time || type == Index || type == Frequency || type == Wavelength;
}

bool IsWavelengthMeasurement(Enum type) {
    return type == Wavelength;
}

bool IsTimeBasedMeasurement(Enum type) {
    return type == Time;
}

} // namespace DataSourceType

namespace ZAlignmentMode {

bool IsTimeBased(Enum mode) {
    return mode == Time_Interleaved || mode == Time_Interpolated;
}

} // namespace ZAlignmentMode

namespace DataValueChangeAction {

bool IsAttributeChange(Enum action) {
    return action == Attribute_Selection || action == Attribute_Exclusion || action == Attribute_Preview;
}

} // namespace DataValueChangeAction

namespace DataParameter::DataGroup {

bool IsSnapshotData(Enum group) {
    return group == 8 || group == 9 || group == 11;
}

bool DeleteAllSetsInGroup(Enum group) {
    return IsSnapshotData(group) || group == 12;
}

} // namespace DataParameter::DataGroup

namespace UnitType {

bool IsCustomUnitType(Enum unit) {
    return (static_cast<quint32>(unit) & 0xFF00u) == 0x8000u;
}

QString ToString(Enum unit) {
    switch (unit) {
    case None:
        return QStringLiteral("None");
    case Unitless:
        return QStringLiteral("Unitless");
    case Seconds:
        return QStringLiteral("Seconds");
    case Milliseconds:
        return QStringLiteral("Milliseconds");
    case Microseconds:
        return QStringLiteral("Microseconds");
    case Minutes:
        return QStringLiteral("Minutes");
    case Hours:
        return QStringLiteral("Hours");
    case Days:
        return QStringLiteral("Days");
    case m:
        return QStringLiteral("m");
    case cm:
        return QStringLiteral("cm");
    case mm:
        return QStringLiteral("mm");
    case in:
        return QStringLiteral("in");
    case ft:
        return QStringLiteral("ft");
    case km:
        return QStringLiteral("km");
    case um:
        return QStringLiteral("um");
    case nm:
        return QStringLiteral("nm");
    case N:
        return QStringLiteral("N");
    case lbs:
        return QStringLiteral("lbs");
    case ms2:
        return QStringLiteral("ms2");
    case grav:
        return QStringLiteral("grav");
    case fts2:
        return QStringLiteral("fts2");
    case cms2:
        return QStringLiteral("cms2");
    case mms2:
        return QStringLiteral("mms2");
    case ums2:
        return QStringLiteral("ums2");
    case ins2:
        return QStringLiteral("ins2");
    case nms2:
        return QStringLiteral("nms2");
    case mps:
        return QStringLiteral("mps");
    case fps:
        return QStringLiteral("fps");
    case kph:
        return QStringLiteral("kph");
    case mph:
        return QStringLiteral("mph");
    case knots:
        return QStringLiteral("knots");
    case cmps:
        return QStringLiteral("cmps");
    case inps:
        return QStringLiteral("inps");
    case mmps:
        return QStringLiteral("mmps");
    case umps:
        return QStringLiteral("umps");
    case nmps:
        return QStringLiteral("nmps");
    case Rad:
        return QStringLiteral("Rad");
    case Deg:
        return QStringLiteral("Deg");
    case Radps:
        return QStringLiteral("Radps");
    case Degps:
        return QStringLiteral("Degps");
    case Radps2:
        return QStringLiteral("Radps2");
    case Degps2:
        return QStringLiteral("Degps2");
    case Hertz:
        return QStringLiteral("Hertz");
    case KiloHertz:
        return QStringLiteral("KiloHertz");
    case MegaHertz:
        return QStringLiteral("MegaHertz");
    case GigaHertz:
        return QStringLiteral("GigaHertz");
    }
    // Units of the datasheets and custom units have no key text of their own.
    return QStringLiteral("***Bad value***");
}

} // namespace UnitType

} // namespace ZData
