/*
 * Declares a bundle that joins two bases: ZDataBundle, which does the work, and
 * ZData::IDataBundle1D, the interface callers see. Much of the class is thin forwarding from an
 * interface method to the core method, with the input number passed through unchanged. The parts
 * with behaviour of their own are the direct reads through mInput, the offset adapter, the
 * nearest-value finder and the connection hook. Calls that would add or remove inputs or store
 * selections are answered here with fixed results and never reach the core, which keeps the bundle
 * at its single input.
 */
#pragma once

#include "data/bundles/IDataBundle1D.h"
#include "data/bundles/ZDataBundle.h"

#include "data/analysis/ZSelection.h"
#include "data/core/ZStatisticsInfo.h"

#include <memory>

// A forward declaration is enough for the unique_ptr member, as long as whatever destroys or
// resets the finder is compiled where the full type is known. That is why the destructor is
// defined in the source file.
class ZNearestDataPoint;
namespace ZData {
// Used here only by reference in the handler's signature, so the full type isn't needed.
class ZFindNearestPointEventArgs;
}

// A bundle of one input, there from construction on and connected later, read as one column. It
// keeps no selections and takes no second input. Made and deleted by the repository for its
// owner; GUI thread, its nearest-value finder searching on a thread of its own.
class ZDataBundle1D : public ZDataBundle, public ZData::IDataBundle1D {
public:
    // The owner goes straight to the core. On return the input exists with an empty token, so the
    // bundle can be queried before it is connected to anything.
    explicit ZDataBundle1D(ZData::IDataBundleOwner *owner);
    // Must stay out of line: a defaulted destructor here would have to delete a ZNearestDataPoint
    // whose type is still incomplete.
    ~ZDataBundle1D() override;

    // Fixed for the class; it does not depend on what the input is connected to.
    int GetBundleType() const override { return 0; }

