/*
 * Draws 20000 operations from a fixed seed, computes them with ZDataValue and with an embedded
 * Python script, and compares the results. The cases go to the script as lines of a temporary
 * file, it prints one line per case, and the position of a line is what links a result to its
 * case. The counts at the end make sure that enough empty and imaginary results occurred for the
 * comparison to mean something.
 */
#include "data/core/ZDataValue.h"

#include "base/PythonRunner.h"

#include <gtest/gtest.h>

#include <QTemporaryFile>
#include <QTextStream>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>

// The value operations the calculator computes with, on numbers (kind 1) and imaginary numbers
// (kind 3, the number being the imaginary part), against Python's math and cmath over random
// operands with signed zeros, NaNs and infinities, and empty operands.
namespace {

// Prints E for an expected empty value, otherwise the kind and a hex float. Python raises where
// IEEE arithmetic yields an infinity or NaN, so the helpers turn exceptions back into such
// results: ieee_div makes 1 / -0.0 into -inf, and pow_c gives -inf when a negative base with an
// odd exponent overflows, as -1e300 to the power 3 does.
const char *const Script = R"PY(
import cmath, math, sys
E = None
def fix(f):
    try:
        return f()
    except ZeroDivisionError:
        return 'div'
    except ValueError:
        return math.nan
    except OverflowError:
        return math.inf

def ieee_div(x, y):
    if y == 0:
        if x == 0 or math.isnan(x):
            return math.nan
        return math.copysign(math.inf, x) * math.copysign(1.0, y)
    return x / y

def pow_c(x, y):
    odd = math.isfinite(y) and y == math.floor(y) and int(y) % 2 == 1
    try:
        return math.pow(x, y)
    except OverflowError:
        return -math.inf if (x < 0 and odd) else math.inf
    except ValueError:
        if x == 0 and y < 0:
            return math.copysign(math.inf, x) if odd else math.inf
        return math.nan

def z(kind, x):
    return complex(x) if kind == 1 else complex(0.0, x)

def result(op, ka, a, kb, b, neg):
    if op in '+-*/':
        if ka == 0 or kb == 0 or (ka == 3) != (kb == 3):
            return E
        if ka == 1:
            r = a + b if op == '+' else a - b if op == '-' else a * b if op == '*' else ieee_div(a, b)
            return (1, r)
        za, zb = z(3, a), z(3, b)
        if op in '+-':
            return (3, (za + zb if op == '+' else za - zb).imag)
        if op == '*':
            return (1, (za * zb).real)
        q = fix(lambda: (za / zb).real)
        return (1, ieee_div(a, b) if q == 'div' else q)
    if op == 'sq':
        if ka == 0:
            return E
        return (1, a * a) if ka == 1 else (1, (z(3, a) * z(3, a)).real)
    if ka != 1:
        return E
    if op == 'sqrt':
        r = cmath.sqrt(a) if not math.isnan(a) else complex(math.nan)
        if a < 0:
            return (3, -r.imag if neg else r.imag)
        return (1, -r.real if neg else r.real)
    if op == 'log':
        if a < 0:
            return E
        return (1, -math.inf if a == 0 else fix(lambda: math.log(a)))
    if op == 'exp':
        return (1, fix(lambda: math.exp(a)))
    if kb != 1:
        return E
    if op == 'pow':
        return (1, pow_c(a, b))
    if op == 'fmod':
        return (1, math.nan if (b == 0 or math.isinf(a) or math.isnan(a) or math.isnan(b)) else math.fmod(a, b))
    raise SystemExit(op)

for line in open(sys.argv[1]):
    op, ka, a, kb, b, neg = line.split()
    r = result(op, int(ka), float.fromhex(a), int(kb), float.fromhex(b), neg == '1')
    print('E' if r is None else '%d %s' % (r[0], float(r[1]).hex()))
)PY";

// Hex notation carries a double without rounding, and float.fromhex also accepts the words nan,
// inf and -inf. The sign of a NaN is dropped; the comparison does not look at it.
QString Hex(double x) {
    if (std::isnan(x))
        return QStringLiteral("nan");
    if (std::isinf(x))
        return x > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%a", x);
    return QString::fromLatin1(buffer);
}

ZDataValue Compute(const QString &op, const ZDataValue &a, const ZDataValue &b) {
    if (op == QLatin1String("+"))
        return a + b;
    if (op == QLatin1String("-"))
        return a - b;
    if (op == QLatin1String("*"))
        return a * b;
    if (op == QLatin1String("/"))
        return a / b;
    if (op == QLatin1String("sq"))
        return ZDataValue::Sq(a);
    if (op == QLatin1String("sqrt"))
        return ZDataValue::Sqrt(a);
    if (op == QLatin1String("log"))
        return ZDataValue::Log(a);
    if (op == QLatin1String("exp"))
        return ZDataValue::Exp(a);
    if (op == QLatin1String("pow"))
        return ZDataValue::Pow(a, b);
    // Reached for fmod, the one name in ops without a test above. A new operation needs its own
    // branch before this line.
    return ZDataValue::FMod(a, b);
}

