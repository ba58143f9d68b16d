/*
 * Checks the evaluator against results obtained independently from Python's math module, numpy and
 * scipy. The tests run a script through RunPython, split what it prints into lines and fields, and
 * compare these with what ZCalcEvaluator returns for the same input. In three of them the expected
 * doubles arrive as hexadecimal floats, so nothing is lost in the text and the tolerances cover
 * arithmetic alone. The uniformity test goes the other way: it writes the evaluator's draws to a
 * file and lets scipy judge them.
 */
#include "ColumnBundle.h"
#include "ParserFixture.h"

#include "base/PythonRunner.h"

#include "calculator/language/ZCalcEvaluator.h"

#include <gtest/gtest.h>

#include <QTemporaryFile>
#include <QTextStream>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

using namespace ZCalcParserLib;

namespace {

// Texts a seeded generator writes, each with its value as Python computes it under the
// calculator's own rules (empty, imaginary, the 1e-9 comparison tolerance) in radians and in
// degrees. C pow through numpy.power; everything else through math.
const char *const GeneratorScript = R"PY(
import math, os, random, sys
# numpy's AVX-512 power is a vector approximation, an ulp off C pow; without it numpy.power is C pow.
os.environ['NPY_DISABLE_CPU_FEATURES'] = 'AVX512_SKX'
import numpy as np
sys.stdout.reconfigure(encoding='utf-8')
random.seed(int(sys.argv[1]))
count = int(sys.argv[2])
EMPTY, NUM, IMAG = 0, 1, 3
E = (EMPTY, 0.0)

def usable(v):
    return v[0] == NUM and not math.isnan(v[1])

def div(x, y):
    if y == 0:
        if x == 0 or math.isnan(x):
            return math.nan
        return math.copysign(math.inf, x) * math.copysign(1.0, y)
    return x / y

def arith(op, a, b):
    if a[0] == EMPTY or b[0] == EMPTY or (a[0] == IMAG) != (b[0] == IMAG):
        return E
    x, y = a[1], b[1]
    if op == '+':
        return (a[0], x + y)
    if op == '-':
        return (a[0], x - y)
    if op == '*':
        return (NUM, -(x * y) if a[0] == IMAG else x * y)
    return (NUM, div(x, y))

def compare(x, y):
    if abs(x - y) < 1e-9:
        return 0
    return -1 if x < y else 1

def relation(op, a, b):
    if not (usable(a) and usable(b)):
        return E
    c = compare(a[1], b[1])
    truth = {'<': c == -1, '>': c == 1, '<=': c != 1, '>=': c != -1, '==': c == 0, '<>': c != 0}[op]
    return (NUM, 1.0 if truth else 0.0)

def safe(f, x):
    try:
        return f(x)
    except ValueError:
        return math.nan
    except OverflowError:
        return math.inf

def power(a, b):
    if not (usable(a) and usable(b)):
        return E
    with np.errstate(all='ignore'):
        return (NUM, float(np.power(np.float64(a[1]), np.float64(b[1]))))

def function(name, a, degrees):
    if name == 'factorial':
        if not usable(a):
            return a
        n = a[1] + 0.5
        if n >= 171:
            return (NUM, math.inf)
        p = 1.0
        if n >= 2:
            for i in range(2, int(n) + 1):
                p *= i
        return (NUM, p)
    if not usable(a):
        return E
    x = a[1]
    if name in ('sin', 'cos', 'tan'):
        f = {'sin': math.sin, 'cos': math.cos, 'tan': math.tan}[name]
        return (NUM, safe(f, math.radians(x) if degrees else x))
    if name in ('arcsin', 'arccos', 'arctan'):
        f = {'arcsin': math.asin, 'arccos': math.acos, 'arctan': math.atan}[name]
        r = safe(f, x)
        return (NUM, math.degrees(r) if degrees else r)
    if name == 'exp':
        return (NUM, safe(math.exp, x))
    if name == 'ln':
        if x < 0:
            return E
        return (NUM, -math.inf if x == 0 else math.log(x))
    if name == 'log':
        if x < 0:
            return (NUM, math.nan)
        return (NUM, -math.inf if x == 0 else math.log10(x))
    if name == 'sqrt':
        return (IMAG, math.sqrt(-x)) if x < 0 else (NUM, math.sqrt(abs(x)))
    if name == 'abs':
        return (NUM, abs(x))
    raise SystemExit('unknown ' + name)

def fmod(a, b):
    if not (usable(a) and usable(b)):
        return E
    x, y = a[1], b[1]
    if y == 0 or math.isinf(x):
        return (NUM, math.nan)
    return (NUM, math.fmod(x, y))

LITERALS = ['0', '1', '2', '3', '7', '10', '0.5', '2.5', '123.456', '1e300', '1.7e308', '9e307', '1e-300',
            '2.5e-308', '1e-9', '4e-10', '45', '90', '180', '0.25']
UNARY = ['sin', 'cos', 'tan', 'arcsin', 'arccos', 'arctan', 'exp', 'ln', 'log', 'sqrt', 'abs', 'factorial']

def literal():
    text = random.choice(LITERALS)
    x = float(text)
    if random.random() < 0.15:
        return text + '\u00b0', (lambda d, x=x: (NUM, x if d else math.radians(x)))
    return text, (lambda d, x=x: (NUM, x))

def gen(depth):
    if depth == 0 or random.random() < 0.25:
        return literal()
    r = random.random()
    if r < 0.12:
        t, f = gen(depth - 1)
        return '-(' + t + ')', (lambda d: E if f(d)[0] in (EMPTY, IMAG) else (NUM, f(d)[1] * -1.0))
    if r < 0.5:
        op = random.choice(['+', '-', '*', '/', '^', '<', '>', '<=', '>=', '==', '<>'])
        (ta, fa), (tb, fb) = gen(depth - 1), gen(depth - 1)
        text = '(' + ta + ') ' + op + ' (' + tb + ')'
        if op in '+-*/':
            return text, (lambda d: arith(op, fa(d), fb(d)))
        if op == '^':
            return text, (lambda d: power(fa(d), fb(d)))
        return text, (lambda d: relation(op, fa(d), fb(d)))
    if r < 0.62:
        name = random.choice(['mod', 'pow'])
        (ta, fa), (tb, fb) = gen(depth - 1), gen(depth - 1)
        g = fmod if name == 'mod' else power
        return name + '(' + ta + ', ' + tb + ')', (lambda d: g(fa(d), fb(d)))
    name = random.choice(UNARY)
    t, f = gen(depth - 1)
    if name == 'factorial' and random.random() < 0.7:
        t, f = literal()
    return name + '(' + t + ')', (lambda d: function(name, f(d), d))

for _ in range(count):
    text, f = gen(4)
    fields = [text]
    for degrees in (False, True):
        kind, value = f(degrees)
        fields += [str(kind), float(value).hex()]
    print('\t'.join(fields))
)PY";

