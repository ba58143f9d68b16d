#include "calculator/expressions/ZCalcHistoryTransforms.h"

#include <cfloat>
#include <cmath>

namespace FuncType = ZCalcParserLib::FuncType;
namespace R = ZCalcTransformResult;

namespace {

constexpr unsigned int PreviewOnly = 0xFF | ZData::DataValueAttribute::Preview;

ZDataValue PreviewKept(ZDataValue v) {
    v.SetFlags(v.GetFlags() & PreviewOnly);
    return v;
}

bool SameValue(const ZDataValue &a, const ZDataValue &b) {
    return a.GetFlags() == b.GetFlags() && a.GetNumber() == b.GetNumber();
}

// (a + b) / 2 as the value operators give it; two real numbers, every row's case, without their calls.
ZDataValue Midpoint(const ZDataValue &a, const ZDataValue &b) {
    if (a.GetKind() == ZData::DataValueKind::Number && b.GetKind() == ZData::DataValueKind::Number)
        return ZDataValue(a.GetAttributes() | b.GetAttributes(), (a.GetNumber() + b.GetNumber()) / 2.0);
    return (a + b) / 2.0;
}

} // namespace

// ---- family --------------------------------------------------------------------------------------------

ZCalcFunctionTransformWHP::ZCalcFunctionTransformWHP(FuncType::Enum type, unsigned long span)
    : ZCalcFunctionBaseTransform(type) {
    mHistory.SetHistorySpan(span);
}

void ZCalcFunctionTransformWHP::InitializeTransform() {
    mHistory.ClearHistory();
}

int ZCalcFunctionTransformWHP::EvaluateTransform(unsigned int index, const ZDataPoint2D &in, ZDataPoint2D &out) {
    bool restart = false;
    if (!ZCalcTransformUtil::CheckSequence(index, mNextIndex, restart))
        return R::OutOfSequence;
    if (restart)
        InitializeTransform();
    return EvaluateTransform(in, out);
}

int ZCalcFunctionTransformWHP::EvaluateTransform(unsigned int index, const ZDataValue &independent,
                                                 const ZDataPoint2D &in, ZDataPoint2D &out) {
    bool restart = false;
    if (!ZCalcTransformUtil::CheckSequence(index, mNextIndex, restart))
        return R::OutOfSequence;
    if (restart)
        InitializeTransform();
    return EvaluateTransform(independent, in, out);
}

int ZCalcFunctionTransformWHP::EvaluateTransform(const ZDataValue &, const ZDataPoint2D &in, ZDataPoint2D &out) {
    return EvaluateTransform(in, out);
}

// ---- integral ------------------------------------------------------------------------------------------

ZCalcIntegralTransform::ZCalcIntegralTransform()
    : ZCalcFunctionTransformWHP(FuncType::Integral, 2) {}

std::unique_ptr<ZCalcFunctionBaseTransform> ZCalcIntegralTransform::Clone() const {
    return std::make_unique<ZCalcIntegralTransform>();
}

void ZCalcIntegralTransform::InitializeTransform() {
    ZCalcFunctionTransformWHP::InitializeTransform();
    mArea = ZDataValue(0.0);
}

int ZCalcIntegralTransform::EvaluateTransform(const ZDataPoint2D &, ZDataPoint2D &) {
    return R::NeedsIndependent;
}

int ZCalcIntegralTransform::EvaluateTransform(const ZDataValue &independent, const ZDataPoint2D &in,
                                              ZDataPoint2D &out) {
    if (!mHistory.AddHistoryPoint(in, independent))
        return R::NoOutput;
    const HistoryPoint &p = mHistory.GetPoints().front();
    out.x = Midpoint(p.independent, independent);
    mArea += (in.x - p.x) * (in.y + p.y) / 2.0;
    out.y = mArea;
    return R::Output;
}

// ---- derivative ----------------------------------------------------------------------------------------

ZCalcDerivativeTransform::ZCalcDerivativeTransform(int span)
    : ZCalcFunctionTransformWHP(FuncType::Derivative, span > 0 ? static_cast<unsigned long>(span) : 0ul)
    , mSpan(span) {
    mCalculator.SetDerivativeAlgorithm(ZDerivativeAlgorithm::Averaging);
    mCalculator.SetEnablePrefill(false);
    mCalculator.SetForceAlignment(false);
    mCalculator.SetDerivativeSpan(span);
}

std::unique_ptr<ZCalcFunctionBaseTransform> ZCalcDerivativeTransform::Clone() const {
    return std::make_unique<ZCalcDerivativeTransform>(mSpan);
}

