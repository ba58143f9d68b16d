/*
 * Exercises reading and writing of zip archives against files built on the spot, some by short
 * Python scripts and some by CZipArchive itself. A test builds its files in a temporary folder,
 * opens an archive, extracts or adds entries, then compares return values, the numeric causes of
 * failures and what is left on disk. Damage is made by editing bytes or header fields, so the
 * expected failure follows from a known change. One CZipArchive object often serves several
 * archives in turn. It therefore has to be closed before the next Open, with afAfterException when
 * an operation has thrown.
 */
#include "ziparchive/CBzip2Compressor.h"
#include "ziparchive/CDeflateCompressor.h"
#include "ziparchive/CZipActionCallback.h"
#include "ziparchive/CZipArchive.h"
#include "ziparchive/CZipException.h"
#include "ziparchive/CZipMemFile.h"
#include "ziparchive/ZipPlatform.h"

#include "ZipTestSupport.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <set>

namespace {

// Returns the string by value, so S(path).c_str() points into a temporary that lives until the end
// of the full expression. That is long enough for an argument of a call, but the pointer must not
// be kept in a variable.
std::string S(const QString &path) {
    return path.toStdString();
}

// Runs a Python script that builds archives in the folder given as its first argument.
void PythonMakes(const QString &folder, const QString &script) {
    // Collects the script's output, so that a Python error shows up in the failure message.
    QByteArray out;
    // The imports and the folder variable are put in front of each script, which is why the
    // scripts below use them without declaring them. ASSERT_TRUE needs a function returning void
    // and leaves this helper only; the calling test goes on with its next line.
    ASSERT_TRUE(RunPython("import json, os, struct, sys, zipfile, zlib\nfolder = sys.argv[1]\n" + script, &out, {folder}))
        << out.toStdString();
}

// The mask can only be read by setting a new one, so it is set to 0 and put back at once. It
// belongs to the whole process: a file created between the two calls would get the wrong mode.
mode_t CurrentUmask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// A progress callback that counts its calls and can ask to stop at a given call.
class Recorder : public CZipActionCallback {
public:
    // Records the amount first and then compares the number of calls so far with mStopAt. With
    // mStopAt = 2 the first call returns true and the second false. Clearing mAmounts starts the
    // count again.
    bool Callback(ZIP_SIZE_TYPE progress) override {
        mAmounts.push_back(progress);
        return int(mAmounts.size()) != mStopAt;
    }
    void CallbackEndAction() override { ++mEnds; }
    std::vector<ZIP_SIZE_TYPE> mAmounts;
    // The number of calls never equals -1, so by default no call asks to stop.
    int mStopAt = -1;
    int mEnds = 0;
};

} // namespace

// Tries names that climb out of the target folder, are absolute, or lead through a symbolic link.
// It then checks both the refusals and that the surroundings of the folder are unchanged.
TEST(CZipArchive, NamesFromArchivesStayInTheFolder) {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("sentinel");
    QDir(dir.path()).mkpath("out");
    // A link that is already in the output folder before extraction. If it were followed, the
    // entry away/y would be written as sentinel/y, outside of out.
    ASSERT_EQ(symlink(S(dir.filePath("sentinel")).c_str(), S(dir.filePath("out/away")).c_str()), 0);
    // The upper 16 bits of external_attr hold the Unix mode when create_system is 3. Mode 0o120777
    // marks a symbolic link, whose data is the path it points to. The raw string passes
    // backslashes on to Python untouched, so the fourth name is ..\x there.
    PythonMakes(dir.path(), R"(
def add(z, name, data=b'x', mode=0o100644):
    info = zipfile.ZipInfo(name)
    info.create_system = 3
    info.external_attr = mode << 16
    z.writestr(info, data)
with zipfile.ZipFile(os.path.join(folder, 'slip.zip'), 'w') as z:
    for name in ['../x', '/x', 'a/../../x', '..\\x', 'ok/../..', 'away/y']:
        add(z, name)
    add(z, 'link', b'../sentinel', 0o120777)
    add(z, 'link/x')
    add(z, 'fine/file.txt', b'fine')
)");
    CZipArchive archive;
    archive.Open(S(dir.filePath("slip.zip")).c_str(), ZipOpenMode::zipOpenReadOnly);
    // Six bad names, the link, the entry below the link and one good file. The indices used below
    // rely on this order.
    ASSERT_EQ(archive.GetCount(), 9u);
    const std::string out = S(dir.filePath("out"));
    for (ZIP_INDEX_TYPE i = 0; i < 6; ++i) {
        SCOPED_TRACE(archive.GetFileInfo(i)->GetFileName());
        EXPECT_EQ(CauseOf([&] { archive.ExtractFile(i, out.c_str()); }), 201);
    }
    // A link entry becomes a plain file holding the link's text; nothing goes through it.
    EXPECT_TRUE(archive.ExtractFile(6, out.c_str()));
    // isFile looks through a link to its target, so isSymLink is asked as well.
    const QFileInfo link(dir.filePath("out/link"));
    EXPECT_TRUE(link.isFile() && !link.isSymLink());
    EXPECT_EQ(ReadWhole(dir.filePath("out/link")), QByteArray("../sentinel"));
    // The previous step left link as a plain file, so it can't serve as the folder of link/x. Any
    // failure will do here, so the cause isn't fixed to one number.
    EXPECT_NE(CauseOf([&] { archive.ExtractFile(7, out.c_str()); }), 0);
    EXPECT_TRUE(archive.ExtractFile(8, out.c_str()));
    EXPECT_EQ(ReadWhole(dir.filePath("out/fine/file.txt")), QByteArray("fine"));
    archive.Close();

    // Would hold y or x if an entry had gone through either of the links.
    EXPECT_TRUE(QDir(dir.filePath("sentinel")).isEmpty());
    // Where ../x and a/../../x would land when joined to out without a check.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("x")));
    // The whole listing is compared, so a stray file of any other visible name beside out fails
    // the test too.
    const QStringList top = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    EXPECT_EQ(top, QStringList({"out", "sentinel", "slip.zip"}));
}

