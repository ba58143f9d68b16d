/*
 * Feeds binary datasheets, as stored in the fixture folder or patched in memory, through
 * DataSheet::Load and compares the outcome with expected.json or with values written in the tests.
 * LoadExact joins the steps: it copies the bytes into an ExactBuffer, parses them and returns the
 * error code, so a good load reads as 0. Good loads are then examined through Save into a DOM
 * element or through the getters. The damage tests change a copy of fixed.bin, and call
 * FixChecksum afterwards where a stale base checksum would hide the condition under test.
 */
#include "hwresource/DataSheet.h"

#include "hwresource/DataSheetMeasurement.h"

#include "base/io/CMemParser.h"

#include "hwresource/DatasheetFixtures.h"

#include <gtest/gtest.h>

#include <QDomDocument>
#include <QDomNamedNodeMap>
#include <QJsonArray>

#include <functional>

namespace {

using namespace DatasheetFixtures;

// Loads the bytes from an exactly sized block; the last error, 0 on success.
quint32 LoadExact(DataSheet &datasheet, const QByteArray &bytes) {
    // The parser receives a bare pointer into this block, so the block has to outlive the Load
    // call. For empty bytes Data() gives nullptr and Size() gives 0.
    const ExactBuffer buffer(bytes);
    CMemParser parser(buffer.Data(), buffer.Size());
    const bool loaded = datasheet.Load(&parser);
    // Load's result and the stored error must agree: true goes with 0, false with some code. Since
    // the tests load through this helper, the rule is checked for good and damaged input alike.
    EXPECT_EQ(loaded, datasheet.GetLastError() == 0);
    return datasheet.GetLastError();
}

// Every attribute of the element equals the expected one: numbers as numbers, the rest as text.
void ExpectAttributes(const QDomElement &element, const QJsonObject &expected) {
    SCOPED_TRACE(element.attribute(QStringLiteral("ID")).toStdString());
    // The loop below walks the expected attributes, so an extra one on the element would go
    // unnoticed without this count.
    EXPECT_EQ(element.attributes().count(), expected.size())
        << "attributes written: " << element.attributes().count();
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        // A fatal assertion in a helper returns from the helper alone: the remaining attributes
        // are skipped, but the calling test carries on.
        ASSERT_TRUE(element.hasAttribute(it.key()));
        const QString text = element.attribute(it.key());
        if (it.value().isDouble()) {
            bool ok = false;
            // Comparing as doubles lets "2.50" match 2.5, while a value written with too few
            // digits to read back as the same double still fails.
            EXPECT_EQ(text.toDouble(&ok), it.value().toDouble()) << text.toStdString();
            EXPECT_TRUE(ok);
        } else {
            EXPECT_EQ(text, it.value().toString());
        }
    }
}

// Writes a checksum over bytes [from, at) at offset at, as the format closes each part.
void FixChecksum(QByteArray &bytes, int from, int at) {
    quint32 sum = 0;
    // The cast to quint8 makes bytes from 0x80 up count as 128 to 255 instead of as negative
    // chars. Bytes 01 FF sum to 0x100, whose complement 0xFFFFFEFF is stored low byte first as FF
    // FE FF FF. The array must already reach at + 4.
    for (int i = from; i < at; ++i)
        sum += quint8(bytes[i]);
    const quint32 checksum = ~sum;
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char(checksum >> (8 * i));
}

// Toggling the lowest bit moves the byte sum by exactly one, so a checksum that matched before
// cannot match afterwards.
void Flip(QByteArray &bytes, int at) {
    bytes[at] = char(bytes[at] ^ 1);
}

// Stores the low byte first: 8193 is 0x2001 and becomes 01 20. Both bytes must exist already,
// because the array is not grown here.
void Put16(QByteArray &bytes, int at, int value) {
    bytes[at] = char(value & 0xFF);
    bytes[at + 1] = char((value >> 8) & 0xFF);
}

} // namespace

