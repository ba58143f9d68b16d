/*
 * Joins two bases into one bundle: the IDataBundleCurveFit interface that users call, and the
 * ZDataBundle core that holds the state common to bundles. Calls take one of three routes: general
 * bundle settings and queries go to the core, the fit methods go to the engine in mFit, and
 * operations that need rows, inputs or selections get a fixed answer on the spot. To use it, set
 * an input bundle and a function, call EvaluateFit, wait for the finished report, then draw the
 * curve through EvaluateAt. The three routes share no state in this class beyond mFit.
 */
#pragma once

#include "data/bundles/IDataBundleCurveFit.h"
#include "data/bundles/ZDataBundle.h"

#include "data/core/ZStatisticsInfo.h"

#include <memory>

// A forward declaration is enough for the pointer member, but the type is incomplete in this
// header. Methods that call into the engine therefore have their bodies in the source file, and
// moving one inline would need the engine's header here.
class ZCurveFit;

// A bundle of a curve fitted to the points of a two-input bundle. It holds no data and no inputs:
// it owns the curve-fit engine, forwards the owner's settings and requests to it, and evaluates
// the fitted function at any x so that a graph draws the curve like any other bundle. The engine
// reports progress and finished fits back here on the GUI thread. Made and deleted by the
// repository for its owner; GUI thread.
class ZDataBundleCurveFit : public ZDataBundle, public ZData::IDataBundleCurveFit {
public:
    // Explicit, so that an owner pointer is not silently converted into a bundle. The engine is
    // created along with the bundle, so the fit methods can be used as soon as construction ends.
    explicit ZDataBundleCurveFit(ZData::IDataBundleOwner *owner);
    // Has to be defined where ZCurveFit is complete, because destroying the unique_ptr deletes the
    // engine. A defaulted destructor in this header would not compile in files that see only the
    // forward declaration.
    ~ZDataBundleCurveFit() override;

    int GetBundleType() const override { return 4; }

