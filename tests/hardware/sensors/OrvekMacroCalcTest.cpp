/*
 * Checks the equation macros of a sensor by building small sensors from text, feeding them samples
 * and reading back the queued points. Random equations are written twice, once in the macro syntax
 * and once for numpy, and the two sets of results are compared. Tables of fixed cases then cover
 * the weather functions, the operations that remember earlier samples, and equations that cannot
 * be built. The last test looks at how bracketed IDs become inputs and place a macro in the list.
 */
#include "hardware/sensors/OrvekMacroCalc.h"

#include "hardware/sensors/OrvekMacroOperation.h"
#include "hardware/sensors/OrvekMacros.h"

#include "base/MessageCapture.h"
#include "base/PythonRunner.h"
#include "hardware/sensors/SensorComputation.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <cmath>
#include <random>

namespace {

// A sensor with two raw double inputs (IDs 1 and 2), a constant (ID 9) and one equation per
// remaining measurement (IDs 10, 11, ...).
QString EquationSensor(const QStringList &equations, double constant = 2.5) {
    QString text = QStringLiteral("<Sensor ID=\"4200\" DefaultRate=\"10Hz\">"
                                  "<Measurement ID=\"1\" Type=\"RawDigital\" DataSize=\"8\"/>"
                                  "<Measurement ID=\"2\" Type=\"RawDigital\" DataSize=\"8\"/>"
                                  "<Measurement ID=\"9\" Type=\"Constant\" Value=\"%1\"/>")
                       .arg(constant);
    // Index i becomes ID 10 + i, so a test finds the result of equations[k] under Of(10 + k).
    // Escaping keeps "<" or a quote from breaking the XML attribute.
    for (int i = 0; i < equations.size(); ++i)
        text += QStringLiteral("<Measurement ID=\"%1\" Equation=\"%2\"/>")
                    .arg(10 + i)
                    .arg(equations[i].toHtmlEscaped());
    return text + QStringLiteral("</Sensor>");
}

// Samples of the two inputs, interleaved as the raw block holds them.
std::vector<double> Interleave(const std::vector<double> &a, const std::vector<double> &b) {
    // The length of a sets the number of pairs, so b must be at least as long. {1, 2} with {5, 6}
    // gives 1, 5, 2, 6.
    std::vector<double> block;
    for (size_t i = 0; i < a.size(); ++i) {
        block.push_back(a[i]);
        block.push_back(b[i]);
    }
    return block;
}

// A random expression over the inputs, in our syntax (equal precedence groups to the right, so a
// left operand of equal precedence needs brackets) and fully bracketed for Python.
struct Expression {
    QString text, python;
    // How tightly the outermost operator of text binds: 1 for + and -, 2 for * and /, 3 for ^, 10
    // for operands and calls.
    int precedence;
};

Expression RandomExpression(std::mt19937 &random, int depth) {
    // At depth 0 just the three leaves can be picked, which ends the recursion. Above that 6, 7
    // and 8 fall to the default, so a third of the picks are binary operators.
    const int pick = int(random() % (depth <= 0 ? 3u : 9u));
    switch (pick) {
    case 0:
        return {QStringLiteral("[1]"), QStringLiteral("a"), 10};
    case 1:
        return {QStringLiteral("[2]"), QStringLiteral("b"), 10};
    case 2: {
        const QString number = QString::number(0.25 * double(1 + random() % 12));
        return {number, number, 10};
    }
    case 3: {
        const Expression x = RandomExpression(random, depth - 1);
        return {QStringLiteral("sqrt(%1)").arg(x.text), QStringLiteral("np.sqrt(%1)").arg(x.python), 10};
    }
    case 4: {
        // The samples of b are drawn from 0.5 upwards, so the upper limit [2] does not fall below
        // the lower one and the order of the two tests in lim cannot matter.
        const Expression x = RandomExpression(random, depth - 1);
        return {QStringLiteral("LIMIT(%1, 0.5, [2])").arg(x.text),
                QStringLiteral("lim(%1, 0.5, b)").arg(x.python), 10};
    }
    case 5: {
        const Expression x = RandomExpression(random, depth - 1);
        // A power on the left is bracketed too: squaring [1]^3 needs ([1]^3)^2, as [1]^3^2 would
        // group as [1]^(3^2).
        const QString left = x.precedence <= 3 ? QStringLiteral("(%1)").arg(x.text) : x.text;
        const int power = 2 + int(random() % 2);
        return {QStringLiteral("%1^%2").arg(left).arg(power),
                QStringLiteral("(%1)**%2").arg(x.python).arg(power), 3};
    }
    default: {
        static const char *const sOperators[] = {"+", "-", "*", "/"};
        const int op = int(random() % 4);
        const int precedence = op < 2 ? 1 : 2;
        const Expression l = RandomExpression(random, depth - 1);
        const Expression r = RandomExpression(random, depth - 1);
        const QString left = l.precedence <= precedence ? QStringLiteral("(%1)").arg(l.text) : l.text;
        // Equal precedence stays bare on the right, which exercises the grouping. With l = [1] and
        // r = [2]-[1] the text is [1]-[2]-[1], while Python gets (a)-((b)-(a)).
        const QString right = r.precedence < precedence ? QStringLiteral("(%1)").arg(r.text) : r.text;
        return {left + QLatin1String(sOperators[op]) + right,
                QStringLiteral("(%1)%2(%3)").arg(l.python, QLatin1String(sOperators[op]), r.python), precedence};
    }
    }
}

// NaN matches any NaN, and an infinity must agree in sign. Otherwise the tolerance is relative
// above 1 and absolute below: 1e-9 around 1000, 1e-12 around 0.001.
bool Same(double got, double expected) {
    if (std::isnan(expected))
        return std::isnan(got);
    if (std::isinf(expected))
        return got == expected;
    return std::fabs(got - expected) <= 1e-12 * std::max(1.0, std::fabs(expected));
}

} // namespace