// Checks that permission bits from the archive reach the disk without setuid and sticky bits, cut
// by the umask, and that folders stay usable by their owner.
TEST(CZipArchive, ExtractedModesAreCleaned) {
    QTemporaryDir dir;
    PythonMakes(dir.path(), R"(
with zipfile.ZipFile(os.path.join(folder, 'modes.zip'), 'w') as z:
    for name, mode in [('suid', 0o104755), ('wide', 0o100666), ('sticky/', 0o41777), ('locked/', 0o40500)]:
        info = zipfile.ZipInfo(name)
        info.create_system = 3
        info.external_attr = mode << 16 | (0x10 if name.endswith('/') else 0)
        z.writestr(info, b'' if name.endswith('/') else b'data')
)");
    // The expected modes depend on the mask of the process that runs the test, so it is read
    // instead of assumed.
    const mode_t mask = CurrentUmask();
    CZipArchive archive;
    archive.Open(S(dir.filePath("modes.zip")).c_str(), ZipOpenMode::zipOpenReadOnly);
    for (ZIP_INDEX_TYPE i = 0; i < archive.GetCount(); ++i)
        ASSERT_TRUE(archive.ExtractFile(i, S(dir.filePath("out")).c_str()));
    archive.Close();
    struct Case { const char *name; mode_t mode; };
    // The modes expected before the umask: 04755 loses its setuid bit and becomes 0755, 01777
    // loses the sticky bit and becomes 0777. The folder names stand here without the slash they
    // have in the archive.
    const Case cases[] = {{"suid", 0755}, {"wide", 0666}, {"sticky", 0777}, {"locked", 0500 | 0700}};
    for (const Case &c : cases) {
        struct stat st;
        ASSERT_EQ(stat(S(dir.filePath(QString("out/") + c.name)).c_str(), &st), 0);
        const bool isDir = S_ISDIR(st.st_mode);
        // The mask 07777 keeps the setuid, setgid and sticky bits in the comparison, so one that
        // survived would fail it. With a umask of 022, wide gives 0666 & ~022 = 0644, and locked
        // gives 0500 | 0700 = 0700. The owner's bits of a folder are added after the umask, so the
        // umask can't take them away.
        EXPECT_EQ(st.st_mode & 07777, (c.mode & ~mask) | (isDir ? 0700 : 0)) << c.name;
    }
}

