/*
 * Keeps the amplitude spectrum of a measurement against time in two buffered inputs, bin
 * frequencies in input 0 and amplitudes in input 1. The samples come from a second bundle,
 * mSource, whose change events reach OnBundleDataChanged; it counts new rows and decides when to
 * recompute. A recompute runs from LoadSourceDataToBuffer through TransformAndWriteSpectrum to
 * CopyFFTDataToInputandAdjust, which fills the inputs and raises the events. Selections in the
 * source put LoadSelectionSourceDataToBuffer in place of the first step. Connections, selections
 * and tracking are passed to mSource, which may be null, so the methods test it first.
 */
#include "data/bundles/ZDataBundleFFT.h"

#include "data/analysis/ZSelection.h"
#include "data/analysis/ZSelectionEventArgs.h"
#include "data/bundles/ZDataBundleEventArgs.h"
#include "data/bundles/ZDataInput.h"
#include "data/bundles/ZUnitConverter.h"
#include "data/core/IRepository.h"
#include "data/core/ZDataRepository.h"
#include "data/core/ZDataStatsEventArgs.h"
#include "data/core/ZStringValue.h"
#include "data/measurements/IDataSource.h"
#include "data/measurements/ZDataMeasurement.h"
#include "data/measurements/ZDataSource.h"
#include "data/storage/IDataStorage.h"
#include "data/storage/ZDataSet.h"
#include "data/storage/IDataInfo.h"

#include "base/events/ZTwoArgDelegate.h"
#include "base/locale/ZNumberFormatter.h"
#include "base/numeric/FastFourierTransform.h"

#include <QDebug>
#include <QDomElement>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <new>

namespace {

// Save and Open both look for this name; with another one, Open skips the stored settings of
// existing documents.
const QString PropertiesElement = QStringLiteral("BundleFFTProperties");
// Taken by Open when the stored frequency is missing, unreadable or not positive.
constexpr double DefaultSamplingFrequency = 10.0;

// A power of two has a single bit set, and n - 1 has just the bits below it: 8 & 7 is 0, 12 & 11
// is 8. Zero would pass the bit test, so n > 0 shuts it out.
bool IsPowerOfTwo(qint64 n) {
    return n > 0 && (n & (n - 1)) == 0;
}

// A double as an integer count, saturating instead of overflowing; NaN counts as 0.
qint64 Truncated(double value) {
    // Written as a negated comparison so that NaN takes this branch together with zero and
    // negative values.
    if (!(value > 0.0))
        return 0;
    // The cap also takes in infinity, which SetBinSizeBasedOnXAxis produces when the axis span is
    // zero.
    return value >= 1e15 ? qint64(1e15) : qint64(value);
}

// An imaginary value becomes NaN. Used as a time, it makes TakeSampleInterval refuse the pair.
double Number(const ZDataValue &value) {
    return value.IsImaginary() ? std::numeric_limits<double>::quiet_NaN() : value.GetNumber();
}

// Entry 0 holds the lower bound and entry 1 the upper one. An entry beyond the end of mStatistics
// is ignored.
void SetStatistic(ZStatisticsInfo &info, int entry, double value) {
    if (entry < info.mStatistics.size()) {
        info.mStatistics[entry] = ZPhysicalQuantity(value, ZData::UnitType::Enum(0));
        info.mStatistics[entry].SetValid(true);
    }
}

} // namespace

// A failed buffer allocation ends construction before a source is made. The recompute paths
// therefore test mBuffer before they touch it.
ZDataBundleFFT::ZDataBundleFFT(ZData::IDataBundleOwner *owner)
    : ZDataBundle2D(owner) {
    PauseAlignment();
    // The nothrow form gives null instead of throwing, so the object still exists and can be asked
    // for an empty spectrum. Samples use positions 1 to N; position 0 is where the transform
    // leaves the position of the peak.
    mBuffer.reset(new (std::nothrow) double[sBufferSize]);
    if (!mBuffer) {
        qWarning() << "ZDataBundleFFT: no memory for the sample buffer; the bundle stays empty";
        return;
    }
    // The spectrum's statistics are kept here in three info members and handed out by
    // GetStatistics.
    DisableBundleStatistics();
    std::fill(mBuffer.get(), mBuffer.get() + sBufferSize, 0.0);
    mThreshold = mMinimumSampleSize;
    if (ZData::IRepository *repository = ZData::Repository()) {
        // The cast gives null when the repository returns nothing or another kind of bundle;
        // SubscribeToSource dereferences mSource and so runs only after the test below.
        mSource = dynamic_cast<ZData::IDataBundle2D *>(repository->CreateDataBundle2D(this));
        if (mSource) {
            SubscribeToSource(true);
            mSource->DisableBundleStatistics();
            mSource->SetUsePreviewAdapters(false);
        }
    }
    // The spectrum is calculated, not read from a data source, so both inputs need storage of
    // their own to write to.
    for (unsigned input = 0; input < 2; ++input) {
        if (ZDataInput *in = GetInput(input)) {
            in->CreateOrClearBufferedStorage(false);
            in->ClearBufferedData();
        }
    }
    for (ZStatisticsInfo *info : {&mFrequencyStatistics, &mAmplitudeStatistics, &mNormalisedStatistics})
        SetStatistic(*info, 0, 0.0);
    // Normalised amplitudes are divided by the peak, which makes 1 their upper bound whatever the
    // data.
    SetStatistic(mNormalisedStatistics, 1, 1.0);
}

ZDataBundleFFT::~ZDataBundleFFT() {
    // The search thread reads the spectrum through this class: it ends before any of it goes.
    DeleteNearestDataPointObject();
    // The handlers are removed before the source is released, so that no event from it can reach
    // an object half destroyed. If the source went first, OnSourceDeleted has cleared the pointer
    // and both steps are skipped.
    if (mSource) {
        SubscribeToSource(false);
        if (ZData::IRepository *repository = ZData::Repository())
            repository->ReleaseBundleInterface(mSource);
        mSource = nullptr;
    }
}

// Raises the event of the same name on this bundle, with this bundle as the sender, so listeners
// never see the inner source. The event is a template argument, which gives one handler for each
// event without writing them out.
template <auto Event, class Args>
void ZDataBundleFFT::ReraiseSourceEvent(ZData::IDataBundle &, Args &args) {
    auto &event = this->*Event;
    if (event.GetDelegateCount() > 0)
        event.Raise(*this, args);
}

namespace {

// Adds or removes one handler of the FFT bundle on one of the source's events.
template <class Args>
void Subscribe(bool subscribe, ZEvent<ZData::IDataBundle &, Args &> &event, ZDataBundleFFT *host,
               void (ZDataBundleFFT::*handler)(ZData::IDataBundle &, Args &)) {
    // A new delegate is built for adding and for removing. Removal thus rests on a match by host
    // and handler, not on a stored object.
    const ZTwoArgDelegate<ZDataBundleFFT, ZDataBundleFFT, ZData::IDataBundle &, Args &> delegate(host, handler);
    if (subscribe)
        event.AddDelegate(delegate);
    else
        event.RemoveDelegate(delegate);
}

} // namespace

