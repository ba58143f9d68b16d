/*
 * Checks how a binary datasheet becomes a DOM element, and the text helpers that shape its values.
 * The fixture tests pass bytes through DatasheetManager::ImportRawDS into an empty Sensor element
 * and then read back the attributes it wrote, or the log line left by a failure. The remaining
 * tests call the unit tag, name tag and rounding functions directly with small tables. The last
 * one runs a Python script as an independent reference for the rounding and the %g text.
 */
#include "hwresource/RawDatasheetImport.h"

#include "hwresource/DataSheet.h"
#include "hwresource/DatasheetManager.h"
#include "hwresource/DatasheetText.h"

#include "base/MessageCapture.h"
#include "base/PythonRunner.h"
#include "hwresource/DatasheetFixtures.h"

#include <gtest/gtest.h>

#include <QDomDocument>
#include <QDomNamedNodeMap>

#include <map>

namespace {

using Attributes = std::map<QString, QString>;

// Copies the attributes into a sorted map, so that comparisons do not depend on the order in which
// the DOM lists them. A null element gives an empty map.
Attributes AttributesOf(const QDomElement &element) {
    Attributes attributes;
    const QDomNamedNodeMap map = element.attributes();
    for (int i = 0; i < map.count(); ++i)
        attributes[map.item(i).nodeName()] = map.item(i).nodeValue();
    return attributes;
}

// Gives each test a fresh document whose root is an empty Sensor element. QDomElement is a handle
// to a shared node, so what the import writes through its argument is visible in mElement
// afterwards.
class RawDatasheetImportTest : public testing::Test {
protected:
    void SetUp() override {
        mElement = mDocument.createElement(QStringLiteral("Sensor"));
        mDocument.appendChild(mElement);
    }
    QDomDocument mDocument;
    QDomElement mElement;
};

} // namespace

