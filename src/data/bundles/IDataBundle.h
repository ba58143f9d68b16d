#pragma once

#include "base/core/ExperimentUID.h"
#include "base/events/ZEvent.h"
#include "data/bundles/ZDataBundleEventArgs.h"
#include "data/core/ZDataAdapterTypes.h"
#include "data/core/ZDataDefs.h"

#include <QList>
#include <QString>
#include <QVector>

#include <functional>

class IDiagramScene;
class QDomElement;
class ZAdapterToken;
class ZDataSymbol;
class ZDataToken;
class ZDataValue;
class ZNumberFormatter;
class ZPhysicalQuantity;
class ZSelection;
class ZStringValue;
struct ZStatisticsInfo;

namespace ZData {

// Whoever asked the repository for a bundle and holds it until it releases it.
class IDataBundleOwner {
public:
    virtual ~IDataBundleOwner() = default;

    // Names the owner in the debug log.
    virtual QString GetBundleOwnerDescription() const = 0;
    // Whether the bundle may shift a snapshot's times by the offset it asks of the owner.
    virtual bool AllowsSnapshotTimeOffset() const { return false; }
    // Whether the bundle may follow a data source that replaces the one it reads.
    virtual bool AcceptsDataSourceReplacement(const ExperimentUID &oldID, const ExperimentUID &newID, bool flag) {
        Q_UNUSED(oldID)
        Q_UNUSED(newID)
        Q_UNUSED(flag)
        return true;
    }
};

namespace MatchCriteria {
enum Enum : int;
}
class ICalculationMeasurement;
class IDataInfo;
class IDataMeasurement;
class IDataSource;
class ISensorMeasurement;
class ISingleValueDataSource;
class IUserEnteredDataMeasurement;
class ZDataStatsEventArgs;
class ZErrorOptionsChangedEventArgs;
class ZFindNearestPointEventArgs;
class ZInterpolatedValuesResultArgs;
class ZSelectionEventArgs;
class ZSelectionUpdatedEventArgs;

// A data bundle as its owner sees it. Its events are raised on the GUI thread, only when they
// have subscribers, with the bundle's interface as sender; the statistics, nearest-point, error,
// selection and interpolation events are raised by the parts that own them.
class IDataBundle {
public:
    ZEvent<IDataBundle &, ZDataBundleDeletedEventArgs &> BundleDeleted;
    ZEvent<IDataBundle &, ZInputDataSourceDeletedEventArgs &> InputDataSourceDeleted;
    ZEvent<IDataBundle &, ZInputDataSourceTypeChangingEventArgs &> InputDataSourceChanging;
    ZEvent<IDataBundle &, ZInputDataSourceChangedEventArgs &> InputDataSourceChanged;
    ZEvent<IDataBundle &, ZInputDataSourceReplacedEventArgs &> InputDataSourceReplaced;
    ZEvent<IDataBundle &, ZInputDataSetChangedEventArgs &> InputDataSetChanged;
    ZEvent<IDataBundle &, ZInputUnitChangedEventArgs &> BaseUnitChanged;
    ZEvent<IDataBundle &, ZInputUnitChangedEventArgs &> DefaultUnitChanged;
    ZEvent<IDataBundle &, ZBundleDataChangedEventArgs &> BundleDataChanged;
    ZEvent<IDataBundle &, ZDataStatsEventArgs &> StatisticsChanged;
    ZEvent<IDataBundle &, ZFindNearestPointEventArgs &> FindNearestPointComplete;
    ZEvent<IDataBundle &, ZErrorOptionsChangedEventArgs &> ErrorOptionsChanged;
    ZEvent<IDataBundle &, ZInputDataSourceChangedEventArgs &> InputConnectedToDataSource;
    ZEvent<IDataBundle &, ZInputDataSourceChangedEventArgs &> InputDisconnectedFromDataSource;
    ZEvent<IDataBundle &, ZInputDataSetChangedEventArgs &> InputConnectedToDataSet;
    ZEvent<IDataBundle &, ZInputDataSetChangedEventArgs &> InputDisconnectedFromDataSet;
    ZEvent<IDataBundle &, ZInputDataSetChangedEventArgs &> InputTrackedNewDataSet;
    ZEvent<IDataBundle &, ZInputDataSetDeletedEventArgs &> InputDataSetDeleted;
    ZEvent<IDataBundle &, ZInputDataSetChangedEventArgs &> InputDataSetRecovered;
    ZEvent<IDataBundle &, ZInputDataSourceChangedEventArgs &> InputDataSourceRecovered;
    ZEvent<IDataBundle &, ZInputNumberFormatterChangedEventArgs &> InputNumberFormatterChanged;
    ZEvent<IDataBundle &, ZInputAdapterChangedEventArgs &> InputAdapterChanged;
    ZEvent<IDataBundle &, double &> MinimumBinValueChanged;
    ZEvent<IDataBundle &, double &> MaximumBinValueChanged;
    ZEvent<IDataBundle &, ZSelectionEventArgs &> SelectionAdded;
    ZEvent<IDataBundle &, ZSelectionUpdatedEventArgs &> SelectionUpdated;
    ZEvent<IDataBundle &, ZSelectionEventArgs &> SelectionActivated;
    ZEvent<IDataBundle &, ZSelectionEventArgs &> SelectionDeactivated;
    ZEvent<IDataBundle &, ZSelectionEventArgs &> SelectionDeleted;
    ZEvent<IDataBundle &, ZInterpolatedValuesResultArgs &> InterpolationCompleted;

