/*
 * Checks how OrvekFirmwareFile turns firmware text and raw files into a memory image, and which
 * version and error code it reports. The tests put their input into a temporary folder, through
 * Write or a Python script, read it for a window of start address, length and fill byte, and
 * compare mImage with literal bytes or with a reference built by srec_cat or Python. The image
 * begins at the window start and ends with the last record placed, so it can be shorter than the
 * window. mLastError is 1 for a missing file, 2 for damaged text and 3 for bank files that
 * disagree.
 */
#include "firmware/OrvekFirmwareFile.h"

#include "base/PythonRunner.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A folder of firmware files written by the test.
class FirmwareFileTest : public testing::Test {
protected:
    // Uses EXPECT_TRUE because gtest's ASSERT macros cannot be used in a function that returns a
    // value. The QFile closes on return, so the bytes are on disk before the caller reads the
    // path. Truncate lets a test reuse one name, and without the Text flag line ends such as
    // "\r\n" are kept as given.
    QString Write(const QString &name, const QByteArray &text) {
        const QString path = mDir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        return path;
    }
    QString Path(const QString &name) const { return mDir.filePath(name); }

    // The window as srec_cat fills, crops and moves it to address 0.
    static QByteArray SrecCat(const QString &path, const char *format, quint32 start, quint32 length, int fill) {
        // The end is added in 64 bits because a window may reach the top of the address space:
        // 0xFFFF0000 + 0x10000 would be 0 in 32 bits.
        const QString from = QString::number(start), to = QString::number(quint64(start) + length);
        QProcess process;
        // The fill covers holes as well as the tail behind the last record, so the result has the
        // full window length. The negative offset moves the window to 0, as binary output would
        // otherwise also hold the addresses below it.
        process.start(QStringLiteral("srec_cat"),
                      {path, QString::fromLatin1(format), QStringLiteral("-crop"), from, to, QStringLiteral("-fill"),
                       QString::number(fill), from, to, QStringLiteral("-offset"), QStringLiteral("-") + from,
                       QStringLiteral("-o"), QStringLiteral("-"), QStringLiteral("-binary")});
        // waitForFinished also returns false when the program cannot be started, so a machine
        // without srec_cat gets a failure here and not a skipped test. The limit is two minutes.
        if (!process.waitForFinished(120000) || process.exitCode() != 0) {
            ADD_FAILURE() << "srec_cat failed: " << process.readAllStandardError().toStdString();
            return {};
        }
        return process.readAllStandardOutput();
    }

    // gtest builds a new fixture for each test, so files never carry over from one test to
    // another; the folder is deleted with the fixture.
    QTemporaryDir mDir;
};

TEST_F(FirmwareFileTest, WorkedExamples) {
    OrvekFirmwareFile file;
    // The type 4 record sets the upper address half to 1, so the four data bytes land at 0x10000,
    // the start of the first window. The image is 4 bytes long, not 0x100: the fill value does not
    // pad it to the window's end.
    const QString hex = Write("fw.hex", ":020000040001F9\n:0400000001020304F2\n:00000001FF\n");
    ASSERT_TRUE(file.ReadFirmwareFromFile(hex, 0x10000, 0x100, 0xFF));
    EXPECT_EQ(file.mImage, QByteArray::fromHex("01020304"));
    // 15 sets bits 0 to 3, the mask of a plain file that was not assembled from a bank set.
    EXPECT_EQ(file.mBankMask, 15);
    EXPECT_EQ(file.mExtendedAddress, 0u); // the end record clears it
    ASSERT_TRUE(file.ReadFirmwareFromFile(hex, 0, 0x100, 0xFF));
    EXPECT_TRUE(file.mImage.isEmpty()); // beyond the window

    // The count byte 07 covers two address bytes, four data bytes and the checksum. The checksum
    // is the inverted low byte of the sum: 07+AA+BB+CC+DD = 0x315, and ~0x15 gives EA.
    const QString srec = Write("fw.s19", "S00600004844521B\nS1070000AABBCCDDEA\nS9030000FC\n");
    ASSERT_TRUE(file.ReadFirmwareFromFile(srec, 0, 16, 0));
    EXPECT_EQ(file.mImage, QByteArray::fromHex("AABBCCDD"));

    // address starts at 1 so that the expected 0 proves it was written. The count returned is that
    // of the data bytes alone, 4 and not the 7 in the line.
    quint64 address = 1, count = 0, type = 0;
    quint8 data[8] = {};
    EXPECT_TRUE(OrvekFirmwareFile::ProcessLine("S1070000AABBCCDDEA\r\n", &address, &count, &type, data));
    EXPECT_EQ(address, 0u);
    EXPECT_EQ(count, 4u);
    // Null output pointers are allowed, for a caller that only wants to know whether the line is
    // valid.
    EXPECT_TRUE(OrvekFirmwareFile::ProcessLine("S9030000FC\n", nullptr, nullptr, nullptr, nullptr));
}

