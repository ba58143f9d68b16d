/*
 * Evaluates macro equations as trees of operations: a parent asks its operands for a point and
 * whether they yielded, then builds its own point from theirs. Time travels with the data: an
 * operand starts from its parent's time and, when it is a time source, hands its own back.
 * Constants, inputs and stateless formulas can also work on whole columns of samples, provided
 * CanCalcBlock agreed first. The stateful functions go sample by sample and rely on samples in
 * order and on a reset between runs. Blood-pressure results read an analysis held by another
 * macro's root operation.
 */
#include "hardware/sensors/OrvekMacroOperation.h"

#include "hardware/sensors/OrvekMacroCalc.h"
#include "hardware/sensors/OrvekMacros.h"
#include "hardware/sensors/OrvekMeasurementMacro.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <typeinfo>

// One value for the whole process, read by the Count and USound operations, so it must be set
// before they evaluate.
double OrvekMacroOperation::sCurSamplePeriod = 0.0;

OrvekMacroOperation::~OrvekMacroOperation() = default;

bool OrvekMacroOperation::HasRegularTimeInterval() {
    if (mOperandCount < mRequired)
        return false;
    // Optional operands beyond mRequired count too. An operation that needs none and has none,
    // such as a constant, answers true.
    for (int i = 0; i < mOperandCount; ++i) {
        if (!mOperands[i]->HasRegularTimeInterval())
            return false;
    }
    return true;
}

bool OrvekMacroOperation::IsFirstValueOnInterval() {
    if (mOperandCount < mRequired)
        return false;
    for (int i = 0; i < mOperandCount; ++i) {
        if (!mOperands[i]->IsFirstValueOnInterval())
            return false;
    }
    return true;
}

void OrvekMacroOperation::ResetAll() {
    mPoint = ZPointEx<double>();
    Reset();
    for (int i = 0; i < mOperandCount; ++i)
        mOperands[i]->ResetAll();
}

bool OrvekMacroOperation::AddOperand(std::unique_ptr<OrvekMacroOperation> operand) {
    if (mOperandCount >= sMaxOperands)
        return false;
    // The operand is moved only when there is room; on the early return the parameter still owns
    // it and destroys it.
    mOperands[mOperandCount++] = std::move(operand);
    return true;
}

bool OrvekMacroOperation::Evaluate(int index) {
    OrvekMacroOperation *operand = mOperands[index].get();
    operand->mPoint.x = mPoint.x;
    const bool yielded = operand->DoCalc();
    // Later operands therefore start from this time. A constant is no time source, as its x of 0
    // would otherwise replace the sample's time.
    if (operand->mTimeSource)
        mPoint.x = operand->mPoint.x;
    return yielded;
}

bool OrvekMacroOperation::CalcInputs(int required) {
    if (required > sMaxOperands)
        return false;
    const int count = required == 0 ? sMaxOperands : required;
    bool all = true;
    for (int i = 0; i < count; ++i) {
        // With required 0 the first empty slot ends the list normally; otherwise a missing operand
        // is a failure, though those before it were evaluated.
        if (i >= mOperandCount)
            return required == 0 && all;
        // Evaluate stands before the && so that it runs even after a failure; stateful operands
        // would otherwise miss samples.
        all = Evaluate(i) && all;
    }
    return all;
}

bool OrvekMacroOpConst::DoCalc() {
    mPoint = ZPointEx<double>(0.0, mValue);
    return true;
}

void OrvekMacroOpInput::SetSource(OrvekMeasurementMacro *source) {
    mSource = source;
    // The type must match exactly: a class derived from OrvekMacroConstant would count as a time
    // source, as does a null source.
    mTimeSource = !source || typeid(*source) != typeid(OrvekMacroConstant);
}

bool OrvekMacroOpInput::DoCalc() {
    if (!mSource)
        return false;
    // The point is copied even when the source is invalid, so callers must go by the return value.
    mPoint = mSource->GetPoint();
    return mSource->IsValid();
}

OrvekMacroOperation::BlockResult OrvekMacroOpConst::CalcBlock(int count, const double *) {
    // The same columns every block of the same length.
    if (mBlockY.size() != size_t(count)) {
        mBlockX.assign(size_t(count), 0.0);
        mBlockY.assign(size_t(count), mValue);
        mBlockValid.assign(size_t(count), 1);
    }
    return {mBlockX.data(), mBlockY.data(), mBlockValid.data()};
}

