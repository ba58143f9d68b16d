/*
 * Checks that archives cross between CZipArchive and other implementations, namely the zip and
 * unzip tools and Python's zipfile, in both directions. Each test builds its inputs in its own
 * temporary folder, writes an archive with one side and reads it with the other. Contents are
 * mostly compared as SHA-256 hashes keyed by the path relative to the extraction folder, so a
 * wrong name shows up as well as a wrong byte. The later tests cover layouts that are easy to get
 * wrong: Zip64 records, split volumes, and an end record whose comment looks like another one.
 */
#include "ziparchive/CZipArchive.h"
#include "ziparchive/CZipException.h"

#include "ZipTestSupport.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

// The sources of the checks: empty, 3 bytes, 1 MiB, a folder and UTF-8 names.
struct SourceTree {
    // The sources lie in "src"; archives and extracted trees are put beside it in the same folder,
    // so they never mix with the sources and disappear with them.
    QTemporaryDir dir;
    QString Path(const QString &name) const { return dir.filePath("src/" + name); }
    SourceTree() {
        QDir(dir.path()).mkpath("src/folder");
        // The literal is split after \xa9 because a hex escape takes as many hex digits as follow:
        // without the break, the "e" of "es" would become part of the escape.
        QDir(dir.path()).mkpath(QString::fromUtf8("src/donn\xc3\xa9" "es"));
        WriteWhole(Path("empty"), QByteArray());
        // Three bytes fall under the size limit of 4 that the first test expects for storing
        // instead of deflating.
        WriteWhole(Path("three.txt"), "abc");
        WriteWhole(Path("mega.bin"), SpectrumLike(1 << 20, 1));
        WriteWhole(Path("bzip2.dat"), SpectrumLike(300000, 2));
        WriteWhole(Path(QString::fromUtf8("donn\xc3\xa9" "es/\xc3\xa9t\xc3\xa9.txt")), "summer");
    }
};

// The manner in which the document manager saves: deflate, smartness 7, names relative to the folder.
QString SaveOurs(const SourceTree &tree, const QString &archivePath) {
    CZipArchive archive;
    archive.Open(archivePath.toStdString().c_str(), ZipOpenMode::zipCreate);
    // The accented folder is not listed itself, only the file in it, so it gets no entry of its
    // own and extraction has to create it from the file's path.
    const QStringList names = {"empty", "three.txt", "mega.bin", "folder", QString::fromUtf8("donn\xc3\xa9" "es/\xc3\xa9t\xc3\xa9.txt")};
    for (const QString &name : names)
        EXPECT_TRUE(archive.AddNewFile(tree.Path(name).toStdString().c_str(), name.toStdString().c_str(), -1, 7, 65536))
            << Std(name);
    // The method applies to entries added from here on: the ones above stay deflated or stored,
    // and only bzip2.dat uses method 12.
    archive.SetCompressionMethod(12);
    EXPECT_TRUE(archive.AddNewFile(tree.Path("bzip2.dat").toStdString().c_str(), "bzip2.dat", -1, 7, 65536));
    return QString::fromStdString(archive.Close());
}

// Extracts every entry, or every step-th of a large archive.
std::map<QString, QByteArray> ExtractAllHere(const QString &archivePath, const QString &folder,
                                             int mode = ZipOpenMode::zipOpenReadOnly, ZIP_INDEX_TYPE step = 1) {
    CZipArchive archive;
    archive.Open(archivePath.toStdString().c_str(), mode);
    for (ZIP_INDEX_TYPE i = 0; i < archive.GetCount(); i += step)
        EXPECT_TRUE(archive.ExtractFile(i, folder.toStdString().c_str())) << i;
    archive.Close();
    return TreeHashes(folder);
}

} // namespace

