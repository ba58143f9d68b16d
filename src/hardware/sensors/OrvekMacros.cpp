/*
 * Turns a sensor's raw samples into points of time and value. Raw decoders cut a number out of the
 * sample's bytes; conversion macros read the current points of their input macros, apply their
 * constants and leave the result in mPoint and its validity in mValid. An input therefore has to
 * be calculated before the macro that reads it. Decoders and the simple linear conversions can
 * also work through a block of samples as columns of validity, time and value. Macros that carry
 * state from sample to sample drop it in ResetMacro, which has to run before a new run of samples.
 * The custom timer hands its events to a detector instead.
 */
#include "hardware/sensors/OrvekMacros.h"

#include "hardware/core/IQuorv.h"
#include "hardware/core/OrvekHardware.h"
#include "hardware/interfaces/DigitalEventDetector.h"
#include "hardware/interfaces/OrvekDigitalInterface.h"
#include "hardware/interfaces/OrvekInterfaceChannel.h"
#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekSensor.h"

#include "base/numeric/IDerivativeSettings.h"
#include "base/numeric/ZDoubleHelper.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// The bytes are widened before the shift, so a top byte of 0x80 or more does not run into the sign
// bit of an int. Building the number from bytes also makes it independent of the host's byte order
// and of alignment.
quint32 Unsigned32(const unsigned char *b) {
    return quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16 | quint32(b[3]) << 24;
}

quint16 Unsigned16(const unsigned char *b) {
    return quint16(b[0] | b[1] << 8);
}

// 2^30 / 10: the analog counts are 31-bit fractions of a 10 V span.
constexpr double sAnalogDivisor = 107374182.4;

} // namespace

void OrvekMacroRawDecoder::CalcProc() {
    const unsigned char *bytes = TakeRaw(mRawSize);
    // A sample shorter than its decoders yields nothing rather than reading past it.
    mValid = bytes != nullptr;
    if (!mValid)
        return;
    // The point carries the sample's time, so fields decoded from the same sample share one x.
    mPoint = ZPointEx<double>(sComputation.mSampleTime, Decode(bytes));
}

// Does for a block what CalcProc does for one sample: the columns of mBlock take the place of
// mValid and mPoint.
void OrvekMacroRawDecoder::CalcProcBlock(const BlockSamples &samples) {
    const int n = samples.mCount;
    // The manager gives every sample its whole size: each field is there.
    std::fill_n(mBlock.mValid.data(), n, 1);
    for (int i = 0; i < n; ++i)
        mBlock.mX[size_t(i)] = samples.TimeOf(i);
    DecodeBlock(samples.mRaw, samples.mStride, n, mBlock.mY.data());
}

