/*
 * Answers yes-or-no questions about the shared enumerations and turns some of their values into
 * text. The functions keep no state and depend only on their argument. Several tests rely on the
 * numeric layout of the enumerations, such as contiguous ranges or a group number in the high
 * byte, so a new enumerator can change their answers without any edit here. The enumerations can
 * hold any int, so the text functions end in a fallback string for numbers they do not know.
 */
#include "data/core/ZDataDefs.h"

namespace ZData {

namespace DataSourceType {

// A range test over 1000 to 1012, so it also accepts user-entered data, timers, model ranges and
// Calculation (1007). ImmediateCalculation (101) and the media types fall outside. A type numbered
// above Wavelength is not accepted until the upper bound moves.
bool IsDataMeasurement(Enum type) {
    return type >= SensorMeasurement && type <= Wavelength;
}

bool IsSensorMeasurement(Enum type) {
    return type == SensorMeasurement;
}

bool IsCalculation(Enum type) {
    return type == ImmediateCalculation || type == Calculation;
}

// Wider than IsCalculation by ModelRange alone.
bool IsCalculationDerived(Enum type) {
    return type == ImmediateCalculation || type == ModelRange || type == Calculation;
}

// ImmediateCalculation counts as a constant here and as a calculation in IsCalculation, so the two
// tests are not exclusive and the order in which a caller asks them matters.
bool IsConstant(Enum type) {
    return type == ExperimentalConstant || type == ImmediateCalculation;
}

// The upper bound is a number because only 200 has an enumerator; 201 and 202 are accepted too.
bool IsMedia(Enum type) {
    return type >= VideoDataSource && type <= 202;
}

bool IsIndependentMeasurementType(Enum type) {
    return type == Time || type == Index || type == Frequency || type == Wavelength;
}

bool IsWavelengthMeasurement(Enum type) {
    return type == Wavelength;
}

// Only the Time source qualifies; ClockTimer and DataTimer do not, although they lie next to it in
// the enumeration.
bool IsTimeBasedMeasurement(Enum type) {
    return type == Time;
}

} // namespace DataSourceType

namespace ZAlignmentMode {

// Undefined and Index both give false, so a false result does not by itself mean alignment by
// index.
bool IsTimeBased(Enum mode) {
    return mode == Time_Interleaved || mode == Time_Interpolated;
}

} // namespace ZAlignmentMode

namespace DataValueChangeAction {

// FrameComplete (8) follows directly after the attribute actions 5 to 7 but is not one of them.
bool IsAttributeChange(Enum action) {
    return action == Attribute_Selection || action == Attribute_Exclusion || action == Attribute_Preview;
}

QString ToString(Enum action) {
    switch (action) {
    case Undefined:
        return QStringLiteral("Undefined");
    case Appended:
        return QStringLiteral("Appended");
    case Inserted:
        return QStringLiteral("Inserted");
    case Modified:
        return QStringLiteral("Modified");
    case Deleted:
        return QStringLiteral("Deleted");
    case Attribute_Selection:
        return QStringLiteral("Attribute_Selection");
    case Attribute_Exclusion:
        return QStringLiteral("Attribute_Exclusion");
    case Attribute_Preview:
        return QStringLiteral("Attribute_Preview");
    case FrameComplete:
        return QStringLiteral("FrameComplete");
    }
    // There is no default label, which lets compilers that check switches over enumerations warn
    // when a new enumerator has no case. Numbers without an enumerator arrive here.
    return QStringLiteral("***Bad value***");
}

} // namespace DataValueChangeAction

namespace DataError {

QString ToString(Enum error) {
    switch (error) {
    case NoError:
        return QStringLiteral("NoError");
    case UnitializedStorage:
        return QStringLiteral("UnitializedStorage");
    case InvalidIndex:
        return QStringLiteral("InvalidIndex");
    case DataIsReadOnly:
        return QStringLiteral("DataIsReadOnly");
    case StorageBufferError:
        return QStringLiteral("StorageBufferError");
    case ValueNotFound:
        return QStringLiteral("ValueNotFound");
    case InputIndexInvalid:
        return QStringLiteral("InputIndexInvalid");
    case InputValueOutOfRange:
        return QStringLiteral("InputValueOutOfRange");
    case NoDataConnection:
        return QStringLiteral("NoDataConnection");
    case FileSystemError:
        return QStringLiteral("FileSystemError");
    case InvalidOperation:
        return QStringLiteral("InvalidOperation");
    case UndefinedResult:
        return QStringLiteral("UndefinedResult");
    case InvalidValue:
        return QStringLiteral("InvalidValue");
    case StorageBufferOverflow:
        return QStringLiteral("StorageBufferOverflow");
    case TransactionIDNotFound:
        return QStringLiteral("TransactionIDNotFound");
    }
    return QStringLiteral("***Bad value***");
}

} // namespace DataError

namespace DataParameter::DataGroup {

// The groups are compared as plain numbers because the enumeration declares no names for them.
// Group 10 is not a snapshot group, so this cannot be written as a range from 8 to 11.
bool IsSnapshotData(Enum group) {
    return group == 8 || group == 9 || group == 11;
}

// Builds on IsSnapshotData, so a group added there is also deleted group-wide; group 12 is deleted
// that way without being snapshot data.
bool DeleteAllSetsInGroup(Enum group) {
    return IsSnapshotData(group) || group == 12;
}

} // namespace DataParameter::DataGroup

namespace UnitType {

// Keeps only the group byte. 0x8005 gives 0x8000 and is custom, and so is 0x18005, whose higher
// bit is masked off. Metres (1280, 0x0500) give 0x0500 and are not. None (-1) becomes 0xFFFFFFFF
// and gives 0xFF00, so it is not custom either. The cast to unsigned keeps the mask well defined
// for negative values.
bool IsCustomUnitType(Enum unit) {
    return (static_cast<quint32>(unit) & 0xFF00u) == 0x8000u;
}

// Returns the enumerator's own name, not a display symbol: ms2 stays "ms2". A gap in a group, such
// as 1285 between ft and km, gives the fallback text.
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

namespace ZData::CurveFit {

// Indexed by Func, so the position is the meaning: funcNames[SINE] is entry 12, "SINE". A new
// model needs its name at the matching position and a larger FuncCount. Too many names fail to
// compile, but too few leave null pointers at the end without an error.
const char *const funcNames[FuncCount] = {
    "POLYNOMIAL", "POWER", "INVERSE", "INVERSE_SQUARE", "INVERSE_NTH", "EXPONENTIAL",
    "EXPONENTIAL_BASE_10", "EXPONENTIAL_NATURAL", "INVERSE_EXPONENTIAL", "LOG", "LOG_BASE_10",
    "LOG_NATURAL", "SINE", "GAUSSIAN", "GAUSSIAN_NORMALIZED", "SINE_DAMPED", "USER", "COSINE_SQUARED",
};

} // namespace ZData::CurveFit
