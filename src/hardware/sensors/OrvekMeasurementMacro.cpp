/*
 * Builds the macro of a measurement from its datasheet attributes and turns samples into points
 * with it. BuildMacroFromDatasheet takes an equation or timer test first, otherwise a class chosen
 * by type with its inputs, constants and limits. DoCalc carries one sample through raw result,
 * sign, calibration, smoothing and limits into the queue; DoCalcBlock does many samples at once
 * for macros that CanDoCalcBlock admits, and leaves them in a buffer. Macros share one static
 * computation state whose raw position moves with each TakeRaw, so they must run in the order of
 * their fields in the sample.
 */
#include "hardware/sensors/OrvekMeasurementMacro.h"

#include "hardware/interfaces/DigitalEventDetector.h"
#include "hardware/interfaces/DigitalEventRecord.h"
#include "hardware/sensors/OrvekCalibrationData.h"
#include "hardware/sensors/OrvekMacroCalc.h"
#include "hardware/sensors/OrvekPolynomialOffsetCalibrationData.h"
#include "hardware/sensors/OrvekMacros.h"
#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekSensor.h"

#include "hwresource/ZElementAttributes.h"

#include <QDebug>
#include <QDomElement>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <typeinfo>

// A single state for all macros, with the raw position, the current digital event and the discard
// flag. It has to be set up before the macros of a sample run, and two calculations must not
// overlap.
OrvekMeasurementMacro::Computation OrvekMeasurementMacro::sComputation;