// One list serves both directions, so an event added here is also removed in the destructor.
// mSource must not be null.
void ZDataBundleFFT::SubscribeToSource(bool subscribe) {
    using B = ZData::IDataBundle;
    using F = ZDataBundleFFT;
    ZData::IDataBundle &s = *mSource;
    Subscribe(subscribe, s.BundleDataChanged, this, &F::OnBundleDataChanged);
    Subscribe(subscribe, s.BundleDeleted, this, &F::OnSourceDeleted);
    // The events of the source's inputs that need no work here are passed on to this bundle's own
    // listeners.
    Subscribe(subscribe, s.InputDataSourceDeleted, this,
              &F::ReraiseSourceEvent<&B::InputDataSourceDeleted, ZData::ZInputDataSourceDeletedEventArgs>);
    Subscribe(subscribe, s.InputDataSourceRecovered, this,
              &F::ReraiseSourceEvent<&B::InputDataSourceRecovered, ZData::ZInputDataSourceChangedEventArgs>);
    Subscribe(subscribe, s.InputTrackedNewDataSet, this,
              &F::ReraiseSourceEvent<&B::InputTrackedNewDataSet, ZData::ZInputDataSetChangedEventArgs>);
    Subscribe(subscribe, s.InputDataSourceChanged, this,
              &F::ReraiseSourceEvent<&B::InputDataSourceChanged, ZData::ZInputDataSourceChangedEventArgs>);
    Subscribe(subscribe, s.InputDataSetChanged, this,
              &F::ReraiseSourceEvent<&B::InputDataSetChanged, ZData::ZInputDataSetChangedEventArgs>);
    Subscribe(subscribe, s.InputNumberFormatterChanged, this,
              &F::ReraiseSourceEvent<&B::InputNumberFormatterChanged, ZData::ZInputNumberFormatterChangedEventArgs>);
    Subscribe(subscribe, s.InputDataSetDeleted, this,
              &F::ReraiseSourceEvent<&B::InputDataSetDeleted, ZData::ZInputDataSetDeletedEventArgs>);
    Subscribe(subscribe, s.InputDataSetRecovered, this,
              &F::ReraiseSourceEvent<&B::InputDataSetRecovered, ZData::ZInputDataSetChangedEventArgs>);
    // Adding and activating share one handler. Updating has its own because its argument type
    // differs and the delegate must match it exactly.
    Subscribe(subscribe, s.SelectionAdded, this, &F::OnSourceSelectionChanged);
    Subscribe(subscribe, s.SelectionUpdated, this, &F::OnSourceSelectionUpdated);
    Subscribe(subscribe, s.SelectionActivated, this, &F::OnSourceSelectionChanged);
    Subscribe(subscribe, s.SelectionDeactivated, this, &F::OnSourceSelectionDeactivated);
    Subscribe(subscribe, s.SelectionDeleted, this, &F::OnSourceSelectionDeleted);
}

// ---- the spectrum of the source's selected points ----

void ZDataBundleFFT::OnSourceSelectionChanged(ZData::IDataBundle &source, ZData::ZSelectionEventArgs &) {
    // Events without a selection left in any input are ignored: there would be no selected rows to
    // collect.
    if (!mSource || source.GetBundleID() != mSource->GetBundleID() || !mSource->AnyInputHasSelections())
        return;
    UpdateFFTForSelection();
    // SetBinSizeBasedOnXAxis reads this flag to choose between the selected rows and the newest
    // ones when N changes.
    mSelectionSpectrum = true;
}

// Exists for its argument type; the arguments are passed on as their base class.
void ZDataBundleFFT::OnSourceSelectionUpdated(ZData::IDataBundle &source, ZData::ZSelectionUpdatedEventArgs &args) {
    OnSourceSelectionChanged(source, args);
}

// Goes back to the spectrum of the newest samples, provided that some input still reports
// selections.
void ZDataBundleFFT::OnSourceSelectionDeactivated(ZData::IDataBundle &, ZData::ZSelectionEventArgs &) {
    if (!mSource || !mSource->AnyInputHasSelections())
        return;
    mSelectionSpectrum = false;
    CalculateFFTWithExistingData();
}

// Unlike a deactivation, this goes back to the newest samples without asking whether other
// selections remain.
void ZDataBundleFFT::OnSourceSelectionDeleted(ZData::IDataBundle &, ZData::ZSelectionEventArgs &) {
    mSelectionSpectrum = false;
    CalculateFFTWithExistingData();
}

// Leaves mNewSampleCount and mThreshold alone, so a selection spectrum does not disturb the
// counting of new rows.
void ZDataBundleFFT::UpdateFFTForSelection() {
    if (!mBuffer)
        return;
    if (LoadSelectionSourceDataToBuffer())
        TransformAndWriteSpectrum();
}

// Packs the values of the selected rows together at the front of the buffer, at most N of them,
// and fills the rest with zeros. With N 512 and 300 selected rows, positions 1 to 300 hold samples
// and 301 to 512 hold zeros. Gaps between selected rows are closed up and play no part in the
// sampling interval. With no selected row the window is all zeros and the result is still true.
bool ZDataBundleFFT::LoadSelectionSourceDataToBuffer() {
    if (!mSource || !IsUsableSampleSize(mSampleSize))
        return false;
    const unsigned n = mSampleSize;
    const unsigned rows = mSource->GetAlignedDataSize();
    unsigned taken = 0;
    ZDataValue x, y;
    for (unsigned row = 0; row < rows && taken < n; ++row) {
        mSource->GetDataPoint(row, x, y);
        // A row empty on both sides ends the scan; a row empty on one side is skipped and the scan
        // goes on.
        if (x.IsEmpty() && y.IsEmpty())
            break;
        if (x.IsEmpty() || y.IsEmpty())
            continue;
        // The count is raised before it is used as an index, which puts the first sample at
        // position 1. Selecting either half of the pair is enough.
        if (x.HasAttributes(ZData::DataValueAttribute::Selected) || y.HasAttributes(ZData::DataValueAttribute::Selected))
            mBuffer[++taken] = Number(y);
    }
    // Clears what the previous transform left behind the samples. With N samples taken the range
    // is empty.
    std::fill(mBuffer.get() + 1 + taken, mBuffer.get() + 1 + n, 0.0);
    // The interval of the newest rows; the last one stays when they do not give one.
    ZDataValue x1, y1, x2, y2;
    if (mLastSourceRow >= 2 && mSource->GetDataPoint(mLastSourceRow - 1, x1, y1) == ZData::DataError::NoError &&
        mSource->GetDataPoint(mLastSourceRow - 2, x2, y2) == ZData::DataError::NoError && !x1.IsEmpty() &&
        !x2.IsEmpty())
        TakeSampleInterval(Number(x2), Number(x1));
    return true;
}

// Only the pointer is cleared: the source is already being destroyed, so it is neither released
// nor unsubscribed. From here on the forwarding methods give their answers for a missing source.
void ZDataBundleFFT::OnSourceDeleted(ZData::IDataBundle &source, ZData::ZDataBundleDeletedEventArgs &) {
    // The cast to the common base is needed for the comparison, as the two interface pointers to
    // one object may differ in value.
    if (&source == static_cast<ZData::IDataBundle *>(mSource))
        mSource = nullptr;
}

void ZDataBundleFFT::RaiseBundleChanged(ZData::ZBundleDataChangedEventArgs &args) {
    if (BundleDataChanged.GetDelegateCount() > 0)
        BundleDataChanged.Raise(*this, args);
}

// Counts the stored points instead of deriving them from mSampleSize, because N can change before
// the next recompute writes a spectrum of that size.
unsigned ZDataBundleFFT::SpectrumSize() const {
    const ZDataInput *frequencies = FrequencyInput();
    return frequencies ? frequencies->GetDataSize() : 0;
}

// Takes 64 bits so that negative or oversized numbers from callers and documents are compared as
// they are, without wrapping. The upper limit keeps positions 1 to N inside the buffer.
bool ZDataBundleFFT::IsUsableSampleSize(qint64 size) const {
    return IsPowerOfTwo(size) && size >= qint64(mMinimumSampleSize) && size <= qint64(sLargestSampleSize);
}

// ---- following the source ----

