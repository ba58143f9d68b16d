#pragma once

#include "data/bundles/IDataBundle.h"
#include "data/core/ZDataDefs.h"

#include <QList>
#include <QVector>
#include <QString>

class QDomElement;
class ZAdapterToken;
class ZDataToken;
class ZDataValue;
class ZNumberFormatter;
class ZSelection;
class ZStringValue;

namespace ZData {

class IDataInfo;
class IDataMeasurement;

// One run of rows of one input, first and last inclusive, for the batch edits of an n-input bundle.
struct ZInputBatchInfo {
    ZInputBatchInfo() = default;
    ZInputBatchInfo(unsigned input, unsigned first, unsigned last, bool flag)
        : mInput(input)
        , mFirst(first)
        , mLast(last)
        , mFlag(flag) {}
    bool operator==(const ZInputBatchInfo &other) const {
        return mInput == other.mInput && mFirst == other.mFirst && mLast == other.mLast && mFlag == other.mFlag;
    }

    quint32 mInput = 0;
    quint32 mFirst = 0;
    quint32 mLast = 0;
    bool mFlag = true;
};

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
    // False when nothing was done.
    virtual bool ProcessAdapterToken(unsigned input, const ZAdapterToken &token) = 0;
    virtual void SetNumberFormatterForInput(unsigned input, const ZNumberFormatter &formatter) = 0;
    virtual unsigned GetNumberOfInputs() const = 0;
    // The token of the data the input is connected to; the empty token for an input out of range.
    virtual ZDataToken GetDataTokenForInput(unsigned input) const = 0;
    // Null for an input out of range or without a data set.
    virtual IDataInfo *GetInputDataInfo(unsigned input) const = 0;
    virtual IDataMeasurement *GetDataMeasurementAccess(unsigned input) const = 0;
    virtual unsigned GetDataSizeForInput(unsigned input) const = 0;
    // With nonPreview, preview values (live values not yet recorded) are not counted.
    virtual unsigned GetMaxDataSizeOfAllInputs(bool nonPreview) const = 0;
    // The input's rows without its preview values; 0 for an input out of range.
    virtual unsigned GetNonPreviewDataSizeForInput(unsigned input) const = 0;
    // The input's newest value.
    virtual DataError::Enum GetCurrentDataValueForInput(unsigned input, ZDataValue &value) const = 0;
    virtual DataError::Enum GetCurrentDataValueForInput(unsigned input, ZStringValue &value) const = 0;
    // The value's text under the input's number formatter; empty for an empty value.
    // InputIndexInvalid for an input out of range.
    virtual DataError::Enum GetDataFromInput(unsigned input, unsigned index, ZStringValue &value) const = 0;
    // The stored value of one input at one aligned row, kind and attributes as stored.
    // InputIndexInvalid for an input out of range; an error for a row at or past the aligned size.
    virtual DataError::Enum GetDataFromInput(unsigned input, unsigned row, ZDataValue &value) const = 0;
    // The number of rows all inputs are aligned to.
    virtual unsigned GetAlignedDataSize() const = 0;

    // What the tables ask and change, by input index: an index beyond the inputs does nothing and
    // answers 0, false, an empty value or InputIndexInvalid.
    // Later inputs move down by one.
    virtual void RemoveDataInput(unsigned input) = 0;
    virtual bool IsInputEmpty(unsigned input) const = 0;
    // 0 without a source.
    virtual DataSourceType::Enum GetSourceTypeOfInput(unsigned input) const = 0;
    virtual bool IsInputDataEditable(unsigned input) const = 0;

    // The live value not yet recorded, formatted as GetDataFromInput formats, with the preview bit.
    // ValueNotFound unless the collection under way is manual or waits for its start.
    virtual DataError::Enum GetCurrentPreviewValue(unsigned input, ZStringValue &value) const = 0;
    virtual DataError::Enum GetCurrentPreviewValue(unsigned input, ZDataValue &value) const = 0;
    virtual bool InputHasPreviewData(unsigned input) const = 0;
    // Preview data meant for the manual-sampling target named by the token.
    virtual bool InputHasTargetedPreviewData(unsigned input, const ZDataToken &target) const = 0;