// Feeds in archives whose size and count fields contradict their contents. Extraction has to stop
// at what the fields allow, and a refused entry must leave no file.
TEST(CZipArchive, TheArchivesFieldsBoundWhatIsWritten) {
    QTemporaryDir dir;
    // The patched offsets are those of the zip records: 22 in the local header and 24 in the
    // central record are the uncompressed size, 20 in the central record is the compressed size,
    // and 8 and 10 in the end record are the entry counts. The body has 9 * 5000 = 45000 bytes
    // while the first archive promises 1000. 60000 central records of at least 46 bytes would need
    // 2760000 bytes, far more than the file has.
    PythonMakes(dir.path(), R"(
def save(name, entries):
    with zipfile.ZipFile(os.path.join(folder, name), 'w', compression=zipfile.ZIP_DEFLATED) as z:
        for entry, data in entries:
            z.writestr(entry, data)
    return os.path.join(folder, name)
def patch(path, edit):
    data = bytearray(open(path, 'rb').read())
    edit(data)
    open(path, 'wb').write(data)
def central(data, n):
    return [i for i in range(len(data)) if data[i:i + 4] == b'PK\x01\x02'][n]
body = b'spectrum ' * 5000
# The central record and the local header promise less than the stream holds.
def shrink(d):
    struct.pack_into('<L', d, 22, 1000)
    struct.pack_into('<L', d, central(d, 0) + 24, 1000)
patch(save('longer.zip', [('a.bin', body)]), shrink)
# An entry claims the whole of the next one's bytes as its own.
def overlap(d):
    struct.pack_into('<L', d, central(d, 0) + 20, struct.unpack_from('<L', d, central(d, 0) + 20)[0] + 40)
patch(save('overlap.zip', [('a.bin', body), ('b.bin', body)]), overlap)
# A count far beyond what the directory's size can hold.
def count(d):
    end = d.rfind(b'PK\x05\x06')
    struct.pack_into('<HH', d, end + 8, 60000, 60000)
patch(save('count.zip', [('a.bin', body)]), count)
)");
    CZipArchive archive;
    archive.Open(S(dir.filePath("longer.zip")).c_str(), ZipOpenMode::zipOpenReadOnly);
    EXPECT_EQ(CauseOf([&] { archive.ExtractFile(0, S(dir.filePath("out")).c_str()); }), 201);
    // The stream is found too long only while it is being unpacked, so the partly written file has
    // to be removed again.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("out/a.bin")));
    archive.Close();

    archive.Open(S(dir.filePath("overlap.zip")).c_str(), ZipOpenMode::zipOpenReadOnly);
    // The central record of a.bin now claims 40 bytes more than its local header. The comparison
    // of the two is switched off here, so that extraction gets as far as the overlap itself: 40
    // bytes cover the 30 + 5 bytes of the next local header and 5 bytes of its data.
    archive.SetIgnoredConsistencyChecks(CZipCentralDir::checkLocalSizes | 0x300);
    EXPECT_EQ(CauseOf([&] { archive.ExtractFile(0, S(dir.filePath("out")).c_str()); }), 201);
    // The record of b.bin wasn't edited, so the bad neighbour must not keep it from being
    // extracted.
    EXPECT_TRUE(archive.ExtractFile(1, S(dir.filePath("out")).c_str()));
    archive.Close();

    // Here Open itself throws, before an entry can be asked for. The object still needs the Close
    // below before it can open another archive.
    EXPECT_EQ(CauseOf([&] { archive.Open(S(dir.filePath("count.zip")).c_str(), ZipOpenMode::zipOpenReadOnly); }), 201);
    archive.Close(CZipArchive::afAfterException);

    // An entry larger than the free space of the target's device is refused before writing.
    {
        CZipArchive huge;
        huge.Open(S(dir.filePath("huge.zip")).c_str(), ZipOpenMode::zipCreate);
        CZipFileHeader header;
        header.SetFileName("huge.bin");
        huge.OpenNewFile(header, 0);
        huge.WriteNewFile("abc", 3);
        huge.CloseNewFile();
        // Changed only after the three bytes are written and the entry is closed, so the data is
        // sound and just the directory claims 2^60 bytes. Close stores the claim, and the Open
        // below reads it back.
        huge.GetFileInfo(0)->m_uUncomprSize = 1ULL << 60;
        huge.GetCentralDir().RemoveFromDisk();
        huge.Close();
    }
    archive.Open(S(dir.filePath("huge.zip")).c_str(), ZipOpenMode::zipOpenReadOnly);
    // Failures of the system come through with their errno value: 28 is ENOSPC on Linux.
    EXPECT_EQ(CauseOf([&] { archive.ExtractFile(0, S(dir.filePath("out")).c_str()); }), 28);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("out/huge.bin")));
    archive.Close();
}

