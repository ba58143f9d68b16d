/*
 * Widens a calculation order in place to cover a second one, so that changes to neighbouring rows
 * can be evaluated together as one range.
 */
#include "data/analysis/ZCalculationWorkOrder.h"

bool ZCalculationWorkOrder::MergeWorkOrderIfPossible(const ZCalculationWorkOrder &other) {
    // Deletions shift the rows after them, so two of them never describe one range.
    if (other.mAction == ZData::DataValueChangeAction::Deleted || other.mAction != mAction)
        return false;
    if (mStartIndex > other.mStartIndex) {
        if (other.mEndIndex >= mStartIndex) {
            mStartIndex = other.mStartIndex;
            if (other.mEndIndex > mEndIndex)
                mEndIndex = other.mEndIndex;
        } else if (other.mEndIndex == mStartIndex - 1) {
            // Touching ranges join: 10..20 and 5..9 become 5..20. Subtracting 1 cannot wrap,
            // because mStartIndex is above another unsigned index here.
            mStartIndex = other.mStartIndex;
        } else {
            return false;
        }
    } else {
        if (mEndIndex >= other.mStartIndex) {
            if (other.mEndIndex > mEndIndex)
                mEndIndex = other.mEndIndex;
        } else if (mEndIndex == other.mStartIndex - 1) {
            mEndIndex = other.mEndIndex;
        } else {
            return false;
        }
    }
    if (other.mSwitchingFromPreStartMode)
        mSwitchingFromPreStartMode = true;
    return true;
}
