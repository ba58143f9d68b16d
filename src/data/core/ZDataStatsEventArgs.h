#pragma once

#include "data/core/ZStatisticsInfo.h"

#include "base/events/ZEventArgs.h"

namespace ZData {

// A reader's statistics were computed or changed: one ZStatisticsInfo, copied in.
class ZDataStatsEventArgs : public ZEventArgs {
public:
    explicit ZDataStatsEventArgs(const ZStatisticsInfo &info)
        : mInfo(info) {}

    const ZStatisticsInfo &GetStatisticsInfo() const { return mInfo; }
    ZStatisticsInfo &GetStatisticsInfo() { return mInfo; }

private:
    ZStatisticsInfo mInfo;
};

} // namespace ZData
