/*
 * Tests the layer that moves an archive's raw bytes, in one file or across several volumes. A
 * storage is opened on a path or on a file object of the test, takes writes that may wait in a
 * buffer, and the resulting files are then read back and compared byte by byte. Close(true) writes
 * what is pending and returns the path of the last file. Close(false) writes nothing and therefore
 * follows reading and failures, also to make the storage ready for the next Open. The signature
 * search is measured against Python's rfind.
 */
#include "ziparchive/CZipException.h"
#include "ziparchive/CZipFile.h"
#include "ziparchive/CZipMemFile.h"
#include "ziparchive/CZipStorage.h"

#include "ZipTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace {

const char kEndSignature[4] = {0x50, 0x4b, 0x05, 0x06};

// Counts what is read through it, to show how little of a large file a search touches.
class CountingFile : public CZipFile {
public:
    unsigned Read(void *buffer, unsigned size) override {
        const unsigned n = CZipFile::Read(buffer, size);
        mBytesRead += n;
        return n;
    }
    unsigned long long mBytesRead = 0;
};

// The same pieces, some written at once, for a plain and a split storage.
void WritePieces(CZipStorage &storage) {
    // The fixed seed makes every call produce the same pieces, which the comparison of the plain
    // and the split storage rests on.
    std::mt19937 random(7);
    for (int i = 0; i < 60; ++i) {
        // Every tenth piece has 70000 to 70699 bytes, more than one volume of the split test
        // holds; the others have 1 to 700.
        const unsigned size = unsigned(random() % 700) + (i % 10 == 0 ? 70000 : 1);
        std::vector<char> piece(size);
        for (char &c : piece)
            c = char(random());
        storage.Write(piece.data(), size, i % 3 == 0);
    }
}

} // namespace

TEST(CZipStorage, ReadsExactlyOrThrows) {
    CZipMemFile file;
    CZipStorage storage;
    storage.Open(file, ZipOpenMode::zipCreate, false);
    storage.Write("0123456789", 10, false);
    storage.Flush();
    // The memory file has to stay open here: closing it would drop the 10 bytes that are read back
    // next.
    storage.Close(true);

    storage.Open(file, ZipOpenMode::zipOpenReadOnly, false);
    char buffer[16];
    EXPECT_EQ(storage.Read(buffer, 0, true), 0u);
    EXPECT_EQ(storage.Read(buffer, 4, true), 4u);
    EXPECT_EQ(storage.GetPosition(), 4u);
    // The last argument tells whether fewer bytes than asked for are acceptable. With false,
    // anything short of the full 7 throws.
    EXPECT_EQ(CauseOf([&] { storage.Read(buffer, 7, false); }), 201);  // only 6 left
    storage.Seek(10);
    // Even where a short read is allowed, getting nothing at all is an error, unless nothing was
    // asked for as in the first read.
    EXPECT_EQ(CauseOf([&] { storage.Read(buffer, 1, true); }), 201);
    storage.Close(false);
}

TEST(CZipStorage, BuffersWritesAndCountsBytesBefore) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("a.zip").toStdString();
    CZipStorage storage;
    storage.Open(path.c_str(), ZipOpenMode::zipCreate, 0);
    storage.Write("abc", 3, true);
    EXPECT_EQ(storage.GetPosition(), 3u);  // buffered bytes count
    EXPECT_EQ(ReadWhole(QString::fromStdString(path)).size(), 0);
    storage.Flush();
    EXPECT_EQ(ReadWhole(QString::fromStdString(path)), QByteArray("abc"));
    EXPECT_EQ(storage.Close(true), path);

    // Appending keeps what was there; offsets on volume 0 count from the bytes before the archive.
    storage.Open(path.c_str(), ZipOpenMode::zipCreateAppend, 0);
    // Moves the underlying file itself, so that the new bytes land behind the three already there.
    storage.m_pFile->SeekToEnd();
    storage.Write("defg", 4, false);
    storage.Close(true);
    EXPECT_EQ(ReadWhole(QString::fromStdString(path)), QByteArray("abcdefg"));

    storage.Open(path.c_str(), ZipOpenMode::zipOpenReadOnly, 0);
    storage.UpdateSegmMode(0);  // as the central directory does after the end record
    storage.m_uBytesBeforeZip = 3;
    // Archive offset 1 is file offset 3 + 1 = 4, which holds the 'e' of abcdefg. The position is
    // reported without the 3 bytes before the archive, hence 2 after the read.
    storage.Seek(1);
    char c = 0;
    storage.Read(&c, 1, true);
    EXPECT_EQ(c, 'e');
    EXPECT_EQ(storage.GetPosition(), 2u);
    storage.Close(false);
}

