/*
 * Joins the shared bundle core to the abstract bundle interface: the class inherits from both, and
 * most overrides pass their arguments straight to the core method. The forwarding is needed
 * because a method inherited from one base does not implement a virtual method of the other. The
 * methods defined in the source file add behaviour of their own, chiefly edits over several inputs
 * and the handling of selections. Control also runs the other way, as the core reaches the
 * interface through GetBundleInterface() and hands selection events to RaiseSelectionEvent().
 * Inputs are named by position throughout, counted from 0.
 */
#pragma once

#include "data/bundles/IDataBundlenD.h"
#include "data/bundles/ZDataBundle.h"

#include "data/analysis/ZSelection.h"
#include "data/core/ZStatisticsInfo.h"
#include "data/core/ZStringValue.h"

// A bundle of any number of inputs with no roles among them, every row aligned across the inputs:
// what calculations, tables and the text export read. Edits, inclusion and exclusion can name
// several inputs at once and are taken back as one step. Made and deleted by the repository for
// its owner; GUI thread, while calculation workers read the inputs through their locks.
class ZDataBundlenD : public ZDataBundle, public ZData::IDataBundlenD {
public:
    // Explicit, so that a pointer to an owner is never turned into a bundle by an implicit
    // conversion.
    explicit ZDataBundlenD(ZData::IDataBundleOwner *owner);
    ~ZDataBundlenD() override;

    // The core's other forms stay in reach beside the interface's.
    using ZDataBundle::AddSelection;
    using ZDataBundle::GetCurrentUnitForInput;
    using ZDataBundle::GetDataTokenForInput;

    // Fixed for the class: it does not follow the number of inputs.
    int GetBundleType() const override { return 2; }