bool OrvekMacroOpInput::CanCalcBlock(const OrvekMeasurementMacro *owner) const {
    // The source must be among the owner's inputs, so that its columns are filled first. A macro
    // that reads itself needs its previous sample's result, which a block cannot supply.
    return mSource && mSource != owner && owner && owner->GetInputMacros().contains(mSource);
}

OrvekMacroOperation::BlockResult OrvekMacroOpInput::CalcBlock(int, const double *) {
    // Points straight into the source macro's columns without copying, so the result lasts only as
    // long as they stay unchanged.
    const OrvekMeasurementMacro::BlockColumns &source = mSource->GetBlockColumns();
    return {source.mX.data(), source.mY.data(), source.mValid.data()};
}

bool OrvekMacroOpFormula::DoCalc() {
    if (!CalcInputs(mRequired))
        return false;
    double values[sMaxOperands];
    for (int i = 0; i < mRequired; ++i)
        values[i] = Value(i);
    // Only y is set here; CalcInputs has already left the time in x.
    mPoint.y = mFormula(values);
    return true;
}

namespace {

double Add(const double *v) { return v[0] + v[1]; }
double Subtract(const double *v) { return v[0] - v[1]; }
double Multiply(const double *v) { return v[0] * v[1]; }
// A zero divisor gives an infinity or NaN in IEEE arithmetic, and the sample still counts as
// yielded.
double Divide(const double *v) { return v[0] / v[1]; }
double Power(const double *v) { return std::pow(v[0], v[1]); }
// The result takes the sign of the dividend: -7 mod 3 is -1.
double Mod(const double *v) { return std::fmod(v[0], v[1]); }
double SquareRoot(const double *v) { return std::sqrt(v[0]); }

double Limit(const double *v) {
    // The operands are value, lower bound, upper bound: 12 with bounds 0 and 10 gives 10. The
    // lower bound is tested first and wins if the bounds cross.
    if (v[0] < v[1])
        return v[1];
    if (v[0] > v[2])
        return v[2];
    return v[0];
}

// Inverts its own vapour pressure: 237.7 x ln 6.11 = 430.22, so that at 100 % it is the temperature.
double DewPoint(const double *v) {
    // Temperature in Celsius and relative humidity in percent: 20 and 50 give about 9.3.
    const double t = v[0];
    const double e = std::pow(10.0, 7.5 * t / (t + 237.7)) * 6.11 * v[1] / 100.0;
    const double c = std::log(e);
    return (237.7 * c - 430.22) / (19.08 - c);
}

double WindChill(const double *v) {
    // Celsius and metres per second are converted because the formula's coefficients expect
    // Fahrenheit and miles per hour. 0 and 10 become 32 and 22.37, which gives about -7 Celsius.
    const double f = 9.0 * v[0] / 5.0 + 32.0;
    const double mph = v[1] * 2.237;
    double result = f;
    // Below 3 mph or above 50 F the formula does not apply, and the air temperature comes back
    // unchanged.
    if (!(mph < 3 || f > 50)) {
        const double p = std::pow(mph, 0.16);
        result = 35.74 + 0.6215 * f - 35.75 * p + 0.4275 * f * p;
    }
    return (result - 32.0) * 5.0 / 9.0;
}

double HeatIndex(const double *v) {
    // Celsius and relative humidity in percent: 30 and 50 give about 36.2.
    const double t = v[0];
    return t + 0.55555 * (6.11 * std::pow(10.0, 7.5 * t / (237.7 + t)) * v[1] / 100.0 - 10.0);
}

// A formula over a block, with the formula itself inline rather than called through a pointer.
using BlockLoop = void (*)(int count, const double *const *operands, double *out);

// F is a template argument, so each formula gets its own loop that the compiler can inline.
template <OrvekMacroOpFormula::Formula F, int Arity>
void FormulaLoop(int count, const double *const *operands, double *out) {
    double values[Arity];
    for (int i = 0; i < count; ++i) {
        for (int k = 0; k < Arity; ++k)
            values[k] = operands[k][i];
        out[i] = F(values);
    }
}

BlockLoop BlockLoopOf(OrvekMacroOpFormula::Formula formula, int arity) {
    // A formula missing from this table still works sample by sample: the lookup gives null and
    // CanCalcBlock then refuses the block.
    static constexpr struct {
        OrvekMacroOpFormula::Formula mFormula;
        int mArity;
        BlockLoop mLoop;
    } sLoops[] = {
        {Add, 2, FormulaLoop<Add, 2>},           {Subtract, 2, FormulaLoop<Subtract, 2>},
        {Multiply, 2, FormulaLoop<Multiply, 2>}, {Divide, 2, FormulaLoop<Divide, 2>},
        {Power, 2, FormulaLoop<Power, 2>},       {Mod, 2, FormulaLoop<Mod, 2>},
        {SquareRoot, 1, FormulaLoop<SquareRoot, 1>}, {Limit, 3, FormulaLoop<Limit, 3>},
        {DewPoint, 2, FormulaLoop<DewPoint, 2>}, {WindChill, 2, FormulaLoop<WindChill, 2>},
        {HeatIndex, 2, FormulaLoop<HeatIndex, 2>},
    };
    for (const auto &loop : sLoops) {
        if (loop.mFormula == formula && loop.mArity == arity)
            return loop.mLoop;
    }
    return nullptr;
}

} // namespace