// The reader writes exactly the element that the fixture builder expects, attribute by attribute.
TEST(DataSheet, FixturesLoadIntoTheBuildersElements) {
    const QStringList names = Names();
    // Names() is empty when expected.json cannot be read, and the loop would then pass without
    // checking a single fixture.
    ASSERT_GE(names.size(), 6);
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const QJsonObject expected = Expected(name);
        DataSheet datasheet;
        // Fixtures that should fail are listed too. An entry without "error" yields 0 here, which
        // means the load has to succeed.
        ASSERT_EQ(LoadExact(datasheet, Read(name)), quint32(expected.value("error").toDouble()));
        if (datasheet.GetLastError() != 0)
            continue;

        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("Sensor"));
        document.appendChild(element);
        ASSERT_TRUE(datasheet.Save(element));
        ExpectAttributes(element, expected.value("attributes").toObject());

        const QJsonArray measurements = expected.value("measurements").toArray();
        // The element's measurements and the expected list are walked in step, so their order
        // counts as well as their content.
        QDomElement child = element.firstChildElement(QStringLiteral("Measurement"));
        for (const QJsonValue &measurement : measurements) {
            ASSERT_FALSE(child.isNull());
            ExpectAttributes(child, measurement.toObject());
            child = child.nextSiblingElement(QStringLiteral("Measurement"));
        }
        // After one step per expected entry a null element proves that nothing is left over.
        EXPECT_TRUE(child.isNull()) << "more measurements than expected";

        const QJsonArray commands = expected.value("commands").toArray();
        QDomElement command = element.firstChildElement(QStringLiteral("SupportedCmd"));
        for (const QJsonValue &pair : commands) {
            ASSERT_FALSE(command.isNull());
            EXPECT_EQ(command.attribute(QStringLiteral("ID")).toInt(), pair.toArray()[0].toInt());
            EXPECT_EQ(command.attribute(QStringLiteral("Size")).toInt(), pair.toArray()[1].toInt());
            command = command.nextSiblingElement(QStringLiteral("SupportedCmd"));
        }
        EXPECT_TRUE(command.isNull());
        // Measurements precede the supported commands.
        EXPECT_EQ(element.firstChildElement().tagName(), QStringLiteral("Measurement"));
    }
}

// The texts of the extension area and of type-6 records stay with the datasheet; calculated
// records link to the measurement of their first input.
TEST(DataSheet, KeepsExtensionTextsAndLinksInputs) {
    DataSheet datasheet;
    ASSERT_EQ(LoadExact(datasheet, Read(QStringLiteral("fixed.bin"))), 0u);
    EXPECT_EQ(datasheet.GetExtNumber(), 77);
    EXPECT_EQ(datasheet.GetExtText(), QStringLiteral("wide \u0394"));
    ASSERT_NE(datasheet.FindMeasurement(3), nullptr);
    EXPECT_EQ(datasheet.FindMeasurement(3)->GetExtText(0), QStringLiteral("a"));
    EXPECT_EQ(datasheet.FindMeasurement(3)->GetExtText(2), QStringLiteral("c"));
    EXPECT_EQ(datasheet.FindMeasurement(1)->GetExtText(0), QStringLiteral("x"));
    EXPECT_EQ(datasheet.FindMeasurement(1)->GetExtText(1), QString());
    EXPECT_EQ(datasheet.FindMeasurement(4)->GetExtText(), QStringLiteral("ext text"));
    EXPECT_EQ(datasheet.FindMeasurement(10)->GetTypeDescriptor().GetText(), QStringLiteral("a type-6 text"));
    EXPECT_EQ(datasheet.FindMeasurement(99), nullptr);

    // Measurement 4 links to 3, which itself links to 1, so a link stops at the direct input and
    // is not followed to the end of the chain.
    const struct {
        int measurement, linkedTo; // -1: no link
    } links[] = {{3, 1}, {4, 3}, {8, 1}, {11, 3}, {12, -1}, {1, -1}};
    for (const auto &l : links) {
        SCOPED_TRACE(l.measurement);
        DataSheetMeasurement *linked =
            datasheet.FindMeasurement(l.measurement)->GetTypeDescriptor().GetInputLink();
        EXPECT_EQ(linked ? linked->GetID() : -1, l.linkedTo);
    }

    // Cleaning up drops what was read but keeps the numbers.
    datasheet.CleanUp();
    EXPECT_EQ(datasheet.CountMeasurements(), 0);
    EXPECT_TRUE(datasheet.GetName().isEmpty() && datasheet.GetIcon().isEmpty());
    EXPECT_TRUE(datasheet.GetSupportedCommands().isEmpty());
    EXPECT_EQ(datasheet.GetSensorID(), 1234);
}

