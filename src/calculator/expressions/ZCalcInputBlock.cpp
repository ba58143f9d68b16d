#include "calculator/expressions/ZCalcInputBlock.h"

#include "data/bundles/IDataBundlenD.h"

#include <algorithm>

const ZDataValue *ZCalcInputBlock::Rows(const ZData::IDataBundlenD *bundle, const ExperimentUID &dataSet,
                                        unsigned int input, unsigned int first, unsigned int count,
                                        unsigned int size, unsigned int *held) {
    const ZDataValue *values = RawRows(bundle, dataSet, input, first, count, size, held);
    if (values != nullptr && !mMasked) {
        ZDataValue *v = mValues.data();
        for (unsigned int i = 0; i < mHeld; ++i)
            v[i].SetFlags(v[i].GetFlags() & mKeptFlags);
        mMasked = true;
        values = mValues.data() + (first - mFirst);
    }
    return values;
}

const ZDataValue *ZCalcInputBlock::RawRows(const ZData::IDataBundlenD *bundle, const ExperimentUID &dataSet,
                                           unsigned int input, unsigned int first, unsigned int count,
                                           unsigned int size, unsigned int *held) {
    if (bundle == nullptr || count == 0 || first >= size || count > size - first)
        return nullptr;
    if (bundle == mBundle && input == mInput && size == mSize && dataSet == mDataSet && first >= mFirst
        && first - mFirst + static_cast<quint64>(count) <= static_cast<quint64>(mHeld)) {
        if (held != nullptr)
            *held = mHeld - (first - mFirst);
        return mValues.data() + (first - mFirst);
    }
    if (bundle == mNoRanges)
        return nullptr;
    mBundle = nullptr;
    unsigned int wanted = std::min(std::max(count, BlockRows), size - first);
    mHeld = 0;
    // Storage grows only: values are constructed once, not again for every block.
    if (mValues.size() < wanted)
        mValues.resize(wanted);
    const unsigned int asked = wanted;
    const ZData::DataError::Enum error = bundle->ReadDataRangeFromInput(input, first, wanted, mValues.data());
    if (error != ZData::DataError::NoError || wanted < count || wanted > asked) {
        // A bundle without range reads answers so for every input: ask it row by row from now on.
        if (error == ZData::DataError::InvalidOperation)
            mNoRanges = bundle;
        return nullptr;
    }
    mHeld = wanted;
    // The kinds and flags are looked at when first asked for: most readers need neither pass.
    mRealKnown = false;
    mMasked = mKeptFlags == 0xFFFFFFFFu;
    mBundle = bundle;
    mDataSet = dataSet;
    mInput = input;
    mFirst = first;
    mSize = size;
    if (held != nullptr)
        *held = mHeld;
    return mValues.data();
}

bool ZCalcInputBlock::AllReal() {
    if (!mRealKnown) {
        bool real = true;
        for (unsigned int i = 0; i < mHeld; ++i) {
            const unsigned int kind = mValues[i].GetKind();
            real = real && kind != ZData::DataValueKind::Empty && kind != ZData::DataValueKind::Imaginary;
        }
        mAllReal = real;
        mRealKnown = true;
    }
    return mAllReal;
}

void ZCalcInputBlock::Clear() {
    mAllReal = false;
    mRealKnown = true;
    mMasked = true;
    mBundle = nullptr;
    mNoRanges = nullptr;
    mHeld = 0;
    // Released: a wide window may have grown it far past a block, and a series restarts rarely.
    std::vector<ZDataValue>().swap(mValues);
}