TEST(CZipStorage, WriteFailuresOnAFullDeviceCarryTheirErrno) {
    CZipStorage storage;
    storage.Open("/dev/full", ZipOpenMode::zipCreate, 0);
    storage.Write("abc", 3, true);  // buffered: nothing failed yet
    // 28 is ENOSPC on Linux. The buffered write, the direct write and the closing each have to
    // report it.
    EXPECT_EQ(CauseOf([&] { storage.Flush(); }), 28);
    std::vector<char> big(200000, 'x');
    EXPECT_EQ(CauseOf([&] { storage.Write(big.data(), unsigned(big.size()), false); }), 28);
    EXPECT_EQ(CauseOf([&] { storage.Close(true); }), 28);
    storage.Close(false);  // after a failure, closing without writing always works
    EXPECT_FALSE(storage.IsOpened());
}

TEST(CZipStorage, LocateSignatureMatchesPythonRfind) {
    QTemporaryDir dir;
    std::mt19937 random(11);
    struct Case { const char *name; unsigned size; std::vector<long long> plants; };  // negative: from the end
    // The last 65557 bytes are searched. In a file of 200000 bytes they begin at 134443, so a
    // signature exactly there is found and one at 134442 is not. With two signatures the later one
    // wins.
    const Case cases[] = {
        {"across the chunk boundary", 100000, {-32768 - 2}},
        {"across the second boundary", 100000, {-65536 - 1}},
        {"at offset 0", 1000, {0}},
        {"twice", 70000, {-40000, -100}},
        {"shorter than the window", 5000, {2500}},
        {"just inside the window", 200000, {-65557}},
        {"just outside the window", 200000, {-65558}},
        {"absent", 90000, {}},
        {"empty file", 0, {}},
    };
    QStringList paths;
    std::vector<unsigned long long> ours;
    for (const Case &c : cases) {
        QByteArray data(int(c.size), '\0');
        for (char &b : data)
            b = char(random() % 0x50);  // no stray 'P' (0x50) from chance
        for (long long at : c.plants) {
            // For the first case this is 100000 - 32770 = 67230, which puts two bytes of the
            // signature on either side of the point 32768 bytes from the end.
            const long long offset = at < 0 ? c.size + at : at;
            std::memcpy(data.data() + offset, kEndSignature, 4);
        }
        const QString path = dir.filePath(QString::number(paths.size()));
        ASSERT_TRUE(WriteWhole(path, data));
        paths << path;
        CZipStorage storage;
        storage.Open(path.toStdString().c_str(), ZipOpenMode::zipOpenReadOnly, 0);
        ours.push_back(storage.LocateSignature(kEndSignature, 65557));
        storage.Close(false);
    }
    // The offsets travel as strings because 2**64 - 1, used for not found, does not fit exactly
    // into a JSON number read as a double.
    const QJsonDocument expected = PythonJson(R"(
import json, sys
out = []
for path in sys.argv[1:]:
    d = open(path, 'rb').read()
    i = d.rfind(b'PK\x05\x06', max(0, len(d) - 65557))
    out.append(str(i if i >= 0 else 2**64 - 1))
print(json.dumps(out))
)", paths);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(ours[i], U64(expected[int(i)])) << cases[i].name;
}

