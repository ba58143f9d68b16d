/*
 * Changes archives by renaming, replacing, removing and copying entries, also with failures and
 * stops halfway, and lets other programs judge the result. Usually MakePythonArchive writes an
 * archive and returns a hash for each entry, the test changes and closes it, and Check reads it
 * back into a map of the same form, so that entries compare by name. Closing comes before Check
 * because the directory is written then. StopAt and FailingSource cause the interruptions, and
 * CauseOf gives the exception's code for comparison.
 */
#include "ziparchive/CZipActionCallback.h"
#include "ziparchive/CZipArchive.h"
#include "ziparchive/CZipException.h"
#include "ziparchive/CZipMemFile.h"

#include "ZipTestSupport.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

std::string S(const QString &path) {
    return path.toStdString();
}

// An archive of a few entries made by Python, with the SHA-256 of each entry.
QJsonObject MakePythonArchive(const QString &path, int entries = 5) {
    // Each entry differs in text and length, so mixed-up entries cannot pass: e2.txt, for example,
    // is the 8 bytes of its text repeated 1100 times, 8800 bytes in all.
    return PythonJson(R"(
import hashlib, json, sys, zipfile
out = {}
with zipfile.ZipFile(sys.argv[1], 'w', compression=zipfile.ZIP_DEFLATED) as z:
    for i in range(int(sys.argv[2])):
        data = (b'entry %d ' % i) * (500 + 300 * i)
        z.writestr('e%d.txt' % i, data)
        out['e%d.txt' % i] = hashlib.sha256(data).hexdigest()
print(json.dumps(out))
)", {path, QString::number(entries)}).object();
}

// Python's testzip(), unzip -t and the SHA-256 of every entry.
QJsonObject Check(const QString &path, const char *password = nullptr) {
    QByteArray out;
    // Without a password both of its argument slots are filled with -q, which unzip accepts more
    // than once, so the list keeps its shape.
    const int unzip = RunTool("unzip", {"-t", password ? "-P" : "-q", password ? password : "-q", path}, &out);
    EXPECT_EQ(unzip, 0) << out.toStdString();
    const QJsonObject python = PythonJson(R"(
import hashlib, json, sys, zipfile
pwd = sys.argv[2].encode() if len(sys.argv) > 2 else None
with zipfile.ZipFile(sys.argv[1]) as z:
    z.setpassword(pwd)
    print(json.dumps({'testzip': z.testzip(),
                      'entries': {i.filename: hashlib.sha256(z.read(i)).hexdigest() for i in z.infolist()}}))
)", password ? QStringList{path, password} : QStringList{path}).object();
    // testzip() names the first damaged entry and gives None, which arrives as null, if there is
    // none.
    EXPECT_TRUE(python["testzip"].isNull()) << Std(python["testzip"].toString());
    return python["entries"].toObject();
}

// Refuses exactly the call numbered mStopAt. Since it compares for equality, later calls are let
// through again: StopAt(1) answers false once and true from then on. mCalls shows afterwards
// whether the callback was reached at all.
class StopAt : public CZipActionCallback {
public:
    explicit StopAt(int call) : mStopAt(call) {}
    bool Callback(ZIP_SIZE_TYPE) override { return ++mCalls != mStopAt; }
    int mCalls = 0;
    int mStopAt;
};

// A source that fails after its first chunk, as a disk error would.
class FailingSource : public CZipMemFile {
public:
    FailingSource() : CZipMemFile(1024) {
        const QByteArray data = SpectrumLike(300000, 3);
        Write(data.constData(), unsigned(data.size()));
    }
    // The first call succeeds so that the new entry is already begun when the second one throws.
    // Cause 5 is expected to reach the caller unchanged.
    unsigned Read(void *buffer, unsigned size) override {
        if (++mReads > 1)
            throw CZipException(5, "source");
        return CZipMemFile::Read(buffer, size);
    }
    int mReads = 0;
};

} // namespace

