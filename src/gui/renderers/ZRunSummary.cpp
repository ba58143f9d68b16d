/*
 * Folds rows arriving in sequence into one open block and copies it into chunked storage at the
 * eighth row, so the rows of an unfinished block stay out of GetBlockAt.
 */
#include "gui/renderers/ZRunSummary.h"

#include <algorithm>

// The memory a long run costs: 11 bytes a row.
static_assert(sizeof(ZRunSummary::Block) <= 88, "a summary block grew");

void ZRunSummary::Clear() {
    mChunks.clear();
    mBlockCount = 0;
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
        // Strict comparisons keep the earliest of equal extremes, and the extreme replaced last is
        // the later one: y values 5, 3, 7 end with low 3, high 7 and lowBeforeHigh true.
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
        if (mBlockCount % BlocksPerChunk == 0)
            mChunks.emplace_back(new Block[BlocksPerChunk]);
        mChunks.back()[mBlockCount % BlocksPerChunk] = mOpen;
        ++mBlockCount;
        mOpenRows = 0;
    }
}
