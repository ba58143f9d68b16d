/*
 * Pins down how a ZDataToken, made of a source identifier, a set identifier, a source type and a
 * unit, compares with others and how it is written out. Three outside forms are covered: a fixed
 * 40-byte array, a QDataStream payload inside QMimeData, and attributes of an XML element. The
 * cases send one sample token through a form and back, and also compare the written form with
 * bytes or text spelled out by hand. Because token equality leaves the source type out, the round
 * trips check that type separately.
 */
#include "data/core/ZDataToken.h"

#include "data/core/ZDataIdentifiers.h"

#include "base/MessageCapture.h"

#include <gtest/gtest.h>

#include <QDataStream>
#include <QDomDocument>
#include <QDomElement>
#include <QMimeData>

namespace {

using Type = ZData::DataSourceType::Enum;
using Unit = ZData::UnitType::Enum;

// The sixteen bytes of this identifier all differ, as do those of sSet, so a changed byte order or
// a mix-up of the two identifiers shows in the layout checks.
const ExperimentUID sSource =
    ExperimentUID::FromString(QStringLiteral("{00112233-4455-6677-8899-aabbccddeeff}"));
const ExperimentUID sSet =
    ExperimentUID::FromString(QStringLiteral("{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}"));

ZDataToken SampleToken() {
    return ZDataToken(sSource, sSet, Type(1000), Unit(1281));
}

// Builds the payload without SaveAsMimeData, so the layout has an independent reference. A
// QDataStream string is a 32-bit byte count followed by UTF-16: a 38-character identifier takes 4
// + 76 bytes, and a whole payload 4 + 80 + 80 + 4 = 168.
QByteArray MimeBytes(qint32 type, const QString &source, const QString &set, qint32 unit) {
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << type << source << set << unit;
    return bytes;
}

} // namespace

TEST(ZDataToken, NewTokenAndEquality) {
    const ZDataToken token;
    EXPECT_EQ(token.GetDataSourceID(), ZData::NullDataSourceID);
    EXPECT_EQ(token.GetDataSetID(), ZData::NullSetID);
    EXPECT_EQ(token.GetDataSourceType(), 0);
    EXPECT_EQ(token.GetUnit(), -1);
    EXPECT_EQ(token, ZDataToken::EMPTY_TOKEN);
    EXPECT_FALSE(token.HasSourceWithoutDataSet());

    ZDataToken other = SampleToken();
    other.SetDataSourceType(Type(100));
    EXPECT_EQ(other, SampleToken()); // the kind of source is not compared
    other.SetDataSetID(sSource);
    EXPECT_NE(other, SampleToken());
    EXPECT_NE(ZDataToken(sSource, sSet, Type(1000), Unit(1282)), SampleToken());

    EXPECT_FALSE(ZDataToken::WildCardDataSourceID.IsNull());
    EXPECT_EQ(ZDataToken::sMimeTypeName, QStringLiteral("ZDataToken"));
}

TEST(ZDataToken, GeneralTokens) {
    const ZDataToken general = SampleToken().ToGeneralToken();
    EXPECT_TRUE(general.HasSourceWithoutDataSet());
    EXPECT_EQ(general.GetDataSourceID(), sSource);
    EXPECT_EQ(general.GetDataSetID(), ZData::NullSetID);
    EXPECT_EQ(general.GetUnit(), 1281);
    EXPECT_FALSE(SampleToken().HasSourceWithoutDataSet());
    // An empty token has no source to begin with, so dropping its set does not turn it into a
    // source without a set.
    EXPECT_FALSE(ZDataToken::EMPTY_TOKEN.ToGeneralToken().HasSourceWithoutDataSet());
}

