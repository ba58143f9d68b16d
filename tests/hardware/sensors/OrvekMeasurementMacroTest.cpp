/*
 * Builds sensor macros from one-line XML attribute strings and checks the class the factory picks,
 * the settings it reads, the values that DoCalc produces and the way a conversion chain maps back
 * to its raw measurement. DoCalc takes the raw bytes and sample time from the static sComputation,
 * lets the macro's CalcProc set a point, then applies sign, calibration, smoothing and limits.
 * Because sComputation is shared by every macro, a test that changes it puts it back before it
 * ends. Where a result can be computed independently, a Python script run through RunPython
 * supplies the expected numbers.
 */
#include "hardware/sensors/OrvekMeasurementMacro.h"

#include "hardware/sensors/OrvekCalibrationData.h"
#include "hardware/sensors/OrvekMacros.h"

#include "base/MessageCapture.h"
#include "base/PythonRunner.h"
#include "hardware/sensors/SensorTestSupport.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <cmath>
#include <random>
#include <typeindex>

namespace {

// Takes ownership of the macro that the factory returns as a plain pointer. The XML element lives
// only for the duration of this call, so tests use the macro after its element is gone.
std::unique_ptr<OrvekMeasurementMacro> Build(const QString &attributes,
                                             OrvekMeasurement *measurement = nullptr) {
    const MeasurementElement xml(attributes);
    return std::unique_ptr<OrvekMeasurementMacro>(
        OrvekMeasurementMacro::BuildMacroFromDatasheet(xml.element, measurement));
}

// A macro whose raw result a test sets.
class ScriptedMacro : public OrvekMeasurementMacro {
public:
    ScriptedMacro()
        : OrvekMeasurementMacro(nullptr, 0) {}
    // DoCalc reaches this override for the raw result and then post-processes what it leaves in
    // mValid and mPoint. The scripted point isn't consumed, so a second DoCalc without a call to
    // Next computes from the same values again.
    void CalcProc() override {
        mValid = mNextValid;
        mPoint = mNext;
    }
    void Next(double x, double y, bool valid = true) {
        mNext = ZPointEx<double>(x, y);
        mNextValid = valid;
    }
    ZPointEx<double> mNext;
    bool mNextValid = true;
};

} // namespace