// Damages a good archive in sixteen ways: nine cuts, four changed data bytes and three broken
// signatures. Each must be reported with a known cause, and any file that comes out must equal its
// source.
TEST(CZipArchive, DamagedArchivesFailCleanly) {
    QTemporaryDir dir;
    const QString good = dir.filePath("good.zip");
    // Keyed by entry name, so that an extracted file can be matched with its source. The lookup at
    // the end uses at(), which throws for a name that was never added.
    std::map<std::string, QByteArray> sources;
    {
        CZipArchive archive;
        archive.Open(S(good).c_str(), ZipOpenMode::zipCreate);
        for (int i = 0; i < 4; ++i) {
            // Sizes of 40000, 47000, 54000 and 61000 bytes with a different seed each, so that
            // entries mixed up with each other would not pass the hash comparison.
            const QByteArray data = SpectrumLike(40000 + i * 7000, unsigned(i + 10));
            const std::string name = "f" + std::to_string(i) + ".bin";
            sources[name] = data;
            WriteWhole(dir.filePath(QString::fromStdString(name)), data);
            archive.AddNewFile(S(dir.filePath(QString::fromStdString(name))).c_str(), name.c_str());
        }
        archive.Close();
    }
    const QByteArray bytes = ReadWhole(good);
    std::vector<std::pair<std::string, QByteArray>> damaged;
    // Even the longest cut drops a tenth of the file, and with it the 22 bytes of the end record.
    for (int tenth = 1; tenth < 10; ++tenth)
        damaged.emplace_back("cut at " + std::to_string(tenth) + "/10", bytes.left(bytes.size() * tenth / 10));
    // These positions need an archive longer than 60000 bytes. XOR with a value other than zero
    // always changes the byte, so no case can turn out to be the undamaged archive.
    for (int at : {100, 5000, 30000, 60000}) {
        QByteArray flipped = bytes;
        flipped[at] = char(flipped[at] ^ 0x5A);
        damaged.emplace_back("data byte " + std::to_string(at), flipped);
    }
    // The last match is taken: the local header of the last entry, the last central record and the
    // end record. Flipping the lowest bit of the fourth byte turns 4 into 5, 2 into 3 and 6 into
    // 7. The third byte names the case, so PK\x03\x04 becomes "signature 3".
    for (const char *signature : {"PK\x03\x04", "PK\x01\x02", "PK\x05\x06"}) {
        QByteArray flipped = bytes;
        const int at = flipped.lastIndexOf(QByteArray(signature, 4));
        flipped[at + 3] = char(flipped[at + 3] ^ 1);
        damaged.emplace_back(std::string("signature ") + char('0' + signature[2]), flipped);
    }
    // Zero isn't in the set, so damage that goes unnoticed fails the test just like an unexpected
    // cause.
    const std::set<int> allowed = {201, 202, 221, 504};
    for (const auto &[what, data] : damaged) {
        SCOPED_TRACE(what);
        const QString path = dir.filePath("damaged.zip");
        WriteWhole(path, data);
        // A folder for each case keeps files of an earlier case out of the comparison. The slash
        // in names such as "cut at 1/10" would otherwise make a subfolder.
        const QString out = dir.filePath("out-" + QString::fromStdString(what).replace('/', '_'));
        int cause = 0;
        CZipArchive archive;
        try {
            archive.Open(S(path).c_str(), ZipOpenMode::zipOpenReadOnly);
            for (ZIP_INDEX_TYPE i = 0; i < archive.GetCount(); ++i) {
                // Caught for each entry, so that the entries after a damaged one are still tried.
                // If several fail, the last cause is the one checked.
                try {
                    archive.ExtractFile(i, S(out).c_str());
                } catch (const CZipException &e) {
                    cause = e.m_iCause;
                }
            }
            archive.Close();
        } catch (const CZipException &e) {
            // Reached when Open or the normal Close throws; failures of single entries don't get
            // here.
            cause = e.m_iCause;
            archive.Close(CZipArchive::afAfterException);
        }
        EXPECT_TRUE(allowed.count(cause)) << cause;
        // What stays on disk passed its checks.
        for (const auto &[name, hash] : TreeHashes(out))
            EXPECT_EQ(hash, Sha256(sources.at(Std(name)))) << Std(name);
    }
}