void ZCalcDerivativeTransform::InitializeTransform() {
    ZCalcFunctionTransformWHP::InitializeTransform();
    mCalculator.Reset();
}

int ZCalcDerivativeTransform::EvaluateTransform(const ZDataPoint2D &, ZDataPoint2D &) {
    return R::NeedsIndependent;
}

int ZCalcDerivativeTransform::EvaluateTransform(const ZDataValue &independent, const ZDataPoint2D &in,
                                                ZDataPoint2D &out) {
    const double x = ZData::RealNumber(in.x);
    const double y = ZData::RealNumber(in.y);
    // A NaN has no place in a slope: the row gives nothing and leaves the window as it was.
    if (std::isnan(x) || std::isnan(y))
        return R::NoOutput;
    const ZPointEx<double> point(qBound(-DBL_MAX, x, DBL_MAX), qBound(-DBL_MAX, y, DBL_MAX));
    const bool full = mHistory.AddHistoryPoint(in, independent);
    ZPointEx<double> derivative;
    if (!mCalculator.CalculateDerivative(point, derivative) || !full)
        return R::NoOutput;
    const HistoryPoint &p = mHistory.GetPoints().front();
    out.x = Midpoint(p.independent, independent);
    out.y = ZDataValue(mHistory.CompositeHistoryAttributes() & ZData::DataValueAttribute::Preview, derivative.y);
    return R::Output;
}

unsigned int ZCalcDerivativeTransform::EvaluateTransforms(const ZCalcTransformRows &rows, ZDataPoint2D *out,
                                                          int *codes) {
    return EvaluateRowsInOrder(*this, rows, out, codes);
}

// ---- previous, diff, avgfilter ---------------------------------------------------------------------

ZCalcPreviousTransform::ZCalcPreviousTransform(int n, bool difference)
    : ZCalcFunctionTransformWHP(FuncType::Previous, n > 0 ? static_cast<unsigned long>(n) + 1 : 1ul)
    , mRowsBack(n)
    , mDifference(difference) {}

std::unique_ptr<ZCalcFunctionBaseTransform> ZCalcPreviousTransform::Clone() const {
    return std::make_unique<ZCalcPreviousTransform>(mRowsBack, mDifference);
}

int ZCalcPreviousTransform::EvaluateTransform(const ZDataPoint2D &in, ZDataPoint2D &out) {
    if (!mHistory.AddHistoryPoint(in))
        return R::NoOutput;
    HistoryPoint p;
    if (!mHistory.GetPreviousPoint(mHistory.GetHistorySpan() - 1, p))
        return R::NoOutput;
    out.x = in.x;
    out.y = mDifference ? in.y - p.y : p.y;
    return R::Output;
}

ZCalcAverageFilterTransform::ZCalcAverageFilterTransform(int n)
    : ZCalcFunctionTransformWHP(FuncType::AvgFilter, n > 0 ? static_cast<unsigned long>(n) : 0ul)
    , mBlock(n) {}

std::unique_ptr<ZCalcFunctionBaseTransform> ZCalcAverageFilterTransform::Clone() const {
    return std::make_unique<ZCalcAverageFilterTransform>(mBlock);
}

int ZCalcAverageFilterTransform::EvaluateTransform(const ZDataPoint2D &in, ZDataPoint2D &out) {
    if (!mHistory.AddHistoryPoint(in))
        return R::NoOutput;
    const std::deque<HistoryPoint> &points = mHistory.GetPoints();
    ZDataValue sum = in.y;
    for (size_t i = 0; i + 1 < points.size(); ++i)
        sum += points[i].y;
    out.x = (in.x + points.front().x) / 2.0;
    out.y = sum / static_cast<double>(mBlock);
    InitializeTransform();
    return R::Output;
}

// ---- period, amplitude ---------------------------------------------------------------------------------

ZCalcWaveTransform::ZCalcWaveTransform(FuncType::Enum type, double highMargin, double lowMargin, double startDelay)
    : ZCalcFunctionTransformWHP(type, 0)
    , mLowMargin(lowMargin / 100.0)
    , mHighMargin(highMargin / 100.0)
    , mStartDelay(startDelay) {}

std::unique_ptr<ZCalcFunctionBaseTransform> ZCalcWaveTransform::Clone() const {
    return std::make_unique<ZCalcWaveTransform>(GetFunctionType(), mHighMargin * 100.0, mLowMargin * 100.0,
                                                mStartDelay);
}

void ZCalcWaveTransform::InitializeTransform() {
    ZCalcFunctionTransformWHP::InitializeTransform();
    mFirstTime = 0.0;
    mMin.SetEmpty();
    mMax.SetEmpty();
    mMaxX = -DBL_MAX;
    mSearch = Search();
}

