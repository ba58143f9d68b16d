#include "data/bundles/ZCalcDataSpan.h"

bool ZCalcDataSpan::AppendDataValues(unsigned int index, const QVector<ZDataValue> &values) {
    const quint64 m = static_cast<quint64>(values.size());
    if (m > mCapacity)
        return false;
    if (mCount != 0) {
        if (static_cast<quint64>(index) != mFirstIndex + mCount)
            return false;
    } else {
        mFirstIndex = index;
    }
    // Each append past the capacity drops the oldest value, as dropping them all first would.
    for (int i = 0; i < values.size(); ++i)
        AppendDataValue(index + static_cast<unsigned int>(i), values.at(i));
    return true;
}