namespace {

// Hands each non-empty comma-separated part of text to read, in order, while read answers true:
// the parts are read in place, without a list of copies.
template <typename Read>
void ForEachListedPart(const QString &text, Read read) {
    const int size = text.size();
    // Empty parts are skipped: "1,,2," hands over "1" and "2".
    for (int from = 0; from < size;) {
        int end = text.indexOf(QLatin1Char(','), from);
        if (end < 0)
            end = size;
        // The part points into text, which the callers pass as a temporary, so read must convert
        // it at once and not keep it.
        if (end > from && !read(text.midRef(from, end - from)))
            return;
        from = end + 1;
    }
}

// The largest raw field a datasheet can state (a signed byte).
constexpr int sMaxDataSize = 127;

// The raw size of a field without a decoder. One from a damaged datasheet would overflow the
// sensor's sample size or throw every later field off: such a measurement reads nothing.
int UndecodedSize(int dataSize) {
    if (dataSize >= 0 && dataSize <= sMaxDataSize)
        return dataSize;
    qDebug().noquote() << QStringLiteral("OrvekMeasurementMacro: data size %1 out of range").arg(dataSize);
    return 0;
}

// Without a measurement or sensor the ID is 0, which matches none of the special sensors below.
int SensorIDOf(const OrvekMeasurement *measurement) {
    const OrvekSensor *sensor = measurement ? measurement->GetOrvekSensor() : nullptr;
    return sensor ? sensor->GetID() : 0;
}

// The macro of a "Type" without equation or timer test, with its raw size and measurement type.
OrvekMeasurementMacro *CreateForType(const ZElementAttributes &element, const QString &type,
                                     OrvekMeasurement *measurement, int &measurementType) {
    const int dataSize = element.Int(QLatin1String("DataSize"));
    const int sensorID = SensorIDOf(measurement);
    // Type 4 stands for every branch that does not set its own, the unrecognized type included.
    measurementType = 4;
    if (type == QLatin1String("Direct")) {
        measurementType = 0;
        return new OrvekMacroDirect4(measurement, 4);
    }
    if (type == QLatin1String("RawAnalog")) {
        measurementType = 1;
        switch (dataSize) {
        case 1:
            return new OrvekMacroRawAnalog1(measurement, 1);
        case 2:
            return new OrvekMacroRawAnalog2(measurement, 2);
        case 4:
            return new OrvekMacroRawAnalog4(measurement, 4);
        default:
            // A size of 3, for example, gives no value here, but its three bytes still count as
            // raw size.
            return new OrvekMacroNone(measurement, UndecodedSize(dataSize));
        }
    }
    if (type == QLatin1String("RawDigital")) {
        measurementType = 2;
        switch (dataSize) {
        case 0:
            return new OrvekMacroRawDigital0(measurement, 0);
        case 1:
            return new OrvekMacroRawDigital1(measurement, 1);
        case 2:
            // The attribute matters for two-byte fields alone; the other sizes never look at it.
            if (element.Int(QLatin1String("TwosComp")) != 0)
                return new OrvekMacroRaw2sComp2(measurement, 2);
            return new OrvekMacroRawDigital2(measurement, 2);
        case 4:
            return new OrvekMacroRawDigital4(measurement, 4);
        // Here 5 is a code and not a length: it selects a four-byte float, where 4 selects a
        // four-byte integer field.
        case 5:
            return new OrvekMacroRawFloat4(measurement, 4);
        case 8:
            return new OrvekMacroRawFloat8(measurement, 8);
        default:
            return new OrvekMacroNone(measurement, UndecodedSize(dataSize));
        }
    }
    if (type == QLatin1String("UserCal")) {
        measurementType = 7;
        // The second argument makes the difference between a user calibration, false, and a
        // factory one, true, which the measurement later reads with IsFactory.
        auto *macro = new OrvekMacroSimpleCal(measurement, false);
        const QString flagsText = element.Value(QLatin1String("CalFlags"));
        const QVector<QStringRef> flags = flagsText.splitRef(QLatin1Char(','), Qt::SkipEmptyParts);
        // The flags are taken only as a complete set of four. Because empty parts are dropped,
        // "1,,0,1" counts three and leaves the macro's own defaults.
        if (flags.size() == 4) {
            for (int i = 0; i < 4; ++i)
                macro->SetCalFlag(i, ZElementAttributes::ToInt(flags[i]) != 0);
        }
        // These sensors report a calibrated value one sample late.
        macro->SetDelayed(sensorID == 207 || sensorID == 21013);
        return macro;
    }
    if (type == QLatin1String("FactoryCal")) {
        measurementType = 3;
        return new OrvekMacroSimpleCal(measurement, true);
    }
    // The remaining types have a raw size of 0, so they add nothing to the sample size.
    if (type == QLatin1String("Rate"))
        return new OrvekMacroRate(measurement, 0);
    if (type == QLatin1String("USoundPos"))
        return new OrvekMacroUSoundPos(measurement, 0);
    if (type == QLatin1String("RotaryPos")) {
        auto *macro = new OrvekMacroRotaryPos(measurement, 0);
        macro->SetEventDriven(sensorID == 207 || sensorID == 21013 || sensorID == 2050);
        return macro;
    }
    if (type == QLatin1String("Derivative")) {
        // A hidden derivative gets a macro that calculates nothing; without the attribute it
        // counts as visible.
        if (element.Value(QLatin1String("Visible"), QStringLiteral("1")).toInt() == 0)
            return new OrvekMacroNone(measurement, 0);
        auto *macro = new OrvekMacroDerivative(measurement, 0);
        // An acceleration is the second derivative of its input; the other measurement types keep
        // the calculator's own order.
        if (element.Value(QLatin1String("MeasType")).contains(QLatin1String("Acceleration")))
            macro->GetCalculator().SetDerivativeOrder(ZDerivativeOrder::Enum(2));
        return macro;
    }
    if (type == QLatin1String("Absorbance"))
        return new OrvekMacroAbsorbance(measurement, 0);
    if (type == QLatin1String("LinearConv"))
        return new OrvekMacroLinearConv(measurement, 0);
    if (type == QLatin1String("Temperature")) {
        auto *macro = new OrvekMacroTemperature(measurement, 0);
        const QStringList params =
            element.Value(QLatin1String("Params")).split(QLatin1Char(','), Qt::SkipEmptyParts);
        // The first parameter is the divider scale, 0.0 if the list is empty. ReadCommonAttributes
        // stores the same list in the constants afterwards.
        macro->SetDividerScale(params.isEmpty() ? 0.0 : params.first().toDouble());
        return macro;
    }
    if (type == QLatin1String("KQTemperature"))
        return new OrvekMacroKQTemperature(measurement, 0);
    if (type == QLatin1String("Period"))
        return new OrvekMacroPeriod(measurement, 0);
    if (type == QLatin1String("TwoInputCombo")) {
        measurementType = 8;
        return new OrvekMacro2InCombo(measurement, 0);
    }
    if (type == QLatin1String("TwoInputVector")) {
        measurementType = 8;
        return new OrvekMacro2InVector(measurement, 0);
    }
    if (type == QLatin1String("ThreeInputVector")) {
        measurementType = 8;
        return new OrvekMacro3InVector(measurement, 0);
    }
    if (type == QLatin1String("Select"))
        return new OrvekMacroSelect(measurement, 0);
    if (type == QLatin1String("CustomTimer"))
        return new OrvekMacroCustomTimer(measurement, 0);
    if (type == QLatin1String("Constant")) {
        auto *macro = new OrvekMacroConstant(measurement, 0);
        macro->SetPoint(ZPointEx<double>(0.0, element.Double(QLatin1String("Value"))));
        return macro;
    }
    // An unknown type still yields a macro, never null, so BuildMacroFromDatasheet can use the
    // result without a test.
    qDebug().noquote() << QStringLiteral("Unrecognized measurement type '%1'").arg(type);
    return new OrvekMacroNone(measurement, 0);
}

} // namespace

