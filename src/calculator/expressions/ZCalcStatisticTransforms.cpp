/*
 * Row by row calculations over a data set: running statistics that carry a few values from one row
 * to the next, and pointwise filters and lookups that judge a row by its own value, time or index.
 * A worker reads the input point, fills the output point and answers Output, or NoOutput when the
 * row yields nothing. The running workers need their rows in order, since their members hold what
 * earlier rows left. The average and the standard deviation also have a block form that keeps this
 * state in locals and goes back through the members whenever a row needs the per-point worker.
 * Clone rebuilds a transform from its constructor arguments, so running state is not copied.
 */
#include "calculator/expressions/ZCalcStatisticTransforms.h"

#include "calculator/expressions/ZCalcTransformResults.h"

#include <cfloat>
#include <cmath>

namespace FuncType = ZCalcParserLib::FuncType;
namespace R = ZCalcTransformResult;

namespace {

// The gate for seeding an extreme and for testing a value against bounds or a target.
bool Valid(const ZDataValue &v) {
    return v.IsComparable();
}

// The average's rows of real numbers from row i on, while the running sum is a real number: the
// per-point worker's arithmetic, with no call in the loop so that the running values and the
// pointers stay in registers. xs are the rows' x, or null for row + 1. Stops at the first row whose
// value is not a real number, or at end; answers that row.
unsigned int AverageRealRun(const ZDataValue *ys, const ZDataValue *xs, unsigned int first, unsigned int i,
                            unsigned int end, quint64 &count, quint32 &flags, double &sum, ZCalcResultData *results) {
    quint64 c = count;
    quint32 f = flags;
    double s = sum;
    // Two copies of the loop, so that neither asks per row where its x comes from.
    if (xs != nullptr) {
        for (; i < end && ys[i].GetKind() == ZData::DataValueKind::Number; ++i) {
            ++c;
            // The or never clears a bit: a reference flag seen on one row stays on the averages
            // after it.
            f |= ys[i].GetAttributes() & ZCalcInputBlock::ReferenceFlags;
            s = s + ys[i].GetNumber();
            // The divisor is narrowed to 32 bits because mCount is that wide, so both paths divide
            // by the same number.
            ZCalcTransformUtil::SetOutput(results[i], xs[i], f, s / static_cast<double>(static_cast<quint32>(c)));
        }
    } else {
        for (; i < end && ys[i].GetKind() == ZData::DataValueKind::Number; ++i) {
            ++c;
            f |= ys[i].GetAttributes() & ZCalcInputBlock::ReferenceFlags;
            s = s + ys[i].GetNumber();
            ZCalcTransformUtil::SetOutput(results[i], ZDataValue(static_cast<double>(first + i) + 1.0), f,
                                          s / static_cast<double>(static_cast<quint32>(c)));
        }
    }
    // All three go back together, so the caller's state matches the rows before the one answered.
    count = c;
    flags = f;
    sum = s;
    return i;
}

} // namespace

// ---- first ------------------------------------------------------------------------------------------

ZCalcFirstTransform::ZCalcFirstTransform()
    : ZCalcFunctionTransformWD(FuncType::First) {}

std::unique_ptr<ZCalcFunctionBaseTransform> ZCalcFirstTransform::Clone() const {
    return std::make_unique<ZCalcFirstTransform>();
}

// Only row 0 feeds mFirst, so only a change there asks for a recalculation. fromIndex is written
// only when the answer is true.
bool ZCalcFirstTransform::TransformRequiresRecalculationFromIndex(unsigned int index, unsigned int &fromIndex) const {
    if (index != 0)
        return false;
    fromIndex = 0;
    return true;
}

// Row 0 is stored before the shared worker runs, so that it reports its own value too. A row asked
// for before row 0 gets whatever mFirst holds.
int ZCalcFirstTransform::EvaluateTransform(unsigned int index, const ZDataPoint2D &in, ZDataPoint2D &out) {
    if (index == 0)
        mFirst = in.y;
    return EvaluateTransform(in, out);
}

void ZCalcFirstTransform::InitializeTransform() {
    mFirst.SetEmpty();
}

int ZCalcFirstTransform::EvaluateTransform(const ZDataPoint2D &in, ZDataPoint2D &out) {
    out.x = in.x;
    out.y = mFirst;
    return R::Output;
}

// ---- count, min, max, sum, avg, stddev ---------------------------------------------------------------