// Each row gives the attributes and the exact class, raw byte count and measurement type number
// they must lead to.
TEST(OrvekMeasurementMacroFactory, ClassRawSizeAndTypeOfEachRow) {
    struct Row {
        const char *attributes;
        std::type_index type;
        int rawSize, measurementType;
    };
    // For RawDigital, DataSize is partly a code and not a byte count: 5 selects the four-byte
    // float, so its raw size is 4. An unsupported size such as 3 or 127 gives OrvekMacroNone but
    // is still reported as the raw size, while 128, -1 and 2147483647 come back as 0. Text that
    // isn't a number counts as 0, so TwosComp="x" keeps the unsigned decoder and Visible="no"
    // hides the derivative. Type names are case sensitive.
    const Row rows[] = {
        {R"(Type="Direct")", typeid(OrvekMacroDirect4), 4, 0},
        {R"(Type="RawAnalog" DataSize="1")", typeid(OrvekMacroRawAnalog1), 1, 1},
        {R"(Type="RawAnalog" DataSize="2")", typeid(OrvekMacroRawAnalog2), 2, 1},
        {R"(Type="RawAnalog" DataSize="4")", typeid(OrvekMacroRawAnalog4), 4, 1},
        {R"(Type="RawAnalog" DataSize="3")", typeid(OrvekMacroNone), 3, 1},
        {R"(Type="RawDigital" DataSize="0")", typeid(OrvekMacroRawDigital0), 0, 2},
        {R"(Type="RawDigital" DataSize="1")", typeid(OrvekMacroRawDigital1), 1, 2},
        {R"(Type="RawDigital" DataSize="2")", typeid(OrvekMacroRawDigital2), 2, 2},
        {R"(Type="RawDigital" DataSize="2" TwosComp="1")", typeid(OrvekMacroRaw2sComp2), 2, 2},
        {R"(Type="RawDigital" DataSize="2" TwosComp="x")", typeid(OrvekMacroRawDigital2), 2, 2},
        {R"(Type="RawDigital" DataSize="4")", typeid(OrvekMacroRawDigital4), 4, 2},
        {R"(Type="RawDigital" DataSize="5")", typeid(OrvekMacroRawFloat4), 4, 2},
        {R"(Type="RawDigital" DataSize="8")", typeid(OrvekMacroRawFloat8), 8, 2},
        {R"(Type="RawDigital" DataSize="7")", typeid(OrvekMacroNone), 7, 2},
        {R"(Type="RawDigital" DataSize="127")", typeid(OrvekMacroNone), 127, 2},
        {R"(Type="RawDigital" DataSize="128")", typeid(OrvekMacroNone), 0, 2},
        {R"(Type="RawAnalog" DataSize="-1")", typeid(OrvekMacroNone), 0, 1},
        {R"(Type="RawAnalog" DataSize="2147483647")", typeid(OrvekMacroNone), 0, 1},
        {R"(Type="UserCal")", typeid(OrvekMacroSimpleCal), 0, 7},
        {R"(Type="FactoryCal")", typeid(OrvekMacroSimpleCal), 0, 3},
        {R"(Type="Rate")", typeid(OrvekMacroRate), 0, 4},
        {R"(Type="USoundPos")", typeid(OrvekMacroUSoundPos), 0, 4},
        {R"(Type="RotaryPos")", typeid(OrvekMacroRotaryPos), 0, 4},
        {R"(Type="Derivative")", typeid(OrvekMacroDerivative), 0, 4},
        {R"(Type="Derivative" Visible="0")", typeid(OrvekMacroNone), 0, 4},
        {R"(Type="Derivative" Visible="no")", typeid(OrvekMacroNone), 0, 4},
        {R"(Type="Absorbance")", typeid(OrvekMacroAbsorbance), 0, 4},
        {R"(Type="LinearConv")", typeid(OrvekMacroLinearConv), 0, 4},
        {R"(Type="Temperature")", typeid(OrvekMacroTemperature), 0, 4},
        {R"(Type="KQTemperature")", typeid(OrvekMacroKQTemperature), 0, 4},
        {R"(Type="Period")", typeid(OrvekMacroPeriod), 0, 4},
        {R"(Type="TwoInputCombo")", typeid(OrvekMacro2InCombo), 0, 8},
        {R"(Type="TwoInputVector")", typeid(OrvekMacro2InVector), 0, 8},
        {R"(Type="ThreeInputVector")", typeid(OrvekMacro3InVector), 0, 8},
        {R"(Type="Select")", typeid(OrvekMacroSelect), 0, 4},
        {R"(Type="Constant" Value="2.5")", typeid(OrvekMacroConstant), 0, 4},
        {R"(Type="rawanalog" DataSize="2")", typeid(OrvekMacroNone), 0, 4},
        {R"()", typeid(OrvekMacroNone), 0, 4},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.attributes);
        // A new capture for each row, made before the build, keeps one row's messages from being
        // counted in the next.
        MessageCapture capture;
        const auto macro = Build(QString::fromLatin1(row.attributes));
        ASSERT_NE(macro, nullptr);
        // typeid on the dereferenced pointer gives the dynamic class, so a subclass of the
        // expected class would fail here, which a dynamic_cast would let through.
        EXPECT_EQ(std::type_index(typeid(*macro)), row.type);
        EXPECT_EQ(macro->GetRawSize(), row.rawSize);
        // Being a raw data macro depends only on the size: the OrvekMacroNone made for DataSize 3
        // counts as raw although it has no decoder.
        EXPECT_EQ(macro->IsRawDataMacro(), row.rawSize != 0);
        EXPECT_EQ(macro->GetMeasurementType(), row.measurementType);
        const bool unrecognized =
            capture.Texts().filter(QStringLiteral("Unrecognized measurement type")).size() == 1;
        // The message belongs to type names the factory doesn't know. A known type with an
        // unsupported size, such as RawAnalog with 3 bytes, yields OrvekMacroNone without it.
        EXPECT_EQ(unrecognized, QByteArray(row.attributes).contains("rawanalog") || row.attributes[0] == 0);
    }
    // The constant can be read straight after the build, with no DoCalc before it.
    EXPECT_EQ(Build(QStringLiteral(R"(Type="Constant" Value="2.5")"))->GetPoint().y, 2.5);
}

