/*
 * Sorts the numbers of a one-dimensional source bundle into bins of equal width and offers them as
 * a two-dimensional bundle, with the bins' lower edges in input 0 and their counts in input 1. A
 * data change in the source runs BinData before the event is raised again, so listeners read fresh
 * bins. BinData settles the range, counts, fills both inputs and leaves its sums to
 * CalculateHistogramStatistics. Mode, offsets and normalisation do not alter the stored counts;
 * they are applied as bins are read. mBinsMutex guards the counts and settings against the
 * nearest-point search thread. Questions about connections and units go mainly to the source,
 * which may be null.
 */
#include "data/bundles/ZDataBundleHistogram.h"

#include "data/analysis/ZNearestDataPointHistogram.h"
#include "data/bundles/ZDataBundle1D.h"
#include "data/bundles/ZDataBundleEventArgs.h"
#include "data/bundles/ZDataInput.h"
#include "data/bundles/ZUnitConverter.h"
#include "data/measurements/ZDataSource.h"
#include "data/bundles/ZFindNearestPointEventArgs.h"
#include "data/core/ZDataStatsEventArgs.h"
#include "data/core/IRepository.h"
#include "data/core/ZStringValue.h"
#include "data/storage/IRangeTransform.h"

#include "base/events/ZTwoArgDelegate.h"
#include "base/xml/DomUtils.h"

#include <QDebug>
#include <QDomElement>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace {

using Self = ZDataBundleHistogram;
using DataDelegate = ZTwoArgDelegate<Self, Self, ZData::IDataBundle &, ZData::ZBundleDataChangedEventArgs &>;
using UnitDelegate = ZTwoArgDelegate<Self, Self, ZData::IDataBundle &, ZData::ZInputUnitChangedEventArgs &>;
using DeletedDelegate = ZTwoArgDelegate<Self, Self, ZData::IDataBundle &, ZData::ZDataBundleDeletedEventArgs &>;
using FoundDelegate = ZTwoArgDelegate<Self, Self, ZData::IDataBundle &, ZData::ZFindNearestPointEventArgs &>;

// These names are the document format: Save writes them and Open looks up the width, the mode and
// the two flags by the same text. A renamed attribute makes Open treat the setting as absent in
// documents already saved.
const QString PropertiesElement = QStringLiteral("BundleHistogramProperties");
const QString BinWidthAttribute = QStringLiteral("BundleHistogramBinWidth");
const QString MinimumAttribute = QStringLiteral("BundleHistogramMinimumBinValue");
const QString MaximumAttribute = QStringLiteral("BundleHistogramMaximumBinValue");
const QString ModeAttribute = QStringLiteral("BundleHistogramBinMode");
const QString NormalizationAttribute = QStringLiteral("BundleHistogramNormalization");
const QString DoNotBinAttribute = QStringLiteral("BundleHistogramDoNOTBinData");

// The nine statistics in their empty state: the running minimum and maximum at their extremes.
void BuildStats(QList<ZPhysicalQuantity> &stats) {
    stats.clear();
    // A first comparison with these extremes replaces them, whatever the number. They are flagged
    // invalid below like the zeros, so they do not pass for measured values.
    stats << ZPhysicalQuantity(DBL_MAX, ZData::UnitType::None) << ZPhysicalQuantity(-DBL_MAX, ZData::UnitType::None);
    for (int i = 2; i < 9; ++i)
        stats << ZPhysicalQuantity(0.0, ZData::UnitType::None);
    for (ZPhysicalQuantity &q : stats)
        q.SetValid(false);
}

// Replaces one entry of a list that BuildStats has already filled; an index beyond the nine is out
// of range. The places used here are 0 and 1 for minimum and maximum, 2 mean, 3 standard
// deviation, 4 total count, 5 number of modes and 7 root mean square. The new quantity is given
// its validity explicitly, so an entry that was valid before can turn invalid again.
void SetStatValue(QList<ZPhysicalQuantity> &stats, int index, double value, bool valid = true) {
    stats[index] = ZPhysicalQuantity(value, ZData::UnitType::None);
    stats[index].SetValid(valid);
}

// A value binning and the statistics take: a finite number the user has not excluded.
bool IsBinnable(const ZDataValue &value) {
    // Text values take part too, as long as the number they yield passes the finite test at the
    // end. Infinities and NaN must stay out: one of them would spoil the sums and make the bin
    // position meaningless.
    const unsigned kind = value.GetKind();
    if (kind != ZData::DataValueKind::Number && kind != ZData::DataValueKind::Text)
        return false;
    if (value.HasAttributes(ZData::DataValueAttribute::Excluded))
        return false;
    return std::isfinite(value.GetNumber());
}

// An imaginary offset cannot be added to a count, so it becomes NaN. The sum with the count is
// then NaN as well, and the bar reads as having no value instead of a wrong height.
double OffsetNumber(const ZDataValue &offset) {
    return offset.IsImaginary() ? std::numeric_limits<double>::quiet_NaN() : offset.GetNumber();
}

// The width is a divisor throughout the binning, so zero, negative, infinite and NaN widths are
// all turned away here.
bool IsUsableWidth(double width) {
    return std::isfinite(width) && width > 0.0;
}

} // namespace

// Asks the repository for the one-dimensional source and subscribes to it. With no repository, or
// a bundle of another type, mSource stays null and the methods below have to cope with that.
ZDataBundleHistogram::ZDataBundleHistogram(ZData::IDataBundleOwner *owner)
    : ZDataBundle2D(owner) {
    // Binning writes the inputs itself; nothing is ever aligned, and the statistics are its own.
    PauseAlignment();
    ZDataBundle::DisableBundleStatistics();
    ZDataBundle::SetUsePreviewAdapters(false);
    if (ZData::IRepository *repository = ZData::Repository())
        mSource = dynamic_cast<ZDataBundle1D *>(repository->CreateDataBundle1D(this));
    if (mSource) {
        mSource->BundleDataChanged.AddDelegate(DataDelegate(this, &Self::OnSourceDataChanged));
        mSource->BaseUnitChanged.AddDelegate(UnitDelegate(this, &Self::OnSourceBaseUnitChanged));
        mSource->BundleDeleted.AddDelegate(DeletedDelegate(this, &Self::OnSourceDeleted));
        WatchSourceInputs(true);
        mSource->DisableBundleStatistics();
        mSource->SetUsePreviewAdapters(false);
    }
    // Both statistics lists need their nine entries before SetStatValue may index into them, and
    // GetStatistics can be called before the first binning.
    BuildStats(mCountRangeStats);
    BuildStats(mStatistics.mStatistics);
    // Both inputs get buffered storage of their own, because BinData writes edges and counts into
    // them directly instead of connecting them to data.
    for (unsigned i = 0; i < 2; ++i) {
        if (ZDataInput *input = GetInput(i)) {
            input->CreateOrClearBufferedStorage(false);
            input->ClearBufferedData();
        }
    }
}

ZDataBundleHistogram::~ZDataBundleHistogram() {
    // The search thread reads the bins: it ends before anything else goes.
    if (mNearestPoint) {
        // The delegate goes first, so a search that is just ending no longer reports to a bundle
        // under destruction.
        mNearestPoint->NearestPointFound.RemoveDelegate(FoundDelegate(this, &Self::OnFindNearestPointFound));
        mNearestPoint.reset();
    }
    if (mSource) {
        // Delegates are removed by an equal one built afresh, so the object and the handler given
        // here must match those of the constructor. A subscription left out would let the source
        // call a destroyed bundle.
        mSource->BundleDataChanged.RemoveDelegate(DataDelegate(this, &Self::OnSourceDataChanged));
        mSource->BaseUnitChanged.RemoveDelegate(UnitDelegate(this, &Self::OnSourceBaseUnitChanged));
        mSource->BundleDeleted.RemoveDelegate(DeletedDelegate(this, &Self::OnSourceDeleted));
        WatchSourceInputs(false);
        // Has to run while mSource is still set, as it does nothing without a source. If no
        // connection was ever made, its flag makes this call a no-op.
        WatchSourceConnection(false);
        // The member is cleared before the release, so code reached from the release no longer
        // finds the source through this bundle.
        ZData::IDataBundle *source = mSource;
        mSource = nullptr;
        if (ZData::IRepository *repository = ZData::Repository())
            repository->ReleaseBundleInterface(source);
    }
}

