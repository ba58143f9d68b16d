#include "hwresource/DataSheet.h"
#include "hwresource/DatasheetManager.h"

#include "base/io/CMemParser.h"

#include "base/MessageCapture.h"
#include "hwresource/DatasheetFixtures.h"

#include <gtest/gtest.h>

#include <QDomDocument>

#include <random>

namespace {

using namespace DatasheetFixtures;

// Every damaged datasheet either loads or fails with one of the format's codes, through the reader
// and through the raw import; AddressSanitizer and UndefinedBehaviorSanitizer watch the reads.
void Check(const QByteArray &bytes, int &loaded) {
    const ExactBuffer buffer(bytes);
    CMemParser parser(buffer.Data(), buffer.Size());
    DataSheet datasheet;
    const bool ok = datasheet.Load(&parser);
    const quint32 error = datasheet.GetLastError();
    ASSERT_TRUE(ok ? error == 0 : error >= DataSheet::TooManyMeasurements && error <= DataSheet::SizeTooLarge)
        << std::hex << error;
    loaded += ok;

    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("Sensor"));
    ASSERT_EQ(DatasheetManager::instance()->ImportRawDS(QString(), buffer.View(), element), ok);
}

void FixBaseChecksum(QByteArray &bytes, int baseSize) {
    if (baseSize < 4 || baseSize > bytes.size())
        return;
    quint32 sum = 0;
    for (int i = 0; i < baseSize - 4; ++i)
        sum += quint8(bytes[i]);
    for (int i = 0; i < 4; ++i)
        bytes[baseSize - 4 + i] = char(~sum >> (8 * i));
}

} // namespace

TEST(DataSheetFuzz, EveryTruncationFailsCleanly) {
    MessageCapture quiet; // each failed import logs a line
    for (const QString &name : Names()) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray bytes = Read(name);
        ASSERT_FALSE(bytes.isEmpty());
        int loaded = 0;
        for (int length = 0; length <= bytes.size(); ++length)
            ASSERT_NO_FATAL_FAILURE(Check(bytes.left(length), loaded)) << "length " << length;
        // Only lengths that keep the whole datasheet load.
        const bool fixtureLoads = Expected(name).value("error").toDouble() == 0;
        EXPECT_EQ(loaded > 0, fixtureLoads);
    }
}

TEST(DataSheetFuzz, SeededMutationsFailCleanly) {
    MessageCapture quiet;
    std::mt19937 random(20261212);
    const int values16[] = {0, 33, 0xFF, 0xFFFF, 0x7FFF, 0x8000};
    for (const QString &name : Names()) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray original = Read(name);
        const int baseSize = Expected(name).value("base_size").toInt();
        int loaded = 0;
        for (int round = 0; round < 400; ++round) {
            QByteArray bytes = original;
            std::uniform_int_distribution<int> position(0, bytes.size() - 2);
            const int at = position(random);
            switch (round % 5) {
            case 0: // a few flipped bytes
                for (int flips = 1 + int(random() % 4); flips > 0; --flips) {
                    const int p = position(random);
                    bytes[p] = char(bytes[p] ^ (1 << (random() % 8)));
                }
                break;
            case 1: { // a 16-bit size, count or length: a boundary value, or past the end
                const int value = (random() % 2) ? values16[random() % 6] : bytes.size() + int(random() % 64);
                bytes[at] = char(value & 0xFF);
                bytes[at + 1] = char((value >> 8) & 0xFF);
                break;
            }
            case 2: { // an 8-bit count or length
                const int value = values16[random() % 6];
                bytes[at] = char(value & 0xFF);
                break;
            }
            case 3: { // a header size field
                const int fields[] = {2, 4, 6, 24};
                const int field = fields[random() % 4];
                const int value = values16[random() % 6];
                bytes[field] = char(value & 0xFF);
                bytes[field + 1] = char((value >> 8) & 0xFF);
                break;
            }
            default: // any single byte to any value
                bytes[at] = char(random() & 0xFF);
                break;
            }
            // Half the rounds get a right base checksum, so the damage reaches the later checks.
            if (random() % 2)
                FixBaseChecksum(bytes, baseSize);
            ASSERT_NO_FATAL_FAILURE(Check(bytes, loaded)) << "round " << round;
        }
        RecordProperty(name.toStdString(), loaded);
    }
}
