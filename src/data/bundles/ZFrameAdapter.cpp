#include "data/bundles/ZFrameAdapter.h"

#include "data/analysis/BlockMath.h"
#include "data/bundles/ICondition.h"
#include "data/core/ZDataValue.h"
#include "data/core/ZStringValue.h"
#include "data/storage/ZDataChangedEventArgs.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr unsigned NoIndex = 0xFFFFFFFFu;
// The frame's end lies past the data received: its last row is found as the data arrive.
constexpr unsigned OpenEnd = 0xFFFFFFFEu;

double NumberOf(const ZDataValue &value) {
    return value.IsImaginary() || value.IsEmpty() ? std::numeric_limits<double>::quiet_NaN() : value.GetNumber();
}

// Values that tests and subtractions act on: present, real, not NaN, without the top flag bits.
bool Usable(const ZDataValue &value) {
    return !value.IsEmpty() && !value.IsImaginary() && !std::isnan(value.GetNumber()) &&
           value.GetFlags() <= 0x0FFFFFFFu;
}

} // namespace

// ---- frame adapter ----

ZFrameAdapter::ZFrameAdapter(bool relativeToTrigger, bool timeIndependentNotTimeBased)
    : ZDataAdapter(sRank)
    , mTimeIndependentNotTimeBased(timeIndependentNotTimeBased)
    , mRelativeToTrigger(relativeToTrigger) {}

ZFrameAdapter::~ZFrameAdapter() {
    if (AdapterDeleted.GetDelegateCount() > 0)
        AdapterDeleted.Raise(*this);
}

ZAdapterToken ZFrameAdapter::GetAdapterToken() const {
    return ZAdapterToken(ZData::AdapterTokenAction::None, ZData::DataAdapterType::Frame, int(GetRank()));
}

void ZFrameAdapter::GetFrameIndexes(unsigned &first, unsigned &last) const {
    first = mFirstIndex;
    last = mLastIndex;
    if (last != OpenEnd)
        return;
    // Still open: the frame ends, so far, with the last row received.
    const ZDataAdapter *upstream = GetUpstreamAdapter();
    const unsigned size = upstream ? upstream->GetDataSize() : 0;
    last = size == 0 ? NoIndex : size - 1;
}

void ZFrameAdapter::Update() {
    const ZDataAdapter *upstream = GetUpstreamAdapter();
    if (!upstream)
        return;
    mFrameStart = mTriggerValue - mPre;
    mFrameEnd = mTriggerValue + mPost;
    mFirstIndex = NoIndex;
    ResolveFirstIndex();
    mLastIndex = OpenEnd;
    ResolveLastIndex();
}

void ZFrameAdapter::ResolveFirstIndex() {
    const ZDataAdapter *upstream = GetUpstreamAdapter();
    if (!upstream || mFirstIndex != NoIndex)
        return;
    const unsigned first = upstream->GetIndexOfNearestIndependentValue(ZDataValue(mFrameStart), true, false);
    // Past the rows received, a stored axis answers with the next row to come, whatever its time (an
    // input whose block has not arrived yet when another input fires). Only a received row stands.
    if (first != NoIndex && first < upstream->GetDataSize())
        mFirstIndex = first;
}

void ZFrameAdapter::ResolveLastIndex() {
    const ZDataAdapter *upstream = GetUpstreamAdapter();
    if (!upstream || mLastIndex != OpenEnd)
        return;
    const unsigned last = upstream->GetIndexOfNearestIndependentValue(ZDataValue(mFrameEnd), false, false);
    // A regular axis computes rows it has not received; a stored one can only answer with its last
    // row so far (a time axis filled after the data that fired the trigger is one row behind). That
    // answer stands only once a received row reaches the frame's end.
    const unsigned size = upstream->GetDataSize();
    if (last != NoIndex && (size == 0 || last >= size)) {
        mLastIndex = last;
        return;
    }
    if (size == 0)
        return;
    ZDataValue newest;
    if (upstream->GetIndependentValueAtIndex(size - 1, newest) != ZData::DataError::NoError || !Usable(newest))
        return;
    if (newest.GetNumber() >= mFrameEnd - ZData::MaxMeasurementResolution)
        mLastIndex = last;
}

