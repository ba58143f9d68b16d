/*
 * Checks the macros that turn raw sensor samples into physical values. A small harness builds a
 * macro from a datasheet attribute string, connects constant inputs to it and runs one sample at a
 * time: points and validity are set, DoCalc runs, then the result is read. Stateless conversions
 * are compared with hand-worked numbers, with numpy on random input and with a thermistor table.
 * Conversions that remember earlier samples are stepped through in a fixed order, since their
 * results depend on it. Those steps also write the static sComputation, which has to be put back
 * to its default afterwards.
 */
#include "hardware/sensors/OrvekMacros.h"

#include "hardware/sensors/OrvekMeasurementMacro.h"

#include "base/PythonRunner.h"
#include "hardware/sensors/SensorTestSupport.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <cmath>
#include <random>

namespace {

// Inputs whose points a test sets, feeding one conversion macro built by the factory.
struct Conversion {
    // The null measurement matters for UserCal: built this way it answers for the current sample,
    // while the one built with a measurement in StatefulConversions lags by one. The input count
    // has to suit the macro type, for instance 2 for TwoInputCombo.
    explicit Conversion(const QString &attributes, int inputs = 1) {
        const MeasurementElement xml(attributes);
        mMacro.reset(OrvekMeasurementMacro::BuildMacroFromDatasheet(xml.element, nullptr));
        QList<OrvekMeasurementMacro *> macros;
        for (int i = 0; i < inputs; ++i) {
            // Held through pointers so that the addresses collected in macros stay good when the
            // vector grows.
            mInputs.push_back(std::make_unique<OrvekMacroConstant>(nullptr, 0));
            macros << mInputs.back().get();
        }
        mMacro->SetInputMacros(macros);
    }
    // One sample: the inputs' points (all valid unless told), then the macro.
    bool Compute(std::initializer_list<double> values, double time = 0.0, bool valid = true) {
        // Values go to the inputs by position with no bounds check, so a caller must not pass more
        // values than there are inputs. Inputs are set before DoCalc because the macro reads them
        // there.
        int i = 0;
        for (double value : values) {
            mInputs[size_t(i)]->SetPoint(ZPointEx<double>(time, value));
            mInputs[size_t(i++)]->SetValid(valid);
        }
        mMacro->DoCalc();
        return mMacro->IsValid();
    }
    double Value() const { return mMacro->GetPoint().y; }
    double Time() const { return mMacro->GetPoint().x; }

    // Declared before mMacro, so the macro, which was handed raw pointers to these inputs, is
    // destroyed first.
    std::vector<std::unique_ptr<OrvekMacroConstant>> mInputs;
    std::unique_ptr<OrvekMeasurementMacro> mMacro;
};

} // namespace

TEST(OrvekConversionMacros, OneSampleResults) {
    struct Case {
        const char *attributes;
        int inputs;
        std::initializer_list<double> values;
        double expected;
    };
    // UserCal takes two points of a line, so (1, 10) and (3, 30) map 2 to 20. Absorbance is 2 -
    // log10(T) with T clamped to 0.1..100, hence 3 for 0 and 0 for 150. TwoInputCombo weights a*b,
    // a and b by its first three parameters, and a nonzero fourth takes the absolute value: -6
    // becomes 6 in one row, while the other stays at -1.
    const Case cases[] = {
        {R"(Type="UserCal" Params="1,10,3,30")", 1, {2}, 20},
        {R"(Type="LinearConv" Params="2,-1")", 1, {4}, 7},
        {R"(Type="Absorbance")", 1, {0}, 3},
        {R"(Type="Absorbance")", 1, {150}, 0},
        {R"(Type="Absorbance")", 1, {10}, 1},
        {R"(Type="TwoInputCombo" Params="1,0,0,1")", 2, {-2, 3}, 6},
        {R"(Type="TwoInputCombo" Params="1,2,3,0")", 2, {-2, 3}, -6 - 4 + 9},
        {R"(Type="TwoInputVector")", 2, {3, -4}, 5},
        {R"(Type="ThreeInputVector")", 3, {1, 2, -2}, 3},
        {R"(Type="KQTemperature")", 1, {10 / 2.3}, 1 / 0.003354 - 273.15}, // R = 1: ln R = 0
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.attributes);
        Conversion conversion(QString::fromLatin1(c.attributes), c.inputs);
        ASSERT_TRUE(conversion.Compute(c.values, 1.5));
        EXPECT_NEAR(conversion.Value(), c.expected, 1e-9);
        EXPECT_EQ(conversion.Time(), 1.5);
        // An invalid input yields nothing.
        EXPECT_FALSE(conversion.Compute(c.values, 2.0, false));
    }
}

