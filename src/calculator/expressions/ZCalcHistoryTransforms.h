#pragma once

#include "calculator/expressions/ZCalcDataHistory.h"
#include "calculator/expressions/ZCalcFunctionTransform.h"

#include "base/numeric/ZDerivativeCalculator.h"

// Transforms that look back over earlier rows of their data set, kept in a point history: rows
// come in order from row 0, which restarts them.
class ZCalcFunctionTransformWHP : public ZCalcFunctionBaseTransform {
public:
    ZCalcFunctionTransformWHP(ZCalcParserLib::FuncType::Enum type, unsigned long span);
    using ZCalcFunctionBaseTransform::EvaluateTransform;

    bool TransformRequiresDataSetInstance() const override { return true; }
    // The row sequence check, then the per-point workers.
    int EvaluateTransform(unsigned int index, const ZDataPoint2D &in, ZDataPoint2D &out) override;
    int EvaluateTransform(unsigned int index, const ZDataValue &independent, const ZDataPoint2D &in,
                          ZDataPoint2D &out) override;

    virtual void InitializeTransform();
    virtual int EvaluateTransform(const ZDataPoint2D &in, ZDataPoint2D &out) = 0;
    virtual int EvaluateTransform(const ZDataValue &independent, const ZDataPoint2D &in, ZDataPoint2D &out);

    const ZCalcDataHistory &GetHistory() const { return mHistory; }

protected:
    // The rows through the sequence check and transform's own per-point worker with the rows'
    // independent values, called directly.
    template <class T>
    unsigned int EvaluateRowsInOrder(T &transform, const ZCalcTransformRows &rows, ZDataPoint2D *out, int *codes);
    // The sequence check of a whole range, restarting at row 0: false with the first row answered
    // out of sequence. The rows are then taken as done.
    bool BeginRange(const ZCalcTransformRows &rows, ZCalcResultData *results);

    ZCalcDataHistory mHistory;

private:
    quint32 mNextIndex = 0;
};

template <class T>
unsigned int ZCalcFunctionTransformWHP::EvaluateRowsInOrder(T &transform, const ZCalcTransformRows &rows,
                                                            ZDataPoint2D *out, int *codes) {
    return ZCalcTransformUtil::EvaluateRowsInOrder(
        rows, mNextIndex, codes, [&transform] { transform.T::InitializeTransform(); },
        [&](unsigned int i) { return transform.T::EvaluateTransform(rows.Independent(i), rows.In(i), out[i]); });
}

// integral(y, t): the trapezoid area of y against t, reported at the middle of each row pair.
class ZCalcIntegralTransform : public ZCalcFunctionTransformWHP {
public:
    ZCalcIntegralTransform();
    using ZCalcFunctionTransformWHP::EvaluateTransform;
    std::unique_ptr<ZCalcFunctionBaseTransform> Clone() const override;
    bool TransformAlsoRequiresIndependentData() const override { return true; }
    void InitializeTransform() override;
    int EvaluateTransform(const ZDataPoint2D &in, ZDataPoint2D &out) override;
    int EvaluateTransform(const ZDataValue &independent, const ZDataPoint2D &in, ZDataPoint2D &out) override;

private:
    ZDataValue mArea{0.0};
};

// derivative(n, y, t): the difference of the mean y of a window's halves over their distance.
class ZCalcDerivativeTransform final : public ZCalcFunctionTransformWHP {
public:
    explicit ZCalcDerivativeTransform(int span);
    using ZCalcFunctionTransformWHP::EvaluateTransform;
    std::unique_ptr<ZCalcFunctionBaseTransform> Clone() const override;
    bool TransformAlsoRequiresIndependentData() const override { return true; }
    void InitializeTransform() override;
    int EvaluateTransform(const ZDataPoint2D &in, ZDataPoint2D &out) override;
    int EvaluateTransform(const ZDataValue &independent, const ZDataPoint2D &in, ZDataPoint2D &out) override;
    unsigned int EvaluateTransforms(const ZCalcTransformRows &rows, ZDataPoint2D *out, int *codes) override;
    // For spans up to MaxDirectSpan, where the calculator's window is the history.
    unsigned int EvaluateTransformsInto(const ZCalcTransformRows &rows, ZCalcResultData *results) override;

    static constexpr int MaxDirectSpan = 128;

private:
    int mSpan;
    ZDerivativeCalculator mCalculator;
};

// previous(n, x) and diff(n, x) (difference true): the value n rows back, or the change since.
class ZCalcPreviousTransform : public ZCalcFunctionTransformWHP {
public:
    ZCalcPreviousTransform(int n, bool difference);
    using ZCalcFunctionTransformWHP::EvaluateTransform;
    std::unique_ptr<ZCalcFunctionBaseTransform> Clone() const override;
    int EvaluateTransform(const ZDataPoint2D &in, ZDataPoint2D &out) override;

private:
    int mRowsBack;
    bool mDifference;
};

// avgfilter(n, x): one mean per block of n rows, at the middle of the block.
class ZCalcAverageFilterTransform : public ZCalcFunctionTransformWHP {
public:
    explicit ZCalcAverageFilterTransform(int n);
    using ZCalcFunctionTransformWHP::EvaluateTransform;
    std::unique_ptr<ZCalcFunctionBaseTransform> Clone() const override;
    int EvaluateTransform(const ZDataPoint2D &in, ZDataPoint2D &out) override;

private:
    int mBlock;
};

// period and amplitude: cycles found with hysteresis thresholds set as margins of the range of
// the rows since the last cycle. The history keeps every row until a cycle completes.
class ZCalcWaveTransform : public ZCalcFunctionTransformWHP {
public:
    ZCalcWaveTransform(ZCalcParserLib::FuncType::Enum type, double highMargin, double lowMargin, double startDelay);
    using ZCalcFunctionTransformWHP::EvaluateTransform;
    std::unique_ptr<ZCalcFunctionBaseTransform> Clone() const override;
    void InitializeTransform() override;
    int EvaluateTransform(const ZDataPoint2D &in, ZDataPoint2D &out) override;

private:
    // Where a search over the history stood after its last point: a row whose thresholds equal
    // the last row's goes on from there instead of walking the whole history again.
    struct Search {
        bool valid = false;
        size_t next = 0; // the first point not yet searched
        bool started = false, wentLow = false, peaked = false;
        size_t start = 0, peak = 0;
        ZDataValue peakValue{0.0};
        ZDataValue low, high;
    };
    void UpdateRange(const ZDataValue &y);
    void RecomputeRange();
    int CompleteCycle(const Search &s, ZDataPoint2D &out, bool &reported);

    double mLowMargin;
    double mHighMargin;
    double mStartDelay;
    double mFirstTime = 0.0;
    ZDataValue mMin, mMax;   // range of the history's valid y values
    double mMaxX = 0.0;      // the largest x number in the history
    Search mSearch;
};