void ZDataBundleFFT::OnBundleDataChanged(ZData::IDataBundle &source, ZData::ZBundleDataChangedEventArgs &args) {
    // Adds the rows gained since the last change to mNewSampleCount, recomputes if enough have
    // gathered, and then moves mLastSourceRow on. Changes from any bundle but mSource are ignored.
    if (!mBuffer || &source != static_cast<ZData::IDataBundle *>(mSource))
        return;
    // The source's rows up to the newest one the change reports.
    const unsigned rows = args.GetLastRow() == 0xFFFFFFFFu ? 0 : args.GetLastRow() + 1;
    const int change = args.GetRowChange();
    unsigned previous = mLastSourceRow;
    const ZData::IRepository *repository = ZData::Repository();
    if (change == ZData::DataValueChangeAction::FrameComplete && repository &&
        repository->GetRecordingMode() == ZData::RecordingMode::FastMonitor) {
        // A fast monitor replaces the whole frame: the window starts again.
        mLastSourceRow = 0;
        // With both row numbers at 0, all rows of the new frame count as new further down.
        previous = 0;
    } else if (change == ZData::DataValueChangeAction::Deleted) {
        mLastSourceRow = 0;
        for (ZDataInput *in : {FrequencyInput(), AmplitudeInput()})
            if (in)
                in->ClearBufferedData();
        // The inputs are cleared first, so a listener that reads back during the event finds no
        // old spectrum. The source's own arguments are passed on.
        RaiseBundleChanged(args);
        mNewSampleCount = 0;
        return;
    } else if (rows < mLastSourceRow && change != ZData::DataValueChangeAction::Modified) {
        // Fewer rows than before, without a deletion: counting starts again from here and the
        // present spectrum stays. A modification is let through, since update mode 3 recomputes on
        // it.
        mNewSampleCount = 0;
        mLastSourceRow = rows;
        return;
    }
    // Rows that went without a reset add nothing (a modification reported fewer rows).
    if (rows > previous)
        mNewSampleCount += rows - previous;
    // The comparisons are strict: with a threshold of 128, the 129th new sample triggers the
    // recompute. A changed N triggers it as soon as the source has more than the minimum number of
    // rows, and update mode 3 on each change that gets this far.
    const bool recompute = mNewSampleCount > mSampleSize || mNewSampleCount > mThreshold ||
                           (mSizeChanged && rows > mMinimumSampleSize) || mUpdateMode == 3;
    if (recompute) {
        // Counts rows already in the source as new, up to N, so the spectrum need not wait for
        // more. With N 512, 300 rows give 300, read from row 0; 2000 rows give 512 and thus the
        // newest full window.
        if ((mSizeChanged && mUpdateMode != 0) || (!mSizeChanged && mUpdateMode == 3))
            mNewSampleCount = std::min(rows, mSampleSize);
        // N may have become smaller than the threshold, which must not stay above it.
        if (mSampleSize < mThreshold)
            mThreshold = mSampleSize;
        // Set before loading, because LoadSourceDataToBuffer takes the end of its window from this
        // member.
        mLastSourceRow = rows;
        if (LoadSourceDataToBuffer())
            TransformAndWriteSpectrum();
        // The threshold doubles while the window fills, so early spectra come soon and later ones
        // less often. With N 512, a threshold of 128 and rows arriving singly, recomputes come at
        // 129, 257 and 513 new samples. The last finds the threshold at N and sets the count to 0;
        // from then on each takes another 513.
        if (mNewSampleCount >= mThreshold) {
            if (mThreshold < mSampleSize) {
                mThreshold *= 2;
            } else {
                mNewSampleCount = 0;
                mWindowFilling = false;
            }
        }
        mSizeChanged = false;
    }
    // Moved on whether or not a spectrum was computed, so that the next change counts just the
    // rows beyond these.
    mLastSourceRow = rows;
}

// Derives the sampling frequency and the bin width from two neighbouring times. Times 0.1 apart
// give a frequency of 10; with N 512 the bin width is 5 / 256, about 0.0195. On false all members
// keep their former values. Callers check N first, as it is divided by here.
bool ZDataBundleFFT::TakeSampleInterval(double previous, double last) {
    // A tiny positive difference is finite while its inverse overflows, so the inverse has its own
    // test.
    const double dt = last - previous;
    // Equal or unordered times, or NaN: no sampling frequency to divide by.
    if (!(dt > 0.0) || !std::isfinite(dt) || !std::isfinite(1.0 / dt))
        return false;
    mSamplingFrequency = 1.0 / dt;
    mBinWidth = (mSamplingFrequency / 2.0) / double(mSampleSize / 2);
    // Half the sampling frequency is the highest frequency such samples can show, hence the upper
    // bound.
    SetStatistic(mFrequencyStatistics, 1, mSamplingFrequency / 2.0);
    return true;
}

// Loads by one of two ways. With fewer than N new samples counted, those go to the front and zeros
// follow; otherwise the newest N rows are taken. On false the caller skips the transform, and
// buffer, sampling frequency and shown spectrum remain as they were.
bool ZDataBundleFFT::LoadSourceDataToBuffer() {
    if (!mBuffer)
        return true;
    if (!mSource || !IsUsableSampleSize(mSampleSize))
        return false;
    // The window ends at the row last reported, not at the source's present size, which may have
    // grown since.
    const unsigned rows = mLastSourceRow;
    const unsigned n = mSampleSize;
    // Work lists kept between recomputes, so that a recompute allocates nothing once they have grown.
    QVector<ZDataValue> &xs = mWindowTimes;
    QVector<ZDataValue> &ys = mWindowValues;
    xs.clear();
    ys.clear();
    // Loaded into a copy: a window that fails leaves the buffer as the last spectrum had it.
    std::vector<double> &samples = mWindow;
    // One place more than N, as positions start at 1. The zeros stay wherever fewer than N samples
    // are filled in.
    samples.assign(size_t(n) + 1, 0.0);
    if (mNewSampleCount < n) {
        // The subtraction below is unsigned and would wrap round if more samples were counted than
        // there are rows.
        if (rows < mNewSampleCount)
            return false;
        unsigned count = rows;
        // The number of times returned shows where the window began. If the source has 300 rows
        // and 300 are new, the read starts at row 0 and can return all 300. If only 200 are new,
        // it starts at row 100, returns 200 and is refused below.
        if (mSource->GetDataPointRangeAtIndex(rows - mNewSampleCount, count, xs, ys) != ZData::DataError::NoError)
            return false;
        // Limited by the samples counted, the values actually delivered and the room in the
        // window.
        const int k = std::min({int(mNewSampleCount), ys.size(), int(n)});
        for (int i = 0; i < k; ++i)
            samples[size_t(i) + 1] = Number(ys[i]);
        // While the window fills it must start at the source's first row.
        if (unsigned(xs.size()) < rows || rows < 2)
            return false;
    } else {
        // Enough samples may have been counted although the source now has fewer rows than N; the
        // start of the window would wrap round.
        if (rows < n)
            return false;
        // The pair's rows from the window's start, as far as both inputs reach; of the times only
        // the last two are needed, so only they are read.
        const unsigned start = rows - n;
        // One input can be ahead of the other while recording, so the shorter one sets the end.
        const unsigned limit = std::min(mSource->GetDataSizeForInput(0), mSource->GetDataSizeForInput(1));
        if (start >= limit)
            return false;
        // Copied straight from the mapped records into the window, not through the file: the window
        // moves by a row or a few between recomputes, and its records' pages stay mapped meanwhile.
        unsigned count = std::min(n, limit - start);
        // Sized beforehand because the read writes directly into the vector's memory.
        ys.resize(int(count));
        if (mSource->ReadDataRangeFromInput(1, start, count, ys.data()) != ZData::DataError::NoError)
            return false;
        const int k = int(count); // at most n
        // Two times are needed for an interval.
        if (k < 2)
            return false;
        // With 1000 rows and N 512 the window starts at row 488, and the times read are those of
        // rows 998 and 999.
        unsigned two = 2;
        if (mSource->GetDataRangeAtIndexFromInput(0, start + unsigned(k) - 2, two, xs) != ZData::DataError::NoError ||
            xs.size() < 2)
            return false;
        for (int i = 0; i < k; ++i)
            samples[size_t(i) + 1] = Number(ys[i]);
    }
    // Both ways leave at least two times in the list, so the index is valid. This is the last step
    // that can fail, and it comes before the buffer is touched.
    if (!TakeSampleInterval(Number(xs[xs.size() - 2]), Number(xs.last())))
        return false;
    // Position 0 is left out: it is no sample but the transform's place for the peak position.
    std::copy(samples.begin() + 1, samples.end(), mBuffer.get() + 1);
    return true;
}