TEST(OrvekMacroCalc, RandomEquationsAgreeWithNumpy) {
    std::mt19937 random(36);
    std::uniform_real_distribution<double> value(0.5, 3.0);
    std::vector<double> a, b;
    for (int i = 0; i < 20; ++i) {
        a.push_back(value(random));
        b.push_back(value(random));
    }
    QStringList equations, python;
    for (int i = 0; i < 40; ++i) {
        const Expression e = RandomExpression(random, 4);
        equations << e.text;
        python << e.python;
    }
    // The operations with state, over the same samples at 10 Hz.
    equations << QStringLiteral("sum([1]*2)") << QStringLiteral("deriv([1])") << QStringLiteral("smooth(4,[1])")
              << QStringLiteral("count([1],1)") << QStringLiteral("2-3-4") << QStringLiteral("16/4/2");
    // These must stay in the order of the six equations above, since results are matched by index.
    // For 20 samples deriv gives 19 values, count gives two sums of ten, and smooth averages up to
    // four samples, fewer at the start. Grouping to the right makes 2-3-4 equal 3 and 16/4/2 equal
    // 8, once per sample.
    python << QStringLiteral("np.cumsum(2*a)") << QStringLiteral("np.diff(a)/0.1")
           << QStringLiteral("np.array([np.mean(a[max(0,i-3):i+1]) for i in range(len(a))])")
           << QStringLiteral("np.add.reduceat(a, np.arange(0, len(a), 10))")
           << QStringLiteral("np.full(len(a), 2-(3-4))") << QStringLiteral("np.full(len(a), 16/(4/2))");

    // Seventeen significant digits bring a double back unchanged, so numpy works on the same
    // samples as the sensor.
    QStringList numbers;
    for (size_t i = 0; i < a.size(); ++i)
        numbers << QString::number(a[i], 'g', 17) + QLatin1Char(',') + QString::number(b[i], 'g', 17);
    QByteArray out;
    // The first argument holds the samples and each further one an expression, which prints one
    // line. A scalar result is spread over the length of a, because the sensor answers a constant
    // equation for each sample.
    ASSERT_TRUE(RunPython(QStringLiteral("import sys, numpy as np\n"
                                         "pairs = [tuple(map(float, p.split(','))) for p in sys.argv[1].split(';')]\n"
                                         "a = np.array([p[0] for p in pairs]); b = np.array([p[1] for p in pairs])\n"
                                         "lim = lambda x, l, h: np.where(x < l, l, np.where(x > h, h, x))\n"
                                         "with np.errstate(all='ignore'):\n"
                                         "    for e in sys.argv[2:]:\n"
                                         "        v = np.broadcast_to(np.asarray(eval(e), dtype=float), (len(a),)) "
                                         "if np.ndim(eval(e)) == 0 else np.asarray(eval(e), dtype=float)\n"
                                         "        print(' '.join(repr(float(x)) for x in v))\n"),
                          &out, QStringList{numbers.join(QLatin1Char(';'))} + python))
        << out.toStdString();
    const QList<QByteArray> lines = out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), equations.size());

    ComputedSensor sensor(EquationSensor(equations));
    sensor->GetMacroManager().Reset();
    sensor.Compute(Interleave(a, b), 0.1);
    for (int k = 0; k < equations.size(); ++k) {
        SCOPED_TRACE(equations[k].toStdString() + "  ~  " + python[k].toStdString());
        const QList<QByteArray> expected = lines[k].split(' ');
        const std::vector<double> got = sensor.Of(10 + k).Values();
        ASSERT_EQ(got.size(), size_t(expected.size()));
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_TRUE(Same(got[i], expected[int(i)].toDouble())) << i << ": " << got[i] << " vs " << expected[int(i)].toStdString();
    }
    // deriv stamps the mid-point, count the end of the tenth period.
    EXPECT_NEAR(sensor.Of(51).Times().front(), 0.05, 1e-15);
    // The tenth sample lies at 0.9 and its period ends 0.1 later. IDs 51 and 53 are the second and
    // fourth equations after the 40 random ones.
    EXPECT_EQ(sensor.Of(53).Times(), (std::vector<double>{0.9 + 0.1, 1.9 + 0.1}));
}

