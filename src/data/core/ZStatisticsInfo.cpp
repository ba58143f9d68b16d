/*
 * Prepares an empty statistics record whose entries have usable start values but are all marked as
 * not valid.
 */
#include "data/core/ZStatisticsInfo.h"

#include "data/core/ZDataIdentifiers.h"

#include "base/numeric/ZDoubleHelper.h"

namespace {
constexpr int sStatisticsCount = 9;
}

ZStatisticsInfo::ZStatisticsInfo()
    : mDataSetID(ZData::NullSetID) {
    mStatistics.reserve(sStatisticsCount);
    // Starting at the largest double lets a first value such as 3.5 replace the minimum.
    mStatistics.append(ZPhysicalQuantity(ZDoubleHelper::Max, ZData::UnitType::Unitless));
    mStatistics.append(ZPhysicalQuantity(-ZDoubleHelper::Max, ZData::UnitType::Unitless));
    while (mStatistics.size() < sStatisticsCount)
        mStatistics.append(ZPhysicalQuantity(0.0, ZData::UnitType::Unitless));
    for (ZPhysicalQuantity &statistic : mStatistics)
        statistic.SetValid(false);
}
