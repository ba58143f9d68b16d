/*
 * Pins down the numbers, texts and small predicates that the ZData definitions expose, so that a
 * changed enumerator, interval or name makes a test fail. Apart from the one for the constants,
 * the tests are table driven: they walk a list of expected cases, label the current one through
 * SCOPED_TRACE and compare it with what the library returns. Enumerator values go through ZCASE
 * into ExpectValues, while the predicates and text functions are called with plain integers cast
 * to the enum type, which lets the tables include values that have no enumerator. The tests share
 * no state and can run in any order.
 */
#include "data/core/ZDataDefs.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <set>

using namespace ZData;

namespace {

// Both sides are held as int so that enumerators of unrelated enum types fit into a single list.
struct EnumCase {
    const char *name;
    int actual;
    int expected;
};

// The comparisons all fail at the same source line, so the trace with the enumerator's name is
// what tells the cases apart. EXPECT instead of ASSERT keeps the loop going, and one run reports
// each value that has moved.
void ExpectValues(std::initializer_list<EnumCase> cases) {
    for (const EnumCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.actual, c.expected);
    }
}

// Stringizing keeps the argument as it was written: ZCASE(ZAlignmentMode::Index, 1) yields the
// text "ZAlignmentMode::Index", the enumerator's real value and the expected 1. Write the
// qualified name, because Undefined, Index and None each occur in more than one enum and would be
// ambiguous in a failure trace.
#define ZCASE(e, v)                                                                                          \
    EnumCase {                                                                                               \
#e, static_cast < int>(e), v                                                                         \
    }

} // namespace

TEST(ZDataDefs, Constants) {
    // The first three constants belong together: eight decimals of precision give a resolution of
    // 1e-8, and the epsilon is a tenth of that. Whoever changes one has to look at the other two.
    // The comparison is exact, with no tolerance.
    EXPECT_EQ(MaxMeasurementResolution, 1e-8);
    EXPECT_EQ(MaxMeasurementPrecision, 8);
    EXPECT_EQ(MaxMeasurementEpsilon, 1e-9);
    // The largest finite double, not infinity.
    EXPECT_EQ(MaxTimeValue, std::numeric_limits<double>::max());
    EXPECT_EQ(TracksterColorRed, 0xFFFF0000u);
    EXPECT_EQ(TracksterColorBlue, 0xFF0000FFu);
}

