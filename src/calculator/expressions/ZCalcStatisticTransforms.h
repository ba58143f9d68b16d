#pragma once

#include "calculator/expressions/ZCalcFunctionTransform.h"

// Running statistics, point filters and row lookups: transforms whose state is a handful of values.
// The running ones (first to chgfilter) restart at row 0; the pointwise ones (inrange to timeof)
// keep nothing that reaches an output and serve every data set of their node.

class ZCalcFirstTransform : public ZCalcFunctionTransformWD {
public:
    ZCalcFirstTransform();
    using ZCalcFunctionTransformWD::EvaluateTransform;
    std::unique_ptr<ZCalcFunctionBaseTransform> Clone() const override;
    bool TransformRequiresRecalculationFromIndex(unsigned int index, unsigned int &fromIndex) const override;
    // No sequence check: every row reports row 0's value.
    int EvaluateTransform(unsigned int index, const ZDataPoint2D &in, ZDataPoint2D &out) override;
    void InitializeTransform() override;
    int EvaluateTransform(const ZDataPoint2D &in, ZDataPoint2D &out) override;

private:
    ZDataValue mFirst;
};

class ZCalcCountTransform : public ZCalcFunctionTransformWD {
public:
    ZCalcCountTransform();
    using ZCalcFunctionTransformWD::EvaluateTransform;
    std::unique_ptr<ZCalcFunctionBaseTransform> Clone() const override;
    void InitializeTransform() override { mCount = 0; }
    int EvaluateTransform(const ZDataPoint2D &in, ZDataPoint2D &out) override;

private:
    quint32 mCount = 0;
};

// min (maximum false) and max.
class ZCalcMinimumTransform : public ZCalcFunctionTransformWD {
public:
    ZCalcMinimumTransform();
    using ZCalcFunctionTransformWD::EvaluateTransform;
    std::unique_ptr<ZCalcFunctionBaseTransform> Clone() const override;
    void InitializeTransform() override { mExtreme.SetEmpty(); }
    int EvaluateTransform(const ZDataPoint2D &in, ZDataPoint2D &out) override;

private:
    ZDataValue mExtreme;
};

class ZCalcMaximumTransform : public ZCalcFunctionTransformWD {
public:
    ZCalcMaximumTransform();
    using ZCalcFunctionTransformWD::EvaluateTransform;
    std::unique_ptr<ZCalcFunctionBaseTransform> Clone() const override;
    void InitializeTransform() override { mExtreme.SetEmpty(); }
    int EvaluateTransform(const ZDataPoint2D &in, ZDataPoint2D &out) override;

private:
    ZDataValue mExtreme;
};

class ZCalcSumTransform : public ZCalcFunctionTransformWD {
public:
    ZCalcSumTransform();
    using ZCalcFunctionTransformWD::EvaluateTransform;
    std::unique_ptr<ZCalcFunctionBaseTransform> Clone() const override;
    void InitializeTransform() override { mSum = ZDataValue(0.0); }
    int EvaluateTransform(const ZDataPoint2D &in, ZDataPoint2D &out) override;

private:
    ZDataValue mSum{0.0};
};

class ZCalcAverageTransform final : public ZCalcFunctionTransformWD {
public:
    ZCalcAverageTransform();
    using ZCalcFunctionTransformWD::EvaluateTransform;
    std::unique_ptr<ZCalcFunctionBaseTransform> Clone() const override;
    void InitializeTransform() override;
    int EvaluateTransform(const ZDataPoint2D &in, ZDataPoint2D &out) override;
    unsigned int EvaluateTransforms(const ZCalcTransformRows &rows, ZDataPoint2D *out, int *codes) override;
    unsigned int EvaluateTransformsInto(const ZCalcTransformRows &rows, ZCalcResultData *results) override;

private:
    quint32 mCount = 0;
    ZDataValue mSum{0.0};
};

// The sample standard deviation by Welford's update: a sum of squares minus the squared sum loses
// every digit of data far from 0 (values near 1e8) and can go negative by rounding.
class ZCalcStandardDeviationTransform final : public ZCalcFunctionTransformWD {
public:
    ZCalcStandardDeviationTransform();
    using ZCalcFunctionTransformWD::EvaluateTransform;
    std::unique_ptr<ZCalcFunctionBaseTransform> Clone() const override;
    void InitializeTransform() override;
    int EvaluateTransform(const ZDataPoint2D &in, ZDataPoint2D &out) override;
    unsigned int EvaluateTransforms(const ZCalcTransformRows &rows, ZDataPoint2D *out, int *codes) override;
    unsigned int EvaluateTransformsInto(const ZCalcTransformRows &rows, ZCalcResultData *results) override;

private:
    quint32 mCount = 0;
    ZDataValue mMean{0.0}; // empty for good once an empty or imaginary row came
    double mSquares = 0.0; // sum of squared deviations from the running mean
    double mShift = 0.0;   // the first value, which every value is taken relative to
};

