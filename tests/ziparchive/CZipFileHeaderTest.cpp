/*
 * Checks how CZipFileHeader writes, reads and compares zip headers, largely by taking Python's
 * struct and zipfile modules as the independent reference. Headers written to a memory archive are
 * decoded by a Python script, and a zip file written by Python is read back through the class. A
 * new entry's fields are set first, then PrepareData and WriteLocal run, then the final CRC and
 * sizes go in before UpdateLocalHeader, a data descriptor or the central record. A storage is
 * flushed before the bytes of its memory file are examined. The remaining tests feed in cut or
 * altered records and records that disagree with each other, and check DOS times in a fixed time
 * zone.
 */
#include "ziparchive/CZipCentralDir.h"
#include "ziparchive/CZipException.h"
#include "ziparchive/CZipFileHeader.h"
#include "ziparchive/CZipMemFile.h"
#include "ziparchive/CZipStorage.h"

#include "ZipTestSupport.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <random>
#include <vector>

namespace {

// Decodes the records of a byte stream laid out as told (L local header, C central record,
// Dnn[S] a data descriptor of nn bytes with or without signature, Xn n bytes of data) with
// Python's struct module; every integer comes back as a decimal string.
const char *kDecodeScript = R"(
import json, struct, sys
d = open(sys.argv[1], 'rb').read()
pos = 0
out = []
def extras(b):
    r, i = [], 0
    while i < len(b):
        hid, size = struct.unpack_from('<HH', b, i)
        r.append([str(hid), b[i + 4:i + 4 + size].hex()])
        i += 4 + size
    return r
for kind in sys.argv[2].split(','):
    if kind == 'L':
        names = ['sig', 'version', 'flag', 'method', 'time', 'date', 'crc', 'csize', 'usize', 'nlen', 'xlen']
        rec = dict(zip(names, struct.unpack_from('<4sHHHHHLLLHH', d, pos)))
        pos += 30
    elif kind == 'C':
        names = ['sig', 'made', 'system', 'version', 'flag', 'method', 'time', 'date', 'crc', 'csize', 'usize',
                 'nlen', 'xlen', 'clen', 'disk', 'iattr', 'eattr', 'offset']
        rec = dict(zip(names, struct.unpack_from('<4sBBHHHHHLLLHHHHHLL', d, pos)))
        pos += 46
    elif kind[0] == 'D':
        rec = {}
        if kind.endswith('S'):
            rec['sig'] = d[pos:pos + 4]
            pos += 4
        fmt = '<LLL' if kind[1:3] == '12' else '<LQQ'
        rec.update(zip(['crc', 'csize', 'usize'], struct.unpack_from(fmt, d, pos)))
        pos += struct.calcsize(fmt)
    else:
        pos += int(kind[1:])
        continue
    if kind in ('L', 'C'):
        rec['name'] = d[pos:pos + rec['nlen']].decode('utf-8')
        pos += rec['nlen']
        rec['extra'] = extras(d[pos:pos + rec['xlen']])
        pos += rec['xlen']
        if kind == 'C':
            rec['comment'] = d[pos:pos + rec['clen']].decode('utf-8')
            pos += rec['clen']
    out.append({k: (v.hex() if isinstance(v, bytes) else v if isinstance(v, (list, str)) else str(v))
                for k, v in rec.items()})
out.append({'rest': str(len(d) - pos)})
print(json.dumps(out))
)";

using Fields = std::map<std::string, std::string>;

// Compares just the keys listed in fields, so a test can leave out values it does not care about.
// An array, such as the extra records, is compared as compact JSON text, for example
// [["1","ffff"]], so spacing and order in the expected string matter.
void ExpectRecord(const QJsonValue &record, const Fields &fields, const char *what) {
    SCOPED_TRACE(what);
    const QJsonObject object = record.toObject();
    for (const auto &[key, value] : fields) {
        const QJsonValue actual = object.value(QString::fromStdString(key));
        if (actual.isArray())
            EXPECT_EQ(Std(QString::fromUtf8(QJsonDocument(actual.toArray()).toJson(QJsonDocument::Compact))), value)
                << key;
        else
            EXPECT_EQ(Std(actual.toString()), value) << key;
    }
}

// Gives the decimal text that the decoding script emits for integers. Going through strings keeps
// 64-bit values exact, which a JSON number held as a double could not do above 2^53.
std::string N(unsigned long long value) {
    return std::to_string(value);
}

// A storage over a memory file, with a central directory for headers to read through.
struct MemArchive {
    // Declared before the storage that is opened on it, so that it is destroyed after that
    // storage: members go in reverse order of declaration.
    CZipMemFile file;
    CZipStorage storage;
    CZipCentralDir centralDir;
    MemArchive() {
        storage.Open(file, ZipOpenMode::zipCreate, false);
        centralDir.InitOnCreate(nullptr, &storage);
    }
    // Turns the archive from writing to reading over the same bytes. The flush comes first so that
    // buffered output reaches the memory file before the close, and the central directory stays
    // usable because it was given the address of this same storage object.
    void Reopen() {
        storage.Flush();
        storage.Close(false);
        storage.Open(file, ZipOpenMode::zipOpenReadOnly, false);
        storage.UpdateSegmMode(0);
    }
};

// Exactly these bytes on the heap, read through a storage: the address sanitizer sees any read
// past them.
struct ExactBytes {
    // Held by pointer because it can be built only once the constructor has made the copy of the
    // bytes; the destructor deletes it.
    CZipMemFile *file;
    CZipStorage storage;
    CZipCentralDir centralDir;
    explicit ExactBytes(const QByteArray &bytes) {
        // No slack is added, so reading one byte past the input leaves the allocation. Empty input
        // still gets one byte, since malloc(0) may return null and memcpy needs a valid pointer
        // even for a length of zero.
        char *copy = static_cast<char *>(std::malloc(std::size_t(bytes.size()) + (bytes.isEmpty() ? 1 : 0)));
        std::memcpy(copy, bytes.constData(), std::size_t(bytes.size()));
        file = new CZipMemFile(copy, std::size_t(bytes.size()), 0, true);
        storage.Open(*file, ZipOpenMode::zipOpenReadOnly, false);
        storage.UpdateSegmMode(0);
        centralDir.InitOnCreate(nullptr, &storage);
    }
    // The storage has to be closed before the file it is open on is deleted. Left to its own
    // destructor, the storage would go after this body, when the file is already gone.
    ~ExactBytes() {
        storage.Close(false);
        delete file;
    }
};