ZCalcCountTransform::ZCalcCountTransform()
    : ZCalcFunctionTransformWD(FuncType::Count) {}

std::unique_ptr<ZCalcFunctionBaseTransform> ZCalcCountTransform::Clone() const {
    return std::make_unique<ZCalcCountTransform>();
}

// Counts rows, not values: in.y is never looked at, so an empty row raises the count as well.
int ZCalcCountTransform::EvaluateTransform(const ZDataPoint2D &in, ZDataPoint2D &out) {
    ++mCount;
    out = in;
    out.y = static_cast<double>(mCount);
    return R::Output;
}

ZCalcMinimumTransform::ZCalcMinimumTransform()
    : ZCalcFunctionTransformWD(FuncType::Min) {}

std::unique_ptr<ZCalcFunctionBaseTransform> ZCalcMinimumTransform::Clone() const {
    return std::make_unique<ZCalcMinimumTransform>();
}

int ZCalcMinimumTransform::EvaluateTransform(const ZDataPoint2D &in, ZDataPoint2D &out) {
    // The first comparable value seeds the extreme, and from then on only a smaller one replaces
    // it: 4, 2, 6 gives 4, 2, 2.
    if (mExtreme.IsEmpty() ? Valid(in.y) : in.y < mExtreme)
        mExtreme = in.y;
    out = in;
    // Until a comparable value has come the row still yields output, with 0 as its value.
    out.y = mExtreme.IsEmpty() ? 0.0 : mExtreme.GetNumber();
    return R::Output;
}

ZCalcMaximumTransform::ZCalcMaximumTransform()
    : ZCalcFunctionTransformWD(FuncType::Max) {}

std::unique_ptr<ZCalcFunctionBaseTransform> ZCalcMaximumTransform::Clone() const {
    return std::make_unique<ZCalcMaximumTransform>();
}

int ZCalcMaximumTransform::EvaluateTransform(const ZDataPoint2D &in, ZDataPoint2D &out) {
    // Seeding from the data rather than from 0 matters for negative values: -3, -7 gives -3, -3.
    if (mExtreme.IsEmpty() ? Valid(in.y) : in.y > mExtreme)
        mExtreme = in.y;
    out = in;
    out.y = mExtreme.IsEmpty() ? 0.0 : mExtreme.GetNumber();
    return R::Output;
}

ZCalcSumTransform::ZCalcSumTransform()
    : ZCalcFunctionTransformWD(FuncType::Sum) {}

std::unique_ptr<ZCalcFunctionBaseTransform> ZCalcSumTransform::Clone() const {
    return std::make_unique<ZCalcSumTransform>();
}

int ZCalcSumTransform::EvaluateTransform(const ZDataPoint2D &in, ZDataPoint2D &out) {
    // The addition is ZDataValue's own, so the sum can stop being a real number; later rows build
    // on whatever it has become.
    mSum += in.y;
    out = in;
    out.y = mSum;
    return R::Output;
}

ZCalcAverageTransform::ZCalcAverageTransform()
    : ZCalcFunctionTransformWD(FuncType::Avg) {}

std::unique_ptr<ZCalcFunctionBaseTransform> ZCalcAverageTransform::Clone() const {
    return std::make_unique<ZCalcAverageTransform>();
}

// The sum restarts as the number 0, not as an empty value, so the first real row can already take
// the worker's short branch.
void ZCalcAverageTransform::InitializeTransform() {
    mCount = 0;
    mSum = ZDataValue(0.0);
}

int ZCalcAverageTransform::EvaluateTransform(const ZDataPoint2D &in, ZDataPoint2D &out) {
    // Rows of every kind count towards the divisor, and the count rises first so that the first
    // row divides by 1. Values 2, 4, 9 give 2, 3, 5.
    ++mCount;
    out = in;
    if (mSum.GetKind() == ZData::DataValueKind::Number && in.y.GetKind() == ZData::DataValueKind::Number) {
        // Two real numbers, nearly every row: what the value operators give, without their calls.
        mSum.SetAttributes(in.y.GetAttributes());
        mSum = mSum.GetNumber() + in.y.GetNumber();
        out.y = ZDataValue(mSum.GetAttributes(), mSum.GetNumber() / static_cast<double>(mCount));
        return R::Output;
    }
    // Reached when either side is not a real number. The test above looks at mSum too, so real
    // rows also come here while the sum is of another kind.
    mSum += in.y;
    out.y = mSum / static_cast<double>(mCount);
    return R::Output;
}

