#include "calculator/expressions/ZCalcInputBlock.h"

#include "data/bundles/IDataBundlenD.h"

#include <algorithm>
#include <utility>

const ZDataValue *ZCalcInputBlock::Rows(const ZData::IDataBundlenD *bundle, const ExperimentUID &dataSet,
                                        unsigned int input, unsigned int first, unsigned int count,
                                        unsigned int size, unsigned int *held) {
    const ZDataValue *values = RawRows(bundle, dataSet, input, first, count, size, held);
    if (values != nullptr && !mMasked) {
        ZDataValue *v = mValues.data();
        const int n = mValues.size();
        for (int i = 0; i < n; ++i)
            v[i].SetFlags(v[i].GetFlags() & mKeptFlags);
        mMasked = true;
        values = mValues.constData() + (first - mFirst);
    }
    return values;
}

const ZDataValue *ZCalcInputBlock::RawRows(const ZData::IDataBundlenD *bundle, const ExperimentUID &dataSet,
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
    // The kinds and flags are looked at when first asked for: most readers need neither pass.
    mRealKnown = false;
    mMasked = mKeptFlags == 0xFFFFFFFFu;
    mBundle = bundle;
    mDataSet = dataSet;
    mInput = input;
    mFirst = first;
    mSize = size;
    if (held != nullptr)
        *held = static_cast<unsigned int>(mValues.size());
    return mValues.constData();
}

bool ZCalcInputBlock::AllReal() {
    if (!mRealKnown) {
        bool real = true;
        for (const ZDataValue &v : std::as_const(mValues)) {
            const unsigned int kind = v.GetKind();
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
    mValues.clear();
}
