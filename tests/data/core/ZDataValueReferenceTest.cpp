/*
 * Builds 4000 cases from a fixed seed and computes our result for each at once, then hands the
 * operands to Python in one file and reads back one line per case in the same order. A result is
 * judged in two steps: RuleSaysEmpty decides whether it has to be empty, and Python supplies the
 * kind and number of a present one. Where Python raises an exception, the first step is the whole
 * check.
 */
#include "data/core/ZDataValue.h"

#include "base/PythonRunner.h"

#include <gtest/gtest.h>

#include <QTemporaryFile>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

// The calculator's value operations against Python's math and cmath: wherever Python gives a value
// ours is the same (an imaginary result against the imaginary part), and ours is empty exactly
// where an operand is empty, imaginary where the operation refuses it, or outside the domain.
namespace {

constexpr unsigned NegRoot = ZData::DataValueAttribute::NegativeRoot;

// The order must match OpNames, and the number of entries the modulus 11 in the loop that casts to
// Op. SqrtNegative makes the same call as Sqrt; the sign comes from the attribute on the operand,
// and the separate name tells Python which root to expect.
enum class Op { Add, Subtract, Multiply, Divide, Sq, Sqrt, SqrtNegative, Log, Exp, Pow, FMod };
const char *const OpNames[] = {"add", "sub", "mul", "div", "sq", "sqrt", "sqrtneg", "log", "exp", "pow", "fmod"};

struct Case {
    Op op;
    ZDataValue a, b;
    ZDataValue ours;
    bool expectEmpty; // by the operation's own rule, whatever Python says
};

// SetFlags replaces the whole word, including the kind 1 set by the constructor, so kind and
// attributes have to go in together.
ZDataValue Value(unsigned kind, double number, unsigned attributes = 0) {
    ZDataValue v(number);
    v.SetFlags(kind | attributes);
    return v;
}

ZDataValue Compute(Op op, const ZDataValue &a, const ZDataValue &b) {
    switch (op) {
    case Op::Add: return a + b;
    case Op::Subtract: return a - b;
    case Op::Multiply: return a * b;
    case Op::Divide: return a / b;
    case Op::Sq: return ZDataValue::Sq(a);
    case Op::Sqrt:
    case Op::SqrtNegative: return ZDataValue::Sqrt(a);
    case Op::Log: return ZDataValue::Log(a);
    case Op::Exp: return ZDataValue::Exp(a);
    case Op::Pow: return ZDataValue::Pow(a, b);
    case Op::FMod: return ZDataValue::FMod(a, b);
    }
    return ZDataValue();
}

// Empty by the operation's rule: mixed kinds for arithmetic, any imaginary operand for the real
// functions, a negative number for Log, an imaginary operand for Sqrt.
bool RuleSaysEmpty(Op op, const ZDataValue &a, const ZDataValue &b) {
    switch (op) {
    case Op::Add:
    case Op::Subtract:
    case Op::Multiply:
    case Op::Divide: return a.IsImaginary() != b.IsImaginary();
    // The operands here have kind 1 or 3 and both can be squared: the square of imaginary 2 is the
    // number -4.
    case Op::Sq: return false;
    case Op::Sqrt:
    case Op::SqrtNegative:
    case Op::Exp: return a.IsImaginary();
    // NaN < 0.0 and -0.0 < 0.0 are both false, so Log has to return a present value for them.
    // Python raises for -0.0, which leaves presence as the one check there.
    case Op::Log: return a.IsImaginary() || a.GetNumber() < 0.0;
    case Op::Pow:
    case Op::FMod: return a.IsImaginary() || b.IsImaginary();
    }
    return true;
}

// Sends the bit pattern, so nothing is lost to decimal rounding: 1.0 travels as 3ff0000000000000
// and -0.0 as 8000000000000000. Both sides treat it as an integer, so the byte order of the
// machine does not matter.
QByteArray Hex(double x) {
    quint64 bits;
    std::memcpy(&bits, &x, sizeof bits);
    return QByteArray::number(bits, 16);
}

double FromHex(const QByteArray &hex) {
    const quint64 bits = hex.toULongLong(nullptr, 16);
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// A third of the draws are special values. The others spread evenly over the decimal exponents
// from -30 to 30 with either sign, so a product of two of them stays within about 1e60; overflow
// is left to the largest double, Exp and Pow.
double RandomOperand(std::mt19937_64 &random) {
    static const double specials[] = {0.0, -0.0, 1.0, -1.0, 2.0, 0.5, -2.5, 3.0,
                                      std::numeric_limits<double>::quiet_NaN(),
                                      std::numeric_limits<double>::infinity(),
                                      -std::numeric_limits<double>::infinity(),
                                      std::numeric_limits<double>::denorm_min(),
                                      std::numeric_limits<double>::max()};
    if (random() % 3 == 0)
        return specials[random() % (sizeof specials / sizeof specials[0])];
    std::uniform_real_distribution<double> exponent(-30.0, 30.0);
    const double magnitude = std::pow(10.0, exponent(random));
    return random() % 2 ? magnitude : -magnitude;
}

} // namespace

TEST(ZDataValueReference, OperationsMatchPythonMath) {
    std::mt19937_64 random(12122026);
    std::vector<Case> cases;
    for (int i = 0; i < 4000; ++i) {
        // 4000 is 11 * 363 + 7, so the first seven operations get 364 cases and the other four
        // 363.
        const Op op = static_cast<Op>(i % 11);
        // One operand in four is imaginary. Two operands then agree in kind in 0.75 * 0.75 + 0.25
        // * 0.25 = 62.5 percent of the draws, which leaves 37.5 percent for the rule on mixed
        // kinds.
        const unsigned kindA = random() % 4 == 0 ? 3u : 1u;
        const unsigned kindB = random() % 4 == 0 ? 3u : 1u;
        const ZDataValue a = Value(kindA, RandomOperand(random), op == Op::SqrtNegative ? NegRoot : 0);
        const ZDataValue b = Value(kindB, RandomOperand(random));
        cases.push_back({op, a, b, Compute(op, a, b), RuleSaysEmpty(op, a, b)});
    }

    QTemporaryFile input;
    ASSERT_TRUE(input.open());
    for (const Case &c : cases) {
        input.write(QByteArray(OpNames[static_cast<int>(c.op)]) + ' ' + QByteArray::number(c.a.GetKind()) + ' '
                    + Hex(c.a.GetNumber()) + ' ' + QByteArray::number(c.b.GetKind()) + ' ' + Hex(c.b.GetNumber()) + '\n');
    }
    // Closing writes out what is still buffered. The file itself stays on disk until the
    // QTemporaryFile is destroyed, so Python can open it by name.
    input.close();
    // Each line: the expected number as hex bits with its kind (1 real, 3 imaginary), or "-" where
    // Python refuses (domain, overflow, division by zero).
    const QString script = QStringLiteral(R"(
import sys, math, cmath, struct
def d(h): return struct.unpack('<d', struct.pack('<Q', int(h, 16)))[0]
def h(x): return '%x' % struct.unpack('<Q', struct.pack('<d', x))[0]
out = []
for line in open(sys.argv[1]):
    op, ka, a, kb, b = line.split()
    a, b = d(a), d(b)
    ia, ib = ka == '3', kb == '3'
    try:
        if op in ('add', 'sub', 'mul', 'div'):
            x = complex(0, a) if ia else a
            y = complex(0, b) if ib else b
            r = {'add': lambda: x + y, 'sub': lambda: x - y, 'mul': lambda: x * y, 'div': lambda: x / y}[op]()
            if ia != ib: raise ValueError  # mixed kinds: ours is empty by rule
            if ia and op in ('add', 'sub'): res = (3, r.imag)
            elif ia: res = (1, r.real)
            else: res = (1, r)
        elif op == 'sq':
            res = (1, (complex(0, a) * complex(0, a)).real) if ia else (1, a * a)
        elif op in ('sqrt', 'sqrtneg'):
            r = cmath.sqrt(complex(a, 0.0))
            sign = -1.0 if op == 'sqrtneg' else 1.0
            res = (3, sign * r.imag) if a < 0 else (1, sign * r.real)
        elif op == 'log': res = (1, math.log(a))
        elif op == 'exp': res = (1, math.exp(a))
        elif op == 'pow': res = (1, math.pow(a, b))
        elif op == 'fmod': res = (1, math.fmod(a, b))
        out.append('%d %s' % (res[0], h(res[1])))
    except (ValueError, OverflowError, ZeroDivisionError):
        out.append('-')
print('\n'.join(out))
)");
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out, {input.fileName()})) << out.constData();
    const QList<QByteArray> lines = out.trimmed().split('\n');
    // Results are matched to cases by position, so a single lost line would shift the ones after
    // it.
    ASSERT_EQ(lines.size(), static_cast<int>(cases.size()));

    int compared = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(testing::Message() << OpNames[static_cast<int>(c.op)] << " kind " << c.a.GetKind() << " "
                                        << c.a.GetNumber() << ", kind " << c.b.GetKind() << " " << c.b.GetNumber());
        if (c.expectEmpty) {
            EXPECT_TRUE(c.ours.IsEmpty()) << "kind " << c.ours.GetKind();
            continue;
        }
        // Comes before the skip below because a refusal by Python does not mean empty here: 1 / 0
        // raises there but has to give a present value.
        EXPECT_FALSE(c.ours.IsEmpty());
        if (lines[static_cast<int>(i)] == "-")
            continue;
        const QList<QByteArray> fields = lines[static_cast<int>(i)].split(' ');
        const unsigned kind = fields[0].toUInt();
        const double expected = FromHex(fields[1]);
        EXPECT_EQ(c.ours.GetKind(), kind);
        if (std::isnan(expected))
            EXPECT_TRUE(std::isnan(c.ours.GetNumber())) << c.ours.GetNumber();
        else
            EXPECT_EQ(c.ours.GetNumber(), expected); // -0 and +0 count as equal
        ++compared;
    }
    // Skipped cases are not counted, so a script that answered "-" throughout would fail here.
    EXPECT_GT(compared, 2000);
}

// The root of a signed zero keeps its sign, as IEEE's and Python's math.sqrt do; the comparison
// above cannot see it, since -0 equals +0.
TEST(ZDataValueReference, SqrtOfZeroKeepsItsSign) {
    QByteArray out;
    // Copying the sign onto 1 makes it visible in the output, which is expected to hold two
    // numbers, one for each zero.
    ASSERT_TRUE(RunPython(QStringLiteral("import math\n"
                                         "print(' '.join(str(math.copysign(1, math.sqrt(x))) for x in (0.0, -0.0)))\n"),
                          &out))
        << out.constData();
    const QList<QByteArray> signs = out.trimmed().split(' ');
    ASSERT_EQ(signs.size(), 2);
    const double zeros[] = {0.0, -0.0};
    for (int i = 0; i < 2; ++i) {
        const ZDataValue root = ZDataValue::Sqrt(Value(1, zeros[i]));
        EXPECT_EQ(root.GetKind(), 1u);
        EXPECT_EQ(std::signbit(root.GetNumber()), signs[i].toDouble() < 0) << zeros[i];
    }
}
