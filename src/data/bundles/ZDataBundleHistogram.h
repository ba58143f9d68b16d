#pragma once

#include "data/bundles/IDataBundleHistogram.h"
#include "data/bundles/ZDataBundle2D.h"

#include <QList>
#include <QVector>

#include <memory>
#include <mutex>
#include <vector>

class ZDataBundle1D;
class ZNearestDataPointHistogram;

// A bundle of the counts of a measurement's values in bins of one width: input 0 holds each bin's
// lower edge, input 1 its count. It reads the values through a one-input bundle of its own and
// bins them again whenever they change. Made and deleted by the repository for its owner; GUI
// thread, its nearest-bar search reading the bins on a thread of its own.
class ZDataBundleHistogram : public ZDataBundle2D, public ZData::IDataBundleOwner, public ZData::IDataBundleHistogram {
public:
    explicit ZDataBundleHistogram(ZData::IDataBundleOwner *owner);
    ~ZDataBundleHistogram() override;

    // A binning that would need more bins than this bins nothing and keeps the last bins.
    static constexpr quint32 MaximumBinCount = 1000000;

    int GetBundleType() const override { return 5; }

    // ---- the histogram's own settings ----
    double GetBinSize() const override;
    // A width of 0 or below, NaN or infinite is refused with a warning.
    void SetBinSize(double width) override;
    HistogramBiningMode GetHistogramMode() const override;
    void SetHistogramMode(HistogramBiningMode mode) override;
    void SetOffset(const QVector<ZDataValue> &offsets) override;
    ZData::DataError::Enum GetNonAdjustedDataPoint(unsigned index, ZDataValue &x, ZDataValue &y) const override;
    void SetCompareModeCountAndIndex(unsigned count, unsigned index) override;
    void ClearOffset() override;
    void SetMinimumBinFixedValue(bool) override {}
    void SetMinimumBinValue(double value) override;
    void SetMaximumBinValue(double value) override;
    double GetMaximumBinEdge() const override { return mMaximumBinEdge; }
    double GetMaximumBinValue() const override { return mMaximumBinValue; }
    double GetMinimumBinValue() const override;
    double GetMaximumDataPointValue() const override { return mMaximumDataValue; }
    double GetMinimumDataPointValue() const override { return mMinimumDataValue; }
    void SetDoNotBinData(bool doNotBin) override { mDoNotBin = doNotBin; }
    bool GetDoNotBinData() const override { return mDoNotBin; }
    void SetStackedNormalizationTotal(double total) override;
    double GetStackedNormalizationTotal() const override;
    bool HasDataMinimumBinValue() const override { return mDataMinimumBinValueKnown; }
    double GetDataMinimumBinValue() const override { return mDataMinimumBinValue; }
    bool IsMaximumBinValueSet() const override { return mMaximumBinValueSet; }
    void RequestBinData() override;
    bool GetNearestPointAtStackTop() const override;
    void SetNearestPointAtStackTop(bool atTop) override;
    ZData::DataError::Enum GetDataPointRangeAtIndexForHistogramNearestPoint(unsigned start, unsigned &count,
                                                                           QVector<ZDataValue> &x,
                                                                           QVector<ZDataValue> &y,
                                                                           bool &atTop) const override;
    ZData::DataError::Enum GetDataPointRangeAtIndexForHistogramStackedMode(unsigned start, unsigned &count,
                                                                           QVector<ZDataValue> &x,
                                                                           QVector<ZDataValue> &y) const override;
    void SetNormalization(bool normalization) override;
    bool GetNormalization() const override;

    // The lower edge of the bin that holds x: bins are centred on whole multiples of the width.
    double DetermineMinimumBinValue(double x) const;
    // Reads every source value again and counts them into bins.
    void BinData();
    // The source's values as binning reads them, read anew.
    QVector<ZDataValue> GetSourceValues() const;
    // The bundle that reads the binned measurement; null when the repository gave none.
    ZDataBundle1D *GetSourceBundle() const { return mSource; }

