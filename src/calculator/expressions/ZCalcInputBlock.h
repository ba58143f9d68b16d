#pragma once

#include "data/core/ZDataValue.h"

#include "base/core/ExperimentUID.h"

#include <vector>

namespace ZData { class IDataBundlenD; }

// Rows of one bundle input read ahead in blocks, so that a series function fed row by row pays one
// bundle read (one lock, one virtual call) per block instead of one per row. A block belongs to
// the bundle, data set and aligned size it was read at: any change of these reads afresh. Values
// keep only the flags an evaluated reference keeps. Used by the thread evaluating its node.
class ZCalcInputBlock {
public:
    // What an evaluated data reference keeps of a stored value's flags: the kind and the preview bit.
    static constexpr quint32 ReferenceFlags = 0xFF | ZData::DataValueAttribute::Preview;

    // Values keep the flag bits of keptFlags: a row's own independent value keeps them all.
    explicit ZCalcInputBlock(quint32 keptFlags = ReferenceFlags)
        : mKeptFlags(keptFlags) {}

    // Rows read at once when the caller asks for fewer.
    static constexpr unsigned int BlockRows = 2048;

    // The values of rows first to first + count - 1 of input, the bundle having size aligned rows;
    // null when they are not all there or the bundle does not read ranges.
    // With held, also the number of rows from first the block holds (at least count).
    const ZDataValue *Rows(const ZData::IDataBundlenD *bundle, const ExperimentUID &dataSet, unsigned int input,
                           unsigned int first, unsigned int count, unsigned int size, unsigned int *held = nullptr);
    // The same with the values as the bundle gave them, whose flags may hold more than the kept
    // ones: for readers that keep only those bits themselves, without a pass over the block.
    const ZDataValue *RawRows(const ZData::IDataBundlenD *bundle, const ExperimentUID &dataSet, unsigned int input,
                              unsigned int first, unsigned int count, unsigned int size,
                              unsigned int *held = nullptr);
    // Forgets the rows read: a restarted series reads its data again.
    void Clear();
    // Whether every row of the block read last is a number of kind 1 or 2 (no empty or imaginary
    // value); looked at on the first call after a read.
    bool AllReal();

private:
    quint32 mKeptFlags;
    const ZData::IDataBundlenD *mBundle = nullptr;
    const ZData::IDataBundlenD *mNoRanges = nullptr; // the last bundle that refused a range read
    ExperimentUID mDataSet;
    unsigned int mInput = 0;
    unsigned int mFirst = 0;
    unsigned int mSize = 0;
    // Room for the largest block read so far, reused by every later read; the first mHeld values
    // are the block's.
    std::vector<ZDataValue> mValues;
    unsigned int mHeld = 0;
    bool mAllReal = false;
    bool mRealKnown = true;
    bool mMasked = true; // the values keep only the kept flags
};
