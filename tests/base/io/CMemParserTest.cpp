/*
 * Checks how CMemParser reads little-endian numbers, strings and raw bytes from a memory block,
 * and what state it is left in when the block is too short. The bytes come from Python's struct
 * module or are written out by hand, are copied into a Block, and are read through the parser
 * which that Block hands out. After a read the tests look at the value, at the distance of
 * mCurrent from mStart, and at mError, which becomes 1 on a failed read and stays so. A Block has
 * to outlive its parser, which is given the address of the Block's memory.
 */
#include "base/io/CMemParser.h"

#include "base/PythonRunner.h"

#include <gtest/gtest.h>

#include <QString>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace {

// A heap copy of exactly the given bytes, so that the address sanitizer catches any read past them.
class Block {
public:
    // For empty input one byte is still allocated while mSize stays 0, so the parser gets a real
    // address but no data.
    explicit Block(const std::vector<unsigned char> &bytes)
        : mSize(long(bytes.size()))
        , mData(new unsigned char[bytes.empty() ? 1 : bytes.size()]) {
        // An empty vector may return a null data pointer, which memcpy does not accept even for a
        // size of zero.
        if (!bytes.empty())
            std::memcpy(mData.get(), bytes.data(), bytes.size());
    }
    explicit Block(const QByteArray &bytes)
        : Block(std::vector<unsigned char>(bytes.constBegin(), bytes.constEnd())) {}

    CMemParser Parser() { return CMemParser(mData.get(), mSize); }

private:
    long mSize;
    std::unique_ptr<unsigned char[]> mData;
};

long Offset(const CMemParser &p) {
    return long(p.mCurrent - p.mStart);
}

// One value as Python's struct module writes it, and the read that must give it back.
struct Field {
    // Pasted unchanged into the generated script, so a doubled backslash in the C++ literal
    // reaches Python as a single one.
    const char *python; // an expression giving bytes
    std::function<void(CMemParser &)> check;
};

// NaN is unequal even to itself, so it needs its own check before the plain comparison.
void ExpectDouble(double actual, double expected) {
    if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(actual));
    else
        EXPECT_EQ(actual, expected); // bit-exact, signed zero aside
}

} // namespace