TEST(OrvekMeasurementMacroFactory, CommonAttributes) {
    const auto macro = Build(QStringLiteral(
        R"(Type="LinearConv" Inputs="3,,1,x" Params="1,,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17" Limits="0,10")"));
    // Empty list items are skipped and items that aren't numbers read as 0, so "3,,1,x" gives
    // three inputs and not four.
    EXPECT_EQ(macro->GetInputIDs(), (QList<int>{3, 1, 0}));
    // Params skips the empty item as well. If it were kept as 0, constant 1 would be 0 here
    // instead of 2 and each later value would sit one place too far along.
    for (int i = 0; i < OrvekMeasurementMacro::sMaxConstants; ++i)
        EXPECT_EQ(macro->GetConstant(i), i + 1.0) << i; // the 17th value is dropped
    EXPECT_TRUE(macro->HasLimits());
    EXPECT_EQ(macro->GetUpperLimit(), 10.0);
    // Limits need both numbers; a single one leaves the macro without limits.
    EXPECT_FALSE(Build(QStringLiteral(R"(Type="LinearConv" Limits="5")"))->HasLimits());

    // An equation or a timer test makes a plain macro of no measurement type.
    MessageCapture quiet;
    const auto equation = Build(QStringLiteral(R"(Type="Direct" Equation="[1]*2")"));
    EXPECT_EQ(std::type_index(typeid(*equation)), std::type_index(typeid(OrvekMeasurementMacro)));
    EXPECT_EQ(equation->GetMeasurementType(), -1);
    EXPECT_EQ(equation->GetRawSize(), 0);

    // RestoreConstant reads the value again from an element of type Constant. Given another type
    // it returns false and keeps the value it had, so 343 survives the Direct element.
    const auto constant = Build(QStringLiteral(R"(Type="Constant" Value="1")"));
    EXPECT_TRUE(constant->RestoreConstant(
        MeasurementElement(QStringLiteral(R"(Type="Constant" Value="343")")).element));
    EXPECT_EQ(constant->GetPoint().y, 343.0);
    EXPECT_FALSE(
        constant->RestoreConstant(MeasurementElement(QStringLiteral(R"(Type="Direct" Value="1")")).element));
    EXPECT_EQ(constant->GetPoint().y, 343.0);
}

