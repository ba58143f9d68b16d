#pragma once

#include "data/bundles/IDataBundleFFT.h"
#include "data/bundles/ZDataBundle2D.h"
#include "data/core/ZDataValue.h"
#include "data/core/ZStatisticsInfo.h"

#include <atomic>
#include <memory>
#include <vector>

// The amplitude spectrum of a measurement recorded against time. The bundle owns a two-dimensional
// bundle (time against the measurement) as its source, follows its data changes, transforms the
// newest N samples and writes the bin frequencies into input 0 and their amplitudes into input 1,
// whose buffered storage it fills anew on each recompute. Made and released by the repository for
// its owner; GUI thread, except the nearest-point search thread, which reads the spectrum under the
// inputs' locks while a recompute replaces it.
class ZDataBundleFFT : public ZDataBundle2D, public ZData::IDataBundleOwner, public ZData::IDataBundleFFT {
public:
    explicit ZDataBundleFFT(ZData::IDataBundleOwner *owner);
    ~ZDataBundleFFT() override;

    int GetBundleType() const override { return 3; }

    // ---- ZData::IDataBundleFFT ----
    void SetNormalization(bool normalise) override;
    void IncreaseSampleSize() override;
    void DecreaseSampleSize() override;
    unsigned GetIdealSampleRequired() const override { return mSampleSize; }
    bool GetNormalization() const override { return mNormalised; }
    unsigned GetLastBuffPos() const override { return mLastSourceRow; }
    void SetBinSizeBasedOnXAxis(double axisMinimum, double axisMaximum, const ZDataValue &samplingFrequency,
                                bool force) override;
    unsigned GetBuffPosSize() const override { return mNewSampleCount; }
    bool IsWindowFilling() const override { return mWindowFilling; }
    unsigned GetCurrentSampleRequired() const override { return mThreshold; }
    void CycleUpdateMode() override { mUpdateMode = mUpdateMode >= 3 ? 0 : mUpdateMode + 1; }
    bool GetSpareFlag() const override { return false; }
    int GetUpdateMode() const override { return mUpdateMode; }
    void ResetBufferCounters() override;
    void CalculateFFTWithExistingData() override;
    ZData::DataError::Enum GetDataAtFrequency(double frequency, ZDataValue &binFrequency,
                                              ZDataValue &amplitude) const override;
    // Refused (warning) unless a power of two from the minimum to 8192.
    void SetMaxPossibleNumberOfSamples(int maximum) override;
    bool SetBinCount(unsigned count) override;
    ZData::IDataBundle2D *GetSourceBundle() const override { return mSource; }

    // ---- ZData::IDataBundle2D as a spectrum answers it ----
    void ConnectInputToData(unsigned input, const ZDataToken &token) override;
    void DisconnectInputFromData(unsigned input) override;
    bool IsInputConnectedToData(unsigned input) const override;
    bool IsInputConnectedToDataSource(unsigned input) const override;
    ZData::IDataSource *GetDataSourceAccess(unsigned input) const override;
    ZDataToken GetDataTokenForInput(unsigned input) const override;
    bool IsActivelyCollectingData() const override;
    // Input 0 takes the frequency unit (Hz, kHz, MHz, GHz divide the frequencies); others go to
    // the source.
    ZData::DataError::Enum SetUnitForInput(unsigned input, ZData::UnitType::Enum unit) override;
    ZData::UnitType::Enum GetCurrentUnitForInput(unsigned input) const override;
    using ZDataBundle2D::GetCurrentUnitForInput;
    ZData::DataSourceType::Enum GetSourceTypeOfInput(unsigned input) const override;
    // Leaves the name as it is: the spectrum's frequency unit has no text of its own here.
    ZData::UnitType::Enum GetCurrentUnitForInput(unsigned input, QString &name) const override;

