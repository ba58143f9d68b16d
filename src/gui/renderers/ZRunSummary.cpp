#include "gui/renderers/ZRunSummary.h"

#include <algorithm>

void ZRunSummary::Clear() {
    mBlocks.clear();
    mOpen = Block();
    mOpenRows = 0;
}

void ZRunSummary::Add(unsigned row, double x, double y, bool plain) {
    if (row != GetSummarisedRows() + mOpenRows)
        return;
    const QPointF point(x, y);
    if (mOpenRows == 0) {
        mOpen = Block();
        mOpen.first = mOpen.low = mOpen.high = point;
        mOpen.xMinimum = mOpen.xMaximum = x;
    } else {
        if (y < mOpen.low.y()) {
            mOpen.low = point;
            mOpen.lowBeforeHigh = false;
        }
        if (y > mOpen.high.y()) {
            mOpen.high = point;
            mOpen.lowBeforeHigh = true;
        }
        mOpen.xMinimum = std::min(mOpen.xMinimum, x);
        mOpen.xMaximum = std::max(mOpen.xMaximum, x);
    }
    mOpen.last = point;
    mOpen.plain = mOpen.plain && plain;
    if (++mOpenRows == RowsPerBlock) {
        mBlocks.push_back(mOpen);
        mOpenRows = 0;
    }
}

const ZRunSummary::Block *ZRunSummary::GetBlockAt(unsigned row) const {
    const unsigned block = row / RowsPerBlock;
    return block < mBlocks.size() ? &mBlocks[block] : nullptr;
}