TEST_F(RawDatasheetImportTest, NormalisesTheElementIntoTheIndexVocabulary) {
    const DatasheetFixtures::ExactBuffer bytes(DatasheetFixtures::Read(QStringLiteral("import.bin")));
    // The path supplies only the FileName attribute, which is its last part, import.bin; the
    // content comes from the bytes.
    ASSERT_TRUE(DatasheetManager::instance()->ImportRawDS(QStringLiteral("/dev/sensor/port1/import.bin"),
                                                          bytes.View(), mElement));
    const Attributes sensor = AttributesOf(mElement);
    EXPECT_EQ(sensor.count(QStringLiteral("Name")), 0u);
    EXPECT_EQ(mElement.attribute(QStringLiteral("Tag")), QStringLiteral("RotaryMotionpercent"));
    EXPECT_EQ(mElement.attribute(QStringLiteral("FileName")), QStringLiteral("import.bin"));
    EXPECT_EQ(mElement.attribute(QStringLiteral("IconID")), QStringLiteral("0"));
    EXPECT_EQ(mElement.attribute(QStringLiteral("ZeroOnRead")),
              QStringLiteral("1")); // measurement 4 is internal
    EXPECT_EQ(mElement.attribute(QStringLiteral("ID")), QStringLiteral("1500"));

    // Full attribute sets of a visible, a repeated and an internal measurement.
    const Attributes visible = {
        {"Type", "LinearConv"},  {"Params", "0.1,2"},     {"Inputs", "9"},         {"ID", "1"},
        {"Accuracy", "0.005"},   {"Precision", "3"},      {"Minimum", "-10"},      {"Maximum", "10"},
        {"TypicalMin", "-5"},    {"TypicalMax", "5"},     {"NameTag", "Position"}, {"UnitType", "V"},
        {"Display", "Digits"},   {"SymbolTag", ""},       {"Visible", "1"},        {"VisibleSds", "1"},
        {"TrekkonDefault", "1"}, {"TrekkonDisplay", "1"},
    };
    // Unlike the visible measurement above, this one must carry neither Visible nor Display, and
    // it has InternalUnit in addition. The size check further down is what catches such an
    // attribute turning up uninvited.
    const Attributes repeated = {
        {"Type", "Direct"},      {"DataSize", "4"},       {"ID", "3"},
        {"Accuracy", "0.1"},     {"Precision", "3"},      {"Minimum", "-10"},
        {"Maximum", "10"},       {"TypicalMin", "-5"},    {"TypicalMax", "5"},
        {"NameTag", "Position"}, {"UnitType", "Deg"},     {"InternalUnit", "1"},
        {"VisibleSds", "1"},     {"TrekkonDefault", "1"}, {"TrekkonDisplay", "1"},
    };
    const Attributes internal = {
        {"Type", "Direct"},  {"DataSize", "4"},     {"ID", "4"},        {"Accuracy", "0.1"},
        {"Precision", "3"},  {"Minimum", "-10"},    {"Maximum", "10"},  {"TypicalMin", "-5"},
        {"TypicalMax", "5"}, {"NameTag", "Hidden"}, {"UnitType", "Nm"}, {"Internal", "1"},
    };
    const struct {
        int id;
        // A reference to one of the maps above, which outlive this table.
        const Attributes &attributes;
    } full[] = {{1, visible}, {3, repeated}, {4, internal}};
    for (const auto &f : full) {
        SCOPED_TRACE(f.id);
        const Attributes actual = AttributesOf(DataSheet::FindMeasurement(mElement, f.id));
        // An attribute that was not written is reported as <absent>, which keeps it distinct from
        // one written with an empty value, such as SymbolTag of measurement 1.
        for (const auto &[name, value] : f.attributes)
            EXPECT_EQ(actual.count(name) ? actual.at(name) : QStringLiteral("<absent>"), value)
                << name.toStdString();
        // The loop finds missing or wrong attributes; equal sizes then rule out extra ones.
        EXPECT_EQ(actual.size(), f.attributes.size());
    }

    const struct {
        int id;
        const char *attribute, *value; // null: absent
    } spots[] = {
        {2, "Display", nullptr}, // "None" goes even for a visible measurement
        {2, "Visible", "1"},
        {2, "VisibleSds", nullptr},
        {2, "UnitType", "V"},
        {2, "Accuracy", "12.5"},
        {5, "NameTag", "RelativeHumiditypercent"},
        {5, "UnitType", "s"},
        {6, "NameTag", "deltaUPosition"},
        {6, "UnitType", "DegC"},
        {6, "Minimum", "-0.1"},
        {7, "NameTag", "pH"},
        {7, "UnitType", "MicroC"},
        {7, "Maximum", "0.3"},
        {8, "NameTag", "pH2"},
        {8, "UnitType", "?? furlongs ??"},
        {9, "NameTag", "alphaLthetaLlamdaLsigmaLomegaLomegaU\u00e91"},
        {9, "UnitType", "Unitless"},
        {9, "Params", nullptr},
    };
    for (const auto &s : spots) {
        SCOPED_TRACE(testing::Message() << s.id << " " << s.attribute);
        const QDomElement measurement = DataSheet::FindMeasurement(mElement, s.id);
        const QString name = QString::fromLatin1(s.attribute);
        // Presence is tested apart from the value because attribute() returns an empty string both
        // for an absent attribute and for an empty one.
        EXPECT_EQ(measurement.hasAttribute(name), s.value != nullptr);
        if (s.value) {
            EXPECT_EQ(measurement.attribute(name), QString::fromUtf8(s.value));
        }
    }
    // The supported-command children come through unchanged; there are none here.
    EXPECT_TRUE(mElement.firstChildElement(QStringLiteral("SupportedCmd")).isNull());
}

TEST_F(RawDatasheetImportTest, DamagedBytesAreLoggedWithTheirCode) {
    MessageCapture capture;
    QByteArray bytes = DatasheetFixtures::Read(QStringLiteral("fixed.bin"));
    // A single changed byte is enough to make the import fail. The array is this test's own copy,
    // so other tests still read the fixture intact.
    bytes[24] = 33;
    EXPECT_FALSE(DatasheetManager::instance()->ImportRawDS(QString(), bytes, mElement));
    const QStringList lines = capture.Texts().filter(QStringLiteral("Failed to parse raw datasheet data"));
    // Stops the test unless there is exactly one matching line, so that lines[0] below exists.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("81000001"))) << lines[0].toStdString();
}

TEST(RawUnitTag, MatchesTextOrTagIgnoringCase) {
    const struct {
        const char *units, *tag;
    } cases[] = {{"", "Unitless"},
                 {"Volts", "V"},
                 {"VOLTS", "V"},
                 {"deg", "Deg"},
                 {"nm", "Nm"},
                 {"S", "s"},
                 {"\uFFFDC", "DegC"},
                 {"MicroC", "MicroC"},
                 {"furlongs", "?? furlongs ??"},
                 {"N/m\u00B2", "Nm\u00B2"},
                 {"bpm", "BeatsPerMin"},
                 {"M/S/S", "ms2"},
                 {"\uFFFDS/cm", "uSpcm"},
                 {"% of scale max", "Percentofscalemax"},
                 {" V", "??  V ??"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.units);
        EXPECT_EQ(RawUnitTag(QString::fromUtf8(c.units)), QString::fromUtf8(c.tag));
    }
}

