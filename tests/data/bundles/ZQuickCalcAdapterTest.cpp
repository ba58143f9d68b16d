// Quick calculations read through an input's chain over a real run, checked against Python's math
// and numpy, with edits going in through each inverse; their documents, tokens and display texts.
#include "data/bundles/ZQuickCalcAdapter.h"

#include "base/PythonRunner.h"
#include "base/locale/ZLocaleSettings.h"
#include "base/module/ZModuleInstance.h"
#include "base/locale/ZResourceManager.h"
#include "data/bundles/InputTestSupport.h"
#include "data/bundles/ZDataBundle.h"
#include "data/bundles/ZDataSetAdapter.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QDomDocument>

#include <cmath>
#include <limits>

using namespace InputTest;

namespace {

using Error = ZData::DataError::Enum;
using QC = ZData::QuickCalcType::Enum;
constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// The kind of a value that stands for an imaginary root: the number holds the root's magnitude, so
// 2 of this kind squares to -4. Ordinary real values have kind 1.
constexpr unsigned Imaginary = 3;

// Replaces the whole flag word, so the kind and the attributes must both be in the argument; the
// default of 1 is a plain real number.
ZDataValue Value(double number, unsigned flags = 1) {
    ZDataValue value(number);
    value.SetFlags(flags);
    return value;
}

// Stricter than ==: flag words must match bit for bit, two NaNs count as equal, and 0.0 differs
// from -0.0, which == would not notice.
bool SameValue(const ZDataValue &a, const ZDataValue &b) {
    if (a.GetFlags() != b.GetFlags())
        return false;
    if (std::isnan(a.GetNumber()) || std::isnan(b.GetNumber()))
        return std::isnan(a.GetNumber()) && std::isnan(b.GetNumber());
    return a.GetNumber() == b.GetNumber() && std::signbit(a.GetNumber()) == std::signbit(b.GetNumber());
}

// Infinities are compared directly, since the difference of two equal infinities is NaN and would
// fail the tolerance test.
bool Close(double actual, double expected, double relative) {
    if (std::isinf(expected) || std::isinf(actual))
        return actual == expected;
    // The tolerance scales with the expected value: 9 at 1e-15 allows 9e-15. For an expected 0 the
    // floor of 1e-300 leaves practically no room, so the result has to be zero. A NaN result
    // fails, as comparisons with NaN are false.
    return std::fabs(actual - expected) <= relative * std::max(std::fabs(expected), 1e-300);
}

// Writes a number so that Python's float() reads back the same double: 17 significant digits are
// enough for that, and the special values use the spellings Python accepts.
QString Text(double x) {
    if (x == 0.0 && std::signbit(x))
        return QStringLiteral("-0.0"); // Qt would drop the sign
    if (std::isnan(x))
        return QStringLiteral("nan");
    if (std::isinf(x))
        return x > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    return QString::number(x, 'g', 17);
}

class QuickCalcTest : public RepositoryInputTest {
protected:
    // The end of the chain belongs to the fixture, so it outlives an adapter declared locally in a
    // test. A second call destroys the previous end, so an adapter linked earlier must not be read
    // after that.
    void Link(ZDataAdapter &adapter) {
        mEnd = std::make_unique<ZDataSetAdapter>(mSet);
        adapter.InsertAdapter(mEnd.get());
    }
    // Rows with these exact values (flag words included) at times 0, 1 ms, ...
    void Store(const QVector<ZDataValue> &values) {
        QVector<ZDataValue> xs(values.size()), ys = values;
        for (int i = 0; i < values.size(); ++i)
            xs[i] = ZDataValue(i / 1000.0);
        ASSERT_EQ(mSet->AppendDataRange(xs, ys), ZData::DataError::NoError);
        // Reads each row back first, so that a later mismatch can be put down to the adapter and
        // not to the set altering a flag word or the sign of a zero.
        for (int i = 0; i < values.size(); ++i) {
            ZDataValue stored;
            mSet->GetDataAtIndex(unsigned(i), stored);
            ASSERT_TRUE(SameValue(stored, values[i])) << "the run keeps row " << i;
        }
    }
    std::unique_ptr<ZDataSetAdapter> mEnd;
};

// What Python computes for each quick calculation of each row: "N:x" a real number, "I:x" the
// imaginary root of x's magnitude, "E" empty, "U" the row unchanged. The rows Python gets are
// the numbers themselves; unusable rows (flag word, NaN, empty) are marked "skip".
const char *ForwardScript = R"(
import sys, math
rows = sys.argv[1].split(';')
def real(v): return 'N:' + repr(float(v))
def f(t, kind, x):
    if kind == 'skip': return 'U'
    if kind == 'imag':
        z = (1j * x) ** 2
        if t == 1: return real(z.real)
        if t == 5: return real(1 / z.real)
        return 'U'
    if t == 1: return real(x * x)
    if t == 2: return real(x * x * x)
    if t == 3: return real(math.sqrt(x)) if x >= 0 else 'I:' + repr(math.sqrt(-x))
    if t == 4: return real(1 / x) if x != 0 else real(math.copysign(math.inf, x))
    if t == 5: return real(1 / (x * x)) if x * x != 0 else real(math.inf)
    if t == 6: return real(-x)
    if t == 7:
        if x < 0: return 'E'
        return real(math.log(x)) if x != 0 else real(-math.inf)
for t in range(1, 8):
    out = []
    for row in rows:
        kind, number = row.split(':')
        out.append(f(t, kind, float(number)))
    print(','.join(out))
)";

} // namespace