// Builds an archive through the different ways of adding entries, then reads it back to check
// names, methods and levels, and the rules for extracting over existing files.
TEST(CZipArchive, AddsFilesAsTheDocumentsNeed) {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("staging/data");
    const QString mainXml = dir.filePath("staging/main.xml");
    WriteWhole(mainXml, QByteArray("<root/>").repeated(100));
    // Six files of 0 to 5 bytes, on both sides of the limit below which data is stored instead of
    // deflated.
    for (int size = 0; size <= 5; ++size)
        WriteWhole(dir.filePath(QString("staging/data/s%1").arg(size)), QByteArray(size, 'x'));
    const std::string archivePath = S(dir.filePath("doc.zip"));
    CZipArchive archive;
    // A refused method leaves the earlier setting in place.
    EXPECT_FALSE(archive.SetCompressionMethod(9));
    EXPECT_EQ(archive.GetCompressionMethod(), 8);
    ASSERT_TRUE(archive.Open(archivePath.c_str(), ZipOpenMode::zipCreate));
    // Opening an archive that is already open returns false instead of throwing, and the first
    // opening stays in force.
    EXPECT_FALSE(archive.Open(archivePath.c_str(), ZipOpenMode::zipCreate));
    // The full path is given, but with false as the third argument only main.xml becomes the
    // entry's name.
    EXPECT_TRUE(archive.AddNewFile(S(mainXml).c_str(), -1, false, 7, 65536));
    for (int size = 0; size <= 5; ++size) {
        const QString path = dir.filePath(QString("staging/data/s%1").arg(size));
        EXPECT_TRUE(archive.AddNewFile(S(path).c_str(), S("data/s" + QString::number(size)).c_str(), -1, 7, 65536));
    }
    EXPECT_TRUE(archive.AddNewFile(S(dir.filePath("staging/data/")).c_str(), 5, false));  // trailing "/" trimmed
    // Nothing is left of this path once its slashes are trimmed. The call adds no entry, which the
    // count of 11 below confirms.
    EXPECT_FALSE(archive.AddNewFile("///"));
    EXPECT_TRUE(archive.AddNewFile(S(dir.filePath("staging/data/s5")).c_str(), "level0", 0));
    EXPECT_TRUE(archive.AddNewFile(S(dir.filePath("staging/data/s5")).c_str(), "level12", 12));
    CZipFileHeader unnamed;
    // An entry without a name gets one made from its index. Ten entries come before it, so it is
    // called file10.
    ASSERT_TRUE(archive.OpenNewFile(unnamed, -5));
    archive.WriteNewFile("12345678", 8);
    archive.CloseNewFile();
    EXPECT_EQ(archive.Close(), archivePath);

    archive.Open(archivePath.c_str(), ZipOpenMode::zipOpenReadOnly);
    // One document, six small files, the folder, the two level entries and the unnamed one: 1 + 6
    // + 1 + 2 + 1.
    ASSERT_EQ(archive.GetCount(), 11u);
    EXPECT_EQ(archive.GetFileInfo(0)->GetFileName(), "main.xml");
    EXPECT_EQ(archive.GetFileInfo(0)->m_uMethod, 8);
    for (int size = 0; size <= 5; ++size)
        EXPECT_EQ(archive.GetFileInfo(ZIP_INDEX_TYPE(size + 1))->m_uMethod, size <= 4 ? 0 : 8) << size;
    // The folder was added without its trailing slash, and the slash comes back in the stored
    // name. It carries no data, so it is stored even though level 5 was asked for.
    const CZipFileHeader *folder = archive.GetFileInfo(7);
    EXPECT_EQ(folder->GetFileName(), "data/");
    EXPECT_TRUE(folder->IsDirectory());
    EXPECT_EQ(folder->m_uMethod, 0);
    EXPECT_EQ(folder->m_uUncomprSize, 0u);
    // Level 0 means stored, although five bytes would otherwise be deflated, as s5 above shows.
    EXPECT_EQ(archive.GetFileInfo(8)->m_uMethod, 0);
    EXPECT_EQ(archive.GetFileInfo(9)->GetCompressionLevel(), -1);  // 12 acts as -1
    EXPECT_EQ(archive.GetFileInfo(10)->GetFileName(), "file10");
    // The file of size n has index n + 1, because main.xml comes first.
    EXPECT_EQ(archive.FindFile("data/s3"), 4u);

    // Extracting the folder creates it; extracting over a file replaces it, unless asked to keep
    // a file at least as new.
    const std::string out = S(dir.filePath("out"));
    EXPECT_TRUE(archive.ExtractFile(7, out.c_str()));
    EXPECT_TRUE(QFileInfo(dir.filePath("out/data")).isDir());
    // Written after the source of the entry, so it is at least as new. The next call keeps it and
    // still returns true: a skipped file isn't a failure.
    WriteWhole(dir.filePath("out/main.xml"), "newer");
    EXPECT_TRUE(archive.ExtractFile(0, out.c_str(), true, nullptr, ZipPlatform::fomOnlyIfNewer));
    EXPECT_EQ(ReadWhole(dir.filePath("out/main.xml")), QByteArray("newer"));
    EXPECT_TRUE(archive.ExtractFile(0, out.c_str()));
    EXPECT_EQ(ReadWhole(dir.filePath("out/main.xml")), ReadWhole(mainXml));
    // With false as the third argument the folder data is left out, so the new name lies directly
    // in out.
    EXPECT_TRUE(archive.ExtractFile(1, out.c_str(), false, "renamed"));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("out/renamed")));
    archive.Close();
}