// The transform works in place: afterwards the buffer holds amplitudes instead of samples, so each
// recompute has to load the window again. If it fails, the inputs keep the previous spectrum.
void ZDataBundleFFT::TransformAndWriteSpectrum() {
    // Samples go in as they are: no window function, no mean removed.
    if (!FastFourierTransform::ComputeSpectrum(mBuffer.get(), mSampleSize))
        return;
    CopyFFTDataToInputandAdjust();
}

// Writes the transformed buffer into the two inputs and then tells the listeners. It must follow a
// successful ComputeSpectrum with the same N, as it reads the peak position from the buffer's
// first place.
void ZDataBundleFFT::CopyFFTDataToInputandAdjust() {
    ZDataInput *frequencies = FrequencyInput();
    ZDataInput *amplitudes = AmplitudeInput();
    if (!frequencies || !amplitudes)
        return;
    const unsigned n = mSampleSize;
    const auto peakPosition = unsigned(mBuffer[0]);
    // A position outside the calculated half is not used as an index; the peak is then 0.
    mPeakAmplitude = peakPosition >= 1 && peakPosition <= n / 2 + 1 ? mBuffer[peakPosition] : 0.0;
    // Taken before anything is cleared, to tell later whether the spectrum has grown.
    const unsigned before = frequencies->GetDataSize();
    // The bin frequencies depend on N and the bin width alone: while neither changed, the input
    // already holds them and only the amplitudes are written anew. Recorded times carry rounding,
    // so the interval of the newest two differs in its last bits from one row to the next: a
    // width within 1e-9 of the written one counts as the same (far below what a reading shows).
    const unsigned points = n / 2 > 2 ? n / 2 - 2 : 0;
    // With N 512 a full set has 254 points, the number the loop below writes. The stored size is
    // compared too, so inputs cleared by a deletion get their frequencies again.
    const bool sameBins = before == points && mWrittenSampleSize == n &&
                          std::fabs(mWrittenBinWidth - mBinWidth) <= 1e-9 * std::fabs(mBinWidth);
    if (!sameBins)
        frequencies->ClearBufferedData();
    amplitudes->ClearBufferedData();
    SetStatistic(mAmplitudeStatistics, 1, mPeakAmplitude);
    // The constant part and the two highest harmonics are not shown.
    for (unsigned j = 2; j < n / 2; ++j) {
        // Normalising happens while writing, which is why SetNormalization has to compute the
        // spectrum again.
        const double amplitude = mNormalised ? mBuffer[j] / mPeakAmplitude : mBuffer[j];
        amplitudes->AddBufferedData(ZDataValue(amplitude));
        // Each point lies half a bin width below its harmonic. With a bin width of 5 / 256, the
        // first point (j = 2) is at about 0.0098 and the last (j = 255) at 253.5 widths, about
        // 4.95.
        if (!sameBins)
            frequencies->AddBufferedData(ZDataValue(double(j - 1) * mBinWidth - mBinWidth / 2.0));
    }
    if (!sameBins)
        frequencies->FlushCache();
    amplitudes->FlushCache();
    // Remembers the width really written, not the latest one. Small drifts are thus measured from
    // the stored frequencies and add up until they pass the tolerance.
    if (!sameBins) {
        mWrittenSampleSize = n;
        mWrittenBinWidth = mBinWidth;
    }
    const unsigned last = n / 2 - 1;
    // Going from N 512 to 1024 raises the points from 254 to 510 and is reported as appended. The
    // same number or fewer is reported as modified.
    const qint32 rowChange = frequencies->GetDataSize() > before ? ZData::DataValueChangeAction::Appended
                                                                 : ZData::DataValueChangeAction::Modified;
    ZData::ZBundleDataChangedEventArgs changed(0, last, last, rowChange,
                                               ZData::BundleDataChangeAction::MeasurementDataChanged,
                                               ZData::DataValueChangeAction::Modified, false);
    RaiseBundleChanged(changed);
    if (StatisticsChanged.GetDelegateCount() > 0) {
        // A copy, so the entries added for the event do not get into the kept statistics.
        ZStatisticsInfo info = mNormalised ? mNormalisedStatistics : mAmplitudeStatistics;
        info.mComplete = true;
        SetStatistic(info, 2, double(last));
        ZData::ZDataStatsEventArgs stats(info);
        StatisticsChanged.Raise(*this, stats);
    }
}

// Computes the spectrum from rows the source already has, for use after a change of settings when
// no new data may come. It does nothing unless input 0 is connected and the first row is complete.
void ZDataBundleFFT::CalculateFFTWithExistingData() {
    if (!mBuffer || !mSource)
        return;
    const ZData::IDataInfo *info = mSource->GetInputDataInfo(0);
    if (!info || mSource->GetDataTokenForInput(0).GetDataSourceID() == ZData::NullDataSourceID)
        return;
    ZDataValue x, y;
    mSource->GetDataPoint(0, x, y);
    if (x.IsEmpty() || y.IsEmpty())
        return;
    // Just after a full window or a reset the count is 0, which would load nothing; the threshold
    // takes its place.
    if (mNewSampleCount == 0)
        mNewSampleCount = mThreshold;
    // Still short of N, so all known rows are counted. With N 512, 300 rows load from row 0 with
    // zeros behind them, and 2000 rows load as the newest 512. The raised count stays and the next
    // data change adds to it.
    if (mSampleSize > mNewSampleCount)
        mNewSampleCount = mLastSourceRow;
    if (LoadSourceDataToBuffer())
        TransformAndWriteSpectrum();
}

// The recompute comes first because it reads the threshold and may raise the count; resetting them
// earlier would be undone by it.
void ZDataBundleFFT::ResetBufferCounters() {
    CalculateFFTWithExistingData();
    mNewSampleCount = 0;
    mThreshold = mMinimumSampleSize;
}

void ZDataBundleFFT::SetNormalization(bool normalise) {
    mNormalised = normalise;
    CalculateFFTWithExistingData();
}

// ---- choosing N ----

void ZDataBundleFFT::SetBinSizeBasedOnXAxis(double axisMinimum, double axisMaximum,
                                            const ZDataValue &samplingFrequency, bool force) {
    // Chooses N so that the visible axis is covered by about mBinsPerAxisSpan bins. The bin width
    // is f / N, so the ideal N is f divided by the wanted width. N moves towards it by doubling
    // and halving, which keeps it a power of two.
    const double f = Number(samplingFrequency);
    SetStatistic(mFrequencyStatistics, 1, f / 2.0);
    // There are no bins above half the sampling frequency, so axis length beyond that does not
    // count.
    const double span = std::min(f / 2.0, axisMaximum - axisMinimum);
    const qint64 ideal = Truncated(f / (span / mBinsPerAxisSpan));
    const qint64 before = mSampleSize;
    qint64 n = mSampleSize;
    const qint64 minimum = mMinimumSampleSize;
    const qint64 maximum = mMaximumSampleSize;
    // N already fits: the axis is noted and the spectrum stays. Open passes force to get past
    // this.
    if (n == ideal && !force) {
        mAxisSpan = span;
        mAxisMinimum = axisMinimum;
        mAxisMaximum = axisMaximum;
        return;
    }
    if (n < ideal || force) {
        if (n < ideal && n < maximum)
            while (n < ideal && n < maximum)
                n *= 2;
        // Doubling stops at the first size not below the ideal, which may overshoot. One step is
        // taken back if the distance is more than a quarter of N. From 128 with an ideal of 300, N
        // goes to 512; 212 is more than 128, so it becomes 256. With an ideal of 500 it stays at
        // 512.
        if (n < maximum && std::llabs(ideal - n) > (n - n / 2) / 2 && n / 2 > minimum)
            n /= 2;
    } else {
        if (n > minimum) {
            qint64 p = n;
            // Halves to the first size not above the ideal; p keeps the size one step before.
            while (n > ideal && n > minimum) {
                p = n;
                n /= 2;
            }
            // Takes the larger size back if the ideal is too far above the smaller one. From 2048
            // with an ideal of 500, n ends at 256 and p at 512; the distance of 244 exceeds 64, so
            // N is 512. With an ideal of 300 the distance is 44 and N stays 256. This needs a
            // minimum below a quarter of p.
            if (n > minimum && p / 4 > minimum && std::llabs(ideal - n) > (n - p / 4) / 2)
                n = p & ~qint64(1);
        }
    }
    mSampleSize = unsigned(n);
    mWindowFilling = true;
    // Makes OnBundleDataChanged recompute at the next change without waiting for the threshold.
    mSizeChanged = true;
    // In update mode 0 a larger window is filled with newly counted samples. In the other modes
    // OnBundleDataChanged counts the rows already there.
    if (mUpdateMode == 0 && n > before)
        mNewSampleCount = 0;
    // During a recording the next data change brings the recompute. Otherwise no change may come,
    // so it is done now, from the selection if that is what is shown.
    if (!IsActivelyCollectingData()) {
        if (mSelectionSpectrum)
            UpdateFFTForSelection();
        else
            CalculateFFTWithExistingData();
    }
    mAxisSpan = span;
    mAxisMinimum = axisMinimum;
    mAxisMaximum = axisMaximum;
}