// Every type over the edge rows, single and range reads alike, against Python's math: negative
// roots, zeros of both signs, infinities, NaN, an imaginary root, excluded and preview rows
// (processed like others) and flag words above 0x0FFFFFFF (passed unchanged).
TEST_F(QuickCalcTest, EachTypeOverTheEdgeRowsAgreesWithPython) {
    // A row and how the Python script is to treat it; the script sees only the kind word and the
    // number, never the flag word.
    struct Row {
        ZDataValue value;
        const char *kind; // "real", "imag" or "skip"
    };
    const QVector<Row> rows = {
        {Value(3.0), "real"},     {Value(9.0), "real"},         {Value(-9.0), "real"},
        {Value(-8.0), "real"},    {Value(0.0), "real"},         {Value(-0.0), "real"},
        {Value(Inf), "real"},     {Value(-Inf), "real"},        {Value(std::exp(1.0)), "real"},
        {Value(0.25), "real"},    {Value(1e-300), "real"},      {Value(-1.5e300), "real"},
        {Value(2.0, Imaginary), "imag"},
        {Value(5.0, 0x20000u | 1u), "real"},  // excluded
        {Value(7.0, 0x400u | 1u), "real"},    // preview
        {Value(4.0, 0x10000001u), "skip"},    // a top flag bit
        {Value(-2.0, 0x80000001u), "skip"},
        {Value(NaN), "skip"},
        {ZDataValue(), "skip"},
    };
    QVector<ZDataValue> values;
    QStringList arguments;
    for (const Row &row : rows) {
        values << row.value;
        // Each row becomes for example "real:-9", and the rows are joined with semicolons. Skipped
        // rows send a number too, because the script parses it before looking at the kind.
        arguments << QStringLiteral("%1:%2").arg(QLatin1String(row.kind), Text(row.value.GetNumber()));
    }
    Store(values);
    QByteArray out;
    ASSERT_TRUE(RunPython(QString::fromLatin1(ForwardScript), &out, {arguments.join(QLatin1Char(';'))}))
        << out.constData();
    const QList<QByteArray> lines = out.trimmed().split('\n');
    // The script prints one line per type, 1 to 7 in order, so a type's results are at index type
    // - 1.
    ASSERT_EQ(lines.size(), 7);

    for (int type = 1; type <= 7; ++type) {
        ZQuickCalcAdapter adapter(ZQuickCalcAdapter::sRank, QC(type));
        Link(adapter);
        const QList<QByteArray> expected = lines[type - 1].trimmed().split(',');
        ASSERT_EQ(expected.size(), rows.size());
        // Count goes in as the number of rows wanted and comes back as the number read, so it is
        // set afresh for each type.
        unsigned count = unsigned(rows.size());
        QVector<ZDataValue> range;
        ASSERT_EQ(adapter.GetDataRangeAtIndex(0, count, range), ZData::DataError::NoError);
        ASSERT_EQ(range.size(), rows.size());
        for (int i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "type " << type << " row " << i << " " << expected[i].constData());
            ZDataValue single;
            ASSERT_EQ(adapter.GetDataAtIndex(unsigned(i), single), ZData::DataError::NoError);
            EXPECT_TRUE(SameValue(single, range[i])) << "range and single reads agree";
            const QByteArray &e = expected[i];
            // Unchanged means the full value, flag word included, so the original row is compared
            // with SameValue and not by number alone.
            if (e == "U") {
                EXPECT_TRUE(SameValue(single, rows[i].value)) << single.GetFlags() << " " << single.GetNumber();
            } else if (e == "E") {
                EXPECT_TRUE(single.IsEmpty());
            } else {
                // Drops the two-character prefix: "I:3.0" for the square root of -9 leaves 3, and
                // the prefix itself decides the expected kind below.
                const double number = e.mid(2).toDouble();
                // The calculation may change a value's kind but not its attributes: the excluded
                // row 5 squares to 25 and is still marked excluded.
                const unsigned attributes = rows[i].value.GetAttributes();
                EXPECT_EQ(single.GetKind(), e.startsWith("I:") ? Imaginary : 1u);
                EXPECT_EQ(single.GetAttributes(), attributes) << "attributes stay";
                EXPECT_TRUE(Close(single.GetNumber(), number, 1e-15)) << single.GetNumber() << " vs " << number;
                // A zero keeps its sign through these; the square and its inverse lose it.
                if (number == 0.0 && (type == 2 || type == 3 || type == 4 || type == 6))
                    EXPECT_EQ(std::signbit(single.GetNumber()), std::signbit(number)) << "sign of zero";
            }
        }
    }
}