    // ---- what the source bundle answers for the spectrum: 0, false, empty, null or the base's
    // answer while there is no source ----
    bool AnyInputHasSelections() const override;
    ZData::ZAlignmentMode::Enum GetAlignmentMode() const override;
    void SetAlignmentMode(ZData::ZAlignmentMode::Enum mode) override;
    void SetLockAllInputs(bool lock) override;
    bool ProcessAdapterToken(unsigned input, const ZAdapterToken &token) override;
    void ChangeInputMeasurementConnection(unsigned input, const ExperimentUID &sourceID) override;
    void ChangeInputDataConnection(unsigned input, const ExperimentUID &dataSetID) override;
    void LockInputDataSetTracking(unsigned input) override;
    void UnlockInputDataSetTracking(unsigned input) override;
    bool IsInputTrackingDataSets(unsigned input) const override;
    void SetLatestDataSetTrackingModeForInput(unsigned input, int mode) override;
    int GetLatestDataSetTrackingModeForInput(unsigned input) const override;
    void SetAllInputsTrackingModeForLatestDataSet(int mode) override;
    ZDataToken GetDataTokenForInput(unsigned input, bool includeRecoverable) const override;
    void SetNumberFormatterForInput(unsigned input, const ZNumberFormatter &formatter) override;
    ZNumberFormatter GetCurrentNumberFormatterForInput(unsigned input) const override;
    ZNumberFormatter GetDefaultNumberFormatterForInput(unsigned input) const override;
    void SetDefaultNumberFormatterForInput(unsigned input) override;
    bool IsInputUsingDefaultFormatter(unsigned input) const override;
    ZData::ISensorMeasurement *GetSensorMeasurementAccess(unsigned input) const override;
    ZData::IDataMeasurement *GetDataMeasurementAccess(unsigned input) const override;
    ZData::IDataInfo *GetInputDataInfo(unsigned input) const override;
    void SetSelectionScope(const ExperimentUID &id) override;
    ExperimentUID GetSelectionScope() const override;
    ZSelection AddSelection(unsigned input, unsigned first, unsigned last) override;
    ZSelection AddSelection(unsigned input, ZDataValue &low, ZDataValue &high) override;
    ZSelection AddSelection(unsigned input) override;
    void UpdateSelection(unsigned input, ZSelection &selection, bool force) override;
    void DeleteSelection(unsigned input, const ExperimentUID &id) override;
    unsigned GetNumberOfSelections(unsigned input) const override;
    // Pairs of selections belong to the source's points; a pair update is never forced.
    void AddSelections(unsigned i, ZDataValue &low1, ZDataValue &high1, ZSelection &selection1, unsigned j,
                       ZDataValue &low2, ZDataValue &high2, ZSelection &selection2) override;
    void AddSelections(ZSelection &selection1, ZSelection &selection2) override;
    void UpdateSelections(unsigned i, ZSelection &selection1, unsigned j, ZSelection &selection2, bool force) override;
    using ZDataBundle2D::UpdateSelections;
    void DeleteSelections(const ExperimentUID &unused, const ExperimentUID &id) override;
    QVector<ZSelection> GetSelectionList(unsigned input) const override;
    bool IsDataManuallySelected(unsigned index, unsigned input) const override;
    bool IsInputUsingSelections(unsigned input) const override;
    void SetFrameMode(ZData::FrameMode::Enum mode) override;
    ZData::FrameMode::Enum GetFrameMode() const override;
    ZStatisticsInfo GetStatistics(unsigned input) override;
    // Frequencies from 0 to half the sampling frequency, amplitudes from the floor to the peak (1 when
    // normalised), once a source row was seen; before, the inputs' default ranges, flagged invalid.
    ZData::DataError::Enum GetDataRangeForInput(unsigned input, ZDataValue &minimum, ZDataValue &maximum,
                                                bool &invalid) const override;
    void CompleteAlignment() override {}
    quint32 GetAlignedDataSize() const override { return SpectrumSize(); }
    unsigned GetAlignedNonPreviewDataSize() const override { return SpectrumSize(); }
    ZData::DataError::Enum GetDataPoint(unsigned index, ZDataValue &frequency, ZDataValue &amplitude) const override;
    ZData::DataError::Enum GetDataPoint(unsigned index, ZStringValue &frequency,
                                        ZStringValue &amplitude) const override;
    ZData::DataError::Enum GetDataPointRangeAtIndex(unsigned start, unsigned &count, QVector<ZDataValue> &frequencies,
                                                    QVector<ZDataValue> &amplitudes) const override;
    ZData::DataError::Enum GetCurrentDataPoint(ZDataValue &frequency, ZDataValue &amplitude) const override;
    ZData::DataError::Enum EvaluateAt(const ZDataValue &, ZDataValue &) const override {
        return ZData::DataError::InvalidOperation;
    }
    ZData::DataError::Enum GetCurrentPreviewPoint(ZDataValue &, ZDataValue &) const override {
        return ZData::DataError::InvalidOperation;
    }
    void RequestInterpolatedValuesForInputAt(ZData::InterpolationMethod::Enum, const ZDataValue &,
                                             unsigned) override {}
    void CancelInterpolatedValuesRequest() override {}
    void SetTwoDimensionalMode(int) override {}
    bool BundleHasRegularInterval() const override { return true; }
    double GetBundleRegularInterval() const override { return mBinWidth / mFrequencyDivisor; }
    int ConnectToNaturalIndependent() override { return 0; }
    ZData::DataError::Enum SnapshotData(ExperimentUID &id, unsigned number, const QString &format) override;
    void StartFindNearestDataPoint(double x, double y, double xScale, double yScale, bool skip) override;
    void StopFindNearestDataPoint() override;
    ZData::DataError::Enum ExcludeCurrentSelection() override { return ZData::DataError::InvalidOperation; }
    ZData::DataError::Enum IncludeCurrentSelection() override { return ZData::DataError::InvalidOperation; }
    ZData::DataError::Enum DeleteSelectedData() override { return ZData::DataError::InvalidOperation; }
    ZData::DataError::Enum DeleteExcludedData() override { return ZData::DataError::InvalidOperation; }
    ZData::DataError::Enum ReverseLastDeleteData() override { return ZData::DataError::InvalidOperation; }
    ZData::DataError::Enum ReverseLastExclude() override { return ZData::DataError::InvalidOperation; }
    ZData::DataError::Enum ReverseLastInclude() override { return ZData::DataError::InvalidOperation; }
    bool CanDeleteData() const override { return false; }
    bool HasExcludedData() const override { return false; }
    bool CurrentSelectionHasExcludedData() const override { return false; }
    bool CurrentSelectionHasNonExcludedData() const override { return false; }