    // ---- the rest of ZData::IDataBundle, forwarded to the core ----
    void SetAlignedLengthMode(int mode) override { ZDataBundle::SetAlignedLengthMode(mode); }
    // The class name in front of the call is essential here and in the forwarders below. The bare
    // name would find this override again and recurse without end.
    bool IsBundleEmpty() const override { return ZDataBundle::IsBundleEmpty(); }
    bool IsDiscreteData() const override { return ZDataBundle::IsDiscreteData(); }
    ZData::ZAlignmentMode::Enum GetAlignmentMode() const override { return ZDataBundle::GetAlignmentMode(); }
    int GetAlignedLengthMode() const override { return ZDataBundle::GetAlignedLengthMode(); }
    int GetGenericTokenMode() const override { return ZDataBundle::GetGenericTokenMode(); }
    // The criteria are flags that can be OR-ed together, such as data source with data set, so one
    // call can ask for a match on several points.
    bool ContainsMatch(const ZDataToken &token, ZData::MatchCriteria::Enum criteria) const override {
        return ZDataBundle::ContainsMatch(token, criteria);
    }
    // Const for the bundle but not for the token, which is passed by reference for the core to
    // change.
    void SyncTokenUnit(ZDataToken &token) const override { ZDataBundle::SyncTokenUnit(token); }
    bool AreAllInputsUnlocked() const override { return ZDataBundle::AreAllInputsUnlocked(); }
    void RespondToNewCalibrationRunsOnly(bool only) override {
        ZDataBundle::RespondToNewCalibrationRunsOnly(only);
    }
    bool ArePreviewsBeingReset() const override { return ZDataBundle::ArePreviewsBeingReset(); }
    void SetInformationOnly(bool informationOnly) override {
        ZDataBundle::SetInformationOnly(informationOnly);
    }
    bool IsInformationOnly() const override { return ZDataBundle::IsInformationOnly(); }
    void SetPreviewLength(int points) override { ZDataBundle::SetPreviewLength(points); }
    int GetPreviewLength() const override { return ZDataBundle::GetPreviewLength(); }
    void SetUsePreviewAdapters(bool use) override { ZDataBundle::SetUsePreviewAdapters(use); }
    // The core has this under another name, so a search for the interface's name does not lead to
    // it.
    bool GetUsePreviewAdapters() const override { return ZDataBundle::UsesPreviewAdapters(); }
    void SetPreviewOption(bool option) override { ZDataBundle::SetPreviewOption(option); }
    bool GetPreviewOption() const override { return ZDataBundle::GetPreviewOption(); }
    // The matching getter is IsDataAccessDuringReplay(), further down among the forms once spread
    // over several interfaces.
    void SetDataAccessDuringReplay(bool access) override { ZDataBundle::SetDataAccessDuringReplay(access); }
    // Speaks for the bundle as a whole; IsInputActivelyCollectingData() asks about one input.
    bool IsActivelyCollectingData() const override { return ZDataBundle::IsActivelyCollectingData(); }
    bool IsActivelyReplayingData() const override { return ZDataBundle::IsActivelyReplayingData(); }
    // The count goes in by reference and the core may write to it, so pass a variable and read it
    // back before using the values.
    ZData::DataError::Enum GetDataRangeAtIndexFromInput(unsigned input, unsigned first, unsigned &count,
                                                        QVector<ZDataValue> &values) const override {
        return ZDataBundle::GetDataRangeAtIndexFromInput(input, first, count, values);
    }
    // Chosen by the element type of the vector: text here, numbers in the form above.
    ZData::DataError::Enum GetDataRangeAtIndexFromInput(unsigned input, unsigned first, unsigned &count,
                                                        QVector<ZStringValue> &values) const override {
        return ZDataBundle::GetDataRangeAtIndexFromInput(input, first, count, values);
    }
    // The pointer carries no length, so the caller has to provide a buffer with room for as many
    // values as count asks for.
    ZData::DataError::Enum ReadDataRangeFromInput(unsigned input, unsigned first, unsigned &count,
                                                  ZDataValue *values) const override {
        return ZDataBundle::ReadDataRangeFromInput(input, first, count, values);
    }
    // Besides the error code, four results come back by reference: the value, its text, its index
    // and the beyond flag. Look at the error code before using them.
    ZData::DataError::Enum FindClosestDataValueInInput(unsigned input, const ZDataValue &target, bool above,
                                                       ZDataValue &value, ZStringValue &text, unsigned &index,
                                                       bool &beyond) const override {
        return ZDataBundle::FindClosestDataValueInInput(input, target, above, value, text, index, beyond);
    }
    void ConnectInputToData(unsigned input, const ZDataToken &token) override {
        ZDataBundle::ConnectInputToData(input, token);
    }
    void DisconnectInputFromData(unsigned input) override { ZDataBundle::DisconnectInputFromData(input); }
    // The adapter's token comes back through the reference and the bool is the core's answer, so
    // test it before reading the token.
    bool QueryAdapterToken(unsigned input, ZData::DataAdapterType::Enum type,
                           ZAdapterToken &token) const override {
        return ZDataBundle::QueryAdapterToken(input, type, token);
    }
    // Takes the id of a source, whereas ChangeInputDataConnection() takes the id of a data set.
    // Both ids have the same type, so the compiler does not catch a mix-up.
    void ChangeInputMeasurementConnection(unsigned input, const ExperimentUID &sourceID) override {
        ZDataBundle::ChangeInputMeasurementConnection(input, sourceID);
    }
    bool IsInputDiscreteData(unsigned input) const override {
        return ZDataBundle::IsInputDiscreteData(input);
    }
    // The mode is a plain integer that is handed on without a check here.
    void SetLatestDataSetTrackingModeForInput(unsigned input, int mode) override {
        ZDataBundle::SetLatestDataSetTrackingModeForInput(input, mode);
    }
    int GetLatestDataSetTrackingModeForInput(unsigned input) const override {
        return ZDataBundle::GetLatestDataSetTrackingModeForInput(input);
    }
    // Sets one mode for the whole bundle, where the method above sets it for a single input.
    void SetAllInputsTrackingModeForLatestDataSet(int mode) override {
        ZDataBundle::SetAllInputsTrackingModeForLatestDataSet(mode);
    }
    int GetAllInputsTrackingModeForLatestDataSet() const override {
        return ZDataBundle::GetAllInputsTrackingModeForLatestDataSet();
    }
    bool IsInputConnectedToDataSource(unsigned input) const override {
        return ZDataBundle::IsInputConnectedToDataSource(input);
    }
    bool IsInputConnectedToData(unsigned input) const override {
        return ZDataBundle::IsInputConnectedToData(input);
    }
    // Spelled as the interface spells it. The override keyword makes the compiler reject any other
    // spelling, so the name can only be changed in both places together.
    bool IsInputDataSortedAsceding(unsigned input) const override {
        return ZDataBundle::IsInputDataSortedAsceding(input);
    }
    ZData::DataError::Enum GetTypicalDataRangeForInput(unsigned input, ZDataValue &minimum,
                                                       ZDataValue &maximum) const override {
        return ZDataBundle::GetTypicalDataRangeForInput(input, minimum, maximum);
    }
    ZData::DataError::Enum GetDefaultDataRangeForInput(unsigned input, ZDataValue &minimum,
                                                       ZDataValue &maximum) const override {
        return ZDataBundle::GetDefaultDataRangeForInput(input, minimum, maximum);
    }
    // Unlike the typical and default ranges above, this one also reports through the invalid flag,
    // so callers have two answers to check: the error code and the flag.
    ZData::DataError::Enum GetDataRangeForInput(unsigned input, ZDataValue &minimum, ZDataValue &maximum,
                                                bool &invalid) const override {
        return ZDataBundle::GetDataRangeForInput(input, minimum, maximum, invalid);
    }
    // Selections are created under this token and the inputs' selection sets are looked up by the
    // same kind of token, so a change in what it holds would part the inputs from their
    // selections.
    ZDataToken GetPersistableDataTokenForInput(unsigned input) const override {
        return ZDataBundle::GetPersistableDataTokenForInput(input);
    }
    // The second parameter has no default here, and must not get one: a call with the input alone
    // would then be ambiguous with the one-argument form below.
    ZDataToken GetDataTokenForInput(unsigned input, bool includeRecoverable) const override {
        return ZDataBundle::GetDataTokenForInput(input, includeRecoverable);
    }
    ZDataToken GetGeneralDataTokenForInput(unsigned input) const override {
        return ZDataBundle::GetGeneralDataTokenForInput(input);
    }
    // Gives an error code rather than nothing, so a caller can tell when the unit was not taken.
    ZData::DataError::Enum SetUnitForInput(unsigned input, ZData::UnitType::Enum unit) override {
        return ZDataBundle::SetUnitForInput(input, unit);
    }
    // A second form further down also gives the unit's name; this one is enough when only the type
    // is needed.
    ZData::UnitType::Enum GetCurrentUnitForInput(unsigned input) const override {
        return ZDataBundle::GetCurrentUnitForInput(input);
    }
    QString GetQualifiedSourceNameForInput(unsigned input, ZData::NamingConventionID::Enum convention,
                                           ZData::NamingQualifierMask::Enum mask) const override {
        return ZDataBundle::GetQualifiedSourceNameForInput(input, convention, mask);
    }
    QString GetQualifiedCustomNameForInput(unsigned input, const QString &name,
                                           ZData::NamingQualifierMask::Enum mask) const override {
        return ZDataBundle::GetQualifiedCustomNameForInput(input, name, mask);
    }
    QString GetQualifiedUnitNameForInput(unsigned input,
                                         ZData::NamingQualifierMask::Enum mask) const override {
        return ZDataBundle::GetQualifiedUnitNameForInput(input, mask);
    }
    // The symbol is written through the reference, and the returned bool should be tested before
    // it is used.
    bool GetDataSymbolForInput(unsigned input, ZDataSymbol &symbol) const override {
        return ZDataBundle::GetDataSymbolForInput(input, symbol);
    }
    int GetSmoothingValueForInput(unsigned input) const override {
        return ZDataBundle::GetSmoothingValueForInput(input);
    }
    ZNumberFormatter GetDefaultNumberFormatterForInput(unsigned input) const override {
        return ZDataBundle::GetDefaultNumberFormatterForInput(input);
    }
    // Not const, unlike most getters here, so it cannot be called through a const bundle.
    ZStatisticsInfo GetStatistics(unsigned input) override { return ZDataBundle::GetStatistics(input); }
    // The results go into the caller's list; nothing is returned to tell success from failure.
    void GetImmediateStats(unsigned input, QList<ZPhysicalQuantity> &statistics) override {
        ZDataBundle::GetImmediateStats(input, statistics);
    }
    void RequestStatisticsEvent(unsigned input) override { ZDataBundle::RequestStatisticsEvent(input); }
    void RecalculateStats(unsigned input) override { ZDataBundle::RecalculateStats(input); }
    // The flag is phrased the negative way round: true asks for the calculation to be left out.
    void DoNotCalculateStats(unsigned input, bool suppress) override {
        ZDataBundle::DoNotCalculateStats(input, suppress);
    }
    bool InputIsSingleValueType(unsigned input) const override {
        return ZDataBundle::InputIsSingleValueType(input);
    }
    bool InputIsMeasurementType(unsigned input) const override {
        return ZDataBundle::InputIsMeasurementType(input);
    }
    // Takes the offset itself, while OffsetInputDataByDelta() takes a change to it. Both are plain
    // doubles, so only the method's name tells them apart.
    ZData::DataError::Enum OffsetInputData(unsigned input, double offset) override {
        return ZDataBundle::OffsetInputData(input, offset);
    }
    ZData::DataError::Enum OffsetInputDataByDelta(unsigned input, double delta) override {
        return ZDataBundle::OffsetInputDataByDelta(input, delta);
    }
    bool CanOffsetInputData(unsigned input) const override { return ZDataBundle::CanOffsetInputData(input); }
    double GetCurrentOffsetValueForInput(unsigned input) const override {
        return ZDataBundle::GetCurrentOffsetValueForInput(input);
    }
    bool IsInputConnectedToDateTime(unsigned input) const override {
        return ZDataBundle::IsInputConnectedToDateTime(input);
    }
    double GetDateTimeToRelativeTimeConversion(unsigned input) const override {
        return ZDataBundle::GetDateTimeToRelativeTimeConversion(input);
    }
    // The accessors of this group hand on the core's pointer without a test, so the caller has to
    // check for null before using it.
    ZData::ISensorMeasurement *GetSensorMeasurementAccess(unsigned input) const override {
        return ZDataBundle::GetSensorMeasurementAccess(input);
    }
    ZData::ICalculationMeasurement *GetCalculationMeasurementAccess(unsigned input) const override {
        return ZDataBundle::GetCalculationMeasurementAccess(input);
    }
    ZData::IUserEnteredDataMeasurement *GetUserEnteredDataMeasurementAccess(unsigned input) const override {
        return ZDataBundle::GetUserEnteredDataMeasurementAccess(input);
    }
    ZData::ISingleValueDataSource *GetSingleValueAccess(unsigned input) const override {
        return ZDataBundle::GetSingleValueAccess(input);
    }
    void InitializeUncertainty(unsigned input) override { ZDataBundle::InitializeUncertainty(input); }
    // The default depends on the type passed in, so it can be asked for a type the input is not
    // using. GetErrorUncertainty() takes no type.
    double GetDefaultErrorUncertainty(unsigned input, ZData::ErrorUncertaintyType::Enum type,
                                      ZData::ErrorUncertaintyValue::Enum which) const override {
        return ZDataBundle::GetDefaultErrorUncertainty(input, type, which);
    }
    double GetErrorUncertainty(unsigned input, ZData::ErrorUncertaintyValue::Enum which) const override {
        return ZDataBundle::GetErrorUncertainty(input, which);
    }
    void SetErrorUncertainty(unsigned input, ZData::ErrorUncertaintyValue::Enum which,
                             double value) override {
        ZDataBundle::SetErrorUncertainty(input, which, value);
    }
    ZDataToken GetErrorUncertaintyDataToken(unsigned input,
                                            ZData::ErrorUncertaintyValue::Enum which) const override {
        return ZDataBundle::GetErrorUncertaintyDataToken(input, which);
    }
    // The token is taken by value, so the caller's own token is left as it was.
    void SetErrorUncertaintyDataToken(unsigned input, ZData::ErrorUncertaintyValue::Enum which,
                                      ZDataToken token) override {
        ZDataBundle::SetErrorUncertaintyDataToken(input, which, token);
    }
    ZDataToken GetDefaultErrorUncertaintyDataToken(unsigned input,
                                                   ZData::ErrorUncertaintyValue::Enum which) const override {
        return ZDataBundle::GetDefaultErrorUncertaintyDataToken(input, which);
    }
    ZData::ErrorUncertaintyType::Enum GetDefaultErrorUncertaintyType(unsigned input) const override {
        return ZDataBundle::GetDefaultErrorUncertaintyType(input);
    }
    ZData::ErrorUncertaintyType::Enum GetErrorUncertaintyType(unsigned input) const override {
        return ZDataBundle::GetErrorUncertaintyType(input);
    }
    // Returns the core's answer, unlike the other error setters here, so a caller can see whether
    // the type was accepted.
    bool SetErrorUncertaintyType(unsigned input, ZData::ErrorUncertaintyType::Enum type) override {
        return ZDataBundle::SetErrorUncertaintyType(input, type);
    }
    ZNumberFormatter
    GetNumberFormatterForInputError(unsigned input, ZData::ErrorUncertaintyValue::Enum which) const override {
        return ZDataBundle::GetNumberFormatterForInputError(input, which);
    }
    // Names no particular error value, whereas the getter above asks for one: a single formatter
    // is set for the input's errors.
    void SetNumberFormatterForInputError(unsigned input, const ZNumberFormatter &formatter) override {
        ZDataBundle::SetNumberFormatterForInputError(input, formatter);
    }
    bool IsAlignmentComplete() const override { return ZDataBundle::IsAlignmentComplete(); }
    // The core's name for this says outright that the index belongs to the bundle and not to one
    // input.
    unsigned GetLastAlignedIndex() const override { return ZDataBundle::GetLastBundleAlignedIndex(); }
    void ShowBundleDiagram(IDiagramScene *scene, unsigned colour) override {
        ZDataBundle::ShowBundleDiagram(scene, colour);
    }
    // Takes effect at once: the inputs lose the selection adapters of the old scope and get new
    // ones for what the new scope already holds. The same id again changes nothing, and a null id
    // leaves the bundle without a scope.
    void SetSelectionScope(const ExperimentUID &id) override { ZDataBundle::SetSelectionScope(id); }
    // The core's getter carries ID in its name; what comes back is the scope's id and not the
    // scope itself.
    ExperimentUID GetSelectionScope() const override { return ZDataBundle::GetSelectionScopeID(); }
    // Selects without bounds. The returned selection names this bundle as owner even if none could
    // be created, for instance when no scope is set.
    ZSelection AddSelection(unsigned input) override { return ZDataBundle::AddSelection(input); }
    // Row first, input second, in both the interface and the core. Keep the order when forwarding,
    // since a swap of two unsigned values compiles.
    bool IsDataManuallySelected(unsigned index, unsigned input) const override {
        return ZDataBundle::IsDataManuallySelected(index, input);
    }
    void SetFrameMode(ZData::FrameMode::Enum mode) override { ZDataBundle::SetFrameMode(mode); }
    ZData::FrameMode::Enum GetFrameMode() const override { return ZDataBundle::GetFrameMode(); }
    ExperimentUID GetBundleID() const override { return ZDataBundle::GetBundleID(); }
    ZData::IDataSource *GetDataSourceAccess(unsigned input) const override {
        return ZDataBundle::GetDataSourceAccess(input);
    }
    bool AnyInputHasSelections() const override { return ZDataBundle::AnyInputHasSelections(); }
    // An input number that does not exist gives 0, the same as an input with no selections.
    unsigned GetNumberOfSelections(unsigned input) const override { return ZDataBundle::GetNumberOfSelections(input); }
    // True only if at least one of the input's selections is active; a count above zero is not
    // enough.
    bool IsInputUsingSelections(unsigned input) const override { return ZDataBundle::IsInputUsingSelections(input); }