// The sensor ID decides two separate things: whether a user calibration is delayed and whether a
// rotary position is event driven. Sensor 2050 has only the second, so neither can be derived from
// the other.
TEST(OrvekMeasurementMacroFactory, SettingsThatDependOnTheSensor) {
    const struct {
        int sensorID;
        bool delayed, eventDriven;
    } cases[] = {{207, true, true}, {21013, true, true}, {2050, false, true}, {1, false, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sensorID);
        IDSensor sensor(c.sensorID);
        OrvekMeasurement measurement;
        // The sensor is attached before any macro is built, because the factory is handed only the
        // measurement and has no other way to the sensor's ID.
        measurement.SetSensor(&sensor);
        // With the empty item skipped the flags are 1, 0, 0, 1. If it were kept, flag 3 would be
        // the second 0 and the check for it below would fail.
        const auto user = Build(QStringLiteral(R"(Type="UserCal" CalFlags="1,0,,0,1")"), &measurement);
        // The cast is unchecked and relies on UserCal and FactoryCal both producing
        // OrvekMacroSimpleCal, which the table in the first test pins down.
        const auto *cal = static_cast<OrvekMacroSimpleCal *>(user.get());
        EXPECT_EQ(cal->IsDelayed(), c.delayed);
        EXPECT_FALSE(cal->IsFactory());
        EXPECT_TRUE(cal->GetCalFlag(0));
        EXPECT_FALSE(cal->GetCalFlag(2));
        EXPECT_TRUE(cal->GetCalFlag(3));
        const auto factory = Build(QStringLiteral(R"(Type="FactoryCal")"), &measurement);
        // A factory calibration isn't delayed for any of these sensors, even those whose user
        // calibration is.
        EXPECT_FALSE(static_cast<OrvekMacroSimpleCal *>(factory.get())->IsDelayed());
        EXPECT_TRUE(static_cast<OrvekMacroSimpleCal *>(factory.get())->IsFactory());
        const auto rotary = Build(QStringLiteral(R"(Type="RotaryPos")"), &measurement);
        EXPECT_EQ(static_cast<OrvekMacroRotaryPos *>(rotary.get())->IsEventDriven(), c.eventDriven);
        EXPECT_EQ(rotary->HasRegularTimeInterval(), !c.eventDriven);
    }
    // Three flags are no flags.
    const auto three = Build(QStringLiteral(R"(Type="UserCal" CalFlags="1,1,1")"));
    EXPECT_FALSE(static_cast<OrvekMacroSimpleCal *>(three.get())->GetCalFlag(0));

    // K is the parameter times 1000, and the thresholds are fixed fractions of K cut down to whole
    // numbers: 15 gives 15000, and 0.26492208174 of that is 3973.83, stored as 3973. K is capped
    // at 1000000000000, which is why 1e300 gives a finite result and why the fields need 64 bits.
    // A parameter of nan counts as 0.
    const struct {
        const char *params;
        qint64 k, t1, t2, t3;
    } thermistors[] = {{"15", 15000, 11490, 3973, 959},
                       {"", 0, 0, 0, 0},
                       {"1e300", 1000000000000, 766027140851, 264922081740, 63933352054},
                       {"nan", 0, 0, 0, 0}};
    for (const auto &t : thermistors) {
        SCOPED_TRACE(t.params);
        const auto macro =
            Build(QStringLiteral(R"(Type="Temperature" Params="%1")").arg(QLatin1String(t.params)));
        const auto *temperature = static_cast<OrvekMacroTemperature *>(macro.get());
        EXPECT_EQ(temperature->GetK(), t.k);
        EXPECT_EQ(temperature->GetThreshold(0), t.t1);
        EXPECT_EQ(temperature->GetThreshold(1), t.t2);
        EXPECT_EQ(temperature->GetThreshold(2), t.t3);
    }
}