// Long ranges read in uneven blocks against numpy's vectorised functions.
TEST_F(QuickCalcTest, RangesAgreeWithNumpy) {
    QVector<ZDataValue> values;
    QStringList numbers;
    // A fixed seed makes the rows the same in every run. The multiplication overflows on purpose;
    // unsigned arithmetic wraps in a defined way.
    unsigned state = 12345;
    for (int i = 0; i < 3000; ++i) {
        state = state * 1664525u + 1013904223u;
        const double magnitude = std::pow(10.0, double(state % 2000) / 100.0 - 10.0); // 1e-10 .. 1e10
        // The sign is taken from higher bits than the magnitude, so the two vary separately; about
        // a third of the rows are negative.
        const double x = (state >> 20) % 3 == 0 ? -magnitude : magnitude;
        values << ZDataValue(x);
        numbers << Text(x);
    }
    Store(values);
    QByteArray out;
    // Numpy takes the square root and the logarithm of the absolute values, so its output has no
    // NaN; the rows with negative x are left out of the comparison for those two types.
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import sys
import numpy as np
x = np.array([float(v) for v in sys.argv[1].split(',')])
a = np.abs(x)
with np.errstate(all='ignore'):
    for y in (np.square(x), np.power(x, 3), np.sqrt(a), np.reciprocal(x), np.reciprocal(np.square(x)),
              np.negative(x), np.log(a)):
        print(','.join(repr(float(v)) for v in y))
)"),
                          &out, {numbers.join(QLatin1Char(','))}))
        << out.constData();
    const QList<QByteArray> lines = out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 7);
    for (int type = 1; type <= 7; ++type) {
        SCOPED_TRACE(type);
        ZQuickCalcAdapter adapter(ZQuickCalcAdapter::sRank, QC(type));
        Link(adapter);
        const QList<QByteArray> expected = lines[type - 1].split(',');
        ASSERT_EQ(expected.size(), values.size());
        unsigned first = 0;
        // Block sizes run 1, 4, 13, 40, 121, 364, 96 and so on, so the reads start and end at
        // irregular rows.
        int block = 1;
        while (first < unsigned(values.size())) {
            // The last block asks for more than is left: at row 2407 it wants 837 and must get
            // 593. The loop relies on count being cut down, since it indexes the expected values
            // with it.
            unsigned count = unsigned(block);
            QVector<ZDataValue> range;
            ASSERT_EQ(adapter.GetDataRangeAtIndex(first, count, range), ZData::DataError::NoError);
            // A count of zero would leave first where it is and the loop would never end.
            ASSERT_GT(count, 0u);
            for (unsigned i = 0; i < count; ++i) {
                const double x = values[int(first + i)].GetNumber();
                const ZDataValue &got = range[int(i)];
                if ((type == 3 || type == 7) && x < 0)
                    continue; // the imaginary and refused cases are the edge test's
                const double want = expected[int(first + i)].toDouble();
                ASSERT_TRUE(Close(got.GetNumber(), want, 1e-15))
                    << "row " << first + i << ": " << got.GetNumber() << " vs " << want;
            }
            first += count;
            // Stays between 1 and 997, so a block is never empty; 364 for example gives 1092 % 997
            // + 1 = 96.
            block = block * 3 % 997 + 1;
        }
    }
}