    // ---- settings ----
    void DisableBundleStatistics() override { ZDataBundle::DisableBundleStatistics(); }
    // The mode also decides how selections are kept: with index alignment a range of rows is
    // stored as given, otherwise it may be converted to the data set's own rows first.
    void SetAlignmentMode(ZData::ZAlignmentMode::Enum mode) override { ZDataBundle::SetAlignmentMode(mode); }
    // 1 aligns to the rows every input has; any other value to the longest input.
    void SetAlignmentOption(int option) override { SetAlignedLengthMode(option); }
    void SetGenericTokenMode(int mode) override { ZDataBundle::SetGenericTokenMode(mode); }
    void SetLockAllInputs(bool lock) override { ZDataBundle::SetLockAllInputs(lock); }
    // Goes together with EndBatchAdd() around a run of added inputs, so a path that leaves early
    // has to reach the end call too.
    void BeginBatchAdd() override { ZDataBundle::BeginBatchAdd(); }
    void EndBatchAdd() override { ZDataBundle::EndBatchAdd(); }
    // Queues the rows up to the largest input's size, then aligns them all at once; nothing
    // while no input holds a row.
    void CompleteAlignment() override;
    void PauseAlignment() override { ZDataBundle::PauseAlignment(); }
    // Ends what PauseAlignment() began; the flag lets the caller say whether the rows are to be
    // aligned again.
    void ResumeAlignment(bool realign) override { ZDataBundle::ResumeAlignment(realign); }