// All expressions are packed by one Python run into a single block, and the reads follow in the
// same order. A read that takes too many or too few bytes therefore also upsets the fields after
// it.
TEST(CMemParser, ReadsWhatPythonStructWrites) {
    const double inf = std::numeric_limits<double>::infinity();
    // The table shows the number formats. ReadUINT1 gives a signed value, so byte 255 reads as -1,
    // while ReadUINT2 gives 65535 for two such bytes. ReadFixed divides a signed 32-bit integer by
    // 65536: 98304 becomes 1.5.
    const std::vector<Field> fields = {
        {"struct.pack('<b', -128)", [](CMemParser &p) { EXPECT_EQ(p.ReadUINT1(), -128); }},
        {"struct.pack('<B', 255)", [](CMemParser &p) { EXPECT_EQ(p.ReadUINT1(), -1); }},
        {"struct.pack('<b', 127)", [](CMemParser &p) { EXPECT_EQ(p.ReadUINT1(), 127); }},
        {"struct.pack('<H', 0x1234)", [](CMemParser &p) { EXPECT_EQ(p.ReadUINT2(), 0x1234); }},
        {"struct.pack('<H', 65535)", [](CMemParser &p) { EXPECT_EQ(p.ReadUINT2(), 65535); }},
        {"struct.pack('<I', 0xDEADBEEF)", [](CMemParser &p) { EXPECT_EQ(p.ReadUINT4(), 0xDEADBEEFu); }},
        {"struct.pack('<I', 1)", [](CMemParser &p) { EXPECT_EQ(p.ReadUINT4(), 1u); }},
        {"struct.pack('<i', 98304)", [](CMemParser &p) { EXPECT_EQ(p.ReadFixed(), 1.5); }},
        {"struct.pack('<i', -98304)", [](CMemParser &p) { EXPECT_EQ(p.ReadFixed(), -1.5); }},
        {"struct.pack('<i', 1)", [](CMemParser &p) { EXPECT_EQ(p.ReadFixed(), 1.0 / 65536); }},
        {"struct.pack('<i', -2**31)", [](CMemParser &p) { EXPECT_EQ(p.ReadFixed(), -32768.0); }},
        {"struct.pack('<i', 2**31 - 1)",
         [](CMemParser &p) { EXPECT_EQ(p.ReadFixed(), 32768.0 - 1.0 / 65536); }},
        {"struct.pack('<f', 1.5)", [](CMemParser &p) { EXPECT_EQ(p.ReadFloat(), 1.5); }},
        {"struct.pack('<f', -0.1)", [](CMemParser &p) { EXPECT_EQ(p.ReadFloat(), double(-0.1f)); }},
        {"struct.pack('<f', 3.4028234663852886e38)",
         [](CMemParser &p) { EXPECT_EQ(p.ReadFloat(), double(std::numeric_limits<float>::max())); }},
        {"struct.pack('<f', 1e-45)",
         [](CMemParser &p) { EXPECT_EQ(p.ReadFloat(), double(std::numeric_limits<float>::denorm_min())); }},
        {"struct.pack('<f', float('-inf'))", [inf](CMemParser &p) { EXPECT_EQ(p.ReadFloat(), -inf); }},
        {"struct.pack('<f', float('nan'))", [](CMemParser &p) { EXPECT_TRUE(std::isnan(p.ReadFloat())); }},
        {"struct.pack('<d', 0.1)", [](CMemParser &p) { ExpectDouble(p.ReadDouble(), 0.1); }},
        {"struct.pack('<d', -1e308)", [](CMemParser &p) { ExpectDouble(p.ReadDouble(), -1e308); }},
        {"struct.pack('<d', 5e-324)", [](CMemParser &p) { ExpectDouble(p.ReadDouble(), 5e-324); }},
        {"struct.pack('<d', math.pi)", [](CMemParser &p) { ExpectDouble(p.ReadDouble(), M_PI); }},
        {"'hello'.encode() + b'\\0'",
         [](CMemParser &p) {
             QString s;
             p.ReadAsciiString(s);
             EXPECT_EQ(s, QString("hello"));
         }},
        {"'Gr\\u00fc\\u00dfe \\u00b5A'.encode('utf-8') + b'\\0'",
         [](CMemParser &p) {
             QString s;
             p.ReadAsciiString(s);
             // The literal is split because a hex escape takes in every hex digit that follows:
             // without the break, the "e" after \x9f and the "A" after \xb5 would become part of
             // the escape.
             EXPECT_EQ(s, QString::fromUtf8("Gr\xc3\xbc\xc3\x9f"
                                            "e \xc2\xb5"
                                            "A"));
         }},
        {"b'\\0'",
         [](CMemParser &p) {
             // Starts with text so that an empty string in the block is seen to replace it.
             QString s = "stale";
             p.ReadAsciiString(s);
             EXPECT_EQ(s, QString());
         }},
        {"'\\u00b5A \\U0001F600'.encode('utf-16-le') + b'\\0\\0'",
         [](CMemParser &p) {
             QString s;
             p.ReadUnicodeString(s);
             // The last character lies outside the 16-bit range and takes two UTF-16 units, so the
             // reader must pass both on in order.
             EXPECT_EQ(s, QString::fromUtf8("\xc2\xb5"
                                            "A \xf0\x9f\x98\x80"));
         }},
        {"b'raw\\x00\\xff'",
         [](CMemParser &p) {
             // The explicit length of 5 on both sides keeps the zero byte and what follows it in
             // the comparison.
             char raw[5] = {};
             p.ReadBuffer(raw, 5);
             EXPECT_EQ(QByteArray(raw, 5), QByteArray("raw\0\xff", 5));
         }},
        {"struct.pack('<HhI', 7, -2, 3)",
         [](CMemParser &p) {
             EXPECT_EQ(p.ReadUINT2(), 7);
             // -2 is stored as FE FF, which is 65534 when read without a sign.
             EXPECT_EQ(p.ReadUINT2(), 65534); // unsigned, whatever was written
             EXPECT_EQ(p.ReadUINT4(), 3u);
         }},
    };

    // The bytes are printed as hex because text output could alter raw values such as line ends.
    QString script = "import struct, math, sys\nparts = [\n";
    for (const Field &f : fields)
        script += QString("    %1,\n").arg(f.python);
    script += "]\nsys.stdout.write(b''.join(parts).hex())\n";
    QByteArray hex;
    ASSERT_TRUE(RunPython(script, &hex)) << hex.toStdString();

    Block block(QByteArray::fromHex(hex));
    CMemParser parser = block.Parser();
    for (const Field &f : fields) {
        SCOPED_TRACE(f.python);
        f.check(parser);
        // Stops at the first failure, since later fields would be read from the wrong position.
        ASSERT_EQ(parser.mError, 0);
    }
    EXPECT_EQ(parser.mCurrent, parser.mEnd);
}