// Each case damages its own copy of fixed.bin and loads it into a new DataSheet, so no error
// carries over. The count and maximum-size patches leave the base checksum stale and still expect
// their own codes, which means those header checks have to come before the checksum is compared.
TEST(DataSheet, DamagedDatasheetsFailWithTheirCode) {
    const QByteArray fixed = Read(QStringLiteral("fixed.bin"));
    const int baseSize = Expected(QStringLiteral("fixed.bin")).value("base_size").toInt();
    // The extension size sits at offset 6, low byte first: 2C 01 gives 0x012C, or 300. Without the
    // casts a byte from 0x80 up would be sign-extended and spoil the result.
    const int extSize = quint8(fixed[6]) | quint8(fixed[7]) << 8;
    ASSERT_GT(baseSize, 100);
    ASSERT_GT(extSize, 4);
    struct Case {
        const char *name;
        // Some patches capture baseSize and extSize, which a plain function pointer could not
        // hold.
        std::function<void(QByteArray &)> patch;
        quint32 code;
    };
    const Case cases[] = {
        {"count 33", [](QByteArray &b) { Put16(b, 24, 33); }, DataSheet::TooManyMeasurements},
        {"count 0xFFFF", [](QByteArray &b) { Put16(b, 24, 0xFFFF); }, DataSheet::TooManyMeasurements},
        {"size 8193",
         [](QByteArray &b) {
             // Offset 2 holds the maximum size and offset 4 the size itself. Raising the maximum
             // first keeps the size-above-maximum rule from being what refuses 8193.
             Put16(b, 2, 0xFFFF);
             Put16(b, 4, 8193);
         },
         DataSheet::SizeTooLarge},
        {"size above the maximum", [&](QByteArray &b) { Put16(b, 2, baseSize - 1); },
         DataSheet::SizeTooLarge},
        {"size not the bytes read",
         [&](QByteArray &b) {
             Put16(b, 4, baseSize - 1);
             // The size field lies inside the checksummed range, so the sum is renewed to leave
             // the wrong size as the one thing to report.
             FixChecksum(b, 0, baseSize - 4);
         },
         DataSheet::SizeMismatch},
        {"base checksum", [](QByteArray &b) { Flip(b, 60); }, DataSheet::ChecksumMismatch},
        {"extension checksum", [&](QByteArray &b) { Flip(b, baseSize + extSize - 1); },
         DataSheet::ChecksumMismatch},
        {"extension byte", [&](QByteArray &b) { Flip(b, baseSize + extSize - 6); },
         DataSheet::ChecksumMismatch},
        {"no base checksum", [&](QByteArray &b) { b.truncate(baseSize - 1); }, DataSheet::NoChecksum},
        {"no extension checksum", [&](QByteArray &b) { b.truncate(baseSize + extSize - 2); },
         DataSheet::NoChecksum},
        {"cut in a record", [&](QByteArray &b) { b.truncate(baseSize / 2); }, DataSheet::DataRanOut},
        {"cut in the header", [](QByteArray &b) { b.truncate(30); }, DataSheet::DataRanOut},
        {"no extension area", [&](QByteArray &b) { b.truncate(baseSize); }, DataSheet::DataRanOut},
        {"extension block past the area",
         [&](QByteArray &b) {
             // Declaring the area five bytes shorter makes a block inside it run past the declared
             // end. The base checksum covers this field and has to follow.
             Put16(b, 6, extSize - 5);
             FixChecksum(b, 0, baseSize - 4);
         },
         DataSheet::DataRanOut},
        {"empty", [](QByteArray &b) { b.clear(); }, DataSheet::DataRanOut},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes = fixed;
        c.patch(bytes);
        DataSheet datasheet;
        EXPECT_EQ(LoadExact(datasheet, bytes), c.code);
    }
    // A tag-1 block of 37 bytes holds two command records and one stray byte.
    DataSheet datasheet;
    EXPECT_EQ(LoadExact(datasheet, Read(QStringLiteral("tag1-37.bin"))), quint32(DataSheet::DataRanOut));
    // Records read before the failure stay in the datasheet: 37 bytes are two records of 18 plus
    // one, and both are kept.
    EXPECT_EQ(datasheet.GetSupportedCommands().size(), 2);
}