// Sets the upper limit of N. A higher limit lets N grow towards the ideal for the last axis, a
// lower one cuts it down; a refused value changes nothing.
void ZDataBundleFFT::SetMaxPossibleNumberOfSamples(int maximum) {
    if (!IsUsableSampleSize(maximum)) {
        qWarning() << "ZDataBundleFFT::SetMaxPossibleNumberOfSamples: refused" << maximum
                   << "(a power of two from" << mMinimumSampleSize << "to" << sLargestSampleSize << ")";
        return;
    }
    const unsigned max = unsigned(maximum);
    if (max == mMaximumSampleSize)
        return;
    const unsigned before = mSampleSize;
    if (max > mMaximumSampleSize) {
        const qint64 ideal = Truncated(mSamplingFrequency / ((mAxisMaximum - mAxisMinimum) / mBinsPerAxisSpan));
        qint64 n = mSampleSize;
        // Doubles until the ideal or the new limit is reached; both are powers of two, so N cannot
        // step over the limit.
        while (n < qint64(max) && n < ideal)
            n *= 2;
        if (n < qint64(max) && std::llabs(ideal - n) > 4 * n && n / 2 > qint64(mMinimumSampleSize))
            n /= 2;
        mSampleSize = unsigned(n);
    } else if (mSampleSize > max) {
        // The limit passed the size check above, so N stays a power of two.
        mSampleSize = max;
    }
    mWindowFilling = true;
    mSizeChanged = true;
    if (mUpdateMode == 0 && mSampleSize > before)
        mNewSampleCount = 0;
    if (!IsActivelyCollectingData())
        CalculateFFTWithExistingData();
    // Assigned at the end because the branches above compare with the old limit.
    mMaximumSampleSize = max;
}

// Sets N to the largest step from the minimum, by doubling, that does not exceed count. Too small
// a count gives the minimum, and one above the maximum gives false with N unchanged. No spectrum
// is computed here.
bool ZDataBundleFFT::SetBinCount(unsigned count) {
    if (mMinimumSampleSize > mMaximumSampleSize)
        return false;
    if (count < mMinimumSampleSize) {
        mSampleSize = mMinimumSampleSize;
        return true;
    }
    // The loop cannot return the maximum itself, since doubling it goes beyond the limit; hence
    // the case of its own.
    if (count == mMaximumSampleSize) {
        mSampleSize = count;
        return true;
    }
    // With a minimum of 64, a maximum of at least 512 and a count of 300, v runs 64, 128, 256 and
    // stops there because 512 is above 300. The 64-bit type keeps the doubling from wrapping.
    for (quint64 v = mMinimumSampleSize;; v *= 2) {
        if (2 * v > mMaximumSampleSize)
            return false;
        if (2 * v > count) {
            mSampleSize = unsigned(v);
            return true;
        }
    }
}

// At the maximum N stays, though the spectrum is still computed again when nothing is being
// recorded.
void ZDataBundleFFT::IncreaseSampleSize() {
    if (mSampleSize < mMaximumSampleSize)
        mSampleSize *= 2;
    if (!IsActivelyCollectingData())
        CalculateFFTWithExistingData();
}

// The threshold may now be above N; OnBundleDataChanged brings it down at its next recompute.
void ZDataBundleFFT::DecreaseSampleSize() {
    if (mSampleSize > mMinimumSampleSize)
        mSampleSize /= 2;
    if (!IsActivelyCollectingData())
        CalculateFFTWithExistingData();
}

// ---- reading ----

ZData::DataError::Enum ZDataBundleFFT::GetDataPoint(unsigned index, ZDataValue &frequency,
                                                    ZDataValue &amplitude) const {
    // Both are emptied first, so a failed read does not leave the caller with values from an
    // earlier call.
    frequency.SetEmpty();
    amplitude.SetEmpty();
    if (index >= SpectrumSize())
        return ZData::DataError::InvalidIndex;
    const ZData::DataError::Enum read = GetDataFromInput(0, index, frequency);
    if (read != ZData::DataError::NoError)
        return read;
    // Frequencies are stored undivided and scaled while reading, so a change of unit needs no
    // rewriting of the input.
    frequency /= mFrequencyDivisor.load();
    return GetDataFromInput(1, index, amplitude);
}

ZData::DataError::Enum ZDataBundleFFT::GetDataPoint(unsigned index, ZStringValue &frequency,
                                                    ZStringValue &amplitude) const {
    frequency.SetEmpty();
    amplitude.SetEmpty();
    if (index >= SpectrumSize())
        return ZData::DataError::InvalidIndex;
    const ZData::DataError::Enum read = GetDataFromInput(0, index, frequency);
    if (read != ZData::DataError::NoError)
        return read;
    return GetDataFromInput(1, index, amplitude);
}

// On entry count is the number of points wanted, on return the number delivered, which is 0 when
// the start lies outside the spectrum or the frequencies cannot be read.
ZData::DataError::Enum ZDataBundleFFT::GetDataPointRangeAtIndex(unsigned start, unsigned &count,
                                                                QVector<ZDataValue> &frequencies,
                                                                QVector<ZDataValue> &amplitudes) const {
    frequencies.clear();
    amplitudes.clear();
    if (start >= SpectrumSize()) {
        count = 0;
        return ZData::DataError::InvalidIndex;
    }
    QVector<ZDataValue> work;
    unsigned frequencyCount = count;
    const ZData::DataError::Enum read = GetDataRangeAtIndexFromInput(0, start, frequencyCount, work);
    if (read != ZData::DataError::NoError) {
        count = 0;
        return read;
    }
    // Each read gets its own count, as each may cut it down by itself.
    unsigned amplitudeCount = count;
    const ZData::DataError::Enum result = GetDataRangeAtIndexFromInput(1, start, amplitudeCount, amplitudes);
    // A recompute between the two reads may have changed the size: only whole points count.
    count = std::min({frequencyCount, amplitudeCount, unsigned(work.size()), unsigned(amplitudes.size())});
    amplitudes.resize(int(count));
    // Read once, so that all points of one call share a unit even if it is changed meanwhile.
    const double divisor = mFrequencyDivisor.load();
    frequencies.reserve(int(count));
    for (unsigned i = 0; i < count; ++i) {
        ZDataValue f = work[int(i)];
        f /= divisor;
        frequencies.append(f);
    }
    return result;
}

// For an empty spectrum the subtraction wraps to the largest unsigned number, which GetDataPoint
// refuses as an invalid index.
ZData::DataError::Enum ZDataBundleFFT::GetCurrentDataPoint(ZDataValue &frequency, ZDataValue &amplitude) const {
    return GetDataPoint(SpectrumSize() - 1, frequency, amplitude);
}

