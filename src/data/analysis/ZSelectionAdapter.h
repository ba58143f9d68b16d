#pragma once

#include "data/analysis/ZSelectionManager.h"
#include "data/bundles/ZDataAdapter.h"

#include <mutex>

// The link of a bundle input's chain that marks selected values: each value it passes on has the
// selected bit set when an active selection of its set covers it, and cleared otherwise. It keeps
// the set's reference, not the set, so a set made anew is found again and a missing one selects
// nothing. Placed and removed by the bundle on the GUI thread; read from any thread, one read at a
// time (a read waiting over a second gives up with UndefinedResult).
class ZSelectionAdapter : public ZDataAdapter {
public:
    static constexpr unsigned sRank = 10;

    explicit ZSelectionAdapter(const ZScopeAndSetReference &reference);
    ~ZSelectionAdapter() override;

    const ZScopeAndSetReference &GetReference() const { return mReference; }

    using ZDataAdapter::GetCurrentDataValue;
    using ZDataAdapter::GetDataAtIndex;
    using ZDataAdapter::GetDataByIndependentVar;
    using ZDataAdapter::GetDataRangeAtIndex;
    ZData::DataError::Enum GetDataAtIndex(unsigned index, ZDataValue &value) const override;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned first, unsigned &count,
                                               QVector<ZDataValue> &values) const override;
    ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue &x, unsigned &index,
                                                   ZDataValue &value) const override;
    ZData::DataError::Enum GetCurrentDataValue(ZDataValue &value) const override;
    ZData::DataError::Enum EvaluateAt(const ZDataValue &x, ZDataValue &value) const override;

    ZDataAdapter *CopyAdapter() override { return nullptr; } // never copied into another chain
    ZData::DataAdapterType::Enum GetAdapterType() const override { return ZData::DataAdapterType::Selection; }
    ZAdapterToken GetAdapterToken() const override;
    bool CanBeRemoved() const override { return true; }
    int GetNumberOfAdapterParameters() const override { return 0; }
    bool PreservesRegularInterval() const override { return true; }

private:
    // Takes the lock within the time limit; false when it could not.
    bool Lock() const;
    template <class Read, class Marking> ZData::DataError::Enum ReadAndMark(Read read, Marking mark) const;
    void Mark(unsigned index, ZDataValue &value) const;
    // The set's coverage, found again only when some selection changed since it was; under mLock.
    const ZSelectionCoverage *Coverage() const;

    ZScopeAndSetReference mReference;
    mutable std::mutex mLock;
    mutable std::shared_ptr<const ZSelectionCoverage> mCoverage; // under mLock
    mutable quint64 mCoverageCount = 0;                         // the change count it was found at
    mutable bool mCoverageFound = false;
};
