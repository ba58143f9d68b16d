#pragma once

#include "hardware/sensors/BPCalc.h"

#include "base/numeric/ZPointEx.h"

#include <memory>
#include <vector>

class OrvekMeasurementMacro;

// One node of a macro equation's evaluation tree: a constant, an input measurement, an operator or
// a function, with up to four operands that it owns. Evaluated once per computation of its macro
// on the hardware layer's polling thread; an operation that yields nothing for a sample returns
// false from DoCalc.
class OrvekMacroOperation {
public:
    static constexpr int sMaxOperands = 4;
    // The sample period of the computation running now, set by the macro manager.
    static double sCurSamplePeriod;

    explicit OrvekMacroOperation(int required = 0)
        : mRequired(required) {}
    virtual ~OrvekMacroOperation();
    OrvekMacroOperation(const OrvekMacroOperation &) = delete;
    OrvekMacroOperation &operator=(const OrvekMacroOperation &) = delete;

    virtual void Reset() {}
    virtual bool DoCalc() { return false; }

    // A block's evaluation: each sample's x, y and whether it yielded, in this operation's own
    // columns or its source's, kept until the next block.
    struct BlockResult {
        const double *mX = nullptr;
        const double *mY = nullptr;
        const unsigned char *mValid = nullptr;
    };
    // Whether CalcBlock gives what DoCalc gives sample by sample: no state carried from one sample
    // to the next, and inputs the owner's macro computes before it.
    virtual bool CanCalcBlock(const OrvekMeasurementMacro *) const { return false; }
    // Every sample of a block, each evaluated at its time in times.
    virtual BlockResult CalcBlock(int, const double *) { return {}; }
    // True when every operand it needs is there and answers true.
    virtual bool HasRegularTimeInterval();
    virtual bool IsFirstValueOnInterval();

    // Point (0, 0) and Reset, over the whole subtree.
    void ResetAll();
    // Evaluates operands 0 ... required - 1 (all when 0) at this operation's time, every one even
    // after a failure; this operation's time becomes that of its last time-source operand. True
    // when all yielded.
    bool CalcInputs(int required);
    // Takes ownership; false (operation deleted) when four operands are there already.
    bool AddOperand(std::unique_ptr<OrvekMacroOperation> operand);
    int GetOperandCount() const { return mOperandCount; }
    OrvekMacroOperation *GetOperand(int index) const {
        return index >= 0 && index < mOperandCount ? mOperands[index].get() : nullptr;
    }
    ZPointEx<double> GetPoint() const { return mPoint; }
    void SetTime(double time) { mPoint.x = time; }
    bool IsTimeSource() const { return mTimeSource; }
    void SetTimeSource(bool source) { mTimeSource = source; }

protected:
    double Value(int index) const { return mOperands[index]->mPoint.y; }
    double TimeOf(int index) const { return mOperands[index]->mPoint.x; }
    // Evaluates one operand at this operation's time; a time source passes its time on.
    bool Evaluate(int index);

    int mRequired; // operands the operation needs
    int mOperandCount = 0;
    std::unique_ptr<OrvekMacroOperation> mOperands[sMaxOperands];
    ZPointEx<double> mPoint;
    bool mTimeSource = true;
    std::vector<double> mBlockY;              // the last block's values
    std::vector<unsigned char> mBlockValid;   // and whether each yielded
};

class OrvekMacroOpConst : public OrvekMacroOperation {
public:
    explicit OrvekMacroOpConst(double value)
        : mValue(value) {
        mTimeSource = false;
    }
    bool DoCalc() override;
    bool CanCalcBlock(const OrvekMeasurementMacro *) const override { return true; }
    BlockResult CalcBlock(int count, const double *times) override;
    double GetValue() const { return mValue; }

private:
    double mValue;
    std::vector<double> mBlockX; // its time, 0 as DoCalc gives it
};