// ---- settings ----

double ZDataBundleHistogram::GetBinSize() const {
    // The lock is needed even for a single number: the search thread reads bins while the settings
    // may be changing. The accessors below that lock do so for the same reason.
    std::lock_guard lock(mBinsMutex);
    return mBinWidth;
}

// Refuses an unusable width and keeps the old one. Setting a width does not bin; the counts stay
// until the next BinData.
void ZDataBundleHistogram::SetBinSize(double width) {
    if (!IsUsableWidth(width)) {
        qWarning() << "ZDataBundleHistogram::SetBinSize: refused width" << width;
        return;
    }
    std::lock_guard lock(mBinsMutex);
    // Bin edges are derived from the width, so a range settled for another width no longer fits
    // and the next binning starts its range anew from the data. Setting the same width again keeps
    // the range reached so far.
    if (width != mBinWidth) {
        mMinimumBinValueSet = false;
        mMaximumBinValueSet = false;
        mDataMinimumBinValueKnown = false;
    }
    mBinWidth = width;
}

ZData::IDataBundleHistogram::HistogramBiningMode ZDataBundleHistogram::GetHistogramMode() const {
    std::lock_guard lock(mBinsMutex);
    return mMode;
}

void ZDataBundleHistogram::SetHistogramMode(HistogramBiningMode mode) {
    std::lock_guard lock(mBinsMutex);
    mMode = mode;
    // The offsets were supplied for the mode that was in force. Kept, they would be added to the
    // bars of the new one, so the caller sets them again after changing the mode.
    mOffsets.clear();
}

void ZDataBundleHistogram::SetOffset(const QVector<ZDataValue> &offsets) {
    std::lock_guard lock(mBinsMutex);
    // Offsets are matched to bins by index: entry 3 is added to bin 3. Readers take a bin beyond
    // the end of the list as having no offset, so a short list is allowed.
    mOffsets = offsets;
}

void ZDataBundleHistogram::ClearOffset() {
    std::lock_guard lock(mBinsMutex);
    mOffsets.clear();
}

void ZDataBundleHistogram::SetCompareModeCountAndIndex(unsigned count, unsigned index) {
    std::lock_guard lock(mBinsMutex);
    // In Compare mode, count bundles share the width of a bin and index, from 0, is this one's
    // place among them. With a count of 0 the readers leave out the division and do not shift the
    // bars.
    mCompareCount = count;
    mCompareIndex = index;
}

void ZDataBundleHistogram::SetMinimumBinValue(double value) {
    std::lock_guard lock(mBinsMutex);
    // Marks the minimum as set, so that BinData keeps it as long as the data does not reach below
    // it. With -10 set and data starting at 0.2, the bins start at -10; a value of -12 would push
    // the start further down.
    mMinimumBinValue = value;
    mMinimumBinValueSet = true;
}

void ZDataBundleHistogram::SetMaximumBinValue(double value) {
    mMaximumBinValue = value;
}

double ZDataBundleHistogram::GetMinimumBinValue() const {
    std::lock_guard lock(mBinsMutex);
    return mMinimumBinValue;
}

void ZDataBundleHistogram::SetStackedNormalizationTotal(double total) {
    std::lock_guard lock(mBinsMutex);
    // The divisor for normalised bars in Stacked mode. It has to be supplied from outside, because
    // the bars of the whole stack are not known here; in the other modes this bundle's own total
    // is used.
    mStackedNormalizationTotal = total;
}

double ZDataBundleHistogram::GetStackedNormalizationTotal() const {
    std::lock_guard lock(mBinsMutex);
    return mStackedNormalizationTotal;
}

bool ZDataBundleHistogram::GetNearestPointAtStackTop() const {
    std::lock_guard lock(mBinsMutex);
    return mNearestPointAtStackTop;
}

void ZDataBundleHistogram::SetNearestPointAtStackTop(bool atTop) {
    std::lock_guard lock(mBinsMutex);
    mNearestPointAtStackTop = atTop;
}

bool ZDataBundleHistogram::GetNormalization() const {
    std::lock_guard lock(mBinsMutex);
    return mNormalization;
}

void ZDataBundleHistogram::SetNormalization(bool normalization) {
    quint32 bins = 0;
    {
        // The lock ends with this block, before the event is raised, because the handlers are
        // likely to read bins, which takes the same mutex.
        std::lock_guard lock(mBinsMutex);
        mNormalization = normalization;
        bins = mBinCount;
    }
    if (BundleDataChanged.GetDelegateCount() == 0)
        return;
    // Nothing is ever aligned here, so the reference row is the core's 'none'.
    ZData::ZBundleDataChangedEventArgs args(0, bins - 1, 0xFFFFFFFFu, 1, ZData::BundleDataChangeAction::Enum(8),
                                            ZData::DataValueChangeAction::Enum(3), false);
    // The counts are unchanged by normalisation, which is worked out on reading. The event covers
    // the whole range of bins, since the height of every bar may differ now.
    BundleDataChanged.Raise(*this, args);
}

void ZDataBundleHistogram::RequestBinData() {
    // BinData raises events while it runs. A handler that leads back here finds the flag set and
    // returns, so a binning is not started inside another one.
    if (!mBinningRunning)
        BinData();
}

// ---- binning ----

double ZDataBundleHistogram::DetermineMinimumBinValue(double x) const {
    // Gives the lower edge of the bin that holds x, with bins centred on multiples of the width.
    // For width 1 the edges are ..., -1.5, -0.5, 0.5, 1.5, ..., so a whole number falls in the
    // middle of its bin and not on an edge.
    const double w = mBinWidth;
    const double h = w / 2.0;
    // The bin around zero is taken on its own: with width 1, x = 0.2 gives -0.5.
    if (-h < x && x < h)
        return -h;
    // With width 1, x = 0.7 gives floor(1.2) - 0.5 = 0.5. An x exactly on an edge belongs to the
    // bin above: 0.5 gives floor(1.0) - 0.5 = 0.5.
    if (x > 0)
        return std::floor((x + h) / w) * w - h;
    // The mirrored form for negative values: with width 1, x = -0.7 gives floor(-1.2) + 0.5 =
    // -1.5, and the edge -0.5 gives floor(-1.0) + 0.5 = -0.5.
    return std::floor((x - h) / w) * w + h;
}

// The statistics' sums are shifted by the first value: a sum of squares less the squared sum
// cancels at a large mean (values near 1e9 spread by 1e-3). Two of each, summed alternately, so
// that the additions of one value need not wait for those of the one before.
struct ZDataBundleHistogram::PartialSums {
    // Two lanes of three sums: the distances from the first value, their squares, and the squares
    // of the plain values. The last is needed for the root mean square, which a shift would
    // change.
    double shifted[2] = {0.0, 0.0};
    double shiftedSquares[2] = {0.0, 0.0};
    double squares[2] = {0.0, 0.0};
    // Every call that goes into one total must pass the same first value; sums shifted by
    // different amounts cannot be added.
    void Add(int lane, double x, double first) {
        const double d = x - first;
        shifted[lane] += d;
        shiftedSquares[lane] += d * d;
        squares[lane] += x * x;
    }
};

// Joins the two lanes. The first value travels with the sums, because the mean is first plus
// shiftedSum / count and cannot be recovered without it.
ZDataBundleHistogram::ValueSums ZDataBundleHistogram::Totals(const PartialSums &p, std::size_t n, double first) {
    ValueSums sums;
    sums.count = n;
    sums.first = first;
    sums.shiftedSum = p.shifted[0] + p.shifted[1];
    sums.shiftedSquares = p.shiftedSquares[0] + p.shiftedSquares[1];
    sums.squares = p.squares[0] + p.squares[1];
    return sums;
}