    // ---- inputs ----
    unsigned AddDataInput(const ZDataToken &token) override { return ZDataBundle::AddDataInput(token); }
    // Because inputs are named by position, a number kept from before a removal may name a
    // different input afterwards, or none.
    void RemoveDataInput(unsigned input) override { ZDataBundle::RemoveDataInput(input); }
    bool ProcessAdapterToken(unsigned input, const ZAdapterToken &token) override {
        return ZDataBundle::ProcessAdapterToken(input, token);
    }
    void SetNumberFormatterForInput(unsigned input, const ZNumberFormatter &formatter) override {
        ZDataBundle::SetNumberFormatterForInput(input, formatter);
    }
    // Valid input numbers run from 0 to one less than this. Read it afresh in a loop that calls
    // listeners, since they may remove inputs.
    unsigned GetNumberOfInputs() const override { return ZDataBundle::GetNumberOfInputs(); }
    // RaiseSelectionEvent() compares this token with the selection's to find the inputs concerned.
    ZDataToken GetDataTokenForInput(unsigned input) const override { return ZDataBundle::GetDataTokenForInput(input); }
    ZData::IDataInfo *GetInputDataInfo(unsigned input) const override { return ZDataBundle::GetInputDataInfo(input); }
    ZData::IDataMeasurement *GetDataMeasurementAccess(unsigned input) const override {
        return ZDataBundle::GetDataMeasurementAccess(input);
    }
    bool IsInputEmpty(unsigned input) const override { return ZDataBundle::IsInputEmpty(input); }
    ZData::DataSourceType::Enum GetSourceTypeOfInput(unsigned input) const override {
        return ZDataBundle::GetSourceTypeOfInput(input);
    }
    bool IsInputDataEditable(unsigned input) const override { return ZDataBundle::IsInputDataEditable(input); }
    // The id is that of a data set, not of a data source.
    void ChangeInputDataConnection(unsigned input, const ExperimentUID &set) override {
        ZDataBundle::ChangeInputDataConnection(input, set);
    }
    bool IsInputARunTrackedMeasurement(unsigned input) const override {
        return ZDataBundle::IsInputARunTrackedMeasurement(input);
    }
    bool IsInputTrackingDataSets(unsigned input) const override { return ZDataBundle::IsInputTrackingDataSets(input); }
    // Acts on one input; SetLockAllInputs() is the form for the whole bundle.
    void LockInputDataSetTracking(unsigned input) override { ZDataBundle::LockInputDataSetTracking(input); }
    void UnlockInputDataSetTracking(unsigned input) override { ZDataBundle::UnlockInputDataSetTracking(input); }
    void RespondToNewDataSets(bool respond) override { ZDataBundle::RespondToNewDataSets(respond); }
    bool IsRespondingToNewDataSets() const override { return ZDataBundle::IsRespondingToNewDataSets(); }
    ZNumberFormatter GetCurrentNumberFormatterForInput(unsigned input) const override {
        return ZDataBundle::GetCurrentNumberFormatterForInput(input);
    }
    // Takes no formatter, since it puts the input back on its default one;
    // IsInputUsingDefaultFormatter() tells which of the two is in use.
    void SetDefaultNumberFormatterForInput(unsigned input) override {
        ZDataBundle::SetDefaultNumberFormatterForInput(input);
    }
    bool IsInputUsingDefaultFormatter(unsigned input) const override {
        return ZDataBundle::IsInputUsingDefaultFormatter(input);
    }
    // Const, so saving leaves the bundle as it was and only the element is written.
    // RestoreInputContext() takes the same kind of element, so the two have to agree on what it
    // holds.
    void SaveInputContext(unsigned input, QDomElement &element) const override {
        ZDataBundle::SaveInputContext(input, element);
    }
    void RestoreInputContext(unsigned input, QDomElement &element) override {
        ZDataBundle::RestoreInputContext(input, element);
    }