TEST(ZDataValueOutside, OperationsAgainstMathAndCmath) {
    const double special[] = {0.0, -0.0, 1.0, -1.0, 2.0, -2.5, 0.5, 1e300, -1e300, 1e-310,
                              std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN()};
    const char *const ops[] = {"+", "-", "*", "/", "sq", "sqrt", "log", "exp", "pow", "fmod"};
    std::mt19937 random(99);
    std::uniform_real_distribution<double> uniform(-100.0, 100.0);
    // Of ten equally likely draws, 0 makes the operand empty, 1 to 5 a number and 6 to 9
    // imaginary. The kind is handed back through the reference, and a third of the numbers come
    // from the special list.
    auto operand = [&](unsigned &kind) {
        const unsigned k = random() % 10;
        kind = k == 0 ? 0u : k < 6 ? 1u : 3u;
        return random() % 3 == 0 ? special[random() % std::size(special)] : uniform(random);
    };
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    QTextStream stream(&file);
    struct Case {
        QString op;
        ZDataValue a, b;
        bool negativeRoot;
    };
    std::vector<Case> cases;
    for (int i = 0; i < 20000; ++i) {
        unsigned ka = 0, kb = 0;
        const double a = operand(ka), b = operand(kb);
        Case c;
        // Taking the operations in turn gives each of the ten 2000 cases.
        c.op = QString::fromLatin1(ops[i % std::size(ops)]);
        // The extra random number is drawn for sqrt alone, because && stops early for the others.
        // Changing this shifts the operands of the cases that follow.
        c.negativeRoot = c.op == QLatin1String("sqrt") && random() % 2 == 0;
        c.a = ZDataValue(a);
        c.a.SetFlags(ka | (c.negativeRoot ? ZData::DataValueAttribute::NegativeRoot : 0u));
        c.b = ZDataValue(b);
        c.b.SetFlags(kb);
        // An empty operand is built anew so that it holds 0, though the file still gets the drawn
        // number. The two may differ, since the script does not use the number of an empty
        // operand.
        if (ka == 0)
            c.a = ZDataValue(), c.a.SetFlags(c.negativeRoot ? ZData::DataValueAttribute::NegativeRoot : 0u);
        if (kb == 0)
            c.b = ZDataValue();
        cases.push_back(c);
        stream << c.op << ' ' << ka << ' ' << Hex(a) << ' ' << kb << ' ' << Hex(b) << ' ' << (c.negativeRoot ? 1 : 0)
               << '\n';
    }
    // The text stream buffers its output; without the flush Python could find the last lines
    // missing.
    stream.flush();
    QByteArray out;
    ASSERT_TRUE(RunPython(QString::fromLatin1(Script), &out, {file.fileName()})) << out.toStdString();
    const QList<QByteArray> lines = out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), static_cast<int>(cases.size()));
    int failures = 0, empties = 0, imaginaries = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        const ZDataValue r = Compute(c.op, c.a, c.b);
        const QList<QByteArray> f = lines[static_cast<int>(i)].split(' ');
        bool ok;
        // Where empty is expected, the number inside the result is left unchecked, as it may be 0
        // or NaN.
        if (f[0] == "E") {
            ok = r.IsEmpty();
            ++empties;
        } else {
            // strtod reads hex floats, nan and inf. The comparison below is exact, except that a
            // NaN matches a NaN and -0 equals +0.
            const double expected = std::strtod(f[1].constData(), nullptr);
            ok = r.GetKind() == f[0].toUInt()
                && ((std::isnan(expected) && std::isnan(r.GetNumber())) || expected == r.GetNumber());
            imaginaries += f[0] == "3";
        }
        // Counts each failure but prints the first ten, so a broken operation does not flood the
        // log.
        if (!ok && ++failures <= 10)
            ADD_FAILURE() << c.op.toStdString() << " " << c.a.GetKind() << ":" << c.a.GetNumber() << " "
                          << c.b.GetKind() << ":" << c.b.GetNumber() << " expected " << lines[static_cast<int>(i)].toStdString()
                          << " got " << r.GetKind() << ":" << r.GetNumber();
    }
    EXPECT_EQ(failures, 0);
    // Guards against a run that passes because these results hardly occurred. For + and -, two
    // imaginary operands come up in 0.4 * 0.4 = 16 percent of 4000 cases, about 640, and roots of
    // negative numbers add to them.
    EXPECT_GT(empties, 2000);
    EXPECT_GT(imaginaries, 300);
}

} // namespace