// Common starting point for the tests: attributes is a Unix mode in octal, file type bits
// included, and the fixed time makes the DOS date and time the same for each header made in one
// time zone. PrepareData is left to the caller, because encryption and local sizes have to be
// filled in before it.
CZipFileHeader Template(const char *name, std::uint32_t attributes, std::uint16_t method) {
    CZipFileHeader header;
    header.SetFileName(name);
    header.SetSystemAttr(attributes);
    header.m_uMethod = method;
    header.SetModificationTime(1600000000);  // 2020-09-13
    header.UpdateFileNameFlags(nullptr, false);
    return header;
}

// A new entry's header prepared and its local header written, as the archive does.
CZipFileHeader LocalEntry(CZipStorage &storage, const char *name, std::uint16_t method, int level, int encryption = 255,
                          ZIP_SIZE_TYPE reservedSize = 0) {
    CZipFileHeader header = Template(name, 0100644, method);
    // Must be set before PrepareData, which derives the encryption flag and the extra bytes in the
    // local compressed size from it. The value 255 means no encryption.
    header.m_uEncryptionMethod = std::uint8_t(encryption);
    // This size goes into the local header as first written; UpdateLocalHeader can replace it once
    // the real one is known.
    header.m_uLocalUncomprSize = reservedSize;
    header.PrepareData(level, false);
    header.WriteLocal(&storage);
    return header;
}