// Finds the row by proportion, N times the frequency over the sampling frequency. With N 512 and a
// sampling frequency of 10, a frequency of 2.5 gives row 128. The frequency is expected undivided,
// whatever unit input 0 shows.
ZData::DataError::Enum ZDataBundleFFT::GetDataAtFrequency(double frequency, ZDataValue &binFrequency,
                                                          ZDataValue &amplitude) const {
    binFrequency.SetEmpty();
    amplitude.SetEmpty();
    const double position = double(mSampleSize) * frequency / mSamplingFrequency;
    // Infinite or NaN positions become -1 and end as an invalid index. The clamp keeps the
    // conversion to an integer defined.
    const qint64 index = std::isfinite(position) ? qint64(std::clamp(position, -1e15, 1e15)) : -1;
    qDebug("-GetDataAtFrequency indexFrequency =%f, IndexAtFreq = %d, mSamplingFrequency =%10f, "
           "mFFTIdealSampleRequired =%d",
           frequency, int(std::clamp<qint64>(index, INT_MIN, INT_MAX)), mSamplingFrequency, int(mSampleSize));
    ZData::DataError::Enum result = ZData::DataError::InvalidIndex;
    if (index >= 0 && index < qint64(SpectrumSize())) {
        result = GetDataFromInput(0, unsigned(index), binFrequency);
        if (result == ZData::DataError::NoError)
            result = GetDataFromInput(1, unsigned(index), amplitude);
    }
    qDebug("+GetDataAtFrequency indexFrequency =%f, IndexAtFreq = %d, mSamplingFrequency =%10f, "
           "mFFTIdealSampleRequired =%d",
           frequency, int(std::clamp<qint64>(index, INT_MIN, INT_MAX)), mSamplingFrequency, int(mSampleSize));
    return result;
}

// ---- inputs: the spectrum's own, or the source's ----

void ZDataBundleFFT::ConnectInputToData(unsigned input, const ZDataToken &token) {
    if (!mSource)
        return;
    // A token given for input 0 does not last: the time token replaces it right below.
    mSource->ConnectInputToData(input, token);
    // The source is always the measurement against time.
    if (ZData::IRepository *repository = ZData::Repository())
        mSource->ConnectInputToData(0, repository->GetTimeDataToken());
}

void ZDataBundleFFT::DisconnectInputFromData(unsigned input) {
    if (mSource)
        mSource->DisconnectInputFromData(input);
}

bool ZDataBundleFFT::IsInputConnectedToData(unsigned input) const {
    return mSource && mSource->IsInputConnectedToData(input);
}

bool ZDataBundleFFT::IsInputConnectedToDataSource(unsigned input) const {
    return mSource && mSource->IsInputConnectedToDataSource(input);
}

ZData::IDataSource *ZDataBundleFFT::GetDataSourceAccess(unsigned input) const {
    return mSource ? mSource->GetDataSourceAccess(input) : nullptr;
}

ZDataToken ZDataBundleFFT::GetDataTokenForInput(unsigned input) const {
    return mSource ? mSource->GetDataTokenForInput(input) : ZDataToken();
}

bool ZDataBundleFFT::IsActivelyCollectingData() const {
    return mSource && mSource->IsActivelyCollectingData();
}

// Input 0 shows this bundle's frequencies, so its unit is kept here; units of other inputs belong
// to the source.
ZData::DataError::Enum ZDataBundleFFT::SetUnitForInput(unsigned input, ZData::UnitType::Enum unit) {
    if (input != 0)
        return mSource ? mSource->SetUnitForInput(input, unit) : ZData::DataError::InvalidOperation;
    mFrequencyUnit = unit;
    // Only the divisor used while reading changes: with 1e3, a stored 2500 reads as 2.5. Nothing
    // is recomputed and no event is raised here.
    switch (int(unit)) {
    case 0x1F00: mFrequencyDivisor = 1.0; break;
    case 0x1F01: mFrequencyDivisor = 1e3; break;
    case 0x1F02: mFrequencyDivisor = 1e6; break;
    case 0x1F03: mFrequencyDivisor = 1e9; break;
    default: break; // stored; the frequencies keep their divisor
    }
    return ZData::DataError::NoError;
}

ZData::UnitType::Enum ZDataBundleFFT::GetCurrentUnitForInput(unsigned input) const {
    return input == 0 ? mFrequencyUnit : ZDataBundle2D::GetCurrentUnitForInput(input);
}

// The source's input 0 is time, but what this bundle shows there is frequency.
ZData::DataSourceType::Enum ZDataBundleFFT::GetSourceTypeOfInput(unsigned input) const {
    return input == 0 ? ZData::DataSourceType::Frequency : ZDataBundle2D::GetSourceTypeOfInput(input);
}

// The text argument is left as the caller passed it.
ZData::UnitType::Enum ZDataBundleFFT::GetCurrentUnitForInput(unsigned input, QString &) const {
    return GetCurrentUnitForInput(input);
}

// ---- the source bundle's answers ----

bool ZDataBundleFFT::AnyInputHasSelections() const {
    return mSource && mSource->AnyInputHasSelections();
}

ZData::ZAlignmentMode::Enum ZDataBundleFFT::GetAlignmentMode() const {
    return mSource ? mSource->GetAlignmentMode() : ZData::ZAlignmentMode::Enum(0);
}

void ZDataBundleFFT::SetAlignmentMode(ZData::ZAlignmentMode::Enum mode) {
    if (mSource)
        mSource->SetAlignmentMode(mode);
}

// Locking and the number formatters fall back on the base class when there is no source, so the
// setting is not lost. Most other calls then do nothing or return an empty answer.
void ZDataBundleFFT::SetLockAllInputs(bool lock) {
    if (mSource)
        mSource->SetLockAllInputs(lock);
    else
        ZDataBundle2D::SetLockAllInputs(lock);
}

bool ZDataBundleFFT::ProcessAdapterToken(unsigned input, const ZAdapterToken &token) {
    return mSource && mSource->ProcessAdapterToken(input, token);
}

void ZDataBundleFFT::ChangeInputMeasurementConnection(unsigned input, const ExperimentUID &sourceID) {
    if (mSource)
        mSource->ChangeInputMeasurementConnection(input, sourceID);
}

void ZDataBundleFFT::ChangeInputDataConnection(unsigned input, const ExperimentUID &dataSetID) {
    if (mSource)
        mSource->ChangeInputDataConnection(input, dataSetID);
}

void ZDataBundleFFT::LockInputDataSetTracking(unsigned input) {
    if (mSource)
        mSource->LockInputDataSetTracking(input);
}

void ZDataBundleFFT::UnlockInputDataSetTracking(unsigned input) {
    if (mSource)
        mSource->UnlockInputDataSetTracking(input);
}

bool ZDataBundleFFT::IsInputTrackingDataSets(unsigned input) const {
    return mSource && mSource->IsInputTrackingDataSets(input);
}

void ZDataBundleFFT::SetLatestDataSetTrackingModeForInput(unsigned input, int mode) {
    if (mSource)
        mSource->SetLatestDataSetTrackingModeForInput(input, mode);
}

int ZDataBundleFFT::GetLatestDataSetTrackingModeForInput(unsigned input) const {
    return mSource ? mSource->GetLatestDataSetTrackingModeForInput(input) : 0;
}

void ZDataBundleFFT::SetAllInputsTrackingModeForLatestDataSet(int mode) {
    if (mSource)
        mSource->SetAllInputsTrackingModeForLatestDataSet(mode);
}

ZDataToken ZDataBundleFFT::GetDataTokenForInput(unsigned input, bool includeRecoverable) const {
    return mSource ? mSource->GetDataTokenForInput(input, includeRecoverable) : ZDataToken();
}

void ZDataBundleFFT::SetNumberFormatterForInput(unsigned input, const ZNumberFormatter &formatter) {
    if (mSource)
        mSource->SetNumberFormatterForInput(input, formatter);
    else
        ZDataBundle2D::SetNumberFormatterForInput(input, formatter);
}

ZNumberFormatter ZDataBundleFFT::GetCurrentNumberFormatterForInput(unsigned input) const {
    return mSource ? mSource->GetCurrentNumberFormatterForInput(input)
                   : ZDataBundle2D::GetCurrentNumberFormatterForInput(input);
}

