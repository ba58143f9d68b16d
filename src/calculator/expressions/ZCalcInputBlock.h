#pragma once

#include "data/core/ZDataValue.h"

#include "base/core/ExperimentUID.h"

#include <QVector>

namespace ZData { class IDataBundlenD; }

// Rows of one bundle input read ahead in blocks, so that a series function fed row by row pays one
// bundle read (one lock, one virtual call) per block instead of one per row. A block belongs to
// the bundle, data set and aligned size it was read at: any change of these reads afresh. Values
// keep only the flags an evaluated reference keeps. Used by the thread evaluating its node.
class ZCalcInputBlock {
public:
    // Rows read at once when the caller asks for fewer.
    static constexpr unsigned int BlockRows = 512;

    // The values of rows first to first + count - 1 of input, the bundle having size aligned rows;
    // null when they are not all there or the bundle does not read ranges.
    const ZDataValue *Rows(const ZData::IDataBundlenD *bundle, const ExperimentUID &dataSet, unsigned int input,
                           unsigned int first, unsigned int count, unsigned int size);
    // Forgets the rows read: a restarted series reads its data again.
    void Clear();

private:
    const ZData::IDataBundlenD *mBundle = nullptr;
    const ZData::IDataBundlenD *mNoRanges = nullptr; // the last bundle that refused a range read
    ExperimentUID mDataSet;
    unsigned int mInput = 0;
    unsigned int mFirst = 0;
    unsigned int mSize = 0;
    QVector<ZDataValue> mValues;
};