// Distance in units in the last place, zeros of both signs being one number.
qint64 Ulps(double a, double b) {
    // Maps the bit pattern to an integer that grows with the number, so neighbouring doubles
    // differ by 1 even across zero. Negative zero has the smallest qint64 as its pattern and maps
    // to 0, like positive zero; the negative number closest to zero maps to -1. NaN has no
    // meaningful place in this order, so the callers deal with an expected NaN before they come
    // here.
    auto ordered = [](double x) {
        qint64 bits;
        std::memcpy(&bits, &x, sizeof bits);
        return bits < 0 ? std::numeric_limits<qint64>::min() - bits : bits;
    };
    const qint64 d = ordered(a) - ordered(b);
    return d < 0 ? -d : d;
}

// Evaluates one text per call with a fresh evaluator, on the parser inherited from ParserSetup.
// The angle mode goes to the parser before parsing and to the evaluator afterwards, so both work
// in the same unit.
class ZCalcEvaluatorOutsideTest : public ::testing::Test, protected ParserSetup {
protected:
    ZCalcResultData Eval(const QByteArray &text, bool degrees) {
        parser.SetUsesDegrees(degrees);
        Parse(text.constData());
        // The text must leave a staged expression behind, because its root is taken directly.
        ASTNode *root = parser.GetStagedExpression()->GetRoot();
        // Parsing can leave values cached in the nodes; clearing them makes the evaluator compute
        // the whole tree itself.
        ZCalcEvaluator::Unevaluate(root);
        ZCalcEvaluator evaluator(degrees);
        return evaluator.Evaluate(root, false);
    }
};