ZNumberFormatter ZDataBundleFFT::GetDefaultNumberFormatterForInput(unsigned input) const {
    return mSource ? mSource->GetDefaultNumberFormatterForInput(input)
                   : ZDataBundle2D::GetDefaultNumberFormatterForInput(input);
}

void ZDataBundleFFT::SetDefaultNumberFormatterForInput(unsigned input) {
    if (mSource)
        mSource->SetDefaultNumberFormatterForInput(input);
    else
        ZDataBundle2D::SetDefaultNumberFormatterForInput(input);
}

bool ZDataBundleFFT::IsInputUsingDefaultFormatter(unsigned input) const {
    return mSource ? mSource->IsInputUsingDefaultFormatter(input) : ZDataBundle2D::IsInputUsingDefaultFormatter(input);
}

ZData::ISensorMeasurement *ZDataBundleFFT::GetSensorMeasurementAccess(unsigned input) const {
    return mSource ? mSource->GetSensorMeasurementAccess(input) : nullptr;
}

ZData::IDataMeasurement *ZDataBundleFFT::GetDataMeasurementAccess(unsigned input) const {
    return mSource ? mSource->GetDataMeasurementAccess(input) : nullptr;
}

ZData::IDataInfo *ZDataBundleFFT::GetInputDataInfo(unsigned input) const {
    return mSource ? mSource->GetInputDataInfo(input) : nullptr;
}

void ZDataBundleFFT::SetSelectionScope(const ExperimentUID &id) {
    if (mSource)
        mSource->SetSelectionScope(id);
}

ExperimentUID ZDataBundleFFT::GetSelectionScope() const {
    return mSource ? mSource->GetSelectionScope() : ExperimentUID();
}

// Selections belong to the source and count its sample rows, not the points of the spectrum. Its
// selection events lead back to the handlers above, which compute the spectrum of the selected
// rows.
ZSelection ZDataBundleFFT::AddSelection(unsigned input, unsigned first, unsigned last) {
    return mSource ? mSource->AddSelection(input, first, last) : ZSelection();
}

ZSelection ZDataBundleFFT::AddSelection(unsigned input, ZDataValue &low, ZDataValue &high) {
    return mSource ? mSource->AddSelection(input, low, high) : ZSelection();
}

ZSelection ZDataBundleFFT::AddSelection(unsigned input) {
    return mSource ? mSource->AddSelection(input) : ZSelection();
}

void ZDataBundleFFT::UpdateSelection(unsigned input, ZSelection &selection, bool force) {
    if (mSource)
        mSource->UpdateSelection(input, selection, force);
}

void ZDataBundleFFT::DeleteSelection(unsigned input, const ExperimentUID &id) {
    if (mSource)
        mSource->DeleteSelection(input, id);
}

unsigned ZDataBundleFFT::GetNumberOfSelections(unsigned input) const {
    return mSource ? mSource->GetNumberOfSelections(input) : 0;
}

void ZDataBundleFFT::AddSelections(unsigned i, ZDataValue &low1, ZDataValue &high1, ZSelection &selection1, unsigned j,
                                   ZDataValue &low2, ZDataValue &high2, ZSelection &selection2) {
    if (mSource)
        mSource->AddSelections(i, low1, high1, selection1, j, low2, high2, selection2);
}

void ZDataBundleFFT::AddSelections(ZSelection &selection1, ZSelection &selection2) {
    if (mSource)
        mSource->AddSelections(selection1, selection2);
}

void ZDataBundleFFT::UpdateSelections(unsigned i, ZSelection &selection1, unsigned j, ZSelection &selection2, bool) {
    if (mSource)
        mSource->UpdateSelections(i, selection1, j, selection2, false);
}

void ZDataBundleFFT::DeleteSelections(const ExperimentUID &unused, const ExperimentUID &id) {
    if (mSource)
        mSource->DeleteSelections(unused, id);
}

QVector<ZSelection> ZDataBundleFFT::GetSelectionList(unsigned input) const {
    return mSource ? mSource->GetSelectionList(input) : QVector<ZSelection>();
}

bool ZDataBundleFFT::IsDataManuallySelected(unsigned index, unsigned input) const {
    return mSource && mSource->IsDataManuallySelected(index, input);
}

bool ZDataBundleFFT::IsInputUsingSelections(unsigned input) const {
    return mSource && ZDataBundle2D::IsInputUsingSelections(input);
}

void ZDataBundleFFT::SetFrameMode(ZData::FrameMode::Enum mode) {
    if (mSource)
        mSource->SetFrameMode(mode);
}

ZData::FrameMode::Enum ZDataBundleFFT::GetFrameMode() const {
    return mSource ? mSource->GetFrameMode() : ZData::FrameMode::Enum(0);
}

// Returns a copy of the kept bounds, marked with the input and complete as soon as a spectrum is
// stored. Inputs other than 0 and 1 get an empty result.
ZStatisticsInfo ZDataBundleFFT::GetStatistics(unsigned input) {
    ZStatisticsInfo info;
    if (input == 0)
        info = mFrequencyStatistics;
    else if (input == 1)
        info = mNormalised ? mNormalisedStatistics : mAmplitudeStatistics;
    else
        return ZStatisticsInfo();
    info.mInputIndex = int(input);
    info.mComplete = SpectrumSize() > 0;
    return info;
}

// Without the buffer there is never a spectrum to search, so no search is started.
void ZDataBundleFFT::StartFindNearestDataPoint(double x, double y, double xScale, double yScale, bool skip) {
    if (mBuffer)
        ZDataBundle2D::StartFindNearestDataPoint(x, y, xScale, yScale, skip);
}

void ZDataBundleFFT::StopFindNearestDataPoint() {
    if (mBuffer)
        ZDataBundle2D::StopFindNearestDataPoint();
}

// Saves the spectrum as a snapshot beside the measurement of input 1 and, for a fast monitor, the
// samples behind it as well. The early return also guarantees that mSource is set: without it
// there is no data source for input 1.
ZData::DataError::Enum ZDataBundleFFT::SnapshotData(ExperimentUID &id, unsigned number, const QString &format) {
    auto *source = dynamic_cast<ZDataSource *>(GetDataSourceAccess(1));
    const ZDataInput *amplitudes = AmplitudeInput();
    const ZDataInput *frequencies = FrequencyInput();
    if (!source || !amplitudes || !frequencies)
        return ZData::DataError::NoDataConnection;
    // Converts from the unit the data source stores to the one input 1 shows.
    ZUnitConverter converter;
    converter.SetOutUnit(mSource->GetCurrentUnitForInput(1));
    converter.SetInUnit(source->GetBaseUnit());
    const ZData::DataError::Enum saved = SaveSnapshotData(id, ZData::MeasurementSnapshotType::Enum(2), number, format,
                                                          *source, 0.0, *amplitudes, *frequencies, &converter, nullptr);
    if (saved != ZData::DataError::NoError)
        return saved;
    // A fast monitor keeps no run of its own: the samples behind the spectrum are kept beside it.
    const bool monitoring = GetRecordingMode() == ZData::RecordingMode::FastMonitor ||
                            (GetRecordingMode() == ZData::RecordingMode::None &&
                             GetPreviousRecordingMode() == ZData::RecordingMode::FastMonitor);
    return monitoring ? SnapshotRawSamples(id, number, format) : ZData::DataError::NoError;
}