// The current point of another macro of the same sensor.
class OrvekMacroOpInput : public OrvekMacroOperation {
public:
    explicit OrvekMacroOpInput(int measurementID)
        : mMeasurementID(measurementID) {}
    bool DoCalc() override;
    bool CanCalcBlock(const OrvekMeasurementMacro *owner) const override;
    BlockResult CalcBlock(int count, const double *times) override;
    int GetMeasurementID() const { return mMeasurementID; }
    OrvekMeasurementMacro *GetSource() const { return mSource; }
    // A constant macro is no time source.
    void SetSource(OrvekMeasurementMacro *source);

private:
    int mMeasurementID;
    OrvekMeasurementMacro *mSource = nullptr; // not owned
};

// Operations whose value is a formula of their operands' values, without state.
class OrvekMacroOpFormula : public OrvekMacroOperation {
public:
    using Formula = double (*)(const double *values);
    OrvekMacroOpFormula(int arity, Formula formula)
        : OrvekMacroOperation(arity)
        , mFormula(formula) {}
    bool DoCalc() override;
    bool CanCalcBlock(const OrvekMeasurementMacro *owner) const override;
    BlockResult CalcBlock(int count, const double *times) override;

private:
    Formula mFormula;
};

#define ORVEK_MACRO_FORMULA(Name)                                                                            \
    class Name : public OrvekMacroOpFormula {                                                                \
    public:                                                                                                  \
        Name();                                                                                              \
    };
ORVEK_MACRO_FORMULA(OrvekMacroOpAdd)
ORVEK_MACRO_FORMULA(OrvekMacroOpSubtract)
ORVEK_MACRO_FORMULA(OrvekMacroOpMultiply)
ORVEK_MACRO_FORMULA(OrvekMacroOpDivide)
ORVEK_MACRO_FORMULA(OrvekMacroOpPower)
ORVEK_MACRO_FORMULA(OrvekMacroOpMod)
ORVEK_MACRO_FORMULA(OrvekMacroOpSquareRoot)
ORVEK_MACRO_FORMULA(OrvekMacroOpLimit)
ORVEK_MACRO_FORMULA(OrvekMacroOpDewPoint)
ORVEK_MACRO_FORMULA(OrvekMacroOpWindChill)
ORVEK_MACRO_FORMULA(OrvekMacroOpHeatIndex)
#undef ORVEK_MACRO_FORMULA

// Two-point derivative of x, at the mid-point time.
class OrvekMacroOpDerivative : public OrvekMacroOperation {
public:
    OrvekMacroOpDerivative()
        : OrvekMacroOperation(1) {}
    void Reset() override { mStarted = false; }
    bool DoCalc() override;
    bool IsFirstValueOnInterval() override { return false; }

private:
    bool mStarted = false;
    double mPreviousTime = 0.0, mPreviousValue = 0.0;
};

// The first of its operands that yields.
class OrvekMacroOpCombine : public OrvekMacroOperation {
public:
    bool DoCalc() override;
};

// x when it moved by more than the threshold since the last value it passed.
class OrvekMacroOpChgFilter : public OrvekMacroOperation {
public:
    OrvekMacroOpChgFilter()
        : OrvekMacroOperation(2) {}
    void Reset() override { mStarted = false; }
    bool DoCalc() override;
    bool HasRegularTimeInterval() override { return false; }

private:
    bool mStarted = false;
    double mLastValue = 0.0;
};

class OrvekMacroOpSum : public OrvekMacroOperation {
public:
    OrvekMacroOpSum()
        : OrvekMacroOperation(1) {}
    void Reset() override { mTotal = 0.0; }
    bool DoCalc() override;

private:
    double mTotal = 0.0;
};

// The previous value of x, at x's time.
class OrvekMacroOpLast : public OrvekMacroOperation {
public:
    OrvekMacroOpLast()
        : OrvekMacroOperation(2) {}
    void Reset() override { mStarted = false; }
    bool DoCalc() override;

private:
    bool mStarted = false;
    double mPreviousTime = 0.0, mPreviousValue = 0.0;
};