bool OrvekMacroOpFormula::CanCalcBlock(const OrvekMeasurementMacro *owner) const {
    if (mOperandCount < mRequired || !BlockLoopOf(mFormula, mRequired))
        return false;
    for (int i = 0; i < mRequired; ++i) {
        if (!mOperands[i]->CanCalcBlock(owner))
            return false;
    }
    return true;
}

OrvekMacroOperation::BlockResult OrvekMacroOpFormula::CalcBlock(int count, const double *times) {
    // As CalcInputs: each operand at the time so far, a time source passing its own on.
    const double *time = times;
    // Needs a prior true from CanCalcBlock, which guarantees the operands and a loop to call.
    const double *values[sMaxOperands] = {};
    mBlockValid.resize(size_t(count));
    unsigned char *valid = mBlockValid.data();
    for (int k = 0; k < mRequired; ++k) {
        OrvekMacroOperation *operand = mOperands[k].get();
        const BlockResult result = operand->CalcBlock(count, time);
        if (operand->IsTimeSource())
            time = result.mX;
        values[k] = result.mY;
        if (k == 0) {
            std::copy_n(result.mValid, count, valid);
        } else {
            // The flags are combined bit by bit, so a yielded sample must be marked with the same
            // bit in every column, as the constant does with 1.
            for (int i = 0; i < count; ++i)
                valid[i] &= result.mValid[i];
        }
    }
    mBlockY.resize(size_t(count));
    // Samples that did not yield get a value too; nothing reads it.
    BlockLoopOf(mFormula, mRequired)(count, values, mBlockY.data());
    // The time column belongs to the caller or to an operand, so it must outlive the use of this
    // result.
    return {time, mBlockY.data(), valid};
}

// The arity given here must cover the values the formula reads and match its entry in the block
// loop table.
OrvekMacroOpAdd::OrvekMacroOpAdd() : OrvekMacroOpFormula(2, Add) {}
OrvekMacroOpSubtract::OrvekMacroOpSubtract() : OrvekMacroOpFormula(2, Subtract) {}
OrvekMacroOpMultiply::OrvekMacroOpMultiply() : OrvekMacroOpFormula(2, Multiply) {}
OrvekMacroOpDivide::OrvekMacroOpDivide() : OrvekMacroOpFormula(2, Divide) {}
OrvekMacroOpPower::OrvekMacroOpPower() : OrvekMacroOpFormula(2, Power) {}
OrvekMacroOpMod::OrvekMacroOpMod() : OrvekMacroOpFormula(2, Mod) {}
OrvekMacroOpSquareRoot::OrvekMacroOpSquareRoot() : OrvekMacroOpFormula(1, SquareRoot) {}
OrvekMacroOpLimit::OrvekMacroOpLimit() : OrvekMacroOpFormula(3, Limit) {}
OrvekMacroOpDewPoint::OrvekMacroOpDewPoint() : OrvekMacroOpFormula(2, DewPoint) {}
OrvekMacroOpWindChill::OrvekMacroOpWindChill() : OrvekMacroOpFormula(2, WindChill) {}
OrvekMacroOpHeatIndex::OrvekMacroOpHeatIndex() : OrvekMacroOpFormula(2, HeatIndex) {}

bool OrvekMacroOpDerivative::DoCalc() {
    if (!CalcInputs(1))
        return false;
    const double time = TimeOf(0);
    const double value = Value(0);
    const bool yields = mStarted;
    // The first sample only primes the state. After (1.0, 2) the sample (1.5, 5) yields (1.25, 6).
    if (yields)
        mPoint = ZPointEx<double>((time + mPreviousTime) * 0.5, (value - mPreviousValue) / (time - mPreviousTime));
    mStarted = true;
    mPreviousTime = time;
    mPreviousValue = value;
    return yields;
}

