#pragma once

#include "data/core/ZDataDefs.h"
#include "data/core/ZDataIdentifiers.h"

#include "base/core/ExperimentUID.h"

#include <QString>

namespace ZCalcParserLib {

namespace ResultType {
enum Enum : qint32 {
    None = 0,
    SingleValue = 1,
    DataSeries = 2,
    ModelRange = 3,
    AssignedSingleValue = 4,
    AssignedDataSeries = 5,
    AssignedModelRange = 6,
};
} // namespace ResultType

inline bool IsSingleValueData(ResultType::Enum type) {
    return type == ResultType::SingleValue || type == ResultType::AssignedSingleValue;
}
inline bool IsMultiValueData(ResultType::Enum type) {
    return type == ResultType::DataSeries || type == ResultType::AssignedDataSeries;
}
inline bool IsModelRangeData(ResultType::Enum type) {
    return type == ResultType::ModelRange || type == ResultType::AssignedModelRange;
}

// Bits of the behaviour word that the expression objects read.
namespace BehaviourFlag {
enum Enum : quint64 {
    ModelRange = 0x2,
    ReferenceOnly = 0x4,
    AngleDependent = 0x8,
    ModelQualifier1 = 0x10,
    ModelQualifier2 = 0x20,
    MissingRun = 0x40, // a reference names no run where its data source needs one
    ForceMeasurement = 0x80,
    NeedsTransform = 0x100,
    CreatesDataSourceMask = 0x1E01,
    AllRunsSpecified = 0x400000,
    SomeRunsSpecified = 0x200000,
    TargetFromOtherScope = 0x1000000,
};
} // namespace BehaviourFlag

// Bits of the data word: measurements read directly in the low byte, the same kinds read
// directly or through a transform 16 bits higher.
namespace DataFlag {
enum Enum : quint64 {
    OwnsMask = 0xFF,
    UsesMask = 0xFF0000,
    UsesTimeData = 0x40000,      // bit 18
    UsesUserEnteredData = 0x800000, // bit 23
    ModelMask = 0x1800FF,
    ModelPattern = 0x80009, // model-range data only, used, not more than one measurement
    UserEnteredMixMask = 0x8E0000,
};
} // namespace DataFlag

} // namespace ZCalcParserLib

// How an expression is configured; saved as "UsesDeg", "UsesDC" and "UsesTM".
struct ExpressionConfigurationInfo {
    bool usesDegrees = false;
    bool usesDecimalComma = false;
    bool usesTimerMode = false;
};

// What an expression's last validation and evaluation found.
struct ExpressionResultInfo {
    quint64 behaviourFlags = 0;
    quint64 dataFlags = 0;
    quint64 dataSpan = 0;     // largest smoothing width among its calls
    quint64 pointsBefore = 0; // rows needed before the computed row
    quint64 pointsAfter = 0;
    qint32 validity = 3;
    ZCalcParserLib::ResultType::Enum resultType = ZCalcParserLib::ResultType::None;
    double value = 0.0;
    // The unrecognised character after a lexical error, or for validities 5-15 the function type
    // hint as one UTF-16 unit.
    QString text;
};

namespace ZCalcParserLib {
// Clears both flag words and the span, validity 3, type 0, value 0, empty text; the point counts
// stay.
void InitializeExpressionResultInfo(ExpressionResultInfo &info);
} // namespace ZCalcParserLib

// One repository input of an expression.
struct ZExpressionDataDependencyInfo {
    ExperimentUID dataSource;
    ZData::UnitType::Enum baseUnit = ZData::UnitType::None;
    ExperimentUID dataSet = ZData::NullSetID; // no run named
    qint32 inputIndex = -1;
    bool independent = false;
};

// Tests on the flag words.
class ZCalcExpressionInfoFlags {
public:
    ZCalcExpressionInfoFlags() = delete;
    static bool OwnsAnyMeasurement(quint64 dataFlags) { return (dataFlags & ZCalcParserLib::DataFlag::OwnsMask) != 0; }
    static bool UsesAnyMeasurement(quint64 dataFlags) { return (dataFlags & ZCalcParserLib::DataFlag::UsesMask) != 0; }
    static bool CreatesDataSource(quint64 behaviourFlags, quint64 dataFlags) {
        return (behaviourFlags & ZCalcParserLib::BehaviourFlag::CreatesDataSourceMask) != 0
            || OwnsAnyMeasurement(dataFlags);
    }
};

// The run group an expression's data goes into, from its flag words.
ZData::DataParameter::DataGroup::Enum DetermineDataGroup(quint64 behaviourFlags, quint64 dataFlags);