TEST(CZipModification, RenamesAreCommittedInPlace) {
    QTemporaryDir dir;
    const QString path = dir.filePath("r.zip");
    const QJsonObject before = MakePythonArchive(path);
    CZipArchive archive;
    archive.Open(S(path).c_str(), ZipOpenMode::zipOpen);
    // In manual mode the renames are only collected, and the file is changed by CommitChanges.
    archive.SetCommitMode(CZipArchive::cmManual);
    // The name of entry 1 grows from 6 to 29 bytes and that of entry 2 shrinks from 6 to 2. With
    // the entries kept adjacent, entry 2 then starts 23 bytes later and entry 3 only 19. Entry 3
    // keeps its name, to show that an entry which merely moves survives too.
    EXPECT_TRUE(archive.GetFileInfo(1)->SetFileName("a/much/longer/name/for/e1.txt"));
    EXPECT_TRUE(archive.GetFileInfo(2)->SetFileName("s2"));
    EXPECT_TRUE(archive.GetFileInfo(4)->SetFileName("last/entry/renamed.txt"));
    EXPECT_FALSE(archive.Finalize());  // refused while local headers wait
    EXPECT_TRUE(archive.CommitChanges());
    archive.SetCommitMode(CZipArchive::cmOnChange);
    // In this mode the rename takes effect without a call to CommitChanges.
    EXPECT_TRUE(archive.GetFileInfo(0)->SetFileName("zero-renamed.txt"));
    archive.Close();
    const QJsonObject after = Check(path);
    EXPECT_EQ(after.size(), 5);
    EXPECT_EQ(after["zero-renamed.txt"], before["e0.txt"]);
    EXPECT_EQ(after["a/much/longer/name/for/e1.txt"], before["e1.txt"]);
    EXPECT_EQ(after["s2"], before["e2.txt"]);
    EXPECT_EQ(after["e3.txt"], before["e3.txt"]);
    EXPECT_EQ(after["last/entry/renamed.txt"], before["e4.txt"]);
}

TEST(CZipModification, ReplacesAndRemovesEntries) {
    QTemporaryDir dir;
    const QString path = dir.filePath("r.zip");
    const QJsonObject before = MakePythonArchive(path);
    const QString larger = dir.filePath("larger.bin"), smaller = dir.filePath("smaller.bin");
    WriteWhole(larger, SpectrumLike(400000, 1));
    WriteWhole(smaller, "tiny replacement");
    CZipArchive archive;
    archive.Open(S(path).c_str(), ZipOpenMode::zipOpen);
    // The second round replaces what the first one put in, so the entries behind index 2 have to
    // come through both a growing and a shrinking replacement.
    for (const QString &source : {larger, smaller}) {
        CZipAddNewFileInfo info(S(source).c_str(), "e2.txt");
        info.m_uReplaceIndex = 2;
        EXPECT_TRUE(archive.AddNewFile(info));
        archive.Close();
        const QJsonObject after = Check(path);
        EXPECT_EQ(after["e2.txt"].toString().toLatin1(), Sha256(ReadWhole(source)));
        for (const char *kept : {"e0.txt", "e1.txt", "e3.txt", "e4.txt"})
            EXPECT_EQ(after[kept], before[kept]) << kept;
        // Check needed the archive closed. The reopening after the last round also serves the
        // steps below the loop.
        archive.Open(S(path).c_str(), ZipOpenMode::zipOpen);
    }
    // The last entry replaced: removed and added again at the end.
    CZipAddNewFileInfo last(S(larger).c_str(), "e4.txt");
    last.m_uReplaceIndex = 4;
    EXPECT_TRUE(archive.AddNewFile(last));
    EXPECT_EQ(archive.GetCount(), 5u);
    // The argument decides: with false the last entry goes only if it compressed badly, with true
    // it goes regardless.
    EXPECT_FALSE(archive.RemoveLast(false));  // compressed well: kept
    EXPECT_TRUE(archive.RemoveLast(true));
    archive.Close();
    const QJsonObject after = Check(path);
    EXPECT_EQ(after.size(), 4);
    EXPECT_EQ(after["e3.txt"], before["e3.txt"]);
}

