/*
 * Joins a working core, ZDataBundle, with the interface that other code calls, IDataBundle2D. Most
 * of the class is one-line overrides that send an interface call on to the core, which leaves that
 * state to the core. What is particular to a pair of inputs is declared without a body: reading
 * points, finding the missing input, snapshots, time offsets, paired selections and prediction
 * runs. The class itself holds the two input pointers, the nearest-point search, the time
 * selection and the lists that let prediction appends and deletions be taken back.
 */
#pragma once

#include "data/bundles/IDataBundle2D.h"
#include "data/bundles/ZDataBundle.h"

#include <memory>
#include <vector>

// A declaration is enough here, since the header only holds and returns pointers to it. Code that
// makes or destroys the object needs the full type.
class ZNearestDataPoint;
namespace ZData {
// Used only by reference in this header, so its full definition is left to the files that read the
// arguments.
class ZFindNearestPointEventArgs;
}

// A bundle of two measurements against each other: input 0 the x values, input 1 the y values,
// both there from construction on. Made and deleted by the repository for its owner; GUI thread.
class ZDataBundle2D : public ZDataBundle, public ZData::IDataBundle2D {
public:
    // The owner is passed straight to the core. Once this returns, the bundle has either two
    // inputs without data or, if they could not be made, none.
    explicit ZDataBundle2D(ZData::IDataBundleOwner *owner);
    // Must stay out of line: destroying the unique_ptr member needs the complete
    // ZNearestDataPoint, which is only declared in this header.
    ~ZDataBundle2D() override;

    // Fixed for the class, so it can be asked at any time and does not depend on what the inputs
    // are connected to.
    int GetBundleType() const override { return 1; }