void ZFrameAdapter::SetFrameSize(double pre, double post) {
    // A negative or non-finite length would put the frame's rows anywhere: the sizes stay.
    if (!std::isfinite(pre) || !std::isfinite(post) || pre < 0.0 || post < 0.0)
        return;
    mPre = pre;
    mPost = post;
    Update();
    const unsigned size = GetDataSize();
    if (size == 0)
        return;
    // The rows shown changed: reaches listeners only while a frame is in progress.
    ZData::ZDataChangedEventArgs args(mFirstIndex, mFirstIndex + size - 1, ZData::DataValueChangeAction::Modified,
                                      true);
    OnDataValuesChanged(*this, args);
}

void ZFrameAdapter::Activate(double triggerValue) {
    mTriggerValue = triggerValue;
    Update();
    mFrameInProgress = true;
    mActivated = true;
    OnFrameBegin(*this);
}

bool ZFrameAdapter::LastRowSoFar(unsigned &row) const {
    const ZDataAdapter *upstream = GetUpstreamAdapter();
    if (!upstream || !mActivated || mFirstIndex == NoIndex || mLastIndex == NoIndex)
        return false;
    const unsigned upstreamSize = upstream->GetDataSize();
    // Rows removed after the activation can leave nothing at or after the frame's first row.
    if (upstreamSize == 0)
        return false;
    row = std::min(upstreamSize - 1, mLastIndex);
    return row >= mFirstIndex;
}

unsigned ZFrameAdapter::GetDataSize() const {
    unsigned last = 0;
    return LastRowSoFar(last) ? last - mFirstIndex + 1 : 0;
}

void ZFrameAdapter::GetPreviewDataInfo(unsigned &size, unsigned &nonPreviewSize) const {
    size = nonPreviewSize = GetDataSize();
}

bool ZFrameAdapter::UpstreamRow(unsigned index, unsigned &row) const {
    unsigned last = 0;
    if (!LastRowSoFar(last) || index > last - mFirstIndex)
        return false;
    row = mFirstIndex + index;
    return true;
}

void ZFrameAdapter::Adjust(ZDataValue &value) const {
    if (mRelativeToTrigger && Usable(value))
        value -= mTriggerValue;
}

ZData::DataError::Enum ZFrameAdapter::GetDataAtIndex(unsigned index, ZDataValue &value) const {
    if (!GetUpstreamAdapter())
        return mActivated ? ZData::DataError::NoDataConnection : ZData::DataError::InvalidIndex;
    unsigned row = 0;
    if (!UpstreamRow(index, row))
        return ZData::DataError::InvalidIndex;
    const ZData::DataError::Enum result = GetUpstreamAdapter()->GetDataAtIndex(row, value);
    if (result == ZData::DataError::NoError)
        Adjust(value);
    return result;
}

ZData::DataError::Enum ZFrameAdapter::GetDataAtIndex(unsigned, ZStringValue &) const {
    return ZData::DataError::InvalidOperation;
}

ZData::DataError::Enum ZFrameAdapter::GetDataRangeAtIndex(unsigned first, unsigned &count,
                                                          QVector<ZDataValue> &values) const {
    if (!GetUpstreamAdapter())
        return mActivated ? ZData::DataError::NoDataConnection : ZData::DataError::InvalidIndex;
    unsigned row = 0, last = 0;
    if (!UpstreamRow(first, row) || !LastRowSoFar(last))
        return ZData::DataError::InvalidIndex;
    // Only the frame's rows received so far: never a row of the data outside the frame.
    count = std::min(count, last - row + 1);
    if (!mRelativeToTrigger)
        return GetUpstreamAdapter()->GetDataRangeAtIndex(row, count, values);
    // As Adjust does, while the upstream copies the rows: the values it acts on (present, real, not
    // NaN, without the top flag bits) take the trigger off; every other value, and every flag word,
    // stays as it was.
    class LessTrigger : public ZData::IRangeTransform {
    public:
        explicit LessTrigger(double trigger)
            : mTrigger(trigger) {}
        void Apply(std::size_t, const ZDataValue *in, ZDataValue *out, std::size_t n) const override {
            ZData::BlockMath::CopyLessShift(in, out, n, mTrigger);
        }

    private:
        double mTrigger;
    };
    return GetUpstreamAdapter()->GetTransformedDataRangeAtIndex(row, count, values, LessTrigger(mTriggerValue));
}