// Fixes the order of the steps after the raw result: sign first, then calibration, then limits.
TEST(OrvekMeasurementMacro, PostProcessingOfOneSample) {
    struct Case {
        const char *name;
        double scale, offset; // no calibration when scale is 0
        bool changeSign;
        const char *limits;
        double raw, expected;
    };
    // The numbers are chosen so that another order would show. Raw 3 with a sign change gives -3 *
    // 2 + 1 = -5, whereas calibrating first would give -7. Raw 6 becomes 13 and is cut to 10,
    // whereas limiting first would let 6 through and end at 13.
    const Case cases[] = {
        {"calibration", 2, 1, false, "", 3, 7},
        {"sign, then calibration", 2, 1, true, "", 3, -5},
        {"lower limit", 0, 0, false, "0,10", -3, 0},
        {"upper limit", 0, 0, false, "0,10", 12, 10},
        {"limits after calibration", 2, 1, false, "0,10", 6, 10},
        {"nothing", 0, 0, false, "", 4.5, 4.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A constant macro yields its value every time.
        const auto macro = Build(QStringLiteral(R"(Type="Constant" Value="%1" Limits="%2")")
                                     .arg(c.raw)
                                     .arg(QLatin1String(c.limits)));
        // Calibration is optional, and the rows without one run with no calibration object at all
        // instead of an identity one.
        if (c.scale != 0)
            macro->SetCalibration(std::make_unique<OrvekCalibrationData>(c.scale, c.offset));
        macro->SetChangeSign(c.changeSign);
        macro->DoCalc();
        EXPECT_TRUE(macro->IsValid());
        EXPECT_EQ(macro->GetPoint().y, c.expected);
    }
    // An invalid result is still negated and limited, but never calibrated.
    ScriptedMacro invalid;
    // Calibrating the negated point would give -3 * 2 + 1 = -5, so the -3 expected below shows
    // that this step was skipped.
    invalid.SetCalibration(std::make_unique<OrvekCalibrationData>(2, 1));
    invalid.SetChangeSign(true);
    invalid.Next(0, 3, false);
    invalid.DoCalc();
    EXPECT_FALSE(invalid.IsValid());
    EXPECT_EQ(invalid.GetPoint().y, -3.0);
}

// With a window of four, the times are averaged along with the values, and the result stays
// invalid until four points have arrived.
TEST(OrvekMeasurementMacro, SmoothingAveragesTheLastPoints) {
    ScriptedMacro macro;
    macro.SetSmoothing(4);
    const double ys[] = {1, 2, 3, 4, 10, 20};
    QList<bool> valid;
    QList<ZPointEx<double>> points;
    for (int i = 0; i < 6; ++i) {
        macro.Next(i, ys[i]);
        macro.DoCalc();
        valid << macro.IsValid();
        points << macro.GetPoint();
    }
    EXPECT_EQ(valid, (QList<bool>{false, false, false, true, true, true}));
    // The first full window has times 0 to 3 and values 1 to 4, so the means are 1.5 and 2.5. The
    // next one drops the oldest point: (2 + 3 + 4 + 10) / 4 = 4.75, and then (3 + 4 + 10 + 20) / 4
    // = 9.25.
    EXPECT_EQ(points[3], ZPointEx<double>(1.5, 2.5));
    EXPECT_EQ(points[4], ZPointEx<double>(2.5, 4.75));
    EXPECT_EQ(points[5], ZPointEx<double>(3.5, 9.25));

    // A one-shot computation neither fills the ring nor waits for it.
    OrvekMeasurementMacro::sComputation.mDiscardData = true;
    macro.Next(9, 100);
    macro.DoCalc();
    // The flag is static and would otherwise stay on for every later computation, in this test and
    // in others.
    OrvekMeasurementMacro::sComputation.mDiscardData = false;
    EXPECT_TRUE(macro.IsValid());
    // Averaged with the last three points, the result would have been (4 + 10 + 20 + 100) / 4 =
    // 33.5.
    EXPECT_EQ(macro.GetPoint().y, 100.0);

    // Past the largest window nothing comes out, and no ring is kept.
    macro.SetSmoothing(100000);
    EXPECT_EQ(macro.GetSmoothing(), 0);
    macro.Next(10, 1);
    macro.DoCalc();
    EXPECT_FALSE(macro.IsValid());
    // A window of one is full after a single point, so the next DoCalc is valid at once. It reuses
    // the point set before the change.
    macro.SetSmoothing(1);
    macro.DoCalc();
    EXPECT_TRUE(macro.IsValid());
}

// Random samples through sign, calibration, smoothing and limits: the running mean of the times and
// of the calibrated values is numpy's 'valid' convolution with a flat window, then clipped.
TEST(OrvekMeasurementMacro, SmoothingAgreesWithNumpy) {
    // The script prints one line for each window length with eight fields separated by spaces: n,
    // sign, scale, offset, then the lists t, y, xs and ys joined by commas. repr writes enough
    // digits for a double to be read back exactly, and the seed keeps the samples the same from
    // run to run. A 'valid' convolution of 300 samples has 300 - n + 1 results, for example 296
    // for n = 5.
    const QString script = QStringLiteral(R"(
import numpy as np
rng = np.random.default_rng(35)
for n, sign in ((2, False), (5, True), (16, False), (33, True)):
    t = np.cumsum(rng.uniform(0.001, 2, 300))
    y = rng.normal(0, 40, 300)
    scale, offset = rng.uniform(0.5, 3), rng.uniform(-10, 10)
    v = (-y if sign else y) * scale + offset
    w = np.ones(n) / n
    xs = np.convolve(t, w, 'valid')
    ys = np.clip(np.convolve(v, w, 'valid'), -25, 30)
    row = lambda a: ','.join(repr(float(x)) for x in a)
    print(n, int(sign), repr(scale), repr(offset), row(t), row(y), row(xs), row(ys))
)");
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out)) << out.toStdString();
    const QList<QByteArray> lines = out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 4);
    const auto numbers = [](const QByteArray &text) {
        QVector<double> values;
        for (const QByteArray &item : text.split(','))
            values << item.toDouble();
        return values;
    };
    for (const QByteArray &line : lines) {
        const QList<QByteArray> f = line.split(' ');
        ASSERT_EQ(f.size(), 8);
        const int n = f[0].toInt();
        SCOPED_TRACE(n);
        const QVector<double> t = numbers(f[4]), y = numbers(f[5]), xs = numbers(f[6]), ys = numbers(f[7]);
        // The eight-byte decoder takes a double as it lies in memory, so the samples can be fed in
        // without any conversion and rounding comes only from the processing under test.
        const auto macro = Build(QStringLiteral(R"(Type="RawDigital" DataSize="8" Limits="-25,30")"));
        macro->SetChangeSign(f[1] == "1");
        macro->SetCalibration(std::make_unique<OrvekCalibrationData>(f[2].toDouble(), f[3].toDouble()));
        ASSERT_TRUE(macro->SetSmoothing(n));
        // Counts the valid results and indexes the numpy lists. It hides the script's output of
        // the same name, which has already been split into lines.
        int out = 0;
        for (int i = 0; i < t.size(); ++i) {
            // The raw range is set anew for each sample and covers exactly the eight bytes of that
            // double.
            OrvekMeasurementMacro::sComputation.mRaw = reinterpret_cast<const unsigned char *>(&y[i]);
            OrvekMeasurementMacro::sComputation.mRawEnd = OrvekMeasurementMacro::sComputation.mRaw + 8;
            OrvekMeasurementMacro::sComputation.mSampleTime = t[i];
            macro->DoCalc();
            // The window fills with sample n - 1, counted from 0; from then on each sample yields
            // one result.
            ASSERT_EQ(macro->IsValid(), i >= n - 1) << i;
            if (!macro->IsValid())
                continue;
            ASSERT_LT(out, xs.size());
            // Times are positive, so a purely relative tolerance works for x. The averaged values
            // can lie near zero, where a relative bound would shrink to nothing, so the next check
            // never uses a scale below 1.
            EXPECT_NEAR(macro->GetPoint().x, xs[out], 1e-12 * std::fabs(xs[out])) << i;
            EXPECT_NEAR(macro->GetPoint().y, ys[out], 1e-12 * std::max(1.0, std::fabs(ys[out]))) << i;
            ++out;
        }
        EXPECT_EQ(out, xs.size());
    }
    // The raw pointers still refer to the vector y of the last pass, which no longer exists.
    // Resetting the shared state keeps later tests from reading through them.
    OrvekMeasurementMacro::sComputation = OrvekMeasurementMacro::Computation();
}

