/*
 * Checks Base64 encoding of one or two buffers and strict decoding. The Encode helpers wrap the
 * raw-pointer interface and verify length and terminator on each call, so the tests compare only
 * the text. Results are held against fixed vectors and Qt's own toBase64, and the decoding tests
 * then feed encoded text back in or damage it.
 */
#include "base/strings/ZBase64Helper.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <vector>

static QByteArray Encode(const QByteArray &bytes) {
    // Each started group of 3 bytes takes 4 characters, plus one for the terminator: 4 bytes need
    // (4 + 2) / 3 * 4 + 1 = 9. The '#' filler makes a missing terminator visible, and the returned
    // count leaves the terminator out.
    std::vector<char> out((bytes.size() + 2) / 3 * 4 + 1, '#');
    const unsigned int written = ZBase64Helper::Base64Encode(
        reinterpret_cast<const unsigned char *>(bytes.constData()), unsigned(bytes.size()), out.data());
    EXPECT_EQ(written, out.size() - 1);
    EXPECT_EQ(out.back(), '\0');
    return QByteArray(out.data(), int(written));
}

static QByteArray Encode(const QByteArray &first, const QByteArray &second) {
    // The size comes from the combined length, since bytes from both buffers share groups: 1 and 2
    // bytes together need 4 characters, not 8.
    std::vector<char> out((first.size() + second.size() + 2) / 3 * 4 + 1, '#');
    const unsigned int written = ZBase64Helper::Base64Encode(
        reinterpret_cast<const unsigned char *>(first.constData()), unsigned(first.size()),
        reinterpret_cast<const unsigned char *>(second.constData()), unsigned(second.size()), out.data());
    EXPECT_EQ(written, out.size() - 1);
    EXPECT_EQ(out.back(), '\0');
    return QByteArray(out.data(), int(written));
}

static QByteArray RandomBytes(int size, quint32 seed) {
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    QRandomGenerator generator(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &b : bytes)
        b = char(generator.bounded(256));
    return bytes;
}

TEST(ZBase64Helper, StandardTestVectors) {
    const std::pair<const char *, const char *> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto &[plain, encoded] : vectors) {
        SCOPED_TRACE(plain);
        EXPECT_EQ(Encode(QByteArray(plain)), QByteArray(encoded));
    }
}

TEST(ZBase64Helper, MatchesStandardBase64ForAnyBytes) {
    QByteArray everyByte;
    for (int b = 0; b < 256; ++b)
        everyByte.append(char(b));
    // 256 bytes leave one over after groups of three, so this text also ends in padding.
    EXPECT_EQ(Encode(everyByte), everyByte.toBase64());
    for (int size = 0; size <= 64; ++size) {
        SCOPED_TRACE(size);
        const QByteArray bytes = RandomBytes(size, quint32(size + 1));
        EXPECT_EQ(Encode(bytes), bytes.toBase64());
    }
}

TEST(ZBase64Helper, TwoBuffersEncodeAsOneStream) {
    // Every split of buffers up to 14 bytes, so that groups straddle the boundary at each offset.
    for (int total = 0; total <= 14; ++total) {
        const QByteArray bytes = RandomBytes(total, quint32(100 + total));
        for (int split = 0; split <= total; ++split) {
            SCOPED_TRACE(testing::Message() << total << " bytes split at " << split);
            EXPECT_EQ(Encode(bytes.left(split), bytes.mid(split)), bytes.toBase64());
        }
    }
}

TEST(ZBase64Helper, DecodeCharacter) {
    const QByteArray alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    EXPECT_EQ(QByteArray(ZBase64Helper::mBase64EncodingCharacters), alphabet + "=");
    // Codes from 128 up become negative where char is signed, so the lookup has to cope with them
    // too.
    for (int c = 0; c < 256; ++c) {
        SCOPED_TRACE(c);
        const int position = alphabet.indexOf(char(c));
        const int expected = position >= 0 ? position
                             : c == '='    ? ZBase64Helper::PaddingValue
                                           : ZBase64Helper::InvalidValue;
        EXPECT_EQ(ZBase64Helper::DecodeBase64Character(char(c)), expected);
    }
    // Outside the alphabet is not "A".
    EXPECT_NE(ZBase64Helper::DecodeBase64Character('*'), ZBase64Helper::DecodeBase64Character('A'));
    // Valid characters decode to 0 through 63, so an invalid one must lie outside that range.
    EXPECT_GE(ZBase64Helper::DecodeBase64Character('*'), 64);
}

TEST(ZBase64Helper, DecodeRoundTrip) {
    for (int size = 0; size <= 40; ++size) {
        SCOPED_TRACE(size);
        const QByteArray bytes = RandomBytes(size, quint32(1000 + size));
        const QByteArray text = Encode(bytes);
        // The preset text shows that a successful decode replaces the output, even with an empty
        // result at size 0.
        QByteArray decoded("unchanged");
        ASSERT_TRUE(ZBase64Helper::Base64Decode(text.constData(), unsigned(text.size()), decoded));
        EXPECT_EQ(decoded, bytes);
    }
}

TEST(ZBase64Helper, DecodeRejectsDamagedText) {
    const char *damaged[] = {
        "Zm9*",     // character outside the alphabet
        "Zm 9v",    // blank inside
        "Zm9vY",    // not a multiple of four
        "Zg==Zm8=", // padding before the end
        "Z===",     // padding in the second place
        "Zm=v",     // data after padding
        "Zm9\xc3",  // a byte beyond ASCII
    };
    for (const char *text : damaged) {
        SCOPED_TRACE(text);
        // A refused text must leave the output as it was, including when the damage comes after
        // valid groups.
        QByteArray out("kept");
        EXPECT_FALSE(ZBase64Helper::Base64Decode(text, unsigned(qstrlen(text)), out));
        EXPECT_EQ(out, "kept");
    }
}