// A read that does not fit must return 0, set mError and leave the position alone. Each block has
// exactly the size of the value, and one byte is read off first: for Double, 7 of the 8 needed
// bytes remain and the offset stays at 1.
TEST(CMemParser, ShortReadsSetErrorAndKeepPosition) {
    const struct {
        const char *name;
        int size;
        std::function<double(CMemParser &)> read;
    } reads[] = {
        {"UINT1", 1, [](CMemParser &p) { return double(p.ReadUINT1()); }},
        {"UINT2", 2, [](CMemParser &p) { return double(p.ReadUINT2()); }},
        {"UINT4", 4, [](CMemParser &p) { return double(p.ReadUINT4()); }},
        {"Fixed", 4, [](CMemParser &p) { return p.ReadFixed(); }},
        {"Float", 4, [](CMemParser &p) { return p.ReadFloat(); }},
        {"Double", 8, [](CMemParser &p) { return p.ReadDouble(); }},
        {"Buffer", 6,
         [](CMemParser &p) {
             // The lambda returns 0 when the target is untouched, so the buffer read fits the same
             // check as the numeric ones.
             char out[6] = {'u', 'u', 'u', 'u', 'u', 'u'};
             p.ReadBuffer(out, 6);
             return double(out[0] == 'u' && out[5] == 'u' ? 0 : 1); // nothing copied
         }},
    };
    for (const auto &r : reads) {
        SCOPED_TRACE(r.name);
        // One byte of padding read first, then one byte too few for the value.
        Block block(std::vector<unsigned char>(size_t(r.size), 0x7F));
        CMemParser parser = block.Parser();
        parser.ReadUINT1();
        EXPECT_EQ(r.read(parser), 0.0);
        EXPECT_EQ(parser.mError, 1);
        EXPECT_EQ(Offset(parser), 1);
        // Reading goes on after an error; the flag stays.
        if (r.size > 1) {
            // A request for zero bytes may come with a null target, and it must not clear the
            // earlier error. UINT1 is left out because its block has no byte left to read.
            parser.ReadBuffer(nullptr, 0);
            EXPECT_EQ(parser.ReadUINT1(), 0x7F);
            EXPECT_EQ(parser.mError, 1);
        }
    }
}

// The failed four-byte read takes none of the three bytes, so smaller reads still find them: 01 02
// gives 0x0201 with the low byte first, then 03.
TEST(CMemParser, SmallerReadFitsAfterFailedLargerOne) {
    Block block(std::vector<unsigned char>{0x01, 0x02, 0x03});
    CMemParser parser = block.Parser();
    EXPECT_EQ(parser.ReadUINT4(), 0u);
    EXPECT_EQ(parser.mError, 1);
    EXPECT_EQ(Offset(parser), 0);
    EXPECT_EQ(parser.ReadUINT2(), 0x0201);
    EXPECT_EQ(parser.ReadUINT1(), 3);
    EXPECT_EQ(parser.mCurrent, parser.mEnd);
}

// A negative length or a null block sets the error in the constructor and leaves nothing to read.
// A negative count in a later call sets the error too, but the block stays readable from the same
// position.
TEST(CMemParser, DamagedLengthsReadNothing) {
    unsigned char bytes[4] = {1, 2, 3, 4};
    {
        CMemParser parser(bytes, -4);
        EXPECT_EQ(parser.mError, 1);
        EXPECT_EQ(parser.ReadUINT1(), 0);
        EXPECT_EQ(parser.mCurrent, parser.mEnd);
    }
    {
        CMemParser parser(nullptr, 16);
        EXPECT_EQ(parser.mError, 1);
        EXPECT_EQ(parser.ReadUINT4(), 0u);
    }
    {
        CMemParser parser(bytes, 4);
        char out[4] = {};
        parser.ReadBuffer(out, -1);
        EXPECT_EQ(parser.mError, 1);
        EXPECT_EQ(Offset(parser), 0);
        char text[4] = {'u', 'u', 'u', 'u'};
        // The target keeps its first character, so a negative size does not even write a
        // terminator.
        parser.ReadString(text, -1);
        EXPECT_EQ(text[0], 'u');
        EXPECT_EQ(Offset(parser), 0);
        EXPECT_EQ(parser.ReadUINT4(), 0x04030201u);
    }
}