ZData::DataError::Enum ZFrameAdapter::GetDataRangeAtIndex(unsigned, unsigned &count, QVector<ZStringValue> &) const {
    count = 0;
    return ZData::DataError::InvalidOperation;
}

ZData::DataError::Enum ZFrameAdapter::GetDataByIndependentVar(const ZDataValue &x, unsigned &index,
                                                              ZDataValue &value) const {
    const double at = NumberOf(x);
    if (!mActivated || !(at >= mFrameStart && at <= mFrameEnd))
        return ZData::DataError::InvalidValue;
    if (!GetUpstreamAdapter())
        return ZData::DataError::NoDataConnection;
    unsigned row = 0;
    const ZData::DataError::Enum result = GetUpstreamAdapter()->GetDataByIndependentVar(x, row, value);
    if (result != ZData::DataError::NoError)
        return result;
    unsigned last = 0;
    if (!LastRowSoFar(last) || row < mFirstIndex || row > last)
        return ZData::DataError::InvalidValue;
    index = row - mFirstIndex;
    Adjust(value);
    return result;
}

ZData::DataError::Enum ZFrameAdapter::GetDataByIndependentVar(const ZDataValue &, unsigned &, ZStringValue &) const {
    return ZData::DataError::InvalidOperation;
}

ZData::DataError::Enum ZFrameAdapter::GetCurrentDataValue(ZDataValue &value) const {
    if (!mActivated)
        return ZData::DataError::InvalidIndex;
    if (!GetUpstreamAdapter())
        return ZData::DataError::NoDataConnection;
    unsigned last = 0;
    if (!LastRowSoFar(last))
        return ZData::DataError::InvalidIndex;
    const ZData::DataError::Enum result = GetUpstreamAdapter()->GetDataAtIndex(last, value);
    if (result == ZData::DataError::NoError)
        Adjust(value);
    return result;
}

ZData::DataError::Enum ZFrameAdapter::GetCurrentDataValue(ZStringValue &) const {
    return ZData::DataError::InvalidOperation;
}

ZData::DataError::Enum ZFrameAdapter::EvaluateAt(const ZDataValue &, ZDataValue &) const {
    return ZData::DataError::InvalidOperation;
}

ZData::DataError::Enum ZFrameAdapter::GetIndependentValueAtIndex(unsigned index, ZDataValue &value) const {
    if (!GetUpstreamAdapter())
        return mActivated ? ZData::DataError::NoDataConnection : ZData::DataError::InvalidIndex;
    unsigned row = 0;
    if (!UpstreamRow(index, row))
        return ZData::DataError::InvalidIndex;
    return GetUpstreamAdapter()->GetIndependentValueAtIndex(row, value);
}

ZData::DataError::Enum ZFrameAdapter::GetIndependentDataRangeAtIndex(unsigned first, unsigned &count,
                                                                     QVector<ZDataValue> &values) const {
    if (!GetUpstreamAdapter())
        return mActivated ? ZData::DataError::NoDataConnection : ZData::DataError::InvalidIndex;
    unsigned row = 0, last = 0;
    if (!UpstreamRow(first, row) || !LastRowSoFar(last))
        return ZData::DataError::InvalidIndex;
    count = std::min(count, last - row + 1);
    return GetUpstreamAdapter()->GetIndependentDataRangeAtIndex(row, count, values);
}