    // ---- the rest of ZData::IDataBundle, forwarded to the core ----
    bool IsBundleEmpty() const override { return ZDataBundle::IsBundleEmpty(); }
    // These forwarders name ZDataBundle:: on purpose. The qualified call switches virtual dispatch
    // off; a plain IsDiscreteData() would find this class's own override and call itself without
    // end. Keep the prefix when adding another forwarder of the same name.
    bool IsDiscreteData() const override { return ZDataBundle::IsDiscreteData(); }
    ZData::ZAlignmentMode::Enum GetAlignmentMode() const override { return ZDataBundle::GetAlignmentMode(); }
    void SetAlignmentMode(ZData::ZAlignmentMode::Enum mode) override { ZDataBundle::SetAlignmentMode(mode); }
    int GetAlignedLengthMode() const override { return ZDataBundle::GetAlignedLengthMode(); }
    void SetAlignedLengthMode(int mode) override { ZDataBundle::SetAlignedLengthMode(mode); }
    int GetGenericTokenMode() const override { return ZDataBundle::GetGenericTokenMode(); }
    void SetGenericTokenMode(int mode) override { ZDataBundle::SetGenericTokenMode(mode); }
    bool ContainsMatch(const ZDataToken &token, ZData::MatchCriteria::Enum criteria) const override {
        return ZDataBundle::ContainsMatch(token, criteria);
    }
    // The method is const, but the token is the caller's and is passed by non-const reference, so
    // the core can change it in place. Pass a copy if the original must be kept.
    void SyncTokenUnit(ZDataToken &token) const override { ZDataBundle::SyncTokenUnit(token); }
    // For this bundle, all inputs means input 0, as AddDataInput below adds no others. The same
    // holds for the other calls here that speak of all inputs.
    void SetLockAllInputs(bool lock) override { ZDataBundle::SetLockAllInputs(lock); }
    bool AreAllInputsUnlocked() const override { return ZDataBundle::AreAllInputsUnlocked(); }
    void RespondToNewDataSets(bool respond) override { ZDataBundle::RespondToNewDataSets(respond); }
    void RespondToNewCalibrationRunsOnly(bool only) override {
        ZDataBundle::RespondToNewCalibrationRunsOnly(only);
    }
    bool IsRespondingToNewDataSets() const override { return ZDataBundle::IsRespondingToNewDataSets(); }
    bool ArePreviewsBeingReset() const override { return ZDataBundle::ArePreviewsBeingReset(); }
    void SetInformationOnly(bool informationOnly) override {
        ZDataBundle::SetInformationOnly(informationOnly);
    }
    bool IsInformationOnly() const override { return ZDataBundle::IsInformationOnly(); }
    // The length is signed, unlike the unsigned row counts elsewhere in the class, and is handed
    // on as given; no range is checked at this level.
    void SetPreviewLength(int points) override { ZDataBundle::SetPreviewLength(points); }
    int GetPreviewLength() const override { return ZDataBundle::GetPreviewLength(); }
    void SetUsePreviewAdapters(bool use) override { ZDataBundle::SetUsePreviewAdapters(use); }
    // The core's getter has a different name, UsesPreviewAdapters, so a search for the interface
    // name alone won't find it.
    bool GetUsePreviewAdapters() const override { return ZDataBundle::UsesPreviewAdapters(); }
    void SetPreviewOption(bool option) override { ZDataBundle::SetPreviewOption(option); }
    bool GetPreviewOption() const override { return ZDataBundle::GetPreviewOption(); }
    void SetDataAccessDuringReplay(bool access) override { ZDataBundle::SetDataAccessDuringReplay(access); }
    bool IsActivelyCollectingData() const override { return ZDataBundle::IsActivelyCollectingData(); }
    bool IsActivelyReplayingData() const override { return ZDataBundle::IsActivelyReplayingData(); }
    // The return value reports the error and the datum comes back through the reference, so test
    // the result before using value. The type of the third argument selects between the numeric
    // and the text form.
    ZData::DataError::Enum GetDataFromInput(unsigned input, unsigned index,
                                            ZDataValue &value) const override {
        return ZDataBundle::GetDataFromInput(input, index, value);
    }
    ZData::DataError::Enum GetDataFromInput(unsigned input, unsigned index,
                                            ZStringValue &value) const override {
        return ZDataBundle::GetDataFromInput(input, index, value);
    }
    // GetDataPointRangeAtIndex ends here with input 0, after it has checked start and cut count to
    // the rows that are left. A direct caller gets no such check from this class; first and count
    // go to the core as they are.
    ZData::DataError::Enum GetDataRangeAtIndexFromInput(unsigned input, unsigned first, unsigned &count,
                                                        QVector<ZDataValue> &values) const override {
        return ZDataBundle::GetDataRangeAtIndexFromInput(input, first, count, values);
    }
    // The text counterpart of the overload above. The vector's element type decides which is
    // called, so the argument must be exactly a QVector of ZStringValue.
    ZData::DataError::Enum GetDataRangeAtIndexFromInput(unsigned input, unsigned first, unsigned &count,
                                                        QVector<ZStringValue> &values) const override {
        return ZDataBundle::GetDataRangeAtIndexFromInput(input, first, count, values);
    }
    // Writes to a plain array instead of a QVector. A pointer carries no length, so the caller
    // must provide room for as many values as the count it passes in, and keep the array alive
    // during the call.
    ZData::DataError::Enum ReadDataRangeFromInput(unsigned input, unsigned first, unsigned &count,
                                                  ZDataValue *values) const override {
        return ZDataBundle::ReadDataRangeFromInput(input, first, count, values);
    }
    // The callback takes nothing and returns nothing, so whatever it reads must leave through its
    // captures.
    void ReadFromInputHeld(unsigned input, const std::function<void()> &read) const override {
        ZDataBundle::ReadFromInputHeld(input, read);
    }
    // Comes from the core, whereas GetDataSize below asks the input itself. Don't swap one for the
    // other: a caller walking aligned rows needs this one.
    unsigned GetAlignedDataSize() const override { return ZDataBundle::GetAlignedDataSize(); }
    unsigned GetDataSizeForInput(unsigned input) const override {
        return ZDataBundle::GetDataSizeForInput(input);
    }
    // There are four outputs besides the error code: the value, its text, its index and the beyond
    // flag. The bool named above is an input, and sits ahead of them in the argument list.
    ZData::DataError::Enum FindClosestDataValueInInput(unsigned input, const ZDataValue &target, bool above,
                                                       ZDataValue &value, ZStringValue &text, unsigned &index,
                                                       bool &beyond) const override {
        return ZDataBundle::FindClosestDataValueInInput(input, target, above, value, text, index, beyond);
    }
    // The constructor and ConnectInputToData both compare this with 1 before they cache input 0,
    // so any other count leaves mInput null.
    unsigned GetNumberOfInputs() const override { return ZDataBundle::GetNumberOfInputs(); }
    void DisconnectInputFromData(unsigned input) override { ZDataBundle::DisconnectInputFromData(input); }
    bool QueryAdapterToken(unsigned input, ZData::DataAdapterType::Enum type,
                           ZAdapterToken &token) const override {
        return ZDataBundle::QueryAdapterToken(input, type, token);
    }
    // Takes the ID of a source, while ChangeInputDataConnection below takes the ID of a data set.
    // Both are ExperimentUID, so the compiler will not catch one passed for the other.
    void ChangeInputMeasurementConnection(unsigned input, const ExperimentUID &sourceID) override {
        ZDataBundle::ChangeInputMeasurementConnection(input, sourceID);
    }
    void ChangeInputDataConnection(unsigned input, const ExperimentUID &dataSetID) override {
        ZDataBundle::ChangeInputDataConnection(input, dataSetID);
    }
    bool IsInputEmpty(unsigned input) const override { return ZDataBundle::IsInputEmpty(input); }
    bool IsInputDiscreteData(unsigned input) const override {
        return ZDataBundle::IsInputDiscreteData(input);
    }
    void LockInputDataSetTracking(unsigned input) override { ZDataBundle::LockInputDataSetTracking(input); }
    void UnlockInputDataSetTracking(unsigned input) override {
        ZDataBundle::UnlockInputDataSetTracking(input);
    }
    bool IsInputTrackingDataSets(unsigned input) const override {
        return ZDataBundle::IsInputTrackingDataSets(input);
    }
    // The mode is a plain int that reaches the core unchecked, so the compiler accepts any number
    // here.
    void SetLatestDataSetTrackingModeForInput(unsigned input, int mode) override {
        ZDataBundle::SetLatestDataSetTrackingModeForInput(input, mode);
    }
    int GetLatestDataSetTrackingModeForInput(unsigned input) const override {
        return ZDataBundle::GetLatestDataSetTrackingModeForInput(input);
    }
    void SetAllInputsTrackingModeForLatestDataSet(int mode) override {
        ZDataBundle::SetAllInputsTrackingModeForLatestDataSet(mode);
    }
    int GetAllInputsTrackingModeForLatestDataSet() const override {
        return ZDataBundle::GetAllInputsTrackingModeForLatestDataSet();
    }
    bool IsInputARunTrackedMeasurement(unsigned input) const override {
        return ZDataBundle::IsInputARunTrackedMeasurement(input);
    }
    bool IsInputConnectedToDataSource(unsigned input) const override {
        return ZDataBundle::IsInputConnectedToDataSource(input);
    }
    bool IsInputConnectedToData(unsigned input) const override {
        return ZDataBundle::IsInputConnectedToData(input);
    }
    bool IsInputDataEditable(unsigned input) const override {
        return ZDataBundle::IsInputDataEditable(input);
    }
    bool IsInputDataSortedAsceding(unsigned input) const override {
        return ZDataBundle::IsInputDataSortedAsceding(input);
    }
    // This and the next two calls return different ranges in the same shape: minimum and maximum
    // by reference, errors by return value. They can be exchanged without a compile error, so
    // choose by the range that is wanted.
    ZData::DataError::Enum GetTypicalDataRangeForInput(unsigned input, ZDataValue &minimum,
                                                       ZDataValue &maximum) const override {
        return ZDataBundle::GetTypicalDataRangeForInput(input, minimum, maximum);
    }
    ZData::DataError::Enum GetDefaultDataRangeForInput(unsigned input, ZDataValue &minimum,
                                                       ZDataValue &maximum) const override {
        return ZDataBundle::GetDefaultDataRangeForInput(input, minimum, maximum);
    }
    // Has one more output than the two range calls above. The invalid flag is separate from the
    // returned error, so a caller should look at both.
    ZData::DataError::Enum GetDataRangeForInput(unsigned input, ZDataValue &minimum, ZDataValue &maximum,
                                                bool &invalid) const override {
        return ZDataBundle::GetDataRangeForInput(input, minimum, maximum, invalid);
    }
    ZDataToken GetPersistableDataTokenForInput(unsigned input) const override {
        return ZDataBundle::GetPersistableDataTokenForInput(input);
    }
    // The flag has no default value, which keeps this overload distinct from the one-argument
    // GetDataTokenForInput further down.
    ZDataToken GetDataTokenForInput(unsigned input, bool includeRecoverable) const override {
        return ZDataBundle::GetDataTokenForInput(input, includeRecoverable);
    }
    ZDataToken GetGeneralDataTokenForInput(unsigned input) const override {
        return ZDataBundle::GetGeneralDataTokenForInput(input);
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
    bool GetDataSymbolForInput(unsigned input, ZDataSymbol &symbol) const override {
        return ZDataBundle::GetDataSymbolForInput(input, symbol);
    }
    int GetSmoothingValueForInput(unsigned input) const override {
        return ZDataBundle::GetSmoothingValueForInput(input);
    }
    void SetNumberFormatterForInput(unsigned input, const ZNumberFormatter &formatter) override {
        ZDataBundle::SetNumberFormatterForInput(input, formatter);
    }
    ZNumberFormatter GetDefaultNumberFormatterForInput(unsigned input) const override {
        return ZDataBundle::GetDefaultNumberFormatterForInput(input);
    }
    void SetDefaultNumberFormatterForInput(unsigned input) override {
        ZDataBundle::SetDefaultNumberFormatterForInput(input);
    }
    bool IsInputUsingDefaultFormatter(unsigned input) const override {
        return ZDataBundle::IsInputUsingDefaultFormatter(input);
    }
    // Not const, like the interface method it overrides, so it can't be called through a const
    // bundle. The result is returned by value, and later changes in the core don't reach the
    // caller's ZStatisticsInfo object itself.
    ZStatisticsInfo GetStatistics(unsigned input) override { return ZDataBundle::GetStatistics(input); }
    // Delivers its results through the caller's list instead of a return value, and reports no
    // error of its own.
    void GetImmediateStats(unsigned input, QList<ZPhysicalQuantity> &statistics) override {
        ZDataBundle::GetImmediateStats(input, statistics);
    }
    void RequestStatisticsEvent(unsigned input) override { ZDataBundle::RequestStatisticsEvent(input); }
    void RecalculateStats(unsigned input) override { ZDataBundle::RecalculateStats(input); }
    // Acts on the bundle as a whole, while DoNotCalculateStats below takes an input and a flag and
    // so can be called again with false.
    void DisableBundleStatistics() override { ZDataBundle::DisableBundleStatistics(); }
    void DoNotCalculateStats(unsigned input, bool suppress) override {
        ZDataBundle::DoNotCalculateStats(input, suppress);
    }
    bool InputIsSingleValueType(unsigned input) const override {
        return ZDataBundle::InputIsSingleValueType(input);
    }
    bool InputIsMeasurementType(unsigned input) const override {
        return ZDataBundle::InputIsMeasurementType(input);
    }
    // Goes through the core and reports an error code. ConfigureAdapterOffset is the other way to
    // an offset: it works on the input's adapter chain directly and returns nothing, so a refusal
    // there is silent.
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
    ZData::DataSourceType::Enum GetSourceTypeOfInput(unsigned input) const override {
        return ZDataBundle::GetSourceTypeOfInput(input);
    }
    // This and the accessors that follow pass on the core's pointer as it is. Nothing is created,
    // kept or freed at this level.
    ZData::ISensorMeasurement *GetSensorMeasurementAccess(unsigned input) const override {
        return ZDataBundle::GetSensorMeasurementAccess(input);
    }
    ZData::ICalculationMeasurement *GetCalculationMeasurementAccess(unsigned input) const override {
        return ZDataBundle::GetCalculationMeasurementAccess(input);
    }
    ZData::IUserEnteredDataMeasurement *GetUserEnteredDataMeasurementAccess(unsigned input) const override {
        return ZDataBundle::GetUserEnteredDataMeasurementAccess(input);
    }
    ZData::IDataMeasurement *GetDataMeasurementAccess(unsigned input) const override {
        return ZDataBundle::GetDataMeasurementAccess(input);
    }
    ZData::ISingleValueDataSource *GetSingleValueAccess(unsigned input) const override {
        return ZDataBundle::GetSingleValueAccess(input);
    }
    ZData::IDataInfo *GetInputDataInfo(unsigned input) const override {
        return ZDataBundle::GetInputDataInfo(input);
    }
    // Const for the bundle, but the element is the caller's and is written through the reference.
    // RestoreInputContext below is its counterpart and must be given the same input number to
    // match.
    void SaveInputContext(unsigned input, QDomElement &element) const override {
        ZDataBundle::SaveInputContext(input, element);
    }
    void RestoreInputContext(unsigned input, QDomElement &element) override {
        ZDataBundle::RestoreInputContext(input, element);
    }
    void InitializeUncertainty(unsigned input) override { ZDataBundle::InitializeUncertainty(input); }
    double GetDefaultErrorUncertainty(unsigned input, ZData::ErrorUncertaintyType::Enum type,
                                      ZData::ErrorUncertaintyValue::Enum which) const override {
        return ZDataBundle::GetDefaultErrorUncertainty(input, type, which);
    }
    double GetErrorUncertainty(unsigned input, ZData::ErrorUncertaintyValue::Enum which) const override {
        return ZDataBundle::GetErrorUncertainty(input, which);
    }
    // Value and token are set by separate calls: this one takes a number,
    // SetErrorUncertaintyDataToken a token. Both use the same which to say which of the input's
    // uncertainty values is meant.
    void SetErrorUncertainty(unsigned input, ZData::ErrorUncertaintyValue::Enum which,
                             double value) override {
        ZDataBundle::SetErrorUncertainty(input, which, value);
    }
    ZDataToken GetErrorUncertaintyDataToken(unsigned input,
                                            ZData::ErrorUncertaintyValue::Enum which) const override {
        return ZDataBundle::GetErrorUncertaintyDataToken(input, which);
    }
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
    // Unlike the other uncertainty setters, this one returns a result. It is the core's answer,
    // passed on unchanged, and a caller that ignores it can't tell what the core replied.
    bool SetErrorUncertaintyType(unsigned input, ZData::ErrorUncertaintyType::Enum type) override {
        return ZDataBundle::SetErrorUncertaintyType(input, type);
    }
    ZNumberFormatter
    GetNumberFormatterForInputError(unsigned input, ZData::ErrorUncertaintyValue::Enum which) const override {
        return ZDataBundle::GetNumberFormatterForInputError(input, which);
    }
    // Takes no which, although the getter above does: the formatter is set for the input's error
    // as a whole and read for one of its values.
    void SetNumberFormatterForInputError(unsigned input, const ZNumberFormatter &formatter) override {
        ZDataBundle::SetNumberFormatterForInputError(input, formatter);
    }
    // Pairs with ResumeAlignment, whose flag tells the core whether to realign. An early return
    // between the two would leave out the resume, so cover every exit path.
    void PauseAlignment() override { ZDataBundle::PauseAlignment(); }
    void ResumeAlignment(bool realign) override { ZDataBundle::ResumeAlignment(realign); }
    bool IsAlignmentComplete() const override { return ZDataBundle::IsAlignmentComplete(); }
    // Another forwarder whose core method has a different name, GetLastBundleAlignedIndex.
    unsigned GetLastAlignedIndex() const override { return ZDataBundle::GetLastBundleAlignedIndex(); }
    void ShowBundleDiagram(IDiagramScene *scene, unsigned colour) override {
        ZDataBundle::ShowBundleDiagram(scene, colour);
    }
    // Reads the core's scope ID. SetSelectionScope on this class has an empty body, so calling it
    // does not change what is returned here.
    ExperimentUID GetSelectionScope() const override { return ZDataBundle::GetSelectionScopeID(); }
    // The order is index first and input second, the reverse of GetDataFromInput and its
    // relatives. Both are unsigned, so swapped arguments compile: row 7 of the only input is (7,
    // 0), not (0, 7). Unlike the selection calls below, this one does ask the core.
    bool IsDataManuallySelected(unsigned index, unsigned input) const override {
        return ZDataBundle::IsDataManuallySelected(index, input);
    }
    void SetFrameMode(ZData::FrameMode::Enum mode) override { ZDataBundle::SetFrameMode(mode); }
    ZData::FrameMode::Enum GetFrameMode() const override { return ZDataBundle::GetFrameMode(); }
    ExperimentUID GetBundleID() const override { return ZDataBundle::GetBundleID(); }
    ZData::IDataSource *GetDataSourceAccess(unsigned input) const override {
        return ZDataBundle::GetDataSourceAccess(input);
    }
    // Queues the rows up to the largest input's size, then aligns them.
    void CompleteAlignment() override { QueueAndCompleteAlignment(GetMaxDataSizeOfAllInputs(false)); }

    // The public form, by input number and token. The protected overload below takes the input
    // object and the source. Declaring either name here hides the core's versions from callers of
    // this class, so both forms are declared.
    void ConnectInputToData(unsigned input, const ZDataToken &token) override {
        ZDataBundle::ConnectInputToData(input, token);
    }
    // The short form, without the flag for recoverable tokens; the core has its own method for it,
    // so no value for that flag is chosen here.
    ZDataToken GetDataTokenForInput(unsigned input) const override { return ZDataBundle::GetDataTokenForInput(input); }
    ZData::DataError::Enum SetUnitForInput(unsigned input, ZData::UnitType::Enum unit) override {
        return ZDataBundle::SetUnitForInput(input, unit);
    }
    ZData::UnitType::Enum GetCurrentUnitForInput(unsigned input) const override {
        return ZDataBundle::GetCurrentUnitForInput(input);
    }
    bool ProcessAdapterToken(unsigned input, const ZAdapterToken &token) override {
        return ZDataBundle::ProcessAdapterToken(input, token);
    }
    ZNumberFormatter GetCurrentNumberFormatterForInput(unsigned input) const override {
        return ZDataBundle::GetCurrentNumberFormatterForInput(input);
    }

    // Returns 0 when mInput is null, which makes GetDataPointRangeAtIndex refuse any start.
    unsigned GetDataSize() const override;
    // On entry count is the number of rows wanted, on return the number asked of the core. With 5
    // rows, start 3 and count 10, it becomes 2. A start at or past the end returns InvalidIndex
    // and leaves both count and values untouched.
    ZData::DataError::Enum GetDataPointRangeAtIndex(unsigned start, unsigned &count,
                                                    QVector<ZDataValue> &values) const override;
    // Returns NoDataConnection, with value untouched, when there is no input; otherwise the
    // input's own error code is passed on.
    ZData::DataError::Enum GetCurrentDataValue(ZDataValue &value) const override;
    ZData::DataError::Enum GetCurrentDataValue(ZStringValue &value) const override;
    // Does nothing when the input is null or has no source. Otherwise an existing offset adapter
    // is reused and a new one is added only if none is found, so repeated calls don't pile up
    // adapters.
    void ConfigureAdapterOffset(unsigned input, double offset) override;
    // Ignores its argument and makes no finder; the finder is reached through
    // GetNearestDataPointObject.
    void StartFindNearestDataPoint(double) override {}
    // Uses the same getter as other callers, so stopping before any search creates the finder and
    // its delegate.
    void StopFindNearestDataPoint() override;
    // The finder, made on first use; what it finds is raised as NearestValueFound.
    ZNearestDataPoint *GetNearestDataPointObject();
    // The target of the finder's delegate. Its parameters must match the delegate type in the
    // source file, and the destructor removes it by this same method, so rename or change all of
    // them together.
    void OnFindNearestPointComplete(ZData::IDataBundle &bundle, ZData::ZFindNearestPointEventArgs &args);

    // One input only, and no selections.
    unsigned AddDataInput(const ZDataToken &) override { return 0xFFFFFFFFu; }
    // Empty so that the input stays for the life of the bundle: mInput points at it and would
    // dangle if it were removed behind this class's back.
    void RemoveDataInput(unsigned) override {}
    // With no inputs to add, a batch has nothing to collect, so both ends are empty and need not
    // be balanced.
    void BeginBatchAdd() override {}
    void EndBatchAdd() override {}
    void SetSelectionScope(const ExperimentUID &) {}
    // The selection passed in is left exactly as it was.
    void UpdateSelection(unsigned, ZSelection &, bool) override {}
    void DeleteSelection(unsigned, const ExperimentUID &) override {}
    // Each AddSelection form returns a default-constructed ZSelection and stores nothing. The
    // object can't be found again afterwards, since GetSelectionList is always empty.
    ZSelection AddSelection(unsigned, unsigned, unsigned) { return ZSelection(); }
    ZSelection AddSelection(unsigned, ZDataValue &, ZDataValue &) { return ZSelection(); }
    ZSelection AddSelection(unsigned) { return ZSelection(); }
    // This and the three answers after it must agree: no selections in any input, none in use, a
    // count of 0 and an empty list. Change one and the others have to follow.
    bool AnyInputHasSelections() const override { return false; }
    bool IsInputUsingSelections(unsigned) const override { return false; }
    unsigned GetNumberOfSelections(unsigned) const override { return 0; }
    QVector<ZSelection> GetSelectionList(unsigned) const override { return {}; }

    // ---- forms the kinds' own interfaces used to differ on, now one on ZData::IDataBundle ----
    void Save(QDomElement &element) override { ZDataBundle::Save(element); }
    void Open(QDomElement &element) override { ZDataBundle::Open(element); }
    bool IsReportingFlaggedChange() const override { return ZDataBundle::IsReportingFlaggedChange(); }
    bool IsDataAccessDuringReplay() const override { return ZDataBundle::IsDataAccessDuringReplay(); }
    // Needs two core calls: the first fills in name and the second supplies the unit that is
    // returned. Dropping the first would leave the caller's string as it was.
    ZData::UnitType::Enum GetCurrentUnitForInput(unsigned input, QString &name) const override {
        ZDataBundle::GetCurrentUnitForInput(input, name);
        return ZDataBundle::GetCurrentUnitForInput(input);
    }
    // The value is returned directly, with no error code beside it, in contrast to
    // GetDataFromInput.
    ZDataValue GetErrorUncertaintyValueAtIndexFromInput(unsigned input, unsigned index,
                                                        ZData::ErrorUncertaintyValue::Enum which) const override {
        return ZDataBundle::GetErrorUncertaintyValueAtIndexFromInput(input, index, which);
    }
    bool GetErrorVisibility(unsigned input) const override { return ZDataBundle::GetErrorVisibility(input); }
    void SetErrorVisibility(unsigned input, bool visible) override {
        ZDataBundle::SetErrorVisibility(input, visible);
    }

    // A time measurement made for the input brings its master time's association when it has none.
    ZData::IIndependentMeasurement *CreateIndependentMeasurement(ZData::IndependentMeasurementType::Enum type) override;

protected:
    // Returns this same object seen as the interface, so the reference is good only as long as the
    // bundle. While the core's own constructor or destructor runs, C++ does not dispatch to this
    // override, so the core can't rely on it there.
    ZData::IDataBundle &GetBundleInterface() override { return *this; }
    // Only the bundle's own input connects; a time measurement it leaves is handed back.
    void ConnectInputToData(ZDataInput &input, ZData::IDataSource *source, const ExperimentUID &dataSetID,
                            bool useGivenSet, bool raiseEvents, bool keepState, bool fromRecovery) override;

private:
    // Not owned. Set in the constructor, looked up again after each connection made through the
    // protected ConnectInputToData, and cleared in the destructor. It can be null, so test it
    // before use, as the reads do.
    ZDataInput *mInput = nullptr; // the core's input 0
    // Its thread reads this bundle: it goes before the input.
    std::unique_ptr<ZNearestDataPoint> mNearestPoint;
};