// Half the range of each time window of the given length, reported at the row closing it.
class ZCalcPeakAmpTransform : public ZCalcFunctionTransformWD {
public:
    explicit ZCalcPeakAmpTransform(double window);
    using ZCalcFunctionTransformWD::EvaluateTransform;
    std::unique_ptr<ZCalcFunctionBaseTransform> Clone() const override;
    void InitializeTransform() override;
    int EvaluateTransform(const ZDataPoint2D &in, ZDataPoint2D &out) override;

private:
    void ResetRange();

    double mWindow;
    double mWindowStart = 0.0;
    ZDataValue mMinimum;
    ZDataValue mMaximum;
};

// Keeps a row only when it differs from the last kept one by more than the threshold.
class ZCalcChangeFilterTransform : public ZCalcFunctionTransformWD {
public:
    explicit ZCalcChangeFilterTransform(double threshold);
    using ZCalcFunctionTransformWD::EvaluateTransform;
    std::unique_ptr<ZCalcFunctionBaseTransform> Clone() const override;
    void InitializeTransform() override { mHaveLast = false; }
    int EvaluateTransform(const ZDataPoint2D &in, ZDataPoint2D &out) override;

private:
    double mArgument;
    bool mHaveLast = false;
    ZDataValue mLast;
    double mThreshold;
};

// 1 inside [low, high], 0 outside, within the comparison tolerance.
class ZCalcInRangeTransform : public ZCalcFunctionTransform {
public:
    ZCalcInRangeTransform(double low, double high);
    using ZCalcFunctionTransform::EvaluateTransform;
    std::unique_ptr<ZCalcFunctionBaseTransform> Clone() const override;
    bool TransformIsImmediate() const override { return true; }
    int EvaluateTransform(unsigned int index, const ZDataPoint2D &in, ZDataPoint2D &out) override;

private:
    ZDataValue mLow, mHigh;
};

// limit (drop false) clamps to [low, high]; filter (drop true) drops rows outside it.
class ZCalcFilterTransform : public ZCalcFunctionTransform {
public:
    ZCalcFilterTransform(ZCalcParserLib::FuncType::Enum type, double low, double high, bool drop);
    using ZCalcFunctionTransform::EvaluateTransform;
    std::unique_ptr<ZCalcFunctionBaseTransform> Clone() const override;
    bool TransformIsImmediate() const override { return !mDrop; }
    int EvaluateTransform(unsigned int index, const ZDataPoint2D &in, ZDataPoint2D &out) override;

private:
    bool mDrop;
    ZDataValue mLow, mHigh;
};

// Drops rows before the start time and re-times the rest from it.
class ZCalcTimeFilterTransform : public ZCalcFunctionTransform {
public:
    explicit ZCalcTimeFilterTransform(double start);
    using ZCalcFunctionTransform::EvaluateTransform;
    std::unique_ptr<ZCalcFunctionBaseTransform> Clone() const override;
    int EvaluateTransform(unsigned int index, const ZDataPoint2D &in, ZDataPoint2D &out) override;

private:
    ZDataValue mStart;
};

// The time of the rows whose value matches the target within 1e-5 of it.
class ZCalcTimeAtValueTransform : public ZCalcFunctionTransform {
public:
    explicit ZCalcTimeAtValueTransform(double target);
    using ZCalcFunctionTransform::EvaluateTransform;
    std::unique_ptr<ZCalcFunctionBaseTransform> Clone() const override;
    int EvaluateTransform(unsigned int index, const ZDataPoint2D &in, ZDataPoint2D &out) override;

private:
    double mTarget;
};

// valueAt (value true) and timeAt: the value or time of one row, counted from 1.
class ZCalcIndexedTransform : public ZCalcFunctionTransform {
public:
    ZCalcIndexedTransform(bool value, double row);
    using ZCalcFunctionTransform::EvaluateTransform;
    std::unique_ptr<ZCalcFunctionBaseTransform> Clone() const override;
    int EvaluateTransform(unsigned int index, const ZDataPoint2D &in, ZDataPoint2D &out) override;

private:
    bool mValue;
    double mTarget; // the row index, from 0
};

class ZCalcTimeofTransform : public ZCalcFunctionTransform {
public:
    ZCalcTimeofTransform();
    using ZCalcFunctionTransform::EvaluateTransform;
    std::unique_ptr<ZCalcFunctionBaseTransform> Clone() const override;
    bool TransformIsImmediate() const override { return true; }
    int EvaluateTransform(unsigned int index, const ZDataPoint2D &in, ZDataPoint2D &out) override;
};