bool OrvekMacroOpCombine::DoCalc() {
    for (int i = 0; i < mOperandCount; ++i) {
        // Operands after the first that yields are not evaluated, so their state does not advance
        // for this sample.
        if (mOperands[i]->DoCalc()) {
            mPoint = mOperands[i]->GetPoint();
            return true;
        }
    }
    return false;
}

bool OrvekMacroOpChgFilter::DoCalc() {
    if (!CalcInputs(2))
        return false;
    const double x = Value(1);
    // Compares with the last value passed, not the last seen, so slow drift adds up: with
    // threshold 1, of 5.0, 5.6 and 6.1 the first and third pass. A change equal to the threshold
    // is held back.
    if (mStarted && Value(0) >= std::fabs(mLastValue - x))
        return false;
    mStarted = true;
    mPoint = mOperands[1]->GetPoint();
    mLastValue = x;
    return true;
}

bool OrvekMacroOpSum::DoCalc() {
    if (!CalcInputs(1))
        return false;
    mTotal += Value(0);
    mPoint = ZPointEx<double>(TimeOf(0), mTotal);
    return true;
}

bool OrvekMacroOpLast::DoCalc() {
    if (!CalcInputs(2))
        return false;
    // The stored value must go out before the new one replaces it. On the first sample the point
    // is set too, but reported as not yielded.
    mPoint = ZPointEx<double>(TimeOf(1), mPreviousValue);
    mPreviousTime = TimeOf(1);
    mPreviousValue = Value(1);
    const bool yields = mStarted;
    mStarted = true;
    return yields;
}

bool OrvekMacroOpCache::DoCalc() {
    if (CalcInputs(1)) {
        mStored = mOperands[0]->GetPoint();
        mHave = true;
    }
    // Repeats the stored point with its original time while the operand yields nothing.
    if (mHave)
        mPoint = mStored;
    return mHave;
}

bool OrvekMacroOpCount::DoCalc() {
    if (!CalcInputs(2))
        return false;
    mSum += Value(0);
    // A sample covers the time up to one period after its stamp. With period 0.25 and interval 1,
    // samples at 0, 0.25, 0.5 and 0.75 yield their sum at 1.0, where the next interval starts.
    const double end = TimeOf(0) + sCurSamplePeriod;
    if (Value(1) + mLastTime > end)
        return false;
    mPoint = ZPointEx<double>(end, mSum);
    mLastTime = end;
    mSum = 0.0;
    return true;
}

void OrvekMacroOpSmooth::Reset() {
    mCount = 0;
    mRing.clear();
    mRing.shrink_to_fit();
}

bool OrvekMacroOpSmooth::DoCalc() {
    if (!CalcInputs(2))
        return false;
    // The small addition keeps a count just under a whole number from losing one: 4.9995 becomes
    // 5.
    const double n = std::trunc(Value(0) + 0.001);
    // A window past the largest one (or not a number) yields nothing rather than an unbounded ring.
    if (!(n <= sMaxCount))
        return false;
    const double x = Value(1);
    mPoint.x = TimeOf(1);
    if (n <= 1) {
        mPoint.y = x;
        return true;
    }
    const size_t size = size_t(n);
    // A changed window length discards the old values and starts the mean again.
    if (mRing.size() != size) {
        mRing.assign(size, 0.0);
        mCount = 0;
    }
    mRing[size_t(mCount) % size] = x;
    if (++mCount >= 2 * int(size))
        mCount -= int(size); // the same ring positions, and no overflow
    // Until the ring is full, only the slots written so far enter the mean. The reduced count
    // stays at or above the size, so a full ring remains full.
    const size_t filled = std::min(size_t(mCount), size);
    mPoint.y = std::accumulate(mRing.cbegin(), mRing.cbegin() + std::ptrdiff_t(filled), 0.0) / double(filled);
    return true;
}

bool OrvekMacroOpDiff::DoCalc() {
    if (mOperandCount < 2)
        return false;
    for (int i = 0; i < 2; ++i) {
        // The operands may yield on different samples; each keeps its latest point until the other
        // has one as well.
        if (Evaluate(i)) {
            mLatched[i] = mOperands[i]->GetPoint();
            mHave[i] = true;
        }
    }
    if (!mHave[0] || !mHave[1])
        return false;
    bool slope = false;
    if (mOperandCount > 2 && Evaluate(2))
        slope = Value(2) == 1.0;
    const ZPointEx<double> &a = mLatched[0];
    const ZPointEx<double> &b = mLatched[1];
    // For a at (1.0, 5) and b at (2.0, 3) this yields 2 at time 1.5, or -2 as a slope.
    mPoint = ZPointEx<double>((a.x + b.x) * 0.5, slope ? (a.y - b.y) / (a.x - b.x) : a.y - b.y);
    // Drops both latched points, so the next result needs a fresh one from each operand.
    Reset();
    return true;
}

