#pragma once

#include "data/bundles/IDataBundlenD.h"
#include "data/bundles/ZDataBundle.h"

#include "data/analysis/ZSelection.h"
#include "data/core/ZStringValue.h"

// A bundle of any number of inputs with no roles among them, every row aligned across the inputs:
// what calculations, tables and the text export read. Edits, inclusion and exclusion can name
// several inputs at once and are taken back as one step. Made and deleted by the repository for
// its owner; GUI thread, while calculation workers read the inputs through their locks.
class ZDataBundlenD : public ZDataBundle, public ZData::IDataBundlenD {
public:
    explicit ZDataBundlenD(ZData::IDataBundleOwner *owner);
    ~ZDataBundlenD() override;

    // The core's other forms stay in reach beside the interface's.
    using ZDataBundle::AddSelection;
    using ZDataBundle::GetCurrentUnitForInput;
    using ZDataBundle::GetDataTokenForInput;

    int GetBundleType() const override { return 2; }
    ExperimentUID GetBundleID() const override { return ZDataBundle::GetBundleID(); }
    ZData::IDataSource *GetDataSourceAccess(unsigned input) const override {
        return ZDataBundle::GetDataSourceAccess(input);
    }
    bool AnyInputHasSelections() const override { return ZDataBundle::AnyInputHasSelections(); }
    unsigned GetNumberOfSelections(unsigned input) const override { return ZDataBundle::GetNumberOfSelections(input); }
    bool IsInputUsingSelections(unsigned input) const override { return ZDataBundle::IsInputUsingSelections(input); }

    // ---- settings ----
    void DisableBundleStatistics() override { ZDataBundle::DisableBundleStatistics(); }
    void SetAlignmentMode(ZData::ZAlignmentMode::Enum mode) override { ZDataBundle::SetAlignmentMode(mode); }
    // 1 aligns to the rows every input has; any other value to the longest input.
    void SetAlignmentOption(int option) override { SetAlignedLengthMode(option); }
    void SetGenericTokenMode(int mode) override { ZDataBundle::SetGenericTokenMode(mode); }
    void SetLockAllInputs(bool lock) override { ZDataBundle::SetLockAllInputs(lock); }
    void BeginBatchAdd() override { ZDataBundle::BeginBatchAdd(); }
    void EndBatchAdd() override { ZDataBundle::EndBatchAdd(); }
    // Queues the rows up to the largest input's size, then aligns them all at once; nothing
    // while no input holds a row.
    void CompleteAlignment() override;
    void PauseAlignment() override { ZDataBundle::PauseAlignment(); }
    void ResumeAlignment(bool realign) override { ZDataBundle::ResumeAlignment(realign); }