OrvekMeasurementMacro::OrvekMeasurementMacro(OrvekMeasurement *measurement, int rawSize)
    : mMeasurement(measurement)
    , mRawSize(rawSize) {}

// Defined here because the owned calculation, detector and calibration objects can be deleted only
// where their types are complete.
OrvekMeasurementMacro::~OrvekMeasurementMacro() = default;

OrvekMeasurementMacro *OrvekMeasurementMacro::BuildMacroFromDatasheet(const QDomElement &element,
                                                                      OrvekMeasurement *measurement) {
    return BuildMacroFromDatasheet(ZElementAttributes(element), measurement);
}

// The caller receives a newly allocated macro.
OrvekMeasurementMacro *OrvekMeasurementMacro::BuildMacroFromDatasheet(const ZElementAttributes &element,
                                                                      OrvekMeasurement *measurement) {
    const QString type = element.Value(QLatin1String("Type"));
    const QString equation = element.Value(QLatin1String("Equation"));
    const QString timerTest = element.Value(QLatin1String("TimerTest"));
    // An equation or timer test overrides the type. Such a macro returns before
    // ReadCommonAttributes, so inputs, parameters and limits of the element are not read for it.
    // Both may be present, and DoCalc then runs the detector before the equation.
    if (!equation.isEmpty() || !timerTest.isEmpty()) {
        auto *macro = new OrvekMeasurementMacro(measurement, 0);
        if (!equation.isEmpty())
            macro->BuildFromEquation(equation);
        if (!timerTest.isEmpty())
            macro->BuildFromTimerTest(timerTest);
        return macro;
    }
    int measurementType = 4;
    OrvekMeasurementMacro *macro = CreateForType(element, type, measurement, measurementType);
    macro->mMeasurementType = measurementType;
    macro->ReadCommonAttributes(element);
    return macro;
}

// Inputs are kept as IDs here; the calculations use the macros in mInputMacros.
void OrvekMeasurementMacro::ReadCommonAttributes(const ZElementAttributes &element) {
    ForEachListedPart(element.Value(QLatin1String("Inputs")), [this](const QStringRef &input) {
        mInputIDs.append(ZElementAttributes::ToInt(input));
        return true;
    });
    int constants = 0;
    ForEachListedPart(element.Value(QLatin1String("Params")), [this, &constants](const QStringRef &param) {
        // The constants are a fixed array, so parameters past its end are ignored and parsing
        // stops there.
        if (constants >= sMaxConstants)
            return false;
        mConstants[constants++] = ZElementAttributes::ToDouble(param);
        return true;
    });
    double limits[2] = {};
    int limitCount = 0;
    ForEachListedPart(element.Value(QLatin1String("Limits")), [&limits, &limitCount](const QStringRef &limit) {
        limits[limitCount++] = ZElementAttributes::ToDouble(limit);
        // Stopping after the second part keeps the index inside the two-element array.
        return limitCount < 2;
    });
    // One limit alone is not applied: "5" leaves the macro unlimited, while "0,5" clamps to 0 and
    // 5.
    if (limitCount >= 2) {
        mHasLimits = true;
        mLowerLimit = limits[0];
        mUpperLimit = limits[1];
    }
}