// Random inputs through each conversion against numpy's arithmetic on the same inputs.
TEST(OrvekConversionMacros, AgreeWithNumpy) {
    struct Case {
        const char *attributes;
        int inputs;
        const char *numpy; // of the inputs a, b, c
    };
    const Case cases[] = {
        {R"(Type="Absorbance")", 1, "2 - np.log10(np.clip(a * 60 - 10, 0.1, 100))"},
        {R"(Type="TwoInputVector")", 2, "np.hypot(a, b)"},
        {R"(Type="ThreeInputVector")", 3, "np.linalg.norm(np.stack([a, b, c]), axis=0)"},
        {R"(Type="TwoInputCombo" Params="0.5,-2,3,1")", 2, "np.abs(a * b * 0.5 + a * -2 + b * 3)"},
        {R"(Type="LinearConv" Params="-3.25,7")", 1, "-3.25 * a + 7"},
        {R"(Type="UserCal" Params="0.2,1,1.7,-4")", 1, "np.polyval(np.polyfit([0.2, 1.7], [1, -4], 1), a)"},
        // Steinhart-Hart in ln R, R / R25 = v / (K - v) on a 5 V divider, inside one coefficient range.
        {R"(Type="Temperature" Params="5")", 1,
         "1 / np.polyval([4.604593e-08, 1.9621987e-06, 0.00025609446, 0.0033539264], "
         "np.log((a * 225 + 850) / (5000 - (a * 225 + 850)))) - 273.15"},
    };
    // The fixed seed makes a failure repeatable. Values from -2 to 2 become -130 to 110 percent
    // for Absorbance, which reaches past both clamps, and 400 to 1300 mV for the thermistor.
    std::mt19937 random(36);
    std::uniform_real_distribution<double> value(-2.0, 2.0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.attributes);
        // Three columns are made even for a one-input macro, because the script unpacks a, b and c
        // whatever the expression uses.
        std::vector<std::vector<double>> inputs(3, std::vector<double>(32));
        for (auto &column : inputs)
            for (double &v : column)
                v = value(random);
        QStringList columns;
        for (const auto &column : inputs) {
            QStringList numbers;
            // 17 significant digits bring a double back unchanged, so numpy computes on the same
            // inputs as the macro.
            for (double v : column)
                numbers << QString::number(v, 'g', 17);
            columns << numbers.join(QLatin1Char(','));
        }
        QByteArray out;
        ASSERT_TRUE(RunPython(QStringLiteral("import sys, numpy as np\n"
                                             "a, b, c = (np.array([float(v) for v in s.split(',')]) for s in sys.argv[1:4])\n"
                                             "print(' '.join(repr(float(v)) for v in %1))\n")
                                  .arg(QString::fromLatin1(c.numpy)),
                              &out, columns))
            << out.toStdString();
        const QList<QByteArray> expected = out.trimmed().split(' ');
        // Stops here if the script printed another count, since the loop below indexes 32 results.
        ASSERT_EQ(expected.size(), 32);
        Conversion conversion(QString::fromLatin1(c.attributes), c.inputs);
        const bool thermistor = QByteArray(c.attributes).contains("Temperature");
        const bool absorbance = QByteArray(c.attributes).contains("Absorbance");
        for (int i = 0; i < 32; ++i) {
            const double a = inputs[0][size_t(i)], b = inputs[1][size_t(i)], third = inputs[2][size_t(i)];
            // The same transformed inputs numpy was given: percent transmittance, divider volts.
            const double first = absorbance ? a * 60 - 10 : thermistor ? a * 225 + 850 : a;
            const bool valid = c.inputs == 1   ? conversion.Compute({first})
                               : c.inputs == 2 ? conversion.Compute({first, b})
                                               : conversion.Compute({first, b, third});
            ASSERT_TRUE(valid);
            const double want = expected[i].toDouble();
            // The tolerance is absolute for results up to 1 in size and relative above that.
            EXPECT_NEAR(conversion.Value(), want, 1e-12 * std::max(1.0, std::fabs(want))) << i;
        }
    }
}

// A 10 kOhm thermistor against its resistance table: R/R25 3.274, 1, 0.3604 and 0.0683 at 0, 25, 50
// and 100 degrees Celsius, on a divider of 15 V (v / (K - v) is R / R25).
TEST(OrvekConversionMacros, ThermistorMatchesItsTable) {
    const struct { double ratio, celsius; } table[] = {{3.274, 0}, {1, 25}, {0.3604, 50}, {0.0683, 100}};
    Conversion conversion(QStringLiteral(R"(Type="Temperature" Params="15")"));
    for (const auto &row : table) {
        SCOPED_TRACE(row.celsius);
        // Solves ratio = v / (K - v) for v, with K = 15 V given as 15000 mV. A ratio of 1 gives
        // 7500 mV, half the supply, and must read 25 degrees.
        const double v = 15000 * row.ratio / (1 + row.ratio);
        ASSERT_TRUE(conversion.Compute({v}));
        EXPECT_NEAR(conversion.Value(), row.celsius, 0.01);
    }
}