    // ---- reading ----
    unsigned GetDataSizeForInput(unsigned input) const override { return ZDataBundle::GetDataSizeForInput(input); }
    // CompleteAlignment() passes false here to learn how many rows to queue.
    unsigned GetMaxDataSizeOfAllInputs(bool nonPreview) const override {
        return ZDataBundle::GetMaxDataSizeOfAllInputs(nonPreview);
    }
    // Gives 0 for an input that does not exist, which looks the same as one without such rows.
    unsigned GetNonPreviewDataSizeForInput(unsigned input) const override;
    // A missing input gives InputIndexInvalid and leaves the value untouched.
    ZData::DataError::Enum GetCurrentDataValueForInput(unsigned input, ZDataValue &value) const override;
    ZData::DataError::Enum GetCurrentDataValueForInput(unsigned input, ZStringValue &value) const override;
    // Text and number are told apart only by the type of the last argument.
    ZData::DataError::Enum GetDataFromInput(unsigned input, unsigned index, ZStringValue &value) const override {
        return ZDataBundle::GetDataFromInput(input, index, value);
    }
    ZData::DataError::Enum GetDataFromInput(unsigned input, unsigned row, ZDataValue &value) const override {
        return ZDataBundle::GetDataFromInput(input, row, value);
    }
    unsigned GetAlignedDataSize() const override { return ZDataBundle::GetAlignedDataSize(); }
    // False for a missing input, for one held for information only and for one without data set
    // information, so false does not prove that the input is idle.
    bool IsInputActivelyCollectingData(unsigned input) const override;
    bool IsInputActivelyReplayingData(unsigned input) const override;
    bool InputHasPreviewData(unsigned input) const override;
    // Needs both at once: the input is collecting previews and its token matches the target.
    bool InputHasTargetedPreviewData(unsigned input, const ZDataToken &target) const override;
    // The number asks the repository for its collection; the text goes by the collection this
    // bundle last heard of.
    ZData::DataError::Enum GetCurrentPreviewValue(unsigned input, ZDataValue &value) const override;
    // The text is emptied before anything is tested, so after an error it is empty and not what it
    // was before.
    ZData::DataError::Enum GetCurrentPreviewValue(unsigned input, ZStringValue &value) const override;