    // Edits of the input's data set; the set converts a text to its data type and refuses one that
    // does not convert.
    virtual DataError::Enum SetDataAtIndexForInput(unsigned input, unsigned index, const ZDataValue &indexValue,
                                                   const ZStringValue &value) = 0;
    virtual DataError::Enum SetDataAtIndexForInput(unsigned input, unsigned index, const ZDataValue &indexValue,
                                                   const ZDataValue &value) = 0;
    virtual DataError::Enum ClearDataRangeAtIndexForInput(unsigned input, unsigned first, unsigned last) = 0;
    virtual DataError::Enum InsertDataAtIndexForInput(unsigned input, unsigned index, const ZDataValue &indexValue,
                                                      const ZStringValue &value) = 0;
    virtual DataError::Enum InsertDataAtIndexForInput(unsigned input, unsigned index, const ZDataValue &indexValue,
                                                      const ZDataValue &value) = 0;
    virtual DataError::Enum DeleteDataRangeAtIndexForInput(unsigned input, unsigned first, unsigned last) = 0;
    // All of the batches as one deletion that ReverseLastDeleteData takes back.
    virtual DataError::Enum DeleteData(const QList<ZInputBatchInfo> &batches) = 0;
    virtual DataError::Enum ReverseLastDeleteData() = 0;

    // Exclusion: each call is one transaction of every input it names, which
    // ReverseLastIncludeExcludeTransaction (or either of its two names below) takes back. Excluded
    // values keep their place and carry the excluded bit. An entry naming an input out of range
    // answers InputIndexInvalid and is skipped; the result is that of the last entry.
    virtual DataError::Enum ExcludeDataForInputs(const QList<ZInputBatchInfo> &batches) = 0;
    // Excludes the values inside each input's selections.
    virtual DataError::Enum ExcludeSelectedDataForInputs(const QList<unsigned> &inputs) = 0;
    virtual DataError::Enum IncludeDataForInputs(const QList<ZInputBatchInfo> &batches) = 0;
    virtual DataError::Enum IncludeAllDataForInputs(const QList<unsigned> &inputs) = 0;
    virtual DataError::Enum IncludeAllData() = 0;
    virtual DataError::Enum ReverseLastIncludeExcludeTransaction() = 0;
    virtual DataError::Enum ReverseLastExclude() = 0;
    virtual DataError::Enum ReverseLastInclude() = 0;
    // Removals for good, each one deletion that ReverseLastDeleteData takes back.
    virtual DataError::Enum DeleteSelectedDataForInputs(const QList<unsigned> &inputs) = 0;
    virtual DataError::Enum DeleteExcludedDataForInputs(const QList<unsigned> &inputs) = 0;
    virtual bool HasExcludedDataInRangeForInput(unsigned input, unsigned first, unsigned last) const = 0;
    virtual bool HasNonExcludedDataInRangeForInput(unsigned input, unsigned first, unsigned last) const = 0;
    virtual bool InputHasExcludedData(unsigned input) const = 0;
    virtual bool AnyInputHasExcludedData() const = 0;

    // The input's selections in order; a new one over first..last; a changed one (found by its
    // identifier) and one removed, each raising its selection event.
    virtual QVector<ZSelection> GetSelectionList(unsigned input) const = 0;
    virtual ZSelection AddSelection(unsigned input, unsigned first, unsigned last) = 0;
    virtual void UpdateSelection(unsigned input, ZSelection &selection, bool flag) = 0;
    virtual void DeleteSelection(unsigned input, const ExperimentUID &id) = 0;
    // Stores the selection's range and flags on the input under its id, made when it has none.
    virtual void SetSelection(unsigned input, ZSelection &selection) = 0;

    // Connects the input to a data set of its source; AutoSetID follows the newest run.
    virtual void ChangeInputDataConnection(unsigned input, const ExperimentUID &set) = 0;
    // The input's source is a measurement whose runs are tracked.
    virtual bool IsInputARunTrackedMeasurement(unsigned input) const = 0;

    // Data-set tracking: locked is mode 0, unlocked mode 3.
    virtual bool IsInputTrackingDataSets(unsigned input) const = 0;
    virtual void LockInputDataSetTracking(unsigned input) = 0;
    virtual void UnlockInputDataSetTracking(unsigned input) = 0;
    virtual bool IsInputActivelyCollectingData(unsigned input) const = 0;
    virtual bool IsInputActivelyReplayingData(unsigned input) const = 0;
    virtual void RespondToNewDataSets(bool respond) = 0;
    virtual bool IsRespondingToNewDataSets() const = 0;

    virtual ZNumberFormatter GetCurrentNumberFormatterForInput(unsigned input) const = 0;
    virtual void SetDefaultNumberFormatterForInput(unsigned input) = 0;
    virtual bool IsInputUsingDefaultFormatter(unsigned input) const = 0;
    virtual void SaveInputContext(unsigned input, QDomElement &element) const = 0;
    virtual void RestoreInputContext(unsigned input, QDomElement &element) = 0;
    // Ends PauseAlignment; with realign the rows written meanwhile are aligned again.
    virtual void ResumeAlignment(bool realign) = 0;
};

} // namespace ZData