    // ---- inputs ----
    unsigned AddDataInput(const ZDataToken &token) override { return ZDataBundle::AddDataInput(token); }
    void RemoveDataInput(unsigned input) override { ZDataBundle::RemoveDataInput(input); }
    void ProcessAdapterToken(unsigned input, const ZAdapterToken &token) override {
        ZDataBundle::ProcessAdapterToken(input, token);
    }
    void SetNumberFormatterForInput(unsigned input, const ZNumberFormatter &formatter) override {
        ZDataBundle::SetNumberFormatterForInput(input, formatter);
    }
    unsigned GetNumberOfInputs() const override { return ZDataBundle::GetNumberOfInputs(); }
    ZDataToken GetDataTokenForInput(unsigned input) const override { return ZDataBundle::GetDataTokenForInput(input); }
    ZData::IDataInfo *GetInputDataInfo(unsigned input) const override { return ZDataBundle::GetInputDataInfo(input); }
    ZData::IDataMeasurement *GetDataMeasurementAccess(unsigned input) const override {
        return ZDataBundle::GetDataMeasurementAccess(input);
    }
    void GetCurrentUnitForInput(unsigned input, QString &unit) const override {
        ZDataBundle::GetCurrentUnitForInput(input, unit);
    }
    bool IsInputEmpty(unsigned input) const override { return ZDataBundle::IsInputEmpty(input); }
    ZData::DataSourceType::Enum GetSourceTypeOfInput(unsigned input) const override {
        return ZDataBundle::GetSourceTypeOfInput(input);
    }
    bool IsInputDataEditable(unsigned input) const override { return ZDataBundle::IsInputDataEditable(input); }
    void ChangeInputDataConnection(unsigned input, const ExperimentUID &set) override {
        ZDataBundle::ChangeInputDataConnection(input, set);
    }
    bool IsInputARunTrackedMeasurement(unsigned input) const override {
        return ZDataBundle::IsInputARunTrackedMeasurement(input);
    }
    bool IsInputTrackingDataSets(unsigned input) const override { return ZDataBundle::IsInputTrackingDataSets(input); }
    void LockInputDataSetTracking(unsigned input) override { ZDataBundle::LockInputDataSetTracking(input); }
    void UnlockInputDataSetTracking(unsigned input) override { ZDataBundle::UnlockInputDataSetTracking(input); }
    void RespondToNewDataSets(bool respond) override { ZDataBundle::RespondToNewDataSets(respond); }
    bool IsRespondingToNewDataSets() const override { return ZDataBundle::IsRespondingToNewDataSets(); }
    ZNumberFormatter GetCurrentNumberFormatterForInput(unsigned input) const override {
        return ZDataBundle::GetCurrentNumberFormatterForInput(input);
    }
    void SetDefaultNumberFormatterForInput(unsigned input) override {
        ZDataBundle::SetDefaultNumberFormatterForInput(input);
    }
    bool IsInputUsingDefaultFormatter(unsigned input) const override {
        return ZDataBundle::IsInputUsingDefaultFormatter(input);
    }
    void SaveInputContext(unsigned input, QDomElement &element) const override {
        ZDataBundle::SaveInputContext(input, element);
    }
    void RestoreInputContext(unsigned input, QDomElement &element) override {
        ZDataBundle::RestoreInputContext(input, element);
    }

    // ---- reading ----
    unsigned GetDataSizeForInput(unsigned input) const override { return ZDataBundle::GetDataSizeForInput(input); }
    unsigned GetMaxDataSizeOfAllInputs(bool nonPreview) const override {
        return ZDataBundle::GetMaxDataSizeOfAllInputs(nonPreview);
    }
    unsigned GetNonPreviewDataSizeForInput(unsigned input) const override;
    ZData::DataError::Enum GetCurrentDataValueForInput(unsigned input, ZDataValue &value) const override;
    ZData::DataError::Enum GetCurrentDataValueForInput(unsigned input, ZStringValue &value) const override;
    ZData::DataError::Enum GetDataFromInput(unsigned input, unsigned index, ZStringValue &value) const override {
        return ZDataBundle::GetDataFromInput(input, index, value);
    }
    ZData::DataError::Enum GetDataFromInput(unsigned input, unsigned row, ZDataValue &value) const override {
        return ZDataBundle::GetDataFromInput(input, row, value);
    }
    unsigned GetAlignedDataSize() const override { return ZDataBundle::GetAlignedDataSize(); }
    bool IsInputActivelyCollectingData(unsigned input) const override;
    bool IsInputActivelyReplayingData(unsigned input) const override;
    bool InputHasPreviewData(unsigned input) const override;
    bool InputHasTargetedPreviewData(unsigned input, const ZDataToken &target) const override;
    // The number asks the repository for its collection; the text goes by the collection this
    // bundle last heard of.
    ZData::DataError::Enum GetCurrentPreviewValue(unsigned input, ZDataValue &value) const override;
    ZData::DataError::Enum GetCurrentPreviewValue(unsigned input, ZStringValue &value) const override;