// Fixes the process-wide time zone to one with daylight saving, so that local-time conversion
// gives the same results on each machine, and puts the former setting back afterwards.
class TzBerlin : public testing::Test {
protected:
    void SetUp() override {
        const char *tz = std::getenv("TZ");
        mHadTz = tz != nullptr;
        // The text is copied because the setenv below may invalidate the pointer that getenv
        // returned.
        if (tz)
            mOldTz = tz;
        setenv("TZ", "Europe/Berlin", 1);
        // The C library takes up the changed variable here; some conversion functions are not
        // required to look at TZ again by themselves.
        tzset();
    }
    void TearDown() override {
        // A variable that was not set is removed rather than set to an empty text, because the two
        // can select different time zones. That is why a flag is kept beside the old value.
        if (mHadTz)
            setenv("TZ", mOldTz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool mHadTz = false;
    std::string mOldTz;
};

} // namespace

// Packs each time into DOS fields, compares them with Python's and then compares the way back.
// 1616893199 is 01:59:59 in Berlin on 28 March 2021: the date is 41<<9 | 3<<5 | 28 = 21116, the
// time 1<<11 | 59<<5 | 29 = 3965, and it comes back as 1616893198, since seconds are halved.
TEST_F(TzBerlin, DosTimesMatchPythonZipfile) {
    std::vector<long long> times;
    // Both sides of the daylight-saving changes of 2021 (27/28 March, 31 October; UTC).
    for (long long t : {1616893199LL, 1616893200LL, 1635641999LL, 1635642000LL, 1635645600LL, 1635638400LL})
        times.push_back(t);
    // The fixed seed yields the same 400 times in each run, so a failure can be repeated.
    std::mt19937_64 random(3);
    const long long first = 347155200LL;    // 1981-01-01 UTC
    const long long last = 4354819199LL;    // 2107-12-31 UTC
    for (int i = 0; i < 400; ++i)
        times.push_back(first + static_cast<long long>(random() % std::uint64_t(last - first)));
    QStringList arguments;
    for (long long t : times)
        arguments << QString::number(t);
    // Python gets the same zone and passes -1 to mktime, leaving daylight saving for it to decide.
    // This matters in the repeated autumn hour: 1635638400 and 1635642000 are both 02:00 on 31
    // October 2021 in Berlin, so they pack to the same fields and can come back as only one of the
    // two.
    const QJsonDocument expected = PythonJson(R"(
import json, os, sys, time
os.environ['TZ'] = 'Europe/Berlin'
time.tzset()
out = []
for t in map(int, sys.argv[1:]):
    y, mo, d, h, mi, s = time.localtime(t)[:6]
    date = (y - 1980) << 9 | mo << 5 | d
    dtime = h << 11 | mi << 5 | s // 2
    back = int(time.mktime((y, mo, d, h, mi, s // 2 * 2, 0, 0, -1)))
    out.append([date, dtime, back])
print(json.dumps(out))
)", arguments);
    // Stops here if the script gave too few rows, before the loop indexes them.
    ASSERT_EQ(expected.array().size(), int(times.size()));
    for (std::size_t i = 0; i < times.size(); ++i) {
        SCOPED_TRACE(times[i]);
        CZipFileHeader header;
        header.SetModificationTime(time_t(times[i]));
        const QJsonArray row = expected[int(i)].toArray();
        EXPECT_EQ(header.m_uModDate, row[0].toInt());
        EXPECT_EQ(header.m_uModTime, row[1].toInt());
        // Zero shows that no exact time was stored, so the next check really exercises the
        // conversion from the DOS fields.
        EXPECT_EQ(header.m_tModificationTime, 0);
        // Read as a double because many of these times exceed the 32-bit int range, for which
        // toInt would return its default.
        EXPECT_EQ((long long)header.GetModificationTime(), (long long)row[2].toDouble());
    }
}

// Covers times that the seven year bits, counted from 1980, cannot express, and the choice between
// keeping the exact time and keeping just the DOS fields.
TEST_F(TzBerlin, DosTimesOutsideTheirRange) {
    CZipFileHeader header;
    header.SetModificationTime(7258118400LL);  // 2200-01-01: clamped to the last DOS time
    // Year 2107 gives 127, the largest seven-bit value, and 29 stands for 58 seconds, the last
    // even second of the day.
    EXPECT_EQ(header.m_uModDate, (127 << 9) | (12 << 5) | 31);
    EXPECT_EQ(header.m_uModTime, (23 << 11) | (59 << 5) | 29);
    header.SetModificationTime(171975600);  // 1975-06-14 12:00 in Berlin: year bits 0
    // Only the year is lost: June and the 14th stay, so the date is 6<<5 | 14 = 206.
    EXPECT_EQ(header.m_uModDate, (6 << 5) | 14);
    EXPECT_EQ(header.m_uModTime, 12 << 11);

    header.SetModificationTime(1600000000, true);  // full: the exact time is kept too
    EXPECT_EQ(header.m_tModificationTime, 1600000000);
    EXPECT_EQ(header.GetModificationTime(), 1600000000);
    // Gives the next call something to clear. Setting a time without the full option must drop the
    // exact times stored earlier, or the old modification time would hide the new DOS one.
    header.m_tCreationTime = 5;
    header.SetModificationTime(1600000001);
    EXPECT_EQ(header.m_tModificationTime, 0);
    EXPECT_EQ(header.m_tCreationTime, 0);
    EXPECT_EQ(header.GetModificationTime(), 1600000000);  // two-second steps
}

// Writes one record after another and notes each in layout, which is how the script knows what to
// decode next. Writes and layout entries must stay in step: a missing or misplaced entry shifts
// the decoding of everything after it.
TEST(CZipFileHeader, WritesTheRecordsPythonDecodes) {
    MemArchive archive;
    CZipStorage &storage = archive.storage;
    QStringList layout;

    // A deflated file: local header patched after its data, then its central record.
    CZipFileHeader file = LocalEntry(storage, "data/run1.bin", 8, 9, 255, 3000);
    // The bytes are filler, not deflated data; the header code merely records the numbers it is
    // given. They lie between two headers so that patching the first one in place, and writing on
    // after the data, can both be checked.
    storage.Write(std::vector<char>(1000, 'd').data(), 1000, false);
    file.m_uCrc32 = 0x12345678;
    file.m_uComprSize = 1000;
    file.m_uUncomprSize = 3000;
    // Rewrites the CRC and sizes in the header already stored. The write position must afterwards
    // be back behind the data, since the folder's header is expected at offset 30 + 13 + 1000 =
    // 1043.
    file.UpdateLocalHeader(&storage);
    layout << "L" << "X1000";

    CZipFileHeader folder = Template("dir/", 040755, 0);
    folder.PrepareData(0, false);
    folder.WriteLocal(&storage);
    folder.UpdateLocalHeader(&storage);
    layout << "L";

    // Sizes at the 32-bit limit: Zip64 records in both headers.
    CZipFileHeader big = Template("big.bin", 0100644, 0);
    // 0xFFFFFFFF in a 32-bit size field is the mark that the real value is in the Zip64 record, so
    // a size of exactly that value needs the record too. The local fields feed the local header;
    // the ones set after WriteLocal feed the central record.
    big.m_uLocalComprSize = big.m_uLocalUncomprSize = 0xFFFFFFFFu;
    big.PrepareData(0, false);
    big.WriteLocal(&storage);
    big.m_uComprSize = big.m_uUncomprSize = 0xFFFFFFFFu;
    // An offset above 32 bits adds a third value to the central Zip64 record, which the local one
    // does not have. It is made up for the test, as no entry lies that far on.
    big.m_uOffset = 0x100000000ULL;
    layout << "L";

    // AES entries: one with its CRC, one too short to keep it; a traditional one with a
    // descriptor carrying the signature; an unencrypted descriptor without it, and a wide one.
    CZipFileHeader aes = Template("secret.txt", 0100600, 8);
    aes.m_uEncryptionMethod = 3;
    aes.m_uLocalUncomprSize = 100;
    // Comes after the encryption method and the size are set and before the header is written,
    // because it settles whether the AES record is marked 1, with the CRC stored, or 2, with the
    // CRC left at zero.
    aes.UpdateCrc32Handling();
    aes.PrepareData(-1, false);
    aes.WriteLocal(&storage);
    layout << "L";
    CZipFileHeader shortAes = Template("short.txt", 0100644, 0);
    shortAes.m_uEncryptionMethod = 1;
    shortAes.m_uLocalUncomprSize = shortAes.m_uLocalComprSize = 19;
    shortAes.UpdateCrc32Handling();
    shortAes.PrepareData(0, false);
    // A CRC other than zero is set on purpose: the zero expected in the written record then shows
    // that it was held back rather than missing from the start.
    shortAes.m_uCrc32 = 0xDEADBEEF;
    shortAes.WriteLocal(&storage);
    layout << "L";

    CZipFileHeader zipCrypto = Template("zc.txt", 0100644, 8);
    zipCrypto.m_uEncryptionMethod = 0;
    zipCrypto.PrepareData(1, false);
    // No local header is written for this entry; PrepareData has set the descriptor flag, and the
    // descriptor alone goes to the storage. With its signature it takes 4 + 12 = 16 bytes.
    zipCrypto.m_uCrc32 = 0xCAFEBABE;
    zipCrypto.m_uComprSize = 40;
    zipCrypto.m_uUncomprSize = 50;
    zipCrypto.WriteDataDescriptor(&storage);
    layout << "D12S";
    CZipFileHeader plainDescriptor = Template("p.txt", 0100644, 8);
    // The flag is set by hand because PrepareData is not called here. Without encryption the
    // descriptor has no signature and takes 12 bytes.
    plainDescriptor.m_uFlag = 8;
    plainDescriptor.m_uCrc32 = 7;
    plainDescriptor.m_uComprSize = 8;
    plainDescriptor.m_uUncomprSize = 9;
    plainDescriptor.WriteDataDescriptor(&storage);
    // One size at the 32-bit limit is enough to widen both size fields to eight bytes, so this
    // descriptor takes 4 + 8 + 8 = 20 bytes.
    plainDescriptor.m_uUncomprSize = 0xFFFFFFFFu;
    plainDescriptor.WriteDataDescriptor(&storage);
    layout << "D12" << "D20";

    // Central records, one with all three extended times.
    CZipFileHeader timed = Template("timed.txt", 0100644, 8);
    timed.m_uVersionMadeBy = 46;
    // The exact times are assigned directly, since SetModificationTime in its short form would
    // reset the modification and creation times to zero.
    timed.m_tModificationTime = 1600000000;
    timed.m_tLastAccessTime = 1600000100;
    timed.m_tCreationTime = 1500000000;
    // The size announced beforehand must equal the number of bytes Write reports. The order of
    // this list fixes which decoded element, 8 to 13, belongs to which header.
    for (CZipFileHeader *header : {&file, &folder, &big, &aes, &shortAes, &timed}) {
        const std::uint32_t predicted = header->GetSize();
        EXPECT_EQ(header->Write(&storage), predicted);
        layout << "C";
    }
    storage.Flush();

    QTemporaryDir dir;
    const QString path = dir.filePath("records");
    ASSERT_TRUE(WriteWhole(path, MemBytes(archive.file)));
    const QJsonDocument decoded = PythonJson(kDecodeScript, {path, layout.join(',')});
    // Five local headers, three descriptors and six central records make 14, and the closing
    // element with the count of bytes left over makes 15. The skipped data yields no element.
    ASSERT_EQ(decoded.array().size(), 15);

    const std::string date = N(file.m_uModDate), time = N(file.m_uModTime);
    // The flag value joins 0x0800, the mark of a UTF-8 name, with 0x0002, which comes from
    // compression level 9.
    ExpectRecord(decoded[0], {{"sig", "504b0304"}, {"version", "20"}, {"flag", N(0x0802)}, {"method", "8"},
                              {"time", time}, {"date", date}, {"crc", N(0x12345678)}, {"csize", "1000"},
                              {"usize", "3000"}, {"name", "data/run1.bin"}, {"extra", "[]"}},
                 "file, local");
    ExpectRecord(decoded[1], {{"version", "10"}, {"flag", N(0x0800)}, {"method", "0"}, {"crc", "0"}, {"csize", "0"},
                              {"usize", "0"}, {"name", "dir/"}, {"extra", "[]"}},
                 "folder, local");
    // Record 1 holds two little-endian 64-bit sizes, each 0xFFFFFFFF, while both 32-bit fields
    // carry the mark.
    ExpectRecord(decoded[2], {{"version", "45"}, {"csize", N(0xFFFFFFFFu)}, {"usize", N(0xFFFFFFFFu)},
                              {"extra", "[[\"1\",\"ffffffff00000000ffffffff00000000\"]]"}},
                 "big, local");
    // The header shows method 99 and the true method moves into record 39169 (0x9901): version 1,
    // the letters AE, strength 3, method 8. The compressed size of 28 is the AES overhead alone, 4
    // * 3 + 16.
    ExpectRecord(decoded[3], {{"version", "20"}, {"flag", N(0x0801)}, {"method", "99"}, {"usize", "100"},
                              {"csize", "28"}, {"extra", "[[\"39169\",\"01004145030800\"]]"}},
                 "AES, local");
    // Here the 19 bytes of data are counted as well: 19 + 4 * 1 + 16 = 39.
    ExpectRecord(decoded[4], {{"flag", N(0x0801)}, {"method", "99"}, {"crc", "0"}, {"usize", "19"}, {"csize", "39"},
                              {"extra", "[[\"39169\",\"02004145010000\"]]"}},
                 "short AES, local");
    ExpectRecord(decoded[5], {{"sig", "504b0708"}, {"crc", N(0xCAFEBABE)}, {"csize", "40"}, {"usize", "50"}},
                 "descriptor with signature");
    ExpectRecord(decoded[6], {{"crc", "7"}, {"csize", "8"}, {"usize", "9"}}, "descriptor");
    ExpectRecord(decoded[7], {{"crc", "7"}, {"csize", "8"}, {"usize", N(0xFFFFFFFFu)}}, "wide descriptor");
    EXPECT_EQ(zipCrypto.m_uFlag, 0x0006 | 0x0008 | 0x0001);

    ExpectRecord(decoded[8], {{"sig", "504b0102"}, {"made", "46"}, {"system", "3"}, {"version", "20"},
                              {"flag", N(0x0802)}, {"method", "8"}, {"time", time}, {"date", date},
                              {"crc", N(0x12345678)}, {"csize", "1000"}, {"usize", "3000"}, {"disk", "0"},
                              {"iattr", "0"}, {"eattr", N(0100644u << 16)}, {"offset", "0"},
                              {"name", "data/run1.bin"}, {"extra", "[]"}, {"comment", ""}},
                 "file, central");
    // A folder carries the DOS directory bit 0x10 beside the Unix mode in the upper half.
    ExpectRecord(decoded[9], {{"version", "10"}, {"method", "0"}, {"eattr", N((040755u << 16) | 0x10)},
                              {"offset", N(30 + 13 + 1000)}, {"name", "dir/"}},
                 "folder, central");
    // The third value, 0000000001000000, is the offset 0x100000000 with its lowest byte first.
    ExpectRecord(decoded[10], {{"version", "45"}, {"csize", N(0xFFFFFFFFu)}, {"usize", N(0xFFFFFFFFu)},
                               {"offset", N(0xFFFFFFFFu)},
                               {"extra", "[[\"1\",\"ffffffff00000000ffffffff000000000000000001000000\"]]"}},
                 "big, central");
    ExpectRecord(decoded[11], {{"method", "99"}, {"flag", N(0x0801)},
                               {"extra", "[[\"39169\",\"01004145030800\"]]"}},
                 "AES, central");
    ExpectRecord(decoded[12], {{"method", "99"}, {"crc", "0"}, {"extra", "[[\"39169\",\"02004145010000\"]]"}},
                 "short AES, central");
    // NTFS: reserved, tag 1, size 24, then modification, access and creation as file times.
    const auto fileTime = [](unsigned long long t) {
        char bytes[8];
        // File times count steps of 100 nanoseconds from 1601, and the constant is the distance
        // from there to 1970. For 1600000000 the result is 16000000000000000 + 116444736000000000
        // = 132444736000000000, then written lowest byte first.
        const unsigned long long value = t * 10000000ULL + 116444736000000000ULL;
        for (int i = 0; i < 8; ++i)
            bytes[i] = char(value >> (8 * i));
        return QByteArray(bytes, 8).toHex().toStdString();
    };
    ExpectRecord(decoded[13], {{"extra", "[[\"10\",\"0000000001001800" + fileTime(1600000000) + fileTime(1600000100)
                                             + fileTime(1500000000) + "\"]]"}},
                 "timed, central");
    // Nothing left over means that the layout accounted for the whole output, so no record was
    // longer than its decoded lengths say.
    ExpectRecord(decoded[14], {{"rest", "0"}}, "nothing after the records");
}

TEST(CZipFileHeader, ReadsRecordsPythonWrote) {
    QTemporaryDir dir;
    const QString path = dir.filePath("py.zip");
    // The script writes the archive, then reports what Python itself reads from it. For each
    // entry, kept holds the raw extra records whose IDs are not in the internal set, which is what
    // the class is expected to retain after taking its own records out.
    const QJsonDocument expected = PythonJson(R"(
import json, struct, sys, zipfile, zlib
path = sys.argv[1]
def unicode_path(name, crc_of):
    text = name.encode('utf-8')
    return struct.pack('<HHB', 0x7075, 5 + len(text), 1) + struct.pack('<L', zlib.crc32(crc_of)) + text
with zipfile.ZipFile(path, 'w') as z:
    z.writestr('plain.txt', b'hello ' * 100, compress_type=zipfile.ZIP_DEFLATED)
    with z.open(zipfile.ZipInfo('big.bin', (2020, 5, 6, 7, 8, 10)), 'w', force_zip64=True) as f:
        f.write(b'x' * 1000)
    info = zipfile.ZipInfo('unknown.dat', (2001, 2, 3, 4, 5, 6))
    info.extra = struct.pack('<HH', 0xCAFE, 3) + b'abc' + struct.pack('<HH', 0xBEEF, 0) + struct.pack('<HH', 0x1234, 2) + b'\x01\x02'
    z.writestr(info, b'data' * 20)
    info = zipfile.ZipInfo('cafe.txt')
    info.extra = unicode_path('caf\u00e9.txt', b'cafe.txt')
    z.writestr(info, b'1')
    info = zipfile.ZipInfo('stale.txt')
    info.extra = unicode_path('renamed.txt', b'something else')
    z.writestr(info, b'2')
    zipfile.ZIP64_LIMIT = 50   # central records from here on carry Zip64 fields
internal = {0x0001, 0x000A, 0x5A4C, 0x6375, 0x7075, 0x9901}
def kept(extra):
    out, i = b'', 0
    while i < len(extra):
        hid, size = struct.unpack_from('<HH', extra, i)
        if hid not in internal:
            out += extra[i:i + 4 + size]
        i += 4 + size
    return out.hex()
with zipfile.ZipFile(path) as z:
    entries = []
    for i in z.infolist():
        y, mo, d, h, mi, s = i.date_time
        entries.append({'name': i.filename, 'crc': str(i.CRC), 'csize': str(i.compress_size),
                        'usize': str(i.file_size), 'offset': str(i.header_offset),
                        'flag': str(i.flag_bits), 'method': str(i.compress_type),
                        'made': str(i.create_version), 'system': str(i.create_system),
                        'needed': str(i.extract_version), 'eattr': str(i.external_attr),
                        'date': str((y - 1980) << 9 | mo << 5 | d), 'time': str(h << 11 | mi << 5 | s // 2),
                        'kept': kept(i.extra), 'zip64': str(int(b'\x01\x00' in i.extra[:2]))})
    print(json.dumps({'start': str(z.start_dir), 'entries': entries}))
)", {path});
    const QJsonArray entries = expected["entries"].toArray();
    ASSERT_EQ(entries.size(), 5);

    CZipStorage storage;
    storage.Open(path.toStdString().c_str(), ZipOpenMode::zipOpenReadOnly, 0);
    storage.UpdateSegmMode(0);
    CZipCentralDir centralDir;
    centralDir.InitOnCreate(nullptr, &storage);
    // Read goes on from the current position, so one seek to the start of the central directory
    // serves the five records in turn.
    storage.Seek(ZIP_FILE_SIZE(U64(expected["start"])));
    std::vector<CZipFileHeader> headers(std::size_t(entries.size()), CZipFileHeader(&centralDir));
    // The central records are read in one go, before the loop below calls ReadLocal, which moves
    // the storage position to the local headers.
    for (CZipFileHeader &header : headers)
        ASSERT_TRUE(header.Read(true));

    for (int i = 0; i < entries.size(); ++i) {
        const QJsonObject py = entries[i].toObject();
        CZipFileHeader &header = headers[std::size_t(i)];
        SCOPED_TRACE(Std(py["name"].toString()));
        EXPECT_EQ(header.m_uCrc32, U64(py["crc"]));
        EXPECT_EQ(header.m_uComprSize, U64(py["csize"]));
        EXPECT_EQ(header.m_uUncomprSize, U64(py["usize"]));
        EXPECT_EQ(header.m_uOffset, U64(py["offset"]));
        EXPECT_EQ(header.m_uFlag, U64(py["flag"]));
        EXPECT_EQ(header.m_uMethod, U64(py["method"]));
        EXPECT_EQ(header.m_uVersionMadeBy, U64(py["made"]));
        EXPECT_EQ(header.GetSystemCompatibility(), int(U64(py["system"])));
        EXPECT_EQ(header.m_uVersionNeeded, U64(py["needed"]));
        EXPECT_EQ(header.m_uExternalAttr, U64(py["eattr"]));
        EXPECT_EQ(header.m_uModDate, U64(py["date"]));
        EXPECT_EQ(header.m_uModTime, U64(py["time"]));
        EXPECT_FALSE(header.IsEncrypted());
        // Records of other IDs survive byte for byte and in order.
        CZipAutoBuffer kept(std::uint32_t(header.m_aCentralExtraData.GetTotalSize()));
        // For unknown.dat this gives 7 + 4 + 6 = 17 bytes, including a record with no data. Its 80
        // bytes of content exceed the lowered limit, so it also came with a Zip64 record, which
        // must not show up among the three kept.
        header.m_aCentralExtraData.Write(kept.GetBuffer());
        EXPECT_EQ(QByteArray(kept.GetBuffer(), int(kept.GetSize())).toHex(), py["kept"].toString().toLatin1());

        ASSERT_TRUE(header.ReadLocal(&centralDir));
        // After a successful read the storage stands just behind the local header, name and extra
        // field included, where the entry's data begins.
        EXPECT_EQ(storage.GetPosition(), header.m_uOffset + header.GetLocalSize(true));
        EXPECT_EQ(header.m_uLocalUncomprSize, header.m_uUncomprSize);
    }
    EXPECT_EQ(headers[0].GetFileName(), "plain.txt");
    EXPECT_GE(headers[1].m_aLocalExtraData.GetCount(), 1);  // the forced local Zip64 record
    EXPECT_EQ(headers[2].m_aCentralExtraData.GetCount(), 3);
    // The Unicode path record names the entry only while its CRC fits the stored name, but
    // marks it either way.
    EXPECT_EQ(headers[3].GetFileName(), "caf\xc3\xa9.txt");
    EXPECT_TRUE(headers[3].GetState() & CZipFileHeader::sfUnicodePath);
    EXPECT_EQ(headers[4].GetFileName(), "stale.txt");
    EXPECT_TRUE(headers[4].GetState() & CZipFileHeader::sfUnicodePath);
    EXPECT_FALSE(headers[0].GetState() & CZipFileHeader::sfUnicodePath);
    storage.Close(false);
}

// Cuts a central record and a local header at each possible length and alters length fields inside
// them. Reading must report failure and must not touch memory beyond the input, which the exact
// heap copies make visible under the address sanitizer.
TEST(CZipFileHeader, DamagedRecordsReadWithinBounds) {
    // A central record with a name, an unknown extra record, Zip64 fields and a comment.
    MemArchive archive;
    CZipFileHeader header = Template("some/name.bin", 0100644, 8);
    header.m_aCentralExtraData.CreateNew(0xCAFE)->m_data.Allocate(5, true);
    header.m_uComprSize = 0x100000000ULL;
    header.m_uUncomprSize = 0x200000000ULL;
    header.m_uOffset = 0x300000000ULL;
    header.m_uCrc32 = 99;
    header.m_uVersionMadeBy = 46;
    header.Write(&archive.storage);
    archive.storage.Flush();
    const QByteArray central = MemBytes(archive.file);

    // The loop includes both ends: zero bytes must fail cleanly, and the full length must succeed,
    // which proves that the failures before it come from the cut.
    for (int cut = 0; cut <= central.size(); ++cut) {
        SCOPED_TRACE(cut);
        ExactBytes bytes(central.left(cut));
        CZipFileHeader read(&bytes.centralDir);
        EXPECT_EQ(read.Read(true), cut == central.size());
        if (cut == central.size()) {
            EXPECT_EQ(read.m_uComprSize, 0x100000000ULL);
            EXPECT_EQ(read.m_uUncomprSize, 0x200000000ULL);
            EXPECT_EQ(read.m_uOffset, 0x300000000ULL);
            EXPECT_EQ(read.GetFileName(), "some/name.bin");
            // The Zip64 record is used up while reading, so just the unknown one remains.
            EXPECT_EQ(read.m_aCentralExtraData.GetCount(), 1);
        }
    }

    // Lengths inside the record that run past their field or fall short.
    struct Damage { const char *what; int offset; QByteArray bytes; };
    // The fixed part of a central record takes 46 bytes and the name 13, so the extra field starts
    // at 59. The unknown record fills 4 + 5 = 9 bytes, which puts the Zip64 record at 68 and its
    // length at 70.
    const int extraAt = 46 + 13;  // the unknown record comes first, then the Zip64 record
    // Replacements keep the record's total length, so a failure comes from the altered value. In
    // the second case the Zip64 record claims 16 bytes, while two sizes and an offset need 24.
    const Damage damages[] = {
        {"unknown record longer than the field", extraAt + 2, QByteArray("\x40\x00", 2)},
        {"Zip64 record too short for its three values", extraAt + 9 + 2, QByteArray("\x10\x00", 2)},
        {"name longer than the bytes", 28, QByteArray("\xff\x00", 2)},
        {"extra field longer than the bytes", 30, QByteArray("\xff\x7f", 2)},
        {"wrong signature", 3, QByteArray("\x03", 1)},
    };
    for (const Damage &damage : damages) {
        SCOPED_TRACE(damage.what);
        QByteArray damaged = central;
        damaged.replace(damage.offset, damage.bytes.size(), damage.bytes);
        ExactBytes bytes(damaged);
        CZipFileHeader read(&bytes.centralDir);
        EXPECT_FALSE(read.Read(true));
    }

    // A local header with an extra record, cut at every byte, must not be read past.
    MemArchive local;
    CZipFileHeader entry = Template("local/name.txt", 0100644, 0);
    entry.m_aLocalExtraData.CreateNew(0xBEEF)->m_data.Allocate(6, true);
    entry.m_uLocalComprSize = entry.m_uLocalUncomprSize = 0x1FFFFFFFFULL;
    entry.PrepareData(0, false);
    entry.WriteLocal(&local.storage);
    local.storage.Flush();
    const QByteArray localBytes = MemBytes(local.file);
    // ReadLocal compares the local sizes with the central ones, so these must agree for the uncut
    // header to be accepted.
    entry.m_uComprSize = entry.m_uUncomprSize = 0x1FFFFFFFFULL;
    for (int cut = 0; cut <= localBytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        ExactBytes bytes(localBytes.left(cut));
        // Each round starts from a fresh copy, so nothing a failed read left behind can influence
        // the next.
        CZipFileHeader read(entry);
        EXPECT_EQ(read.ReadLocal(&bytes.centralDir), cut == localBytes.size());
    }
    QByteArray shortZip64 = localBytes;
    // The Zip64 record starts at 30 + 14 + 10 = 54, so its length is at 56. The extra field length
    // becomes 22 = 10 + 4 + 8 and the last 8 bytes are chopped, so all lengths agree with each
    // other and the one thing wrong is the missing second size.
    shortZip64.replace(30 + 14 + 10 + 2, 2, QByteArray("\x08\x00", 2));  // 16 data bytes claimed as 8
    shortZip64.replace(28, 2, QByteArray("\x16\x00", 2));
    shortZip64.chop(8);
    ExactBytes bytes(shortZip64);
    CZipFileHeader read(entry);
    EXPECT_FALSE(read.ReadLocal(&bytes.centralDir));
}

TEST(CZipFileHeader, LocalHeaderMustMatchItsCentralRecord) {
    MemArchive archive;
    CZipFileHeader entry = LocalEntry(archive.storage, "x.txt", 8, -1, 255, 10);
    entry.m_uCrc32 = 5;
    entry.m_uComprSize = 7;
    entry.m_uUncomprSize = 10;
    entry.UpdateLocalHeader(&archive.storage);
    archive.Reopen();
    archive.centralDir.m_iIgnoredChecks = 0;

    struct Case { const char *what; std::function<void(CZipFileHeader &)> change; int skip; };
    const Case cases[] = {
        {"as written", [](CZipFileHeader &) {}, 0},
        {"method", [](CZipFileHeader &h) { h.m_uMethod = 0; }, CZipCentralDir::checkLocalMethod},
        {"CRC", [](CZipFileHeader &h) { h.m_uCrc32 = 6; }, CZipCentralDir::checkLocalCRC},
        {"size", [](CZipFileHeader &h) { h.m_uUncomprSize = 11; }, CZipCentralDir::checkLocalSizes},
        {"flags", [](CZipFileHeader &h) { h.m_uFlag ^= 2; }, CZipCentralDir::checkLocalFlag},
    };
    // Each case changes one central field. With no check ignored the read must fail, and with just
    // the matching check ignored it must succeed, which shows that no other check objected. The
    // unchanged case has skip 0 and passes both times.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CZipFileHeader central(entry);
        // The copied entry was built without a central directory, so it is attached here, where
        // the set of ignored checks is kept.
        central.SetCentralDir(&archive.centralDir);
        c.change(central);
        archive.centralDir.m_iIgnoredChecks = 0;
        EXPECT_EQ(central.ReadLocal(&archive.centralDir), c.skip == 0);
        archive.centralDir.m_iIgnoredChecks = c.skip;
        EXPECT_TRUE(central.ReadLocal(&archive.centralDir));
    }
}

// Checks what PrepareData derives from method, level, encryption and segmentation: the flags, the
// versions and the bytes reserved for encryption.
TEST(CZipFileHeader, PreparesNewEntries) {
    struct Case { std::uint16_t method; int level; int encryption; bool segmented; std::uint16_t flag, needed; };
    // The flags add up: level 1 gives 0x06, and encryption 0 adds 0x01 and a descriptor, 0x08,
    // making 0x0F. The AES rows get 0x08 only when segmented. The level leaves no mark for methods
    // 0 and 12.
    const Case cases[] = {
        {8, -1, 255, false, 0x00, 20}, {8, 9, 255, false, 0x02, 20}, {8, 8, 255, false, 0x02, 20},
        {8, 2, 255, false, 0x04, 20},  {8, 1, 255, false, 0x06, 20}, {8, 5, 255, true, 0x08, 20},
        {0, 9, 255, false, 0x00, 20},  {12, 9, 255, false, 0x00, 46}, {8, 1, 0, false, 0x0F, 20},
        {8, -1, 3, false, 0x01, 20},   {8, -1, 2, true, 0x09, 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.method << "/" << c.level << "/" << c.encryption << "/" << c.segmented);
        CZipFileHeader header = Template("f", 0100644, c.method);
        header.m_uEncryptionMethod = std::uint8_t(c.encryption);
        header.PrepareData(c.level, c.segmented);
        EXPECT_EQ(header.m_uFlag, c.flag);
        EXPECT_EQ(header.m_uVersionNeeded, c.needed);
        EXPECT_EQ(header.m_uVersionMadeBy, 46);
        // Encryption 0 reserves 12 bytes, and the AES strengths reserve 4 * n + 16, so 24 for 2
        // and 28 for 3.
        EXPECT_EQ(header.m_uLocalComprSize, c.encryption == 255 ? 0u : c.encryption == 0 ? 12u : c.encryption * 4u + 16u);
        // The level is read back from two flag bits, which cannot hold each value: 8 comes back as
        // 9, and 5 as the default, -1.
        if (c.method == 8) {
            EXPECT_EQ(header.GetCompressionLevel(), c.level == 8 ? 9 : c.level == 5 ? -1 : c.level);
        }
    }
}

TEST(CZipFileHeader, NamesAndAttributes) {
    CZipFileHeader header;
    EXPECT_EQ(header.m_uMethod, 8);
    EXPECT_FALSE(header.IsEncrypted());
    EXPECT_EQ(header.GetSystemCompatibility(), 3);
    // Leading separators of either kind are dropped while inner ones stay as they are. A name that
    // is a lone separator is kept, as it would otherwise become empty.
    for (auto [given, stored] : {std::pair<const char *, const char *>{"//a/b.txt", "a/b.txt"},
                                 {"\\x\\y", "x\\y"}, {"/", "/"}, {"\\", "\\"}}) {
        header.SetFileName(given);
        EXPECT_EQ(header.GetFileName(), stored) << given;
    }

    header.SetFileName("folder/");
    header.SetSystemAttr(040755);
    EXPECT_TRUE(header.IsDirectory());
    EXPECT_EQ(header.GetSystemAttr(), 040755u);
    header.SetFileName("file");
    header.SetSystemAttr(0100640);
    EXPECT_FALSE(header.IsDirectory());
    EXPECT_EQ(header.m_uExternalAttr, 0100640u << 16);

    // Other systems: DOS attributes, converted; an unknown system falls back on the name.
    header.SetSystemCompatibility(0);
    // The DOS read-only bit becomes a mode without write permission.
    header.m_uExternalAttr = 0x01;
    EXPECT_EQ(header.GetSystemAttr(), 0100444u);
    header.m_uExternalAttr = 0x10;
    EXPECT_EQ(header.GetSystemAttr() & 040000u, 040000u);
    header.SetSystemCompatibility(10);
    // With a system that has no known attribute layout, the name decides: "file" gives a regular
    // file's mode, and the trailing separator of "d/" a folder's.
    EXPECT_EQ(header.GetSystemAttr(), 0100644u);
    header.SetFileName("d/");
    EXPECT_EQ(header.GetSystemAttr(), 040755u);
    // A Unix entry whose mode is empty reads its DOS bits, as the unzip tools do.
    header.SetSystemCompatibility(3);
    header.SetFileName("f");
    header.m_uExternalAttr = 0x20;
    EXPECT_EQ(header.GetSystemAttr(), 0100664u);
    // A name ending in a separator with no data and no directory mode is a folder.
    header.SetFileName("empty/");
    header.m_uExternalAttr = 0100644u << 16;
    EXPECT_TRUE(header.IsDirectory());

    CZipFileHeader copy;
    // Goes through assignment onto an existing header, a different path from the copy construction
    // used in the other tests.
    copy = header;
    EXPECT_EQ(copy.GetFileName(), "empty/");
    EXPECT_EQ(copy.m_uExternalAttr, header.m_uExternalAttr);

    // Lengths over 65535 are refused before anything is written.
    MemArchive archive;
    // The name length field has 16 bits, so 70000 cannot be stored. The position of zero checked
    // at the end shows that the refusal came before the first byte of the header.
    CZipFileHeader longName = Template(std::string(70000, 'n').c_str(), 0100644, 8);
    try {
        longName.WriteLocal(&archive.storage);
        FAIL() << "no exception";
    } catch (const CZipException &e) {
        EXPECT_EQ(e.m_iCause, 211);
    }
    EXPECT_EQ(archive.storage.GetPosition(), 0u);
}

// Writes a descriptor and checks it against matching and differing sizes, then follows an entry
// whose sizes turn out larger than its local header can hold.
TEST(CZipFileHeader, DataDescriptorsAndLargeEntries) {
    MemArchive archive;
    CZipFileHeader entry = LocalEntry(archive.storage, "d.bin", 8, -1, 0);
    entry.m_uCrc32 = 0x01020304;
    entry.m_uComprSize = 100;
    entry.m_uUncomprSize = 200;
    // No data is written for this entry, so the descriptor directly follows the local header.
    // CheckDataDescriptor reads from the current position, hence a seek to this place before each
    // of its calls.
    const ZIP_SIZE_TYPE descriptorAt = archive.storage.GetPosition();
    entry.WriteDataDescriptor(&archive.storage);
    EXPECT_EQ(archive.storage.GetPosition() - descriptorAt, entry.GetDataDescriptorSize(true));
    archive.Reopen();
    archive.storage.Seek(ZIP_FILE_SIZE(descriptorAt));
    EXPECT_TRUE(entry.CheckDataDescriptor(&archive.storage));
    archive.storage.Seek(ZIP_FILE_SIZE(descriptorAt));
    CZipFileHeader other(entry);
    other.m_uUncomprSize = 201;
    EXPECT_FALSE(other.CheckDataDescriptor(&archive.storage));
    EXPECT_TRUE(entry.NeedsDataDescriptor());

    // An entry that outgrew the 32-bit sizes its local header promised gets a data descriptor.
    MemArchive grown;
    // Written with a reserved size of zero, so the header has no Zip64 record, and one cannot be
    // added later without moving the data behind it. The large sizes go into the descriptor
    // instead.
    CZipFileHeader huge = LocalEntry(grown.storage, "huge.bin", 8, -1);
    huge.m_uCrc32 = 1;
    huge.m_uComprSize = 0x100000005ULL;
    huge.m_uUncomprSize = 0x200000000ULL;
    huge.UpdateLocalHeader(&grown.storage);
    EXPECT_TRUE(huge.IsDataDescriptor());
    EXPECT_EQ(huge.m_uVersionNeeded, 45);
    huge.WriteDataDescriptor(&grown.storage);
    grown.storage.Flush();
    const QByteArray bytes = MemBytes(grown.file);
    EXPECT_EQ(bytes.mid(4, 4), QByteArray("\x2d\x00\x08\x08", 4));  // version 45, flags 0x0808
    // These 12 bytes are the CRC and the two sizes. The CRC is filled in, and the sizes stay zero
    // because their values are in the descriptor.
    EXPECT_EQ(bytes.mid(14, 12), QByteArray("\x01\0\0\0\0\0\0\0\0\0\0\0", 12));
    EXPECT_EQ(bytes.size(), 30 + 8 + 20);  // a 64-bit descriptor without signature
}
