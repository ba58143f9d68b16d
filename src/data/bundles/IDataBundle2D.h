#pragma once

#include "data/analysis/ZSelection.h"
#include "data/bundles/IDataBundle.h"
#include "data/core/ZDataAdapterTypes.h"
#include "data/core/ZDataDefs.h"
#include "data/core/ZDataToken.h"
#include "data/core/ZDataValue.h"
#include "data/core/ZStatisticsInfo.h"

#include <QVector>

class QDomElement;
class ZAdapterToken;
class ZStringValue;

namespace ZData {

class IDataInfo;
class IDataMeasurement;
class IDataSource;
class ISensorMeasurement;
namespace InterpolationMethod {
enum Enum : int;
}

// A bundle of two inputs drawn as points: input 0 the independent (x) values, input 1 the
// dependent (y) values. The operations its owners (graph axes, renderers) use; an input index
// other than 0 or 1 gets the neutral answer. GUI thread.
class IDataBundle2D : public IDataBundle {
public:
    ~IDataBundle2D() override = default;

    // How an input chooses a data set when a token names none: bit 1 the latest set on the first
    // connection, bit 2 the best match with the other input, bit 4 keep the current set.
    virtual void SetGenericTokenMode(int mode) = 0;
    virtual int GetGenericTokenMode() const = 0;
    // Once and for good: the bundle computes no statistics.
    virtual void DisableBundleStatistics() = 0;
    // The range the input's data usually takes (its recorded range, else its source's default).
    virtual DataError::Enum GetTypicalDataRangeForInput(unsigned input, ZDataValue &minimum,
                                                        ZDataValue &maximum) const = 0;
    // A copy of the input's statistics record; when it is not complete the computation runs on a
    // worker and its result comes as StatisticsChanged on this thread.
    virtual ZStatisticsInfo GetStatistics(unsigned input) = 0;

    // A locked input keeps to its data set instead of following new runs.
    virtual void LockInputDataSetTracking(unsigned input) = 0;
    virtual void UnlockInputDataSetTracking(unsigned input) = 0;
    virtual bool IsInputTrackingDataSets(unsigned input) const = 0;

    // Binds the input to the source and data set the token names (a null source disconnects it)
    // and, when the token names a unit, shows the data in it.
    virtual void ConnectInputToData(unsigned input, const ZDataToken &token) = 0;
    virtual void DisconnectInputFromData(unsigned input) = 0;
    virtual bool IsInputConnectedToDataSource(unsigned input) const = 0;
    virtual bool IsInputConnectedToData(unsigned input) const = 0;
    // The input shows date and time: seconds since the epoch.
    virtual bool IsInputConnectedToDateTime(unsigned input) const = 0;
    virtual IDataSource *GetDataSourceAccess(unsigned input) const = 0;
    virtual DataSourceType::Enum GetSourceTypeOfInput(unsigned input) const = 0;

    // The source, data set and current unit of the input; the empty token for a bad index.
    virtual ZDataToken GetDataTokenForInput(unsigned input) const = 0;
    // With includeRecoverable, an input that lost its source or run to an undoable deletion names
    // what it comes back to on undo.
    virtual ZDataToken GetDataTokenForInput(unsigned input, bool includeRecoverable) const = 0;
    // InputIndexInvalid for a bad index; a unit the data does not convert to changes nothing.
    virtual DataError::Enum SetUnitForInput(unsigned input, UnitType::Enum unit) = 0;
    // The unit the input shows; None without a source or for a bad index.
    virtual UnitType::Enum GetCurrentUnitForInput(unsigned input) const = 0;
    // The form that also gives the unit's name is the common interface's.
    using IDataBundle::GetCurrentUnitForInput;
    virtual IDataInfo *GetInputDataInfo(unsigned input) const = 0;
    virtual IDataMeasurement *GetDataMeasurementAccess(unsigned input) const = 0;
    // The input's source when it is a sensor measurement; null otherwise.
    virtual ISensorMeasurement *GetSensorMeasurementAccess(unsigned input) const = 0;
    // The input's source follows the runs as they are recorded.
    virtual bool IsInputARunTrackedMeasurement(unsigned input) const = 0;
    // The source's token (no data set) in the input's current unit; the empty token for a bad index.
    virtual ZDataToken GetGeneralDataTokenForInput(unsigned input) const = 0;
    // The names a data selector shows: with the mask's quick-calculation bit, a quick calculation on
    // the input shows in them. Empty (the custom name as given) for a bad index.
    virtual QString GetQualifiedSourceNameForInput(unsigned input, NamingConventionID::Enum convention,
                                                   NamingQualifierMask::Enum mask) const = 0;
    virtual QString GetQualifiedCustomNameForInput(unsigned input, const QString &name,
                                                   NamingQualifierMask::Enum mask) const = 0;
    virtual QString GetQualifiedUnitNameForInput(unsigned input, NamingQualifierMask::Enum mask) const = 0;
    virtual bool IsDiscreteData() const = 0;
    virtual bool IsActivelyCollectingData() const = 0;
    virtual bool IsActivelyReplayingData() const = 0;

    // Adds, removes or edits one adapter of the input's chain; false when nothing was done.
    virtual bool ProcessAdapterToken(unsigned input, const ZAdapterToken &token) = 0;
    // The input's first adapter of that type as a token; false (token left empty) without one.
    virtual bool QueryAdapterToken(unsigned input, DataAdapterType::Enum type, ZAdapterToken &token) const = 0;

    // Preview values shown while collecting manually or before a start condition fires.
    virtual void SetUsePreviewAdapters(bool use) = 0;
    virtual void SetPreviewLength(int points) = 0;