namespace {

// The decodings as plain functions: a member defined here may be interposed in a
// position-independent build, so the compiler would call it per sample instead of inlining it.
double DecodeDigital0(const unsigned char *) {
    // A field of size 0 has no byte of its own, so the pointer must not be read here.
    return 0.0;
}

double DecodeDigital1(const unsigned char *bytes) {
    return bytes[0];
}

double DecodeDigital2(const unsigned char *bytes) {
    return Unsigned16(bytes);
}

// Bytes FF FF give -1 here, where DecodeDigital2 gives 65535.
double Decode2sComp2(const unsigned char *bytes) {
    return qint16(Unsigned16(bytes));
}

// Signed, unlike the one- and two-byte digital decoders: four bytes FF give -1.
double DecodeDigital4(const unsigned char *bytes) {
    return qint32(Unsigned32(bytes));
}

double DecodeFloat4(const unsigned char *bytes) {
    const quint32 bits = Unsigned32(bytes);
    float value;
    // Copies the bit pattern; a cast would convert the integer's value instead. Bytes 00 00 80 3F
    // become 1.0.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

double DecodeFloat8(const unsigned char *bytes) {
    const quint64 bits = quint64(Unsigned32(bytes)) | quint64(Unsigned32(bytes + 4)) << 32;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The shift by 21 puts the byte on the common analog scale, where it spans 0 to just under 5: 128
// gives 2^28 / sAnalogDivisor = 2.5.
double DecodeAnalog1(const unsigned char *bytes) {
    return double(quint32(bytes[0]) << 21) / sAnalogDivisor;
}

// The shift by 15 puts 0x8000 at 2^30, which is 10.0. The count is unsigned, so the top of the
// range lies just under 20 and nothing comes out negative.
double DecodeAnalog2(const unsigned char *bytes) {
    return double(quint32(Unsigned16(bytes)) << 15) / sAnalogDivisor;
}

// The count already has full width and is signed: 0xC0000000 is -2^30 and gives -10.0.
double DecodeAnalog4(const unsigned char *bytes) {
    return double(qint32(Unsigned32(bytes))) / sAnalogDivisor;
}

// Fixed point with 16 fractional bits: bytes 00 80 01 00 are 98304, which gives 1.5.
double DecodeDirect4(const unsigned char *bytes) {
    return double(qint32(Unsigned32(bytes))) / 65536.0;
}

} // namespace

namespace {

// A block of fields size bytes apart, samples of this one field alone, in a loop the compiler can
// vectorise; fields further apart at the sample's stride.
template <double (*Decode)(const unsigned char *), int Size>
void DecodeFields(const unsigned char *first, int stride, int count, double *out) {
    if (stride == Size) {
        // The index is widened before the multiplication, so the offset of a late sample cannot
        // overflow an int.
        for (int i = 0; i < count; ++i)
            out[i] = Decode(first + qint64(i) * Size);
        return;
    }
    for (int i = 0; i < count; ++i)
        out[i] = Decode(first + qint64(i) * stride);
}

} // namespace

// Each class's single decoding and its block loop, the decoding inline in the loop.
#define ORVEK_DECODER(Name, Function, Size)                                                                  \
    double Name::Decode(const unsigned char *bytes) const {                                                  \
        return Function(bytes);                                                                              \
    }                                                                                                        \
    void Name::DecodeBlock(const unsigned char *first, int stride, int count, double *out) const {           \
        DecodeFields<Function, Size>(first, stride, count, out);                                             \
    }
// The size has to match the bytes the function reads, because DecodeFields compares it with the
// stride to recognise tightly packed fields.
ORVEK_DECODER(OrvekMacroRawDigital0, DecodeDigital0, 0)
ORVEK_DECODER(OrvekMacroRawDigital1, DecodeDigital1, 1)
ORVEK_DECODER(OrvekMacroRawDigital2, DecodeDigital2, 2)
ORVEK_DECODER(OrvekMacroRaw2sComp2, Decode2sComp2, 2)
ORVEK_DECODER(OrvekMacroRawDigital4, DecodeDigital4, 4)
ORVEK_DECODER(OrvekMacroRawFloat4, DecodeFloat4, 4)
ORVEK_DECODER(OrvekMacroRawFloat8, DecodeFloat8, 8)
ORVEK_DECODER(OrvekMacroRawAnalog1, DecodeAnalog1, 1)
ORVEK_DECODER(OrvekMacroRawAnalog2, DecodeAnalog2, 2)
ORVEK_DECODER(OrvekMacroRawAnalog4, DecodeAnalog4, 4)
ORVEK_DECODER(OrvekMacroDirect4, DecodeDirect4, 4)
#undef ORVEK_DECODER

OrvekMacroSimpleCal::OrvekMacroSimpleCal(OrvekMeasurement *measurement, bool factory)
    : OrvekMeasurementMacro(measurement, 0)
    , mFactory(factory) {}

bool OrvekMacroSimpleCal::ResetMacro() {
    // Only the carried sample is dropped. The line may stay, since it depends on the constants
    // alone and UpdateLine notices when they change.
    mHavePrevious = false;
    return OrvekMeasurementMacro::ResetMacro();
}

// Overwrites the previous c4 to c7. The line in use does not move, as UpdateLine reads only c0 to
// c3.
void OrvekMacroSimpleCal::CopyPointsToStandard() {
    for (int i = 0; i < 4; ++i)
        mConstants[4 + i] = mConstants[i];
}

void OrvekMacroSimpleCal::CalcProc() {
    const OrvekMeasurementMacro *input = Input(0);
    mValid = input && input->IsValid();
    if (!mValid)
        return;
    ZPointEx<double> in = input->GetPoint();
    if (mDelayed && !mOneShot) {
        // The sensor reports the calibrated value one sample late.
        if (!mHavePrevious) {
            // The first sample has no predecessor, so it is only stored and yields nothing. A
            // one-shot reading skips the delay because no second sample would release its value.
            mPrevious = in;
            mHavePrevious = true;
            mValid = false;
            return;
        }
        // The new input has to be saved before in is replaced, as the next call reports it. With 5
        // and then 7 as inputs, the second call gives the calibrated 5 at the time of the second
        // sample.
        const ZPointEx<double> current = in;
        in = ZPointEx<double>(sComputation.mSampleTime, mPrevious.y);
        mPrevious = current;
    }
    UpdateLine();
    mPoint = ZPointEx<double>(in.x, mSlope * in.y + mIntercept);
}

void OrvekMacroSimpleCal::CalcProcBlock(const BlockSamples &samples) {
    const int n = samples.mCount;
    // Input(0) is used unchecked because CanCalcProcBlock admits only a macro with an input other
    // than itself and without delay. The input's columns must already be filled for this block.
    const BlockColumns &in = Input(0)->GetBlockColumns();
    std::copy_n(in.mValid.data(), n, mBlock.mValid.data());
    // Searches for the byte 1 exactly, so a valid flag has to be 1 and not merely nonzero.
    if (n <= 0 || !std::memchr(in.mValid.data(), 1, size_t(n)))
        return; // no valid sample: the line stays as it was
    UpdateLine();
    std::copy_n(in.mX.data(), n, mBlock.mX.data());
    // Local copies spare the loop from rereading the members, which writes to a column of doubles
    // might otherwise alias. Invalid samples are calculated too; their flag tells readers to
    // ignore the value.
    const double slope = mSlope, intercept = mIntercept;
    for (int i = 0; i < n; ++i)
        mBlock.mY[size_t(i)] = slope * in.mY[size_t(i)] + intercept;
}

void OrvekMacroSimpleCal::UpdateLine() {
    const double *c = mConstants;
    // The same arithmetic as before, once per change of the points (NaN points always recompute).
    if (std::isnan(mSlope) || c[0] != mLinePoints[0] || c[1] != mLinePoints[1] || c[2] != mLinePoints[2] ||
        c[3] != mLinePoints[3]) {
        std::copy(c, c + 4, mLinePoints);
        // The intercept is averaged over both points. For (1, 10) and (3, 20) the slope is 10 / 2
        // = 5 and the intercept (30 - 4 * 5) * 0.5 = 5. The two raw values must differ, since the
        // slope divides by their difference.
        mSlope = (c[3] - c[1]) / (c[2] - c[0]);
        mIntercept = (c[1] + c[3] - (c[0] + c[2]) * mSlope) * 0.5;
    }
}

OrvekMacroDerivative::OrvekMacroDerivative(OrvekMeasurement *measurement, int rawSize)
    : OrvekMeasurementMacro(measurement, rawSize) {
    // These settings hold until ResetMacro finds the hardware and replaces span and algorithm.
    // Prefill is set only here and outlasts a reset.
    mCalculator.SetDerivativeSpan(3);
    mCalculator.SetDerivativeAlgorithm(ZDerivativeAlgorithm::Enum(0));
    mCalculator.SetEnablePrefill(true);
}

void OrvekMacroLinearConv::CalcProc() {
    const OrvekMeasurementMacro *input = Input(0);
    mValid = input && input->IsValid();
    if (!mValid)
        return;
    mPoint = ZPointEx<double>(input->GetPoint().x, mConstants[0] * input->GetPoint().y + mConstants[1]);
}

void OrvekMacroLinearConv::CalcProcBlock(const BlockSamples &samples) {
    const int n = samples.mCount;
    const BlockColumns &in = Input(0)->GetBlockColumns();
    // Values are calculated for invalid samples as well, so readers must go by the copied flags.
    std::copy_n(in.mValid.data(), n, mBlock.mValid.data());
    std::copy_n(in.mX.data(), n, mBlock.mX.data());
    const double scale = mConstants[0], offset = mConstants[1];
    for (int i = 0; i < n; ++i)
        mBlock.mY[size_t(i)] = scale * in.mY[size_t(i)] + offset;
}

void OrvekMacroTemperature::SetDividerScale(double c0) {
    // Truncated toward zero as an integer conversion would, clamped so any value stays defined.
    const double scaled = std::trunc(c0 * 1000.0);
    constexpr double limit = 1e12; // far above any divider, far below 64-bit overflow in the products
    // Converting NaN or an out-of-range double to an integer is undefined, hence the finite test
    // and the clamp before the cast.
    mK = std::isfinite(scaled) ? qint64(qBound(-limit, scaled, limit)) : 0;
    // Multiplying before dividing keeps the precision of the integers. A c0 of 10 gives mK = 10000
    // and thresholds 7660, 2649 and 639, falling from index 0 to 2.
    mThresholds[0] = mK * 32740 / 42740;
    mThresholds[1] = mK * 3604 / 13604;
    mThresholds[2] = mK * 683 / 10683;
}

void OrvekMacroSelect::SetIndex(int index) {
    // An index out of range leaves the earlier choice in place. Before the first accepted call
    // mIndex is 0 although nothing is selected.
    if (index < 0 || index >= mInputMacros.size())
        return;
    mIndex = index;
    // The pointer is kept rather than looked up for each sample, so after a change of the input
    // list SetIndex has to be called again.
    mSelected = mInputMacros[index];
}

void OrvekMacroSelect::CalcProc() {
    mValid = mSelected && mSelected->IsValid();
    if (mValid)
        mPoint = mSelected->GetPoint();
}

namespace {

// The values of the first count inputs, when they are all resolved and valid (checked in order).
bool ValidInputs(const OrvekMeasurementMacro &macro, int count, double *values, double *time) {
    const QList<OrvekMeasurementMacro *> inputs = macro.GetInputMacros();
    for (int k = 0; k < count; ++k) {
        // A missing input counts as an invalid one. On false, values may be partly filled, so
        // callers may use it only after true.
        const OrvekMeasurementMacro *input = k < inputs.size() ? inputs[k] : nullptr;
        if (!input || !input->IsValid())
            return false;
        values[k] = input->GetPoint().y;
        // The result takes its time from the first input; the times of the others are not compared
        // with it.
        if (k == 0)
            *time = input->GetPoint().x;
    }
    return true;
}

// 1 / (d L^3 + c L^2 + b L + a) - 273.15: a thermistor's Steinhart-Hart form in degrees Celsius.
double Thermistor(double l, double a, double b, double c, double d) {
    return 1.0 / (d * l * l * l + (c * l * l + (b * l + a))) - 273.15;
}

} // namespace

bool OrvekMacroRate::ResetMacro() {
    mElapsed = mSum = 0.0;
    mLowSeen = false;
    return OrvekMeasurementMacro::ResetMacro();
}

void OrvekMacroRate::CalcProc() {
    double x = 0.0, time = 0.0;
    mValid = ValidInputs(*this, 1, &x, &time);
    if (!mValid)
        return;
    const double period = sComputation.mSamplePeriod;
    // Only valid samples advance the gate, so a stretch of invalid input lengthens it.
    mElapsed += period;
    mSum += x;
    // One sample below 3 anywhere in the gate is remembered and makes the whole gate's result 0.
    if (x < 3)
        mLowSeen = true;
    if (mConstants[0] > mElapsed) {
        mValid = false;
        return;
    }
    mPoint.x = time;
    if (mLowSeen) {
        mPoint.y = 0.0;
        mLowSeen = false;
    } else {
        // When the gate fills exactly, this equals c1 / (mean input * period). With a period of
        // 0.5, c0 = c1 = 1 and two inputs of 10, the sum is 20 and the result 1 / (20 * 0.25) =
        // 0.2. The sum cannot be zero here, as each input below 3 leads to the other branch.
        mPoint.y = 1.0 / (mSum * period * period / mConstants[0] / mConstants[1]);
    }
    // Time beyond the gate is dropped, not carried into the next one.
    mElapsed = mSum = 0.0;
}

bool OrvekMacroUSoundPos::ResetMacro() {
    mHavePrevious = false;
    return OrvekMeasurementMacro::ResetMacro();
}

void OrvekMacroUSoundPos::CalcProc() {
    const OrvekMeasurementMacro *input = Input(0);
    mValid = input && input->IsValid();
    if (!mValid)
        return;
    const ZPointEx<double> in = input->GetPoint();
    const double speed = mConstants[0];
    const double period = sComputation.mSamplePeriod;
    if (!mInterpolate || mOneShot) {
        // The input is a round trip in microseconds, so 2000000 both halves it and converts it to
        // seconds. An input of 10000 at speed 343 gives 1.715, placed 0.005 s after the sample,
        // when the echo was reflected.
        mPoint = ZPointEx<double>(in.x + in.y / 2000000.0, in.y * speed / 2000000.0);
    } else if (period >= 0.5) {
        // At long periods no sample is held back: the position is the plain one, stamped with the
        // sample's own time.
        mPoint = ZPointEx<double>(in.x, in.y * speed / 2000000.0);
    } else if (!mHavePrevious) {
        // The first sample only primes the interpolation, so results run one sample behind the
        // input.
        mPreviousInput = in;
        mHavePrevious = true;
        mValid = false;
    } else {
        // The echo of the previous sample, placed at its own time.
        const double e = in.y / 1000000.0;
        const double e0 = mPreviousInput.y / 1000000.0;
        // Each reflection happens half an echo after its sample. The line through the two
        // reflections is followed back to the previous sample's time. With a period of 0.1, e0 =
        // 0.010, e = 0.012 and speed 343, the plain 1.715 is multiplied by 1 - 0.002 / 0.202 and
        // becomes about 1.698.
        mPoint = ZPointEx<double>(mPreviousInput.x,
                                  (1.0 - (e - e0) / (2.0 * period + e - e0)) * (0.5 * e0 * speed));
        mPreviousInput = in;
    }
}

bool OrvekMacroRotaryPos::ResetMacro() {
    mStarted = false;
    // Without zero on start the position carries on from the previous run.
    if (mZeroOnStart)
        mPosition = 0.0;
    return OrvekMeasurementMacro::ResetMacro();
}

void OrvekMacroRotaryPos::CalcProc() {
    const OrvekMeasurementMacro *input = Input(0);
    mValid = input && input->IsValid();
    if (!mValid)
        return;
    const ZPointEx<double> in = input->GetPoint();
    if (mEventDriven && !mOneShot) {
        // An event-driven sensor reports zero counts between its events.
        if (mStarted && in.y == 0.0) {
            // Dropping these samples loses no movement, since they would add zero. The first valid
            // sample passes even at zero, so that the run has a starting position.
            mValid = false;
            return;
        }
        mStarted = true;
    }
    // The input is the change in counts since the last sample, so the position is a running sum.
    // With c0 = 360 and c1 = 1440, two counts add 0.5. c1 must not be zero.
    mPosition += in.y * mConstants[0] / mConstants[1];
    mPoint = ZPointEx<double>(in.x, mPosition);
}

void OrvekMacroAbsorbance::CalcProc() {
    double t = 0.0, time = 0.0;
    mValid = ValidInputs(*this, 1, &t, &time);
    if (!mValid)
        return;
    // The clamp keeps the logarithm defined at zero and below and limits the result to 0 ... 3:
    // 100 gives 0, 10 gives 1, and 0.1 or less gives 3.
    t = std::min(std::max(t, 0.1), 100.0);
    mPoint = ZPointEx<double>(time, 2.0 - std::log10(t));
}

void OrvekMacroTemperature::CalcProc() {
    double v = 0.0, time = 0.0;
    mValid = ValidInputs(*this, 1, &v, &time);
    if (!mValid)
        return;
    // v / (K - v) is the divider's resistance ratio, so v has to lie between 0 and K and
    // SetDividerScale must have run. With K = 10000 and v = 5000 the ratio is 1 and l is 0; v
    // falls between 2649 and 7660, and the third set gives 1 / 0.0033540154 - 273.15, about 25
    // degrees.
    const double l = std::log(v / (double(mK) - v));
    double value;
    // The thresholds rise from index 2 to index 0, so the tests must keep this order: the first
    // that holds picks the coefficients of its range.
    if (v < double(mThresholds[2]))
        value = Thermistor(l, 0.003336862, 0.00024057263, -2.6687093e-06, -4.0719355e-07);
    else if (v < double(mThresholds[1]))
        value = Thermistor(l, 0.0033539264, 0.00025609446, 1.9621987e-06, 4.604593e-08);
    else if (v < double(mThresholds[0]))
        value = Thermistor(l, 0.0033540154, 0.00025627725, 2.082921e-06, 7.3003206e-08);
    else
        value = Thermistor(l, 0.0033538646, 0.0002565409, 1.9243889e-06, 1.0960244e-07);
    mPoint = ZPointEx<double>(time, value);
}

void OrvekMacroKQTemperature::CalcProc() {
    double v = 0.0, time = 0.0;
    mValid = ValidInputs(*this, 1, &v, &time);
    if (!mValid)
        return;
    double r;
    bool setA = true;
    if (mConstants[0] == 0.0) {
        r = 1.3 * v / (10.0 - v);
    } else if (v < 0.0) {
        // Mirrors the formula above for a negative reading: -5 gives 6.5 / 5 = 1.3, the same as +5
        // with c0 at zero, so both share one set of coefficients.
        r = -1.3 * v / (v + 10.0);
    } else {
        // This branch uses another resistance scale and therefore needs the second set of
        // coefficients.
        r = v * 36000.0;
        setA = false;
    }
    // Keeps the logarithm finite. In the first branch a reading of 0 gives 0, raised to 0.0001,
    // and a reading of 10 divides by zero and is held at 360000.
    r = std::min(std::max(0.0001, r), 360000.0);
    const double l = std::log(r);
    mPoint = ZPointEx<double>(time, setA ? Thermistor(l, 0.003354, 0.0002564, 2.388e-06, 8.377e-08)
                                         : Thermistor(l, 0.0008253, 0.0002045, 0.0, 1.144e-07));
}

void OrvekMacro2InCombo::CalcProc() {
    double v[2] = {}, time = 0.0;
    mValid = ValidInputs(*this, 2, v, &time);
    if (!mValid)
        return;
    // The constants choose the operation: 0, 1, -1 give the difference, so inputs 5 and 8 yield
    // -3, or 3 when c3 is positive.
    double value = v[0] * v[1] * mConstants[0] + v[0] * mConstants[1] + v[1] * mConstants[2];
    if (mConstants[3] > 0)
        value = std::fabs(value);
    mPoint = ZPointEx<double>(time, value);
}

void OrvekMacro2InVector::CalcProc() {
    double v[2] = {}, time = 0.0;
    mValid = ValidInputs(*this, 2, v, &time);
    if (mValid)
        mPoint = ZPointEx<double>(time, std::sqrt(v[0] * v[0] + v[1] * v[1]));
}

void OrvekMacro3InVector::CalcProc() {
    double v[3] = {}, time = 0.0;
    mValid = ValidInputs(*this, 3, v, &time);
    if (mValid)
        mPoint = ZPointEx<double>(time, std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
}

void OrvekMacroNone::CalcProc() {
    TakeRaw(mRawSize);
    mValid = false;
}

// Only the flags are written; the time and value columns keep what they held.
void OrvekMacroNone::CalcProcBlock(const BlockSamples &samples) {
    std::fill_n(mBlock.mValid.data(), samples.mCount, 0);
}

bool OrvekMacroDerivative::ResetMacro() {
    mCalculator.Reset();
    Quorv::IQuorv *hardware = Quorv::Hardware();
    if (hardware) {
        const IDerivativeSettings &settings = hardware->GetDerivativeSettings();
        // The settings number the algorithms differently from ZDerivativeAlgorithm, so the value
        // is translated. Setting 3 becomes 0, the constructor's choice, and an unknown setting
        // becomes 1.
        int algorithm = 1;
        switch (settings.GetAlgorithm()) {
        case 1:
            algorithm = 2;
            break;
        case 2:
            algorithm = 3;
            break;
        case 3:
            algorithm = 0;
            break;
        case 4:
            algorithm = 4;
            break;
        default:
            break;
        }
        const double rate = GetSensorSampleRate();
        // The adaptive span follows the sensor's rate: at 50 Hz the wide column gives 5.
        const int span = settings.GetIsAdaptive() ? GetDynamicSpan(rate, true) : settings.GetSpan();
        mCalculator.SetDerivativeSpan(span);
        mCalculator.SetDerivativeAlgorithm(ZDerivativeAlgorithm::Enum(algorithm));
        qDebug().noquote() << QStringLiteral("Derivative %1, span=%2, sampleRate=%3")
                                  .arg(ZDerivativeCalculator::GetDerivativeString(ZDerivativeAlgorithm::Enum(algorithm)))
                                  .arg(span)
                                  .arg(rate, 5, 'f', 1);
    }
    return OrvekMeasurementMacro::ResetMacro();
}

void OrvekMacroDerivative::CalcProc() {
    const OrvekMeasurementMacro *input = Input(0);
    const bool inputValid = input && input->IsValid();
    // While finalizing, the macro runs without input so that the calculator can give up the points
    // it still holds.
    mValid = inputValid || mFinalizing;
    if (!mValid)
        return;
    // Below two points there is no derivative; a true result here would never end a finalize.
    if (mCalculator.GetDerivativeSpan() < 2) {
        mValid = false;
        return;
    }
    // A valid input goes first even while finalizing. The calculator fills mPoint, and its return
    // value decides whether that counts as a result.
    mValid = inputValid ? mCalculator.CalculateDerivative(input->GetPoint(), mPoint) : mCalculator.Finalize(mPoint);
}

bool OrvekMacroDerivative::IsFirstValueOnInterval() {
    const double c0 = std::trunc(mConstants[0]);
    // The size test also fails for NaN, so the cast stays defined. An odd c0 asks the inputs: 3.7
    // is cut to 3 and does, 2 does not.
    if (std::fabs(c0) < 1e15 && qint64(c0) % 2 != 0)
        return AllInputsHaveFirstValueOnTimeInterval();
    return false;
}

double OrvekMacroDerivative::GetSensorSampleRate() const {
    const OrvekSensor *sensor = mMeasurement ? mMeasurement->GetOrvekSensor() : nullptr;
    if (!sensor)
        return 50.0;
    const double period = sensor->GetSamplePeriod(true);
    return period == 0.0 ? 50.0 : 1.0 / period;
}

int OrvekMacroDerivative::GetDynamicSpan(double rate, bool wide) const {
    constexpr double tolerance = 2.220446049250313e-16; // 2^-52
    // Tested from the fastest band down, so the first match wins: 200 Hz misses 500 and 250 and
    // takes 9 when wide, otherwise 5.
    if (ZDoubleHelper::Compare(rate, 500.0, tolerance) >= 0)
        return wide ? 13 : 9;
    if (ZDoubleHelper::Compare(rate, 250.0, tolerance) >= 0)
        return wide ? 11 : 9;
    if (ZDoubleHelper::Compare(rate, 100.0, tolerance) >= 0)
        return wide ? 9 : 5;
    return wide ? 5 : 3;
}

bool OrvekMacroPeriod::ResetMacro() {
    // A count of zero makes the next valid sample size the ring again, since c2 or the period may
    // have changed. Until then GetWindowLength reports the old length.
    mWritten = 0;
    return OrvekMeasurementMacro::ResetMacro();
}

void OrvekMacroPeriod::CalcProc() {
    mValid = false;
    const OrvekMeasurementMacro *input = Input(0);
    if (!input || !input->IsValid())
        return;
    if (mWritten == 0) {
        mLastPeakIndex = 0;
        // A zero or undefined period gives no window rather than an unbounded one.
        const double n = std::trunc(mConstants[2] / sComputation.mSamplePeriod);
        if (n >= 0 && n <= sMaxSmoothing)
            mRing.assign(size_t(n), ZPointEx<double>());
        else
            mRing.clear();
    }
    const int size = int(mRing.size());
    // Besides avoiding a modulo by zero, this leaves mWritten at 0, so the next valid sample tries
    // to size the ring again.
    if (size == 0)
        return;
    // mWritten counts samples since the reset and only the modulo maps it to a slot. The ring
    // holds the indices from mWritten - size up to mWritten - 1.
    mRing[size_t(mWritten % size)] = input->GetPoint();
    ++mWritten;
    if (mWritten < size)
        return;
    // A last peak that has left the ring moves up to the oldest sample still held: with size 100
    // and 250 written, no index below 150 can be read.
    mLastPeakIndex = std::max(mLastPeakIndex, mWritten - size);
    mMaximum = mMinimum = input->GetPoint().y;
    for (const ZPointEx<double> &point : mRing) {
        if (point.y > mMaximum)
            mMaximum = point.y;
        else if (point.y < mMinimum)
            mMinimum = point.y;
    }
    // The levels follow the window's own range. For values from 0 to 10 with c0 = c1 = 20, high is
    // 8 and low is 2.
    const double range = mMaximum - mMinimum;
    const double high = mMaximum - mConstants[0] / 100.0 * range;
    const double low = mMinimum + mConstants[1] / 100.0 * range;
    // The scan starts at the last peak with fresh flags. The signal must first drop below low,
    // then rise above high, which keeps noise near one level, or the old peak itself, from
    // counting as a new peak. A flat signal never drops below low and gives no result.
    bool armed = false;
    bool above = false;
    double peakValue = 0.0;
    int peakIndex = 0;
    for (int i = mLastPeakIndex; i < mWritten; ++i) {
        const double value = mRing[size_t(i % size)].y;
        if (!armed) {
            armed = value < low;
        } else if (!above) {
            if (value > high) {
                above = true;
                peakValue = value;
                peakIndex = i;
            }
        } else {
            if (value > peakValue) {
                peakIndex = i;
                peakValue = value;
            }
            // The highest value seen is accepted as the peak only once the signal has fallen below
            // high again.
            if (value < high) {
                // Must be read before mLastPeakIndex is replaced, or the distance between the
                // peaks would be zero.
                const ZPointEx<double> previous = mRing[size_t(mLastPeakIndex % size)];
                const ZPointEx<double> current = mRing[size_t(peakIndex % size)];
                mLastPeakIndex = peakIndex;
                if (current.x > mConstants[2]) {
                    // With c3 = 60, peaks at 3.0 and 3.5 give 60 / 0.5 = 120; with c3 = 1 they
                    // give 2.
                    mPoint = ZPointEx<double>(current.x, mConstants[3] / (current.x - previous.x));
                    mValid = true;
                }
                break;
            }
        }
    }
}

OrvekMacroCustomTimer::OrvekMacroCustomTimer(OrvekMeasurement *measurement, int rawSize)
    : OrvekMeasurementMacro(measurement, rawSize) {
    // The event methods below use GetDetector() without a check and rely on the detector created
    // here.
    SetDetector(std::make_unique<DigitalEventDetector>());
}

OrvekMacroCustomTimer::~OrvekMacroCustomTimer() {
    const Quorv::InterfaceChannelCollection channels = OrvekDigitalInterface::GetLiveChannels();
    for (Quorv::IInterfaceChannel *channel : channels) {
        // The call is repeated until it returns false, so a channel that lists this timer more
        // than once drops each entry.
        while (channel->RemoveCustomTimerMeasurement(this)) {
        }
    }
}

int OrvekMacroCustomTimer::NumEvents() {
    return GetDetector()->NumTests();
}

bool OrvekMacroCustomTimer::GetEvent(int index, Quorv::IInterfaceChannel *&channel,
                                     Quorv::DigitalTimer::EventType &type) {
    int kind = 0;
    // The detector stores the kind as an int. When it has no such test, type is left unwritten.
    if (!GetDetector()->GetTest(index, kind, channel))
        return false;
    type = static_cast<Quorv::DigitalTimer::EventType>(kind);
    return true;
}

bool OrvekMacroCustomTimer::AppendEvent(Quorv::IInterfaceChannel *channel, Quorv::DigitalTimer::EventType type) {
    // A channel of another implementation becomes null in the cast and is passed on as null.
    GetDetector()->AddTest(type, dynamic_cast<OrvekInterfaceChannel *>(channel));
    // Without a hardware instance the event is still added; only the update of the interface is
    // skipped.
    if (OrvekHardware *hardware = OrvekHardware::Instance())
        hardware->GetOrvekDigitalInterface()->UpdateCustomTimerMeasurementValidity();
    return true;
}

bool OrvekMacroCustomTimer::ClearEvents() {
    GetDetector()->Init();
    return true;
}

Quorv::IMeasurement *OrvekMacroCustomTimer::GetMeasurement() {
    return mMeasurement;
}

void OrvekMacroCustomTimer::UpdateInterfaceChannel(int fromChannelID, Quorv::IInterfaceChannel *to) {
    GetDetector()->UpdateInterfaceChannel(fromChannelID, to);
}

bool OrvekMacroCustomTimer::IsConnected() const {
    // Reports the measurement's validity, not mValid, which belongs to the current sample.
    return mMeasurement && mMeasurement->IsValid();
}