void ZCalcWaveTransform::UpdateRange(const ZDataValue &y) {
    if (!y.IsComparable())
        return;
    if (mMin.IsEmpty() || y < mMin)
        mMin = y;
    if (mMax.IsEmpty() || y > mMax)
        mMax = y;
}

void ZCalcWaveTransform::RecomputeRange() {
    mMin.SetEmpty();
    mMax.SetEmpty();
    mMaxX = -DBL_MAX;
    for (const HistoryPoint &p : mHistory.GetPoints()) {
        UpdateRange(p.y);
        mMaxX = std::fmax(mMaxX, ZData::RealNumber(p.x));
    }
}

int ZCalcWaveTransform::CompleteCycle(const Search &s, ZDataPoint2D &out, bool &reported) {
    const std::deque<HistoryPoint> &points = mHistory.GetPoints();
    const HistoryPoint peak = points[s.peak];
    const HistoryPoint &start = points[s.start];
    out.x = peak.x;
    if (GetFunctionType() == FuncType::Period) {
        out.y = peak.x - start.x;
    } else {
        double sum = 0.0;
        int count = 0;
        for (size_t i = s.start; i <= s.peak; ++i) {
            if (points[i].y.IsComparable()) {
                sum += points[i].y.GetNumber();
                ++count;
            }
        }
        out.y = peak.y - (count > 0 ? sum / count : 0.0);
    }
    out.y = PreviewKept(out.y);
    ZCalcDataHistory::Iterator upTo = mHistory.Get1stHistoryPointIterator() + static_cast<std::ptrdiff_t>(s.peak);
    mHistory.EraseIteratedPoints(upTo);
    reported = ZData::RealNumber(peak.x) > mStartDelay;
    return reported ? R::Output : R::NoOutput;
}

int ZCalcWaveTransform::EvaluateTransform(const ZDataPoint2D &in, ZDataPoint2D &out) {
    const int k = mHistory.GetNumPoints();
    mHistory.AddHistoryPointUnconditionally(in);
    const double t = ZData::RealNumber(in.x);
    mMaxX = std::fmax(mMaxX, t);
    UpdateRange(in.y);
    if (k == 0) {
        mFirstTime = t;
        return R::NoOutput;
    }
    if (mStartDelay > t - mFirstTime)
        return R::NoOutput;
    // The range starts at this row's value: without a number here no threshold compares.
    if (!in.y.IsComparable())
        return R::NoOutput;

    ZDataValue min = mMin, max = mMax;
    const std::deque<HistoryPoint> &points = mHistory.GetPoints();
    if (!(mMaxX - t <= mStartDelay)) {
        // Some earlier row lies further ahead than the delay: the range ends after it.
        min = max = in.y;
        for (size_t back = 1; back <= static_cast<size_t>(k); ++back) {
            const HistoryPoint &q = points[points.size() - 1 - back];
            if (q.y < min)
                min = q.y;
            if (q.y > max)
                max = q.y;
            if (ZData::RealNumber(q.x) - t > mStartDelay)
                break;
        }
    }
    const ZDataValue low = PreviewKept(min + (max - min) * mLowMargin);
    const ZDataValue high = PreviewKept(max - (max - min) * mHighMargin);

    Search s = mSearch;
    if (!s.valid || !SameValue(s.low, low) || !SameValue(s.high, high)) {
        s = Search();
        s.valid = true;
        s.low = low;
        s.high = high;
    }
    while (s.next < points.size()) {
        const size_t i = s.next++;
        const ZDataValue &y = points[i].y;
        if (!s.started) {
            if (y > high) {
                s.start = i;
                s.started = true;
            }
        } else if (!s.wentLow) {
            if (y < low)
                s.wentLow = true;
            else if (y > high && y > points[s.start].y)
                s.start = i;
        } else if (!s.peaked) {
            if (y > high) {
                s.peakValue = y;
                s.peak = i;
                s.peaked = true;
            }
        } else {
            if (y > s.peakValue) {
                s.peakValue = y;
                s.peak = i;
            }
            if (y < high) {
                bool reported = false;
                const int code = CompleteCycle(s, out, reported);
                RecomputeRange();
                // The peak is now the oldest point; a cycle too early to report is followed by a
                // search from there, over the points that are left.
                s = Search();
                s.valid = true;
                s.low = low;
                s.high = high;
                if (reported) {
                    mSearch = Search();
                    return code;
                }
            }
        }
    }
    mSearch = s;
    return R::NoOutput;
}