// Goes through files that are no archives, a missing file, an empty archive, a save that breaks
// off and changes to a read-only archive, and checks the state of the file after each failure.
TEST(CZipArchive, FailuresOfOpeningAndSaving) {
    QTemporaryDir dir;
    const std::string notZip = S(dir.filePath("not.zip"));
    WriteWhole(QString::fromStdString(notZip), QByteArray("no archive here").repeated(100));
    CZipArchive archive;
    // 1500 bytes of text without an end record, the mark by which a zip file is found.
    EXPECT_EQ(CauseOf([&] { archive.Open(notZip.c_str(), ZipOpenMode::zipOpenReadOnly); }), 221);
    EXPECT_EQ(archive.Close(CZipArchive::afAfterException), "");
    // The missing file is reported with the errno value of the system, not with a number of the
    // library.
    EXPECT_EQ(CauseOf([&] { archive.Open(S(dir.filePath("none.zip")).c_str(), ZipOpenMode::zipOpenReadOnly); }), ENOENT);
    archive.Close(CZipArchive::afAfterException);

    // An empty archive: the end record alone.
    const std::string empty = S(dir.filePath("empty.zip"));
    archive.Open(empty.c_str(), ZipOpenMode::zipCreate);
    archive.Close();
    // The signature and 18 zero bytes make up the 22 bytes of an end record whose counts, size,
    // offset and comment length are all zero.
    EXPECT_EQ(ReadWhole(QString::fromStdString(empty)), QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
    archive.Open(empty.c_str(), ZipOpenMode::zipOpenReadOnly);
    EXPECT_EQ(archive.GetCount(), 0u);
    archive.Close();

    // A save that fails: Close(after exception) writes nothing more and returns no path.
    const std::string source = S(dir.filePath("source.bin"));
    WriteWhole(QString::fromStdString(source), SpectrumLike(100000, 5));
    const std::string failed = S(dir.filePath("failed.zip"));
    archive.Open(failed.c_str(), ZipOpenMode::zipCreate);
    archive.AddNewFile(source.c_str(), "a.bin");
    EXPECT_EQ(CauseOf([&] { archive.AddNewFile(S(dir.filePath("gone")).c_str(), "b.bin"); }), 216);
    // Taken between the failure and the Close, so that the comparison below shows any byte the
    // Close adds.
    const QByteArray written = ReadWhole(QString::fromStdString(failed));
    EXPECT_EQ(archive.Close(CZipArchive::afAfterException), "");
    EXPECT_EQ(ReadWhole(QString::fromStdString(failed)), written);
    // No central record was written, so the data of a.bin is in the file but nothing lists it.
    // That is why opening it below ends like opening a file of plain text.
    EXPECT_EQ(written.indexOf(QByteArray("PK\x01\x02", 4)), -1);

    EXPECT_EQ(CauseOf([&] { archive.Open(failed.c_str(), ZipOpenMode::zipOpenReadOnly); }), 221);
    archive.Close(CZipArchive::afAfterException);

    // Read-only archives refuse changes; a damaged CRC fails after writing, and the file goes.

    const std::string good = S(dir.filePath("good.zip"));
    archive.Open(good.c_str(), ZipOpenMode::zipCreate);
    archive.AddNewFile(source.c_str(), "a.bin");
    archive.Close();
    archive.Open(good.c_str(), ZipOpenMode::zipOpenReadOnly);
    EXPECT_FALSE(archive.AddNewFile(source.c_str(), "b.bin"));
    // Changes the record in memory only; the file on disk stays sound. The record now differs from
    // the local header as well, so that comparison is switched off next, and the mismatch is found
    // only when the data has been unpacked.
    archive.GetFileInfo(0)->m_uCrc32 ^= 1;
    archive.SetIgnoredConsistencyChecks(CZipCentralDir::checkLocalCRC | 0x300);
    EXPECT_EQ(CauseOf([&] { archive.ExtractFile(0, S(dir.filePath("out")).c_str()); }), 202);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("out/a.bin")));
    archive.Close();
}