    // ---- the rest of ZData::IDataBundle, forwarded to the core ----
    using ZDataBundle::GetPersistableDataTokenForInput; // the form taking the input itself
    // The ZDataBundle:: in front of each forwarded call is needed. Without it the name would find
    // this override again, and the call would repeat until the stack ran out.
    bool IsBundleEmpty() const override { return ZDataBundle::IsBundleEmpty(); }
    ZData::ZAlignmentMode::Enum GetAlignmentMode() const override { return ZDataBundle::GetAlignmentMode(); }
    // The constructor sets Time_Interpolated through this, so a new bundle starts in that mode
    // until a caller picks another.
    void SetAlignmentMode(ZData::ZAlignmentMode::Enum mode) override { ZDataBundle::SetAlignmentMode(mode); }
    int GetAlignedLengthMode() const override { return ZDataBundle::GetAlignedLengthMode(); }
    void SetAlignedLengthMode(int mode) override { ZDataBundle::SetAlignedLengthMode(mode); }
    // The criteria decide what counts as a match, so the same token can match under one and not
    // under another.
    bool ContainsMatch(const ZDataToken &token, ZData::MatchCriteria::Enum criteria) const override {
        return ZDataBundle::ContainsMatch(token, criteria);
    }
    // The token is changed in place; a caller that still needs the old one must copy it first.
    void SyncTokenUnit(ZDataToken &token) const override { ZDataBundle::SyncTokenUnit(token); }
    void SetLockAllInputs(bool lock) override { ZDataBundle::SetLockAllInputs(lock); }
    bool AreAllInputsUnlocked() const override { return ZDataBundle::AreAllInputsUnlocked(); }
    void RespondToNewDataSets(bool respond) override { ZDataBundle::RespondToNewDataSets(respond); }
    // A separate switch from RespondToNewDataSets, with its own argument; setting one here does
    // not pass anything to the other.
    void RespondToNewCalibrationRunsOnly(bool only) override {
        ZDataBundle::RespondToNewCalibrationRunsOnly(only);
    }
    bool IsRespondingToNewDataSets() const override { return ZDataBundle::IsRespondingToNewDataSets(); }
    bool ArePreviewsBeingReset() const override { return ZDataBundle::ArePreviewsBeingReset(); }
    // Through ZData::IDataBundle a two-dimensional bundle takes no inputs added or removed (the
    // interface's answers: nothing, AddDataInput -1); code holding the class itself reaches the
    // core's, as the constructor does for its two.
    using ZDataBundle::AddDataInput;
    using ZDataBundle::BeginBatchAdd;
    using ZDataBundle::EndBatchAdd;
    using ZDataBundle::RemoveDataInput;
    // The flag is only handed on; nothing in this class reads it.
    void SetInformationOnly(bool informationOnly) override {
        ZDataBundle::SetInformationOnly(informationOnly);
    }
    bool IsInformationOnly() const override { return ZDataBundle::IsInformationOnly(); }
    int GetPreviewLength() const override { return ZDataBundle::GetPreviewLength(); }
    // The core's function has a different name, UsesPreviewAdapters, so a search for the
    // interface's name alone does not lead to it.
    bool GetUsePreviewAdapters() const override { return ZDataBundle::UsesPreviewAdapters(); }
    // Not the same setting as SetUsePreviewAdapters, which the constructor turns on; each goes to
    // its own core function.
    void SetPreviewOption(bool option) override { ZDataBundle::SetPreviewOption(option); }
    bool GetPreviewOption() const override { return ZDataBundle::GetPreviewOption(); }
    void SetDataAccessDuringReplay(bool access) override { ZDataBundle::SetDataAccessDuringReplay(access); }
    bool IsDataAccessDuringReplay() const override { return ZDataBundle::IsDataAccessDuringReplay(); }
    bool IsReportingFlaggedChange() const override { return ZDataBundle::IsReportingFlaggedChange(); }
    // Reads one coordinate of a row. GetDataPoint calls this for input 0 and then for input 1 with
    // the same index, which is what makes the two values a point.
    ZData::DataError::Enum GetDataFromInput(unsigned input, unsigned index,
                                            ZDataValue &value) const override {
        return ZDataBundle::GetDataFromInput(input, index, value);
    }
    // The text form of the same read, chosen by the type of the last argument. GetDataPoint has a
    // matching pair of forms.
    ZData::DataError::Enum GetDataFromInput(unsigned input, unsigned index,
                                            ZStringValue &value) const override {
        return ZDataBundle::GetDataFromInput(input, index, value);
    }
    // The count is both the number wanted and the number reported back, so it must not be a
    // variable shared between two reads. GetDataPointRangeAtIndex gives each input its own copy
    // for this reason.
    ZData::DataError::Enum GetDataRangeAtIndexFromInput(unsigned input, unsigned first, unsigned &count,
                                                        QVector<ZDataValue> &values) const override {
        return ZDataBundle::GetDataRangeAtIndexFromInput(input, first, count, values);
    }
    ZData::DataError::Enum GetDataRangeAtIndexFromInput(unsigned input, unsigned first, unsigned &count,
                                                        QVector<ZStringValue> &values) const override {
        return ZDataBundle::GetDataRangeAtIndexFromInput(input, first, count, values);
    }
    // Writes through a bare pointer that carries no length, so the caller must supply room for as
    // many values as the count it passes in.
    ZData::DataError::Enum ReadDataRangeFromInput(unsigned input, unsigned first, unsigned &count,
                                                  ZDataValue *values) const override {
        return ZDataBundle::ReadDataRangeFromInput(input, first, count, values);
    }
    // The reading is passed in as a function, so several reads can be grouped in one call. The
    // function is taken by reference and must have a target.
    void ReadFromInputHeld(unsigned input, const std::function<void()> &read) const override {
        ZDataBundle::ReadFromInputHeld(input, read);
    }
    // The size of one input by itself. It can differ from the other input's, so it is no limit for
    // reading points; GetDataPointRangeAtIndex takes the smaller of the two.
    unsigned GetDataSizeForInput(unsigned input) const override {
        return ZDataBundle::GetDataSizeForInput(input);
    }
    // Four outputs come back through references: the value, its text, its index and the beyond
    // flag. Check the returned error before using them.
    ZData::DataError::Enum FindClosestDataValueInInput(unsigned input, const ZDataValue &target, bool above,
                                                       ZDataValue &value, ZStringValue &text, unsigned &index,
                                                       bool &beyond) const override {
        return ZDataBundle::FindClosestDataValueInInput(input, target, above, value, text, index, beyond);
    }
    // Takes the id of a source, while ChangeInputDataConnection below takes the id of a data set.
    // Both ids have the same type, so the compiler does not notice when they are mixed up.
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
    void SetLatestDataSetTrackingModeForInput(unsigned input, int mode) override {
        ZDataBundle::SetLatestDataSetTrackingModeForInput(input, mode);
    }
    int GetLatestDataSetTrackingModeForInput(unsigned input) const override {
        return ZDataBundle::GetLatestDataSetTrackingModeForInput(input);
    }
    // Sets the mode with one call for the whole bundle; the function above does so for a single
    // input.
    void SetAllInputsTrackingModeForLatestDataSet(int mode) override {
        ZDataBundle::SetAllInputsTrackingModeForLatestDataSet(mode);
    }
    int GetAllInputsTrackingModeForLatestDataSet() const override {
        return ZDataBundle::GetAllInputsTrackingModeForLatestDataSet();
    }
    bool IsInputDataEditable(unsigned input) const override {
        return ZDataBundle::IsInputDataEditable(input);
    }
    // The spelling is the one the interface and the core use. Changed here alone, the override
    // would no longer compile.
    bool IsInputDataSortedAsceding(unsigned input) const override {
        return ZDataBundle::IsInputDataSortedAsceding(input);
    }
    ZData::DataError::Enum GetDefaultDataRangeForInput(unsigned input, ZDataValue &minimum,
                                                       ZDataValue &maximum) const override {
        return ZDataBundle::GetDefaultDataRangeForInput(input, minimum, maximum);
    }
    // Unlike GetDefaultDataRangeForInput, this also reports through the invalid flag, which has to
    // be read together with the returned error.
    ZData::DataError::Enum GetDataRangeForInput(unsigned input, ZDataValue &minimum, ZDataValue &maximum,
                                                bool &invalid) const override {
        return ZDataBundle::GetDataRangeForInput(input, minimum, maximum, invalid);
    }
    // Declaring this form hides the core's form that takes an input object, which is why the using
    // declaration near the top brings that one back.
    ZDataToken GetPersistableDataTokenForInput(unsigned input) const override {
        return ZDataBundle::GetPersistableDataTokenForInput(input);
    }
    // The symbol is an output, and the returned bool tells whether to use it.
    bool GetDataSymbolForInput(unsigned input, ZDataSymbol &symbol) const override {
        return ZDataBundle::GetDataSymbolForInput(input, symbol);
    }
    int GetSmoothingValueForInput(unsigned input) const override {
        return ZDataBundle::GetSmoothingValueForInput(input);
    }
    void SetNumberFormatterForInput(unsigned input, const ZNumberFormatter &formatter) override {
        ZDataBundle::SetNumberFormatterForInput(input, formatter);
    }
    ZNumberFormatter GetCurrentNumberFormatterForInput(unsigned input) const override {
        return ZDataBundle::GetCurrentNumberFormatterForInput(input);
    }
    ZNumberFormatter GetDefaultNumberFormatterForInput(unsigned input) const override {
        return ZDataBundle::GetDefaultNumberFormatterForInput(input);
    }
    // Takes no formatter, unlike SetNumberFormatterForInput; which format is the default is left
    // to the core.
    void SetDefaultNumberFormatterForInput(unsigned input) override {
        ZDataBundle::SetDefaultNumberFormatterForInput(input);
    }
    bool IsInputUsingDefaultFormatter(unsigned input) const override {
        return ZDataBundle::IsInputUsingDefaultFormatter(input);
    }
    // Hands the quantities back through the list. It is not const, so code holding a const bundle
    // cannot ask for them.
    void GetImmediateStats(unsigned input, QList<ZPhysicalQuantity> &statistics) override {
        ZDataBundle::GetImmediateStats(input, statistics);
    }
    // Returns nothing itself: the statistics come by an event, so the caller must be listening for
    // it.
    void RequestStatisticsEvent(unsigned input) override { ZDataBundle::RequestStatisticsEvent(input); }
    void RecalculateStats(unsigned input) override { ZDataBundle::RecalculateStats(input); }
    // Works on one input and can be reversed with false. DisableBundleStatistics covers the whole
    // bundle and takes no argument to switch them on again.
    void DoNotCalculateStats(unsigned input, bool suppress) override {
        ZDataBundle::DoNotCalculateStats(input, suppress);
    }
    bool InputIsSingleValueType(unsigned input) const override {
        return ZDataBundle::InputIsSingleValueType(input);
    }
    bool InputIsMeasurementType(unsigned input) const override {
        return ZDataBundle::InputIsMeasurementType(input);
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
    // Writes into the caller's element, and RestoreInputContext reads from one. Since an element
    // holds one input's context per call, the caller must keep track of which element belongs to
    // which input.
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
    // The which argument picks the side of the error, so the two sides are read and set with
    // separate calls.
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
    // The token is taken by value, so the caller's own copy stays as it was.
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
    // The only uncertainty setter here that returns a result; test the bool before relying on the
    // new type.
    bool SetErrorUncertaintyType(unsigned input, ZData::ErrorUncertaintyType::Enum type) override {
        return ZDataBundle::SetErrorUncertaintyType(input, type);
    }
    ZNumberFormatter
    GetNumberFormatterForInputError(unsigned input, ZData::ErrorUncertaintyValue::Enum which) const override {
        return ZDataBundle::GetNumberFormatterForInputError(input, which);
    }
    void SetNumberFormatterForInputError(unsigned input, const ZNumberFormatter &formatter) override {
        ZDataBundle::SetNumberFormatterForInputError(input, formatter);
    }
    // Meant to be followed by ResumeAlignment, whose argument says whether to align again. Code
    // that leaves early between the two must still make the second call.
    void PauseAlignment() override { ZDataBundle::PauseAlignment(); }
    void ResumeAlignment(bool realign) override { ZDataBundle::ResumeAlignment(realign); }
    bool IsAlignmentComplete() const override { return ZDataBundle::IsAlignmentComplete(); }
    // The core calls this GetLastBundleAlignedIndex. It is an index and not a count, so the number
    // of rows should be taken from GetAlignedDataSize.
    unsigned GetLastAlignedIndex() const override { return ZDataBundle::GetLastBundleAlignedIndex(); }
    void ShowBundleDiagram(IDiagramScene *scene, unsigned colour) override {
        ZDataBundle::ShowBundleDiagram(scene, colour);
    }
    void SetSelectionScope(const ExperimentUID &id) override { ZDataBundle::SetSelectionScope(id); }
    // Reads back what SetSelectionScope stored, though the core's getter has a longer name,
    // GetSelectionScopeID.
    ExperimentUID GetSelectionScope() const override { return ZDataBundle::GetSelectionScopeID(); }
    // Limits given as row numbers. Beware of the similar form below, which takes limits as data
    // values: 2 and 5 are rows here, whereas ZDataValue(2.0) and ZDataValue(5.0) are quantities.
    ZSelection AddSelection(unsigned input, unsigned first, unsigned last) override {
        return ZDataBundle::AddSelection(input, first, last);
    }
    // The limits are non-const references, so they must be variables, and the call may change
    // them.
    ZSelection AddSelection(unsigned input, ZDataValue &low, ZDataValue &high) override {
        return ZDataBundle::AddSelection(input, low, high);
    }
    // The form without limits; the selection that was made is described by the returned object.
    ZSelection AddSelection(unsigned input) override { return ZDataBundle::AddSelection(input); }
    // The row comes first and the input second, the reverse of most functions here. Both are
    // unsigned, so swapped arguments compile without complaint: (5, 0) asks about row 5 of x.
    bool IsDataManuallySelected(unsigned index, unsigned input) const override {
        return ZDataBundle::IsDataManuallySelected(index, input);
    }
    void SetFrameMode(ZData::FrameMode::Enum mode) override { ZDataBundle::SetFrameMode(mode); }
    ZData::FrameMode::Enum GetFrameMode() const override { return ZDataBundle::GetFrameMode(); }
    ExperimentUID GetBundleID() const override { return ZDataBundle::GetBundleID(); }

    // The constructor calls this with 3, so that is the mode in force until someone sets another.
    void SetGenericTokenMode(int mode) override { ZDataBundle::SetGenericTokenMode(mode); }
    int GetGenericTokenMode() const override { return ZDataBundle::GetGenericTokenMode(); }
    // Comes too late to affect the constructor, which has already linked the two inputs as
    // partners for statistics if these were not disabled then.
    void DisableBundleStatistics() override { ZDataBundle::DisableBundleStatistics(); }
    ZStatisticsInfo GetStatistics(unsigned input) override { return ZDataBundle::GetStatistics(input); }
    ZData::DataError::Enum GetTypicalDataRangeForInput(unsigned input, ZDataValue &minimum,
                                                       ZDataValue &maximum) const override {
        return ZDataBundle::GetTypicalDataRangeForInput(input, minimum, maximum);
    }
    void LockInputDataSetTracking(unsigned input) override { ZDataBundle::LockInputDataSetTracking(input); }
    void UnlockInputDataSetTracking(unsigned input) override { ZDataBundle::UnlockInputDataSetTracking(input); }
    bool IsInputTrackingDataSets(unsigned input) const override { return ZDataBundle::IsInputTrackingDataSets(input); }
    // Connects by token. ConnectToNaturalIndependent uses another core form instead, which takes
    // the input object, a source and a set.
    void ConnectInputToData(unsigned input, const ZDataToken &token) override {
        ZDataBundle::ConnectInputToData(input, token);
    }
    void DisconnectInputFromData(unsigned input) override { ZDataBundle::DisconnectInputFromData(input); }
    // Asks about the source only; IsInputConnectedToData below is a question of its own. The
    // offset functions use the input's data connection before they move a run.
    bool IsInputConnectedToDataSource(unsigned input) const override {
        return ZDataBundle::IsInputConnectedToDataSource(input);
    }
    bool IsInputConnectedToData(unsigned input) const override { return ZDataBundle::IsInputConnectedToData(input); }
    bool IsInputConnectedToDateTime(unsigned input) const override {
        return ZDataBundle::IsInputConnectedToDateTime(input);
    }
    // Can be null. SnapshotData tests for this first and treats an input without a source as one
    // to try, not as a shared column.
    ZData::IDataSource *GetDataSourceAccess(unsigned input) const override {
        return ZDataBundle::GetDataSourceAccess(input);
    }
    // Decides several paths in this class: Time makes an input the time side of an offset pair,
    // and Time, Index and Frequency keep an input out of a snapshot.
    ZData::DataSourceType::Enum GetSourceTypeOfInput(unsigned input) const override {
        return ZDataBundle::GetSourceTypeOfInput(input);
    }
    ZDataToken GetDataTokenForInput(unsigned input) const override { return ZDataBundle::GetDataTokenForInput(input); }
    // Goes to a separate core form, with the caller deciding whether recoverable data counts; the
    // form without the flag leaves that to the core.
    ZDataToken GetDataTokenForInput(unsigned input, bool includeRecoverable) const override {
        return ZDataBundle::GetDataTokenForInput(input, includeRecoverable);
    }
    // The change can be refused, so look at the returned error and read the unit back with
    // GetCurrentUnitForInput if it matters.
    ZData::DataError::Enum SetUnitForInput(unsigned input, ZData::UnitType::Enum unit) override {
        return ZDataBundle::SetUnitForInput(input, unit);
    }
    ZData::UnitType::Enum GetCurrentUnitForInput(unsigned input) const override {
        return ZDataBundle::GetCurrentUnitForInput(input);
    }
    // Makes two core calls: the first fills the name and the second supplies the returned unit.
    // The first call's own result is not used.
    ZData::UnitType::Enum GetCurrentUnitForInput(unsigned input, QString &name) const override {
        ZDataBundle::GetCurrentUnitForInput(input, name);
        return ZDataBundle::GetCurrentUnitForInput(input);
    }
    ZData::IDataInfo *GetInputDataInfo(unsigned input) const override { return ZDataBundle::GetInputDataInfo(input); }
    // A null answer is possible for an input whose source is not a measurement, so test it before
    // use.
    ZData::IDataMeasurement *GetDataMeasurementAccess(unsigned input) const override {
        return ZDataBundle::GetDataMeasurementAccess(input);
    }
    ZData::ISensorMeasurement *GetSensorMeasurementAccess(unsigned input) const override {
        return ZDataBundle::GetSensorMeasurementAccess(input);
    }
    bool IsInputARunTrackedMeasurement(unsigned input) const override {
        return ZDataBundle::IsInputARunTrackedMeasurement(input);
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
    QString GetQualifiedUnitNameForInput(unsigned input, ZData::NamingQualifierMask::Enum mask) const override {
        return ZDataBundle::GetQualifiedUnitNameForInput(input, mask);
    }
    bool IsDiscreteData() const override { return ZDataBundle::IsDiscreteData(); }
    bool IsActivelyCollectingData() const override { return ZDataBundle::IsActivelyCollectingData(); }
    bool IsActivelyReplayingData() const override { return ZDataBundle::IsActivelyReplayingData(); }
    bool ProcessAdapterToken(unsigned input, const ZAdapterToken &token) override {
        return ZDataBundle::ProcessAdapterToken(input, token);
    }
    // The token is an output and is meaningful only when the answer is true. ProcessAdapterToken,
    // by contrast, takes its token as const and acts on the input.
    bool QueryAdapterToken(unsigned input, ZData::DataAdapterType::Enum type, ZAdapterToken &token) const override {
        return ZDataBundle::QueryAdapterToken(input, type, token);
    }
    // Not const, so a bundle cannot be saved through a const reference.
    void Save(QDomElement &element) override { ZDataBundle::Save(element); }
    void Open(QDomElement &element) override { ZDataBundle::Open(element); }
    // The constructor turns this on and sets a preview length of 25 right after it; a caller who
    // wants other values has to set them after construction.
    void SetUsePreviewAdapters(bool use) override { ZDataBundle::SetUsePreviewAdapters(use); }
    void SetPreviewLength(int points) override { ZDataBundle::SetPreviewLength(points); }
    bool IsReportingRealignment() const override { return ZDataBundle::IsReportingRealignment(); }
    void SetTwoDimensionalMode(int mode) override { ZDataBundle::SetTwoDimensionalMode(mode); }
    int GetTwoDimensionalMode() const override { return ZDataBundle::GetTwoDimensionalMode(); }

    // Two after a successful construction and zero after a failed one. The constructor and
    // RequestInterpolatedValuesForInputAt call the core's version directly, so an override further
    // down does not affect them.
    unsigned GetNumberOfInputs() const override { return ZDataBundle::GetNumberOfInputs(); }
    // Unsigned, so test for 0 before subtracting from it. Snapshots use this as the first estimate
    // of how many rows to copy.
    quint32 GetAlignedDataSize() const override { return ZDataBundle::GetAlignedDataSize(); }
    // Queues the rows up to the larger of the two inputs' sizes, then aligns them; nothing
    // without data.
    void CompleteAlignment() override;
    // Rows that both inputs really hold, previews left out; 0 when the inputs are missing.
    unsigned GetAlignedNonPreviewDataSize() const override;
    ZData::DataError::Enum GetDataPoint(unsigned index, ZDataValue &x, ZDataValue &y) const override;
    ZData::DataError::Enum GetDataPoint(unsigned index, ZStringValue &x, ZStringValue &y) const override;
    // On return the count equals the length of both vectors, also after an error found before
    // reading, when it is 0. Fewer rows than asked for is normal near the end of the data.
    ZData::DataError::Enum GetDataPointRangeAtIndex(unsigned start, unsigned &count, QVector<ZDataValue> &x,
                                                    QVector<ZDataValue> &y) const override;
    // Takes a position on the x axis, not a row, so it can be asked for places between recorded
    // points. NoDataConnection means that there is no y input.
    ZData::DataError::Enum EvaluateAt(const ZDataValue &x, ZDataValue &y) const override;
    ZData::DataError::Enum GetCurrentDataPoint(ZDataValue &x, ZDataValue &y) const override;
    // Empties both values before anything else, so after ValueNotFound they hold nothing.
    ZData::DataError::Enum GetCurrentPreviewPoint(ZDataValue &x, ZDataValue &y) const override;
    // Returns nothing, so the values do not come back from this call;
    // CancelInterpolatedValuesRequest withdraws the request. An input index out of range is
    // ignored.
    void RequestInterpolatedValuesForInputAt(ZData::InterpolationMethod::Enum method, const ZDataValue &x,
                                             unsigned input) override;
    void CancelInterpolatedValuesRequest() override { ZDataBundle::CancelInterpolatedValuesRequest(); }
    bool BundleHasRegularInterval() const override;
    double GetBundleRegularInterval() const override;
    // Returns the index of the input that was open, or -1 when there is nothing to do: both inputs
    // connected, neither connected, no repository, or a natural variable of a kind it does not
    // handle.
    int ConnectToNaturalIndependent() override;
    // The format has %1 for the run's name and %2 for the snapshot number. The number argument is
    // something else: it goes unchanged to the new set.
    ZData::DataError::Enum SnapshotData(ExperimentUID &id, unsigned number, const QString &format) override;
    // One input's rows as a new run of its measurement in the group given.
    ZData::DataError::Enum CreateSnapshotDataSet(ExperimentUID &id, unsigned input, const QString &name,
                                                 ZData::DataParameter::DataGroup::Enum group, unsigned number);

    // Beside a time input, offsets move the other input's run in time.
    ZData::DataError::Enum OffsetInputData(unsigned input, double offset) override;
    // Adds to the offset the run already has, so calling it twice with 5 moves the run by 10.
    // OffsetInputData sets the whole offset, and calling that twice with 5 leaves 5.
    ZData::DataError::Enum OffsetInputDataByDelta(unsigned input, double delta) override;
    // Worth asking first: OffsetInputData and OffsetInputDataByDelta do not make this check
    // themselves.
    bool CanOffsetInputData(unsigned input) const override;
    // NaN means that the offset could not be expressed in the time input's unit; a time input
    // whose partner has no run starts from 0.
    double GetCurrentOffsetValueForInput(unsigned input) const override;

    double GetDateTimeToRelativeTimeConversion(unsigned input) const override {
        return ZDataBundle::GetDateTimeToRelativeTimeConversion(input);
    }
    // The error of the input's value at the index, of the given side; empty where there is none.
    ZDataValue GetErrorUncertaintyValueAtIndexFromInput(unsigned input, unsigned index,
                                                        ZData::ErrorUncertaintyValue::Enum which) const override {
        return ZDataBundle::GetErrorUncertaintyValueAtIndexFromInput(input, index, which);
    }
    bool GetErrorVisibility(unsigned input) const override { return ZDataBundle::GetErrorVisibility(input); }
    void SetErrorVisibility(unsigned input, bool visible) override {
        ZDataBundle::SetErrorVisibility(input, visible);
    }
    // The nearest-point search, made on first use; its answers are raised as FindNearestPointComplete.
    ZNearestDataPoint *GetNearestDataPointObject();
    // Returns before there is an answer to use; listen to FindNearestPointComplete for it.
    // Repeated calls share one search object.
    void StartFindNearestDataPoint(double x, double y, double xScale, double yScale, bool skip) override;
    void StopFindNearestDataPoint() override;
    // Called by the search through a delegate and not meant for other callers. The bundle argument
    // is ignored, because listeners are given this bundle as the sender.
    void OnFindNearestPointComplete(ZData::IDataBundle &bundle, ZData::ZFindNearestPointEventArgs &args);

    // ---- selections and editing (ZDataBundle2DSelections.cpp) ----
    bool AnyInputHasSelections() const override { return ZDataBundle::AnyInputHasSelections(); }
    unsigned GetNumberOfSelections(unsigned input) const override { return ZDataBundle::GetNumberOfSelections(input); }
    bool IsInputUsingSelections(unsigned input) const override { return ZDataBundle::IsInputUsingSelections(input); }
    // The base list; for x beside a time input with an empty set, the time selection alone.
    QVector<ZSelection> GetSelectionList(unsigned input) const override;
    // A value selection on each of two inputs, handed to the selection thread as a pair.
    void AddSelections(unsigned i, ZDataValue &low1, ZDataValue &high1, ZSelection &selection1, unsigned j,
                       ZDataValue &low2, ZDataValue &high2, ZSelection &selection2) override;
    // An infinite selection on x.
    void AddSelections(ZSelection &selection1, ZSelection &selection2) override;
    // Updates an existing pair, each selection together with its input's index; AddSelections
    // above is the call for making one.
    void UpdateSelections(unsigned i, ZSelection &selection1, unsigned j, ZSelection &selection2, bool force) override;
    // Pairs the inputs' current value selections again after the data changed under them.
    void UpdateSelections() override;
    // Stores the selection with its begin, end and middle points.
    void UpdateSelection(unsigned input, ZSelection &selection, bool force) override;
    void DeleteSelection(unsigned input, const ExperimentUID &id) override;
    void DeleteSelections(const ExperimentUID &unused, const ExperimentUID &id) override;
    // A reference to the member, so it shows later changes and must not be kept beyond the
    // bundle's life. Copy it to hold on to one state.
    const ZSelection &GetTimeSelection() const { return mTimeSelection; }
    ZData::DataError::Enum ExcludeCurrentSelection() override;
    ZData::DataError::Enum IncludeCurrentSelection() override;
    bool CanDeleteData() const override;
    // True as soon as one of the inputs has excluded data; the current selection is not
    // considered, unlike in the two functions that follow.
    bool HasExcludedData() const override { return AnyInputHasExcludedData(); }
    bool CurrentSelectionHasExcludedData() const override;
    bool CurrentSelectionHasNonExcludedData() const override;
    ZData::DataError::Enum DeleteSelectedData() override;
    ZData::DataError::Enum DeleteExcludedData() override;
    ZData::DataError::Enum ReverseLastDeleteData() override;
    // This and ReverseLastInclude call the same function, so either one takes back the latest
    // transaction, whether it excluded or included data. To undo an exclusion made before an
    // inclusion, two calls are needed.
    ZData::DataError::Enum ReverseLastExclude() override { return ReverseLastIncludeExcludeTransaction(); }
    ZData::DataError::Enum ReverseLastInclude() override { return ReverseLastIncludeExcludeTransaction(); }

    // ---- prediction runs (ZDataBundle2DPrediction.cpp) ----
    // Points a user predicts are appended to a run of the prediction group that the inputs show.
    // Makes a prediction run of the inputs' measurements and connects the inputs to it.
    virtual void CreateAndConnectToPredictionDataSets();
    virtual ZData::DataError::Enum AppendPredictionData(const ZDataValue &x, const ZDataValue &y);
    // Takes whole lists, so many points can be one append and be taken back by one reversal. The
    // lists are non-const references, so do not count on them being unchanged afterwards.
    virtual ZData::DataError::Enum AppendPredictionData(QVector<ZDataValue> &xs, QVector<ZDataValue> &ys);
    // Removes the points of the last append; NoError with none left.
    virtual ZData::DataError::Enum ReverseLastPredictionDataAppend();
    // Deletes the prediction run the y input shows, recoverably.
    virtual ZData::DataError::Enum DeleteCurrentPredictionDataSets();
    // Gives no result. GetDeletedPredictionSets shows beforehand whether there is a run left to
    // recover.
    virtual void ReverseLastPredictionDataSetsDelete();
    void NotifyRecoverableDataSetPermanentlyDeleted(ZRecoverableDataListener &listener,
                                                    ZData::ZDataSetDeletedEventArgs &args) override;
    // Appends still to be taken back, and prediction runs still to be recovered.
    std::size_t GetPredictionAppendCount() const { return mPredictionAppends.size(); }
    // A reference to the live list, newest last. It changes with later deletions and recoveries,
    // so do not keep iterators into it across such calls.
    const std::vector<ExperimentUID> &GetDeletedPredictionSets() const { return mDeletedPredictionSets; }

protected:
    // Gives the core this object as its interface. The constructor already hands it to both inputs
    // for their statistics, so the inputs hold a reference to the bundle and must not outlive it.
    ZData::IDataBundle &GetBundleInterface() override { return *this; }
    // Ends the search thread: a kind built on this one calls it first when it is destroyed.
    void DeleteNearestDataPointObject();
    // Once for each input whose data the selection selects.
    void RaiseSelectionEvent(BundleSelectionEvent::Enum event, ZData::ZSelectionEventArgs &args) override;

private:
    // Input 0 and 1; null once the inputs are gone.
    ZDataInput *mX = nullptr;
    // Set and cleared together with mX, yet both are tested before use, since a bundle whose
    // inputs could not be made has neither. The core owns the inputs; these are plain pointers and
    // must not be deleted here.
    ZDataInput *mY = nullptr;
    // Its thread reads this bundle: it goes first when the bundle is destroyed.
    std::unique_ptr<ZNearestDataPoint> mNearestPoint;
    // x's value selection when x is the time measurement.
    ZSelection mTimeSelection;
    // One input's rows written by a prediction append, by the input's own indices.
    struct PredictionEntry {
        ZDataInput *mInput; // the bundle's
        // Kept for each input separately because the two columns can have different lengths, so
        // one append may land on different rows in x and in y.
        quint32 mFirst;
        quint32 mLast;
    };
    struct PredictionAppend {
        ExperimentUID mID;
        // The rows of one append are kept together, so that taking it back removes a point's x and
        // y in the same step.
        std::vector<PredictionEntry> mEntries;
    };
    std::vector<PredictionAppend> mPredictionAppends; // newest last, no depth limit
    std::vector<ExperimentUID> mDeletedPredictionSets; // newest last
    // Appends (row or x, value) pairs to the input and describes what was written.
    ZData::DataError::Enum AppendPredictionTo(ZDataInput &input, QVector<ZDataValue> &xs, QVector<ZDataValue> &ys,
                                              PredictionEntry &entry);
    // Tells prediction runs from recorded ones, so that predicted points are not written into a
    // user's measured data.
    bool IsPredictionSet(const ZDataInput &input) const;
    // Makes the selection's id when it has none, its set and the input's adapter when missing.
    void PrepareSelectionSet(unsigned input, ZSelection &selection);
    // The first user value selection of the input's set, or an empty one.
    ZSelection FirstValueSelection(unsigned input) const;
};