// The same sums as CountValues gives, without counting: values go to the lanes in the same
// alternation. Used when a binning is refused and there are no new bins to count into.
ZDataBundleHistogram::ValueSums ZDataBundleHistogram::SumValues(const double *values, std::size_t n) {
    if (n == 0)
        return ValueSums();
    PartialSums partial;
    const double first = values[0];
    std::size_t i = 0;
    // Pairs are taken while two values are left. An odd last one goes to lane 0 after the loop.
    for (; i + 1 < n; i += 2) {
        partial.Add(0, values[i], first);
        partial.Add(1, values[i + 1], first);
    }
    if (i < n)
        partial.Add(0, values[i], first);
    return Totals(partial, n, first);
}

// Counts the values into bins and sums them in the same pass. The caller provides binCount zeroed
// counters and finite values. A value outside the bins is not counted but still enters the sums,
// so the statistics cover everything that was passed in.
ZDataBundleHistogram::ValueSums ZDataBundleHistogram::CountValues(const double *values, std::size_t n,
                                                                  double minimumBin, double width, int *counts,
                                                                  quint32 binCount) {
    // Must come before values[0] is read below, which an empty run does not have.
    if (n == 0)
        return ValueSums();
    PartialSums partial;
    const double first = values[0];
    const double upperEdge = binCount * width + minimumBin;
    const auto count = [&](double x) {
        // With a minimum of -0.5 and width 1, x = 2.5 gives position 3.0 and so bin 3, whose lower
        // edge it is.
        const double position = (x - minimumBin) / width;
        // Has to come before the conversion below: a negative double has no defined value as an
        // unsigned integer.
        if (position < 0.0)
            return;
        quint64 b = quint64(position);
        // The last bin holds its upper edge, as every other bin holds its lower one.
        if (b >= binCount) {
            // With 5 bins from -0.5 the upper edge is 4.5. The value 4.5 gives position 5, one
            // past the last bin, and is put into bin 4; anything larger is dropped.
            if (x > upperEdge)
                return;
            b = binCount - 1;
        }
        ++counts[b];
    };
    std::size_t i = 0;
    for (; i + 1 < n; i += 2) {
        const double x0 = values[i], x1 = values[i + 1];
        partial.Add(0, x0, first);
        partial.Add(1, x1, first);
        count(x0);
        count(x1);
    }
    if (i < n) {
        partial.Add(0, values[i], first);
        count(values[i]);
    }
    return Totals(partial, n, first);
}

// The keeping pass, shown the source's values where the storage holds them: the binnable numbers
// written out, their range found. Without branches: every number is written, and the next one
// overwrites it unless binnable. Two running minima and maxima, taking every other value: one
// chain of comparisons would make each value wait for the one before.
class ZDataBundleHistogram::BinnableScan : public ZData::IRangeScan {
public:
    // Borrows the buffer, which must hold as many doubles as values are scanned, even if few are
    // kept: each number is written at the current position before it is known whether it stays.
    explicit BinnableScan(double *out) : mStart(out), mOut(out) {}
    void Scan(std::size_t, const ZDataValue *values, std::size_t n) override {
        // The position and the extremes are carried in locals and stored back at the end, so a run
        // delivered in several calls continues where the last call stopped.
        double *out = mOut;
        double low[2] = {mLow[0], mLow[1]}, high[2] = {mHigh[0], mHigh[1]};
        const auto keepValue = [&out, &low, &high](const ZDataValue &value, int lane) {
            const double x = value.GetNumber();
            const bool keep = IsBinnable(value);
            *out = x;
            // Moving on is what keeps a number. For 4, NaN, 7 the NaN lands in the second place,
            // the position does not move, and 7 overwrites it, leaving 4, 7.
            out += keep ? 1 : 0;
            // A rejected value takes part as the neutral extreme, which changes neither the
            // minimum nor the maximum.
            low[lane] = std::min(low[lane], keep ? x : DBL_MAX);
            high[lane] = std::max(high[lane], keep ? x : -DBL_MAX);
        };
        std::size_t i = 0;
        for (; i + 1 < n; i += 2) {
            keepValue(values[i], 0);
            keepValue(values[i + 1], 1);
        }
        if (i < n)
            keepValue(values[i], 0);
        mOut = out;
        std::copy(low, low + 2, mLow);
        std::copy(high, high + 2, mHigh);
    }
    std::size_t Kept() const { return std::size_t(mOut - mStart); }
    // Of a zero and a negative zero the first binnable one is the extreme, as one chain finds it.
    double Minimum() const {
        // The lanes cannot tell which of two zeros came first, so a zero minimum is looked up
        // again among the kept numbers, where min_element returns the first of equals. With
        // nothing kept the lanes still hold DBL_MAX, so the empty range is not searched.
        const double m = std::min(mLow[0], mLow[1]);
        return m == 0.0 ? *std::min_element(mStart, mOut) : m;
    }
    double Maximum() const {
        const double m = std::max(mHigh[0], mHigh[1]);
        return m == 0.0 ? *std::max_element(mStart, mOut) : m;
    }

private:
    double *mStart;
    double *mOut;
    double mLow[2] = {DBL_MAX, DBL_MAX};
    double mHigh[2] = {-DBL_MAX, -DBL_MAX};
};

QVector<ZDataValue> ZDataBundleHistogram::GetSourceValues() const {
    QVector<ZDataValue> values;
    // The range call may alter n. On an error a partly filled list is cleared, so the caller gets
    // the source's values or an empty list.
    unsigned n = mSource ? mSource->GetDataSize() : 0;
    if (n > 0 && mSource->GetDataPointRangeAtIndex(0, n, values) != ZData::DataError::NoError)
        values.clear();
    return values;
}