// The values are stored in documents and data tokens: they must never drift.
TEST(ZDataDefs, StoredEnumerationValues) {
    // The expected numbers are written out by hand, since a value taken from the enum would only
    // be compared with itself. An enumerator inserted in the middle shows up through its
    // successors: one placed before CurveFit::USER without an explicit value would push USER from
    // 16 to 17. An enumerator added at the end is not noticed here, so it needs its own line.
    ExpectValues({
        ZCASE(DataSourceType::ExperimentalConstant, 100),
        ZCASE(DataSourceType::ImmediateCalculation, 101),
        ZCASE(DataSourceType::VideoDataSource, 200),
        ZCASE(DataSourceType::SensorMeasurement, 1000),
        ZCASE(DataSourceType::UserEnteredData, 1001),
        ZCASE(DataSourceType::Time, 1002),
        ZCASE(DataSourceType::ClockTimer, 1003),
        ZCASE(DataSourceType::DataTimer, 1004),
        ZCASE(DataSourceType::ModelRange, 1005),
        ZCASE(DataSourceType::Index, 1006),
        ZCASE(DataSourceType::Calculation, 1007),
        ZCASE(DataSourceType::Frequency, 1008),
        ZCASE(DataSourceType::VideoAnalysis, 1009),
        ZCASE(DataSourceType::Snapshot, 1010),
        ZCASE(DataSourceType::ConfigurableMeasurement, 1011),
        ZCASE(DataSourceType::Wavelength, 1012),

        ZCASE(ZAlignmentMode::Undefined, 0),
        ZCASE(ZAlignmentMode::Index, 1),
        ZCASE(ZAlignmentMode::Time_Interleaved, 2),
        ZCASE(ZAlignmentMode::Time_Interpolated, 3),

        ZCASE(DataValueChangeAction::Undefined, 0),
        ZCASE(DataValueChangeAction::Appended, 1),
        ZCASE(DataValueChangeAction::Inserted, 2),
        ZCASE(DataValueChangeAction::Modified, 3),
        ZCASE(DataValueChangeAction::Deleted, 4),
        ZCASE(DataValueChangeAction::Attribute_Selection, 5),
        ZCASE(DataValueChangeAction::Attribute_Exclusion, 6),
        ZCASE(DataValueChangeAction::Attribute_Preview, 7),
        ZCASE(DataValueChangeAction::FrameComplete, 8),

        ZCASE(BundleDataChangeAction::Undefined, 0),
        ZCASE(BundleDataChangeAction::MeasurementDataChanged, 1),
        ZCASE(BundleDataChangeAction::UnitChanged, 2),
        ZCASE(BundleDataChangeAction::AlignmentModeChanged, 3),
        ZCASE(BundleDataChangeAction::InputAddedRemoved, 4),
        ZCASE(BundleDataChangeAction::InputChangedDataConnection, 5),
        ZCASE(BundleDataChangeAction::AdapterChanged, 6),
        ZCASE(BundleDataChangeAction::FrameModeChanged, 7),
        ZCASE(BundleDataChangeAction::UserRequested, 8),
        ZCASE(BundleDataChangeAction::BundleOpened, 9),
        ZCASE(BundleDataChangeAction::CurveFitComplete, 10),

        ZCASE(FrameMode::Off, 0),
        ZCASE(FrameMode::CompleteFrame, 1),
        ZCASE(FrameMode::AsDataIsAvailable, 2),

        ZCASE(DataError::NoError, 0),
        ZCASE(DataError::UnitializedStorage, 1),
        ZCASE(DataError::InvalidIndex, 2),
        ZCASE(DataError::DataIsReadOnly, 3),
        ZCASE(DataError::StorageBufferError, 4),
        ZCASE(DataError::ValueNotFound, 5),
        ZCASE(DataError::InputIndexInvalid, 6),
        ZCASE(DataError::InputValueOutOfRange, 7),
        ZCASE(DataError::NoDataConnection, 8),
        ZCASE(DataError::FileSystemError, 9),
        ZCASE(DataError::InvalidOperation, 10),
        ZCASE(DataError::UndefinedResult, 11),
        ZCASE(DataError::InvalidValue, 12),
        ZCASE(DataError::StorageBufferOverflow, 13),
        ZCASE(DataError::TransactionIDNotFound, 14),

        ZCASE(CurveFit::POLYNOMIAL, 0),
        ZCASE(CurveFit::POWER, 1),
        ZCASE(CurveFit::INVERSE, 2),
        ZCASE(CurveFit::INVERSE_SQUARE, 3),
        ZCASE(CurveFit::INVERSE_NTH, 4),
        ZCASE(CurveFit::EXPONENTIAL, 5),
        ZCASE(CurveFit::EXPONENTIAL_BASE_10, 6),
        ZCASE(CurveFit::EXPONENTIAL_NATURAL, 7),
        ZCASE(CurveFit::INVERSE_EXPONENTIAL, 8),
        ZCASE(CurveFit::LOG, 9),
        ZCASE(CurveFit::LOG_BASE_10, 10),
        ZCASE(CurveFit::LOG_NATURAL, 11),
        ZCASE(CurveFit::SINE, 12),
        ZCASE(CurveFit::GAUSSIAN, 13),
        ZCASE(CurveFit::GAUSSIAN_NORMALIZED, 14),
        ZCASE(CurveFit::SINE_DAMPED, 15),
        ZCASE(CurveFit::USER, 16),
        ZCASE(CurveFit::COSINE_SQUARED, 17),

        ZCASE(InterfaceType::None, 0),
        ZCASE(InterfaceType::DigitalAdapter, 1),
        ZCASE(InterfaceType::AnalogAdapter, 2),
        ZCASE(InterfaceType::Tethrix, 3),
        ZCASE(InterfaceType::Surgetrak, 4),
        ZCASE(InterfaceType::Trekkon, 5),
        ZCASE(InterfaceType::VYX, 6),
        ZCASE(InterfaceType::ZyronLink, 7),
        ZCASE(InterfaceType::ZyronTBS, 8),
        ZCASE(InterfaceType::KT410, 9),
        ZCASE(InterfaceType::KT220, 10),
        ZCASE(InterfaceType::DigitalFunctionGenerator, 11),
        ZCASE(InterfaceType::OceanOptics, 12),
        ZCASE(InterfaceType::UX930, 13),
        ZCASE(InterfaceType::Computer, 14),
        ZCASE(InterfaceType::DigitalInterface, 15),
        ZCASE(InterfaceType::ZyronLinkAir, 16),
        ZCASE(InterfaceType::Nimbrel2, 17),

        ZCASE(InterfaceSubType::None, 0),
        ZCASE(InterfaceSubType::RedTrackster, 1),
        ZCASE(InterfaceSubType::BlueTrackster, 2),
    });
}