unsigned int ZCalcAverageTransform::EvaluateTransforms(const ZCalcTransformRows &rows, ZDataPoint2D *out, int *codes) {
    return EvaluateRowsInOrder(*this, rows, out, codes);
}

unsigned int ZCalcAverageTransform::EvaluateTransformsInto(const ZCalcTransformRows &rows, ZCalcResultData *results) {
    // Without a block of y values no row is taken: the answer is 0 and the running state stays as
    // it was.
    if (rows.y == nullptr)
        return 0;
    // This has to come before the members are copied to locals; a change it made to them later
    // would be overwritten by the write-back at the end.
    if (!BeginRange(rows, results))
        return 1;
    // The per-point worker's arithmetic with the sum in registers; any row but two real numbers
    // goes through the worker itself.
    // The count held wider than the flags, so that the two are never packed into one vector
    // register and carried through it from row to row.
    quint64 count = mCount;
    quint32 flags = mSum.GetFlags();
    double sum = mSum.GetNumber();
    const ZDataValue *const ys = rows.y;
    // The rows' x, as RowX takes them: read once, before any result is written.
    const ZDataValue *const xs = rows.x != nullptr ? rows.x : rows.independent;
    const unsigned int rowCount = rows.count;
    for (unsigned int i = 0; i < rowCount; ++i) {
        // Attributes never change the kind: a real sum stays real through a run.
        if ((flags & 0xFF) == ZData::DataValueKind::Number) {
            // The run answers the row it could not take, and that row falls through to the worker.
            // With 1, 2, empty, 4 it handles rows 0 and 1 and answers 2; the worker takes row 2,
            // and the next pass starts at row 3.
            i = AverageRealRun(ys, xs, rows.first, i, rowCount, count, flags, sum, results);
            if (i >= rowCount)
                break;
        }
        // The worker knows only the members, so they must be current before the call and read back
        // after it. The flags go in after the number, so that they decide the kind of the sum.
        mCount = static_cast<quint32>(count);
        mSum = sum;
        mSum.SetFlags(flags);
        ZDataPoint2D out;
        // The qualified name calls this class's worker directly, without virtual dispatch.
        const int code = ZCalcAverageTransform::EvaluateTransform(ZCalcTransformUtil::KeptIn(rows, i), out);
        ZCalcTransformUtil::SetResult(results[i], code, out, rows, i);
        count = mCount;
        flags = mSum.GetFlags();
        sum = mSum.GetNumber();
    }
    // The next block carries on from the members, which are still behind when the loop ended
    // inside a run.
    mCount = static_cast<quint32>(count);
    mSum = sum;
    mSum.SetFlags(flags);
    return rows.count;
}

ZCalcStandardDeviationTransform::ZCalcStandardDeviationTransform()
    : ZCalcFunctionTransformWD(FuncType::StdDev) {}

std::unique_ptr<ZCalcFunctionBaseTransform> ZCalcStandardDeviationTransform::Clone() const {
    return std::make_unique<ZCalcStandardDeviationTransform>();
}

// Putting a number back into mMean is what lifts the empty state; mShift gets its real value at
// the first row.
void ZCalcStandardDeviationTransform::InitializeTransform() {
    mCount = 0;
    mMean = ZDataValue(0.0);
    mSquares = 0.0;
    mShift = 0.0;
}

int ZCalcStandardDeviationTransform::EvaluateTransform(const ZDataPoint2D &in, ZDataPoint2D &out) {
    ++mCount;
    if (in.y.IsEmpty() || in.y.IsImaginary()) {
        // As a running sum would: no real number, so no deviation from here on.
        mMean.SetEmpty();
    } else if (!mMean.IsEmpty()) {
        // Deviations from the first value are exact for data near it (Sterbenz), so the update
        // works on numbers of the data's spread, not of its offset.
        if (mCount == 1)
            mShift = in.y.GetNumber();
        // x and mMean are both relative to mShift. A common offset does not alter deviations, so
        // it is never added back.
        const double x = in.y.GetNumber() - mShift;
        const double delta = x - mMean.GetNumber();
        const double mean = mMean.GetNumber() + delta / mCount;
        // One factor uses the mean before the update, the other the mean after it. Values 2, 4, 6
        // become x = 0, 2, 4: the mean goes 0, 1, 2 and the squares 0, 2, 8, so the third row
        // reports sqrt(8 / 2) = 2.
        mSquares += delta * (x - mean);
        mMean = mean;
        mMean.SetAttributes(in.y.GetAttributes());
    }
    out = in;
    // One row has no spread and would divide by 0, so it reports 0. This is tested before the
    // empty mean, so a first row without a real number reports 0 as well.
    if (mCount < 2) {
        out.y = 0.0;
    } else if (mMean.IsEmpty()) {
        out.y.SetEmpty();
    } else {
        out.y = ZDataValue(mMean.GetAttributes(), std::sqrt(mSquares / (mCount - 1)));
    }
    return R::Output;
}