// The decoders against Python's struct on random samples.
TEST(OrvekMeasurementMacro, RawDecodersAgreeWithStruct) {
    // The second part is a Python expression in v, the unpacked number. Direct divides by 65536,
    // so the bytes 00 00 01 00, which are 65536 in little-endian order, decode to 1.0. A two-byte
    // analog value of 32768 decodes to 10.
    const struct {
        const char *attributes, *format; // format: struct code, then the Python scaling
    } decoders[] = {
        {R"(Type="RawDigital" DataSize="1")", "<B|v"},
        {R"(Type="RawDigital" DataSize="2")", "<H|v"},
        {R"(Type="RawDigital" DataSize="2" TwosComp="1")", "<h|v"},
        {R"(Type="RawDigital" DataSize="4")", "<i|v"},
        {R"(Type="RawDigital" DataSize="5")", "<f|v"},
        {R"(Type="RawDigital" DataSize="8")", "<d|v"},
        {R"(Type="RawAnalog" DataSize="1")", "<B|v*10/512"},
        {R"(Type="RawAnalog" DataSize="2")", "<H|v*10/32768"},
        {R"(Type="RawAnalog" DataSize="4")", "<i|v*10/1073741824"},
        {R"(Type="Direct")", "<i|v/65536"},
    };
    // One seeded generator serves the whole table, so the bytes a decoder sees depend on the rows
    // before it. Adding or reordering rows changes the samples of those that follow.
    std::mt19937 random(35);
    for (const auto &d : decoders) {
        SCOPED_TRACE(d.attributes);
        const auto macro = Build(QString::fromLatin1(d.attributes));
        const int size = macro->GetRawSize();
        QByteArray samples;
        for (int i = 0; i < 64 * size; ++i)
            samples.append(char(random() & 0xFF));
        const QStringList format = QString::fromLatin1(d.format).split(QLatin1Char('|'));
        QByteArray out;
        // The samples travel as hex text in the first argument and the struct code in the second,
        // while the scaling expression is pasted into the script in place of %1.
        ASSERT_TRUE(RunPython(QStringLiteral("import struct, sys\n"
                                             "data = bytes.fromhex(sys.argv[1])\n"
                                             "n = struct.calcsize(sys.argv[2])\n"
                                             "for i in range(0, len(data), n):\n"
                                             "    v = struct.unpack(sys.argv[2], data[i:i + n])[0]\n"
                                             "    print(repr(float(%1)))\n")
                                  .arg(format[1]),
                              &out, {QString::fromLatin1(samples.toHex()), format[0]}))
            << out.toStdString();
        const QList<QByteArray> lines = out.trimmed().split('\n');
        // Also checks GetRawSize against the struct code. If the macro claimed four bytes where
        // the code has two, Python would print 128 lines.
        ASSERT_EQ(lines.size(), 64);
        // The range is set once for all 64 samples. Each DoCalc has to move mRaw on by the size of
        // its sample, or the second value would already be wrong.
        OrvekMeasurementMacro::sComputation.mRaw =
            reinterpret_cast<const unsigned char *>(samples.constData());
        OrvekMeasurementMacro::sComputation.mRawEnd =
            OrvekMeasurementMacro::sComputation.mRaw + samples.size();
        for (int i = 0; i < 64; ++i) {
            OrvekMeasurementMacro::sComputation.mSampleTime = i;
            macro->DoCalc();
            ASSERT_TRUE(macro->IsValid());
            EXPECT_EQ(macro->GetPoint().x, i);
            const double expected = lines[i].toDouble();
            // Random bytes can form a NaN in the float formats, and NaN doesn't compare equal even
            // to itself. The other values can be compared exactly, because repr loses nothing and
            // the scalings divide by powers of two.
            if (std::isnan(expected))
                EXPECT_TRUE(std::isnan(macro->GetPoint().y));
            else
                EXPECT_EQ(macro->GetPoint().y, expected) << i;
        }
        // The sample is used up: the next decode reads nothing past it.
        macro->DoCalc();
        EXPECT_FALSE(macro->IsValid());
    }
    // The samples buffer of the last decoder is gone by now, so the shared pointers into it must
    // not be left behind.
    OrvekMeasurementMacro::sComputation = OrvekMeasurementMacro::Computation();
}