// A value typed through a quick calculation is stored through its inverse (as Python computes it)
// and reads back as typed; a range edit leaves the caller's vector holding the stored values.
TEST_F(QuickCalcTest, EditsGoInThroughTheInverseAndReadBackAsTyped) {
    // Both signs are needed, since the inverses of types 1, 3 and 5 treat negative numbers
    // differently from positive ones.
    const QVector<double> typed = {16.0, -4.0, 0.25, 2.0, -27.0, 1.0, -3.0};
    // The rows hold 1.0 before the edits, so that there is something at each index to modify.
    const QVector<double> zeros(typed.size(), 1.0);
    QStringList numbers;
    for (double t : typed)
        numbers << Text(t);
    QByteArray out;
    // The prefixes say how the inverse is stored. "N" is a plain number and "I" an imaginary root:
    // -4 typed through the square is stored as imaginary 2. "M" is a square marked as having a
    // negative root: -4 typed through the square root is stored as 16 with the mark. "E" means
    // that there is no value to store.
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import sys, math
import numpy as np
xs = [float(v) for v in sys.argv[1].split(',')]
def n(v): return 'N:' + repr(float(v))
def inv(t, x):
    if t == 1: return n(math.sqrt(x)) if x >= 0 else 'I:' + repr(math.sqrt(-x))
    if t == 2: return n(np.cbrt(x))
    if t == 3: return n(x * x) if x >= 0 else 'M:' + repr(x * x)
    if t == 4: return n(1 / x)
    if t == 5: return n(1 / math.sqrt(x)) if x >= 0 else 'E'
    if t == 6: return n(-x)
    if t == 7: return n(math.exp(x))
for t in range(1, 8):
    print(','.join(inv(t, x) for x in xs))
)"),
                          &out, {numbers.join(QLatin1Char(','))}))
        << out.constData();
    const QList<QByteArray> lines = out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 7);
    for (int type = 1; type <= 7; ++type) {
        ZQuickCalcAdapter adapter(ZQuickCalcAdapter::sRank, QC(type));
        Link(adapter);
        const QList<QByteArray> expected = lines[type - 1].split(',');
        // Pass 0 edits the rows as one range, pass 1 edits them one at a time.
        for (int single = 0; single < 2; ++single) {
            // Fresh rows for every pass: what an earlier pass stored does not change this one.
            ASSERT_EQ(mSet->ClearAllData(), ZData::DataError::NoError);
            FillRun(zeros);
            // Built anew for each pass, because a range edit overwrites this vector with the
            // stored values.
            QVector<ZDataValue> ys;
            for (double t : typed)
                ys << ZDataValue(t);
            if (single) {
                for (int i = 0; i < ys.size(); ++i) {
                    // An inverse without a value (1/√x of a negative x) leaves nothing to store.
                    const Error stored = adapter.ModifyDataAtIndex(unsigned(i), ZDataValue(i / 1000.0), ys[i]);
                    // Only type 5 yields "E", for the negative numbers typed; the error code is
                    // not checked for those.
                    if (expected[i] != "E")
                        ASSERT_EQ(stored, ZData::DataError::NoError) << "type " << type << " typed " << typed[i];
                }
            } else {
                // A range holding a value without an inverse is refused whole by the run.
                if (expected.contains("E"))
                    continue;
                // Vector ys goes in with the typed values and comes out with their inverses; the
                // loop below compares it with the set.
                ASSERT_EQ(adapter.ModifyDependentDataRangeAtIndex(0, ys), ZData::DataError::NoError) << "type " << type;
            }
            for (int i = 0; i < typed.size(); ++i) {
                SCOPED_TRACE(testing::Message() << "type " << type << (single ? " single" : " range") << " typed "
                                                << typed[i] << " " << expected[i].constData());
                ZDataValue stored, back;
                mSet->GetDataAtIndex(unsigned(i), stored);
                if (!single)
                    EXPECT_TRUE(SameValue(ys[i], stored)) << "the caller's vector holds what was stored";
                if (expected[i] == "E") {
                    if (!single)
                        EXPECT_TRUE(ys[i].IsEmpty());
                    // Nothing was stored for this number, so there is no stored value to compare
                    // or to read back.
                    continue;
                }
                const char kind = expected[i].at(0);
                EXPECT_EQ(stored.GetKind(), kind == 'I' ? Imaginary : 1u);
                // The mark is expected exactly for "M". Without it the stored 16 could not tell a
                // typed -4 from a typed 4, as both have the same square.
                EXPECT_EQ(stored.HasAttributes(ZData::DataValueAttribute::NegativeRoot), kind == 'M');
                EXPECT_TRUE(Close(stored.GetNumber(), expected[i].mid(2).toDouble(), 1e-15)) << stored.GetNumber();
                // Reads through the forward calculation and must undo the inverse: -27 typed
                // through the cube is stored as -3 and reads as -27.
                ASSERT_EQ(adapter.GetDataAtIndex(unsigned(i), back), ZData::DataError::NoError);
                // Real again, even where the stored value is an imaginary root, because its square
                // is a real negative number.
                EXPECT_EQ(back.GetKind(), 1u);
                EXPECT_TRUE(Close(back.GetNumber(), typed[i], 1e-15)) << "reads back " << back.GetNumber();
            }
        }
    }
}