    // ---- as a two-dimensional bundle ----
    quint32 GetAlignedDataSize() const override;
    unsigned GetAlignedNonPreviewDataSize() const override { return GetAlignedDataSize(); }
    // The bin's centre and its count (normalised, offset) as drawn.
    ZData::DataError::Enum GetDataPoint(unsigned index, ZDataValue &x, ZDataValue &y) const override;
    // Lower edges, shifted side by side in compare mode, and counts as drawn.
    ZData::DataError::Enum GetDataPointRangeAtIndex(unsigned start, unsigned &count, QVector<ZDataValue> &x,
                                                    QVector<ZDataValue> &y) const override;
    ZData::DataError::Enum GetCurrentDataPoint(ZDataValue &x, ZDataValue &y) const override;
    ZData::DataError::Enum EvaluateAt(const ZDataValue &, ZDataValue &) const override {
        return ZData::DataError::InvalidOperation;
    }
    ZData::DataError::Enum GetCurrentPreviewPoint(ZDataValue &, ZDataValue &) const override {
        return ZData::DataError::InvalidOperation;
    }
    bool BundleHasRegularInterval() const override { return true; }
    double GetBundleRegularInterval() const override { return 0.0; }
    int ConnectToNaturalIndependent() override { return 0; }
    void CompleteAlignment() override {}
    ZStatisticsInfo GetStatistics(unsigned input) override;
    // The bins' range is the bin settings': the outputs are left as they are.
    ZData::DataError::Enum GetDataRangeForInput(unsigned, ZDataValue &, ZDataValue &, bool &) const override {
        return ZData::DataError::NoError;
    }
    // Connects the source bundle to the token's measurement and bins; the input index is not used.
    void ConnectInputToData(unsigned input, const ZDataToken &token) override;
    void DisconnectInputFromData(unsigned input) override;
    bool IsInputConnectedToDataSource(unsigned input) const override;
    bool IsInputConnectedToData(unsigned input) const override;
    ZData::IDataSource *GetDataSourceAccess(unsigned input) const override;
    ZDataToken GetDataTokenForInput(unsigned input) const override;
    ZData::UnitType::Enum GetCurrentUnitForInput(unsigned input) const override;
    void StartFindNearestDataPoint(double x, double y, double xScale, double yScale, bool skip) override;
    void StopFindNearestDataPoint() override;
    // The core's settings, then "BundleHistogramProperties" with the source bundle inside it.
    void Save(QDomElement &element) override;
    // The range is never read back: the next binning sets it from the data.
    void Open(QDomElement &element) override;

    // ---- what the source bundle answers: input 0 and 1 alike ask it about its only input ----
    ZDataToken GetDataTokenForInput(unsigned input, bool includeRecoverable) const override;
    ZDataToken GetPersistableDataTokenForInput(unsigned input) const;
    ZData::IDataMeasurement *GetDataMeasurementAccess(unsigned input) const override;
    bool IsInputUsingDefaultFormatter(unsigned input) const;
    // Input 0 only; the count input has the core's answer.
    ZDataToken GetGeneralDataTokenForInput(unsigned input) const override;
    ZData::DataError::Enum SetUnitForInput(unsigned input, ZData::UnitType::Enum unit) override;
    void SetNumberFormatterForInput(unsigned input, const ZNumberFormatter &formatter);
    ZNumberFormatter GetCurrentNumberFormatterForInput(unsigned input) const;
    ZNumberFormatter GetDefaultNumberFormatterForInput(unsigned input) const;
    void SetDefaultNumberFormatterForInput(unsigned input);
    ZData::ISensorMeasurement *GetSensorMeasurementAccess(unsigned input) const override;
    // Input 1 counts the source's values: a calculated source while there is one.
    ZData::DataSourceType::Enum GetSourceTypeOfInput(unsigned input) const override;
    // The counts describe the source's data; the bins have none of their own.
    ZData::IDataInfo *GetInputDataInfo(unsigned input) const override;
    // Passed on with the input index unchanged.
    bool IsInputTrackingDataSets(unsigned input) const override;
    void SetLatestDataSetTrackingModeForInput(unsigned input, int mode);
    int GetLatestDataSetTrackingModeForInput(unsigned input) const;
    ZData::UnitType::Enum GetCurrentUnitForInput(unsigned input, QString &name) const override;
    void LockInputDataSetTracking(unsigned input) override;
    void UnlockInputDataSetTracking(unsigned input) override;
    bool ProcessAdapterToken(unsigned input, const ZAdapterToken &token) override;
    void ChangeInputDataConnection(unsigned input, const ExperimentUID &dataSetID);
    void SetAllInputsTrackingModeForLatestDataSet(int mode);
    int GetAllInputsTrackingModeForLatestDataSet() const;
    void SetSelectionScope(const ExperimentUID &id);
    ExperimentUID GetSelectionScopeID() const;
    void SetFrameMode(ZData::FrameMode::Enum mode);
    ZData::FrameMode::Enum GetFrameMode() const;
    bool AnyInputHasSelections() const override;
    unsigned GetNumberOfSelections(unsigned) const override { return 0; }
    QVector<ZSelection> GetSelectionList(unsigned) const override { return {}; }
    bool IsInputUsingSelections(unsigned) const override { return true; }
    bool IsDataManuallySelected(unsigned, unsigned) const { return true; }
    bool IsActivelyCollectingData() const override { return false; }
    bool IsActivelyReplayingData() const override { return false; }
    ZData::ZAlignmentMode::Enum GetAlignmentMode() const { return ZData::ZAlignmentMode::Enum(0); }
    // The histogram's two inputs are fixed.
    unsigned AddDataInput(const ZDataToken &) override { return 0xFFFFFFFFu; }
    void RemoveDataInput(unsigned) override {}
    void ChangeInputMeasurementConnection(unsigned, const ExperimentUID &) {}
    void SetAlignmentMode(ZData::ZAlignmentMode::Enum) {}
    void SetTwoDimensionalMode(int) override {}
    void RequestInterpolatedValuesForInputAt(ZData::InterpolationMethod::Enum, const ZDataValue &,
                                             unsigned) override {}
    void CancelInterpolatedValuesRequest() override {}
    // The bins and counts at the row as text.
    ZData::DataError::Enum GetDataPoint(unsigned index, ZStringValue &x, ZStringValue &y) const override;
    // The bins and counts as a run of the source measurement's histogram snapshot; NoDataConnection
    // without a source.
    ZData::DataError::Enum SnapshotData(ExperimentUID &id, unsigned number, const QString &format) override;

