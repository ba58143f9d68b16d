#pragma once

#include "data/bundles/IDataBundle.h"
#include "data/core/ZDataDefs.h"

#include <QString>

class ZAdapterToken;
class ZDataToken;
class ZDataValue;
class ZNumberFormatter;
class ZStringValue;

namespace ZData {

class IDataInfo;
class IDataMeasurement;

// A bundle of any number of inputs read by index, rows aligned with one another: the operations
// its readers (tables, the text export) use. Inputs are numbered from 0 in the order they were added.
class IDataBundlenD : public IDataBundle {
public:
    ~IDataBundlenD() override = default;

    virtual void DisableBundleStatistics() = 0;
    virtual void SetAlignmentMode(ZAlignmentMode::Enum mode) = 0;
    virtual void SetAlignmentOption(int option) = 0;
    virtual void SetGenericTokenMode(int mode) = 0;
    virtual void SetLockAllInputs(bool lock) = 0;
    virtual void BeginBatchAdd() = 0;
    virtual void EndBatchAdd() = 0;
    // The aligned data can be read once it returns.
    virtual void CompleteAlignment() = 0;
    virtual void PauseAlignment() = 0;

    // The index of the new input.
    virtual unsigned AddDataInput(const ZDataToken &token) = 0;
    virtual void ProcessAdapterToken(unsigned input, const ZAdapterToken &token) = 0;
    virtual void SetNumberFormatterForInput(unsigned input, const ZNumberFormatter &formatter) = 0;
    virtual unsigned GetNumberOfInputs() const = 0;
    // The token of the data the input is connected to; the empty token for an input out of range.
    virtual ZDataToken GetDataTokenForInput(unsigned input) const = 0;
    // Null for an input out of range or without a data set.
    virtual IDataInfo *GetInputDataInfo(unsigned input) const = 0;
    virtual IDataMeasurement *GetDataMeasurementAccess(unsigned input) const = 0;
    virtual void GetCurrentUnitForInput(unsigned input, QString &unit) const = 0;
    virtual unsigned GetDataSizeForInput(unsigned input) const = 0;
    virtual unsigned GetMaxDataSizeOfAllInputs(bool includePreview) const = 0;
    // The value's text under the input's number formatter; empty for an empty value.
    // InputIndexInvalid for an input out of range.
    virtual DataError::Enum GetDataFromInput(unsigned input, unsigned index, ZStringValue &value) const = 0;
    // The stored value of one input at one aligned row, kind and attributes as stored.
    // InputIndexInvalid for an input out of range; an error for a row at or past the aligned size.
    virtual DataError::Enum GetDataFromInput(unsigned input, unsigned row, ZDataValue &value) const = 0;
    // The number of rows all inputs are aligned to.
    virtual unsigned GetAlignedDataSize() const = 0;
};

} // namespace ZData