// Extension-size patches that change no checksummed byte of the area decide whether it is read.
TEST(DataSheet, ExtensionAreaOnlyFromVersionTwoAndFiveBytes) {
    const QByteArray fixed = Read(QStringLiteral("fixed.bin"));
    const int baseSize = Expected(QStringLiteral("fixed.bin")).value("base_size").toInt();
    struct Case {
        const char *version;
        // A value of -1 keeps the size that fixed.bin already has.
        int extSize;
        bool readsCommands;
    };
    const Case cases[] = {{"2.01", -1, true},
                          {"1.50", -1, false},
                          {"2.00", 4, false},
                          {"0.0 ", -1, false},
                          {"1.99", 100, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.version);
        QByteArray bytes = fixed;
        // Four characters replace four, so later offsets stay put; that is why "0.0 " carries a
        // space.
        bytes.replace(10, 4, c.version);
        if (c.extSize >= 0)
            Put16(bytes, 6, c.extSize);
        FixChecksum(bytes, 0, baseSize - 4);
        DataSheet datasheet;
        // Leaving the area unread is no error. The supported commands come from that area, so an
        // empty list shows that it was skipped.
        EXPECT_EQ(LoadExact(datasheet, bytes), 0u);
        EXPECT_EQ(datasheet.GetSupportedCommands().isEmpty(), !c.readsCommands);
    }
}

// The number before the dot goes into the upper 16 bits and the one after it into the lower:
// "1.10" gives 1 and 10, so 0x1000A. The second part is a whole number and not a fraction, hence
// "2.1." equals "2.01". Without a dot everything is the upper part, and text without digits gives
// 0.
TEST(DataSheet, VersionValues) {
    const struct {
        const char *text;
        quint32 value;
    } cases[] = {{"2.01", 0x20001}, {"1.10", 0x1000A},    {"1.99", 0x10063}, {"2.00", 0x20000},
                 {"0.0 ", 0},       {"    ", 0},          {"abcd", 0},       {"12.3", 0xC0003},
                 {"2.1.", 0x20001}, {"9999", 9999u << 16}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DataSheet::GetVersion(c.text), c.value);
    }
    // Exactly four characters are read, whatever follows.
    EXPECT_EQ(DataSheet::GetVersion("1.10999"), 0x1000Au);
    EXPECT_EQ(DataSheet::GetVersion(nullptr), 0u);
}

TEST(DataSheet, FindMeasurementInAnyElement) {
    QDomDocument document;
    ASSERT_TRUE(
        document.setContent(QStringLiteral("<Sensor><Measurement ID=\"x\"/><Measurement ID=\"2\" N=\"a\"/>"
                                           "<Other ID=\"3\"/><Measurement ID=\"2\" N=\"b\"/>"
                                           "<Measurement ID=\"03\" N=\"c\"/></Sensor>")));
    const QDomElement sensor = document.documentElement();
    EXPECT_EQ(DataSheet::FindMeasurement(sensor, 2).attribute(QStringLiteral("N")), QStringLiteral("a"));
    // IDs compare as numbers, so "03" matches 3, and the Other element with the same ID is passed
    // over because of its tag. Among equal IDs the first in document order wins, as the line above
    // shows.
    EXPECT_EQ(DataSheet::FindMeasurement(sensor, 3).attribute(QStringLiteral("N")), QStringLiteral("c"));
    EXPECT_TRUE(DataSheet::FindMeasurement(sensor, 0).isNull()); // "x" is no number
    EXPECT_TRUE(DataSheet::FindMeasurement(QDomElement(), 2).isNull());
}