// Blanks and punctuation are dropped, while a few symbols become words. "Relative Humidity (%)"
// loses its blanks and brackets and the % turns into percent, giving RelativeHumiditypercent. The
// replacement character U+FFFD is dropped here, although RawUnitTag gives it a meaning in units.
TEST(MakeTagFromName, KeepsLettersAndDigitsAndSpellsOutSymbols) {
    const struct {
        const char *name, *tag;
    } cases[] = {{"Light Intensity", "LightIntensity"},
                 {"\u0394 Position", "deltaUPosition"},
                 {"Relative Humidity (%)", "RelativeHumiditypercent"},
                 {"pH", "pH"},
                 {"pH 2", "pH2"},
                 {"Temp \uFFFDC", "TempC"},
                 {"x_1-y.2", "x1y2"},
                 {"\u00c9t\u00e9 \u2160", "\u00c9t\u00e9\u2160"}, // letters and numbers beyond ASCII stay
                 {"2nd", "2nd"},
                 {"", ""}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MakeTagFromName(QString::fromUtf8(c.name)), QString::fromUtf8(c.tag));
    }
}

// The value is taken to five decimals, and a last pair of digits of 99 or 01 is treated as a
// rounding error and moved by 0.00001. "0.100006" becomes 0.10001 and then 0.1, and "0.29999"
// becomes 0.3, while "1.23456" stays. Text that is no number gives 0.
TEST(AdjustFixedRoundingError, Examples) {
    const struct {
        const char *text;
        double value;
    } cases[] = {{"0.100006", 0.1},  {"0.29999", 0.3}, {"-0.10001", -0.1}, {"1.23456", 1.23456},
                 {"0.00499", 0.005}, {"12.5", 12.5},   {"abc", 0.0},       {"-0.00001", 0.0},
                 {"", 0.0},          {"2", 2.0},       {"99.99999", 100.0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // The comparison is exact, without a tolerance: the result must be the very double that
        // the short decimal literal gives.
        EXPECT_EQ(AdjustFixedRoundingError(QString::fromLatin1(c.text)), c.value);
    }
}

// The rounding fix and the "Params" text against Python's own %g, %.05f and %f over random numbers,
// 16.16 fixed-point values and single floats among them.
TEST(AdjustFixedRoundingError, AgreesWithPythonFormatting) {
    // The fixed seed makes each run produce the same numbers. Four kinds of value take turns for
    // 100 each, and the last kind adds offsets of 1e-5 or 6e-6 to five-decimal numbers so that
    // endings of 99 and 01 turn up often. A printed line holds the original number, the corrected
    // one and its %g form.
    const QString script = QStringLiteral(R"(
import random, struct
random.seed(7)
values = []
for i in range(400):
    kind = i % 4
    if kind == 0:
        v = random.uniform(-1000, 1000)
    elif kind == 1:
        v = random.randint(-2**31, 2**31 - 1) / 65536
    elif kind == 2:
        v = struct.unpack('<f', struct.pack('<f', random.uniform(-1e6, 1e6)))[0]
    else:
        v = round(random.uniform(-10, 10), 5) + random.choice([0, 1e-5, -1e-5, 6e-6, -6e-6])
    values.append(v)
values += [0.0, -0.0, 1e-7, 123456789.0, 1e300, -1e-300, 0.5, 99.999995]
for v in values:
    text = repr(v)
    five = '%.05f' % v
    x = float(five)
    if five.endswith('99'):
        x = float('%f' % (x - 1e-5 if five.startswith('-') else x + 1e-5))
    elif five.endswith('01'):
        x = float('%f' % (x + 1e-5 if five.startswith('-') else x - 1e-5))
    print(text, repr(x), '%g' % v)
)");
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out)) << out.toStdString();
    // Trimming removes the final newline, which would otherwise add an empty last entry to the
    // list.
    const QList<QByteArray> lines = out.trimmed().split('\n');
    // 400 generated values and 8 special ones.
    ASSERT_EQ(lines.size(), 408);
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        ASSERT_EQ(fields.size(), 3);
        SCOPED_TRACE(line.toStdString());
        const QString text = QString::fromLatin1(fields[0]);
        // Python's repr gives text that reads back as the same double, so both sides start from
        // equal values and the corrected numbers can be compared exactly.
        EXPECT_EQ(AdjustFixedRoundingError(text), fields[1].toDouble());
        // This is a comparison of text, so it also covers what the numeric one above cannot see:
        // negative zero must print as -0.
        EXPECT_EQ(DatasheetText::FormatG(text.toDouble()), QString::fromLatin1(fields[2]));
    }
}