// Unknown types (a saved type outside 1-7, a missing or unreadable attribute, the default
// constructor) pass values unchanged and answer InvalidValue to single reads; the saved form is
// read by Python, and tokens and copies keep rank and type.
TEST_F(QuickCalcTest, DocumentsTokensAndUnknownTypes) {
    // Row 1 is negative so that a known type shows its effect: the inverse gives -1/3 and the
    // logarithm has no value.
    FillRun({2.0, -3.0});
    struct Case {
        const char *attribute; // the element's QuickCalcType; null: missing
        int type;
    };
    // Numbers outside 1 to 7 are kept as they were saved, while unreadable text and a missing
    // attribute both become 0.
    for (const Case &c : {Case{"4", 4}, Case{"7", 7}, Case{"0", 0}, Case{"8", 8}, Case{"-1", -1},
                          Case{"four", 0}, Case{nullptr, 0}}) {
        SCOPED_TRACE(c.attribute ? c.attribute : "missing");
        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("DataAdapter"));
        element.setAttribute(QStringLiteral("DataAdapterRank"), 75);
        if (c.attribute)
            element.setAttribute(QStringLiteral("QuickCalcType"), QString::fromLatin1(c.attribute));
        ZQuickCalcAdapter adapter;
        // Open replaces the default constructor's type of -1 even if the attribute is missing: the
        // type is then 0.
        adapter.Open(element);
        Link(adapter);
        EXPECT_EQ(adapter.GetQuickCalcType(), c.type);
        ZDataValue value;
        // For an unknown type the single read reports InvalidValue yet still fills in the
        // unchanged number, while the range read reports no error. Callers that look only at the
        // code would miss the value.
        const Error single = adapter.GetDataAtIndex(1, value);
        unsigned count = 2;
        QVector<ZDataValue> range;
        EXPECT_EQ(adapter.GetDataRangeAtIndex(0, count, range), ZData::DataError::NoError);
        if (c.type == 4) {
            EXPECT_EQ(single, ZData::DataError::NoError);
            EXPECT_DOUBLE_EQ(value.GetNumber(), -1.0 / 3.0);
        } else if (c.type == 7) {
            EXPECT_TRUE(value.IsEmpty()) << "ln of a negative number";
        } else {
            EXPECT_EQ(single, ZData::DataError::InvalidValue);
            EXPECT_EQ(value.GetNumber(), -3.0);
            EXPECT_EQ(range[0].GetNumber(), 2.0);
            EXPECT_EQ(adapter.ModifyDataAtIndex(0, ZDataValue(0.0), ZDataValue(5.0)), ZData::DataError::NoError);
            ZDataValue stored;
            mSet->GetDataAtIndex(0, stored);
            EXPECT_EQ(stored.GetNumber(), 5.0) << "an unknown type stores what is typed";
            // Puts 2.0 back, because the next case expects it in row 0 again.
            mSet->ModifyDataAtIndex(0, ZDataValue(0.0), ZDataValue(2.0));
        }
    }

    // Saved, then read by Python.
    ZQuickCalcAdapter saved(120, QC::InverseSquared);
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("DataAdapter"));
    // The element has to be attached to the document, since toString() writes out only what is in
    // the document's tree.
    document.appendChild(element);
    saved.Save(element);
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import sys, xml.etree.ElementTree as ET
e = ET.fromstring(sys.argv[1])
print(int(e.get('QuickCalcType')), int(e.get('DataAdapterRank')))
)"),
                          &out, {document.toString()}))
        << out.constData();
    EXPECT_EQ(out.trimmed(), QByteArray("5 120"));

    const ZAdapterToken token = saved.GetAdapterToken();
    EXPECT_EQ(token.GetAdapterType(), ZData::DataAdapterType::QuickCalc);
    EXPECT_EQ(token.GetRank(), 120);
    EXPECT_EQ(token.GetParameter1().toInt(), 5);
    // The copy is a raw pointer owned by the caller.
    std::unique_ptr<ZDataAdapter> copy(saved.CopyAdapter());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetRank(), 120u);
    EXPECT_EQ(copy->GetAdapterToken().GetParameter1().toInt(), 5);
    // Evenly spaced input does not stay evenly spaced: 1, 2, 3 become 1, 0.25 and about 0.11.
    EXPECT_FALSE(saved.PreservesRegularInterval());
    // The type can also be changed through the generic parameter, the same one that the token
    // carries.
    saved.SetAdapterParameter1(QVariant(6));
    EXPECT_EQ(saved.GetQuickCalcType(), 6);
    // Without a document or arguments the type is -1, which is unknown, so the transform leaves
    // the value alone.
    ZQuickCalcAdapter plain;
    EXPECT_EQ(plain.GetRank(), 75u);
    EXPECT_EQ(plain.GetQuickCalcType(), -1);
    ZDataValue untouched(4.0);
    plain.TransformAttributeValueOut(untouched);
    EXPECT_EQ(untouched.GetNumber(), 4.0);
}