TEST(CZipModification, CopiesPackedEntries) {
    QTemporaryDir dir;
    const QString sourcePath = dir.filePath("source.zip");
    const QJsonObject before = MakePythonArchive(sourcePath, 3);
    CZipArchive source;
    // Stays open to the end of the test, since its headers are compared below and it is copied
    // from again for each encryption method.
    source.Open(S(sourcePath).c_str(), ZipOpenMode::zipOpenReadOnly);

    const QString plainPath = dir.filePath("plain.zip");
    CZipArchive plain;
    plain.Open(S(plainPath).c_str(), ZipOpenMode::zipCreate);
    for (ZIP_INDEX_TYPE i = 0; i < source.GetCount(); ++i)
        EXPECT_TRUE(plain.GetFromArchive(source, i));
    EXPECT_TRUE(plain.GetFromArchive(source, 0, "copy/of/e0.txt", ZIP_FILE_INDEX_NOT_FOUND, true));
    plain.Close();
    EXPECT_EQ(Check(plainPath)["copy/of/e0.txt"], before["e0.txt"]);
    // The same packed bytes as in the source.
    const QByteArray sourceBytes = ReadWhole(sourcePath), copyBytes = ReadWhole(plainPath);
    CZipArchive reopened;
    reopened.Open(S(plainPath).c_str(), ZipOpenMode::zipOpenReadOnly);
    for (ZIP_INDEX_TYPE i = 0; i < source.GetCount(); ++i) {
        const CZipFileHeader *a = source.GetFileInfo(i), *b = reopened.GetFileInfo(i);
        EXPECT_EQ(a->m_uComprSize, b->m_uComprSize);
        // In the ZIP format a local header has 30 fixed bytes followed by the name, so the data of
        // e0.txt at offset 0 starts at 36. This holds only while the local headers have no extra
        // field.
        const int aData = int(a->m_uOffset + 30 + a->GetFileName().size());
        const int bData = int(b->m_uOffset + 30 + b->GetFileName().size());
        EXPECT_EQ(sourceBytes.mid(aData, int(a->m_uComprSize)), copyBytes.mid(bData, int(b->m_uComprSize)));
    }
    reopened.Close();

    for (int method : {0, 3}) {
        const QString encryptedPath = dir.filePath(QString("encrypted%1.zip").arg(method));
        CZipArchive encrypted;
        encrypted.Open(S(encryptedPath).c_str(), ZipOpenMode::zipCreate);
        // Set before the copying starts, so that the packed entries are encrypted while they pass
        // through.
        encrypted.SetPassword("on the way");
        encrypted.SetEncryptionMethod(method);
        for (ZIP_INDEX_TYPE i = 0; i < source.GetCount(); ++i)
            EXPECT_TRUE(encrypted.GetFromArchive(source, i));
        encrypted.Close();
        // Method 0 must be readable by both unzip and Python's zipfile. Method 3 is tested with 7z
        // instead.
        if (method == 0) {
            const QJsonObject after = Check(encryptedPath, "on the way");
            EXPECT_EQ(after["e2.txt"], before["e2.txt"]);
        } else {
            QByteArray out;
            // The password follows -p directly within a single list element, so its spaces need no
            // quoting.
            EXPECT_EQ(RunTool("7z", {"t", "-pon the way", encryptedPath}, &out), 0) << out.toStdString();
        }
    }
    source.Close();
}

TEST(CZipModification, AFailedChangeKeepsTheRest) {
    QTemporaryDir dir;
    const QString path = dir.filePath("r.zip");
    const QJsonObject before = MakePythonArchive(path, 3);
    CZipArchive archive;
    archive.Open(S(path).c_str(), ZipOpenMode::zipOpen);
    // Entry 2 is the last one, and replacing the last entry means removing it first. The missing
    // source therefore has to be noticed before anything is removed.
    CZipAddNewFileInfo missing(S(dir.filePath("missing.bin")).c_str(), "e2.txt");
    missing.m_uReplaceIndex = 2;
    EXPECT_NE(CauseOf([&] { archive.AddNewFile(missing); }), 0);
    EXPECT_EQ(archive.GetCount(), 3u);

    FailingSource failing;
    CZipAddNewFileInfo partly(nullptr, "partly.bin");
    partly.m_pFile = &failing;
    // Limits what one Read takes, so that the source is asked a second time and fails there.
    partly.m_nBufSize = 65536;
    EXPECT_EQ(CauseOf([&] { archive.AddNewFile(partly); }), 5);
    archive.Close(CZipArchive::afWriteDir);
    const QJsonObject after = Check(path);
    // Comparing the whole maps also rules out a leftover partly.bin.
    EXPECT_EQ(after, before);
}