    // The base's element, then "BundleFFTProperties" with the spectrum's settings and the source's
    // own element. Opening checks every size: a document never sizes the transform beyond its buffer.
    void Save(QDomElement &element) override;
    void Open(QDomElement &element) override;

    // ---- ZData::IDataBundleOwner of the source ----
    QString GetBundleOwnerDescription() const override { return QStringLiteral("ZDataBundleFFT"); }
    bool AllowsSnapshotTimeOffset() const override { return false; }
    bool AcceptsDataSourceReplacement(const ExperimentUID &, const ExperimentUID &, bool) override { return true; }

    double GetSamplingFrequency() const { return mSamplingFrequency; }
    double GetBinWidth() const { return mBinWidth; }
    double GetPeakAmplitude() const { return mPeakAmplitude; }
    double GetBinsPerAxisSpan() const { return mBinsPerAxisSpan; }
    double GetAxisMinimum() const { return mAxisMinimum; }
    double GetAxisMaximum() const { return mAxisMaximum; }
    unsigned GetMaximumSampleSize() const { return mMaximumSampleSize; }
    unsigned GetMinimumSampleSize() const { return mMinimumSampleSize; }
    ZData::UnitType::Enum GetFrequencyUnit() const { return mFrequencyUnit; }
    bool IsSelectionSpectrum() const { return mSelectionSpectrum; }

