/*
 * Checks the rows that qHexDump writes as debug messages, with offset, hex bytes and characters;
 * the capture must exist before the dump to collect them.
 */
#include "base/strings/qHexDump.h"

#include "base/MessageCapture.h"

#include <gtest/gtest.h>

TEST(qHexDump, RowsOfSixteenBytes) {
    QByteArray bytes;
    for (int i = 0; i < 16; ++i)
        bytes.append(char(0x3a + i)); // ":" to "I", all printable
    bytes.append('\x7f');             // not printable
    MessageCapture capture;
    qHexDump(bytes.constData(), bytes.size());
    const QList<MessageCapture::Message> messages = capture.Messages();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].type, QtDebugMsg);
    EXPECT_EQ(messages[0].text, "0000: 3a 3b 3c 3d 3e 3f 40 41 42 43 44 45 46 47 48 49 :;<=>?@ABCDEFGHI");
    // The short row is padded to full width: 15 missing bytes take 3 blanks each in the hex part
    // and one each in the character part.
    EXPECT_EQ(messages[1].text, "0010: 7f " + QString(15 * 3, ' ') + "." + QString(15, ' '));
}

TEST(qHexDump, CharacterColumn) {
    const unsigned char bytes[] = {0x00, 0x1f, 0x20, 0x7e, 0x7f, 0x80, 0xff, 'a'};
    MessageCapture capture;
    qHexDump(bytes, sizeof(bytes));
    ASSERT_EQ(capture.Texts().size(), 1);
    EXPECT_EQ(capture.Texts()[0],
              "0000: 00 1f 20 7e 7f 80 ff 61 " + QString(8 * 3, ' ') + ".. ~...a" + QString(8, ' '));
}

TEST(qHexDump, OffsetsAndNothingToDump) {
    MessageCapture capture;
    qHexDump(nullptr, 16);
    const char one = 'x';
    qHexDump(&one, 0);
    qHexDump(&one, -1);
    EXPECT_TRUE(capture.Texts().isEmpty());

    const QByteArray large(0x10010, 'z');
    qHexDump(large.constData(), large.size());
    const QStringList texts = capture.Texts();
    // 0x10010 bytes make 0x1001 rows of 16. Row 0x1000 starts at offset 0x10000, where the offset
    // grows to five digits without being cut.
    ASSERT_EQ(texts.size(), 0x1001);
    EXPECT_TRUE(texts[1].startsWith("0010: "));
    EXPECT_TRUE(texts[0xfff].startsWith("fff0: "));
    EXPECT_TRUE(texts[0x1000].startsWith("10000: 7a "));
}