    // ---- editing ----
    ZData::DataError::Enum SetDataAtIndexForInput(unsigned input, unsigned index, const ZDataValue &x,
                                                  const ZStringValue &value) override {
        return ZDataBundle::SetDataAtIndexForInput(input, index, x, value);
    }
    // Takes a number where the form above takes text; x is a number in both.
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
    // The deletions over several inputs end up here with one list of batches, so such a call
    // reaches the core as a single deletion.
    ZData::DataError::Enum DeleteData(const QList<ZData::ZInputBatchInfo> &batches) override {
        return ZDataBundle::DeleteData(batches);
    }
    ZData::DataError::Enum ReverseLastDeleteData() override { return ZDataBundle::ReverseLastDeleteData(); }
    // An entry names an input with its first and last row. Entries for missing inputs do not stop
    // the others, and the error code returned is that of the last entry.
    ZData::DataError::Enum ExcludeDataForInputs(const QList<ZData::ZInputBatchInfo> &batches) override;
    // Takes input numbers only, as the rows come from the selections on them.
    ZData::DataError::Enum ExcludeSelectedDataForInputs(const QList<unsigned> &inputs) override;
    ZData::DataError::Enum IncludeDataForInputs(const QList<ZData::ZInputBatchInfo> &batches) override;
    // Limited to the inputs named; IncludeAllData() below takes no list.
    ZData::DataError::Enum IncludeAllDataForInputs(const QList<unsigned> &inputs) override;
    ZData::DataError::Enum IncludeAllData() override { return ZDataBundle::IncludeAllData(); }
    // One call takes back one recorded transaction, which may span several inputs.
    ZData::DataError::Enum ReverseLastIncludeExcludeTransaction() override {
        return ZDataBundle::ReverseLastIncludeExcludeTransaction();
    }
    // Both undo the newest include or exclude, whichever recorded it.
    ZData::DataError::Enum ReverseLastExclude() override { return ZDataBundle::ReverseLastIncludeExcludeTransaction(); }
    // If rows are excluded and others are then included, either name takes back the inclusion,
    // because that was the latest change.
    ZData::DataError::Enum ReverseLastInclude() override { return ZDataBundle::ReverseLastIncludeExcludeTransaction(); }
    // Input numbers that do not exist are skipped without an error, and NoError also comes back
    // when there was nothing to delete.
    ZData::DataError::Enum DeleteSelectedDataForInputs(const QList<unsigned> &inputs) override;
    ZData::DataError::Enum DeleteExcludedDataForInputs(const QList<unsigned> &inputs) override;
    // Not the opposite of the method below: with rows 3 to 5 given and only row 4 excluded, both
    // are true.
    bool HasExcludedDataInRangeForInput(unsigned input, unsigned first, unsigned last) const override {
        return ZDataBundle::HasExcludedDataInRangeForInput(input, first, last);
    }
    bool HasNonExcludedDataInRangeForInput(unsigned input, unsigned first, unsigned last) const override {
        return ZDataBundle::HasNonExcludedDataInRangeForInput(input, first, last);
    }
    bool InputHasExcludedData(unsigned input) const override { return ZDataBundle::InputHasExcludedData(input); }
    bool AnyInputHasExcludedData() const override { return ZDataBundle::AnyInputHasExcludedData(); }