TEST(OrvekMacroCalc, WeatherFormulas) {
    struct Case {
        const char *equation;
        double t, other, expected, tolerance;
    };
    // Two cases expect the temperature back unchanged: 15 degrees, however windy, and -10 in a
    // wind of 1. The table entry converts 0 F to -17.78 C, 15 mph to 6.71 m/s and -19 F to -28.33
    // C, and allows half a degree Fahrenheit.
    const Case cases[] = {
        // At saturation the dew point is the temperature.
        {"dewpoint([1],[2])", 20, 100, 20, 1e-3},  {"dewpoint([1],[2])", 7.5, 100, 7.5, 1e-3},
        {"dewpoint([1],[2])", 20, 50, 9.25, 0.01}, {"windchill([1],[2])", 15, 10, 15, 1e-12},
        {"windchill([1],[2])", -10, 5, -17.42, 0.01}, {"windchill([1],[2])", -10, 1, -10, 1e-12},
        // The weather service's table: 0 F in a 15 mph wind feels like -19 F.
        {"windchill([1],[2])", (0 - 32) * 5.0 / 9.0, 15 / 2.237, (-19 - 32) * 5.0 / 9.0, 0.5 * 5 / 9.0},
        {"heatindex([1],[2])", 30, 50, 36.2, 0.05},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.equation << " " << c.t << " " << c.other);
        ComputedSensor sensor(EquationSensor({QString::fromUtf8(c.equation)}));
        sensor.Compute({c.t, c.other});
        ASSERT_EQ(sensor.Of(10).Values().size(), 1u);
        EXPECT_NEAR(sensor.Of(10).Values()[0], c.expected, c.tolerance);
    }
}