// The calculation is dropped when parsing fails, so that DoCalc falls back to CalcProc, or to the
// detector if there is one, instead of running a half-built tree.
bool OrvekMeasurementMacro::BuildFromEquation(const QString &equation) {
    mCalc = std::make_unique<OrvekMacroCalc>(mMeasurement ? mMeasurement->GetOrvekSensor() : nullptr);
    if (mCalc->BuildCalculation(equation))
        return true;
    qDebug().noquote() << QStringLiteral("Failed to parse macro equation '%1'").arg(equation);
    mCalc.reset();
    return false;
}

bool OrvekMeasurementMacro::BuildFromTimerTest(const QString &test) {
    auto detector = std::make_unique<DigitalEventDetector>();
    detector->mMeasurement = mMeasurement;
    detector->SetTests(test);
    mDetector = std::move(detector);
    return true;
}

void OrvekMeasurementMacro::SetDetector(std::unique_ptr<DigitalEventDetector> detector) {
    mDetector = std::move(detector);
}

// Only the value is restored, and only from an element of type Constant; any other returns false
// and leaves the point alone.
bool OrvekMeasurementMacro::RestoreConstant(const QDomElement &element) {
    if (element.attribute(QStringLiteral("Type")) != QLatin1String("Constant"))
        return false;
    mPoint.y = element.attribute(QStringLiteral("Value")).toDouble();
    return true;
}

bool OrvekMeasurementMacro::ResetMacro() {
    if (mCalc)
        mCalc->Reset();
    if (mDetector) {
        mDetector->Restart();
        mDetector->ResolveChannels(true);
    }
    return true;
}

// The base macro has no calculation of its own, so a sample that reaches this gives no value.
void OrvekMeasurementMacro::CalcProc() {
    mValid = false;
}

// An input that is the macro itself is skipped, or this and HasRegularTimeInterval would call each
// other without end. A missing input counts as irregular; no inputs at all count as regular.
bool OrvekMeasurementMacro::AllInputsHaveRegularTimeInterval() {
    for (OrvekMeasurementMacro *input : std::as_const(mInputMacros)) {
        if (input == this)
            continue;
        if (!input || !input->HasRegularTimeInterval())
            return false;
    }
    return true;
}

bool OrvekMeasurementMacro::AllInputsHaveFirstValueOnTimeInterval() {
    for (OrvekMeasurementMacro *input : std::as_const(mInputMacros)) {
        if (input == this)
            continue;
        if (!input || !input->IsFirstValueOnInterval())
            return false;
    }
    return true;
}

// A detector rules out regular intervals, because its points carry the times of events.
bool OrvekMeasurementMacro::HasRegularTimeInterval() {
    if (mIrregular || !AllInputsHaveRegularTimeInterval() || mDetector)
        return false;
    return mCalc ? mCalc->HasRegularTimeInterval() : true;
}

bool OrvekMeasurementMacro::IsFirstValueOnInterval() {
    if (!AllInputsHaveFirstValueOnTimeInterval() || mDetector)
        return false;
    return mCalc ? mCalc->IsFirstValueOnInterval() : true;
}

bool OrvekMeasurementMacro::SetSmoothing(int count) {
    // A window past the largest one yields nothing rather than an unbounded ring.
    mSmoothingRefused = count > sMaxSmoothing;
    // Counts of 0 and 1 leave the ring empty, which DoCalc takes as no smoothing.
    mSmoothingRing.assign(count > 1 && !mSmoothingRefused ? size_t(count) : 0, ZPointEx<double>());
    return true;
}

void OrvekMeasurementMacro::SetPolynomialCalibration(std::unique_ptr<OrvekPolynomialOffsetCalibrationData> polynomial) {
    mPolynomial = std::move(polynomial);
    // The polynomial needs to know its macro, so the link is set on every replacement; passing
    // null removes the calibration.
    if (mPolynomial)
        mPolynomial->SetOwnerMacro(this);
}

void OrvekMeasurementMacro::SetCalibration(std::unique_ptr<OrvekCalibrationData> calibration) {
    mCalibration = std::move(calibration);
}