    // ---- forms the kinds' own interfaces used to differ on, now one on ZData::IDataBundle ----
    void Save(QDomElement &element) override { ZDataBundle::Save(element); }
    // Takes the element by a reference that is not const, as Save does, so a caller needs an
    // element object of its own to pass.
    void Open(QDomElement &element) override { ZDataBundle::Open(element); }
    bool IsReportingFlaggedChange() const override { return ZDataBundle::IsReportingFlaggedChange(); }
    bool IsDataAccessDuringReplay() const override { return ZDataBundle::IsDataAccessDuringReplay(); }
    ZData::UnitType::Enum GetCurrentUnitForInput(unsigned input, QString &name) const override {
        // The core's two-argument form is called for the name alone; the unit returned comes from
        // its one-argument form.
        ZDataBundle::GetCurrentUnitForInput(input, name);
        return ZDataBundle::GetCurrentUnitForInput(input);
    }
    // Where there is no error value the result is an empty value and not NaN.
    ZDataValue GetErrorUncertaintyValueAtIndexFromInput(unsigned input, unsigned index,
                                                        ZData::ErrorUncertaintyValue::Enum which) const override {
        return ZDataBundle::GetErrorUncertaintyValueAtIndexFromInput(input, index, which);
    }
    bool GetErrorVisibility(unsigned input) const override { return ZDataBundle::GetErrorVisibility(input); }
    // An input number that does not exist is ignored, and the getter above answers false for it.
    void SetErrorVisibility(unsigned input, bool visible) override {
        ZDataBundle::SetErrorVisibility(input, visible);
    }