TEST(OrvekConversionMacros, StatefulConversions) {
    // A delayed user calibration gives the previous sample's value at the current time.
    {
        // Together with the measurement, this sensor ID is what the delayed form of UserCal is
        // built from here.
        IDSensor sensor(207);
        OrvekMeasurement measurement;
        measurement.SetSensor(&sensor);
        const MeasurementElement xml(QStringLiteral(R"(Type="UserCal" Params="0,0,1,2")"));
        std::unique_ptr<OrvekMeasurementMacro> macro(
            OrvekMeasurementMacro::BuildMacroFromDatasheet(xml.element, &measurement));
        OrvekMacroConstant input(nullptr, 0);
        input.SetValid(true);
        macro->SetInputMacros({&input});
        QList<bool> valid;
        QList<ZPointEx<double>> points;
        for (int i = 0; i < 3; ++i) {
            // The input's own times are 0, 1 and 2, so a result stamped 11 or 12 must have taken
            // its time from sComputation. The calibration doubles: at 11 the held value 1 gives 2,
            // and at 12 the held value 2 gives 4.
            OrvekMeasurementMacro::sComputation.mSampleTime = 10 + i;
            input.SetPoint(ZPointEx<double>(i, 1 + i));
            macro->DoCalc();
            valid << macro->IsValid();
            points << macro->GetPoint();
        }
        EXPECT_EQ(valid, (QList<bool>{false, true, true}));
        EXPECT_EQ(points[1], ZPointEx<double>(11, 2)); // value 1 calibrated, at the current time
        EXPECT_EQ(points[2], ZPointEx<double>(12, 4));
        // The reset forgets the held sample, so the next calculation has no previous value to give
        // and is invalid although the input is still valid.
        macro->ResetMacro();
        macro->DoCalc();
        EXPECT_FALSE(macro->IsValid());
    }
    // An event-driven rotary position drops zero counts after the first sample.
    {
        Conversion rotary(QStringLiteral(R"(Type="RotaryPos" Params="1,4")"));
        static_cast<OrvekMacroRotaryPos *>(rotary.mMacro.get())->SetEventDriven(true);
        EXPECT_TRUE(rotary.Compute({0}));
        EXPECT_TRUE(rotary.Compute({2}));
        EXPECT_FALSE(rotary.Compute({0}));
        EXPECT_TRUE(rotary.Compute({-4}));
        // Counts add up across samples: 0 + 2 + 0 - 4 = -2, and at 4 counts per unit that is -0.5.
        EXPECT_EQ(rotary.Value(), -0.5);
        // Without the reset the total would go from -2 to 2 and read 0.5. Starting again from
        // zero, 4 counts read 1.
        rotary.mMacro->ResetMacro();
        EXPECT_TRUE(rotary.Compute({4}));
        EXPECT_EQ(rotary.Value(), 1.0); // zero on start
    }
    // The ultrasonic position interpolates only below half-second periods.
    {
        Conversion sound(QStringLiteral(R"(Type="USoundPos" Params="343")"));
        // At exactly 0.5 s the echo time is converted directly: 2000 microseconds there and back
        // at 343 m/s is 0.343 m, stamped with the sample's own time.
        OrvekMeasurementMacro::sComputation.mSamplePeriod = 0.5;
        EXPECT_TRUE(sound.Compute({2000}, 3));
        EXPECT_DOUBLE_EQ(sound.Value(), 2000 * 343 / 2e6);
        EXPECT_EQ(sound.Time(), 3);
        OrvekMeasurementMacro::sComputation.mSamplePeriod = 0.05;
        sound.mMacro->ResetMacro();
        // A short period needs two samples, so the first after the reset yields nothing. The
        // second gives a value stamped with the earlier sample's time, 4.
        EXPECT_FALSE(sound.Compute({2000}, 4));
        EXPECT_TRUE(sound.Compute({2200}, 4.05));
        EXPECT_EQ(sound.Time(), 4);
        const double e = 2200e-6, e0 = 2000e-6;
        // The earlier distance of 0.343 is scaled by 1 - 0.0002 / 0.1002, giving about 0.3423.
        EXPECT_DOUBLE_EQ(sound.Value(), (1 - (e - e0) / (2 * 0.05 + e - e0)) * (0.5 * e0 * 343));
    }
    // A rate over a gate time: nothing until the gate closes, zero after a low count.
    {
        Conversion rate(QStringLiteral(R"(Type="Rate" Params="0.3,2")"));
        OrvekMeasurementMacro::sComputation.mSamplePeriod = 0.1;
        EXPECT_FALSE(rate.Compute({5}));
        EXPECT_FALSE(rate.Compute({5}));
        EXPECT_TRUE(rate.Compute({5}));
        // A 0.3 s gate at 0.1 s per sample closes on the third sample. The counts sum to 15, the
        // divisor comes to 0.25 and the rate is 4.
        EXPECT_DOUBLE_EQ(rate.Value(), 1 / (15 * 0.1 * 0.1 / 0.3 / 2));
        // A new gate opens after a result, so three more samples are needed. Their sum of 11 would
        // give about 5.45 by the formula above, but the low count of 1 makes the result 0.
        EXPECT_FALSE(rate.Compute({1}));
        EXPECT_FALSE(rate.Compute({5}));
        EXPECT_TRUE(rate.Compute({5}));
        EXPECT_EQ(rate.Value(), 0.0);
    }
    // The settings are static and would otherwise leak into later tests. The checks above are
    // EXPECTs, which do not return early, so a failed one still reaches this line.
    OrvekMeasurementMacro::sComputation = OrvekMeasurementMacro::Computation();
}