const unsigned char *OrvekMeasurementMacro::TakeRaw(int size) {
    Computation &c = sComputation;
    // Lengths are compared instead of forming a pointer past the end. With 3 bytes left a request
    // for 4 gives null and does not move the position.
    if (!c.mRaw || size < 0 || c.mRawEnd - c.mRaw < size)
        return nullptr;
    const unsigned char *bytes = c.mRaw;
    c.mRaw += size;
    return bytes;
}

void OrvekMeasurementMacro::DoCalc() {
    if (mDetector) {
        DigitalEventRecord *event = sComputation.mDigitalEvent;
        // Without a digital event in the sample the detector is not asked, and the result is
        // invalid.
        mValid = event && mDetector->TestEvent(*event);
        mPoint = ZPointEx<double>(mDetector->GetEventTime(), mDetector->mOutputValue);
    }
    // With a detector as well, the calculation starts from the detector's point and its answer
    // replaces the detector's validity.
    if (mCalc)
        mValid = mCalc->DoCalc(mPoint);
    else if (!mDetector)
        CalcProc();
    if (mSmoothingRefused)
        mValid = false;
    if (mChangeSign)
        mPoint.y = -mPoint.y;
    if (mValid) {
        if (mCalibration)
            mPoint.y = mCalibration->Apply(mPoint.y);
        // The correction uses the input macro's current point, so that macro must have been
        // calculated for this sample first.
        if (mPolynomial && mPolynomial->GetInputMacro())
            mPoint.y = mPolynomial->DoCal(mPoint.y, mPolynomial->GetInputMacro()->GetPoint().y);
        const size_t n = mSmoothingRing.size();
        // Discarded samples do not enter the ring, so they cannot distort later means.
        if (n >= 2 && !sComputation.mDiscardData) {
            mSmoothingRing[size_t(mSmoothingCounter) % n] = mPoint;
            ++mSmoothingCounter;
            // The ring must fill first: with a window of 5 the first four samples give nothing and
            // the fifth gives the first mean.
            if (mSmoothingCounter < int(n)) {
                mValid = false;
                return;
            }
            // With a window of 5 the counter falls from 10 to 5; both lead to slot 0, and 5 still
            // counts as a full ring.
            if (mSmoothingCounter >= 2 * int(n))
                mSmoothingCounter -= int(n); // the same ring slots, and no overflow
            // Times are averaged along with the values: samples at 1, 2, 3, 4 and 5 give a point
            // at 3, the middle of the window.
            ZPointEx<double> mean;
            for (const ZPointEx<double> &point : mSmoothingRing) {
                mean.x += point.x;
                mean.y += point.y;
            }
            mPoint = ZPointEx<double>(mean.x / double(n), mean.y / double(n));
        }
    }
    if (mHasLimits) {
        if (mPoint.y < mLowerLimit)
            mPoint.y = mLowerLimit;
        if (mPoint.y > mUpperLimit)
            mPoint.y = mUpperLimit;
    }
    // An internal measurement queues nothing, but its point remains for the macros that take it as
    // input.
    if (mValid && !sComputation.mDiscardData && !(mMeasurement && mMeasurement->IsInternal()))
        mQueue.AddData(mPoint);
}

// These cases depend on more than the block holds: the detector on each sample's event, the
// polynomial on its input's point at that sample, smoothing on the ring. DoCalcBlock has no step
// for them, so they go through DoCalc.
bool OrvekMeasurementMacro::CanDoCalcBlock() const {
    if (mDetector || mPolynomial || mSmoothingRefused || mSmoothingRing.size() >= 2)
        return false;
    return mCalc ? mCalc->CanCalcBlock(this) : CanCalcProcBlock();
}