TEST(CZipStorage, LocateSignatureReadsOnlyTheTail) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("sparse").toStdString();
    {
        CZipFile file(path.c_str(), CZipFile::modeWrite | CZipFile::modeCreate);
        // Sets the length without writing data, so a file system with sparse files needs hardly
        // any space for the gigabyte.
        file.SetLength(1ULL << 30);
    }
    CountingFile file;
    file.Open(path.c_str(), CZipFile::modeRead, true);
    CZipStorage storage;
    storage.Open(file, ZipOpenMode::zipOpenReadOnly, false);
    EXPECT_EQ(storage.LocateSignature(kEndSignature, 65557), CZipStorage::SignatureNotFound);
    // The upper bound leaves no room for reading parts twice where chunks meet. The lower one
    // proves that the search went through this file and covered nearly the whole window.
    EXPECT_LE(file.mBytesRead, 65557u);
    EXPECT_GT(file.mBytesRead, 65000u);
    storage.Close(false);
}

TEST(CZipStorage, BinarySplitVolumesJoinToThePlainBytes) {
    QTemporaryDir dir;
    const std::string plain = dir.filePath("plain.zip").toStdString();
    const std::string split = dir.filePath("split.zip").toStdString();
    CZipStorage storage;
    storage.Open(plain.c_str(), ZipOpenMode::zipCreate, 0);
    WritePieces(storage);
    storage.Close(true);

    storage.Open(split.c_str(), ZipOpenMode::zipCreate | ZipOpenMode::zipModeBinSplit, 50000);
    WritePieces(storage);
    const CZipString closedAs = storage.Close(true);

    QByteArray joined;
    // Sorting by name gives the volume order because the numbers are padded to three digits.
    const QStringList volumes = QDir(dir.path()).entryList({"split.zip.*"}, QDir::Files, QDir::Name);
    // The six large pieces alone make at least 420000 bytes, more than eight volumes of 50000.
    ASSERT_GT(volumes.size(), 5);
    EXPECT_EQ(closedAs, dir.filePath(volumes.last()).toStdString());
    for (int i = 0; i < volumes.size(); ++i) {
        EXPECT_EQ(volumes[i], QString("split.zip.%1").arg(i + 1, 3, 10, QChar('0')));
        const QByteArray part = ReadWhole(dir.filePath(volumes[i]));
        EXPECT_LE(part.size(), 50000);
        if (i + 1 < volumes.size()) {
            EXPECT_EQ(part.size(), 50000);  // binary split fills every volume
        }
        joined += part;
    }
    // The split archive begins with a four-byte signature that the plain one lacks; everything
    // after it must be identical.
    EXPECT_EQ(joined, QByteArray("PK\x07\x08", 4) + ReadWhole(QString::fromStdString(plain)));

    // Read back as one stream across the volumes, by the last volume's name.
    const std::string last = dir.filePath(volumes.last()).toStdString();
    storage.Open(last.c_str(), ZipOpenMode::zipOpenReadOnly | ZipOpenMode::zipModeBinSplit, 0);
    // Volumes are counted from 0 here, while the file names start at 001.
    EXPECT_EQ(storage.GetLastVolume(), ZIP_SIZE_TYPE(volumes.size() - 1));
    // The 40 bytes take the last 10 of the first volume and the first 30 of the second.
    storage.Seek(49990);
    std::vector<char> across(40);
    storage.Read(across.data(), 40, false);
    EXPECT_EQ(QByteArray(across.data(), 40), joined.mid(49990, 40));
    EXPECT_EQ(storage.GetPosition(), 50030u);
    // Four bytes from a volume before the last, found by a search that crosses volumes.
    const QByteArray signature = joined.mid(joined.size() - 60000, 4);
    const long long expected = joined.lastIndexOf(signature);
    ASSERT_GE(expected, joined.size() - 65557);
    EXPECT_EQ(storage.LocateSignature(signature.constData(), 65557), ZIP_FILE_USIZE(expected));
    storage.Close(false);
}