TEST(OrvekMeasurementMacro, RootMeasurementOfConversionChains) {
    OrvekMeasurement rawMeasurement;
    const auto raw = Build(QStringLiteral(R"(Type="RawDigital" DataSize="2")"), &rawMeasurement);
    // The parameters are two points, (0, 10) and (1, 30), which give y = 20x + 10.
    // GetRootMeasurement reports the inverse, x = 0.05y - 0.5, along with the measurement at the
    // start of the chain.
    const auto cal = Build(QStringLiteral(R"(Type="UserCal" Params="0,10,1,30")"));
    cal->SetInputMacros({raw.get()});
    // Neither 7 is a possible result, so a value that was never written would show up.
    double scale = 7, offset = 7;
    EXPECT_EQ(cal->GetRootMeasurement(&scale, &offset), &rawMeasurement);
    EXPECT_DOUBLE_EQ(scale, 0.05);
    EXPECT_DOUBLE_EQ(offset, -0.5);
    // A raw macro is its own root, and the map back is the identity.
    EXPECT_EQ(raw->GetRootMeasurement(&scale, &offset), &rawMeasurement);
    EXPECT_EQ(scale, 1.0);
    EXPECT_EQ(offset, 0.0);

    // Steps that cannot be followed or inverted give null and leave scale and offset alone.
    const struct {
        const char *attributes;
    } stops[] = {{R"(Type="LinearConv" Params="0,3")"},  // flat: a trigger level would be infinite
                 {R"(Type="UserCal" Params="1,2,1,3")"}, // both points at one input: not finite
                 {R"(Type="Select")"},                   // nothing selected
                 {R"(Type="Absorbance")"}};
    for (const auto &s : stops) {
        SCOPED_TRACE(s.attributes);
        const auto macro = Build(QString::fromLatin1(s.attributes));
        macro->SetInputMacros({raw.get()});
        scale = offset = 7;
        EXPECT_EQ(macro->GetRootMeasurement(&scale, &offset), nullptr);
        EXPECT_EQ(scale, 7.0);
        EXPECT_EQ(offset, 7.0);
    }
    const auto select = Build(QStringLiteral(R"(Type="Select")"));
    select->SetInputMacros({cal.get(), raw.get()});
    // The index counts from 0, so with two inputs 2 is already one too far.
    static_cast<OrvekMacroSelect *>(select.get())->SetIndex(2); // out of range: still nothing
    // Both result pointers may be null when only the root is wanted.
    EXPECT_EQ(select->GetRootMeasurement(nullptr, nullptr), nullptr);
    // Index 1 is the raw macro itself, hence scale 1; following the calibration at index 0 would
    // have given 0.05.
    static_cast<OrvekMacroSelect *>(select.get())->SetIndex(1);
    EXPECT_EQ(select->GetRootMeasurement(&scale, &offset), &rawMeasurement);
    EXPECT_EQ(scale, 1.0);
}