    virtual ~IDataBundle() = default;
    virtual ExperimentUID GetBundleID() const = 0;
    // The bundle's settings and connections in the owner's element, and back.
    virtual void Save(QDomElement &element);
    virtual void Open(QDomElement &element);
    // 0 one-input, 1 two-dimensional, 2 n-input, 3 FFT, 4 curve fit, 5 histogram.
    virtual int GetBundleType() const = 0;

    // Selections on the inputs, as statistics ask about them; a kind of bundle whose inputs take
    // no selections has none.
    virtual bool AnyInputHasSelections() const { return false; }
    virtual unsigned GetNumberOfSelections(unsigned input) const {
        Q_UNUSED(input)
        return 0;
    }
    virtual QVector<ZSelection> GetSelectionList(unsigned input) const;
    virtual bool IsInputUsingSelections(unsigned input) const {
        Q_UNUSED(input)
        return false;
    }
    // The input's data source; null past the last input or for a bundle without sources.
    virtual IDataSource *GetDataSourceAccess(unsigned input) const {
        Q_UNUSED(input)
        return nullptr;
    }

    // What every kind answers, each forwarded by the kinds to their shared core. The bodies here are
    // the answers of a bundle without inputs or that does not take the operation (InvalidOperation,
    // false, 0, null, an empty token or formatter, nothing done): test doubles override what they need.
    virtual bool IsBundleEmpty() const;
    virtual bool IsDiscreteData() const;
    virtual ZData::ZAlignmentMode::Enum GetAlignmentMode() const;
    virtual void SetAlignmentMode(ZData::ZAlignmentMode::Enum mode);
    virtual int GetAlignedLengthMode() const;
    virtual void SetAlignedLengthMode(int mode);
    virtual int GetGenericTokenMode() const;
    virtual void SetGenericTokenMode(int mode);
    virtual bool ContainsMatch(const ZDataToken &token, ZData::MatchCriteria::Enum criteria) const;
    virtual void SyncTokenUnit(ZDataToken &token) const;
    virtual void SetLockAllInputs(bool lock);
    virtual bool AreAllInputsUnlocked() const;
    virtual void RespondToNewDataSets(bool respond);
    virtual void RespondToNewCalibrationRunsOnly(bool only);
    virtual bool IsRespondingToNewDataSets() const;
    // True only while a data-changed event reports a change of flagged (replayed) data.
    virtual bool IsReportingFlaggedChange() const;
    virtual bool ArePreviewsBeingReset() const;
    virtual void SetInformationOnly(bool informationOnly);
    virtual bool IsInformationOnly() const;
    virtual void SetPreviewLength(int points);
    virtual int GetPreviewLength() const;
    virtual void SetUsePreviewAdapters(bool use);
    virtual bool GetUsePreviewAdapters() const;
    virtual void SetPreviewOption(bool option);
    virtual bool GetPreviewOption() const;
    virtual void SetDataAccessDuringReplay(bool access);
    virtual bool IsDataAccessDuringReplay() const;
    virtual bool IsActivelyCollectingData() const;
    virtual bool IsActivelyReplayingData() const;
    virtual ZData::DataError::Enum GetDataFromInput(unsigned input, unsigned index, ZDataValue &value) const;
    virtual ZData::DataError::Enum GetDataFromInput(unsigned input, unsigned index,
                                                    ZStringValue &value) const;
    virtual ZData::DataError::Enum GetDataRangeAtIndexFromInput(unsigned input, unsigned first,
                                                                unsigned &count,
                                                                QVector<ZDataValue> &values) const;
    virtual ZData::DataError::Enum GetDataRangeAtIndexFromInput(unsigned input, unsigned first,
                                                                unsigned &count,
                                                                QVector<ZStringValue> &values) const;
    // Calls read once with the input's connection held steady: the reads of that input made
    // inside see one connection and take the input's lock once for all of them. Without such an
    // input read is just called.
    virtual void ReadFromInputHeld(unsigned input, const std::function<void()> &read) const;
    // The range form writing into the caller's storage, which holds at least count values: no
    // vector is built and no value constructed before it is overwritten. count as above. Bundles
    // without a direct form read the vector form and copy.
    virtual ZData::DataError::Enum ReadDataRangeFromInput(unsigned input, unsigned first, unsigned &count,
                                                          ZDataValue *values) const;
    virtual unsigned GetAlignedDataSize() const;
    virtual unsigned GetDataSizeForInput(unsigned input) const;
    virtual ZData::DataError::Enum FindClosestDataValueInInput(unsigned input, const ZDataValue &target,
                                                               bool above, ZDataValue &value,
                                                               ZStringValue &text, unsigned &index,
                                                               bool &beyond) const;
    // Only the n-input kind takes inputs added and removed; the others do nothing, AddDataInput -1.
    virtual void BeginBatchAdd();
    virtual void EndBatchAdd();
    virtual unsigned AddDataInput(const ZDataToken &token);
    virtual void RemoveDataInput(unsigned input);
    virtual unsigned GetNumberOfInputs() const;
    virtual void ConnectInputToData(unsigned input, const ZDataToken &token);
    virtual void DisconnectInputFromData(unsigned input);
    virtual bool ProcessAdapterToken(unsigned input, const ZAdapterToken &token);
    virtual bool QueryAdapterToken(unsigned input, DataAdapterType::Enum type, ZAdapterToken &token) const;
    virtual void ChangeInputMeasurementConnection(unsigned input, const ExperimentUID &sourceID);
    virtual void ChangeInputDataConnection(unsigned input, const ExperimentUID &dataSetID);
    virtual bool IsInputEmpty(unsigned input) const;
    virtual bool IsInputDiscreteData(unsigned input) const;
    virtual void LockInputDataSetTracking(unsigned input);
    virtual void UnlockInputDataSetTracking(unsigned input);
    virtual bool IsInputTrackingDataSets(unsigned input) const;
    virtual void SetLatestDataSetTrackingModeForInput(unsigned input, int mode);
    virtual int GetLatestDataSetTrackingModeForInput(unsigned input) const;
    virtual void SetAllInputsTrackingModeForLatestDataSet(int mode);
    virtual int GetAllInputsTrackingModeForLatestDataSet() const;
    virtual bool IsInputARunTrackedMeasurement(unsigned input) const;
    virtual bool IsInputConnectedToDataSource(unsigned input) const;
    virtual bool IsInputConnectedToData(unsigned input) const;
    virtual bool IsInputDataEditable(unsigned input) const;
    virtual bool IsInputDataSortedAsceding(unsigned input) const;
    virtual ZData::DataError::Enum GetTypicalDataRangeForInput(unsigned input, ZDataValue &minimum,
                                                               ZDataValue &maximum) const;
    virtual ZData::DataError::Enum GetDefaultDataRangeForInput(unsigned input, ZDataValue &minimum,
                                                               ZDataValue &maximum) const;
    virtual ZData::DataError::Enum GetDataRangeForInput(unsigned input, ZDataValue &minimum,
                                                        ZDataValue &maximum, bool &invalid) const;
    virtual ZDataToken GetDataTokenForInput(unsigned input) const;
    virtual ZDataToken GetPersistableDataTokenForInput(unsigned input) const;
    virtual ZDataToken GetDataTokenForInput(unsigned input, bool includeRecoverable) const;
    virtual ZDataToken GetGeneralDataTokenForInput(unsigned input) const;
    virtual ZData::DataError::Enum SetUnitForInput(unsigned input, UnitType::Enum unit);
    virtual UnitType::Enum GetCurrentUnitForInput(unsigned input) const;
    // The same, and its name as a user reads it (a custom unit's own text).
    virtual UnitType::Enum GetCurrentUnitForInput(unsigned input, QString &name) const;
    virtual QString GetQualifiedSourceNameForInput(unsigned input, NamingConventionID::Enum convention,
                                                   NamingQualifierMask::Enum mask) const;
    virtual QString GetQualifiedCustomNameForInput(unsigned input, const QString &name,
                                                   NamingQualifierMask::Enum mask) const;
    virtual QString GetQualifiedUnitNameForInput(unsigned input, NamingQualifierMask::Enum mask) const;
    virtual bool GetDataSymbolForInput(unsigned input, ZDataSymbol &symbol) const;
    virtual int GetSmoothingValueForInput(unsigned input) const;
    virtual void SetNumberFormatterForInput(unsigned input, const ZNumberFormatter &formatter);
    virtual ZNumberFormatter GetCurrentNumberFormatterForInput(unsigned input) const;
    virtual ZNumberFormatter GetDefaultNumberFormatterForInput(unsigned input) const;
    virtual void SetDefaultNumberFormatterForInput(unsigned input);
    virtual bool IsInputUsingDefaultFormatter(unsigned input) const;
    virtual ZStatisticsInfo GetStatistics(unsigned input);
    virtual void GetImmediateStats(unsigned input, QList<ZPhysicalQuantity> &statistics);
    virtual void RequestStatisticsEvent(unsigned input);
    virtual void RecalculateStats(unsigned input);
    virtual void DisableBundleStatistics();
    virtual void DoNotCalculateStats(unsigned input, bool suppress);
    virtual bool InputIsSingleValueType(unsigned input) const;
    virtual bool InputIsMeasurementType(unsigned input) const;
    virtual ZData::DataError::Enum OffsetInputData(unsigned input, double offset);
    virtual ZData::DataError::Enum OffsetInputDataByDelta(unsigned input, double delta);
    virtual bool CanOffsetInputData(unsigned input) const;
    virtual double GetCurrentOffsetValueForInput(unsigned input) const;
    virtual bool IsInputConnectedToDateTime(unsigned input) const;
    virtual double GetDateTimeToRelativeTimeConversion(unsigned input) const;
    virtual DataSourceType::Enum GetSourceTypeOfInput(unsigned input) const;
    virtual ISensorMeasurement *GetSensorMeasurementAccess(unsigned input) const;
    virtual ICalculationMeasurement *GetCalculationMeasurementAccess(unsigned input) const;
    virtual IUserEnteredDataMeasurement *GetUserEnteredDataMeasurementAccess(unsigned input) const;
    virtual IDataMeasurement *GetDataMeasurementAccess(unsigned input) const;
    virtual ISingleValueDataSource *GetSingleValueAccess(unsigned input) const;
    virtual IDataInfo *GetInputDataInfo(unsigned input) const;
    virtual void SaveInputContext(unsigned input, QDomElement &element) const;
    virtual void RestoreInputContext(unsigned input, QDomElement &element);
    virtual void InitializeUncertainty(unsigned input);
    // The input's error value of the given side at an index; empty where there is none.
    virtual ZDataValue GetErrorUncertaintyValueAtIndexFromInput(unsigned input, unsigned index,
                                                                ErrorUncertaintyValue::Enum which) const;
    virtual double GetDefaultErrorUncertainty(unsigned input, ErrorUncertaintyType::Enum type,
                                              ErrorUncertaintyValue::Enum which) const;
    virtual double GetErrorUncertainty(unsigned input, ErrorUncertaintyValue::Enum which) const;
    virtual void SetErrorUncertainty(unsigned input, ErrorUncertaintyValue::Enum which, double value);
    virtual ZDataToken GetErrorUncertaintyDataToken(unsigned input, ErrorUncertaintyValue::Enum which) const;
    virtual void SetErrorUncertaintyDataToken(unsigned input, ErrorUncertaintyValue::Enum which,
                                              ZDataToken token);
    virtual ZDataToken GetDefaultErrorUncertaintyDataToken(unsigned input,
                                                           ErrorUncertaintyValue::Enum which) const;
    virtual ErrorUncertaintyType::Enum GetDefaultErrorUncertaintyType(unsigned input) const;
    virtual ErrorUncertaintyType::Enum GetErrorUncertaintyType(unsigned input) const;
    virtual bool SetErrorUncertaintyType(unsigned input, ErrorUncertaintyType::Enum type);
    virtual ZNumberFormatter GetNumberFormatterForInputError(unsigned input,
                                                             ErrorUncertaintyValue::Enum which) const;
    virtual void SetNumberFormatterForInputError(unsigned input, const ZNumberFormatter &formatter);
    // Whether the input's error bars are shown; a kind of bundle without uncertainty shows none.
    virtual void SetErrorVisibility(unsigned input, bool visible);
    virtual bool GetErrorVisibility(unsigned input) const;
    virtual void PauseAlignment();
    virtual void ResumeAlignment(bool realign);
    virtual void CompleteAlignment();
    virtual bool IsAlignmentComplete() const;
    virtual unsigned GetLastAlignedIndex() const;
    virtual void ShowBundleDiagram(IDiagramScene *scene, unsigned colour);
    virtual void SetSelectionScope(const ExperimentUID &id);
    virtual ExperimentUID GetSelectionScope() const;
    virtual ZSelection AddSelection(unsigned input, unsigned first, unsigned last);
    virtual ZSelection AddSelection(unsigned input, ZDataValue &low, ZDataValue &high);
    virtual ZSelection AddSelection(unsigned input);
    virtual void UpdateSelection(unsigned input, ZSelection &selection, bool force);
    virtual void DeleteSelection(unsigned input, const ExperimentUID &id);
    virtual bool IsDataManuallySelected(unsigned index, unsigned input) const;
    virtual void SetFrameMode(FrameMode::Enum mode);
    virtual FrameMode::Enum GetFrameMode() const;
};

} // namespace ZData