TEST(CZipStorage, SplitVolumesTakeWholeRecords) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("a.zip").toStdString();
    CZipStorage storage;
    storage.Open(path.c_str(), ZipOpenMode::zipCreate | ZipOpenMode::zipModeSplit, 100);
    const std::vector<char> record(250, 'r');
    // The first volume gets the 4-byte signature and these 60 bytes, 64 in all; another 60 would
    // make 124, over the limit of 100.
    storage.Write(record.data(), 60, true);
    storage.Write(record.data(), 60, true);   // does not fit: a new volume
    storage.Write(record.data(), 250, true);  // larger than a volume: one of its own
    storage.Write(record.data(), 30, false);  // spreads over volumes
    // The last volume carries the plain name, and the ones before it are numbered z01 to z03.
    EXPECT_EQ(storage.Close(true), dir.filePath("a.zip").toStdString());
    EXPECT_EQ(ReadWhole(dir.filePath("a.z01")).size(), 64);
    EXPECT_EQ(ReadWhole(dir.filePath("a.z02")).size(), 60);
    EXPECT_EQ(ReadWhole(dir.filePath("a.z03")).size(), 250);
    EXPECT_EQ(ReadWhole(dir.filePath("a.zip")).size(), 30);
}

TEST(CZipStorage, SegmentedModesCheckTheirSettings) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("a.zip").toStdString();
    CZipStorage storage;
    // Splitting needs a volume size, and 0 gives none.
    EXPECT_EQ(CauseOf([&] { storage.Open(path.c_str(), ZipOpenMode::zipCreate | ZipOpenMode::zipModeSplit, 0); }), 204);
    storage.Close(false);
    EXPECT_EQ(CauseOf([&] { storage.Open(path.c_str(), ZipOpenMode::zipCreate | ZipOpenMode::zipModeSpan, 0); }), 203);
    storage.Close(false);

    // A volume number needs at least three digits and starts at 1. The files are created first, so
    // the error comes from the name and not from a missing file.
    for (const char *name : {"v.000", "v.01", "v.abc"}) {
        const std::string volume = dir.filePath(name).toStdString();
        ASSERT_TRUE(WriteWhole(QString::fromStdString(volume), "x"));
        EXPECT_EQ(CauseOf([&] { storage.Open(volume.c_str(), ZipOpenMode::zipOpenReadOnly | ZipOpenMode::zipModeBinSplit, 0); }),
                  201) << name;
        storage.Close(false);
    }
    const std::string one = dir.filePath("w.001").toStdString();
    ASSERT_TRUE(WriteWhole(QString::fromStdString(one), "x"));
    storage.Open(one.c_str(), ZipOpenMode::zipOpenReadOnly | ZipOpenMode::zipModeBinSplit, 0);
    EXPECT_FALSE(storage.IsSegmented());  // one volume: a plain archive
    storage.Close(false);

    // Every drive counts as removable here: a multi-volume archive opened plainly is a spanned
    // one and needs its callback.
    storage.Open(one.c_str(), ZipOpenMode::zipOpenReadOnly, 0);
    EXPECT_EQ(CauseOf([&] { storage.UpdateSegmMode(2); }), 203);
    storage.Close(false);
    // Opened afresh, now with 0 as the last volume, which makes it a plain archive.
    storage.Open(one.c_str(), ZipOpenMode::zipOpenReadOnly, 0);
    storage.UpdateSegmMode(0);
    EXPECT_FALSE(storage.IsSegmented());
    storage.Close(false);
}

TEST(CZipStorage, FinishingOneVolumeLeavesAPlainArchive) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("a.zip").toStdString();
    CZipStorage storage;
    storage.Open(path.c_str(), ZipOpenMode::zipCreate | ZipOpenMode::zipModeSplit, 1000);
    storage.Write("data", 4, true);
    // One volume was enough, so the archive goes on as an ordinary existing file that can be read
    // without reopening. The four bytes were only buffered and have to be written out here.
    EXPECT_EQ(storage.FinalizeSegm(), path);
    EXPECT_FALSE(storage.IsSegmented());
    EXPECT_TRUE(storage.IsExisting());
    char bytes[8];
    storage.Seek(0);
    EXPECT_EQ(storage.Read(bytes, 8, true), 8u);
    // The signature stays at the front. The literal is written in two parts because the d and a of
    // data are hex digits and would otherwise be taken into the \x08 escape.
    EXPECT_EQ(QByteArray(bytes, 8), QByteArray("PK\x07\x08" "data", 8));
    storage.Close(false);
}