// The script builds each text together with a function that computes its value, nested up to four
// levels deep, and calls that function once for radians and once for degrees. One text therefore
// gives two expectations, and 5000 lines give 10000 comparisons.
TEST_F(ZCalcEvaluatorOutsideTest, GeneratedTextsAgainstPythonMath) {
    QByteArray out;
    // The arguments are the random seed and the number of texts. With a fixed seed the generator
    // makes the same choices on each run, which the minimum counts at the end of the test depend
    // on.
    ASSERT_TRUE(RunPython(QString::fromLatin1(GeneratorScript), &out, {QStringLiteral("2027"), QStringLiteral("5000")}))
        << out.toStdString();
    // Without trimming, the newline after the last line would add an empty entry to the split, and
    // the count would be 5001.
    const QList<QByteArray> lines = out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 5000);
    int failures = 0;
    int numbers = 0, empties = 0, imaginaries = 0, nans = 0, infinities = 0;
    for (const QByteArray &line : lines) {
        const QList<QByteArray> f = line.split('\t');
        // The fields are the text, then kind and value in radians, then kind and value in degrees.
        ASSERT_EQ(f.size(), 5) << line.toStdString();
        for (int mode = 0; mode < 2; ++mode) {
            // Mode 0 reads fields 1 and 2, mode 1 reads fields 3 and 4. The strtod call takes
            // hexadecimal floats as well as the words inf and nan, which Python's float.hex prints
            // for the special values.
            const unsigned kind = f[1 + 2 * mode].toUInt();
            const double expected = std::strtod(f[2 + 2 * mode].constData(), nullptr);
            const ZCalcResultData r = Eval(f[0], mode == 1);
            // The kinds are 0 for empty, 1 for a number and 3 for an imaginary one. An empty
            // result has to come with status 1, the others with status 0.
            bool ok = r.result.GetKind() == kind && r.status == (kind == 0 ? 1 : 0);
            if (ok && kind != 0) {
                const double got = r.result.GetNumber();
                // NaN is unequal to itself and needs its own test, and an infinity has to match in
                // sign. Finite values may be up to 4 units in the last place apart, which leaves
                // room for differences between math libraries.
                if (std::isnan(expected))
                    ok = std::isnan(got);
                else if (std::isinf(expected))
                    ok = got == expected;
                else
                    ok = !std::isnan(got) && Ulps(got, expected) <= 4;
            }
            // These counts go by the expected values, so the minimums below measure how varied the
            // generated texts are, whatever the evaluator returned.
            numbers += kind == 1;
            empties += kind == 0;
            imaginaries += kind == 3;
            nans += kind != 0 && std::isnan(expected);
            infinities += kind != 0 && std::isinf(expected);
            // The counter advances on each mismatch but only the first ten are printed: 25
            // mismatches give ten messages, and the check after the loop still reports 25.
            if (!ok && ++failures <= 10)
                ADD_FAILURE() << f[0].toStdString() << (mode == 1 ? " (degrees)" : "") << ": expected kind " << kind
                              << " value " << expected << ", got kind " << r.result.GetKind() << " value "
                              << r.result.GetNumber() << " status " << r.status;
        }
    }
    EXPECT_EQ(failures, 0);
    // The corpus reaches every kind of result.
    EXPECT_GT(numbers, 1000);
    EXPECT_GT(empties, 100);
    EXPECT_GT(imaginaries, 20);
    EXPECT_GT(nans, 50);
    EXPECT_GT(infinities, 50);
}

TEST_F(ZCalcEvaluatorOutsideTest, FactorialAgainstExactIntegers) {
    QByteArray out;
    // The range ends at 170 because 171! no longer fits in a double and Python's float would raise
    // an error on it. Each factorial is an exact integer that is rounded once, on conversion.
    ASSERT_TRUE(RunPython(QStringLiteral("import math\nfor n in range(171): print(float(math.factorial(n)).hex())"), &out));
    const QList<QByteArray> lines = out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 171);
    for (int n = 0; n <= 170; ++n) {
        const double exact = std::strtod(lines[n].constData(), nullptr);
        const double got = Eval(QByteArray("factorial(") + QByteArray::number(n) + ")", false).result.GetNumber();
        // The tolerance is relative, because a product built factor by factor rounds at each step.
        // For 170 that is up to 169 multiplications of about 1.1e-16 each, roughly 1.9e-14 in
        // total. At 0 and 1 the allowed error is far below the gap between neighbouring integers.
        EXPECT_LE(std::fabs(got - exact), 2e-14 * exact) << n;
    }
}