    // Always 2 for a bundle of this kind; more for the kinds built on it.
    virtual unsigned GetNumberOfInputs() const = 0;

    // Reading the aligned points: rows in which input 0 gives x and input 1 gives y.
    virtual quint32 GetAlignedDataSize() const = 0;
    // Rows both inputs hold that are not preview rows.
    virtual unsigned GetAlignedNonPreviewDataSize() const = 0;
    // NoError whenever x reads, y left empty when it does not (a gap to draw); otherwise y's error.
    virtual DataError::Enum GetDataPoint(unsigned index, ZDataValue &x, ZDataValue &y) const = 0;
    virtual DataError::Enum GetDataPoint(unsigned index, ZStringValue &x, ZStringValue &y) const = 0;
    // Fills x and y with up to count rows from start and sets count to the rows delivered;
    // InvalidIndex for a start at or past the smaller input's rows. Also read by search threads.
    virtual DataError::Enum GetDataPointRangeAtIndex(unsigned start, unsigned &count, QVector<ZDataValue> &x,
                                                     QVector<ZDataValue> &y) const = 0;
    // y of the y input at the given x.
    virtual DataError::Enum EvaluateAt(const ZDataValue &x, ZDataValue &y) const = 0;
    // The last aligned point.
    virtual DataError::Enum GetCurrentDataPoint(ZDataValue &x, ZDataValue &y) const = 0;
    // The preview point shown while collecting manually or before a start: ValueNotFound otherwise.
    virtual DataError::Enum GetCurrentPreviewPoint(ZDataValue &x, ZDataValue &y) const = 0;
    // The y values where x passes the value, answered by the interpolation-completed event.
    virtual void RequestInterpolatedValuesForInputAt(InterpolationMethod::Enum method, const ZDataValue &x,
                                                     unsigned input) = 0;
    virtual void CancelInterpolatedValuesRequest() = 0;

    // A word the owner keeps in the bundle.
    virtual void SetTwoDimensionalMode(int mode) = 0;
    virtual int GetTwoDimensionalMode() const = 0;
    // Whether x steps regularly, and by how much (in x's unit).
    virtual bool BundleHasRegularInterval() const = 0;
    virtual double GetBundleRegularInterval() const = 0;
    // Connects the open input to what the other one's data is naturally recorded against (time,
    // index, wavelength, another measurement): the index connected, or -1.
    virtual int ConnectToNaturalIndependent() = 0;
    // Copies the pair's data (not time, index or frequency) into snapshot runs of their
    // measurements, named by the format: the run's name for %1, its snapshot number for %2.
    virtual DataError::Enum SnapshotData(ExperimentUID &id, unsigned number, const QString &format) = 0;
    // The offset that turns the input's date-time values into relative ones by subtraction.
    virtual double GetDateTimeToRelativeTimeConversion(unsigned input) const = 0;
    // True only while a data-changed event reports the last task of a realignment; whoever drew
    // the earlier rows draws again from the first.
    virtual bool IsReportingRealignment() const = 0;

    // Looks on a search thread for the point nearest (x, y), distances along x and y multiplied by
    // the scales; the answer comes as FindNearestPointComplete on this thread. With skip the
    // request is noted but not searched.
    virtual void StartFindNearestDataPoint(double x, double y, double xScale, double yScale, bool skip) = 0;
    // Ends the search thread; a later request starts another.
    virtual void StopFindNearestDataPoint() = 0;

    // Selections of the bundle's inputs.
    virtual bool AnyInputHasSelections() const = 0;
    virtual unsigned GetNumberOfSelections(unsigned input) const = 0;
    // The box a graph's selection tool draws: a value range on each of two inputs, kept as a pair
    // so that the points inside both are the selected ones. Kinds without selections do nothing.
    virtual void AddSelections(unsigned i, ZDataValue &low1, ZDataValue &high1, ZSelection &selection1, unsigned j,
                               ZDataValue &low2, ZDataValue &high2, ZSelection &selection2) = 0;
    // An infinite selection on x; the second selection is left as it is.
    virtual void AddSelections(ZSelection &selection1, ZSelection &selection2) = 0;
    // Stores a changed pair; unless forced, a pair matching its stored ranges changes nothing.
    virtual void UpdateSelections(unsigned i, ZSelection &selection1, unsigned j, ZSelection &selection2,
                                  bool force) = 0;
    // Deletes the selection with the second ID; the first is not used.
    virtual void DeleteSelections(const ExperimentUID &unused, const ExperimentUID &id) = 0;

    // Commands on the current selections of both inputs, each undone by its reversal; a kind of
    // bundle that cannot edit refuses them.
    virtual DataError::Enum ExcludeCurrentSelection() { return DataError::InvalidOperation; }
    virtual DataError::Enum IncludeCurrentSelection() { return DataError::InvalidOperation; }
    virtual DataError::Enum ReverseLastExclude() { return DataError::InvalidOperation; }
    virtual DataError::Enum ReverseLastInclude() { return DataError::InvalidOperation; }
    virtual DataError::Enum DeleteSelectedData() { return DataError::InvalidOperation; }
    virtual DataError::Enum DeleteExcludedData() { return DataError::InvalidOperation; }
    virtual DataError::Enum ReverseLastDeleteData() { return DataError::InvalidOperation; }
    virtual bool CanDeleteData() const { return false; }
    virtual bool HasExcludedData() const { return false; }
    virtual bool CurrentSelectionHasExcludedData() const { return false; }
    virtual bool CurrentSelectionHasNonExcludedData() const { return false; }
};

} // namespace ZData