    // ---- editing and predictions do not apply to bins ----
    ZData::DataError::Enum ExcludeCurrentSelection() override { return ZData::DataError::InvalidOperation; }
    ZData::DataError::Enum IncludeCurrentSelection() override { return ZData::DataError::InvalidOperation; }
    ZData::DataError::Enum ReverseLastExclude() override { return ZData::DataError::InvalidOperation; }
    ZData::DataError::Enum ReverseLastInclude() override { return ZData::DataError::InvalidOperation; }
    ZData::DataError::Enum DeleteSelectedData() override { return ZData::DataError::InvalidOperation; }
    ZData::DataError::Enum DeleteExcludedData() override { return ZData::DataError::InvalidOperation; }
    ZData::DataError::Enum ReverseLastDeleteData() override { return ZData::DataError::InvalidOperation; }
    bool CanDeleteData() const override { return false; }
    bool HasExcludedData() const override { return false; }
    bool CurrentSelectionHasExcludedData() const override { return false; }
    bool CurrentSelectionHasNonExcludedData() const override { return false; }
    // The bins are never selected as pairs.
    void AddSelections(unsigned, ZDataValue &, ZDataValue &, ZSelection &, unsigned, ZDataValue &, ZDataValue &,
                       ZSelection &) override {}
    void AddSelections(ZSelection &, ZSelection &) override {}
    void UpdateSelections(unsigned, ZSelection &, unsigned, ZSelection &, bool) override {}
    using ZDataBundle2D::UpdateSelections;
    void DeleteSelections(const ExperimentUID &, const ExperimentUID &) override {}
    void CreateAndConnectToPredictionDataSets() override {}
    ZData::DataError::Enum AppendPredictionData(const ZDataValue &, const ZDataValue &) override {
        return ZData::DataError::InvalidOperation;
    }
    ZData::DataError::Enum AppendPredictionData(QVector<ZDataValue> &, QVector<ZDataValue> &) override {
        return ZData::DataError::InvalidOperation;
    }
    ZData::DataError::Enum ReverseLastPredictionDataAppend() override { return ZData::DataError::InvalidOperation; }
    ZData::DataError::Enum DeleteCurrentPredictionDataSets() override { return ZData::DataError::InvalidOperation; }
    void ReverseLastPredictionDataSetsDelete() override {}

