#include "data/analysis/ZSelectionAdapter.h"

#include "data/analysis/BlockMath.h"

#include <chrono>
#include <thread>

namespace {
constexpr std::chrono::milliseconds LockLimit(1000);
} // namespace

ZSelectionAdapter::ZSelectionAdapter(const ZScopeAndSetReference &reference)
    : ZDataAdapter(sRank)
    , mReference(reference) {}

ZSelectionAdapter::~ZSelectionAdapter() {
    // A read still under way ends before the adapter goes.
    std::scoped_lock lock(mLock);
}

// Tries until the limit rather than a timed wait: the thread checker does not see timed locks
// taken through the clock-based wait, and would take the matching unlock for a fault.
bool ZSelectionAdapter::Lock() const {
    if (mLock.try_lock())
        return true;
    const auto deadline = std::chrono::steady_clock::now() + LockLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        if (mLock.try_lock())
            return true;
    }
    return false;
}

const ZSelectionCoverage *ZSelectionAdapter::Coverage() const {
    // The count is read before the set is looked up: a change after it shows as a new count next time.
    const quint64 count = ZSelectionSet::ChangeCount();
    if (!mCoverageFound || count != mCoverageCount) {
        ZSelectionManager *manager = ZSelectionManager::Instance();
        mCoverage = manager ? manager->GetCoverage(mReference) : nullptr;
        mCoverageCount = count;
        mCoverageFound = true;
    }
    return mCoverage.get();
}

void ZSelectionAdapter::Mark(unsigned index, ZDataValue &value) const {
    const ZSelectionCoverage *coverage = Coverage();
    if (coverage && coverage->IsSelected(index, value))
        value.SetAttributes(ZData::DataValueAttribute::Selected);
    else
        value.ClearAttributes(ZData::DataValueAttribute::Selected);
}

// Every read: under the lock (within its limit), from upstream, then marked.
template <class Read, class Marking>
ZData::DataError::Enum ZSelectionAdapter::ReadAndMark(Read read, Marking mark) const {
    if (!Lock())
        return ZData::DataError::UndefinedResult;
    std::unique_lock lock(mLock, std::adopt_lock);
    ZDataAdapter *upstream = GetUpstreamAdapter();
    if (!upstream)
        return ZData::DataError::NoDataConnection;
    const ZData::DataError::Enum result = read(*upstream);
    if (result != ZData::DataError::NoError)
        return result;
    mark(*upstream);
    return ZData::DataError::NoError;
}

ZData::DataError::Enum ZSelectionAdapter::GetDataAtIndex(unsigned index, ZDataValue &value) const {
    return ReadAndMark([&](ZDataAdapter &upstream) { return upstream.GetDataAtIndex(index, value); },
                       [&](ZDataAdapter &) { Mark(index, value); });
}

namespace {
// The marking of a block, done by the upstream as it copies the values out. The coverage is found
// before the read: the upstream may hold its own lock while it applies this, and the marking takes none.
class MarkRange : public ZData::IRangeTransform {
public:
    MarkRange(const ZSelectionCoverage *coverage, unsigned first)
        : mCoverage(coverage)
        , mFirst(first) {}
    void Apply(std::size_t position, const ZDataValue *in, ZDataValue *out, std::size_t n) const override {
        if (mCoverage)
            mCoverage->Mark(unsigned(mFirst + position), in, out, n);
        else // no set: nothing selected
            ZData::BlockMath::CopyMarkingSelectable(in, out, n, ZData::DataValueAttribute::Selected, false);
    }

private:
    const ZSelectionCoverage *mCoverage;
    unsigned mFirst;
};
} // namespace

ZData::DataError::Enum ZSelectionAdapter::GetDataRangeAtIndex(unsigned first, unsigned &count,
                                                              QVector<ZDataValue> &values) const {
    // Marked as the upstream copies them: nothing left to do after the read.
    return ReadAndMark(
        [&](ZDataAdapter &upstream) {
            return upstream.GetTransformedDataRangeAtIndex(first, count, values, MarkRange(Coverage(), first));
        },
        [](ZDataAdapter &) {});
}

ZData::DataError::Enum ZSelectionAdapter::GetDataByIndependentVar(const ZDataValue &x, unsigned &index,
                                                                  ZDataValue &value) const {
    return ReadAndMark([&](ZDataAdapter &upstream) { return upstream.GetDataByIndependentVar(x, index, value); },
                       [&](ZDataAdapter &) { Mark(index, value); });
}

ZData::DataError::Enum ZSelectionAdapter::GetCurrentDataValue(ZDataValue &value) const {
    return ReadAndMark([&](ZDataAdapter &upstream) { return upstream.GetCurrentDataValue(value); },
                       [&](ZDataAdapter &upstream) { Mark(upstream.GetDataSize() - 1, value); });
}

ZData::DataError::Enum ZSelectionAdapter::EvaluateAt(const ZDataValue &x, ZDataValue &value) const {
    // No index: only selections decided by value can mark it.
    return ReadAndMark([&](ZDataAdapter &upstream) { return upstream.EvaluateAt(x, value); },
                       [&](ZDataAdapter &) { Mark(ZSelection::NoIndex, value); });
}

ZAdapterToken ZSelectionAdapter::GetAdapterToken() const {
    return ZAdapterToken(ZData::AdapterTokenAction::None, ZData::DataAdapterType::Selection, int(GetRank()));
}
