/*
 * Resets a result record to its initial values and sorts an expression's two flag words into a
 * data group. The sorting is a chain of tests in order of precedence, where the first match
 * decides, so moving a test changes the group of expressions that carry several flags.
 */
#include "calculator/expressions/ExpressionRecords.h"

namespace ZCalcParserLib {

void InitializeExpressionResultInfo(ExpressionResultInfo &info) {
    info.behaviourFlags = 0;
    info.dataFlags = 0;
    info.dataSpan = 0;
    info.validity = 3;
    info.resultType = ResultType::None;
    info.value = 0.0;
    info.text.clear();
}

} // namespace ZCalcParserLib

ZData::DataParameter::DataGroup::Enum DetermineDataGroup(quint64 behaviourFlags, quint64 dataFlags) {
    using namespace ZCalcParserLib;
    auto group = [](int number) { return static_cast<ZData::DataParameter::DataGroup::Enum>(number); };
    if (!ZCalcExpressionInfoFlags::OwnsAnyMeasurement(dataFlags))
        return group(4);
    if (behaviourFlags & BehaviourFlag::ModelRange)
        return group(7);
    // The whole masked pattern must match; having some of its bits is not enough.
    if ((dataFlags & DataFlag::ModelMask) == DataFlag::ModelPattern)
        return group(3);
    if (behaviourFlags & BehaviourFlag::MissingRun)
        return group(1);
    if (dataFlags & DataFlag::UsesUserEnteredData) {
        const bool allRuns = (behaviourFlags & BehaviourFlag::AllRunsSpecified) != 0;
        // True unless the masked bits are exactly UsesUserEnteredData. Group 10 needs this and all
        // runs specified; otherwise the group is 2.
        const bool mixed = (dataFlags & DataFlag::UserEnteredMixMask) != DataFlag::UsesUserEnteredData;
        return group(allRuns && mixed ? 10 : 2);
    }
    if (dataFlags & DataFlag::UsesTimeData)
        return group(7);
    return group(10);
}