unsigned int ZCalcStandardDeviationTransform::EvaluateTransforms(const ZCalcTransformRows &rows, ZDataPoint2D *out,
                                                                 int *codes) {
    return EvaluateRowsInOrder(*this, rows, out, codes);
}

unsigned int ZCalcStandardDeviationTransform::EvaluateTransformsInto(const ZCalcTransformRows &rows,
                                                                     ZCalcResultData *results) {
    if (rows.y == nullptr)
        return 0;
    if (!BeginRange(rows, results))
        return 1;
    // The per-point worker's update with the running values in registers, for a real number after
    // the first row while the mean stands; any other row goes through the worker itself.
    quint64 count = mCount; // wider than the flags, as in the average
    quint32 flags = mMean.GetFlags();
    double mean = mMean.GetNumber();
    double squares = mSquares;
    double shift = mShift; // the worker sets it at the first row
    const ZDataValue *const ys = rows.y;
    const ZCalcTransformUtil::RowX rowX(rows);
    const unsigned int rowCount = rows.count;
    for (unsigned int i = 0; i < rowCount; ++i) {
        const ZDataValue &y = ys[i];
        // The first row must reach the worker, because only there is mShift set; the local shift
        // is read back afterwards.
        if (count >= 1 && (flags & 0xFF) != ZData::DataValueKind::Empty
            && y.GetKind() == ZData::DataValueKind::Number) {
            ++count;
            const double x = y.GetNumber() - shift;
            const double delta = x - mean;
            // The worker's quotients are by the 32-bit count: the same doubles.
            mean = mean + delta / static_cast<double>(static_cast<quint32>(count));
            squares += delta * (x - mean);
            // The low byte is the kind and is set to Number; the other bits stay, and the row's
            // reference flags are added to them.
            flags = (flags & ~0xFFu) | ZData::DataValueKind::Number
                    | (y.GetAttributes() & ZCalcInputBlock::ReferenceFlags);
            // The count was at least 1 before this row was added, so the worker's case for a lone
            // row has no counterpart here.
            ZCalcTransformUtil::SetOutput(results[i], rowX(i), flags,
                                          std::sqrt(squares / static_cast<double>(static_cast<quint32>(count - 1))));
            continue;
        }
        mCount = static_cast<quint32>(count);
        mMean = mean;
        mMean.SetFlags(flags);
        mSquares = squares;
        ZDataPoint2D out;
        const int code = ZCalcStandardDeviationTransform::EvaluateTransform(ZCalcTransformUtil::KeptIn(rows, i), out);
        ZCalcTransformUtil::SetResult(results[i], code, out, rows, i);
        count = mCount;
        flags = mMean.GetFlags();
        mean = mMean.GetNumber();
        squares = mSquares;
        shift = mShift;
    }
    // mShift is not written back: the loop only reads its local copy.
    mCount = static_cast<quint32>(count);
    mMean = mean;
    mMean.SetFlags(flags);
    mSquares = squares;
    return rows.count;
}

// ---- peakamp, chgfilter ----------------------------------------------------------------------------

ZCalcPeakAmpTransform::ZCalcPeakAmpTransform(double window)
    : ZCalcFunctionTransformWD(FuncType::PeakAmp)
    , mWindow(window) {
    // The bounds have no usable starting values of their own, so the constructor must set them
    // before the first row is compared.
    InitializeTransform();
}

std::unique_ptr<ZCalcFunctionBaseTransform> ZCalcPeakAmpTransform::Clone() const {
    return std::make_unique<ZCalcPeakAmpTransform>(mWindow);
}

