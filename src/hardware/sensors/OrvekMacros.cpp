#include "hardware/sensors/OrvekMacros.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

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
    mPoint = ZPointEx<double>(sComputation.mSampleTime, Decode(bytes));
}

double OrvekMacroRawDigital0::Decode(const unsigned char *) const {
    return 0.0;
}

double OrvekMacroRawDigital1::Decode(const unsigned char *bytes) const {
    return bytes[0];
}

double OrvekMacroRawDigital2::Decode(const unsigned char *bytes) const {
    return Unsigned16(bytes);
}

double OrvekMacroRaw2sComp2::Decode(const unsigned char *bytes) const {
    return qint16(Unsigned16(bytes));
}

double OrvekMacroRawDigital4::Decode(const unsigned char *bytes) const {
    return qint32(Unsigned32(bytes));
}

double OrvekMacroRawFloat4::Decode(const unsigned char *bytes) const {
    const quint32 bits = Unsigned32(bytes);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

double OrvekMacroRawFloat8::Decode(const unsigned char *bytes) const {
    const quint64 bits = quint64(Unsigned32(bytes)) | quint64(Unsigned32(bytes + 4)) << 32;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

double OrvekMacroRawAnalog1::Decode(const unsigned char *bytes) const {
    return double(quint32(bytes[0]) << 21) / sAnalogDivisor;
}

double OrvekMacroRawAnalog2::Decode(const unsigned char *bytes) const {
    return double(quint32(Unsigned16(bytes)) << 15) / sAnalogDivisor;
}

double OrvekMacroRawAnalog4::Decode(const unsigned char *bytes) const {
    return double(qint32(Unsigned32(bytes))) / sAnalogDivisor;
}

double OrvekMacroDirect4::Decode(const unsigned char *bytes) const {
    return double(qint32(Unsigned32(bytes))) / 65536.0;
}

OrvekMacroSimpleCal::OrvekMacroSimpleCal(OrvekMeasurement *measurement, bool factory)
    : OrvekMeasurementMacro(measurement, 0)
    , mFactory(factory) {}

bool OrvekMacroSimpleCal::ResetMacro() {
    mHavePrevious = false;
    return OrvekMeasurementMacro::ResetMacro();
}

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
            mPrevious = in;
            mHavePrevious = true;
            mValid = false;
            return;
        }
        const ZPointEx<double> current = in;
        in = ZPointEx<double>(sComputation.mSampleTime, mPrevious.y);
        mPrevious = current;
    }
    const double *c = mConstants;
    const double m = (c[3] - c[1]) / (c[2] - c[0]);
    mPoint = ZPointEx<double>(in.x, m * in.y + (c[1] + c[3] - (c[0] + c[2]) * m) * 0.5);
}

OrvekMacroDerivative::OrvekMacroDerivative(OrvekMeasurement *measurement, int rawSize)
    : OrvekMeasurementMacro(measurement, rawSize) {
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

void OrvekMacroTemperature::SetDividerScale(double c0) {
    // Truncated toward zero as an integer conversion would, clamped so any value stays defined.
    const double scaled = std::trunc(c0 * 1000.0);
    constexpr double limit = 1e12; // far above any divider, far below 64-bit overflow in the products
    mK = std::isfinite(scaled) ? qint64(qBound(-limit, scaled, limit)) : 0;
    mThresholds[0] = mK * 32740 / 42740;
    mThresholds[1] = mK * 3604 / 13604;
    mThresholds[2] = mK * 683 / 10683;
}

void OrvekMacroSelect::SetIndex(int index) {
    if (index < 0 || index >= mInputMacros.size())
        return;
    mIndex = index;
    mSelected = mInputMacros[index];
}

void OrvekMacroSelect::CalcProc() {
    mValid = mSelected && mSelected->IsValid();
    if (mValid)
        mPoint = mSelected->GetPoint();
}