// Rebuilds everything from the source's current values: range, counts, both inputs and the
// statistics. Does nothing at all when binning is switched off, which leaves the present bins as
// they are.
void ZDataBundleHistogram::BinData() {
    if (mDoNotBin)
        return;
    mBinningRunning = true;

    // One pass over the source's values, where they are stored, keeps the binnable numbers and
    // their range; the counting pass over those alone also gives the sums the statistics need.
    mSums = ValueSums();
    std::size_t binnable = 0;
    double minimum = DBL_MAX, maximum = -DBL_MAX;
    const ZDataInput *in = mSource ? mSource->GetInput(0) : nullptr;
    unsigned n = in ? mSource->GetDataSize() : 0;
    if (n > 0) {
        // Grown, never shrunk, at least doubling: a growing run is binned again block by block.
        if (mBinnableRoom < n) {
            // With room for 1000 values, a run of 1001 gets room for 2000, so blocks added one
            // after the other seldom lead to a new allocation. The old contents need no copying,
            // as the scan writes the buffer from its start.
            mBinnableRoom = std::max<std::size_t>(n, 2 * mBinnableRoom);
            mBinnable.reset(new double[mBinnableRoom]);
        }
        BinnableScan keep(mBinnable.get());
        // A failed scan is treated like a source without usable numbers: nothing is found and the
        // bins are emptied below.
        if (in->ScanDataRangeAtIndex(0, n, keep) == ZData::DataError::NoError && keep.Kept() > 0) {
            binnable = keep.Kept();
            minimum = keep.Minimum();
            maximum = keep.Maximum();
        }
    }
    const bool found = binnable > 0;
    if (found) {
        mMinimumDataValue = minimum;
        mMaximumDataValue = maximum;
    }

    quint64 largest = 0;
    ZDataInput *binInput = GetInput(0);
    ZDataInput *countInput = GetInput(1);
    if (found) {
        const double width = GetBinSize();
        // The range the bins would cover, worked out before anything changes, so that a binning
        // that asks for too many bins leaves the last one as it was.
        const double dataMinimumBin = DetermineMinimumBinValue(mMinimumDataValue);
        // As long as the width stays the same, a binning widens the range where data lies outside
        // it and does not narrow it, so the bars keep their places while data comes in.
        const double oldMinimum = GetMinimumBinValue();
        const bool lowerMinimum = !mMinimumBinValueSet || oldMinimum > dataMinimumBin;
        const double minimumBin = lowerMinimum ? dataMinimumBin : oldMinimum;
        bool maximumChanged = false;
        double maximumBin = mMaximumBinValue;
        if (!mMaximumBinValueSet || mMaximumDataValue > mMaximumBinValue) {
            maximumBin = mMaximumDataValue;
            maximumChanged = true;
        }
        // For data from 0.2 to 3.7 and width 1 the first edge is -0.5, and ceil(3.7 + 0.5) = 5
        // bins reach up to 4.5. If -3.2 arrives later, the first edge moves to -3.5 and ceil(3.7 +
        // 3.5) = 8 bins are needed.
        const double wanted = std::ceil((maximumBin - minimumBin) / width);
        // Written as a negated comparison so that NaN is refused together with numbers that are
        // too large; a plain greater-than would let NaN through to the conversion to an integer.
        if (!(wanted <= double(MaximumBinCount))) {
            mSums = SumValues(mBinnable.get(), binnable);
            qWarning() << "ZDataBundleHistogram::BinData:" << wanted << "bins of width" << width
                       << "are too many; the last bins are kept";
            // The flag must be taken back on this early way out too, or RequestBinData would
            // ignore all later requests.
            mBinningRunning = false;
            return;
        }
        mDataMinimumBinValue = dataMinimumBin;
        mDataMinimumBinValueKnown = true;
        if (lowerMinimum) {
            {
                // The lock covers just the assignment. The event below is raised without it, so a
                // handler may ask this bundle for its settings.
                std::lock_guard lock(mBinsMutex);
                mMinimumBinValue = minimumBin;
            }
            mMinimumBinValueSet = true;
            if (MinimumBinValueChanged.GetDelegateCount() > 0) {
                double value = minimumBin;
                MinimumBinValueChanged.Raise(*this, value);
            }
        }
        mMaximumBinValue = maximumBin;
        mMaximumBinValueSet = true;
        if (mMinimumDataValue > 0)
            mMinimumDataValue = 0;
        // The range can be empty: a single value 0.5 with width 1 has its lower edge at 0.5 as
        // well, so 0 bins are wanted. It still needs one bin to be counted in.
        quint32 binCount = wanted < 1.0 ? 1u : quint32(wanted);
        if (maximumChanged) {
            // The edge is where the last bin ends, 4.5 for five bins of width 1 from -0.5. The
            // event carries the largest value instead, 3.7 in that case.
            mMaximumBinEdge = binCount * width + minimumBin;
            if (MaximumBinValueChanged.GetDelegateCount() > 0) {
                double value = maximumBin;
                MaximumBinValueChanged.Raise(*this, value);
            }
        }

        QVector<int> counts(int(binCount), 0);
        mSums = CountValues(mBinnable.get(), binnable, minimumBin, width, counts.data(), binCount);
        {
            // Counts and their number are replaced under one lock, so a reader on the search
            // thread does not meet the new number with the old counts.
            std::lock_guard lock(mBinsMutex);
            mCounts = counts;
            mBinCount = binCount;
            // The stacked heights count for the largest bar when there is an offset for each bin;
            // a shorter list is left aside and the plain counts are used.
            const bool stacked = mMode == Stacked && mOffsets.size() >= counts.size();
            for (int b = 0; b < counts.size(); ++b) {
                quint64 s = quint64(counts[b]);
                if (stacked) {
                    const double top = counts[b] + OffsetNumber(mOffsets[b]);
                    // The height is cut to a whole number: a count of 3 on an offset of 4.6 gives
                    // 7. A NaN offset fails the comparison and yields 0.
                    s = top > 0 ? quint64(top) : 0;
                }
                largest = std::max(largest, s);
            }
        }
        if (binInput && countInput) {
            // Both inputs are cleared and refilled bin by bin, so row b of input 0 and row b of
            // input 1 belong to the same bin. The stored counts are plain, without offset or
            // normalisation.
            binInput->ClearBufferedData();
            countInput->ClearBufferedData();
            for (quint32 b = 0; b < binCount; ++b) {
                countInput->AddBufferedData(ZDataValue(double(counts[int(b)])));
                binInput->AddBufferedData(ZDataValue(b * width + minimumBin));
            }
            binInput->FlushCache();
            countInput->FlushCache();
        }
    } else {
        // Without usable numbers the inputs and the counts are both emptied, so that no reader
        // shows bars of data that is gone. The range members keep their values.
        if (binInput && countInput) {
            binInput->ClearBufferedData();
            countInput->ClearBufferedData();
        }
        std::lock_guard lock(mBinsMutex);
        mCounts.clear();
        mBinCount = 0;
    }
    // Bars rise from zero, so the count range starts at 0 and not at the smallest count.
    SetStatValue(mCountRangeStats, 0, 0.0);
    SetStatValue(mCountRangeStats, 1, double(largest));
    // Cleared before the statistics, whose event handlers may then ask for a new binning.
    mBinningRunning = false;
    CalculateHistogramStatistics();
}

// Takes total and modes from the counts, but mean, root mean square and deviation from the exact
// sums of the values, so these three do not depend on the bin width.
void ZDataBundleHistogram::CalculateHistogramStatistics() {
    QVector<int> counts;
    double width = 1.0, minimumBin = 0.0;
    {
        // Works on copies, so the mutex is not held during the calculation or while
        // StatisticsChanged is raised.
        std::lock_guard lock(mBinsMutex);
        counts = mCounts;
        width = mBinWidth;
        minimumBin = mMinimumBinValue;
    }
    double total = 0.0;
    int highest = 0;
    int modeCount = 0;
    QVector<double> modes;
    for (int b = 0; b < counts.size(); ++b) {
        const int c = counts[b];
        const double centre = b * width + minimumBin + width / 2.0;
        total += c;
        // A higher bin starts the list of modes anew and an equal one joins it. Counts 0, 4, 2, 4
        // from -0.5 with width 1 give the modes 1 and 3: the centre of the empty first bin is
        // listed at first and dropped when the 4 is met.
        if (c > highest) {
            highest = c;
            modes = {centre};
            modeCount = 1;
        } else if (c == highest) {
            modes << centre;
            ++modeCount;
        }
    }

    const quint64 m = mSums.count;
    double mean = 0.0, rms = 0.0, deviation = 0.0;
    bool meanValid = false, deviationValid = false;
    if (m >= 1) {
        // For the values 2, 4, 9 the first is 2, the shifted sum 0 + 2 + 7 = 9, and the mean 2 + 9
        // / 3 = 5. The root mean square is sqrt((4 + 16 + 81) / 3), about 5.8.
        mean = mSums.first + mSums.shiftedSum / double(m);
        rms = std::sqrt(mSums.squares / double(m));
        meanValid = true;
    }
    if (m >= 2) {
        // The same values have shifted squares 0 + 4 + 49 = 53, and 53 - 81 / 3 = 26. Divided by m
        // - 1 = 2 this is a variance of 13. The shift does not affect the result.
        const double squares = mSums.shiftedSquares - mSums.shiftedSum * mSums.shiftedSum / double(m);
        // Equal values give 0, and rounding may even give a little less, which has no root. The
        // deviation is then flagged invalid.
        if (squares > 0) {
            deviation = std::sqrt(squares / double(m - 1));
            deviationValid = true;
        }
    }
    QList<ZPhysicalQuantity> &stats = mStatistics.mStatistics;
    SetStatValue(stats, 4, total);
    SetStatValue(stats, 5, modeCount, modeCount != 0);
    SetStatValue(stats, 2, mean, meanValid);
    SetStatValue(stats, 7, rms, meanValid);
    SetStatValue(stats, 3, deviation, deviationValid);
    mStatistics.mModeValues = modes;
    mStatistics.mComplete = true;
    {
        // The total is the divisor of normalised bars, which the search thread may be reading at
        // this moment.
        std::lock_guard lock(mBinsMutex);
        mTotalCount = total;
    }
    if (StatisticsChanged.GetDelegateCount() > 0) {
        ZData::ZDataStatsEventArgs args(mStatistics);
        StatisticsChanged.Raise(*this, args);
    }
}