// The bounds start crossed, so the first ordinary number replaces both. A minimum still above the
// maximum means that no number has come.
void ZCalcPeakAmpTransform::ResetRange() {
    mMinimum = ZDataValue(DBL_MAX);
    mMaximum = ZDataValue(-DBL_MAX);
}

void ZCalcPeakAmpTransform::InitializeTransform() {
    mWindowStart = 0.0;
    ResetRange();
}

int ZCalcPeakAmpTransform::EvaluateTransform(const ZDataPoint2D &in, ZDataPoint2D &out) {
    const double t = ZData::RealNumber(in.x);
    // The row joins the range before the window is tested, so the closing row belongs to the
    // window it closes. With a window of 10, values 1, 5, 3 at times 0, 4, 10 report (5 - 1) / 2 =
    // 2 at time 10.
    if (in.y < mMinimum)
        mMinimum = in.y;
    if (in.y > mMaximum)
        mMaximum = in.y;
    // Written as a negated test so that a time that is not a number closes no window.
    if (!(t - mWindowStart >= mWindow))
        return R::NoOutput;
    // A window without a valid number has no range: its untouched bounds would give -infinity.
    const bool seen = mMinimum.GetNumber() <= mMaximum.GetNumber();
    out = in;
    out.y = (mMaximum.GetNumber() - mMinimum.GetNumber()) * 0.5;
    // The next window starts at this row's time, not at a multiple of the length: a window of 10
    // closed at 13 is followed by one that closes at 23 or later. This also happens when the
    // closed window had nothing to report.
    mWindowStart = t;
    ResetRange();
    return seen ? R::Output : R::NoOutput;
}

ZCalcChangeFilterTransform::ZCalcChangeFilterTransform(double threshold)
    : ZCalcFunctionTransformWD(FuncType::ChgFilter)
    , mArgument(threshold)
    , mThreshold(threshold == 0.0 ? DBL_EPSILON : std::fabs(threshold)) {}

// The argument is passed on as it was given, and the copy derives its own threshold: 0 becomes
// DBL_EPSILON, -2 becomes 2.
std::unique_ptr<ZCalcFunctionBaseTransform> ZCalcChangeFilterTransform::Clone() const {
    return std::make_unique<ZCalcChangeFilterTransform>(mArgument);
}

int ZCalcChangeFilterTransform::EvaluateTransform(const ZDataPoint2D &in, ZDataPoint2D &out) {
    if (mHaveLast) {
        // The comparison is with the last kept row, not the previous one, so slow drift adds up
        // until it counts. With threshold 2, rows 1, 2, 3, 4 keep 1 and 4; the 3 differs by
        // exactly 2 and is dropped.
        const ZDataValue difference = mLast - in.y;
        // An empty difference counts as no change, so the row is dropped.
        const double d = difference.IsEmpty() ? 0.0 : ZData::RealNumber(difference);
        if (mThreshold >= std::fabs(d))
            return R::NoOutput;
    } else if (in.y.IsEmpty() || in.y.IsImaginary()) {
        // Kept as the last value, a value without a real number would drop every later row.
        return R::NoOutput;
    }
    mLast = in.y;
    mHaveLast = true;
    out = in;
    return R::Output;
}

// ---- pointwise ---------------------------------------------------------------------------------------

ZCalcInRangeTransform::ZCalcInRangeTransform(double low, double high)
    : ZCalcFunctionTransform(FuncType::InRange)
    , mLow(low)
    , mHigh(high) {}

std::unique_ptr<ZCalcFunctionBaseTransform> ZCalcInRangeTransform::Clone() const {
    return std::make_unique<ZCalcInRangeTransform>(mLow.GetNumber(), mHigh.GetNumber());
}

int ZCalcInRangeTransform::EvaluateTransform(unsigned int, const ZDataPoint2D &in, ZDataPoint2D &out) {
    out = in;
    // A value that cannot be compared passes through unchanged instead of being reported as
    // outside.
    if (Valid(in.y))
        out.y = ZDataValue(in.y < mLow || in.y > mHigh ? 0.0 : 1.0);
    return R::Output;
}

ZCalcFilterTransform::ZCalcFilterTransform(FuncType::Enum type, double low, double high, bool drop)
    : ZCalcFunctionTransform(type)
    , mDrop(drop)
    , mLow(low)
    , mHigh(high) {}

