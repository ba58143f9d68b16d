#pragma once

#include <QString>
#include <QtGlobal>

// The vocabulary that the data repository and its clients share. The numeric values of the
// enumerations are stored in experiment documents and data tokens, so they never change.
namespace ZData {

constexpr double MaxMeasurementResolution = 1e-8;
// Least number of digits used when a value becomes text.
constexpr int MaxMeasurementPrecision = 8;
// Absolute tolerance of every comparison of two data values.
constexpr double MaxMeasurementEpsilon = 1e-9;
// A time later than any real time: the largest double.
constexpr double MaxTimeValue = 1.7976931348623157e308;
// ARGB colours of the two carts.
constexpr quint32 TracksterColorRed = 0xFFFF0000u;
constexpr quint32 TracksterColorBlue = 0xFF0000FFu;

namespace DataSourceType {
enum Enum : int {
    ExperimentalConstant = 100,
    ImmediateCalculation = 101,
    VideoDataSource = 200, // 200 to 202 are the media types
    SensorMeasurement = 1000,
    UserEnteredData = 1001,
    Time = 1002,
    ClockTimer = 1003,
    DataTimer = 1004,
    ModelRange = 1005,
    Index = 1006,
    Calculation = 1007,
    Frequency = 1008,
    VideoAnalysis = 1009,
    Snapshot = 1010,
    ConfigurableMeasurement = 1011,
    Wavelength = 1012,
};
bool IsDataMeasurement(Enum type);
bool IsSensorMeasurement(Enum type);
bool IsCalculation(Enum type);
bool IsCalculationDerived(Enum type);
bool IsConstant(Enum type);
bool IsMedia(Enum type);
// Time, index, frequency and wavelength.
bool IsIndependentMeasurementType(Enum type);
bool IsWavelengthMeasurement(Enum type);
bool IsTimeBasedMeasurement(Enum type);
} // namespace DataSourceType

// The generic kind of a measurement, an ID of the catalogue's generic measurements; the type holds
// any ID. The code names only the kinds it treats specially.
namespace GenericMeasurementType {
enum Enum : int { None = 0, Time = 1, Index = 2, Custom = 1000 };
} // namespace GenericMeasurementType

// The kinds of constant the application registers with the repository; its own values.
namespace ConfiguredSystemConstantType {
enum Enum : int { None = 0 };
} // namespace ConfiguredSystemConstantType

// Which of its names a data source shows.
namespace NamingConventionID {
enum Enum : int { GenericName = 0, ShortName = 1, LongName = 2, SymbolName = 3, MeasurementName = 4 };
} // namespace NamingConventionID

// What a qualified name adds to the plain one; a bit mask.
namespace NamingQualifierMask {
enum Enum : int { None = 0, ChannelQualifier = 1, SymbolQualifier = 8 };
} // namespace NamingQualifierMask

// How the error of a value is given: the default accuracy, two kinds of fixed values, or the
// values of other data sources.
namespace ErrorUncertaintyType {
enum Enum : int { DefaultAccuracy = 0, FixedValue1 = 1, FixedValue2 = 2, DataSourceValues = 3 };
} // namespace ErrorUncertaintyType

namespace DataType {
enum Enum : int { Number = 1, Text = 2, Automatic = 3 };
} // namespace DataType

namespace BufferStorageType {
enum Enum : int { Texts = -1, Numbers = 1 };
} // namespace BufferStorageType

// Which data sets of a measurement a query selects; a bit mask. 13 selects all of them.
namespace DataSetFilter {
enum Enum : int {
    Ordinary = 1,                // every set not stored as the automatic set
    Automatic = 8,               // the automatic set
    ExcludeHiddenRun = 0x1000,   // with Ordinary: not the run numbered 4294967292
    All = 13,
};
} // namespace DataSetFilter

// Why a run is deleted; the measurements pass it on to their own kinds.
namespace DeleteRunReason {
enum Enum : int {
    None = 0,
    StartFailed = 4,   // a recording or harvest that failed to start
    SensorRemoved = 5, // runs left without data by a removed sensor
    EmptyRun = 7,      // a new run that got no data
};
} // namespace DeleteRunReason

// How a configurable measurement's sets follow runs; stored and saved, read by the callers that
// configure it. The type holds any value.
namespace RunTrackingMode {
enum Enum : int {};
} // namespace RunTrackingMode

namespace ZAlignmentMode {
enum Enum : int { Undefined = 0, Index = 1, Time_Interleaved = 2, Time_Interpolated = 3 };
bool IsTimeBased(Enum mode);
} // namespace ZAlignmentMode

namespace DataValueChangeAction {
enum Enum : int {
    Undefined = 0,
    Appended = 1,
    Inserted = 2,
    Modified = 3,
    Deleted = 4,
    Attribute_Selection = 5,
    Attribute_Exclusion = 6,
    Attribute_Preview = 7,
    FrameComplete = 8,
};
// Selection, exclusion and preview changes: the values themselves are unchanged.
bool IsAttributeChange(Enum action);
// The name of a value, "***Bad value***" for any other number.
QString ToString(Enum action);
} // namespace DataValueChangeAction

namespace BundleDataChangeAction {
enum Enum : int {
    Undefined = 0,
    MeasurementDataChanged = 1,
    UnitChanged = 2,
    AlignmentModeChanged = 3,
    InputAddedRemoved = 4,
    InputChangedDataConnection = 5,
    AdapterChanged = 6,
    FrameModeChanged = 7,
    UserRequested = 8,
    BundleOpened = 9,
    CurveFitComplete = 10,
};
} // namespace BundleDataChangeAction

namespace FrameMode {
enum Enum : int { Off = 0, CompleteFrame = 1, AsDataIsAvailable = 2 };
} // namespace FrameMode

namespace DataError {
enum Enum : int {
    NoError = 0,
    UnitializedStorage = 1,
    InvalidIndex = 2,
    DataIsReadOnly = 3,
    StorageBufferError = 4,
    ValueNotFound = 5,
    InputIndexInvalid = 6,
    InputValueOutOfRange = 7,
    NoDataConnection = 8,
    FileSystemError = 9,
    InvalidOperation = 10,
    UndefinedResult = 11,
    InvalidValue = 12,
    StorageBufferOverflow = 13,
    TransactionIDNotFound = 14,
};
// The name of a code, as the debug log writes it; "***Bad value***" for any other number.
QString ToString(Enum error);
} // namespace DataError

// What a data set's independent values are; the type holds any number, these are the ones the
// data sets tell apart. Time-based sets (1) cut at a stop time, replay and carry a time-zero offset.
namespace IndependentVariableType {
enum Enum : int { Time = 1, Index = 2, Wavelength = 6 };
} // namespace IndependentVariableType

// How a run is recorded. Manual (2) and pre-start (4) recordings preview their data before keeping it.
namespace RecordingMode {
enum Enum : int { None = 0, Continuous = 1, Manual = 2, FastMonitor = 3, PreStart = 4 };
} // namespace RecordingMode

namespace CurveFit {
enum Func : int {
    POLYNOMIAL = 0,
    POWER = 1,
    INVERSE = 2,
    INVERSE_SQUARE = 3,
    INVERSE_NTH = 4,
    EXPONENTIAL = 5,
    EXPONENTIAL_BASE_10 = 6,
    EXPONENTIAL_NATURAL = 7,
    INVERSE_EXPONENTIAL = 8,
    LOG = 9,
    LOG_BASE_10 = 10,
    LOG_NATURAL = 11,
    SINE = 12,
    GAUSSIAN = 13,
    GAUSSIAN_NORMALIZED = 14,
    SINE_DAMPED = 15,
    USER = 16,
    COSINE_SQUARED = 17,
};
// The models' names in the order of Func, as the log and saved fits write them.
inline constexpr int FuncCount = 18;
extern const char *const funcNames[FuncCount];
} // namespace CurveFit

// Further kinds (18 and up, wireless devices from 1024 up) come from the datasheet strings, so the
// type holds any int.
namespace InterfaceType {
enum Enum : int {
    None = 0,
    DigitalAdapter = 1,
    AnalogAdapter = 2,
    Tethrix = 3,
    Surgetrak = 4,
    Trekkon = 5,
    VYX = 6,
    ZyronLink = 7,
    ZyronTBS = 8,
    KT410 = 9,
    KT220 = 10,
    DigitalFunctionGenerator = 11,
    OceanOptics = 12,
    UX930 = 13,
    Computer = 14,
    DigitalInterface = 15,
    ZyronLinkAir = 16,
    Nimbrel2 = 17,
    OhausBalance = 18,
    ForceAcceleration = 19,
    Spectrometer = 20,
    Polarimeter = 21,
    UX640 = 22,
    OnBoardSensors = 23,
    AerixHeartRate = 24,
    ZyronQMi = 25,
    ZyronQMi2 = 26,
    KelvoSpectrometer = 27,
    // The wireless sensors take the types 1024 to 1279.
    Nimbrel3 = 1024,
    Trackster = 1029,
    LastWireless = 1279,
};
} // namespace InterfaceType

namespace InterfaceSubType {
enum Enum : int { None = 0, RedTrackster = 1, BlueTrackster = 2 };
} // namespace InterfaceSubType

// How a triggered recording fires: rising or falling through the level; the sample queues treat
// any other value as a trigger at the first qualifying point.
namespace TriggerMode {
enum Enum : int { None = 0, Rising = 2, Falling = 3 };
} // namespace TriggerMode

// A bit number 0 to 31 into a measurement's timing mask; 32 is no configuration.
namespace UKTimingConfigurationType {
enum Enum : int { None = 32 };
} // namespace UKTimingConfigurationType

namespace UKTimingConfigurationEnableMeasurementMask {
enum Enum : int { Time = 1, SpeedVelocity = 2, Acceleration = 4 };
} // namespace UKTimingConfigurationEnableMeasurementMask

namespace DataParameter::DataGroup {
// The repository names the groups; the type holds any group number.
enum Enum : int {};
// Groups 8, 9 and 11.
bool IsSnapshotData(Enum group);
// Groups whose data sets are deleted and recovered group-wide: 8, 9, 11 and 12.
bool DeleteAllSetsInGroup(Enum group);
} // namespace DataParameter::DataGroup

// A unit type is (group number x 256) + index within the group. The groups and units that exist
// come from the datasheets; these are the ones the code names, each called by its key text.
namespace UnitType {
enum Enum : int {
    None = -1, // no unit at all
    Unitless = 0,
    // time, group 1
    Seconds = 256,
    Milliseconds = 257,
    Microseconds = 258,
    Minutes = 259,
    Hours = 260,
    Days = 261,
    // length, group 5
    m = 1280,
    cm = 1281,
    mm = 1282,
    in = 1283,
    ft = 1284,
    km = 1286,
    um = 1287,
    nm = 1288,
    // force, group 6
    N = 1536,
    lbs = 1537,
    // acceleration, group 8
    ms2 = 2048,
    grav = 2049,
    fts2 = 2050,
    cms2 = 2051,
    mms2 = 2052,
    ums2 = 2053,
    ins2 = 2054,
    nms2 = 2055,
    // velocity, group 9
    mps = 2304,
    fps = 2305,
    kph = 2306,
    mph = 2307,
    knots = 2308,
    cmps = 2309,
    inps = 2310,
    mmps = 2311,
    umps = 2312,
    nmps = 2313,
    // angle, group 10
    Rad = 2560,
    Deg = 2561,
    // angular velocity, group 11
    Radps = 2816,
    Degps = 2817,
    // angular acceleration, group 12
    Radps2 = 3072,
    Degps2 = 3073,
    // frequency, group 31
    Hertz = 7936,
    KiloHertz = 7937,
    MegaHertz = 7938,
    GigaHertz = 7939,
};
// Custom units carry the group byte 0x80; bits above the low 16 are ignored.
bool IsCustomUnitType(Enum unit);
// The key text of a unit the code names, "None" for -1, "***Bad value***" for anything else.
QString ToString(Enum unit);
} // namespace UnitType

} // namespace ZData