// Copies the newest aligned rows, up to the largest sample size, into a data set of their own in
// the same measurement.
ZData::DataError::Enum ZDataBundleFFT::SnapshotRawSamples(ExperimentUID &id, unsigned number, const QString &format) {
    const QString name = format.arg(number);
    auto *source = dynamic_cast<ZDataBundle2D *>(mSource);
    const ZDataInput *samples = source ? source->GetInput(1) : nullptr;
    ZDataMeasurement *measurement = samples ? ZDataRepository::GetActualDataMeasurement(samples->GetDataSource()) : nullptr;
    if (!measurement || !samples->GetDataSetInfo())
        return ZData::DataError::NoDataConnection;
    const unsigned aligned = source->GetAlignedDataSize();
    if (aligned == 0)
        return ZData::DataError::NoDataConnection;
    ZDataSet *set = measurement->GetDataSet(samples->GetDataSetID());
    if (!set)
        return ZData::DataError::StorageBufferError;
    // With 5000 aligned rows and a maximum of 4096 the copy starts at row 904. With fewer rows
    // than the maximum all of them are copied.
    const unsigned first = aligned > mMaximumSampleSize ? aligned - mMaximumSampleSize : 0;
    // The two pointers own the copies until they are handed over, so the early return on an error
    // frees them.
    std::unique_ptr<IDataStorage> independent, dependent;
    const ZData::DataError::Enum copied =
        set->_CopyDataStorageRangeAtIndex(first, aligned - first, independent, dependent, true);
    if (copied != ZData::DataError::NoError)
        return copied;
    // Ownership of both storages passes to the measurement through release(). The id goes in as an
    // argument and is replaced by that of the new set.
    id = measurement->AddSpecialDataSet(ZData::DataParameter::DataGroup::Enum(8), number, id, name,
                                        ZData::IndependentVariableType::Time, true, independent.release(),
                                        dependent.release(), 0.0);
    return ZData::DataError::NoError;
}

// ---- documents ----

void ZDataBundleFFT::Save(QDomElement &element) {
    ZDataBundle2D::Save(element);
    // The settings go into a child element, and the source is saved inside that, apart from what
    // the base class writes for this bundle.
    QDomElement properties = element.ownerDocument().createElement(PropertiesElement);
    properties.setAttribute(QStringLiteral("BundleFFTNormalization"), mNormalised ? 1 : 0);
    properties.setAttribute(QStringLiteral("BundleFFTIdealSampleRequired"), mSampleSize);
    properties.setAttribute(QStringLiteral("BundleFFTCurrentSampleRequired"), mThreshold);
    properties.setAttribute(QStringLiteral("BundleFFTBuffPosSize"), mNewSampleCount);
    properties.setAttribute(QStringLiteral("BundleFFTLastBuffPos"), mLastSourceRow);
    // Seventeen significant digits are enough to read back exactly the same double.
    properties.setAttribute(QStringLiteral("BundleFFTMinimumXAxis"), QString::number(mAxisMinimum, 'g', 17));
    properties.setAttribute(QStringLiteral("BundleFFTMaximumXAxis"), QString::number(mAxisMaximum, 'g', 17));
    properties.setAttribute(QStringLiteral("BundleFFTSamplingFrequency"), QString::number(mSamplingFrequency, 'g', 17));
    properties.setAttribute(QStringLiteral("BundleFFTMaximumSampleSize"), mMaximumSampleSize);
    properties.setAttribute(QStringLiteral("BundleFFTIndependentAxisUnitType"), int(mFrequencyUnit));
    if (mSource)
        mSource->Save(properties);
    element.appendChild(properties);
}

// Restores in a fixed order: axis and sampling frequency, then the sizes and counters, then the
// source, and last a recompute.
void ZDataBundleFFT::Open(QDomElement &element) {
    ZDataBundle2D::Open(element);
    QDomElement properties = element.firstChildElement(PropertiesElement);
    if (!properties.isNull()) {
        // A missing, unreadable or infinite number reads as 0.
        auto number = [&properties](const QString &name) {
            bool ok = false;
            const double value = properties.attribute(name).toDouble(&ok);
            return ok && std::isfinite(value) ? value : 0.0;
        };
        mAxisMinimum = number(QStringLiteral("BundleFFTMinimumXAxis"));
        mAxisMaximum = number(QStringLiteral("BundleFFTMaximumXAxis"));
        mSamplingFrequency = number(QStringLiteral("BundleFFTSamplingFrequency"));
        if (!(mSamplingFrequency > 0.0)) {
            qWarning() << "ZDataBundleFFT::Open: sampling frequency"
                       << properties.attribute(QStringLiteral("BundleFFTSamplingFrequency")) << "read as"
                       << DefaultSamplingFrequency;
            mSamplingFrequency = DefaultSamplingFrequency;
        }
        // Called for the axis and the upper frequency bound it stores. The N it picks is replaced
        // below, by the stored size or the default.
        SetBinSizeBasedOnXAxis(mAxisMinimum, mAxisMaximum, ZDataValue(mSamplingFrequency), true);
        auto count = [&properties](const QString &name) {
            bool ok = false;
            const qlonglong value = properties.attribute(name).toLongLong(&ok);
            return ok ? value : 0;
        };
        mNormalised = count(QStringLiteral("BundleFFTNormalization")) != 0;
        // Read as 64-bit numbers so that negative or too large ones fail the check below instead
        // of wrapping into range. A missing attribute reads as 0, which is no usable size, and
        // leads to the defaults.
        const qint64 size = count(QStringLiteral("BundleFFTIdealSampleRequired"));
        const qint64 threshold = count(QStringLiteral("BundleFFTCurrentSampleRequired"));
        const qint64 newSamples = count(QStringLiteral("BundleFFTBuffPosSize"));
        const qint64 lastRow = count(QStringLiteral("BundleFFTLastBuffPos"));
        const qint64 maximum = count(QStringLiteral("BundleFFTMaximumSampleSize"));
        // The transform fills positions 1 to N of its buffer: a size from a document must fit it.
        if (IsUsableSampleSize(size) && IsUsableSampleSize(maximum) && size <= maximum && threshold >= 0 &&
            threshold <= size && newSamples >= 0 && newSamples <= 0xFFFFFFFFll && lastRow >= 0 &&
            lastRow <= 0xFFFFFFFFll) {
            mSampleSize = unsigned(size);
            mThreshold = unsigned(threshold);
            mNewSampleCount = unsigned(newSamples);
            mLastSourceRow = unsigned(lastRow);
            mMaximumSampleSize = unsigned(maximum);
        } else {
            qWarning() << "ZDataBundleFFT::Open: sample sizes" << size << maximum << threshold
                       << "out of range; the defaults are used";
            // The five values depend on each other, so they are replaced together and never mixed
            // with stored ones.
            mSampleSize = 512;
            mMaximumSampleSize = sLargestSampleSize;
            mThreshold = mMinimumSampleSize;
            mNewSampleCount = 0;
            mLastSourceRow = 0;
        }
        // A document without this attribute leaves the present unit in place, where 0 would
        // otherwise be stored.
        if (properties.hasAttribute(QStringLiteral("BundleFFTIndependentAxisUnitType")))
            mFrequencyUnit = ZData::UnitType::Enum(count(QStringLiteral("BundleFFTIndependentAxisUnitType")));
        // Opened after the counters are set, so that any change the source reports meanwhile meets
        // the restored sizes.
        if (mSource)
            mSource->Open(properties);
    }
    CalculateFFTWithExistingData();
    // The recompute counted the rows already there; recording after this starts from a count of 0.
    mNewSampleCount = 0;
}

// Gives the bounds known from the last recompute instead of searching the stored points. Before
// any source row has been seen it gives the input's default range and sets invalid, still without
// an error.
ZData::DataError::Enum ZDataBundleFFT::GetDataRangeForInput(unsigned input, ZDataValue &minimum,
                                                            ZDataValue &maximum, bool &invalid) const {
    if (input > 1)
        return ZDataBundle2D::GetDataRangeForInput(input, minimum, maximum, invalid);
    minimum.SetEmpty();
    maximum.SetEmpty();
    if (mLastSourceRow == 0) {
        invalid = true;
        const ZDataInput *in = input == 0 ? FrequencyInput() : AmplitudeInput();
        if (in)
            in->GetDefaultDataRange(minimum, maximum);
        return ZData::DataError::NoError;
    }
    invalid = false;
    if (input == 0) {
        minimum = ZDataValue(0.0);
        maximum = ZDataValue(mSamplingFrequency / 2.0);
    } else {
        minimum = ZDataValue(mAmplitudeFloor);
        // Normalised amplitudes end at 1, others at the peak found by the last transform.
        maximum = ZDataValue(mNormalised ? 1.0 : mPeakAmplitude);
    }
    return ZData::DataError::NoError;
}
