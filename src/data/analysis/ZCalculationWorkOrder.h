#pragma once

#include "data/core/ZDataDefs.h"
#include "data/core/ZDataValue.h"

#include <QVector>

// One unit of calculation work: what happened to bundle rows start..end (inclusive), and, once
// evaluated, the points computed for them. A value record, copied into and out of the thread's
// queues; the two value vectors stay parallel.
struct ZCalculationWorkOrder {
    ZCalculationWorkOrder() = default;
    ZCalculationWorkOrder(ZData::DataValueChangeAction::Enum action, unsigned int start, unsigned int end,
                          bool switchingFromPreStartMode, bool timerMode)
        : mSwitchingFromPreStartMode(switchingFromPreStartMode)
        , mTimerMode(timerMode)
        , mAction(action)
        , mStartIndex(start)
        , mEndIndex(end) {}

    // Takes `other` into this order when both have the same action (Deleted never merges) and
    // their ranges overlap or touch; the switching flags are ORed. False leaves this order as it was.
    bool MergeWorkOrderIfPossible(const ZCalculationWorkOrder &other);

    bool mSwitchingFromPreStartMode = false;
    bool mTimerMode = false;
    ZData::DataValueChangeAction::Enum mAction = ZData::DataValueChangeAction::Undefined;
    unsigned int mStartIndex = 0;
    unsigned int mEndIndex = 0;
    QVector<ZDataValue> mIndependentValues;
    QVector<ZDataValue> mDependentValues;
    // The row where the evaluation ended because the bundle held no such row (it may have been
    // aligning its rows again at that moment); NoBundleEnd when it ended otherwise.
    unsigned int mBundleEndRow = NoBundleEnd;
    static constexpr unsigned int NoBundleEnd = 0xFFFFFFFFu;
};