// Checks that entries are ordered by the place of their data, and that offsets still work when
// other bytes stand in front of the archive.
TEST(CZipArchive, CentralDirectoryEdgeCases) {
    QTemporaryDir dir;
    // For order.zip the central records are written back in reverse. Their total size and start
    // stay the same, so the end record fits without a change.
    PythonMakes(dir.path(), R"(
with zipfile.ZipFile(os.path.join(folder, 'order.zip'), 'w') as z:
    for name in ['first', 'second', 'third']:
        z.writestr(name, name.encode())
data = bytearray(open(os.path.join(folder, 'order.zip'), 'rb').read())
starts = [i for i in range(len(data)) if data[i:i + 4] == b'PK\x01\x02']
end = data.rfind(b'PK\x05\x06')
records = [bytes(data[a:b]) for a, b in zip(starts, starts[1:] + [end])]
open(os.path.join(folder, 'order.zip'), 'wb').write(data[:starts[0]] + b''.join(reversed(records)) + data[end:])
same = data[:starts[0]] + records[0] + records[0] + records[2]
end_record = bytearray(data[end:])
open(os.path.join(folder, 'same.zip'), 'wb').write(same + end_record)
)");
    CZipArchive archive;
    archive.Open(S(dir.filePath("order.zip")).c_str(), ZipOpenMode::zipOpenReadOnly);
    ASSERT_EQ(archive.GetCount(), 3u);
    EXPECT_EQ(archive.GetFileInfo(0)->GetFileName(), "first");  // by local header position
    EXPECT_EQ(archive.GetFileInfo(2)->GetFileName(), "third");
    archive.Close();
    EXPECT_EQ(CauseOf([&] { archive.Open(S(dir.filePath("same.zip")).c_str(), ZipOpenMode::zipOpenReadOnly); }), 201);
    archive.Close(CZipArchive::afAfterException);

    // Data in front: offsets count from the zip data, also for entries added to it.
    const QString front = dir.filePath("front.zip");
    archive.Open(S(front).c_str(), ZipOpenMode::zipCreate);
    archive.AddNewFile(S(dir.filePath("order.zip")).c_str(), "inner.zip");
    archive.Close();
    // The ten bytes are put in after the archive was finished, so every offset stored in it is now
    // 10 too small as a position in the file.
    WriteWhole(front, "0123456789" + ReadWhole(front));  // as a stub in front would be
    archive.Open(S(front).c_str(), ZipOpenMode::zipOpen);
    // The difference is worked out when the archive is opened and then has to be added to each
    // stored offset.
    EXPECT_EQ(archive.GetStorage()->m_uBytesBeforeZip, 10u);
    EXPECT_TRUE(archive.ExtractFile(0, S(dir.filePath("out")).c_str()));
    EXPECT_EQ(ReadWhole(dir.filePath("out/inner.zip")), ReadWhole(dir.filePath("order.zip")));
    // Adds to an archive with a shifted start. The new offset must count from the zip data like
    // the old one, or one of the two entries could not be read after reopening.
    EXPECT_TRUE(archive.AddNewFile(S(dir.filePath("order.zip")).c_str(), "second.zip"));
    archive.Close();
    EXPECT_EQ(ReadWhole(front).left(10), QByteArray("0123456789"));
    archive.Open(S(front).c_str(), ZipOpenMode::zipOpenReadOnly);
    ASSERT_EQ(archive.GetCount(), 2u);
    EXPECT_TRUE(archive.ExtractFile(1, S(dir.filePath("out")).c_str()));
    EXPECT_EQ(ReadWhole(dir.filePath("out/second.zip")), ReadWhole(dir.filePath("order.zip")));
    archive.Close();
    QByteArray out;
    EXPECT_LE(RunTool("unzip", {"-t", front}, &out), 1) << out.toStdString();  // 1: a warning about the stub
    // Exit code 1 alone would also cover other warnings, so the text has to confirm that the data
    // is intact.
    EXPECT_TRUE(out.contains("No errors detected")) << out.toStdString();
}

// First drives a callback by hand to show how amounts are gathered, then uses callbacks to follow
// and to stop adding and extracting.
TEST(CZipArchive, ProgressCallbacksCountAndStop) {
    Recorder stepped;
    stepped.m_iStep = 10;
    stepped.Init();
    // 25 calls of 2 bytes make 50. The first report comes with the 11th call and carries 22, the
    // second ten calls later with 20. The last four calls leave 8, which CallbackEnd delivers, so
    // the reports add up to 50.
    for (int i = 0; i < 25; ++i)
        EXPECT_TRUE(stepped.RequestCallback(2));
    EXPECT_EQ(stepped.mAmounts, (std::vector<ZIP_SIZE_TYPE>{22, 20}));
    EXPECT_TRUE(stepped.CallbackEnd());
    EXPECT_EQ(stepped.mAmounts.back(), 8u);
    EXPECT_TRUE(stepped.RequestCallback(0));

    QTemporaryDir dir;
    const std::string source = S(dir.filePath("source.bin"));
    WriteWhole(QString::fromStdString(source), SpectrumLike(300000, 6));
    const std::string path = S(dir.filePath("p.zip"));
    CZipArchive archive;
    Recorder adding, saving;
    // One recorder for each kind of action, so the calls of adding and saving are counted apart.
    // Both are set before Open and stay in force after it.
    archive.SetCallback(&adding, CZipActionCallback::cbAdd);
    archive.SetCallback(&saving, CZipActionCallback::cbSave);
    archive.Open(path.c_str(), ZipOpenMode::zipCreate);
    // With a buffer of 65536 bytes, 300000 bytes make four chunks of 262144 bytes together and a
    // last one of 37856.
    EXPECT_TRUE(archive.AddNewFile(source.c_str(), "a.bin", -1, 7, 65536));
    EXPECT_EQ(adding.mAmounts.size(), 5u);  // four full chunks and the short last one
    EXPECT_EQ(adding.m_uTotalToProcess, 300000u);
    // A stop in the middle removes the half entry: the archive stays as it was.
    adding.mAmounts.clear();
    // The list was just cleared, so the second chunk of the new entry is the one that stops it.
    adding.mStopAt = 2;
    EXPECT_EQ(CauseOf([&] { archive.AddNewFile(source.c_str(), "b.bin", -1, 7, 65536); }), 207);
    EXPECT_EQ(archive.GetCount(), 1u);
    archive.Close();
    EXPECT_EQ(saving.mAmounts.size(), 1u);
    QByteArray out;
    // Exit code 0, without even a warning, shows that the stopped entry left no trace that unzip
    // minds.
    EXPECT_EQ(RunTool("unzip", {"-t", QString::fromStdString(path)}, &out), 0) << out.toStdString();

    Recorder extracting;
    // Stops at the first report. Extraction has a cause of its own for this, 206 where adding gave
    // 207, and the started file must be gone.
    extracting.mStopAt = 1;
    archive.SetCallback(&extracting, CZipActionCallback::cbExtract);
    archive.Open(path.c_str(), ZipOpenMode::zipOpenReadOnly);
    EXPECT_EQ(CauseOf([&] { archive.ExtractFile(0, S(dir.filePath("out")).c_str()); }), 206);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("out/a.bin")));
    archive.Close();
}