TEST(OrvekMacroCalc, OperationsWithState) {
    struct Case {
        const char *equation;
        std::vector<double> a, b;
        std::vector<ZPointEx<double>> expected;
    };
    // Expected where 1/0 is added to sqrt(-3): infinity plus NaN is NaN, which Same matches to any
    // NaN.
    const double nan = std::nan("");
    const double inf = HUGE_VAL;
    // chgfilter passes 1, holds back 1.2, passes 1.8 and holds back 1.9. last gives the previous
    // value of its second argument at the present time, so the first sample yields nothing. cache
    // repeats the filter's old point, time included. combine takes the first argument with a
    // result: at 0.1 the filter is silent and [2] gives 6. With two samples, deriv([1]) is (6 - 4)
    // / 0.1 = 20 at 0.05.
    const Case cases[] = {
        {"chgfilter(0.5,[1])", {1, 1.2, 1.8, 1.9}, {0, 0, 0, 0}, {{0, 1}, {0.2, 1.8}}},
        {"last([2],[1])", {1, 2, 3}, {0, 0, 0}, {{0.1, 1}, {0.2, 2}}},
        {"cache(chgfilter(0.5,[1]))", {1, 1.2, 1.8}, {0, 0, 0}, {{0, 1}, {0, 1}, {0.2, 1.8}}},
        {"combine(chgfilter(0.5,[1]), [2], 7, 8, 9)", {1, 1.2}, {5, 6}, {{0, 1}, {0.1, 6}}},
        {"combine(deriv([1]), 7)", {4}, {0}, {{0, 7}}},
        // A fifth argument is not built.
        {"COMBINE(deriv([1]), deriv([2]), deriv([1]), deriv([2]), [1])", {4, 6}, {0, 0}, {{0.05, 20}}},
        {"diff([1],[2])", {5, 7}, {1, 4}, {{0, 4}, {0.1, 3}}},
        {"diff([1],[2],1)", {5}, {1}, {{0, inf}}},
        {"[1]/[2] + sqrt([2]-3)", {1}, {0}, {{0, nan}}}, // IEEE results are passed on
        {"[1]!", {3}, {0}, {{0, 3}}}, // "!" alone is no token: this names measurement 1
        {"deriv(smooth(1,[1]))", {0, 1, 4}, {0, 0, 0}, {{0.05, 10}, {0.15, 30}}},
        {"[9]*2", {0, 0}, {0, 0}, {{0, 5}, {0.1, 5}}}, // a constant takes the others' time
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.equation);
        ComputedSensor sensor(EquationSensor({QString::fromUtf8(c.equation)}));
        sensor->GetMacroManager().Reset();
        sensor.Compute(Interleave(c.a, c.b), 0.1);
        const std::vector<ZPointEx<double>> &got = sensor.Of(10).mPoints;
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].x, c.expected[i].x, 1e-12) << i;
            EXPECT_TRUE(Same(got[i].y, c.expected[i].y)) << i << ": " << got[i].y;
        }
    }
}

TEST(OrvekMacroCalc, FailuresYieldNothing) {
    struct Case {
        const char *equation, *message;
    };
    const Case cases[] = {
        {"[1] ! 2", "Unrecognized operator/function '!'"},
        {"frobnicate([1])", "Unrecognized operator/function 'frobnicate'"},
        {"x+1", "Variable 'x' does not start with '['"},
        {"[1]+", "Failed to parse macro equation '[1]+'"},
        {"[77]*2", "Failed to find measurement id 77"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.equation);
        // The capture must exist before the sensor: the messages are checked before anything is
        // computed, so building the sensor has to raise them.
        MessageCapture capture;
        ComputedSensor sensor(EquationSensor({QString::fromUtf8(c.equation)}));
        EXPECT_TRUE(capture.Texts().join(QLatin1Char('\n')).contains(QString::fromUtf8(c.message)))
            << capture.Texts().join(QLatin1Char('\n')).toStdString();
        sensor.Compute({1, 2});
        EXPECT_TRUE(sensor.Of(10).mPoints.empty());
        // Either there is no calculator at all, or its tree has no root.
        OrvekMacroCalc *calc = sensor.Macro(10)->GetCalc();
        EXPECT_TRUE(!calc || !calc->GetRoot());
    }
    // A rebuild after the tree was dropped reads no freed input, and lists each ID once.
    ComputedSensor sensor(EquationSensor({QStringLiteral("[77]*[1]")}));
    // No measurement 77 exists, so the second build fails as well, and the input list must not
    // grow to {77, 1, 77, 1}.
    ASSERT_FALSE(sensor->GetMacroManager().BuildMacroList(sensor->GetAllMeasurements()));
    EXPECT_EQ(sensor.Macro(10)->GetInputIDs(), (QList<int>{77, 1}));
}

TEST(OrvekMacroCalc, BracketedIDsBecomeInputs) {
    // The open bracket at the end adds no ID. 12 and 13 are listed although this sensor has no
    // such measurements, and [1], used twice, is listed once.
    ComputedSensor sensor(EquationSensor({QStringLiteral("[12]+[13]["), QStringLiteral("[1]*[2]+[1]")}));
    EXPECT_EQ(sensor.Macro(10)->GetInputIDs(), (QList<int>{12, 13}));
    EXPECT_EQ(sensor.Macro(11)->GetInputIDs(), (QList<int>{1, 2}));
    // The equation comes after its inputs.
    const QVector<OrvekMeasurementMacro *> list = sensor->GetMacroManager().GetMacroList();
    EXPECT_GT(list.indexOf(sensor.Macro(11)), list.indexOf(sensor.Macro(2)));
}