// The application's formats from the shipped English string table.
TEST(QuickCalcNames, ShippedFormats) {
    ZModuleInstance::SetResourcePath(QDir(PrismTest::SourcePath(QStringLiteral("/resources"))));
    ZModuleInstance::SetModuleName(QStringLiteral("Prismalytica"));
    ZLocaleSettings::sLocaleSettingsInstance.Initialize(QStringLiteral("enu"), true);
    // The formats below come from this string table, so the test stops here if it cannot be
    // loaded.
    ASSERT_TRUE(ZResourceManager::sInstance.LoadLanguageResources(QStringLiteral("Prismalytica")));
    // The formats are static and shared by all adapters in the process, so they are reset before
    // the test sets its own.
    ZQuickCalcAdapter::ResetFormats();
    ZQuickCalcAdapter::SetQuickCalcFormat(QC::Inverse, ZResourceManager::sInstance.LoadStringResource(11111));
    ZQuickCalcAdapter::SetQuickCalcFormat(QC::NaturalLog, ZResourceManager::sInstance.LoadStringResource(11112));
    ZQuickCalcAdapter::SetUnitCharsRequiringDelimiter(ZResourceManager::sInstance.LoadStringResource(11114));
    ZQuickCalcAdapter::SetUnitDelimiterFormatString(ZResourceManager::sInstance.LoadStringResource(11115));

    // The flag says whether the text is a unit or a name, and shown is the expected label.
    struct Case {
        int type;
        QString text;
        bool unit;
        QString shown;
    };
    const QString metresPerSecondSquared = QStringLiteral("m/s\u00B2");
    // The inverse puts brackets round a unit that contains a slash or either of the two middle dot
    // characters, because 1/m/s² would read differently from 1/(m/s²); a simple unit such as s
    // gets none. The logarithm is shown for names, but a unit gets no text.
    const Case cases[] = {
        {QC::Inverse, metresPerSecondSquared, true, QStringLiteral("1/(m/s\u00B2)")},
        {QC::Inverse, QStringLiteral("s"), true, QStringLiteral("1/s")},
        {QC::Inverse, QStringLiteral("N\u00B7m"), true, QStringLiteral("1/(N\u00B7m)")},
        {QC::Inverse, QStringLiteral("N\u0387m"), true, QStringLiteral("1/(N\u0387m)")},
        {QC::Inverse, QStringLiteral("Position"), false, QStringLiteral("1/Position")},
        {QC::NaturalLog, QStringLiteral("Position"), false, QStringLiteral("ln(Position)")},
        {QC::NaturalLog, QStringLiteral("s"), true, QString()},
        {QC::NaturalLog, metresPerSecondSquared, true, QString()},
        {QC::Inverse, QString(), true, QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZQuickCalcAdapter::FormatQuickCalcName(QC(c.type), c.text, c.unit), c.shown)
            << c.type << " " << c.text.toStdString();
    // The other types have no format of their own here, so names and units come back as they went
    // in.
    for (int type : {1, 2, 3, 5, 6})
        for (const QString &text : {QStringLiteral("Position"), metresPerSecondSquared})
            for (bool unit : {false, true})
                EXPECT_EQ(ZQuickCalcAdapter::FormatQuickCalcName(QC(type), text, unit), text) << type;
    // Leaves no formats behind for tests that run later in the same process.
    ZQuickCalcAdapter::ResetFormats();
}
