/*
 * Tests each announced range of rows in order and lets the first plain number that meets the
 * active condition fire it, at most once per announcement. Trigger runs inside the sender's
 * notification, so whatever it sets off happens before the sender carries on.
 */
#include "data/bundles/ConditionTesterAdapter.h"

#include "data/bundles/ICondition.h"

#include <cmath>
#include <limits>

ConditionTesterAdapter::ConditionTesterAdapter(Conditions::ICondition &condition)
    : ZDataAdapter(sRank)
    , mCondition(&condition) {}

ZAdapterToken ConditionTesterAdapter::GetAdapterToken() const {
    return ZAdapterToken(ZData::AdapterTokenAction::None, ZData::DataAdapterType::ConditionTester, int(GetRank()));
}

void ConditionTesterAdapter::OnDataValuesChanged(ZData::IDataRead &sender, ZData::ZDataChangedEventArgs &args) {
    if (args.GetAction() == ZData::DataValueChangeAction::Deleted || !mCondition->GetActive())
        return;
    const quint32 begin = args.GetBeginIndex();
    const quint32 end = args.GetEndIndex();
    if (end < begin)
        return;
    // Both ends are inclusive: rows 10 to 12 give 3. The check above keeps the unsigned
    // subtraction from wrapping.
    unsigned count = end - begin + 1;
    QVector<ZDataValue> values;
    if (sender.GetDataRangeAtIndex(begin, count, values) != ZData::DataError::NoError)
        return;
    // The smaller of the two bounds the loop, so at() stays within the list.
    const int n = std::min(int(count), values.size());
    for (int i = 0; i < n; ++i) {
        const ZDataValue &value = values.at(i);
        // Only plain numbers count; values marked 0x20000 are not the sensor's own readings.
        const bool number = !value.IsEmpty() && !value.IsImaginary() && !std::isnan(value.GetNumber()) &&
                            value.GetFlags() <= 0x0FFFFFFFu && !value.HasAttributes(0x20000u);
        if (!number || !mCondition->Test(value))
            continue;
        ZDataValue time;
        // A row without an independent value still fires, with NaN for "not known".
        sender.GetIndependentValueAtIndex(begin + unsigned(i), time);
        mCondition->Trigger(time.IsEmpty() ? std::numeric_limits<double>::quiet_NaN() : time.GetNumber());
        return;
    }
}
