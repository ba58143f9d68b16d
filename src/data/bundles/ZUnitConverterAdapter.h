#pragma once

#include "data/bundles/ZDataAdapter.h"
#include "data/bundles/ZUnitConverter.h"

// A link of an input's chain that shows its numbers in another unit of the same group: values read
// are converted from the stored unit (the converter's in unit) to the shown unit (its out unit),
// edits back. Texts typed into a numeric source are converted like numbers and keep the decimals
// typed. The bundle owns it through the input's chain and changes its units on the GUI thread.
class ZUnitConverterAdapter : public ZDataAdapter {
public:
    ZUnitConverterAdapter();

    const ZUnitConverter &GetUnitConverter() const { return mConverter; }
    void SetUnitConverter(const ZUnitConverter &converter) { mConverter = converter; }
    // The data type of the input's source (ZData::DataType codes): a text-only source (2) keeps
    // its texts as written.
    void SetSourceDataType(int type) { mSourceDataType = type; }
    int GetSourceDataType() const { return mSourceDataType; }

    ZData::DataError::Enum GetDataAtIndex(unsigned index, ZDataValue &value) const override;
    using ZDataAdapter::GetDataAtIndex;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned first, unsigned &count,
                                               QVector<ZDataValue> &values) const override;
    using ZDataAdapter::GetDataRangeAtIndex;
    // In place while the units are the same; converted a piece at a time otherwise.
    ZData::DataError::Enum ScanDataRangeAtIndex(unsigned first, unsigned &count,
                                                ZData::IRangeScan &scan) const override;
    ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue &x, unsigned &index,
                                                   ZDataValue &value) const override;
    using ZDataAdapter::GetDataByIndependentVar;
    ZData::DataError::Enum GetCurrentDataValue(ZDataValue &value) const override;
    using ZDataAdapter::GetCurrentDataValue;
    ZData::DataError::Enum GetCurrentPreviewDataValue(ZDataValue &value) const override;
    using ZDataAdapter::GetCurrentPreviewDataValue;
    ZData::DataError::Enum EvaluateAt(const ZDataValue &x, ZDataValue &y) const override;
    unsigned GetIndexOfNearestIndependentValue(const ZDataValue &x, bool above, bool inRange) const override;
    void TransformAttributeValueOut(ZDataValue &value) const override;

    ZData::DataError::Enum SetDataAtIndex(unsigned index, const ZDataValue &x, const ZDataValue &y) override;
    ZData::DataError::Enum SetDataAtIndex(unsigned index, const ZDataValue &x, const ZStringValue &y) override;
    ZData::DataError::Enum AppendDataValue(const ZDataValue &x, const ZDataValue &y) override;
    ZData::DataError::Enum AppendDataValue(const ZDataValue &x, const ZStringValue &y) override;
    ZData::DataError::Enum AppendDataRange(QVector<ZDataValue> &xs, QVector<ZDataValue> &ys) override;
    ZData::DataError::Enum InsertDataAtIndex(unsigned index, const ZDataValue &x, const ZDataValue &y) override;
    ZData::DataError::Enum InsertDataAtIndex(unsigned index, const ZDataValue &x, const ZStringValue &y) override;
    ZData::DataError::Enum ModifyDataAtIndex(unsigned index, const ZDataValue &x, const ZDataValue &y) override;
    ZData::DataError::Enum ModifyDataAtIndex(unsigned index, const ZDataValue &x, const ZStringValue &y) override;
    ZData::DataError::Enum ModifyDataRangeAtIndex(unsigned index, QVector<ZDataValue> &xs,
                                                  QVector<ZDataValue> &ys) override;

    // The text converted into the stored unit when it holds a number of a numeric source, written
    // with at least the decimals typed; anything else as it came.
    ZStringValue ConditionallyConvertStringValueIn(const ZStringValue &text) const;

    ZDataAdapter *CopyAdapter() override;
    ZData::DataAdapterType::Enum GetAdapterType() const override { return ZData::DataAdapterType::UnitConverter; }
    ZAdapterToken GetAdapterToken() const override;
    bool CanBeRemoved() const override { return true; }
    int GetNumberOfAdapterParameters() const override { return 0; }
    bool PreservesRegularInterval() const override { return true; }

    // "ConverterBaseUnit" (in) and "ConverterConverterUnit" (out) beside the rank. Units that are
    // unknown or of different groups leave the converter inactive: values pass unconverted.
    void Save(QDomElement &element) override;
    void Open(QDomElement &element) override;

    static constexpr unsigned sRank = 50;

private:
    ZDataValue In(const ZDataValue &value) const {
        ZDataValue converted = value;
        mConverter.ConvertDataValueIn(converted);
        return converted;
    }

    ZUnitConverter mConverter;
    int mSourceDataType = 0;
};