ZStatisticsInfo ZDataBundleHistogram::GetStatistics(unsigned input) {
    ZStatisticsInfo result;
    // Input 0 describes the measured values and input 1 the range of the bar heights; any other
    // input gets a result without numbers of its own. The minimum and maximum of input 0 are not
    // copied.
    if (input == 0) {
        result.mModeValues = mStatistics.mModeValues;
        for (int i : {2, 3, 4, 5, 7})
            result.mStatistics[i] = mStatistics.mStatistics[i];
    } else if (input == 1) {
        result.mStatistics = mCountRangeStats;
        std::lock_guard lock(mBinsMutex);
        if (mNormalization) {
            // The maximum must be scaled like the bars, or an axis fitted to it would not match
            // them: a largest bar of 8 out of 20 counts becomes 0.4. The copy is changed, and
            // mCountRangeStats keeps the plain number.
            const double divisor = mMode == Stacked ? mStackedNormalizationTotal : mTotalCount;
            SetStatValue(result.mStatistics, 1, mCountRangeStats[1].GetNumber() / divisor);
        }
    }
    result.mComplete = true;
    result.mInputIndex = int(input);
    return result;
}

void ZDataBundleHistogram::OnSourceDataChanged(ZData::IDataBundle &, ZData::ZBundleDataChangedEventArgs &args) {
    // Binning comes before the event is passed on. In the other order, listeners would read the
    // bins of the previous data. The arguments are the source's own and so speak of its rows, not
    // of bins.
    RequestBinData();
    if (BundleDataChanged.GetDelegateCount() > 0)
        BundleDataChanged.Raise(*this, args);
}

void ZDataBundleHistogram::OnSourceBaseUnitChanged(ZData::IDataBundle &, ZData::ZInputUnitChangedEventArgs &args) {
    // The bins are kept in the unit the source shows, so a change of unit moves the values and
    // their edges have to be found again.
    RequestBinData();
    if (BaseUnitChanged.GetDelegateCount() > 0)
        BaseUnitChanged.Raise(*this, args);
}

// Subscribes to, or leaves, the one source event given by the member pointer. The event is part of
// the handler's type because several events share an argument type; the same pair has to be given
// for removal as for adding. mSource must not be null.
template <class Args, ZEvent<ZData::IDataBundle &, Args &> ZData::IDataBundle::*Event>
void ZDataBundleHistogram::WatchSource(bool watch) {
    using PassDelegate = ZTwoArgDelegate<Self, Self, ZData::IDataBundle &, Args &>;
    const PassDelegate delegate(this, &Self::template PassOn<Args, Event>);
    ZData::IDataBundle &source = *mSource;
    if (watch)
        (source.*Event).AddDelegate(delegate);
    else
        (source.*Event).RemoveDelegate(delegate);
}

void ZDataBundleHistogram::WatchSourceInputs(bool watch) {
    using namespace ZData;
    ZData::IDataBundle &source = *mSource;
    WatchSource<ZInputDataSourceDeletedEventArgs, &IDataBundle::InputDataSourceDeleted>(watch);
    WatchSource<ZInputDataSourceChangedEventArgs, &IDataBundle::InputDataSourceRecovered>(watch);
    WatchSource<ZInputDataSetChangedEventArgs, &IDataBundle::InputTrackedNewDataSet>(watch);
    WatchSource<ZInputDataSourceChangedEventArgs, &IDataBundle::InputDataSourceChanged>(watch);
    WatchSource<ZInputNumberFormatterChangedEventArgs, &IDataBundle::InputNumberFormatterChanged>(watch);
    WatchSource<ZInputDataSourceReplacedEventArgs, &IDataBundle::InputDataSourceReplaced>(watch);
    WatchSource<ZInputUnitChangedEventArgs, &IDataBundle::DefaultUnitChanged>(watch);
    using SetDelegate = ZTwoArgDelegate<Self, Self, IDataBundle &, ZInputDataSetChangedEventArgs &>;
    // This event does not go through PassOn, because its arguments are rebuilt for input 1 before
    // they are raised again.
    if (watch)
        source.InputDataSetChanged.AddDelegate(SetDelegate(this, &Self::OnSourceDataSetChanged));
    else
        source.InputDataSetChanged.RemoveDelegate(SetDelegate(this, &Self::OnSourceDataSetChanged));
}

void ZDataBundleHistogram::OnSourceDataSetChanged(ZData::IDataBundle &, ZData::ZInputDataSetChangedEventArgs &args) {
    if (InputDataSetChanged.GetDelegateCount() == 0)
        return;
    // The source has a single data input, while listeners of this bundle are told of the counts,
    // input 1. The remaining arguments are taken over as they are.
    ZData::ZInputDataSetChangedEventArgs counts(1, args.GetDataSetID(), args.GetNewDataInfo(), args.GetOldDataInfo());
    InputDataSetChanged.Raise(*this, counts);
}

// The repository deletes its bundles in no set order when it closes: the source may go first.
void ZDataBundleHistogram::OnSourceDeleted(ZData::IDataBundle &, ZData::ZDataBundleDeletedEventArgs &) {
    // From here on the source counts as absent: the destructor then neither unsubscribes from it
    // nor releases it a second time.
    mSource = nullptr;
}

// ---- reading bins ----

double ZDataBundleHistogram::TotalCount() const {
    return mTotalCount;
}

quint32 ZDataBundleHistogram::GetAlignedDataSize() const {
    std::lock_guard lock(mBinsMutex);
    return mBinCount;
}

// Gives the plain count, without offset or normalisation. Both results are emptied first, so an
// index past the bins leaves no old numbers behind.
ZData::DataError::Enum ZDataBundleHistogram::GetNonAdjustedDataPoint(unsigned index, ZDataValue &x,
                                                                     ZDataValue &y) const {
    x = ZDataValue();
    y = ZDataValue();
    std::lock_guard lock(mBinsMutex);
    if (index >= mBinCount)
        return ZData::DataError::InvalidIndex;
    // One unit right of the lower edge, whatever the width: where the search weighs a bar.
    x = ZDataValue(index * mBinWidth + mMinimumBinValue + 1.0);
    if (int(index) >= mCounts.size())
        return ZData::DataError::InvalidIndex;
    y = ZDataValue(double(mCounts[int(index)]));
    return ZData::DataError::NoError;
}

// One bar as it is displayed, placed at the centre of its bin: bin 2 from -0.5 with width 1 is at
// 2.0. In Stacked mode a count of 3 on an offset of 5 reads 8, or 0.4 when normalised by a stack
// total of 20.
ZData::DataError::Enum ZDataBundleHistogram::GetDataPoint(unsigned index, ZDataValue &x, ZDataValue &y) const {
    x = ZDataValue();
    y = ZDataValue();
    std::lock_guard lock(mBinsMutex);
    if (index >= mBinCount)
        return ZData::DataError::InvalidIndex;
    x = ZDataValue(index * mBinWidth + mMinimumBinValue + mBinWidth / 2.0);
    if (int(index) >= mCounts.size())
        return ZData::DataError::InvalidIndex;
    const double c = mCounts[int(index)];
    const bool hasOffset = int(index) < mOffsets.size();
    const double o = hasOffset ? OffsetNumber(mOffsets[int(index)]) : 0.0;
    double value = hasOffset ? c + o : c;
    if (mNormalization)
        value = mMode == Stacked ? value / mStackedNormalizationTotal : c / mTotalCount;
    y = ZDataValue(value);
    return ZData::DataError::NoError;
}