    // ---- selections ----
    QVector<ZSelection> GetSelectionList(unsigned input) const override {
        // The core's list type has to be, or convert to, a vector of selections for this to
        // compile.
        return ZDataBundle::GetSelectionList(input);
    }
    // The selection returned may show other rows than those passed in: aligned rows can be turned
    // into the data set's own rows when it is stored.
    ZSelection AddSelection(unsigned input, unsigned first, unsigned last) override {
        return ZDataBundle::AddSelection(input, first, last);
    }
    // The selection is marked as this bundle's before it is stored.
    void UpdateSelection(unsigned input, ZSelection &selection, bool force) override;
    // The selection is found by its id alone. Inputs left without a selection set by the deletion
    // also lose their selection adapter.
    void DeleteSelection(unsigned input, const ExperimentUID &id) override { ZDataBundle::DeleteSelection(input, id); }
    // Not const on the selection because this bundle is entered as its owner. An empty selection
    // is ignored.
    void SetSelection(unsigned input, ZSelection &selection) override { ZDataBundle::SetSelection(input, selection); }

protected:
    // The core is a separate base with no view of the interface, so it has to ask the finished
    // object for it. The conversion to the other base is only possible here, where both are known.
    ZData::IDataBundle &GetBundleInterface() override { return *this; }
    // Once for each input whose data the selection is on.
    void RaiseSelectionEvent(BundleSelectionEvent::Enum event, ZData::ZSelectionEventArgs &args) override;

private:
    // The shared steps of the several-input include and exclude: each valid entry runs into one
    // list of records, pushed as one transaction when there are any.
    template <class Entry, class Step>
    ZData::DataError::Enum ChangeInclusion(const QList<Entry> &entries, Step step);
};