TEST(CZipArchiveInterop, OurDocumentsPassUnzipAndPython) {
    SourceTree tree;
    const QString archivePath = tree.dir.filePath("ours.zip");
    EXPECT_EQ(SaveOurs(tree, archivePath), archivePath);

    QByteArray out;
    // Both the exit status and the text are checked, since the tool has to run and also to find
    // every entry intact.
    EXPECT_EQ(RunTool("unzip", {"-t", archivePath}, &out), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("No errors detected")) << out.toStdString();
    // With -o unzip overwrites without asking, so it cannot stop at a prompt.
    EXPECT_EQ(RunTool("unzip", {"-q", "-o", archivePath, "-d", tree.dir.filePath("by-unzip")}, &out), 0) << out.toStdString();

    // The script reports the header fields of each entry as Python parsed them, and a hash of the
    // contents it decompressed. testzip gives None, which becomes JSON null, when no entry fails
    // its CRC.
    const QJsonDocument python = PythonJson(R"(
import hashlib, json, os, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    out = {'testzip': z.testzip(), 'entries': []}
    for i in z.infolist():
        out['entries'].append({'name': i.filename, 'flag': i.flag_bits, 'made': i.create_version,
                               'system': i.create_system, 'needed': i.extract_version,
                               'mode': i.external_attr >> 16, 'extra': i.extra.hex(), 'method': i.compress_type,
                               'sha': hashlib.sha256(z.read(i)).hexdigest()})
print(json.dumps(out))
)", {archivePath});
    EXPECT_TRUE(python["testzip"].isNull());
    const QJsonArray entries = python["entries"].toArray();
    // Stops here on a wrong count, as the loop below would pass without checking anything if the
    // list were empty.
    ASSERT_EQ(entries.size(), 6);
    const auto unzipped = TreeHashes(tree.dir.filePath("by-unzip"));
    for (const QJsonValue &value : entries) {
        const QJsonObject entry = value.toObject();
        const QString name = entry["name"].toString();
        SCOPED_TRACE(Std(name));
        const bool isDir = name.endsWith('/');
        EXPECT_EQ(entry["flag"].toInt(), 0x0800);  // UTF-8 names, no data descriptor
        // The version is stored as ten times the number, so 46 means 4.6. System 3 is Unix, which
        // tells readers that the upper half of the external attributes holds a Unix mode.
        EXPECT_EQ(entry["made"].toInt(), 46);
        EXPECT_EQ(entry["system"].toInt(), 3);
        // Version 1.0 is enough for a folder, bzip2 needs 4.6, and the other files say 2.0,
        // including "empty" and "three.txt", which are only stored.
        EXPECT_EQ(entry["needed"].toInt(), isDir ? 10 : name == "bzip2.dat" ? 46 : 20);
        // Small entries must not carry a Zip64 or any other extra field.
        EXPECT_EQ(entry["extra"].toString(), "");
        struct stat st;
        // Folder entries end in a slash, which is cut off to get the path of the source on disk.
        ASSERT_EQ(stat(tree.Path(isDir ? name.chopped(1) : name).toUtf8().constData(), &st), 0);
        // The whole mode is compared, file type bits included, so a folder must be marked as a
        // folder and not just have the right permissions.
        EXPECT_EQ(unsigned(entry["mode"].toInt()), unsigned(st.st_mode));
        if (!isDir) {
            const QByteArray source = Sha256(ReadWhole(tree.Path(name)));
            EXPECT_EQ(entry["sha"].toString().toLatin1(), source);
            // A name that unzip did not produce makes at() throw, which also fails the test.
            EXPECT_EQ(unzipped.at(name), source);
            // "empty" with 0 bytes and "three.txt" with 3 are stored as method 0, the larger files
            // are deflated as 8, and bzip2.dat was added after the switch to 12.
            EXPECT_EQ(entry["method"].toInt(), name == "bzip2.dat" ? 12 : st.st_size <= 4 ? 0 : 8);
        }
    }
    // And back here, with equal bytes.
    const auto ours = ExtractAllHere(archivePath, tree.dir.filePath("by-us"));
    // Comparing the maps checks the set of names as well as the hashes.
    EXPECT_EQ(ours, unzipped);
    // The hashes cover files only, so the empty folder needs a check of its own.
    EXPECT_TRUE(QFileInfo(tree.dir.filePath("by-us/folder")).isDir());
}