unsigned ZFrameAdapter::GetIndexOfNearestIndependentValue(const ZDataValue &x, bool above, bool inRange) const {
    unsigned last = 0;
    if (!GetUpstreamAdapter() || !LastRowSoFar(last))
        return NoIndex;
    unsigned row = GetUpstreamAdapter()->GetIndexOfNearestIndependentValue(x, above, inRange);
    if (row == NoIndex)
        return NoIndex;
    // A row outside the frame answers with the frame's nearest end in the direction asked.
    if (row < mFirstIndex)
        return above ? 0 : NoIndex;
    if (row > last)
        return above ? NoIndex : last - mFirstIndex;
    return row - mFirstIndex;
}

unsigned ZFrameAdapter::GetIndexOfIndependentData(const ZDataValue &x) const {
    unsigned last = 0;
    if (!GetUpstreamAdapter() || !LastRowSoFar(last))
        return NoIndex;
    const unsigned row = GetUpstreamAdapter()->GetIndexOfIndependentData(x);
    return row == NoIndex || row < mFirstIndex || row > last ? NoIndex : row - mFirstIndex;
}

void ZFrameAdapter::OnDataValuesChanged(ZData::IDataRead &, ZData::ZDataChangedEventArgs &args) {
    if (!mFrameInProgress)
        return;
    if (mFirstIndex == NoIndex) {
        // Fired by another input before this one had the frame's first row: it may have it now.
        ResolveFirstIndex();
        if (mFirstIndex == NoIndex)
            return;
    }
    ResolveLastIndex();
    const quint32 begin = args.GetBeginIndex();
    const quint32 end = args.GetEndIndex();
    if (end < mFirstIndex) {
        // Wholly before the frame (an edit of rows recorded earlier): nothing of the frame changed.
        return;
    }
    if (begin > mLastIndex) {
        // The data went past the frame's end without a row in it: the frame is over.
        mFrameInProgress = false;
        OnFrameEnd(*this);
        return;
    }
    const quint32 last = std::min(end, mLastIndex);
    if (DataChanged.GetDelegateCount() > 0) {
        ZData::ZDataChangedEventArgs framed(std::max(begin, mFirstIndex) - mFirstIndex, last - mFirstIndex,
                                            args.GetAction(), args.IsLive(), args.IsSwitching(),
                                            args.IsDependentOnly(), args.IsReplay());
        RaiseDataValuesChanged(framed);
    }
    if (last == mLastIndex) {
        mFrameInProgress = false;
        OnFrameEnd(*this);
    }
}

// ---- soft trigger ----

SoftTriggerAdapter::SoftTriggerAdapter(Conditions::ICondition &condition)
    : ZDataAdapter(sRank)
    , mCondition(&condition) {}

SoftTriggerAdapter::~SoftTriggerAdapter() {
    if (AdapterDeleted.GetDelegateCount() > 0)
        AdapterDeleted.Raise(*this);
}

ZAdapterToken SoftTriggerAdapter::GetAdapterToken() const {
    return ZAdapterToken(ZData::AdapterTokenAction::None, ZData::DataAdapterType::SoftTrigger, int(GetRank()));
}

void SoftTriggerAdapter::Arm() {
    mTesting = true;
    mPassing = false;
}

void SoftTriggerAdapter::OnDataValuesChanged(ZData::IDataRead &sender, ZData::ZDataChangedEventArgs &args) {
    const quint32 begin = args.GetBeginIndex();
    const quint32 end = args.GetEndIndex();
    if (mTesting && end != NoIndex && begin <= end) {
        for (quint32 row = begin;; ++row) {
            ZDataValue value;
            if (sender.GetDataAtIndex(row, value) == ZData::DataError::NoError && Usable(value) &&
                !value.HasAttributes(ZData::DataValueAttribute::Excluded) && mCondition->Test(value)) {
                mTesting = false;
                mPassing = true;
                ZDataValue at;
                const ZDataAdapter *upstream = GetUpstreamAdapter();
                if (upstream)
                    upstream->GetIndependentValueAtIndex(row, at);
                mCondition->Trigger(NumberOf(at));
                break;
            }
            if (row == end)
                break;
        }
    }
    // Held back until a value passed; the change that fired goes through too.
    if (mPassing)
        ZDataAdapter::OnDataValuesChanged(sender, args);
}