// The last point its operand yielded.
class OrvekMacroOpCache : public OrvekMacroOperation {
public:
    OrvekMacroOpCache()
        : OrvekMacroOperation(1) {}
    void Reset() override { mHave = false; }
    bool DoCalc() override;

private:
    bool mHave = false;
    ZPointEx<double> mStored;
};

// The sum of x over each interval, stamped at the interval's end.
class OrvekMacroOpCount : public OrvekMacroOperation {
public:
    OrvekMacroOpCount()
        : OrvekMacroOperation(2) {}
    void Reset() override { mLastTime = mSum = 0.0; }
    bool DoCalc() override;

private:
    double mSum = 0.0;
    double mLastTime = 0.0;
};

// The mean of the last n values of x (of the values so far while fewer than n).
class OrvekMacroOpSmooth : public OrvekMacroOperation {
public:
    static constexpr int sMaxCount = 9999;
    OrvekMacroOpSmooth()
        : OrvekMacroOperation(2) {}
    void Reset() override;
    bool DoCalc() override;

private:
    int mCount = 0;
    std::vector<double> mRing;
};

// The difference of the latest values of a and b (a slope when the mode operand is 1), once both
// have yielded.
class OrvekMacroOpDiff : public OrvekMacroOperation {
public:
    OrvekMacroOpDiff()
        : OrvekMacroOperation(2) {}
    void Reset() override { mHave[0] = mHave[1] = false; }
    bool DoCalc() override;

private:
    bool mHave[2] = {false, false};
    ZPointEx<double> mLatched[2];
};

// Ultrasonic distance from an echo time in microseconds, interpolated below 0.5 s periods.
class OrvekMacroOpUSound : public OrvekMacroOperation {
public:
    OrvekMacroOpUSound()
        : OrvekMacroOperation(2) {}
    void Reset() override { mHavePrevious = false; }
    bool DoCalc() override;
    bool HasRegularTimeInterval() override { return true; }
    bool IsFirstValueOnInterval() override { return true; }

private:
    bool mInterpolate = true;
    bool mHavePrevious = false;
    double mPreviousTime = 0.0, mPreviousEcho = 0.0;
};

// The cuff pressure through the blood-pressure analysis: yields the smoothed pulse oscillation.
class OrvekMacroOpBloodPressure : public OrvekMacroOperation {
public:
    OrvekMacroOpBloodPressure()
        : OrvekMacroOperation(1) {}
    void Reset() override { mCalc.Init(50, 20); }
    bool DoCalc() override;
    const BPCalc &GetCalc() const { return mCalc; }

private:
    BPCalc mCalc;
};

// A result of the blood-pressure analysis of the measurement named by its operand.
class OrvekMacroOpBPResult : public OrvekMacroOperation {
public:
    OrvekMacroOpBPResult()
        : OrvekMacroOperation(1) {}
    void Reset() override { mReported = false; }
    bool HasRegularTimeInterval() override { return false; }

protected:
    // The analysis, found on first use; null while it cannot be found.
    const BPCalc *Analysis();
    // Yields (time, value) once per run when value is not 0.
    bool ReportOnce(double time, double value);

private:
    const OrvekMacroOpBloodPressure *mLink = nullptr; // not owned
    bool mReported = false;
};

class OrvekMacroOpBPMAP : public OrvekMacroOpBPResult {
public:
    bool DoCalc() override;
};

class OrvekMacroOpSystolic : public OrvekMacroOpBPResult {
public:
    bool DoCalc() override;
};

class OrvekMacroOpDiastolic : public OrvekMacroOpBPResult {
public:
    bool DoCalc() override;
};

class OrvekMacroOpBPPulse : public OrvekMacroOpBPResult {
public:
    bool DoCalc() override;
};

// Every detected peak once, one per evaluation, in order.
class OrvekMacroOpBPPeak : public OrvekMacroOpBPResult {
public:
    void Reset() override { mNext = 0; }
    bool DoCalc() override;

private:
    int mNext = 0;
};