ZData::DataError::Enum ZDataBundleHistogram::GetCurrentDataPoint(ZDataValue &x, ZDataValue &y) const {
    // The size is read under its own lock, which is given back before GetDataPoint takes it again.
    // Should the bins shrink in between, that call answers InvalidIndex.
    const quint32 size = GetAlignedDataSize();
    if (size == 0) {
        x = ZDataValue();
        y = ZDataValue();
        return ZData::DataError::InvalidIndex;
    }
    return GetDataPoint(size - 1, x, y);
}

namespace {
// The rows from start that the bins hold, count lowered to fit; false when start lies past them.
bool ClampRows(unsigned start, unsigned &count, int bins) {
    // This test also protects the subtraction below, which would wrap around in unsigned
    // arithmetic for a start past the end.
    if (start >= unsigned(bins))
        return false;
    // With 10 bins, start 8 and count 5 this leaves 2. Callers pass the lowered count back, so
    // they learn how many rows they received.
    count = std::min(count, unsigned(bins) - start);
    return true;
}
} // namespace

ZData::DataError::Enum ZDataBundleHistogram::GetDataPointRangeAtIndex(unsigned start, unsigned &count,
                                                                      QVector<ZDataValue> &x,
                                                                      QVector<ZDataValue> &y) const {
    x.clear();
    y.clear();
    std::lock_guard lock(mBinsMutex);
    if (!ClampRows(start, count, std::min<int>(int(mBinCount), mCounts.size())))
        return ZData::DataError::InvalidIndex;
    // Here x is the left side of the bar, not its centre. In Compare mode the bin is divided among
    // the bundles: with width 1, a count of 4 and index 2, the bar starts 0.5 right of the bin's
    // edge.
    const double shift =
        mMode == Compare && mCompareCount != 0 ? mCompareIndex * (mBinWidth / mCompareCount) : 0.0;
    x.reserve(int(count));
    y.reserve(int(count));
    for (unsigned i = 0; i < count; ++i) {
        const int bin = int(start + i);
        const double c = mCounts[bin];
        const bool hasOffset = bin < mOffsets.size();
        const double o = hasOffset ? OffsetNumber(mOffsets[bin]) : 0.0;
        double value = c;
        // Offsets raise the bars in Stacked mode alone; in the other modes they are left out here.
        if (mMode == Stacked) {
            value = hasOffset ? c + o : c;
            if (mNormalization)
                value /= mStackedNormalizationTotal;
        } else if (mNormalization) {
            value = c / mTotalCount;
        }
        x << ZDataValue(bin * mBinWidth + mMinimumBinValue + shift);
        y << ZDataValue(value);
    }
    return ZData::DataError::NoError;
}

// The tops of the stacked bars in plain counts, whatever the mode and normalisation, with x at the
// lower edge of the bin.
ZData::DataError::Enum ZDataBundleHistogram::GetDataPointRangeAtIndexForHistogramStackedMode(
    unsigned start, unsigned &count, QVector<ZDataValue> &x, QVector<ZDataValue> &y) const {
    x.clear();
    y.clear();
    std::lock_guard lock(mBinsMutex);
    if (!ClampRows(start, count, std::min<int>(int(mBinCount), mCounts.size())))
        return ZData::DataError::InvalidIndex;
    for (unsigned i = 0; i < count; ++i) {
        const int bin = int(start + i);
        const double c = mCounts[bin];
        x << ZDataValue(bin * mBinWidth + mMinimumBinValue);
        y << ZDataValue(bin < mOffsets.size() ? c + OffsetNumber(mOffsets[bin]) : c);
    }
    return ZData::DataError::NoError;
}

ZData::DataError::Enum ZDataBundleHistogram::GetDataPointRangeAtIndexForHistogramNearestPoint(
    unsigned start, unsigned &count, QVector<ZDataValue> &x, QVector<ZDataValue> &y, bool &atTop) const {
    x.clear();
    y.clear();
    std::lock_guard lock(mBinsMutex);
    if (!ClampRows(start, count, std::min<int>(int(mBinCount), mCounts.size())))
        return ZData::DataError::InvalidIndex;
    // Places the search point in the middle of the visible bar. In Compare mode that is the middle
    // of this bundle's part: with width 1, count 4 and index 2 a part is 0.25 wide and the
    // distance is 0.125 + 0.5 = 0.625.
    double d = mBinWidth / 2.0;
    if (mMode == Compare) {
        const double part = mCompareCount != 0 ? mBinWidth / mCompareCount : 0.0;
        d = part / 2.0 + mCompareIndex * part;
    }
    for (unsigned i = 0; i < count; ++i) {
        const int bin = int(start + i);
        const double c = mCounts[bin];
        const bool hasOffset = bin < mOffsets.size();
        const double o = hasOffset ? OffsetNumber(mOffsets[bin]) : 0.0;
        double value = c;
        if (mMode == Stacked) {
            // The point lies at the top of this bar or halfway up its own section: a count of 6 on
            // an offset of 4 gives 10 or 7.
            value = atTop ? c + o : c / 2.0 + o;
            if (mNormalization)
                value /= mStackedNormalizationTotal;
        } else if (mNormalization) {
            value = (hasOffset ? c + o : c) / mTotalCount;
        }
        x << ZDataValue(bin * mBinWidth + mMinimumBinValue + d);
        y << ZDataValue(value);
    }
    return ZData::DataError::NoError;
}

// ---- the source ----

void ZDataBundleHistogram::ConnectInputToData(unsigned, const ZDataToken &token) {
    if (!mSource)
        return;
    mSource->ConnectInputToData(0, token);
    // Connecting again is harmless: the subscriptions are made once and remembered.
    WatchSourceConnection(true);
    BinData();
}

void ZDataBundleHistogram::DisconnectInputFromData(unsigned input) {
    if (mSource)
        mSource->DisconnectInputFromData(input);
}

// Both inputs answer for the source's input 0, as bins and counts stem from the same data. The
// queries below use the same mapping, and an input beyond 1 has no connection.
bool ZDataBundleHistogram::IsInputConnectedToDataSource(unsigned input) const {
    return mSource && input < 2 && mSource->IsInputConnectedToDataSource(0);
}

bool ZDataBundleHistogram::IsInputConnectedToData(unsigned input) const {
    return mSource && input < 2 && mSource->IsInputConnectedToData(0);
}

ZData::IDataSource *ZDataBundleHistogram::GetDataSourceAccess(unsigned input) const {
    return mSource && input < 2 ? mSource->GetDataSourceAccess(0) : nullptr;
}

ZDataToken ZDataBundleHistogram::GetDataTokenForInput(unsigned input) const {
    return mSource && input < 2 ? mSource->GetDataTokenForInput(0) : ZDataToken();
}

ZData::UnitType::Enum ZDataBundleHistogram::GetCurrentUnitForInput(unsigned input) const {
    if (input == 0)
        return mSource ? mSource->GetCurrentUnitForInput(0) : ZData::UnitType::None;
    // Counts carry no unit.
    return ZData::UnitType::None;
}

// ---- the nearest bar ----

void ZDataBundleHistogram::StartFindNearestDataPoint(double x, double y, double xScale, double yScale, bool skip) {
    // The search object is made on first use and kept, so its delegate is added once however many
    // searches are started.
    if (!mNearestPoint) {
        mNearestPoint = std::make_unique<ZNearestDataPointHistogram>();
        mNearestPoint->NearestPointFound.AddDelegate(FoundDelegate(this, &Self::OnFindNearestPointFound));
    }
    mNearestPoint->SetSearchBundle(this);
    mNearestPoint->StartFindNearestDataPoint(x, y, xScale, yScale, skip);
}

void ZDataBundleHistogram::StopFindNearestDataPoint() {
    if (mNearestPoint)
        mNearestPoint->StopFindNearestDatapoint();
}

