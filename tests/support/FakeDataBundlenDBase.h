/*
 * Answers many of the bundle's operations with fixed results, or with results worked out from the
 * few operations a derived class supplies. The number of inputs, the data sizes and
 * GetDataFromInput are what the derived answers build on, so emptiness and current values work
 * once those exist. Edits, deletions and exclusions are refused as read-only, and calls that would
 * change tracking, selections or formats do nothing. The one piece of state is the flag for
 * responding to new data sets.
 */
#pragma once

#include "base/locale/ZNumberFormatter.h"
#include "data/analysis/ZSelection.h"
#include "data/bundles/IDataBundlenD.h"
#include "data/core/ZDataToken.h"
#include "data/core/ZStringValue.h"

// The one base of the test doubles of the n-input bundle: the operations the tables added answered
// as a bundle whose inputs hold no editable, previewed or tracked data would answer them, so a
// double that is only read through its other operations (the export's, the calculator's) does not
// spell each out, and a new operation is added here once.
class FakeDataBundlenDBase : public ZData::IDataBundlenD {
public:
    void RemoveDataInput(unsigned) override {}
    // Calls the derived class's size, so a double need not override this to be right about its own
    // data.
    bool IsInputEmpty(unsigned input) const override { return GetDataSizeForInput(input) == 0; }
    ZData::DataSourceType::Enum GetSourceTypeOfInput(unsigned) const override {
        return ZData::DataSourceType::Enum(0);
    }
    bool IsInputDataEditable(unsigned) const override { return false; }
    ZData::DataError::Enum GetCurrentPreviewValue(unsigned input, ZStringValue &value) const override {
        // Emptied before the input is checked, so no earlier value survives in either case. The
        // two errors keep a known input without a preview apart from an unknown input.
        value.SetEmpty();
        return input < GetNumberOfInputs() ? ZData::DataError::ValueNotFound : ZData::DataError::InputIndexInvalid;
    }
    bool InputHasPreviewData(unsigned) const override { return false; }
    bool InputHasTargetedPreviewData(unsigned, const ZDataToken &) const override { return false; }
    ZData::DataError::Enum SetDataAtIndexForInput(unsigned, unsigned, const ZDataValue &,
                                                  const ZStringValue &) override {
        return ZData::DataError::DataIsReadOnly;
    }
    ZData::DataError::Enum ClearDataRangeAtIndexForInput(unsigned, unsigned, unsigned) override {
        return ZData::DataError::DataIsReadOnly;
    }
    ZData::DataError::Enum InsertDataAtIndexForInput(unsigned, unsigned, const ZDataValue &,
                                                     const ZStringValue &) override {
        return ZData::DataError::DataIsReadOnly;
    }
    ZData::DataError::Enum DeleteDataRangeAtIndexForInput(unsigned, unsigned, unsigned) override {
        return ZData::DataError::DataIsReadOnly;
    }
    // FakeDataBundlenD overrides only the ZStringValue form, so this one still refuses there. Its
    // override also hides this overload for calls made on the derived type; it is reached through
    // the base or the interface.
    ZData::DataError::Enum SetDataAtIndexForInput(unsigned, unsigned, const ZDataValue &,
                                                  const ZDataValue &) override {
        return ZData::DataError::DataIsReadOnly;
    }
    ZData::DataError::Enum InsertDataAtIndexForInput(unsigned, unsigned, const ZDataValue &,
                                                     const ZDataValue &) override {
        return ZData::DataError::DataIsReadOnly;
    }
    ZData::DataError::Enum DeleteData(const QList<ZData::ZInputBatchInfo> &) override { return Read(); }
    // With all deletions refused there is nothing to bring back, which counts as success here,
    // whereas reversing an exclusion below answers that no transaction was found.
    ZData::DataError::Enum ReverseLastDeleteData() override { return ZData::DataError::NoError; }
    ZData::DataError::Enum ExcludeDataForInputs(const QList<ZData::ZInputBatchInfo> &) override { return Read(); }
    ZData::DataError::Enum ExcludeSelectedDataForInputs(const QList<unsigned> &) override { return Read(); }
    ZData::DataError::Enum IncludeDataForInputs(const QList<ZData::ZInputBatchInfo> &) override { return Read(); }
    ZData::DataError::Enum IncludeAllDataForInputs(const QList<unsigned> &) override { return Read(); }
    ZData::DataError::Enum IncludeAllData() override { return Read(); }
    ZData::DataError::Enum ReverseLastIncludeExcludeTransaction() override {
        return ZData::DataError::TransactionIDNotFound;
    }
    // Goes through the virtual call, so a double that overrides the combined reversal gets this
    // and the next one with it.
    ZData::DataError::Enum ReverseLastExclude() override { return ReverseLastIncludeExcludeTransaction(); }
    ZData::DataError::Enum ReverseLastInclude() override { return ReverseLastIncludeExcludeTransaction(); }
    ZData::DataError::Enum DeleteSelectedDataForInputs(const QList<unsigned> &) override { return Read(); }
    ZData::DataError::Enum DeleteExcludedDataForInputs(const QList<unsigned> &) override { return Read(); }
    // Asks the virtual InputHasExcludedData of each input and stops at the first yes, so
    // overriding that one method is enough. A bundle without inputs answers false.
    bool AnyInputHasExcludedData() const override {
        for (unsigned i = 0; i < GetNumberOfInputs(); ++i)
            if (InputHasExcludedData(i))
                return true;
        return false;
    }
    void SetSelection(unsigned, ZSelection &) override {}
    // No preview is held here, so no row has to be taken off the size.
    unsigned GetNonPreviewDataSizeForInput(unsigned input) const override { return GetDataSizeForInput(input); }
    ZData::DataError::Enum GetCurrentDataValueForInput(unsigned input, ZDataValue &value) const override {
        // The size is asked before the input is checked, so a derived GetDataSizeForInput has to
        // cope with an unknown input number.
        const unsigned size = GetDataSizeForInput(input);
        if (input >= GetNumberOfInputs())
            return ZData::DataError::InputIndexInvalid;
        // The current value is the last row: a size of 5 reads row 4. A size of 0 is answered
        // first, since size - 1 would wrap around, and value is then left untouched.
        return size ? GetDataFromInput(input, size - 1, value) : ZData::DataError::ValueNotFound;
    }
    // Works as the overload above but reads text, so in FakeDataBundlenD it uses the input's
    // formatter and counts in mReads.
    ZData::DataError::Enum GetCurrentDataValueForInput(unsigned input, ZStringValue &value) const override {
        const unsigned size = GetDataSizeForInput(input);
        if (input >= GetNumberOfInputs())
            return ZData::DataError::InputIndexInvalid;
        return size ? GetDataFromInput(input, size - 1, value) : ZData::DataError::ValueNotFound;
    }
    ZData::DataError::Enum GetCurrentPreviewValue(unsigned input, ZDataValue &value) const override {
        value = ZDataValue();
        return input < GetNumberOfInputs() ? ZData::DataError::ValueNotFound : ZData::DataError::InputIndexInvalid;
    }
    bool HasExcludedDataInRangeForInput(unsigned, unsigned, unsigned) const override { return false; }
    // False like the method above, so neither says anything about the range; a double whose
    // readers depend on exclusion has to override both.
    bool HasNonExcludedDataInRangeForInput(unsigned, unsigned, unsigned) const override { return false; }
    bool InputHasExcludedData(unsigned) const override { return false; }
    QVector<ZSelection> GetSelectionList(unsigned) const override { return {}; }
    // Nothing is kept and no event is raised; the caller gets a default selection that
    // GetSelectionList will not show.
    ZSelection AddSelection(unsigned, unsigned, unsigned) override { return ZSelection(); }
    void UpdateSelection(unsigned, ZSelection &, bool) override {}
    void DeleteSelection(unsigned, const ExperimentUID &) override {}
    void ChangeInputDataConnection(unsigned, const ExperimentUID &) override {}
    bool IsInputARunTrackedMeasurement(unsigned) const override { return false; }
    bool IsInputTrackingDataSets(unsigned) const override { return false; }
    void LockInputDataSetTracking(unsigned) override {}
    void UnlockInputDataSetTracking(unsigned) override {}
    bool IsInputActivelyCollectingData(unsigned) const override { return false; }
    bool IsInputActivelyReplayingData(unsigned) const override { return false; }
    // Remembered only so that the question below gives back what was set; nothing else here
    // depends on it.
    void RespondToNewDataSets(bool respond) override { mResponds = respond; }
    bool IsRespondingToNewDataSets() const override { return mResponds; }
    ZNumberFormatter GetCurrentNumberFormatterForInput(unsigned) const override { return ZNumberFormatter(); }
    void SetDefaultNumberFormatterForInput(unsigned) override {}
    // Agrees with the plain formatter returned above, as setting the default one changes nothing
    // here.
    bool IsInputUsingDefaultFormatter(unsigned) const override { return true; }
    void SaveInputContext(unsigned, QDomElement &) const override {}
    void RestoreInputContext(unsigned, QDomElement &) override {}
    void ResumeAlignment(bool) override {}

protected:
    // The answer of an edit of data these doubles hold read-only.
    static ZData::DataError::Enum Read() { return ZData::DataError::DataIsReadOnly; }
    // Starts as responding, so a double answers true until it is told otherwise.
    bool mResponds = true;
};