// Checks how levels and error codes are translated for the compression libraries, and how a
// deflate stream that just breaks off is treated.
TEST(CZipCompressor, LibraryBehaviour) {
    // A method number without a compressor gives null instead of an exception.
    EXPECT_EQ(CZipCompressor::CreateCompressor(14, nullptr), nullptr);
    // Level 0 is raised to the smallest block size bzip2 takes, and -1 stands for a default of 6.
    EXPECT_EQ(ZipArchiveLib::CBzip2Compressor::BlockSizeForLevel(0), 1);
    EXPECT_EQ(ZipArchiveLib::CBzip2Compressor::BlockSizeForLevel(-1), 6);
    EXPECT_EQ(ZipArchiveLib::CBzip2Compressor::BlockSizeForLevel(9), 9);
    ZipArchiveLib::CDeflateCompressor deflate(nullptr);
    EXPECT_EQ(deflate.ConvertInternalError(-3), 504);
    EXPECT_EQ(deflate.ConvertInternalError(-4), 505);
    EXPECT_EQ(deflate.ConvertInternalError(2), 501);
    ZipArchiveLib::CBzip2Compressor bzip2(nullptr);
    // The same number means different things: -4 is a lack of memory in zlib but damaged data in
    // bzip2. Each compressor therefore converts its own codes, here to 603 and above to 505.
    EXPECT_EQ(bzip2.ConvertInternalError(-4), 603);

    // A deflate stream without its end marker: an error with the last-block check, the data as
    // far as it goes without it.
    QTemporaryDir dir;
    // Z_SYNC_FLUSH brings out all data but writes no final block. The raw stream then replaces the
    // data of an empty entry, and the CRC, both sizes and the directory offset are corrected to
    // match. The missing last block is thus the only thing wrong with the archive.
    PythonMakes(dir.path(), R"(
body = bytes(range(256)) * 40
stream = zlib.compressobj(6, zlib.DEFLATED, -15)
raw = stream.compress(body) + stream.flush(zlib.Z_SYNC_FLUSH)   # no final block
info = zipfile.ZipInfo('open.bin')
info.compress_type = zipfile.ZIP_DEFLATED
with zipfile.ZipFile(os.path.join(folder, 'open.zip'), 'w') as z:
    z.writestr(info, b'')
data = bytearray(open(os.path.join(folder, 'open.zip'), 'rb').read())
local_end = 30 + len('open.bin')
old = struct.unpack_from('<L', data, 18)[0]
crc = zlib.crc32(body)
tail = data[local_end + old:]
cd = tail.find(b'PK\x01\x02')
struct.pack_into('<LLL', tail, cd + 16, crc, len(raw), len(body))
end = tail.rfind(b'PK\x05\x06')
struct.pack_into('<L', tail, end + 16, local_end + len(raw))
head = data[:local_end]
struct.pack_into('<LLL', head, 14, crc, len(raw), len(body))
open(os.path.join(folder, 'open.zip'), 'wb').write(head + raw + tail)
)");
    CZipArchive archive;
    archive.Open(S(dir.filePath("open.zip")).c_str(), ZipOpenMode::zipOpenReadOnly);
    EXPECT_EQ(CauseOf([&] { archive.ExtractFile(0, S(dir.filePath("strict")).c_str()); }), 201);
    ZipArchiveLib::CDeflateCompressor::COptions lenient;
    lenient.m_bCheckLastBlock = false;
    // The archive stays open, so the same entry is read a second time with only this option
    // changed.
    archive.SetCompressionOptions(&lenient);
    EXPECT_TRUE(archive.ExtractFile(0, S(dir.filePath("lenient")).c_str()));
    // All 10240 bytes come out, since the flush had already put them into the stream.
    EXPECT_EQ(ReadWhole(dir.filePath("lenient/open.bin")).size(), 256 * 40);
    archive.Close();
}