std::unique_ptr<ZCalcFunctionBaseTransform> ZCalcFilterTransform::Clone() const {
    // The type is handed over along with mDrop because limit and filter share this class; the
    // worker itself looks only at mDrop.
    return std::make_unique<ZCalcFilterTransform>(GetFunctionType(), mLow.GetNumber(), mHigh.GetNumber(), mDrop);
}

int ZCalcFilterTransform::EvaluateTransform(unsigned int, const ZDataPoint2D &in, ZDataPoint2D &out) {
    out = in;
    // Values that cannot be compared pass even when mDrop is set: only a value known to be outside
    // is dropped.
    if (!Valid(in.y))
        return R::Output;
    // Null means inside. With bounds 0 and 10, a value of 12 picks the high bound, so the row is
    // either dropped or reported as 10.
    const ZDataValue *bound = in.y < mLow ? &mLow : in.y > mHigh ? &mHigh : nullptr;
    if (bound == nullptr)
        return R::Output;
    if (mDrop)
        return R::NoOutput;
    out.y = bound->GetNumber();
    return R::Output;
}

ZCalcTimeFilterTransform::ZCalcTimeFilterTransform(double start)
    : ZCalcFunctionTransform(FuncType::TimeFilter)
    , mStart(start) {}

std::unique_ptr<ZCalcFunctionBaseTransform> ZCalcTimeFilterTransform::Clone() const {
    return std::make_unique<ZCalcTimeFilterTransform>(mStart.GetNumber());
}

int ZCalcTimeFilterTransform::EvaluateTransform(unsigned int, const ZDataPoint2D &in, ZDataPoint2D &out) {
    // A start of 5 drops a row at time 3 and moves rows at 5 and 8 to 0 and 3.
    if (!(in.x >= mStart))
        return R::NoOutput;
    out.x = in.x - mStart;
    out.y = in.y;
    return R::Output;
}

ZCalcTimeAtValueTransform::ZCalcTimeAtValueTransform(double target)
    : ZCalcFunctionTransform(FuncType::TimeAtValue)
    , mTarget(target) {}

std::unique_ptr<ZCalcFunctionBaseTransform> ZCalcTimeAtValueTransform::Clone() const {
    return std::make_unique<ZCalcTimeAtValueTransform>(mTarget);
}

int ZCalcTimeAtValueTransform::EvaluateTransform(unsigned int, const ZDataPoint2D &in, ZDataPoint2D &out) {
    // The tolerance scales with the target: 200 accepts values within 0.002, while a target of 0
    // accepts only 0 itself. The outer fabs keeps the tolerance positive for negative targets.
    if (!Valid(in.y) || !(std::fabs(mTarget - in.y.GetNumber()) <= std::fabs(1e-5 * mTarget)))
        return R::NoOutput;
    out.x = in.x;
    out.y = in.x;
    return R::Output;
}

ZCalcIndexedTransform::ZCalcIndexedTransform(bool value, double row)
    : ZCalcFunctionTransform(value ? FuncType::ValueAt : FuncType::TimeAt)
    , mValue(value)
    , mTarget(row - 1.0) {}

std::unique_ptr<ZCalcFunctionBaseTransform> ZCalcIndexedTransform::Clone() const {
    // The constructor takes 1 off the row number, so it is added back here: row 3 is held as 2 and
    // passed on as 3.
    return std::make_unique<ZCalcIndexedTransform>(mValue, mTarget + 1.0);
}

int ZCalcIndexedTransform::EvaluateTransform(unsigned int index, const ZDataPoint2D &in, ZDataPoint2D &out) {
    // Compared as doubles, so a target that is negative or has a fraction matches no row and the
    // lookup yields nothing.
    if (static_cast<double>(index) != mTarget)
        return R::NoOutput;
    out.x = in.x;
    out.y = mValue ? in.y : in.x;
    return R::Output;
}

ZCalcTimeofTransform::ZCalcTimeofTransform()
    : ZCalcFunctionTransform(FuncType::TimeOf) {}

std::unique_ptr<ZCalcFunctionBaseTransform> ZCalcTimeofTransform::Clone() const {
    return std::make_unique<ZCalcTimeofTransform>();
}

// The row's value is never read, so a row with an empty value reports its time too.
int ZCalcTimeofTransform::EvaluateTransform(unsigned int, const ZDataPoint2D &in, ZDataPoint2D &out) {
    out.x = in.x;
    out.y = in.x;
    return R::Output;
}