// 2*A + sin(B) over a bundle of three columns with empty cells, NaNs and a failing input,
// against numpy: status, independent value and result of every row.
TEST_F(ZCalcEvaluatorOutsideTest, BundleRowsAgainstNumpy) {
    constexpr unsigned Rows = 400;
    std::vector<double> x(Rows), a(Rows), b(Rows);
    ColumnBundle bundle;
    // The columns are registered by address before they are filled, so the vectors get their full
    // size first and are not resized later. Their order fixes the input numbers: 0 is x, 1 is A
    // and 2 is B.
    bundle.AddColumn(&x);
    bundle.AddColumn(&a);
    bundle.AddColumn(&b);
    std::mt19937 random(5);
    std::uniform_real_distribution<double> uniform(-50.0, 50.0);
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    QTextStream csv(&file);
    for (unsigned i = 0; i < Rows; ++i) {
        x[i] = 0.5 * i;
        a[i] = uniform(random);
        b[i] = uniform(random);
        // Puts NaN into A at rows 3, 40, 77 and so on; the next test does the same for B at rows
        // 5, 46, 87. The two columns behave differently: a NaN in A passes through the sum as a
        // number, while sin of a NaN gives an empty value and so empties the whole result.
        if (i % 37 == 3)
            a[i] = std::numeric_limits<double>::quiet_NaN();
        if (i % 41 == 5)
            b[i] = std::numeric_limits<double>::quiet_NaN();
        QStringList cells;
        for (unsigned input = 0; input < 3; ++input) {
            const std::vector<double> &column = input == 0 ? x : input == 1 ? a : b;
            // The divisor differs by column: x is empty at rows 0, 11, 22, A at rows 11, 23, 35
            // and B at rows 11, 24, 37. Row 11 is thus empty in all three, and most other empty
            // cells stand alone.
            const bool empty = (i + input) % (11 + input) == 0;
            if (empty)
                bundle.SetEmpty(input, i);
            // Seventeen significant digits bring a double back unchanged, so the script computes
            // with the same numbers as the evaluator. An empty field stands for an empty cell,
            // which is distinct from the text nan.
            cells << (empty ? QString() : QString::number(column[i], 'g', 17));
        }
        csv << cells.join(',') << '\n';
    }
    // The script opens the file by name, so text still held in the stream has to be written out
    // first.
    csv.flush();

    symbol *A = parser.GetContainerManager()->AddSymbol("A", ScopeType::User);
    symbol *B = parser.GetContainerManager()->AddSymbol("B", ScopeType::User);
    A->stype = B->stype = SymbolType::SymSensorData;
    A->value = 0.0;
    B->value = 0.25; // what B reads when its input fails
    Parse("2*A + sin(B)");
    ASSERT_EQ(parser.GetStagedExpressionResultInfo().validity, 0);
    ASTNode *root = parser.GetStagedExpression()->GetRoot();
    const ZCalcNodeArray &refs = parser.GetStagedExpression()->GetReferenceNodes();
    ASSERT_EQ(refs.GetNodeCount(), 2);
    QList<ZExpressionDataDependencyInfo> inputs;
    for (int k = 0; k < 2; ++k) {
        // This state sends the evaluator to the bundle, and the low bits of value then hold a
        // position in inputs, not a number. A holds 0 and leads to input 1, B holds 1 and leads to
        // input 2; input 0 stays free for the independent value.
        refs[k]->state = EvaluationState::MeasurementData;
        SetLowBits(refs[k]->value, static_cast<quint32>(k));
        ZExpressionDataDependencyInfo info;
        info.inputIndex = k + 1;
        inputs << info;
    }

    // Prints three passes over the rows: x as the independent value, the row number as the
    // independent value, and x again with B failing. Each line holds the pass, the row, the
    // status, then kind and value of the independent and of the result. With B failing, 0.25
    // replaces the whole column, its empty cells included.
    const char *script = R"PY(
import sys, math
import numpy as np
rows = [line.rstrip('\n').split(',') for line in open(sys.argv[1])]
def column(i):
    values = np.array([float(r[i]) if r[i] != '' else 0.0 for r in rows])
    present = np.array([r[i] != '' for r in rows])
    return values, present
x, xp = column(0)
a, ap = column(1)
b, bp = column(2)
def emit(mode, failingB):
    bb, bbp = (np.full(len(rows), 0.25), np.ones(len(rows), bool)) if failingB else (b, bp)
    with np.errstate(all='ignore'):
        y = 2 * a + np.sin(bb)
    yp = ap & bbp & ~np.isnan(bb)
    for i in range(len(rows)):
        xv, xk = (float(i + 1), 1) if mode == 'row' else (x[i], 1 if xp[i] else 0)
        print(mode + ('B' if failingB else ''), i, 0, xk, float(xv if xk else 0.0).hex(), 1 if yp[i] else 0,
              float(y[i] if yp[i] else 0.0).hex())
emit('input', False)
emit('row', False)
emit('input', True)
)PY";
    QByteArray out;
    ASSERT_TRUE(RunPython(QString::fromLatin1(script), &out, {file.fileName()})) << out.toStdString();
    const QList<QByteArray> lines = out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 3 * static_cast<int>(Rows));
    // One evaluator and one tree serve all 1200 lines without Unevaluate in between, so a node
    // over data that kept its value would show up as a wrong row.
    ZCalcEvaluator evaluator;
    int failures = 0;
    for (const QByteArray &line : lines) {
        const QList<QByteArray> f = line.split(' ');
        const unsigned row = f[1].toUInt();
        // Once set, the failure stays on for the remaining lines. This works because the script
        // prints the inputB pass last.
        if (f[0] == "inputB")
            bundle.SetFailing(2);
        const unsigned input = f[0] == "row" ? ZCalcEvaluator::NoInput : 0u;
        const ZCalcResultData r = evaluator.Evaluate(root, ZData::NullSetID, row, input, &inputs, &bundle);
        const double xv = std::strtod(f[4].constData(), nullptr);
        const double yv = std::strtod(f[6].constData(), nullptr);
        // The independent value is passed through and has to match exactly, while the result may
        // differ by 4 units in the last place. The expected status is 0 on each line, even where
        // the result is empty, and the number of an empty value is not compared.
        const bool ok = r.status == f[2].toInt() && r.independent.GetKind() == f[3].toUInt()
            && (r.independent.IsEmpty() || r.independent.GetNumber() == xv) && r.result.GetKind() == f[5].toUInt()
            && (r.result.IsEmpty() || (std::isnan(yv) ? std::isnan(r.result.GetNumber()) : Ulps(r.result.GetNumber(), yv) <= 4));
        if (!ok && ++failures <= 10)
            ADD_FAILURE() << line.toStdString() << " got status " << r.status << " x " << r.independent.GetNumber()
                          << " y kind " << r.result.GetKind() << " " << r.result.GetNumber();
    }
    EXPECT_EQ(failures, 0);

    // An independent input that fails: status 5 for every row, nothing evaluated.
    bundle.SetFailing(0);
    for (unsigned row : {0u, 7u}) {
        const ZCalcResultData r = evaluator.Evaluate(root, ZData::NullSetID, row, 0, &inputs, &bundle);
        EXPECT_EQ(r.status, 5);
        EXPECT_EQ(r.result.GetNumber(), 0.0);
    }
}