TEST(CZipModification, EachActionCanBeStopped) {
    QTemporaryDir dir;
    const QString noise = dir.filePath("noise.bin");
    QByteArray random(200000, '\0');
    // A linear congruential generator of which only the top byte is used. The noise hardly
    // compresses, which the case of adding again stored needs, and the fixed start value makes
    // each run the same.
    unsigned state = 5;
    for (char &c : random)
        c = char((state = state * 1664525u + 1013904223u) >> 24);
    WriteWhole(noise, random);
    const QString smooth = dir.filePath("smooth.bin");
    WriteWhole(smooth, SpectrumLike(300000, 2));

    struct Case {
        const char *name;
        int type;
        std::function<void(CZipArchive &)> action;
        // Expected exception code. It also selects the ending below: after 207 the archive is
        // still finished and checked, after 206 it is only closed.
        int cause;
    };
    // Entry 1 has another entry behind it, so replacing it goes through the temporary archive and
    // also makes space. Two cases share this action and differ only in the callback type they
    // stop.
    const auto replace = [&](CZipArchive &archive) {
        CZipAddNewFileInfo info(S(smooth).c_str(), "e1.txt");
        info.m_uReplaceIndex = 1;
        archive.AddNewFile(info);
    };
    const Case cases[] = {
        {"adding", CZipActionCallback::cbAdd, [&](CZipArchive &a) { a.AddNewFile(S(smooth).c_str(), "new.bin"); }, 207},
        {"copying from the temporary archive", CZipActionCallback::cbAddTmp, replace, 206},
        {"adding again stored", CZipActionCallback::cbAddStore,
         [&](CZipArchive &a) { a.AddNewFile(S(noise).c_str(), "noise.bin", -1, CZipArchive::zipsmCheckForEff); }, 207},
        {"making space", CZipActionCallback::cbMoveData, replace, 206},
        {"committing", CZipActionCallback::cbModify,
         [&](CZipArchive &a) {
             a.GetFileInfo(0)->SetFileName("a/longer/first/name.txt");
             a.CommitChanges();
         },
         206},
        {"writing the directory", CZipActionCallback::cbSave,
         [&](CZipArchive &a) {
             a.AddNewFile(S(smooth).c_str(), "new.bin");
             a.Close();
         },
         207},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString("%1.zip").arg(c.type));
        const QJsonObject before = MakePythonArchive(path, 3);
        StopAt stop(1);
        CZipArchive archive;
        // Registered for the tested type alone, so the steps before it run undisturbed.
        archive.SetCallback(&stop, c.type);
        archive.Open(S(path).c_str(), ZipOpenMode::zipOpen);
        archive.SetCommitMode(CZipArchive::cmManual);
        EXPECT_EQ(CauseOf([&] { c.action(archive); }), c.cause);
        // Shows that the action really asked the callback.
        EXPECT_GE(stop.mCalls, 1);
        if (c.cause == 207) {
            // Removed first so that finishing runs without it. For the cbSave case, this Close
            // writes the directory whose writing was stopped.
            archive.SetCallback(nullptr, c.type);
            archive.Close(CZipArchive::afWriteDir);
            const QJsonObject after = Check(path);
            for (auto it = before.begin(); it != before.end(); ++it) {
                if (after.contains(it.key())) {
                    EXPECT_EQ(after[it.key()], it.value()) << Std(it.key());
                }
            }
        } else {
            archive.Close(CZipArchive::afAfterException);
        }
    }
}

TEST(CZipModification, FindFastFollowsChanges) {
    QTemporaryDir dir;
    const QString path = dir.filePath("f.zip");
    MakePythonArchive(path, 5);
    CZipArchive archive;
    archive.Open(S(path).c_str(), ZipOpenMode::zipOpen);
    archive.EnableFindFast();
    for (ZIP_INDEX_TYPE i = 0; i < 5; ++i)
        EXPECT_EQ(archive.FindFile(("e" + std::to_string(i) + ".txt").c_str()), i);
    EXPECT_EQ(archive.FindFile("absent"), ZIP_FILE_INDEX_NOT_FOUND);
    CZipFileHeader header;
    header.SetFileName("a-first.txt");
    ASSERT_TRUE(archive.OpenNewFile(header, 0));
    archive.WriteNewFile("x", 1);
    archive.CloseNewFile();
    // The new name sorts before the others but its index is the last, so the search must not mix
    // up name order and archive order.
    EXPECT_EQ(archive.FindFile("a-first.txt"), 5u);
    EXPECT_TRUE(archive.GetFileInfo(2)->SetFileName("zz-renamed.txt"));
    // A rename changes the name's place in the sort order but not the entry's index, and the old
    // name must no longer be found.
    EXPECT_EQ(archive.FindFile("zz-renamed.txt"), 2u);
    EXPECT_EQ(archive.FindFile("e2.txt"), ZIP_FILE_INDEX_NOT_FOUND);
    EXPECT_EQ(archive.FindFile("e4.txt"), 4u);
    archive.Close();
    // Five entries plus the added one; the rename does not change the count.
    EXPECT_EQ(Check(path).size(), 6);
}
