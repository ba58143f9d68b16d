#pragma once

#include "data/bundles/ZDataAdapter.h"
#include "data/core/ZDataValue.h"

// A link of an input's chain that adds a constant to every number it reads: a user's offset (1007),
// the offset a two-dimensional bundle adds to snapshot data (1012) or a run's start in whole
// seconds since 1970 that makes a time input read as date and time (1017). Lookups by value take
// the offset back off. Created and changed on the GUI thread; reads change nothing, so other
// threads read it under the input's lock without one of their own.
class ZAdapterOffset : public ZDataAdapter {
public:
    ZAdapterOffset();
    ZAdapterOffset(ZData::DataAdapterType::Enum type, double offset);

    double GetOffset() const { return mOffset; }

    ZData::DataError::Enum GetDataAtIndex(unsigned index, ZDataValue &value) const override;
    using ZDataAdapter::GetDataAtIndex;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned first, unsigned &count,
                                               QVector<ZDataValue> &values) const override;
    using ZDataAdapter::GetDataRangeAtIndex;
    ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue &x, unsigned &index,
                                                   ZDataValue &value) const override;
    using ZDataAdapter::GetDataByIndependentVar;
    ZData::DataError::Enum GetCurrentDataValue(ZDataValue &value) const override;
    using ZDataAdapter::GetCurrentDataValue;
    ZData::DataError::Enum GetCurrentPreviewDataValue(ZDataValue &value) const override;
    ZData::DataError::Enum GetCurrentPreviewDataValue(ZStringValue &value) const override;
    ZData::DataError::Enum EvaluateAt(const ZDataValue &x, ZDataValue &y) const override;
    unsigned GetIndexOfNearestIndependentValue(const ZDataValue &x, bool above, bool inRange) const override;
    unsigned GetIndexOfIndependentData(const ZDataValue &x) const override;
    void TransformAttributeValueOut(ZDataValue &value) const override;

    ZDataAdapter *CopyAdapter() override;
    ZData::DataAdapterType::Enum GetAdapterType() const override { return mType; }
    ZAdapterToken GetAdapterToken() const override;
    bool CanBeRemoved() const override { return true; }
    int GetNumberOfAdapterParameters() const override { return 1; }
    bool PreservesRegularInterval() const override { return true; }
    void SetAdapterParameter1(const QVariant &value) override;

    // "Offset" beside the rank; the kind is written by the input's element.
    void Save(QDomElement &element) override;
    void Open(QDomElement &element) override;

    static constexpr unsigned sRank = 300;

private:
    void AddOffset(ZDataValue &value) const;
    // x less the offset, for lookups by value; an empty x stays empty.
    ZDataValue Unshifted(const ZDataValue &x) const;

    ZData::DataAdapterType::Enum mType = ZData::DataAdapterType::Offset;
    double mOffset = 0.0;
};
