#include "calculator/expressions/ZCalcInputBlock.h"

#include "data/bundles/IDataBundlenD.h"

#include <algorithm>

const ZDataValue *ZCalcInputBlock::Rows(const ZData::IDataBundlenD *bundle, const ExperimentUID &dataSet,
                                        unsigned int input, unsigned int first, unsigned int count,
                                        unsigned int size, unsigned int *held) {
    if (bundle == nullptr || count == 0 || first >= size || count > size - first)
        return nullptr;
    if (bundle == mBundle && input == mInput && size == mSize && dataSet == mDataSet && first >= mFirst
        && first - mFirst + static_cast<quint64>(count) <= static_cast<quint64>(mValues.size())) {
        if (held != nullptr)
            *held = static_cast<unsigned int>(mValues.size()) - (first - mFirst);
        return mValues.constData() + (first - mFirst);
    }
    if (bundle == mNoRanges)
        return nullptr;
    mBundle = nullptr;
    unsigned int wanted = std::min(std::max(count, BlockRows), size - first);
    mValues.clear();
    const ZData::DataError::Enum error = bundle->GetDataRangeAtIndexFromInput(input, first, wanted, mValues);
    if (error != ZData::DataError::NoError || wanted < count || static_cast<unsigned int>(mValues.size()) != wanted) {
        // A bundle without range reads answers so for every input: ask it row by row from now on.
        if (error == ZData::DataError::InvalidOperation)
            mNoRanges = bundle;
        mValues.clear();
        return nullptr;
    }
    bool real = true;
    ZDataValue *values = mValues.data();
    const int n = mValues.size();
    if (mKeptFlags == 0xFFFFFFFFu) {
        for (int i = 0; i < n; ++i) {
            const unsigned int kind = values[i].GetKind();
            real = real && kind != ZData::DataValueKind::Empty && kind != ZData::DataValueKind::Imaginary;
        }
    } else {
        for (int i = 0; i < n; ++i) {
            const unsigned int kind = values[i].GetKind();
            real = real && kind != ZData::DataValueKind::Empty && kind != ZData::DataValueKind::Imaginary;
            values[i].SetFlags(values[i].GetFlags() & mKeptFlags);
        }
    }
    mAllReal = real;
    mBundle = bundle;
    mDataSet = dataSet;
    mInput = input;
    mFirst = first;
    mSize = size;
    if (held != nullptr)
        *held = static_cast<unsigned int>(mValues.size());
    return mValues.constData();
}

void ZCalcInputBlock::Clear() {
    mAllReal = false;
    mBundle = nullptr;
    mNoRanges = nullptr;
    mValues.clear();
}