// Each predicate against its exact set of accepted values, over a range wide enough to catch an
// interval written where a list was meant.
TEST(ZDataDefs, Predicates) {
    struct Case {
        const char *name;
        std::function<bool(int)> predicate;
        // The complete set, not a sample: a swept value that is absent from it must be rejected.
        std::set<int> accepted;
    };
    using DST = DataSourceType::Enum;
    // Wraps a predicate on data source types as a function of int. The pointer f is captured by
    // value, so the returned lambda stays valid after dst has returned. The parameter type is
    // fixed to DST, which is why the predicates of the other enums below bring their own lambdas.
    const auto dst = [](bool (*f)(DST)) { return [f](int v) { return f(static_cast<DST>(v)); }; };
    // The groups overlap, so none of the sets can be derived from the others. 101 is both a
    // calculation and a constant, yet no data measurement; 1005 is calculation derived without
    // being a calculation. 201 and 202 count as media although the list of stored values has only
    // 200 from that range.
    const Case cases[] = {
        {"IsDataMeasurement",
         dst(DataSourceType::IsDataMeasurement),
         {1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009, 1010, 1011, 1012}},
        {"IsSensorMeasurement", dst(DataSourceType::IsSensorMeasurement), {1000}},
        {"IsCalculation", dst(DataSourceType::IsCalculation), {101, 1007}},
        {"IsCalculationDerived", dst(DataSourceType::IsCalculationDerived), {101, 1005, 1007}},
        {"IsConstant", dst(DataSourceType::IsConstant), {100, 101}},
        {"IsMedia", dst(DataSourceType::IsMedia), {200, 201, 202}},
        {"IsIndependentMeasurementType",
         dst(DataSourceType::IsIndependentMeasurementType),
         {1002, 1006, 1008, 1012}},
        {"IsWavelengthMeasurement", dst(DataSourceType::IsWavelengthMeasurement), {1012}},
        {"IsTimeBasedMeasurement", dst(DataSourceType::IsTimeBasedMeasurement), {1002}},
        {"ZAlignmentMode::IsTimeBased",
         [](int v) { return ZAlignmentMode::IsTimeBased(static_cast<ZAlignmentMode::Enum>(v)); },
         {2, 3}},
        {"DataValueChangeAction::IsAttributeChange",
         [](int v) {
             return DataValueChangeAction::IsAttributeChange(static_cast<DataValueChangeAction::Enum>(v));
         },
         {5, 6, 7}},
        {"DataGroup::IsSnapshotData",
         [](int v) {
             return DataParameter::DataGroup::IsSnapshotData(static_cast<DataParameter::DataGroup::Enum>(v));
         },
         {8, 9, 11}},
        {"DataGroup::DeleteAllSetsInGroup",
         [](int v) {
             return DataParameter::DataGroup::DeleteAllSetsInGroup(
                 static_cast<DataParameter::DataGroup::Enum>(v));
         },
         {8, 9, 11, 12}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The sweep starts below zero, passes through the small enum values and ends well after
        // 1012, the highest accepted value. If DeleteAllSetsInGroup were written as the interval 8
        // to 12, it would fail here at v = 10, which its set leaves out.
        for (int v = -2; v <= 1100; ++v) {
            SCOPED_TRACE(v);
            // On a set, count gives 0 or 1, so the comparison turns it into a bool like the
            // predicate's answer. ASSERT ends the whole test at the first mismatch: one wrong
            // predicate does not flood the log with up to 1103 failures, but the predicates after
            // it go unchecked in that run.
            ASSERT_EQ(c.predicate(v), c.accepted.count(v) == 1);
        }
        // Two samples beyond the sweep, where none of the sets has a member.
        EXPECT_FALSE(c.predicate(1536));
        EXPECT_FALSE(c.predicate(4095));
    }
}

TEST(ZDataDefs, CustomUnitTypeLooksAtTheGroupByteOnly) {
    struct Case {
        int value;
        bool custom;
    };
    // The rows fit the rule (value & 0xFF00) == 0x8000. 0x80FF, 0x18000 and 0x7FFF8000 are custom
    // because the low byte and the bits above the sixteenth drop out of the mask. 0x8100 stays
    // 0x8100, 1280 is 0x0500 and -1 leaves 0xFF00, so these are not. A plain check for value >=
    // 0x8000 would wrongly accept 0x8100.
    const Case cases[] = {{0x8000, true},     {0x80FF, true},  {0x18000, true}, {0x7FFF, false},
                          {0x8100, false},    {0x0080, false}, {-1, false},     {1280, false},
                          {0x7FFF8000, true}, {0, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(UnitType::IsCustomUnitType(static_cast<UnitType::Enum>(c.value)), c.custom);
    }
}

TEST(ZDataDefs, UnitKeyTexts) {
    struct Case {
        int value;
        const char *text;
    };
    // A unit's value is its group times 256 plus its index in the group: 1280 is 5 * 256 + 0, 1286
    // is 5 * 256 + 6 and 7937 is 31 * 256 + 1. The rows without a key text sit mostly at the
    // edges: -2 just below None, 1 just after Unitless, 262 just after Days and 7940 just after
    // GigaHertz.
    const Case cases[] = {
        {-1, "None"},
        {0, "Unitless"},
        {256, "Seconds"},
        {257, "Milliseconds"},
        {258, "Microseconds"},
        {259, "Minutes"},
        {260, "Hours"},
        {261, "Days"},
        {1280, "m"},
        {1281, "cm"},
        {1282, "mm"},
        {1283, "in"},
        {1284, "ft"},
        {1286, "km"},
        {1287, "um"},
        {1288, "nm"},
        {1536, "N"},
        {1537, "lbs"},
        {2048, "ms2"},
        {2049, "grav"},
        {2050, "fts2"},
        {2051, "cms2"},
        {2052, "mms2"},
        {2053, "ums2"},
        {2054, "ins2"},
        {2055, "nms2"},
        {2304, "mps"},
        {2305, "fps"},
        {2306, "kph"},
        {2307, "mph"},
        {2308, "knots"},
        {2309, "cmps"},
        {2310, "inps"},
        {2311, "mmps"},
        {2312, "umps"},
        {2313, "nmps"},
        {2560, "Rad"},
        {2561, "Deg"},
        {2816, "Radps"},
        {2817, "Degps"},
        {3072, "Radps2"},
        {3073, "Degps2"},
        {7936, "Hertz"},
        {7937, "KiloHertz"},
        {7938, "MegaHertz"},
        {7939, "GigaHertz"},
        // No unit at index 5 of the length group; custom units and neighbours have no key text.
        {1285, "***Bad value***"},
        {262, "***Bad value***"},
        {-2, "***Bad value***"},
        {0x8000, "***Bad value***"},
        {7940, "***Bad value***"},
        {1, "***Bad value***"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        // A value without a key text yields the fixed marker, not an empty string, so a caller
        // cannot detect it with isEmpty().
        EXPECT_EQ(UnitType::ToString(static_cast<UnitType::Enum>(c.value)), QString::fromLatin1(c.text));
    }
}

// The names the debug log writes for result codes and change actions.
TEST(ZDataDefs, NameTables) {
    // The position is the code: entry i has to be the name of value i. Entries must not be
    // reordered, and a new one goes at the end together with a higher loop bound.
    const char *const errors[] = {"NoError",           "UnitializedStorage",    "InvalidIndex",
                                  "DataIsReadOnly",    "StorageBufferError",    "ValueNotFound",
                                  "InputIndexInvalid", "InputValueOutOfRange",  "NoDataConnection",
                                  "FileSystemError",   "InvalidOperation",      "UndefinedResult",
                                  "InvalidValue",      "StorageBufferOverflow", "TransactionIDNotFound"};
    for (int i = 0; i < 15; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(DataError::ToString(static_cast<DataError::Enum>(i)), QString::fromLatin1(errors[i]));
    }
    // 15 is the first value after the table. A code added there makes this line fail until the
    // table and the bound of the loop have grown with it.
    EXPECT_EQ(DataError::ToString(static_cast<DataError::Enum>(15)), QStringLiteral("***Bad value***"));
    const char *const actions[] = {"Undefined",
                                   "Appended",
                                   "Inserted",
                                   "Modified",
                                   "Deleted",
                                   "Attribute_Selection",
                                   "Attribute_Exclusion",
                                   "Attribute_Preview",
                                   "FrameComplete"};
    // Nine names for the values 0 to 8, under the same rule that the position is the value.
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(DataValueChangeAction::ToString(static_cast<DataValueChangeAction::Enum>(i)),
                  QString::fromLatin1(actions[i]));
    }
    // This time the lower edge is tried: a negative value must give the marker too, not read in
    // front of a table.
    EXPECT_EQ(DataValueChangeAction::ToString(static_cast<DataValueChangeAction::Enum>(-1)),
              QStringLiteral("***Bad value***"));
}