    static constexpr unsigned sBufferSize = 16384; // twice the largest sample size
    static constexpr unsigned sLargestSampleSize = 8192;

private:
    // Whether a document's or caller's sample size is one the buffer holds.
    bool IsUsableSampleSize(qint64 size) const;
    void OnBundleDataChanged(ZData::IDataBundle &source, ZData::ZBundleDataChangedEventArgs &args);
    // The repository may delete the source first when it goes down with both.
    void OnSourceDeleted(ZData::IDataBundle &source, ZData::ZDataBundleDeletedEventArgs &args);
    // Fills the transform's input with the window ending at the last source row; false when the
    // source cannot give one (the last spectrum then stays).
    bool LoadSourceDataToBuffer();
    // The sample interval of the last two times read; false (nothing changed) unless a positive
    // finite number.
    bool TakeSampleInterval(double previous, double last);
    void TransformAndWriteSpectrum();
    void CopyFFTDataToInputandAdjust();
    unsigned SpectrumSize() const;
    ZDataInput *FrequencyInput() const { return GetInput(0); }
    ZDataInput *AmplitudeInput() const { return GetInput(1); }
    void RaiseBundleChanged(ZData::ZBundleDataChangedEventArgs &args);
    void SubscribeToSource(bool subscribe);
    // The source's input events, raised again as this bundle's with the same arguments.
    template <auto Event, class Args>
    void ReraiseSourceEvent(ZData::IDataBundle &source, Args &args);
    // A selection on the source's data makes the spectrum of the selected points alone; once the
    // selections go, the spectrum is the newest window's again.
    void OnSourceSelectionChanged(ZData::IDataBundle &source, ZData::ZSelectionEventArgs &args);
    void OnSourceSelectionUpdated(ZData::IDataBundle &source, ZData::ZSelectionUpdatedEventArgs &args);
    void OnSourceSelectionDeactivated(ZData::IDataBundle &source, ZData::ZSelectionEventArgs &args);
    void OnSourceSelectionDeleted(ZData::IDataBundle &source, ZData::ZSelectionEventArgs &args);
    void UpdateFFTForSelection();
    // The newest samples of the source's run (at most the largest sample size) as a run of their own.
    ZData::DataError::Enum SnapshotRawSamples(ExperimentUID &id, unsigned number, const QString &format);
    // The source's selected points from its first row, up to N, zeros after them.
    bool LoadSelectionSourceDataToBuffer();

    ZData::UnitType::Enum mFrequencyUnit = ZData::UnitType::Enum(0x1F00);
    std::unique_ptr<double[]> mBuffer; // transform input and output, positions 1 to N
    double mBinsPerAxisSpan = 220.0;
    double mPeakAmplitude = 0.0;
    double mAmplitudeFloor = 0.0;
    double mSamplingFrequency = 10.0;
    unsigned mMinimumSampleSize = 16;
    unsigned mMaximumSampleSize = sLargestSampleSize;
    unsigned mSampleSize = 512;
    unsigned mThreshold = 16;
    unsigned mNewSampleCount = 0;
    unsigned mLastSourceRow = 0; // source rows (the newest row + 1) at the last change seen
    bool mWindowFilling = true;
    bool mSizeChanged = false;
    ZStatisticsInfo mFrequencyStatistics;
    ZStatisticsInfo mAmplitudeStatistics;
    ZStatisticsInfo mNormalisedStatistics;
    bool mNormalised = false;
    bool mSelectionSpectrum = false; // the spectrum shows the source's selected points
    int mUpdateMode = 3;
    double mAxisMinimum = 0.0;
    double mAxisMaximum = 100.0;
    double mAxisSpan = 0.0;
    // Read by the nearest-point thread beside the spectrum.
    std::atomic<double> mFrequencyDivisor{1.0};
    double mBinWidth = 0.0;
    ZData::IDataBundle2D *mSource = nullptr; // the repository's, released in the destructor
    // The window's work lists, reused by every recompute.
    QVector<ZDataValue> mWindowTimes;
    QVector<ZDataValue> mWindowValues;
    std::vector<double> mWindow;
    // N and the bin width of the frequencies the frequency input holds.
    unsigned mWrittenSampleSize = 0;
    double mWrittenBinWidth = 0.0;
};