void ZDataBundleHistogram::OnFindNearestPointFound(ZData::IDataBundle &, ZData::ZFindNearestPointEventArgs &args) {
    // Raised again with this bundle as the sender, since listeners know the histogram and not its
    // search object.
    if (FindNearestPointComplete.GetDelegateCount() > 0)
        FindNearestPointComplete.Raise(*this, args);
}

// ---- documents ----

void ZDataBundleHistogram::Save(QDomElement &element) {
    // The base writes its own part first; the histogram's settings go into a child element, where
    // Open looks for them.
    ZDataBundle::Save(element);
    QDomElement properties = element.ownerDocument().createElement(PropertiesElement);
    double width, minimum;
    int mode;
    bool normalization;
    {
        // The values are copied under the lock and written after it, so the search thread need not
        // wait for the document.
        std::lock_guard lock(mBinsMutex);
        width = mBinWidth;
        minimum = mMinimumBinValue;
        mode = int(mMode);
        normalization = mNormalization;
    }
    DomUtils::WriteDouble(properties, BinWidthAttribute, width);
    DomUtils::WriteDouble(properties, MinimumAttribute, minimum);
    DomUtils::WriteDouble(properties, MaximumAttribute, mMaximumBinValue);
    properties.setAttribute(ModeAttribute, QString::number(mode));
    DomUtils::WriteBool(properties, NormalizationAttribute, normalization);
    DomUtils::WriteBool(properties, DoNotBinAttribute, mDoNotBin);
    if (mSource)
        mSource->Save(properties);
    element.appendChild(properties);
}

// Settings come first, then the source with its connections, and the binning last, as it needs
// both. Without the properties element the present settings stay and the bins are still rebuilt.
void ZDataBundleHistogram::Open(QDomElement &element) {
    ZDataBundle::Open(element);
    QDomElement properties = element.firstChildElement(PropertiesElement);
    if (!properties.isNull()) {
        const QString widthText = properties.attribute(BinWidthAttribute);
        if (!widthText.isEmpty()) {
            bool ok = false;
            const double width = widthText.toDouble(&ok);
            if (ok)
                SetBinSize(width); // warns of and refuses an unusable width
            else
                qWarning() << "ZDataBundleHistogram::Open: unreadable bin width" << widthText;
        }
        const QString modeText = properties.attribute(ModeAttribute);
        if (!modeText.isEmpty()) {
            bool ok = false;
            const int mode = modeText.toInt(&ok);
            std::lock_guard lock(mBinsMutex);
            // An unreadable or unknown mode falls back to Single. The test relies on Compare being
            // the lowest and Stacked the highest value of the enumeration, so a new mode has to
            // lie between them or the test has to change.
            mMode = ok && mode >= Compare && mode <= Stacked ? HistogramBiningMode(mode) : Single;
        }
        bool normalization = false;
        // A missing attribute switches normalisation off, whereas a missing width, mode or
        // do-not-bin flag leaves the present setting.
        if (!DomUtils::ReadBool(properties, NormalizationAttribute, normalization))
            normalization = false;
        {
            std::lock_guard lock(mBinsMutex);
            mNormalization = normalization;
        }
        bool doNotBin = mDoNotBin;
        if (DomUtils::ReadBool(properties, DoNotBinAttribute, doNotBin))
            mDoNotBin = doNotBin;
        if (mSource)
            mSource->Open(properties);
    }
    // Returns at once if the document has just switched binning off.
    BinData();
}

// ---- what the source bundle answers ----

ZDataToken ZDataBundleHistogram::GetDataTokenForInput(unsigned input, bool includeRecoverable) const {
    return mSource && input < 2 ? static_cast<const ZDataBundle *>(mSource)->GetDataTokenForInput(0, includeRecoverable) : ZDataToken();
}

ZDataToken ZDataBundleHistogram::GetPersistableDataTokenForInput(unsigned input) const {
    return mSource && input < 2 ? mSource->GetPersistableDataTokenForInput(0u) : ZDataToken();
}

ZData::IDataMeasurement *ZDataBundleHistogram::GetDataMeasurementAccess(unsigned input) const {
    return mSource && input < 2 ? mSource->GetDataMeasurementAccess(0) : nullptr;
}

bool ZDataBundleHistogram::IsInputUsingDefaultFormatter(unsigned input) const {
    return mSource && input < 2 ? mSource->IsInputUsingDefaultFormatter(0)
                                : ZDataBundle::IsInputUsingDefaultFormatter(input);
}

ZDataToken ZDataBundleHistogram::GetGeneralDataTokenForInput(unsigned input) const {
    if (input == 0)
        return mSource ? mSource->GetGeneralDataTokenForInput(0) : ZDataToken();
    return ZDataBundle::GetGeneralDataTokenForInput(input);
}

// The bins are in the source's unit, so a unit for input 0 belongs to the source. Input 1 is
// served by the base; the formatter methods below divide the inputs in the same way.
ZData::DataError::Enum ZDataBundleHistogram::SetUnitForInput(unsigned input, ZData::UnitType::Enum unit) {
    if (input == 0) {
        if (mSource)
            mSource->SetUnitForInput(0, unit);
        return ZData::DataError::NoError;
    }
    return ZDataBundle::SetUnitForInput(input, unit);
}

void ZDataBundleHistogram::SetNumberFormatterForInput(unsigned input, const ZNumberFormatter &formatter) {
    if (input == 0) {
        if (mSource)
            mSource->SetNumberFormatterForInput(0, formatter);
        return;
    }
    ZDataBundle::SetNumberFormatterForInput(input, formatter);
}

ZNumberFormatter ZDataBundleHistogram::GetCurrentNumberFormatterForInput(unsigned input) const {
    if (input == 0 && mSource)
        return mSource->GetCurrentNumberFormatterForInput(0);
    return ZDataBundle::GetCurrentNumberFormatterForInput(input);
}

ZNumberFormatter ZDataBundleHistogram::GetDefaultNumberFormatterForInput(unsigned input) const {
    if (input == 0 && mSource)
        return mSource->GetDefaultNumberFormatterForInput(0);
    return ZDataBundle::GetDefaultNumberFormatterForInput(input);
}

void ZDataBundleHistogram::SetDefaultNumberFormatterForInput(unsigned input) {
    if (input == 0) {
        if (mSource)
            mSource->SetDefaultNumberFormatterForInput(0);
        return;
    }
    ZDataBundle::SetDefaultNumberFormatterForInput(input);
}

ZData::ISensorMeasurement *ZDataBundleHistogram::GetSensorMeasurementAccess(unsigned input) const {
    if (input == 0)
        return mSource ? mSource->GetSensorMeasurementAccess(0) : nullptr;
    return ZDataBundle::GetSensorMeasurementAccess(input);
}

ZData::DataSourceType::Enum ZDataBundleHistogram::GetSourceTypeOfInput(unsigned input) const {
    if (input == 0 && mSource)
        return mSource->GetSourceTypeOfInput(0);
    // The counts are made here and come from no sensor, so they report a fixed source type while
    // there is a source.
    if (input == 1 && mSource)
        return ZData::DataSourceType::ClockTimer;
    return ZDataBundle::GetSourceTypeOfInput(input);
}

ZData::IDataInfo *ZDataBundleHistogram::GetInputDataInfo(unsigned input) const {
    return input == 1 && mSource ? mSource->GetInputDataInfo(0) : nullptr;
}

bool ZDataBundleHistogram::IsInputTrackingDataSets(unsigned input) const {
    return mSource && mSource->IsInputTrackingDataSets(input);
}

// Without a source this setter does nothing and the matching getter answers 0. The forwarding
// methods below behave alike, with false, 0 or an empty id as their neutral answers.
void ZDataBundleHistogram::SetLatestDataSetTrackingModeForInput(unsigned input, int mode) {
    if (mSource)
        mSource->SetLatestDataSetTrackingModeForInput(input, mode);
}

