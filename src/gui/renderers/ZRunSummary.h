#pragma once

#include <QPointF>

#include <memory>
#include <vector>

// What a renderer keeps of the rows it has read, in value units, so that a dense run can be drawn
// again after its axes change without reading every row: for each block of consecutive rows, its
// first and last point, its lowest and highest point (by the dependent value) and the reach of its
// independent values. Where a block falls within one pixel column, those four points in row
// order cover the same pixels as all of its rows joined by lines.
// Owned by one renderer; GUI thread only. Rows must come in order from row 0: the summary is a
// prefix of the run, any row out of order is ignored.
class ZRunSummary {
public:
    // Small blocks let a redraw stand for the rows from about two blocks a pixel column on (16 rows
    // a column), where a growing run spends most of its redraws; a block is 88 bytes, 11 a row.
    static constexpr unsigned RowsPerBlock = 8;

    struct Block {
        QPointF first, last, low, high;
        double xMinimum = 0.0, xMaximum = 0.0;
        bool lowBeforeHigh = true;
        // Every row has finite values and no selected or excluded mark: only then does the block
        // stand for its rows.
        bool plain = true;
    };

    void Clear();
    // Takes the row when it is the next one the summary waits for.
    void Add(unsigned row, double x, double y, bool plain);
    // Rows in complete blocks.
    unsigned GetSummarisedRows() const { return mBlockCount * RowsPerBlock; }
    // The complete block holding the row, or nullptr.
    const Block *GetBlockAt(unsigned row) const {
        const unsigned block = row / RowsPerBlock;
        return block < mBlockCount ? &mChunks[block / BlocksPerChunk][block % BlocksPerChunk] : nullptr;
    }

private:
    // Blocks are kept in chunks of a fixed size: a long run grows by one chunk at a time, never
    // by copying everything into a buffer twice as large.
    static constexpr unsigned BlocksPerChunk = 256;
    std::vector<std::unique_ptr<Block[]>> mChunks;
    unsigned mBlockCount = 0;
    Block mOpen;
    unsigned mOpenRows = 0;
};
