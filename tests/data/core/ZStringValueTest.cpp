/*
 * Exercises a text value that carries a flag word: its state, its binary record, and its
 * conversions to and from ZDataValue. The record tests write values one after another and read
 * them back by adding up the returned byte counts, then feed in hand-built damaged records. The
 * conversion tests depend on static texts of ZNumberFormatter, so they run in a fixture that sets
 * these before a test and restores them after it.
 */
#include "data/core/ZStringValue.h"

#include "data/core/ZDataValue.h"

#include "base/locale/ZNumberFormatter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

namespace {

// The kind sits in the low bits of the flag word and the attributes above it, so the two are
// combined with |.
constexpr unsigned Empty = 0, Num = 1, Text = 2;
constexpr unsigned Sel = ZData::DataValueAttribute::Selected;
constexpr unsigned Exc = ZData::DataValueAttribute::Excluded;

// The flags go in after the text, because taking a text sets the kind. This order also allows
// contradictory states, such as kind 0 with the text "5".
ZStringValue S(unsigned flags, const QString &text) {
    ZStringValue s(text);
    s.SetFlags(flags);
    return s;
}

// Length is written as given, without regard to the size of the text. That mismatch is what lets
// the callers build damaged records.
std::vector<unsigned char> Record(qint32 flags, qint32 length, std::vector<unsigned char> text) {
    // Room for the header: 4 bytes of flags and 4 bytes of length, copied in the byte order of the
    // machine.
    std::vector<unsigned char> bytes(8);
    std::memcpy(bytes.data(), &flags, 4);
    std::memcpy(bytes.data() + 4, &length, 4);
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

} // namespace

TEST(ZStringValue, TextAndFlagWord) {
    ZStringValue empty;
    EXPECT_TRUE(empty.IsEmpty());
    // The text must be null, which is stricter than having no characters.
    EXPECT_TRUE(empty.GetString().isNull());

    ZStringValue s = S(Empty | Sel, QString());
    s = QStringLiteral("abc"); // the text makes it kind 2 and keeps the selection
    EXPECT_EQ(s.GetFlags(), Text | Sel);
    EXPECT_EQ(s.GetString(), "abc");

    const ZStringValue copy = s;
    EXPECT_EQ(copy.GetFlags(), Text | Sel);
    EXPECT_EQ(copy.GetString(), "abc");

    // Unlike assigning a text, this drops the selection as well.
    s.SetEmpty();
    EXPECT_EQ(s.GetFlags(), 0u);
    EXPECT_TRUE(s.GetString().isNull());
}

TEST(ZStringValue, RecordIsFlagWordLengthAndUtf16) {
    unsigned char buffer[32];
    // 4 bytes of flags + 4 of length + 3 characters * 2 bytes = 14.
    EXPECT_EQ(S(Text | Sel, "abc").StoreValueInBuffer(buffer), 14u);
    // The lowest byte comes first, so 02 00 01 00 is 0x00010002: kind 2 with the selection bit.
    // The length 6 counts bytes, not characters.
    const unsigned char expected[14] = {0x02, 0x00, 0x01, 0x00, 0x06, 0, 0, 0, 'a', 0, 'b', 0, 'c', 0};
    EXPECT_EQ(std::memcmp(buffer, expected, sizeof expected), 0);
}

// Records follow each other; reading them back in order gives every value as it was.
TEST(ZStringValue, RecordsRoundTripInSequence) {
    const ZStringValue values[] = {
        S(Text, "abc"),
        ZStringValue(),
        S(Text | Sel | Exc, QString::fromUtf8("\xC2\xB5m \xF0\x9D\x9B\xBC")), // micro sign, non-BMP letter
        S(Text, QString("")),
        S(Text, QString(1000, QChar('x'))),
    };
    // Must hold all records, as StoreValueInBuffer is given no size to check against. They take
    // 2056 bytes.
    std::vector<unsigned char> buffer(4096);
    std::size_t written = 0;
    for (const ZStringValue &v : values)
        written += v.StoreValueInBuffer(buffer.data() + written);
    // Five headers of 8 bytes plus 1008 UTF-16 units of 2 bytes give 40 + 2016 = 2056. The third
    // text counts as 5 units because its last letter takes a surrogate pair.
    EXPECT_EQ(written, 5 * 8 + 2u * (3 + 0 + 5 + 0 + 1000));

    std::size_t read = 0;
    for (const ZStringValue &v : values) {
        SCOPED_TRACE(v.GetString().left(8).toStdString());
        // Starts with a text and an attribute, so anything the read fails to replace shows up.
        ZStringValue r = S(Text | Exc, "old");
        const unsigned n = r.RetrieveCheckedValueFromBuffer(buffer.data() + read, written - read);
        // A return of 0 means the record was refused. The offset would then stay put and the later
        // records would be compared with the wrong bytes, so the test stops here.
        ASSERT_GT(n, 0u);
        read += n;
        EXPECT_EQ(r.GetFlags(), v.GetFlags());
        EXPECT_EQ(r.GetString(), v.GetString());
    }
    EXPECT_EQ(read, written);
}

TEST(ZStringValue, DamagedRecordsGiveTheEmptyValue) {
    struct Case {
        const char *what;
        std::vector<unsigned char> bytes;
        std::size_t available; // 0: the whole vector
        unsigned consumed;
        unsigned flags;
        const char *text;
    };
    // An accepted record consumes its header plus its stated length, even if that is odd: length 5
    // consumes 8 + 5 = 13 bytes but yields two characters. A refused one consumes nothing and
    // leaves the value empty. Length 1 is accepted and gives a text of kind 2 with no characters.
    const Case cases[] = {
        {"whole record", Record(Text | Sel, 4, {'h', 0, 'i', 0}), 0, 12, Text | Sel, "hi"},
        {"odd length drops the last byte", Record(Text, 5, {'h', 0, 'i', 0, 'x'}), 0, 13, Text,
         "h"
         "i"},
        {"length 1", Record(Text, 1, {'x'}), 0, 9, Text, ""},
        {"negative length", Record(Text, -6, {'a', 0, 'b', 0, 'c', 0}), 0, 0, Empty, nullptr},
        {"smallest length", Record(Text, std::numeric_limits<qint32>::min(), {}), 0, 0, Empty, nullptr},
        {"length beyond the buffer", Record(Text, 100, {'a', 0}), 0, 0, Empty, nullptr},
        {"largest length", Record(Text, std::numeric_limits<qint32>::max(), {'a', 0}), 0, 0, Empty, nullptr},
        {"short header", Record(Text, 2, {'a', 0}), 7, 0, Empty, nullptr},
        {"text cut short", Record(Text, 4, {'h', 0, 'i', 0}), 11, 0, Empty, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ZStringValue v = S(Text | Exc, "old");
        // The two rows that state a size stop one byte short: 7 of the 8 header bytes, and 11 of
        // the 12 bytes of a whole record.
        const std::size_t available = c.available ? c.available : c.bytes.size();
        EXPECT_EQ(v.RetrieveCheckedValueFromBuffer(c.bytes.data(), available), c.consumed);
        EXPECT_EQ(v.GetFlags(), c.flags);
        // A null pointer in the table asks for a null text, so that the old text is known to be
        // gone.
        if (c.text)
            EXPECT_EQ(v.GetString(), QString::fromLatin1(c.text));
        else
            EXPECT_TRUE(v.GetString().isNull());
    }
    // The unchecked form trusts the length of a whole record but still refuses a negative one.
    const std::vector<unsigned char> negative = Record(Text, -2, {'a', 0});
    ZStringValue v = S(Text, "old");
    EXPECT_EQ(v.RetrieveValueFromBuffer(negative.data()), 0u);
    EXPECT_TRUE(v.IsEmpty());
    const std::vector<unsigned char> good = Record(Text | Sel, 2, {'a', 0});
    // 8 header bytes + 2 text bytes = 10. The value was emptied by the refusal above and can be
    // filled again.
    EXPECT_EQ(v.RetrieveValueFromBuffer(good.data()), 10u);
    EXPECT_EQ(v.GetString(), "a");
    EXPECT_EQ(v.GetFlags(), Text | Sel);
}

// Conversions read and write numbers in the language's conventions; the fixture assigns the English
// texts the application assigns at start-up and puts the previous ones back.
class ZStringValueConversion : public testing::Test {
protected:
    // The texts are static and shared by the whole process, so they are saved before being
    // overwritten.
    void SetUp() override {
        mDecimalPoint = ZNumberFormatter::GetDecimalPoint();
        mNegativeSign = ZNumberFormatter::GetNegativeSign();
        mExponentSign = ZNumberFormatter::GetScientificExponentSign();
        mNotANumber = ZNumberFormatter::mNotANumber;
        ZNumberFormatter::mDecimalPoint = QStringLiteral(".");
        ZNumberFormatter::mNegativeSign = QStringLiteral("-");
        ZNumberFormatter::mScientificExponentSign = QStringLiteral("E");
        ZNumberFormatter::mNotANumber = QStringLiteral("NAN");
    }
    // GoogleTest runs this even after a fatal failure in the test body, so a changed decimal point
    // does not leak into later tests.
    void TearDown() override {
        ZNumberFormatter::mDecimalPoint = mDecimalPoint;
        ZNumberFormatter::mNegativeSign = mNegativeSign;
        ZNumberFormatter::mScientificExponentSign = mExponentSign;
        ZNumberFormatter::mNotANumber = mNotANumber;
    }

private:
    QString mDecimalPoint, mNegativeSign, mExponentSign, mNotANumber;
};

TEST_F(ZStringValueConversion, TextToNumber) {
    struct Case {
        const char *decimalPoint;
        ZStringValue text;
        unsigned flags;
        double number;
    };
    // Blanks inside a number are skipped, so " 9 876.5 " reads as 9876.5, but a comma is not taken
    // as a thousands separator. The kind outranks the text: "5" with kind 0 gives no number. A
    // refused text yields flags 0, losing its selection too, while an accepted one keeps its
    // attributes.
    const Case cases[] = {
        {".", S(Text | Sel, "2.5"), Num | Sel, 2.5},
        {",", S(Text | Exc, "2,5"), Num | Exc, 2.5},
        {".", S(Text, "-1.5"), Num, -1.5},
        {".", S(Text, " 9 876.5 "), Num, 9876.5},
        {".", S(Text, "2e-3"), Num, 0.002},
        {".", S(Text, "abc"), Empty, 0.0},
        {".", S(Text, "1,000"), Empty, 0.0},
        {",", S(Text, "2.5"), Empty, 0.0},
        {".", S(Text, "5E"), Empty, 0.0},
        // A blank cell holds no number; it must not turn into a 0 in the data.
        {".", S(Text | Sel, ""), Empty, 0.0},
        {".", S(Text, QString()), Empty, 0.0},
        {".", S(Text, " \t"), Empty, 0.0},
        {".", S(Empty | Sel, "5"), Empty, 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.text.GetString().toStdString() << " with " << c.decimalPoint);
        // Has to come before the conversions below, which read this static text when they run.
        ZNumberFormatter::mDecimalPoint = QString::fromLatin1(c.decimalPoint);
        const ZDataValue constructed(c.text);
        // Begins selected and with the number 7, so the assignment must replace both. Constructor
        // and assignment are then held to the same result.
        ZDataValue assigned(Sel, 7.0);
        assigned = c.text;
        for (const ZDataValue &v : {constructed, assigned}) {
            EXPECT_EQ(v.GetFlags(), c.flags);
            EXPECT_EQ(v.GetNumber(), c.number);
        }
    }
}

TEST_F(ZStringValueConversion, NumberToText) {
    struct Case {
        ZDataValue value;
        unsigned flags;
        const char *text; // null: a null text
    };
    ZDataValue imaginary(Exc, 2.0);
    // SetFlags replaces the whole word, so the attribute has to be repeated beside the kind.
    imaginary.SetFlags(Exc | ZData::DataValueKind::Imaginary);
    ZDataValue kindTwo(3.0);
    // Gives a number the kind of a text. The conversion still formats the number, as its table row
    // expects.
    kindTwo.SetFlags(Text);
    ZDataValue empty(5.0);
    empty.SetFlags(Empty | Sel);
    // Texts are padded to eight decimals, as in 2.50000000, yet a number that needs more keeps
    // them: 0.1234567891234 has thirteen. An empty value gives a null text and loses its
    // selection, even though the number 5 is still stored in it.
    const Case cases[] = {
        {ZDataValue(Sel, 2.5), Text | Sel, "2.50000000"},
        {ZDataValue(-42.0), Text, "-42.00000000"},
        {ZDataValue(0.1234567891234), Text, "0.1234567891234"},
        {kindTwo, Text, "3.00000000"},
        {imaginary, Text | Exc, "NAN"},
        {empty, Empty, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value.GetNumber());
        const ZStringValue constructed(c.value);
        ZStringValue assigned = S(Text | Exc, "old");
        assigned = c.value;
        for (const ZStringValue &s : {constructed, assigned}) {
            EXPECT_EQ(s.GetFlags(), c.flags);
            // The conversion takes the decimal point of the language.
            if (c.text)
                EXPECT_EQ(s.GetString(),
                          QString::fromLatin1(c.text).replace('.', ZNumberFormatter::GetDecimalPoint()));
            else
                EXPECT_TRUE(s.GetString().isNull());
        }
    }
}

TEST_F(ZStringValueConversion, NumbersSurviveATextRoundTrip) {
    for (double x : {0.1, 123.456, -42.0, 0.001, 602214.076, 1.0 / 3.0}) {
        SCOPED_TRACE(x);
        // The braces matter: with parentheses this line would declare a function instead of a
        // variable.
        const ZDataValue back{ZStringValue(ZDataValue(x))};
        EXPECT_EQ(back.GetKind(), Num);
        EXPECT_TRUE(back == ZDataValue(x)) << back.GetNumber();
    }
}

TEST_F(ZStringValueConversion, FormatDataValueUsesTheCallersFormatter) {
    // Three significant figures turn 56789 into 56800, which the default conversion with its eight
    // decimals would not.
    const ZNumberFormatter figures(0.0, NumericOutputFormatMode::SignificantFigures, 3);
    ZStringValue s;
    s.FormatDataValue(ZDataValue(Sel, 56789.0), figures);
    EXPECT_EQ(s.GetString(), "56800");
    EXPECT_EQ(s.GetFlags(), Text | Sel);

    // An empty value is formatted from its number, as text of kind 2.
    ZDataValue empty(1.5);
    // Assigning such an empty value gives a null text, whereas FormatDataValue writes its number
    // and keeps its attribute. The selection left in s by the call before must not remain.
    empty.SetFlags(Empty | Exc);
    s.FormatDataValue(empty, ZNumberFormatter());
    EXPECT_EQ(s.GetString(), "1.50");
    EXPECT_EQ(s.GetFlags(), Text | Exc);
}