bool OrvekMacroOpUSound::DoCalc() {
    if (!CalcInputs(2))
        return false;
    const double echo = Value(0) / 1000000.0;
    const double speed = Value(1);
    const double period = sCurSamplePeriod;
    if (!mInterpolate || period >= 0.5) {
        // The echo covers the distance twice, hence the half.
        mPoint = ZPointEx<double>(TimeOf(0), echo * speed * 0.5);
        return true;
    }
    const double time = TimeOf(0);
    const bool yields = mHavePrevious;
    if (yields) {
        const double step = echo - mPreviousEcho;
        // Stamped with the previous sample's time, so results lag by one sample. With period 0.1,
        // speed 340 and echoes of 0.008 then 0.010 s, 1.7 is scaled by about 0.99 to 1.683.
        mPoint = ZPointEx<double>(mPreviousTime, (1.0 - step / (2.0 * period + step)) * (0.5 * echo * speed));
    }
    mHavePrevious = true;
    mPreviousTime = time;
    mPreviousEcho = echo;
    return yields;
}

bool OrvekMacroOpBloodPressure::DoCalc() {
    if (!CalcInputs(1))
        return false;
    mCalc.AddDataPoint(Value(0));
    if (mCalc.GetSmoothed().empty())
        return false;
    // The smoothed value lags behind the input, so the analysis's offset is taken off the sample's
    // time.
    mPoint = ZPointEx<double>(TimeOf(0) - mCalc.GetTimeOffset(), mCalc.GetSmoothed().back());
    return true;
}

const BPCalc *OrvekMacroOpBPResult::Analysis() {
    // A found link is kept, even across Reset, so the source's tree must outlive this operation; a
    // failed search is repeated at the next call. The source's root operation itself must be the
    // analysis.
    if (!mLink) {
        const auto *input = dynamic_cast<const OrvekMacroOpInput *>(GetOperand(0));
        const OrvekMeasurementMacro *source = input ? input->GetSource() : nullptr;
        const OrvekMacroCalc *calc = source ? source->GetCalc() : nullptr;
        mLink = calc ? dynamic_cast<const OrvekMacroOpBloodPressure *>(calc->GetRoot()) : nullptr;
    }
    return mLink ? &mLink->GetCalc() : nullptr;
}

bool OrvekMacroOpBPResult::ReportOnce(double time, double value) {
    // Zero means no result yet. It does not use up the single report, so later evaluations try
    // again.
    if (mReported || value == 0.0)
        return false;
    mReported = true;
    mPoint = ZPointEx<double>(time, value);
    return true;
}

bool OrvekMacroOpBPMAP::DoCalc() {
    const BPCalc *calc = Analysis();
    return calc && ReportOnce(calc->GetMAPTime(), calc->GetMAP());
}

bool OrvekMacroOpSystolic::DoCalc() {
    const BPCalc *calc = Analysis();
    return calc && ReportOnce(calc->GetSystolicTime(), calc->GetSystolic());
}

bool OrvekMacroOpDiastolic::DoCalc() {
    const BPCalc *calc = Analysis();
    return calc && ReportOnce(calc->GetDiastolicTime(), calc->GetDiastolic());
}

bool OrvekMacroOpBPPulse::DoCalc() {
    const BPCalc *calc = Analysis();
    // The pulse rate has no time of its own here and takes that of the MAP.
    return calc && ReportOnce(calc->GetMAPTime(), calc->GetPulseRate());
}

bool OrvekMacroOpBPPeak::DoCalc() {
    const BPCalc *calc = Analysis();
    // Peaks lie flat as time, value pairs: for mNext 2 the entries are 4 and 5, so at least six
    // must be there.
    if (!calc || size_t(mNext) * 2 + 1 >= calc->GetPeaks().size())
        return false;
    const std::vector<double> &peaks = calc->GetPeaks();
    mPoint = ZPointEx<double>(peaks[size_t(mNext) * 2], peaks[size_t(mNext) * 2 + 1]);
    ++mNext;
    return true;
}