TEST(ZDataToken, SetCompatibleUnitOfMeasure) {
    // In hex, the accepted pairs share their high byte, as 0x0501 and 0x0508 do, or pair 0x01xx
    // with 0x1Fxx in either direction (257 to 7936, 7938 to 259). A shared high byte is not enough
    // for 0x8001 and 0x8002, and the unit -1 of a new token goes to itself but not to 256.
    const struct {
        int from, to;
        bool accepted;
    } cases[] = {{1281, 1281, true}, {1281, 1288, true}, {257, 7936, true}, {7938, 259, true},
                 {1281, 256, false}, {-1, 256, false},   {-1, -1, true},    {0x8001, 0x8002, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        ZDataToken token(sSource, sSet, Type(1000), Unit(c.from));
        EXPECT_EQ(token.SetCompatibleUnitOfMeasure(Unit(c.to)), c.accepted);
        // A refused change must leave the old unit in place: 1281 is still 1281 after the attempt
        // at 256.
        EXPECT_EQ(token.GetUnit(), c.accepted ? c.to : c.from);
    }
}

TEST(ZDataToken, ByteArrayLayout) {
    QByteArray empty(4, '\0');
    empty += QByteArray(32, '\0');
    // The unit of a new token is -1, which is four 0xff bytes in two's complement.
    empty += QByteArray(4, '\xff');
    EXPECT_EQ(ZDataToken().ToArray(), empty);

    // Type, source, set and unit follow each other without gaps, 4 + 16 + 16 + 4 bytes. The
    // integers have their high byte first: 0x3e8 is 1000 and 0x501 is 1281.
    const QByteArray sample = QByteArray::fromHex("000003e8"
                                                  "00112233445566778899aabbccddeeff"
                                                  "0f1e2d3c4b5a69788796a5b4c3d2e1f0"
                                                  "00000501");
    EXPECT_EQ(SampleToken().ToArray(), sample);
    const ZDataToken back = ZDataToken::FromArray(sample);
    EXPECT_EQ(back, SampleToken());
    EXPECT_EQ(back.GetDataSourceType(), 1000);
}

// Arrays can come from the clipboard or a drag: anything but a whole token is refused.
TEST(ZDataToken, FromArrayRefusesWrongLengths) {
    EXPECT_EQ(ZDataToken::FromArray(QByteArray()), ZDataToken::EMPTY_TOKEN);
    const QByteArray whole = SampleToken().ToArray();
    // The lengths are 39, 4, 41 and 80. Two tokens in a row are refused as well, not read as the
    // first of them.
    for (const QByteArray &bytes : {whole.left(39), whole.left(4), whole + '\0', whole + whole}) {
        SCOPED_TRACE(bytes.size());
        // A new capture for each length, so the count of one message below belongs to this call
        // alone.
        MessageCapture capture;
        const ZDataToken token = ZDataToken::FromArray(bytes);
        EXPECT_EQ(token, ZDataToken::EMPTY_TOKEN);
        EXPECT_EQ(token.GetDataSourceType(), 0);
        EXPECT_EQ(capture.Texts().filter(QStringLiteral("ZDataToken::FromArray")).size(), 1);
    }
}

TEST(ZDataToken, MimeDataRoundTripAndLayout) {
    QMimeData mime;
    SampleToken().SaveAsMimeData(mime);
    EXPECT_EQ(mime.data(QStringLiteral("ZDataToken")),
              MimeBytes(1000, sSource.ToString(), sSet.ToString(), 1281));

    ZDataToken token;
    ASSERT_TRUE(token.LoadFromMimeData(mime));
    EXPECT_EQ(token, SampleToken());
    EXPECT_EQ(token.GetDataSourceType(), 1000);

    // The same QMimeData now holds a second format. The token still has the sample's values, so
    // loading the empty one must overwrite them.
    ZDataToken::EMPTY_TOKEN.SaveAsMimeData(mime, QStringLiteral("application/x-other"));
    ASSERT_TRUE(token.LoadFromMimeData(mime, QStringLiteral("application/x-other")));
    EXPECT_EQ(token, ZDataToken::EMPTY_TOKEN);
}

TEST(ZDataToken, DamagedMimeDataLeavesTheTokenAlone) {
    const QByteArray good = MimeBytes(1000, sSource.ToString(), sSet.ToString(), 1281);
    QByteArray oddLength = good;
    // Bytes 0 to 3 are the type and 4 to 7 the byte count of the first text. The count is 76, or
    // 0x4c; 0x4d claims 77 bytes, which cannot be whole UTF-16 units.
    oddLength[7] = '\x4d'; // the first text claims an odd number of bytes
    const struct {
        QByteArray bytes;
        const char *why;
    } cases[] = {
        {QByteArray(), "no data in the format"},
        {good.left(good.size() - 1), "truncated unit"},
        {good.left(20), "truncated text"},
        {good + "x", "trailing bytes"},
        {MimeBytes(1000, QStringLiteral("not a uuid"), sSet.ToString(), 1281), "bad source identifier"},
        {MimeBytes(1000, sSource.ToString(), QString(), 1281), "missing data-set identifier"},
        {oddLength, "odd text length"},
        {QByteArray::fromHex("000003e87fffffff"), "huge text length"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        QMimeData mime;
        mime.setData(ZDataToken::sMimeTypeName, c.bytes);
        ZDataToken token = SampleToken();
        // The payloads carry type 1000. A load that stored the type before failing on a later
        // field would still compare equal to the sample, and just the check for 1002 would notice.
        token.SetDataSourceType(Type(1002));
        EXPECT_FALSE(token.LoadFromMimeData(mime));
        EXPECT_EQ(token, SampleToken());
        EXPECT_EQ(token.GetDataSourceType(), 1002);
        // Type 1000 is accepted when the payload is whole, so a refusal here shows that the fields
        // after the type are checked too.
        EXPECT_FALSE(ZDataToken::IsConstantOrDataMeasurementType(mime));
    }
    QMimeData none;
    ZDataToken token;
    EXPECT_FALSE(token.LoadFromMimeData(none));
}

TEST(ZDataToken, IsConstantOrDataMeasurementType) {
    // The rows probe both ends of a range: 999 and 1013 are refused, 1000 and 1012 accepted.
    const struct {
        int type;
        bool accepted;
    } cases[] = {{100, true}, {101, true},  {1000, true}, {1006, true}, {1012, true},
                 {0, false},  {200, false}, {999, false}, {1013, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        QMimeData mime;
        ZDataToken(sSource, sSet, Type(c.type), Unit(0)).SaveAsMimeData(mime);
        EXPECT_EQ(ZDataToken::IsConstantOrDataMeasurementType(mime), c.accepted);
    }
}

TEST(ZDataToken, XmlAttributes) {
    QDomDocument doc;
    QDomElement element = doc.createElement(QStringLiteral("Input"));
    ZDataToken token = SampleToken();
    token.Save(element);
    EXPECT_EQ(element.attribute(QStringLiteral("EUID")),
              QStringLiteral("{00112233-4455-6677-8899-aabbccddeeff}"));
    EXPECT_EQ(element.attribute(QStringLiteral("TokenDataSetID")),
              QStringLiteral("{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}"));
    EXPECT_EQ(element.attribute(QStringLiteral("TokenDataSourceType")), QStringLiteral("1000"));
    EXPECT_EQ(element.attribute(QStringLiteral("TokenUnitType")), QStringLiteral("1281"));

    ZDataToken opened;
    opened.Open(element);
    EXPECT_EQ(opened, token);
    EXPECT_EQ(opened.GetDataSourceType(), 1000);

    ZDataToken none;
    // Saving into the used element has to replace the sample's attributes, or the reopened token
    // would not be empty.
    none.Save(element);
    opened = SampleToken();
    opened.Open(element);
    EXPECT_EQ(opened, ZDataToken::EMPTY_TOKEN);

    // Missing attributes read as 0 (not the -1 of a new token); unreadable ids as null.
    QDomElement sparse = doc.createElement(QStringLiteral("Input"));
    sparse.setAttribute(QStringLiteral("EUID"), QStringLiteral("garbage"));
    opened = SampleToken();
    opened.Open(sparse);
    EXPECT_TRUE(opened.GetDataSourceID().IsNull());
    EXPECT_TRUE(opened.GetDataSetID().IsNull());
    EXPECT_EQ(opened.GetDataSourceType(), 0);
    EXPECT_EQ(opened.GetUnit(), 0);
}