TEST_F(ZCalcEvaluatorOutsideTest, RandomIsUniform) {
    Parse("random()");
    ASTNode *root = parser.GetStagedExpression()->GetRoot();
    ZCalcEvaluator evaluator;
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    QTextStream stream(&file);
    // Lies outside the range of the draws, so the first one cannot count as a repeat.
    double previous = -1.0;
    int repeats = 0;
    for (unsigned row = 0; row < 100000; ++row) {
        const double v = evaluator.Evaluate(root, ZData::NullSetID, row, ZCalcEvaluator::NoInput, nullptr, nullptr)
                             .result.GetNumber();
        // A cached node would return the first draw for every row and push this count to 99999.
        repeats += v == previous;
        previous = v;
        stream << QString::number(v, 'g', 17) << '\n';
    }
    stream.flush();
    EXPECT_LT(repeats, 5); // never cached
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral("import sys\nfrom scipy import stats\n"
                                         "v = [float(l) for l in open(sys.argv[1])]\n"
                                         "print(min(v), max(v), stats.kstest(v, 'uniform').pvalue)"),
                          &out, {file.fileName()}))
        << out.toStdString();
    const QList<QByteArray> f = out.trimmed().split(' ');
    ASSERT_EQ(f.size(), 3);
    EXPECT_GE(f[0].toDouble(), 0.0);
    EXPECT_LE(f[1].toDouble(), 1.0);
    // The p-value is the chance that truly uniform draws deviate at least this much, so a correct
    // generator falls below the bound about once in a thousand independent samples.
    EXPECT_GT(f[2].toDouble(), 1e-3);
}

} // namespace