    // ---- editing ----
    ZData::DataError::Enum SetDataAtIndexForInput(unsigned input, unsigned index, const ZDataValue &x,
                                                  const ZStringValue &value) override {
        return ZDataBundle::SetDataAtIndexForInput(input, index, x, value);
    }
    ZData::DataError::Enum SetDataAtIndexForInput(unsigned input, unsigned index, const ZDataValue &x,
                                                  const ZDataValue &value) override {
        return ZDataBundle::SetDataAtIndexForInput(input, index, x, value);
    }
    ZData::DataError::Enum InsertDataAtIndexForInput(unsigned input, unsigned index, const ZDataValue &x,
                                                     const ZStringValue &value) override {
        return ZDataBundle::InsertDataAtIndexForInput(input, index, x, value);
    }
    ZData::DataError::Enum InsertDataAtIndexForInput(unsigned input, unsigned index, const ZDataValue &x,
                                                     const ZDataValue &value) override {
        return ZDataBundle::InsertDataAtIndexForInput(input, index, x, value);
    }
    ZData::DataError::Enum ClearDataRangeAtIndexForInput(unsigned input, unsigned first, unsigned last) override {
        return ZDataBundle::ClearDataRangeAtIndexForInput(input, first, last);
    }
    ZData::DataError::Enum DeleteDataRangeAtIndexForInput(unsigned input, unsigned first, unsigned last) override {
        return ZDataBundle::DeleteDataRangeAtIndexForInput(input, first, last);
    }
    ZData::DataError::Enum DeleteData(const QList<ZData::ZInputBatchInfo> &batches) override {
        return ZDataBundle::DeleteData(batches);
    }
    ZData::DataError::Enum ReverseLastDeleteData() override { return ZDataBundle::ReverseLastDeleteData(); }
    ZData::DataError::Enum ExcludeDataForInputs(const QList<ZData::ZInputBatchInfo> &batches) override;
    ZData::DataError::Enum ExcludeSelectedDataForInputs(const QList<unsigned> &inputs) override;
    ZData::DataError::Enum IncludeDataForInputs(const QList<ZData::ZInputBatchInfo> &batches) override;
    ZData::DataError::Enum IncludeAllDataForInputs(const QList<unsigned> &inputs) override;
    ZData::DataError::Enum IncludeAllData() override { return ZDataBundle::IncludeAllData(); }
    ZData::DataError::Enum ReverseLastIncludeExcludeTransaction() override {
        return ZDataBundle::ReverseLastIncludeExcludeTransaction();
    }
    // Both undo the newest include or exclude, whichever recorded it.
    ZData::DataError::Enum ReverseLastExclude() override { return ZDataBundle::ReverseLastIncludeExcludeTransaction(); }
    ZData::DataError::Enum ReverseLastInclude() override { return ZDataBundle::ReverseLastIncludeExcludeTransaction(); }
    ZData::DataError::Enum DeleteSelectedDataForInputs(const QList<unsigned> &inputs) override;
    ZData::DataError::Enum DeleteExcludedDataForInputs(const QList<unsigned> &inputs) override;
    bool HasExcludedDataInRangeForInput(unsigned input, unsigned first, unsigned last) const override {
        return ZDataBundle::HasExcludedDataInRangeForInput(input, first, last);
    }
    bool HasNonExcludedDataInRangeForInput(unsigned input, unsigned first, unsigned last) const override {
        return ZDataBundle::HasNonExcludedDataInRangeForInput(input, first, last);
    }
    bool InputHasExcludedData(unsigned input) const override { return ZDataBundle::InputHasExcludedData(input); }
    bool AnyInputHasExcludedData() const override { return ZDataBundle::AnyInputHasExcludedData(); }

    // ---- selections ----
    QVector<ZSelection> GetSelectionList(unsigned input) const override {
        return ZDataBundle::GetSelectionList(input);
    }
    ZSelection AddSelection(unsigned input, unsigned first, unsigned last) override {
        return ZDataBundle::AddSelection(input, first, last);
    }
    // The selection is marked as this bundle's before it is stored.
    void UpdateSelection(unsigned input, ZSelection &selection, bool force) override;
    void DeleteSelection(unsigned input, const ExperimentUID &id) override { ZDataBundle::DeleteSelection(input, id); }
    void SetSelection(unsigned input, ZSelection &selection) override { ZDataBundle::SetSelection(input, selection); }

protected:
    ZData::IDataBundle &GetBundleInterface() override { return *this; }
    // Once for each input whose data the selection is on.
    void RaiseSelectionEvent(BundleSelectionEvent::Enum event, ZData::ZSelectionEventArgs &args) override;

private:
    // The shared steps of the several-input include and exclude: each valid entry runs into one
    // list of records, pushed as one transaction when there are any.
    template <class Entry, class Step>
    ZData::DataError::Enum ChangeInclusion(const QList<Entry> &entries, Step step);
};