TEST(CZipArchiveInterop, SixtyFiveThousandFiveHundredThirtyFiveEntries) {
    QTemporaryDir dir;
    const QString archivePath = dir.filePath("many.zip");
    {
        CZipArchive archive;
        archive.Open(archivePath.toStdString().c_str(), ZipOpenMode::zipCreate);
        // The count in the classic end record has 16 bits, and its top value, 65535, is the mark
        // that sends readers to the Zip64 record. This is therefore the smallest number of entries
        // that needs one.
        for (int i = 0; i < 65535; ++i) {
            CZipFileHeader header;
            const std::string name = "e" + std::to_string(i);
            header.SetFileName(name.c_str());
            ASSERT_TRUE(archive.OpenNewFile(header, 0));
            // Each entry holds its own name, so reading one back shows whether the directory leads
            // to the right data.
            archive.WriteNewFile(name.data(), unsigned(name.size()));
            archive.CloseNewFile();
        }
        // Closing writes the central directory, and the enclosing block ends the object's life
        // before other programs open the file.
        archive.Close();
    }
    QByteArray out;
    // The output is cut to 2000 bytes because a failure could list thousands of entries.
    EXPECT_EQ(RunTool("unzip", {"-tqq", archivePath}, &out), 0) << out.left(2000).toStdString();
    // The script reads the last entry, e65534, to check the far end of the directory, and looks
    // for the signature of the Zip64 end record, PK 06 06, from the end of the file backwards.
    const QJsonDocument python = PythonJson(R"(
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    names = z.namelist()
    data = open(sys.argv[1], 'rb').read()
    print(json.dumps({'testzip': z.testzip(), 'count': len(names), 'last': z.read('e65534').decode(),
                      'zip64': data.rfind(b'PK\x06\x06') > 0}))
)", {archivePath});
    EXPECT_TRUE(python["testzip"].isNull());
    EXPECT_EQ(python["count"].toInt(), 65535);
    EXPECT_EQ(python["last"].toString(), "e65534");
    EXPECT_TRUE(python["zip64"].toBool());  // 65535 entries need the Zip64 records

    CZipArchive archive;
    archive.Open(archivePath.toStdString().c_str(), ZipOpenMode::zipOpenReadOnly);
    EXPECT_EQ(archive.GetCount(), 65535u);
    archive.Close();
}