// Random chains of two-point and linear conversions: the map back to the root is the inverse of
// the chain's composed map, as numpy.polyfit finds it.
TEST(OrvekMeasurementMacro, RootMeasurementAgreesWithPolyfit) {
    // Each chain has one to four steps. Calibration points closer than 0.1 in either coordinate
    // are drawn again and linear gains stay at least 0.2 away from zero, so that every step can be
    // inverted with little rounding error. polyfit finds y = a * x + b for the whole chain, and
    // the expected scale and offset are 1 / a and -b / a.
    const QString script = QStringLiteral(R"(
import numpy as np
rng = np.random.default_rng(36)
for chain in range(40):
    steps = []
    for k in range(rng.integers(1, 5)):
        if rng.integers(2):
            c = rng.uniform(-5, 5, 4)
            while abs(c[2] - c[0]) < 0.1 or abs(c[3] - c[1]) < 0.1:
                c = rng.uniform(-5, 5, 4)
            steps.append(('UserCal', list(c)))
        else:
            c = [rng.uniform(0.2, 3) * rng.choice([-1, 1]), rng.uniform(-5, 5)]
            steps.append(('LinearConv', c))
    x = np.linspace(-1, 1, 11)
    y = x.copy()
    for kind, c in steps:
        if kind == 'UserCal':
            m = (c[3] - c[1]) / (c[2] - c[0])
            y = m * y + c[1] - c[0] * m
        else:
            y = c[0] * y + c[1]
    a, b = np.polyfit(x, y, 1)
    print(';'.join(kind + ':' + ','.join(repr(float(v)) for v in c) for kind, c in steps), repr(1 / a), repr(-b / a))
)");
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out)) << out.toStdString();
    const QList<QByteArray> lines = out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 40);
    OrvekMeasurement root;
    for (const QByteArray &line : lines) {
        SCOPED_TRACE(line.toStdString());
        const QList<QByteArray> fields = line.split(' ');
        // The vector owns the macros through pointers, so they stay where they are when it grows
        // and the input pointers between the steps remain valid.
        std::vector<std::unique_ptr<OrvekMeasurementMacro>> chain;
        chain.push_back(Build(QStringLiteral(R"(Type="RawDigital" DataSize="1")"), &root));
        for (const QByteArray &step : fields[0].split(';')) {
            const QList<QByteArray> kindAndParams = step.split(':');
            chain.push_back(Build(
                QStringLiteral(R"(Type="%1" Params="%2")")
                    .arg(QString::fromLatin1(kindAndParams[0]), QString::fromLatin1(kindAndParams[1]))));
            // Each step takes the one before it as its only input, back to the raw macro in
            // chain[0], which is the one that knows the root measurement.
            chain.back()->SetInputMacros({chain[chain.size() - 2].get()});
        }
        double scale = 0, offset = 0;
        ASSERT_EQ(chain.back()->GetRootMeasurement(&scale, &offset), &root);
        const double expectedScale = fields[1].toDouble();
        const double expectedOffset = fields[2].toDouble();
        // The scale is never zero, so a relative tolerance is enough. An offset can come close to
        // zero and therefore gets a floor of 1.
        EXPECT_NEAR(scale, expectedScale, 1e-12 * std::fabs(expectedScale));
        EXPECT_NEAR(offset, expectedOffset, 1e-12 * std::max(1.0, std::fabs(expectedOffset)));
    }
}