// Damaged lines fail with error 2 and build nothing; records that cannot be placed are dropped.
TEST_F(FirmwareFileTest, BadInput) {
    struct Case {
        const char *name;
        QByteArray text;
        bool ok;
        int error;
        QByteArray image; // when ok
    };
    // The checksum makes the byte sum 0 modulo 256: 04+01+02+03+04 = 0x0E, and 0x100 - 0x0E =
    // 0xF2. In the cases this good record follows the skipped ones, to show that reading goes on
    // after them.
    const QByteArray data = ":0400000001020304F2\n";
    // Most lines carry a correct checksum, so that just the named defect can decide the result.
    // "count past the line" announces 16 bytes but holds 4, and its E6 fits the bytes present. The
    // skipped records are well formed too, but their count does not suit their type, which is no
    // error.
    const Case cases[] = {
        {"checksum", ":0400000001020304F3\n", false, 2, {}},
        {"count past the line", ":1000000001020304E6\n", false, 2, {}},
        {"non-hex digit", ":04000000010203G4F2\n", false, 2, {}},
        {"S-record checksum", "S1070000AABBCCDDEB\n", false, 2, {}},
        {"not a record", "hello\n", false, 2, {}},
        {"cut record", ":0200000401\n" + data, false, 2, {}},
        {"blank line skipped", data + "\n  \n" + ":0400040005060708DE\n", true, 0, QByteArray::fromHex("0102030405060708")},
        {"type 4 with count 1 skipped", ":0100000401FA\n" + data, true, 0, QByteArray::fromHex("01020304")},
        {"type 2 with count 3 skipped", ":03000002010000FA\n" + data, true, 0, QByteArray::fromHex("01020304")},
        {"type 5 with count 2 skipped", ":020000050102F6\n" + data, true, 0, QByteArray::fromHex("01020304")},
        // 0xFFFF0000 + 0xFFFE + 4 passes 4 GiB: it must not wrap into the window at 0.
        {"past 4 GiB", ":02000004FFFFFC\n:04FFFE0001020304F5\n:020000040000FA\n" + data, true, 0, QByteArray::fromHex("01020304")},
        {"S3 near the top", "S309FFFFFFFE01020304F1\nS30900000000AABBCCDDE8\n", true, 0, QByteArray::fromHex("AABBCCDD")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OrvekFirmwareFile file;
        const bool ok = file.ReadFirmwareFromFile(Write("bad.hex", c.text), 0, 0x100, 0xFF);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(file.mLastError, c.error);
        if (ok) {
            EXPECT_EQ(file.mImage, c.image);
        }
    }

    // A damaged cyacd row is refused before its bytes are copied, whatever its announced length.
    int arrayId = 0, row = 0, length = 0;
    // The row announces 0x1FF = 511 bytes for a buffer of 288. It holds all of them and its
    // checksum fits, since 01+FF is 0 modulo 256, so the length is what must stop it. length still
    // reports the announced size after the refusal.
    quint8 buffer[288];
    const QByteArray longRow = ":00000001FF" + QByteArray(2 * 511, '0') + "00\n";
    EXPECT_FALSE(OrvekFirmwareFile::ProcessCypressLine(longRow.constData(), arrayId, row, length, buffer, 288));
    EXPECT_EQ(length, 0x1FF);

    // Too large a window reads nothing; a missing file is error 1.
    OrvekFirmwareFile file;
    // The window is one byte over 64 MiB while the file is valid, so the refusal comes from the
    // length alone.
    EXPECT_FALSE(file.ReadFirmwareFromFile(Write("ok.hex", data), 0, (64u << 20) + 1, 0));
    EXPECT_TRUE(file.mImage.isEmpty());
    EXPECT_FALSE(file.ReadFirmwareFromFile(Path("missing.bin"), 0, 16, 0));
    EXPECT_EQ(file.mLastError, 1);
}

// Intel HEX with every record type, S1, S2 and an 8 MiB S3 file, decoded against srec_cat.
TEST_F(FirmwareFileTest, ImagesMatchSrecCat) {
    // The seeded generator gives the same small files on each run; the 8 MiB data comes from
    // os.urandom and differs. all.hex leaves a hole between 0x11000 and 0x20100, so the fill value
    // is tested inside the image too. Its type 5 record comes after the type 3 one and supplies
    // the start address expected below.
    const char *script = R"(
import random, sys, os
out = sys.argv[1]
rnd = random.Random(7)
def hexrec(addr, typ, data):
    body = bytes([len(data), addr >> 8 & 255, addr & 255, typ]) + bytes(data)
    return ':' + (body + bytes([-sum(body) & 255])).hex().upper() + '\n'
def srec(typ, addr, data):
    n = typ + 1
    body = bytes([n + len(data) + 1]) + addr.to_bytes(n, 'big') + bytes(data)
    return 'S%d' % typ + (body + bytes([~sum(body) & 255])).hex().upper() + '\n'
def rand(n): return [rnd.randrange(256) for _ in range(n)]
lines = [hexrec(0, 0, rand(16))]                       # below the window: dropped
lines.append(hexrec(0, 4, [0, 1]))                      # linear 0x10000
for a in range(0, 0x1000, 16): lines.append(hexrec(a, 0, rand(16)))
lines.append(hexrec(0, 3, [0x12, 0x34, 0, 0]))
lines.append(hexrec(0, 2, [0x20, 0]))                   # segment 0x20000
for a in range(0x100, 0x200, 32): lines.append(hexrec(a, 0, rand(32)))
lines.append(hexrec(0, 5, [0x12, 0x34, 0x56, 0x78]))
lines.append(hexrec(0, 1, []))
open(os.path.join(out, 'all.hex'), 'w').write(''.join(lines))
s1 = ['S0030000FC\n'] + [srec(1, a, rand(20)) for a in range(0, 0x800, 20)] + ['S9030000FC\n']
open(os.path.join(out, 'fw.s19'), 'w').write(''.join(s1))
s2 = [srec(2, 0x100000 + a, rand(24)) for a in range(0, 0x1800, 24)]
open(os.path.join(out, 'fw.s28'), 'w').write(''.join(s2))
with open(os.path.join(out, 'big.s37'), 'w') as f:
    data = os.urandom(8 << 20)
    f.write(''.join(srec(3, 0x08000000 + a, data[a:a + 32]) for a in range(0, len(data), 32)))
    f.write('S70500000000FA\n')
)";
    QByteArray output;
    ASSERT_TRUE(RunPython(QString::fromLatin1(script), &output, {mDir.path()})) << output.toStdString();

    struct Case {
        const char *name, *format;
        quint32 start, length;
        quint32 end; // where the last record ends, from the window start
    };
    // The ends follow from the script. In all.hex segment 0x2000 times 16 is 0x20000, the last
    // record ends at 0x20200, and minus the start 0x10000 that is 0x10200. In fw.s19 the 103rd
    // record of 20 bytes starts at 2040 and ends at 2060, past 0x800.
    const Case cases[] = {
        {"all.hex", "-intel", 0x10000, 0x11000, 0x10200},
        {"fw.s19", "-motorola", 0, 0x1000, 2060},
        {"fw.s28", "-motorola", 0x100000, 0x2000, 0x1800},
        {"big.s37", "-motorola", 0x08000000, 8u << 20, 8u << 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OrvekFirmwareFile file;
        ASSERT_TRUE(file.ReadFirmwareFromFile(Path(c.name), c.start, c.length, 0xA5));
        const QByteArray reference = SrecCat(Path(c.name), c.format, c.start, c.length, 0xA5);
        ASSERT_EQ(quint32(reference.size()), c.length);
        ASSERT_EQ(quint32(file.mImage.size()), c.end);
        EXPECT_TRUE(file.mImage == reference.left(int(c.end)));
        // Whatever the image leaves out at the end must be plain fill, which proves that no record
        // was lost there. For big.s37 this compares two empty arrays.
        EXPECT_EQ(reference.mid(int(c.end)), QByteArray(int(c.length - c.end), char(0xA5)));
        if (QByteArray(c.name) == "all.hex") {
            EXPECT_EQ(file.mStartAddress, 0x12345678u);
        }
    }
}

// Rows of 288 bytes placed from the window start's row; bank sets assembled into one image.
TEST_F(FirmwareFileTest, CypressRowsAndBanksAgainstPython) {
    // The window start counts 256 bytes a row, but a row takes 288 in the image. 0x6000 / 256 is
    // row 96, so row 97 goes to 288, row 99 to 864, and the hole of row 98 keeps 0xEE. Each bank
    // file holds the same 0xC000 common bytes and its own 0x4000 at 0xC000.
    const char *script = R"(
import random, sys, os
out = sys.argv[1]
rnd = random.Random(3)
def row(array, number, data):
    body = bytes([array]) + number.to_bytes(2, 'big') + len(data).to_bytes(2, 'big') + bytes(data)
    return ':' + (body + bytes([-sum(body) & 255])).hex().upper() + '\n'
rows = {(0, n): bytes(rnd.randrange(256) for _ in range(288)) for n in (95, 96, 97, 99)}
text = '04A611930011\n' + ''.join(row(a, n, d) for (a, n), d in rows.items())
open(os.path.join(out, 'fw.cyacd'), 'w').write(text)
image = bytearray(b'\xee' * (4 * 288))
for (a, n), d in rows.items():
    place = (a * 256 + n - 0x6000 // 256) * 288
    if 0 <= place and place + 288 <= 4 * 288:
        image[place:place + 288] = d
end = max((a * 256 + n - 0x60) * 288 + 288 for (a, n) in rows if (a * 256 + n - 0x60) >= 0)
open(os.path.join(out, 'cyacd.bin'), 'wb').write(bytes(image[:end]))
open(os.path.join(out, 'short.cyacd'), 'w').write('04A611930011\n' + row(0, 96, [1] * 256))

def hexfile(path, chunks):
    lines = []
    for base, data in chunks:
        for a in range(0, len(data), 16):
            addr = base + a
            rec = bytes([16, addr >> 8 & 255, addr & 255, 0]) + data[a:a + 16]
            lines.append(':' + (rec + bytes([-sum(rec) & 255])).hex().upper() + '\n')
    lines.append(':00000001FF\n')
    open(path, 'w').write(''.join(lines))
common = bytes(rnd.randrange(256) for _ in range(0xC000))
banks = {n: bytes(rnd.randrange(256) for _ in range(0x4000)) for n in (3, 5)}
for n, own in banks.items():
    hexfile(os.path.join(out, 'fw.h0%d' % n), [(0, common), (0xC000, own)])
image = common + banks[3] + b'\x77' * 0x4000 + banks[5]
open(os.path.join(out, 'banks.bin'), 'wb').write(image)
other = bytearray(common); other[5] ^= 1
hexfile(os.path.join(out, 'odd.h03'), [(0, common), (0xC000, banks[3])])
hexfile(os.path.join(out, 'odd.h04'), [(0, bytes(other)), (0xC000, banks[5])])
)";
    QByteArray output;
    ASSERT_TRUE(RunPython(QString::fromLatin1(script), &output, {mDir.path()})) << output.toStdString();
    auto read = [&](const QString &name) {
        QFile file(Path(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    };

    OrvekFirmwareFile file;
    ASSERT_TRUE(file.ReadFirmwareFromFile(Path("fw.cyacd"), 0x6000, 4 * 288, 0xEE));
    EXPECT_TRUE(file.mImage == read("cyacd.bin")); // row 95 lies before the window and is dropped
    // The row has a good checksum but only 256 bytes, and a row that is not 288 long counts as
    // damaged.
    EXPECT_FALSE(file.ReadFirmwareFromFile(Path("short.cyacd"), 0x6000, 4 * 288, 0xEE));
    EXPECT_EQ(file.mLastError, 2);

    // fw.hex is missing: banks 3 and 5 stand in, bank 4's area keeps the fill value.
    ASSERT_TRUE(file.ReadFirmwareFromFile(Path("fw.hex"), 0, 0x10000, 0x77));
    // Bits 0 to 3 and 5 are set, bit 4 is not. Bank n lies at n * 0x4000, so bank 5 ends at
    // 0x18000 and the image grows past the 0x10000 window that was asked for.
    EXPECT_EQ(file.mBankMask, 0x2F);
    EXPECT_EQ(file.mImage.size(), 0x18000);
    EXPECT_TRUE(file.mImage == read("banks.bin"));

    // Byte 5 of the common part differs between odd.h03 and odd.h04, so the two cannot form one
    // image.
    EXPECT_FALSE(file.ReadFirmwareFromFile(Path("odd.hex"), 0, 0x10000, 0));
    EXPECT_EQ(file.mLastError, 3);
    EXPECT_FALSE(file.ReadFirmwareFromFile(Path("none.hex"), 0, 0x10000, 0));
    EXPECT_EQ(file.mLastError, 1);
}

TEST_F(FirmwareFileTest, VersionsAndRawFiles) {
    // Names match whole and without regard to case: "fw.bin.old" must not serve fw.bin, while
    // "FW.BIN" does. 2.17 becomes 0x00020011, major part in the upper 16 bits and minor in the
    // lower.
    Write("versions.txt", "other.bin 9.9\nfw.bin.old 7.7\nFW.BIN 2.17 # newest\nraw.bin 1.70000\n");
    OrvekFirmwareFile file;
    bool header = true;
    EXPECT_EQ(file.ExtractVersionFromFile(Write("fw.bin", "abc"), &header), 0x00020011u);
    EXPECT_FALSE(header);
    // The header gives the version when "versions.txt" names none; a minor part over 16 bits reads 0.
    EXPECT_EQ(file.ExtractVersionFromFile(Write("hdr.bin", "Version-0142\r\nxyz"), &header), 0x0001002Au);
    EXPECT_TRUE(header);
    // raw.bin is never written: the lookup needs only its path, to find the name and the folder's
    // versions.txt.
    EXPECT_EQ(OrvekFirmwareFile::ExtractVersionFromVersionsFile(Path("raw.bin")), 0x00010000u);

    // Only a file longer than the header loses it.
    ASSERT_TRUE(file.ReadDataFromRawBinaryFile(Write("exact.bin", "Version-0102\r\n")));
    EXPECT_EQ(file.mImage, QByteArray("Version-0102\r\n"));
    ASSERT_TRUE(file.ReadDataFromRawBinaryFile(Write("img.bin", QByteArray("Version-0305\r\n\x01\x02\x00\x03", 18))));
    EXPECT_EQ(file.mImage, QByteArray("\x01\x02\x00\x03", 4));
    EXPECT_EQ(file.mVersion, 0x00030005u);
    EXPECT_FALSE(file.ReadDataFromRawBinaryFile(Path("nothing.bin")));
    EXPECT_EQ(file.mLastError, 1);

    // A text image with a header: the records start after it.
    ASSERT_TRUE(file.ReadFirmwareFromFile(Write("h.hex", "Version-0201\r\n:0400000001020304F2\n"), 0, 16, 0));
    EXPECT_EQ(file.mImage, QByteArray::fromHex("01020304"));
    EXPECT_EQ(file.mVersion, 0x00020001u);
}

} // namespace