int ZDataBundleHistogram::GetLatestDataSetTrackingModeForInput(unsigned input) const {
    return mSource ? mSource->GetLatestDataSetTrackingModeForInput(input) : 0;
}

// The source is called for the name alone and its returned unit is dropped; the unit comes from
// the overload above, which reports none for the counts. Without a source the name stays as the
// caller passed it.
ZData::UnitType::Enum ZDataBundleHistogram::GetCurrentUnitForInput(unsigned input, QString &name) const {
    if (mSource)
        static_cast<const ZDataBundle *>(mSource)->GetCurrentUnitForInput(input, name);
    return GetCurrentUnitForInput(input);
}

// Bins and counts share one input of the source, so locking either of them locks the same
// tracking.
void ZDataBundleHistogram::LockInputDataSetTracking(unsigned) {
    if (mSource)
        mSource->LockInputDataSetTracking(0);
}

void ZDataBundleHistogram::UnlockInputDataSetTracking(unsigned) {
    if (mSource)
        mSource->UnlockInputDataSetTracking(0);
}

bool ZDataBundleHistogram::ProcessAdapterToken(unsigned input, const ZAdapterToken &token) {
    return mSource && mSource->ProcessAdapterToken(input, token);
}

void ZDataBundleHistogram::ChangeInputDataConnection(unsigned input, const ExperimentUID &dataSetID) {
    if (mSource)
        mSource->ChangeInputDataConnection(input, dataSetID);
}

void ZDataBundleHistogram::SetAllInputsTrackingModeForLatestDataSet(int mode) {
    if (mSource)
        mSource->SetAllInputsTrackingModeForLatestDataSet(mode);
}

int ZDataBundleHistogram::GetAllInputsTrackingModeForLatestDataSet() const {
    return mSource ? mSource->GetAllInputsTrackingModeForLatestDataSet() : 0;
}

void ZDataBundleHistogram::SetSelectionScope(const ExperimentUID &id) {
    if (mSource)
        mSource->SetSelectionScope(id);
}

ExperimentUID ZDataBundleHistogram::GetSelectionScopeID() const {
    return mSource ? mSource->GetSelectionScopeID() : ExperimentUID();
}

void ZDataBundleHistogram::SetFrameMode(ZData::FrameMode::Enum mode) {
    if (mSource)
        mSource->SetFrameMode(mode);
}

ZData::FrameMode::Enum ZDataBundleHistogram::GetFrameMode() const {
    return mSource ? mSource->GetFrameMode() : ZData::FrameMode::Enum(0);
}

bool ZDataBundleHistogram::AnyInputHasSelections() const {
    return mSource && mSource->AnyInputHasSelections();
}

ZData::DataError::Enum ZDataBundleHistogram::GetDataPoint(unsigned index, ZStringValue &x, ZStringValue &y) const {
    x.SetEmpty();
    y.SetEmpty();
    if (index >= GetAlignedDataSize())
        return ZData::DataError::InvalidIndex;
    // The texts are read from the inputs that BinData filled, so x is the lower edge and y the
    // plain count, unlike in the numeric overload.
    const ZData::DataError::Enum xRead = GetDataFromInput(0, index, x);
    const ZData::DataError::Enum yRead = GetDataFromInput(1, index, y);
    // Both reads are made even if the first one fails; the error of x takes precedence.
    return xRead != ZData::DataError::NoError ? xRead : yRead;
}

ZData::DataError::Enum ZDataBundleHistogram::SnapshotData(ExperimentUID &id, unsigned number, const QString &format) {
    auto *source = dynamic_cast<ZDataSource *>(GetDataSourceAccess(0));
    ZDataInput *bins = GetInput(0);
    ZDataInput *counts = GetInput(1);
    // A source found here also proves that mSource is set, which the converter below relies on.
    if (!source || !bins || !counts)
        return ZData::DataError::NoDataConnection;
    // The bins are kept in the unit the source shows; the snapshot stores them in the source's own.
    ZUnitConverter converter;
    converter.SetInUnit(source->GetBaseUnit());
    converter.SetOutUnit(mSource->GetCurrentUnitForInput(0));
    double width;
    {
        std::lock_guard lock(mBinsMutex);
        width = mBinWidth;
    }
    // The inputs hold lower edges. Half a width, the distance from an edge to the centre of its
    // bin, is handed over with them.
    return SaveSnapshotData(id, ZData::MeasurementSnapshotType::Enum(1), number, format, *source, width / 2, *counts,
                            *bins, nullptr, &converter);
}

// ---- subscriptions made on connecting ----

void ZDataBundleHistogram::WatchSourceConnection(bool watch) {
    // The flag keeps a second connection from adding the delegates twice, which would raise each
    // event twice, and lets the destructor call this without a connection ever having been made.
    if (!mSource || watch == mWatchingConnection)
        return;
    using namespace ZData;
    using SourceDelegate = ZTwoArgDelegate<Self, Self, IDataBundle &, ZInputDataSourceDeletedEventArgs &>;
    using SetDeletedDelegate = ZTwoArgDelegate<Self, Self, IDataBundle &, ZInputDataSetDeletedEventArgs &>;
    using SetDelegate = ZTwoArgDelegate<Self, Self, IDataBundle &, ZInputDataSetChangedEventArgs &>;
    IDataBundle &source = *mSource;
    if (watch) {
        source.InputDataSourceDeleted.AddDelegate(SourceDelegate(this, &Self::OnSourceDataSourceDeleted));
        source.InputDataSetDeleted.AddDelegate(SetDeletedDelegate(this, &Self::OnSourceDataSetDeleted));
        source.InputDataSetRecovered.AddDelegate(SetDelegate(this, &Self::OnSourceDataSetRecovered));
    } else {
        source.InputDataSourceDeleted.RemoveDelegate(SourceDelegate(this, &Self::OnSourceDataSourceDeleted));
        source.InputDataSetDeleted.RemoveDelegate(SetDeletedDelegate(this, &Self::OnSourceDataSetDeleted));
        source.InputDataSetRecovered.RemoveDelegate(SetDelegate(this, &Self::OnSourceDataSetRecovered));
    }
    mWatchingConnection = watch;
}

void ZDataBundleHistogram::OnSourceDataSourceDeleted(ZData::IDataBundle &,
                                                     ZData::ZInputDataSourceDeletedEventArgs &args) {
    if (InputDataSourceDeleted.GetDelegateCount() == 0)
        return;
    // Reports the loss for input 1, the counts. InputDataSourceDeleted is also subscribed through
    // WatchSourceInputs, so after connecting this bundle has two handlers on that event.
    ZData::ZInputDataSourceDeletedEventArgs counts(1, args.GetDataSource(), args.IsRecoverable());
    InputDataSourceDeleted.Raise(*this, counts);
}

void ZDataBundleHistogram::OnSourceDataSetDeleted(ZData::IDataBundle &, ZData::ZInputDataSetDeletedEventArgs &args) {
    if (InputDataSetDeleted.GetDelegateCount() == 0)
        return;
    // The index is set to this bundle's counts input; the data set's id and whether it can be
    // recovered are passed on unchanged.
    ZData::ZInputDataSetDeletedEventArgs counts(1, args.GetDataSetID(), args.IsRecoverable());
    InputDataSetDeleted.Raise(*this, counts);
}

void ZDataBundleHistogram::OnSourceDataSetRecovered(ZData::IDataBundle &,
                                                    ZData::ZInputDataSetChangedEventArgs &args) {
    if (InputDataSetRecovered.GetDelegateCount() == 0)
        return;
    // The counterpart of the deletion above, with the same input number, so a listener that
    // dropped the counts can match the recovery to them.
    ZData::ZInputDataSetChangedEventArgs counts(1, args.GetDataSetID(), args.GetNewDataInfo(), args.GetOldDataInfo());
    InputDataSetRecovered.Raise(*this, counts);
}