// ReadString keeps up to size - 1 characters and takes one more byte as the terminator, whatever
// it holds. With "abcdef" and size 4 the text is "abc" and the offset 4, so the "d" is gone. If
// the block ends first, its last byte is neither copied nor taken: "abc" with size 10 gives "ab",
// offset 2 and an error.
TEST(CMemParser, ReadString) {
    const struct {
        QByteArray bytes;
        int size;
        const char *text;
        long offset;
        bool error;
    } cases[] = {
        {QByteArray("abc\0z", 5), 10, "abc", 4, false},
        {QByteArray("\0abc", 4), 10, "", 1, false},      // empty text takes its terminator
        {QByteArray("abc\0", 4), 1, "", 1, false},       // room for the terminator only
        {QByteArray("ab\0z", 4), 3, "ab", 3, false},     // fits exactly
        {QByteArray("abcdef\0", 7), 4, "abc", 4, false}, // too long: one more byte is skipped
        {QByteArray("abc", 3), 10, "ab", 2, true},       // the block ends inside the text
        {QByteArray("a", 1), 10, "", 0, true},
        {QByteArray(), 10, "", 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.bytes.toHex().constData() << " size " << c.size);
        Block block(c.bytes);
        CMemParser parser = block.Parser();
        char dst[16];
        // Filled with a visible character, so the string comparison passes only if ReadString
        // wrote its own terminator.
        std::memset(dst, 'u', sizeof dst);
        parser.ReadString(dst, c.size);
        EXPECT_STREQ(dst, c.text);
        EXPECT_EQ(Offset(parser), c.offset);
        EXPECT_EQ(parser.mError, c.error ? 1 : 0);
    }

    // Size 0 does nothing at all.
    Block block(QByteArray("abc\0", 4));
    CMemParser parser = block.Parser();
    char dst[2] = {'u', 'u'};
    parser.ReadString(dst, 0);
    EXPECT_EQ(dst[0], 'u');
    EXPECT_EQ(Offset(parser), 0);
}

// The limit is 1023 bytes of text plus one for the terminator, so the offset is 1024 both for text
// that just fits and for text that is cut. Being cut is not an error.
TEST(CMemParser, AsciiStringLimits) {
    {
        Block block(QByteArray(1023, 'a') + '\0' + 'z');
        CMemParser parser = block.Parser();
        QString text;
        parser.ReadAsciiString(text);
        EXPECT_EQ(text, QString(1023, 'a'));
        EXPECT_EQ(Offset(parser), 1024);
        EXPECT_EQ(parser.ReadUINT1(), 'z');
    }
    {
        // One byte too long: 1023 are kept, the next is taken as the terminator.
        Block block(QByteArray(1023, 'a') + "bc" + '\0');
        CMemParser parser = block.Parser();
        QString text;
        parser.ReadAsciiString(text);
        EXPECT_EQ(text, QString(1023, 'a'));
        EXPECT_EQ(Offset(parser), 1024);
        EXPECT_EQ(parser.ReadUINT1(), 'c');
        EXPECT_EQ(parser.mError, 0);
    }
    {
        // The byte FF cannot occur in UTF-8. It becomes one replacement character and the text
        // after it is kept.
        Block block(QByteArray("ok\xff!\0", 5)); // invalid UTF-8
        CMemParser parser = block.Parser();
        QString text;
        parser.ReadAsciiString(text);
        EXPECT_EQ(text, QString("ok") + QChar(0xFFFD) + "!");
    }
}

// The limit is counted in 16-bit units: 1023 of text and one for the terminator make 2048 bytes.
// For longer text the 1024th unit is taken as the terminator without an error. Unlike in
// ReadString, a missing terminator costs no text: "Ab" is kept with offset 4, and an odd last byte
// stays unread.
TEST(CMemParser, UnicodeString) {
    // Writes each UTF-16 unit low byte first, independent of the byte order of the machine.
    auto units = [](const QString &s, bool terminate) {
        QByteArray bytes;
        for (QChar c : s) {
            bytes.append(char(c.unicode() & 0xFF));
            bytes.append(char(c.unicode() >> 8));
        }
        if (terminate)
            bytes.append(2, '\0');
        return bytes;
    };
    const struct {
        const char *name;
        QByteArray bytes;
        QString text;
        long offset;
        bool error;
    } cases[] = {
        {"plain", units("Ab", true) + "zz", "Ab", 6, false},
        {"empty", units("", true), "", 2, false},
        {"no terminator", units("Ab", false), "Ab", 4, true},
        {"odd last byte", units("Ab", false) + 'x', "Ab", 4, true},
        {"nothing left", QByteArray(), "", 0, true},
        {"longest", units(QString(1023, 'w'), true) + "zz", QString(1023, 'w'), 2048, false},
        {"too long", units(QString(1024, 'w'), true), QString(1023, 'w'), 2048, false},
        {"too long at the end", units(QString(1023, 'w'), false), QString(1023, 'w'), 2046, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Block block(c.bytes);
        CMemParser parser = block.Parser();
        // Old content must be replaced even when the block is empty and the read fails.
        QString text = "stale";
        parser.ReadUnicodeString(text);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(Offset(parser), c.offset);
        EXPECT_EQ(parser.mError, c.error ? 1 : 0);
    }
}