// Call this only after CanDoCalcBlock has answered true. Nothing is queued here: the results stay
// in mBlock, and an empty block leaves the macro as it was.
void OrvekMeasurementMacro::DoCalcBlock(const BlockSamples &samples) {
    const int n = samples.mCount;
    if (n <= 0)
        return;
    mBlock.mX.resize(size_t(n));
    mBlock.mY.resize(size_t(n));
    mBlock.mValid.resize(size_t(n));
    double *x = mBlock.mX.data();
    double *y = mBlock.mY.data();
    unsigned char *valid = mBlock.mValid.data();
    if (mCalc) {
        for (int i = 0; i < n; ++i)
            x[i] = samples.TimeOf(i);
        const OrvekMacroOperation::BlockResult result = mCalc->CalcBlock(n, x);
        // The calculation may hand back the time array it was given; then there is nothing to
        // copy. Values and validity are copied because the pass below changes them in place.
        if (result.mX != x)
            std::copy_n(result.mX, n, x);
        std::copy_n(result.mY, n, y);
        std::copy_n(result.mValid, n, valid);
    } else {
        CalcProcBlock(samples);
    }
    // As DoCalc after the raw result: a sample without one keeps the last value at its own time,
    // the sign changes either way, calibration only on a result, limits either way.
    // memchr: the byte search std::find does one byte at a time.
    const bool allValid = !std::memchr(valid, 0, size_t(n));
    // When all samples are valid and no correction is set, the arrays are final already and the
    // pass is skipped.
    if (!allValid || mChangeSign || mCalibration || mHasLimits) {
        // Starting from the point of the previous block carries its value over the border: after
        // 2.0, a block of invalid, 3.0, invalid becomes 2.0, 3.0, 3.0 if there are no corrections.
        double last = mPoint.y;
        for (int i = 0; i < n; ++i) {
            double value = y[i];
            if (!valid[i]) {
                x[i] = samples.TimeOf(i);
                value = last;
            }
            if (mChangeSign)
                value = -value;
            if (valid[i] && mCalibration)
                value = mCalibration->Apply(value);
            if (mHasLimits) {
                if (value < mLowerLimit)
                    value = mLowerLimit;
                if (value > mUpperLimit)
                    value = mUpperLimit;
            }
            y[i] = value;
            last = value;
        }
    }
    mPoint = ZPointEx<double>(x[n - 1], y[n - 1]);
    mValid = valid[n - 1] != 0;
    if (mCalc) {
        // The tree's operations keep the last sample's points, as after DoCalc; the inputs hold
        // theirs already.
        ZPointEx<double> scratch(samples.TimeOf(n - 1), 0.0);
        mCalc->DoCalc(scratch);
    }
}

// Follows the first inputs back to the source and builds the line from this macro's value to the
// source's: source = value * scale + offset. A conversion with slope 2 and offset 10 gives 0.5 and
// -5, so 30 leads back to 10. A macro without inputs gives its own measurement with 1 and 0.
OrvekMeasurement *OrvekMeasurementMacro::GetRootMeasurement(double *scale, double *offset) const {
    double mapScale = 1.0;
    double mapOffset = 0.0;
    const OrvekMeasurementMacro *current = this;
    while (!current->mInputMacros.isEmpty()) {
        double m = 1.0;
        double b = 0.0;
        const OrvekMeasurementMacro *next = current->mInputMacros.first();
        const std::type_info &type = typeid(*current);
        if (type == typeid(OrvekMacroSimpleCal)) {
            const double *c = current->mConstants;
            // The line runs through the two calibration points: (1, 10) and (3, 50) give slope 20
            // and offset -10. Equal inputs divide by zero, and the test for finite values below
            // then ends the search.
            m = (c[3] - c[1]) / (c[2] - c[0]);
            b = c[1] - c[0] * m;
        } else if (type == typeid(OrvekMacroLinearConv)) {
            m = current->mConstants[0];
            b = current->mConstants[1];
        } else if (type == typeid(OrvekMacroSelect)) {
            // A selection passes its value on unchanged, so slope 1 and offset 0 stay and only the
            // path follows the selected input.
            next = static_cast<const OrvekMacroSelect *>(current)->GetSelected();
        } else {
            // Other macros are not treated as a straight line, so no scale and offset could
            // describe the way back.
            return nullptr;
        }
        // A flat or undefined step cannot be inverted: a trigger level through it would be
        // infinite or NaN.
        if (!next || m == 0.0 || !std::isfinite(m) || !std::isfinite(b))
            return nullptr;
        // Each step solves y = m * x + b for x and applies that to the line found so far.
        mapOffset = (mapOffset - b) / m;
        mapScale = mapScale / m;
        current = next;
    }
    // Either pointer may be null if the caller does not need it. When the search fails, both
    // targets keep their old values.
    if (scale)
        *scale = mapScale;
    if (offset)
        *offset = mapOffset;
    return current->mMeasurement;
}