TEST(CZipArchiveInterop, PythonArchivesExtractHere) {
    QTemporaryDir dir;
    // Writes nine archives and prints, for each, the expected hash of every entry that is not a
    // folder. The hashes come from the payloads and not from the archives. zip64.zip uses Zip64
    // fields although its entries are small, front.zip has 10 foreign bytes before the first
    // entry, and many.zip has more entries than a 16-bit count can hold.
    const QJsonDocument made = PythonJson(R"(
import hashlib, json, os, sys, zipfile
folder = sys.argv[1]
data = bytes((i * 7 + i // 100) % 256 for i in range(200000))
out = {}
def make(name, method, entries, front=b'', force64=False):
    path = os.path.join(folder, name)
    with open(path, 'wb') as f:
        f.write(front)
        with zipfile.ZipFile(f, 'w', compression=method) as z:
            for entry, payload in entries:
                if entry.endswith('/'):
                    z.writestr(entry, b'')
                elif force64:
                    with z.open(entry, 'w', force_zip64=True) as w:
                        w.write(payload)
                else:
                    z.writestr(entry, payload)
    out[name] = {e: hashlib.sha256(p).hexdigest() for e, p in entries if not e.endswith('/')}
make('stored.zip', zipfile.ZIP_STORED, [('a.bin', data), ('b.txt', b'hello')])
make('deflated.zip', zipfile.ZIP_DEFLATED, [('a.bin', data), ('sub/b.txt', b'hello' * 1000)])
make('bzip2.zip', zipfile.ZIP_BZIP2, [('a.bin', data)])
make('zip64.zip', zipfile.ZIP_DEFLATED, [('a.bin', data), ('c.bin', data[:999])], force64=True)
make('empty.zip', zipfile.ZIP_DEFLATED, [('e0', b''), ('e1', b'')])
make('folders.zip', zipfile.ZIP_DEFLATED, [('d/', b''), ('d/e/', b''), ('d/e/f.txt', b'x')])
make('utf8.zip', zipfile.ZIP_DEFLATED, [('\u00e9t\u00e9/\u65e5\u672c.txt', 'caf\u00e9'.encode())])
make('front.zip', zipfile.ZIP_DEFLATED, [('a.bin', data)], front=b'0123456789')
make('many.zip', zipfile.ZIP_STORED, [('n%d' % i, b'%d' % i) for i in range(70000)])
print(json.dumps(out))
)", {dir.path()});
    const QJsonObject archives = made.object();
    // Guards against a loop over too few archives, which would pass without testing them.
    ASSERT_EQ(archives.size(), 9);
    for (auto it = archives.begin(); it != archives.end(); ++it) {
        SCOPED_TRACE(Std(it.key()));
        const QString target = dir.filePath("x-" + it.key());
        std::map<QString, QByteArray> hashes;
        const bool many = it.key() == "many.zip";  // a sample across its 70,000 entries
        try {
            // With a step of 997 the indexes are 0, 997 and so on up to 70 * 997 = 69790, the last
            // below 70000. That makes 71 entries, the count expected below.
            hashes = ExtractAllHere(dir.filePath(it.key()), target, ZipOpenMode::zipOpenReadOnly, many ? 997 : 1);
        } catch (const CZipException &e) {
            // The failure is recorded and the loop goes on, so one unreadable archive does not
            // hide the results of the others.
            ADD_FAILURE() << e.what();
            continue;
        }
        const QJsonObject expected = it.value().toObject();
        EXPECT_EQ(hashes.size(), many ? std::size_t(71) : std::size_t(expected.size()));
        // An extracted name that was not expected yields an empty string from the JSON object and
        // so fails. Together with the equal count, this shows that no file is missing or extra.
        for (const auto &[name, hash] : hashes)
            EXPECT_EQ(hash, expected[name].toString().toLatin1()) << Std(name);
    }
    EXPECT_TRUE(QFileInfo(dir.filePath("x-folders.zip/d/e")).isDir());
}

TEST(CZipArchiveInterop, ZipToolArchivesExtractHere) {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("in/sub");
    WriteWhole(dir.filePath("in/a.bin"), SpectrumLike(150000, 3));
    WriteWhole(dir.filePath("in/sub/b.txt"), QByteArray("text ").repeated(3000));
    WriteWhole(dir.filePath("in/empty"), QByteArray());
    // A case with input makes zip read its data from standard input; the others pack the folder
    // "in".
    struct Case { const char *name; QStringList arguments; QByteArray input; };
    const Case cases[] = {
        {"stored.zip", {"-q", "-0", "-r", "stored.zip", "in"}, {}},
        {"level6.zip", {"-q", "-6", "-r", "level6.zip", "in"}, {}},
        {"zip64.zip", {"-q", "-fz", "-r", "zip64.zip", "in"}, {}},
        {"stdin.zip", {"-q", "stdin.zip", "-"}, QByteArray("piped data\n").repeated(100)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray out;
        // The tool runs inside the temporary folder, so the relative archive names land there and
        // the entries start with "in/".
        ASSERT_EQ(RunTool("zip", c.arguments, &out, c.input, dir.path()), 0) << out.toStdString();
        const auto hashes = ExtractAllHere(dir.filePath(c.name), dir.filePath(QString("x-") + c.name));
        if (c.input.isEmpty()) {
            const auto expected = TreeHashes(dir.filePath("in"));
            // The loop runs over the source files, so each must have been extracted; at() throws
            // for one that is absent.
            for (const auto &[name, hash] : expected)
                EXPECT_EQ(hashes.at("in/" + name), hash) << Std(name);
        } else {
            // zip names an entry read from standard input "-", and that is the file name it is
            // extracted under.
            EXPECT_EQ(hashes.at("-"), Sha256(c.input));
        }
    }
}

TEST(CZipArchiveInterop, SplitArchivesBothWays) {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("in");
    WriteWhole(dir.filePath("in/noise.bin"), SpectrumLike(400000, 4));
    // The bytes come from a linear congruential generator with a fixed start, so they are the same
    // on every run. Unsigned arithmetic wraps by definition, and the top 8 bits are kept because
    // the low ones repeat with short periods. Such data hardly compresses: 300000 bytes fill more
    // than four volumes of 64 KiB.
    QByteArray random(300000, '\0');
    unsigned state = 9;
    for (char &c : random)
        c = char((state = state * 1664525u + 1013904223u) >> 24);
    WriteWhole(dir.filePath("in/random.bin"), random);
    QByteArray out;
    ASSERT_EQ(RunTool("zip", {"-q", "-s", "64k", "-r", "theirs.zip", "in"}, &out, {}, dir.path()), 0) << out.toStdString();
    // Makes sure that the tool really split the archive; otherwise the extraction below would
    // prove nothing about volumes.
    ASSERT_TRUE(QFileInfo::exists(dir.filePath("theirs.z01")));
    // The path given is that of the last volume, theirs.zip, and the split flag is combined with
    // the read-only mode.
    const auto hashes = ExtractAllHere(dir.filePath("theirs.zip"), dir.filePath("x-theirs"),
                                       ZipOpenMode::zipOpenReadOnly | ZipOpenMode::zipModeSplit);
    const auto expected = TreeHashes(dir.filePath("in"));
    for (const auto &[name, hash] : expected)
        EXPECT_EQ(hashes.at("in/" + name), hash) << Std(name);

    // Ours, split at 64 KiB, joined by zip and tested by unzip. (zip's own joining mishandles
    // entries spread over more than two volumes, its own as well: the entries here span two.)
    WriteWhole(dir.filePath("in/random.bin"), random.left(100000));
    // The sources are replaced only now, after the hashes of the larger ones have been compared.
    WriteWhole(dir.filePath("in/noise.bin"), SpectrumLike(120000, 4));
    {
        CZipArchive archive;
        archive.Open(dir.filePath("ours.zip").toStdString().c_str(), ZipOpenMode::zipCreate | ZipOpenMode::zipModeSplit, 65536);
        for (const char *name : {"noise.bin", "random.bin"})
            EXPECT_TRUE(archive.AddNewFile(dir.filePath(QString("in/") + name).toStdString().c_str(), name));
        archive.Close();
    }
    // The first volume has its own file, and the last one keeps the .zip name.
    ASSERT_TRUE(QFileInfo::exists(dir.filePath("ours.z01")));
    // A split size of 0 together with --out makes zip write the volumes as a single archive.
    ASSERT_EQ(RunTool("zip", {"-q", "-s", "0", "ours.zip", "--out", "joined.zip"}, &out, {}, dir.path()), 0)
        << out.toStdString();
    EXPECT_EQ(RunTool("unzip", {"-t", dir.filePath("joined.zip")}, &out), 0) << out.toStdString();
}

// A reader that searches backwards for the end record meets the signature inside the comment first
// and must go on to the real one. The 30 zero bytes make the false record long enough to parse: 39
// bytes follow its signature, where the fixed fields need 18. Its comment length then reads as 0
// although 21 bytes remain, so the lengths do not add up.
TEST(CZipArchiveInterop, EndRecordCommentHoldingItsSignature) {
    QTemporaryDir dir;
    const QString path = dir.filePath("c.zip");
    PythonJson(R"(
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('a.txt', b'payload')
    z.comment = b'note PK\x05\x06 and more' + b'\x00' * 30
print(json.dumps(1))
)", {path});
    CZipArchive archive;
    archive.Open(path.toStdString().c_str(), ZipOpenMode::zipOpenReadOnly);
    ASSERT_EQ(archive.GetCount(), 1u);
    // Nine characters: "note " and the four bytes of the signature. They show that the comment was
    // read from its true start.
    EXPECT_EQ(archive.GetGlobalComment().substr(0, 9), "note PK\x05\x06");
    EXPECT_TRUE(archive.ExtractFile(0, dir.filePath("out").toStdString().c_str()));
    EXPECT_EQ(ReadWhole(dir.filePath("out/a.txt")), QByteArray("payload"));
    archive.Close();
}

TEST(CZipArchiveInterop, SplitArchiveOnOneVolumeBecomesAPlainOne) {
    QTemporaryDir dir;
    WriteWhole(dir.filePath("small.txt"), QByteArray("small entry\n").repeated(20));
    WriteWhole(dir.filePath("larger.bin"), SpectrumLike(300000, 6));  // beyond the write buffer
    // In the first case only 240 bytes of source go in. The second adds a file larger than the
    // write buffer, so part of the archive is already on disk when Close finds that one volume was
    // enough.
    for (const char *name : {"buffered.zip", "flushed.zip"}) {
        SCOPED_TRACE(name);
        const QString path = dir.filePath(name);
        CZipArchive archive;
        // A volume of 10000000 bytes is far more than either case needs, so a second one is never
        // started.
        archive.Open(path.toStdString().c_str(), ZipOpenMode::zipCreate | ZipOpenMode::zipModeSplit, 10000000);
        EXPECT_TRUE(archive.AddNewFile(dir.filePath("small.txt").toStdString().c_str(), "small.txt"));
        if (QByteArray(name) == "flushed.zip") {
            EXPECT_TRUE(archive.AddNewFile(dir.filePath("larger.bin").toStdString().c_str(), "larger.bin"));
        }
        EXPECT_EQ(archive.Close(), path.toStdString());
        const QByteArray bytes = ReadWhole(path);
        // The length is given so that all four bytes are compared: the archive must begin directly
        // with the header of its first entry.
        EXPECT_EQ(bytes.left(4), QByteArray("PK\x03\x04", 4));  // no spanning signature
        EXPECT_EQ(bytes.indexOf(QByteArray("PK\x07\x08", 4)), -1);  // no data descriptors
        // No numbered volume may be left beside the archive.
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QString(name).replace(".zip", ".z01"))));
        QByteArray out;
        EXPECT_EQ(RunTool("unzip", {"-t", path}, &out), 0) << out.toStdString();
        const QJsonDocument python = PythonJson(R"(
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    print(json.dumps({'testzip': z.testzip(), 'flags': [i.flag_bits for i in z.infolist()]}))
)", {path});
        EXPECT_TRUE(python["testzip"].isNull());
        // Bit 3 of the flags, value 8, announces a data descriptor after the entry. It must be
        // clear, in keeping with the absent descriptors checked above.
        for (const QJsonValue &flag : python["flags"].toArray())
            EXPECT_EQ(flag.toInt() & 8, 0);
    }
}