    // ---- as the owner of its source bundle ----
    QString GetBundleOwnerDescription() const override { return QStringLiteral("ZDataBundleHistorgram"); }
    bool AllowsSnapshotTimeOffset() const override { return false; }
    bool AcceptsDataSourceReplacement(const ExperimentUID &, const ExperimentUID &, bool) override { return true; }

private:
    void OnSourceDataChanged(ZData::IDataBundle &bundle, ZData::ZBundleDataChangedEventArgs &args);
    void OnSourceBaseUnitChanged(ZData::IDataBundle &bundle, ZData::ZInputUnitChangedEventArgs &args);
    // Passes one of the source's input events on as the histogram's own.
    template <class Args, ZEvent<ZData::IDataBundle &, Args &> ZData::IDataBundle::*Event>
    void PassOn(ZData::IDataBundle &, Args &args) {
        ZData::IDataBundle &self = *this;
        if ((self.*Event).GetDelegateCount() > 0)
            (self.*Event).Raise(self, args);
    }
    // The source's data set change, for the count input.
    void OnSourceDataSetChanged(ZData::IDataBundle &bundle, ZData::ZInputDataSetChangedEventArgs &args);
    // Subscribes to the source's input events, or unsubscribes.
    void WatchSourceInputs(bool watch);
    template <class Args, ZEvent<ZData::IDataBundle &, Args &> ZData::IDataBundle::*Event>
    void WatchSource(bool watch);
    void OnSourceDeleted(ZData::IDataBundle &bundle, ZData::ZDataBundleDeletedEventArgs &args);
    // Subscribed on connecting: the source's run and measurement changes, for the count input.
    void WatchSourceConnection(bool watch);
    void OnSourceDataSourceDeleted(ZData::IDataBundle &bundle, ZData::ZInputDataSourceDeletedEventArgs &args);
    void OnSourceDataSetDeleted(ZData::IDataBundle &bundle, ZData::ZInputDataSetDeletedEventArgs &args);
    void OnSourceDataSetRecovered(ZData::IDataBundle &bundle, ZData::ZInputDataSetChangedEventArgs &args);
    bool mWatchingConnection = false;
    void OnFindNearestPointFound(ZData::IDataBundle &bundle, ZData::ZFindNearestPointEventArgs &args);
    void CalculateHistogramStatistics();
    // y of one bin as drawn, from the counts and offsets; the lock is held.
    double DrawnCount(unsigned bin, bool withOffsetUnnormalised) const;
    double TotalCount() const;

    ZDataBundle1D *mSource = nullptr; // the repository's, released in the destructor
    std::unique_ptr<ZNearestDataPointHistogram> mNearestPoint;
    QList<ZPhysicalQuantity> mCountRangeStats;

    // What the search thread reads: bins, counts, offsets and the settings that shape them.
    mutable std::mutex mBinsMutex;
    quint32 mBinCount = 0;
    double mBinWidth = 1.0;
    QVector<int> mCounts;
    QVector<ZDataValue> mOffsets;
    HistogramBiningMode mMode = Single;
    quint32 mCompareCount = 0;
    quint32 mCompareIndex = 0;
    double mMinimumBinValue = 0.0;
    bool mNormalization = false;
    double mStackedNormalizationTotal = 1.0;
    bool mNearestPointAtStackTop = false;
    double mTotalCount = 0.0; // the statistics' count, divisor of normalised counts

    double mMaximumBinValue = 0.0;
    bool mMinimumBinValueSet = false;
    double mMinimumDataValue = 0.0;
    double mMaximumDataValue = 0.0;
    double mMaximumBinEdge = 0.0;
    bool mDataMinimumBinValueKnown = false;
    bool mMaximumBinValueSet = false;
    bool mBinningRunning = false;
    ZStatisticsInfo mStatistics;
    bool mDoNotBin = false;
    double mDataMinimumBinValue = 0.0;
    // Of the binnable source values of the last binning, for the statistics.
    struct ValueSums {
        quint64 count = 0;
        double first = 0.0;         // the shift
        double shiftedSum = 0.0;     // of x - first
        double shiftedSquares = 0.0; // of (x - first)^2
        double squares = 0.0;        // of x^2
    };
    ValueSums mSums;
    // The binnable numbers of the source values (the first of them), reused by every binning; room
    // for mBinnableRoom. Left unfilled: each binning writes what it reads.
    std::unique_ptr<double[]> mBinnable;
    std::size_t mBinnableRoom = 0;
    struct PartialSums;
    class BinnableScan;
    static ValueSums Totals(const PartialSums &partial, std::size_t n, double first);
    static ValueSums SumValues(const double *values, std::size_t n);
    // Counts the values into the bins from minimumBin on and sums them as SumValues does.
    static ValueSums CountValues(const double *values, std::size_t n, double minimumBin, double width, int *counts,
                                 quint32 binCount);
};