    // ---- the rest of ZData::IDataBundle, forwarded to the core; no selections ----
    bool IsBundleEmpty() const override { return ZDataBundle::IsBundleEmpty(); }
    // The ZDataBundle:: qualifier in this and the following forwards is essential. It calls the
    // core's version directly, whereas the bare name would find this override again and recurse
    // until the stack runs out.
    ZData::ZAlignmentMode::Enum GetAlignmentMode() const override { return ZDataBundle::GetAlignmentMode(); }
    void SetAlignmentMode(ZData::ZAlignmentMode::Enum mode) override { ZDataBundle::SetAlignmentMode(mode); }
    int GetAlignedLengthMode() const override { return ZDataBundle::GetAlignedLengthMode(); }
    void SetAlignedLengthMode(int mode) override { ZDataBundle::SetAlignedLengthMode(mode); }
    bool ContainsMatch(const ZDataToken &token, ZData::MatchCriteria::Enum criteria) const override {
        return ZDataBundle::ContainsMatch(token, criteria);
    }
    void SyncTokenUnit(ZDataToken &token) const override { ZDataBundle::SyncTokenUnit(token); }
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
    int GetPreviewLength() const override { return ZDataBundle::GetPreviewLength(); }
    // The core uses another name for this query, UsesPreviewAdapters, while the setter further
    // down has the same name on both sides. A search for the getter's name alone misses the core's
    // half.
    bool GetUsePreviewAdapters() const override { return ZDataBundle::UsesPreviewAdapters(); }
    void SetPreviewOption(bool option) override { ZDataBundle::SetPreviewOption(option); }
    bool GetPreviewOption() const override { return ZDataBundle::GetPreviewOption(); }
    void SetDataAccessDuringReplay(bool access) override { ZDataBundle::SetDataAccessDuringReplay(access); }
    bool IsDataAccessDuringReplay() const override { return ZDataBundle::IsDataAccessDuringReplay(); }
    bool IsReportingFlaggedChange() const override { return ZDataBundle::IsReportingFlaggedChange(); }
    // The two overloads differ only in the type of value, and that type selects the core's number
    // or text version. Look at the returned error before using value, since this layer neither
    // clears nor checks it.
    ZData::DataError::Enum GetDataFromInput(unsigned input, unsigned index,
                                            ZDataValue &value) const override {
        return ZDataBundle::GetDataFromInput(input, index, value);
    }
    ZData::DataError::Enum GetDataFromInput(unsigned input, unsigned index,
                                            ZStringValue &value) const override {
        return ZDataBundle::GetDataFromInput(input, index, value);
    }
    // count is a reference handed straight to the core, so it can differ after the call from what
    // was passed in. Use the value it has afterwards, and do not reuse the variable for a second
    // request without setting it again.
    ZData::DataError::Enum GetDataRangeAtIndexFromInput(unsigned input, unsigned first, unsigned &count,
                                                        QVector<ZDataValue> &values) const override {
        return ZDataBundle::GetDataRangeAtIndexFromInput(input, first, count, values);
    }
    ZData::DataError::Enum GetDataRangeAtIndexFromInput(unsigned input, unsigned first, unsigned &count,
                                                        QVector<ZStringValue> &values) const override {
        return ZDataBundle::GetDataRangeAtIndexFromInput(input, first, count, values);
    }
    // Unlike the QVector versions, this one takes a bare pointer that carries no size. The caller
    // must supply a buffer with room for the count it asks for, because nothing here can check or
    // enlarge it.
    ZData::DataError::Enum ReadDataRangeFromInput(unsigned input, unsigned first, unsigned &count,
                                                  ZDataValue *values) const override {
        return ZDataBundle::ReadDataRangeFromInput(input, first, count, values);
    }
    void ReadFromInputHeld(unsigned input, const std::function<void()> &read) const override {
        ZDataBundle::ReadFromInputHeld(input, read);
    }
    unsigned GetDataSizeForInput(unsigned input) const override {
        return ZDataBundle::GetDataSizeForInput(input);
    }
    ZData::DataError::Enum FindClosestDataValueInInput(unsigned input, const ZDataValue &target, bool above,
                                                       ZDataValue &value, ZStringValue &text, unsigned &index,
                                                       bool &beyond) const override {
        return ZDataBundle::FindClosestDataValueInInput(input, target, above, value, text, index, beyond);
    }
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
    void SetAllInputsTrackingModeForLatestDataSet(int mode) override {
        ZDataBundle::SetAllInputsTrackingModeForLatestDataSet(mode);
    }
    int GetAllInputsTrackingModeForLatestDataSet() const override {
        return ZDataBundle::GetAllInputsTrackingModeForLatestDataSet();
    }
    bool IsInputDataEditable(unsigned input) const override {
        return ZDataBundle::IsInputDataEditable(input);
    }
    bool IsInputDataSortedAsceding(unsigned input) const override {
        return ZDataBundle::IsInputDataSortedAsceding(input);
    }
    ZData::DataError::Enum GetDefaultDataRangeForInput(unsigned input, ZDataValue &minimum,
                                                       ZDataValue &maximum) const override {
        return ZDataBundle::GetDefaultDataRangeForInput(input, minimum, maximum);
    }
    // Beside the error code there is a second result, invalid, which GetDefaultDataRangeForInput
    // does not have. Callers need to look at both before they use minimum and maximum.
    ZData::DataError::Enum GetDataRangeForInput(unsigned input, ZDataValue &minimum, ZDataValue &maximum,
                                                bool &invalid) const override {
        return ZDataBundle::GetDataRangeForInput(input, minimum, maximum, invalid);
    }
    ZDataToken GetPersistableDataTokenForInput(unsigned input) const override {
        return ZDataBundle::GetPersistableDataTokenForInput(input);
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
    ZNumberFormatter GetCurrentNumberFormatterForInput(unsigned input) const override {
        return ZDataBundle::GetCurrentNumberFormatterForInput(input);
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
    // Not const, unlike the plain queries around it, so it cannot be called through a const
    // bundle. The answer comes back in the caller's list, which is passed on as it is, with any
    // entries it already holds.
    void GetImmediateStats(unsigned input, QList<ZPhysicalQuantity> &statistics) override {
        ZDataBundle::GetImmediateStats(input, statistics);
    }
    void RequestStatisticsEvent(unsigned input) override { ZDataBundle::RequestStatisticsEvent(input); }
    void RecalculateStats(unsigned input) override { ZDataBundle::RecalculateStats(input); }
    void DoNotCalculateStats(unsigned input, bool suppress) override {
        ZDataBundle::DoNotCalculateStats(input, suppress);
    }
    bool InputIsSingleValueType(unsigned input) const override {
        return ZDataBundle::InputIsSingleValueType(input);
    }
    bool InputIsMeasurementType(unsigned input) const override {
        return ZDataBundle::InputIsMeasurementType(input);
    }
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
    // This and the next two accessors return bare pointers straight from the core, with no check
    // on the way. Test the result for null before use.
    ZData::ICalculationMeasurement *GetCalculationMeasurementAccess(unsigned input) const override {
        return ZDataBundle::GetCalculationMeasurementAccess(input);
    }
    ZData::IUserEnteredDataMeasurement *GetUserEnteredDataMeasurementAccess(unsigned input) const override {
        return ZDataBundle::GetUserEnteredDataMeasurementAccess(input);
    }
    ZData::ISingleValueDataSource *GetSingleValueAccess(unsigned input) const override {
        return ZDataBundle::GetSingleValueAccess(input);
    }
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
    void SetErrorUncertainty(unsigned input, ZData::ErrorUncertaintyValue::Enum which,
                             double value) override {
        ZDataBundle::SetErrorUncertainty(input, which, value);
    }
    // Tokens for uncertainties come in two forms: the one currently set, read here, and a default
    // one from GetDefaultErrorUncertaintyDataToken. Only the current one has a setter in this
    // class.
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
    // Pausing and resuming are separate calls with no guard object, so a caller that pauses must
    // also resume on its early exits. The realign flag given to ResumeAlignment reaches the core
    // unchanged.
    void PauseAlignment() override { ZDataBundle::PauseAlignment(); }
    void ResumeAlignment(bool realign) override { ZDataBundle::ResumeAlignment(realign); }
    void CompleteAlignment() override { ZDataBundle::CompleteAlignment(); }
    bool IsAlignmentComplete() const override { return ZDataBundle::IsAlignmentComplete(); }
    // The core's method is called GetLastBundleAlignedIndex, so a change of the name on either
    // side has to be matched in this line.
    unsigned GetLastAlignedIndex() const override { return ZDataBundle::GetLastBundleAlignedIndex(); }
    void ShowBundleDiagram(IDiagramScene *scene, unsigned colour) override {
        ZDataBundle::ShowBundleDiagram(scene, colour);
    }
    // Returns a default-constructed id whatever was given to SetSelectionScope, which hands its id
    // to the core only. Code that compares scopes will not find that id through this getter.
    ExperimentUID GetSelectionScope() const override { return ExperimentUID(); }
    // The AddSelection overloads store nothing and return a default-constructed ZSelection. A
    // caller must not take the returned object as proof that a selection exists:
    // GetNumberOfSelections stays 0 and GetSelectionList stays empty.
    ZSelection AddSelection(unsigned, unsigned, unsigned) override { return ZSelection(); }
    ZSelection AddSelection(unsigned, ZDataValue &, ZDataValue &) override { return ZSelection(); }
    ZSelection AddSelection(unsigned) override { return ZSelection(); }
    // These updates and deletions do nothing, and the ZSelection and ZDataValue references passed
    // in keep the contents they had. Code that walks over several bundles can call them here
    // without first asking for the bundle's type.
    void UpdateSelection(unsigned, ZSelection &, bool) override {}
    void DeleteSelection(unsigned, const ExperimentUID &) override {}
    void AddSelections(unsigned, ZDataValue &, ZDataValue &, ZSelection &, unsigned, ZDataValue &, ZDataValue &,
                       ZSelection &) override {}
    void AddSelections(ZSelection &, ZSelection &) override {}
    void UpdateSelections(unsigned, ZSelection &, unsigned, ZSelection &, bool) override {}
    void DeleteSelections(const ExperimentUID &, const ExperimentUID &) override {}
    bool IsDataManuallySelected(unsigned, unsigned) const override { return false; }
    void SetFrameMode(ZData::FrameMode::Enum mode) override { ZDataBundle::SetFrameMode(mode); }
    ZData::FrameMode::Enum GetFrameMode() const override { return ZDataBundle::GetFrameMode(); }
    ExperimentUID GetBundleID() const override { return ZDataBundle::GetBundleID(); }

    // ---- the fit ----
    void SetInputBundle(ZData::IDataBundle2D *input) override;
    // Asks the engine each time instead of keeping a pointer in the bundle, so there is no second
    // copy that could fall out of step. Null means that there is no engine or that the engine has
    // no input bundle.
    ZData::IDataBundle2D *GetInputBundle() const override;
    // The name is taken from the input bundle's data source and not from an input of this bundle,
    // which has none. An empty string is therefore a normal answer before an input bundle is set.
    QString GetIndependentInputShortName() const override;
    void SetFunction(ZData::IDataCurveFitFunction *function) override;
    // Null is a normal answer and the one condition under which EvaluateAt refuses to work. Check
    // it before relying on the curve.
    ZData::IDataCurveFitFunction *GetFunction() const override;
    // Carries parameters only. To put back a stored fit together with its outcome use
    // SetResultsFromOpen, which hands the engine the error code in the same call.
    void SetParams(const ZData::CurveFit::ParamList &parameters) override;
    void SetResultsFromOpen(const ZData::CurveFit::ParamList &parameters, ZData::CurveFit::Error error) override;
    // Returned by value, so adding or removing entries in the result leaves the engine's list as
    // it is. Changes have to go back through SetParams. Each EvaluateAt call fetches this list
    // too, once for every x.
    ZData::CurveFit::ParamList GetParams() const override;
    bool GetIgnorePreviewData() const override;
    void SetIgnorePreviewData(bool ignore) override;
    void SetMaxIterations(unsigned int iterations) override;
    // A result of 0 is also what a bundle without an engine reports, for instance while
    // BundleDeleted is being raised.
    unsigned int GetMaxIterations() const override;
    // USER_CANCELED (-1) without an engine.
    ZData::CurveFit::Error GetLastError() const override;
    // Gives 0.0 when there is no engine, which is also the value of a perfect fit: residuals of 0,
    // 0 and 0 have a mean square of 0. Read GetLastError along with it to tell the two apart. The
    // correlation coefficient below has the same fallback.
    double GetMeanSquaredError() const override;
    double GetLinearCorrelationCoefficient() const override;
    // Returns nothing, so the call does not tell whether a fit was running. IsFitting gives the
    // engine's present state.
    void CancelFit() override;
    bool IsFitting() const override;
    // Gives no result to the caller. The outcome is announced through CurveFitFinished, after
    // which GetLastError, GetParams and the two quality figures describe it.
    void EvaluateFit() override;
    // Describes the independent input of the input bundle, its input 0. GetInputDataInfo(0) on
    // this bundle is a different question, as it goes to this bundle's own core.
    ZData::IDataInfo *QueryIndependentInfo() override;
    // Called by the engine, not by users of the bundle. It passes the news on as a
    // BundleDataChanged event marked CurveFitComplete, by which a listener can tell a finished fit
    // from other data changes.
    void CurveFitFinished() override;
    // Also meant for the engine. The event pairs the progress value with the error code read at
    // that moment, and with no listener attached it is not even built.
    void UpdateProgress(unsigned int progress) override;

    // ---- the fitted function as a two-input bundle ----
    // The function at x with the engine's parameters; y empty where the value is not finite.
    // UndefinedResult (y untouched) without a function.
    ZData::DataError::Enum EvaluateAt(const ZDataValue &x, ZDataValue &y) const override;
    // No rows of its own: every read of points is refused.
    quint32 GetAlignedDataSize() const override { return ZDataBundle::GetAlignedDataSize(); }
    // A constant 0, so a loop over the non-preview rows runs zero times and never reaches the
    // refusing reads below.
    unsigned GetAlignedNonPreviewDataSize() const override { return 0; }
    ZData::DataError::Enum GetDataPoint(unsigned, ZDataValue &, ZDataValue &) const override { return Refused(); }
    ZData::DataError::Enum GetDataPoint(unsigned, ZStringValue &, ZStringValue &) const override { return Refused(); }
    // The count and both vectors stay as the caller left them. With count = 50 on entry it is
    // still 50 after the refusal, so a caller that skips the error code would take 50 points as
    // read.
    ZData::DataError::Enum GetDataPointRangeAtIndex(unsigned, unsigned &, QVector<ZDataValue> &,
                                                    QVector<ZDataValue> &) const override {
        return Refused();
    }
    ZData::DataError::Enum GetCurrentDataPoint(ZDataValue &, ZDataValue &) const override { return Refused(); }
    ZData::DataError::Enum GetCurrentPreviewPoint(ZDataValue &, ZDataValue &) const override { return Refused(); }
    // No snapshot is made and the id passed by reference is not filled in. It must not be used to
    // look up a data set after this error.
    ZData::DataError::Enum SnapshotData(ExperimentUID &, unsigned, const QString &) override { return Refused(); }
    // A request is dropped at once and this class sends no reply to it, so callers must not wait
    // for one. For a y between points use EvaluateAt, which answers directly at any x.
    void RequestInterpolatedValuesForInputAt(ZData::InterpolationMethod::Enum, const ZDataValue &, unsigned) override {}
    void CancelInterpolatedValuesRequest() override {}
    void StartFindNearestDataPoint(double, double, double, double, bool) override {}
    void StopFindNearestDataPoint() override {}
    // Read this before the interval below. The interval is 0.0 here, and a step count such as
    // range / interval would divide by zero.
    bool BundleHasRegularInterval() const override { return false; }
    double GetBundleRegularInterval() const override { return 0.0; }
    // Connects nothing and returns -1. Test for it before converting to the unsigned type that
    // input indices have, where it would become the largest value.
    int ConnectToNaturalIndependent() override { return -1; }
    // The mode passed in is ignored, while the getter below reads the core. Setting a mode and
    // reading it back therefore need not give the same number.
    void SetTwoDimensionalMode(int) override {}
    int GetTwoDimensionalMode() const override { return ZDataBundle::GetTwoDimensionalMode(); }
    // Gives a default-constructed value for any input and index, without looking at either. It has
    // no error code to warn the caller.
    ZDataValue GetErrorUncertaintyValueAtIndexFromInput(unsigned, unsigned,
                                                        ZData::ErrorUncertaintyValue::Enum) const override {
        return ZDataValue();
    }

    // ---- inputs: there are none, and none can be made ----
    unsigned AddDataInput(const ZDataToken &) override { return 0xFFFFFFFFu; }
    // AddDataInput returns 0xFFFFFFFF, which is not an index to store or count from: with a 32-bit
    // unsigned, adding 1 wraps it to 0. Handing it to this method or to the connection methods
    // below has no effect.
    void RemoveDataInput(unsigned) override {}
    void BeginBatchAdd() override {}
    void EndBatchAdd() override {}
    void ConnectInputToData(unsigned, const ZDataToken &) override {}
    void DisconnectInputFromData(unsigned) override {}
    void LockInputDataSetTracking(unsigned) override {}
    void UnlockInputDataSetTracking(unsigned) override {}
    bool IsInputTrackingDataSets(unsigned) const override { return false; }
    bool IsInputConnectedToDataSource(unsigned) const override { return false; }
    bool IsInputConnectedToData(unsigned) const override { return false; }
    // Unlike the connection queries just above, which are fixed at false, this one is answered by
    // the core.
    bool IsInputConnectedToDateTime(unsigned input) const override {
        return ZDataBundle::IsInputConnectedToDateTime(input);
    }
    // Refused with the same code as the reads of points, so a caller can treat the unit as
    // unchanged.
    ZData::DataError::Enum SetUnitForInput(unsigned, ZData::UnitType::Enum) override { return Refused(); }
    // The answers from here to IsActivelyReplayingData describe this bundle and not its input
    // bundle. They stay false even while the input bundle is collecting, so ask GetInputBundle
    // about live data.
    bool IsDiscreteData() const override { return false; }
    bool IsActivelyCollectingData() const override { return false; }
    bool IsActivelyReplayingData() const override { return false; }
    void SetGenericTokenMode(int mode) override { ZDataBundle::SetGenericTokenMode(mode); }
    int GetGenericTokenMode() const override { return ZDataBundle::GetGenericTokenMode(); }
    void DisableBundleStatistics() override { ZDataBundle::DisableBundleStatistics(); }
    // Returns a default-constructed object and starts no calculation. Statistics of the fitted
    // points have to be requested from the input bundle.
    ZStatisticsInfo GetStatistics(unsigned) override { return ZStatisticsInfo(); }
    ZData::DataError::Enum GetTypicalDataRangeForInput(unsigned input, ZDataValue &minimum,
                                                       ZDataValue &maximum) const override {
        return ZDataBundle::GetTypicalDataRangeForInput(input, minimum, maximum);
    }
    // Looks among this bundle's own inputs. The source behind the fitted points is reached through
    // GetInputBundle, the way GetIndependentInputShortName does it.
    ZData::IDataSource *GetDataSourceAccess(unsigned input) const override {
        return ZDataBundle::GetDataSourceAccess(input);
    }
    ZData::DataSourceType::Enum GetSourceTypeOfInput(unsigned input) const override {
        return ZDataBundle::GetSourceTypeOfInput(input);
    }
    ZDataToken GetDataTokenForInput(unsigned input) const override { return ZDataBundle::GetDataTokenForInput(input); }
    ZDataToken GetDataTokenForInput(unsigned input, bool includeRecoverable) const override {
        return ZDataBundle::GetDataTokenForInput(input, includeRecoverable);
    }
    ZData::UnitType::Enum GetCurrentUnitForInput(unsigned input) const override {
        return ZDataBundle::GetCurrentUnitForInput(input);
    }
    // Two calls to the core: the first is made for the name it receives by reference and its
    // return value is dropped, the second supplies the unit. Removing the first would leave name
    // without an answer from the core.
    ZData::UnitType::Enum GetCurrentUnitForInput(unsigned input, QString &name) const override {
        ZDataBundle::GetCurrentUnitForInput(input, name);
        return ZDataBundle::GetCurrentUnitForInput(input);
    }
    ZData::IDataInfo *GetInputDataInfo(unsigned input) const override { return ZDataBundle::GetInputDataInfo(input); }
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
    bool ProcessAdapterToken(unsigned input, const ZAdapterToken &token) override {
        return ZDataBundle::ProcessAdapterToken(input, token);
    }
    bool QueryAdapterToken(unsigned input, ZData::DataAdapterType::Enum type, ZAdapterToken &token) const override {
        return ZDataBundle::QueryAdapterToken(input, type, token);
    }
    double GetDateTimeToRelativeTimeConversion(unsigned input) const override {
        return ZDataBundle::GetDateTimeToRelativeTimeConversion(input);
    }
    void SetUsePreviewAdapters(bool use) override { ZDataBundle::SetUsePreviewAdapters(use); }
    void SetPreviewLength(int points) override { ZDataBundle::SetPreviewLength(points); }
    // The id goes to the core only. Selections stay unsupported whatever the scope, and
    // GetSelectionScope does not report it back.
    void SetSelectionScope(const ExperimentUID &id) override { ZDataBundle::SetSelectionScope(id); }
    bool IsReportingRealignment() const override { return ZDataBundle::IsReportingRealignment(); }
    // The count is the core's. AddDataInput in this class never reaches the core, so calling it
    // does not raise this number.
    unsigned GetNumberOfInputs() const override { return ZDataBundle::GetNumberOfInputs(); }
    bool AnyInputHasSelections() const override { return false; }
    unsigned GetNumberOfSelections(unsigned) const override { return 0; }
    QVector<ZSelection> GetSelectionList(unsigned) const override { return {}; }
    // The owner saves the fit itself and gives the results back with SetResultsFromOpen.
    void Save(QDomElement &) override {}
    // Leaves the bundle exactly as it was, so opening a document does not by itself restore a
    // function, parameters or an input bundle. The owner must set them again through the fit
    // methods.
    void Open(QDomElement &) override {}
    // No inputs, so no error bars.
    bool GetErrorVisibility(unsigned) const override { return false; }
    void SetErrorVisibility(unsigned, bool) override {}

protected:
    // Lets the core refer to this object through the interface type. As a virtual override it
    // works while this class's own destructor body runs, but no longer once the base destructor
    // has begun, so events that need it have to be raised before then.
    ZData::IDataBundle &GetBundleInterface() override { return *this; }

private:
    // Gives the refusing methods one common error code. It touches no output argument, and being
    // static it depends on no state of the bundle, so the refusal is the same before, during and
    // after a fit.
    static ZData::DataError::Enum Refused() { return ZData::DataError::InvalidOperation; }

    // Set in the constructor and cleared only in the destructor. The null checks in the fit
    // methods matter for calls that arrive during teardown, after the engine is gone but while
    // listeners can still reach the bundle.
    std::unique_ptr<ZCurveFit> mFit; // its destructor stops its worker and drops what it still sends
};
