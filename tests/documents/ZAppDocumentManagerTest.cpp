/*
 * Exercises saving, opening, closing and start-up of the document manager against real files, with
 * Python and unzip as independent judges of the archives. The fixture starts a manager in its
 * unstaged mode and works on that manager's current document; tests put files into its staging
 * folder, save or open an archive, then compare folder hashes, directory listings and the fake
 * document's counters. The start-up tests do without the fixture, because their folders must exist
 * before a manager is initialized. Several tests fork children, so they need a POSIX system.
 */
#include "documents/FakeAppDocument.h"
#include "documents/FileException.h"
#include "documents/ZAppDocumentModel.h"

#include "base/MessageCapture.h"
#include "base/PythonRunner.h"
#include "support/FilePermissionsApply.h"
#include "support/StagingEnvironment.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QRandomGenerator>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A file that cannot be opened reads as empty, so a missing file fails a comparison with expected
// content instead of stopping the test.
QByteArray ReadAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The fixed seed gives the same bytes on every run. The generator fills whole 32-bit words, so
// size must be a multiple of 4: 200000 bytes are 50000 words, while a remainder would stay
// uninitialized.
QByteArray RandomBytes(int size, quint32 seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

class ZAppDocumentManagerTest : public testing::Test {
protected:
    // The document exists only after Initialize, so the pointer is fetched last. It is borrowed
    // from the manager and must not be used once mManager has been reset.
    void SetUp() override {
        mManager = std::make_unique<FakeDocumentManager>();
        mManager->Initialize();
        mDocument = mManager->Current();
        ASSERT_NE(mDocument, nullptr);
    }

    QString Staging() const { return ZModuleInstance::GetExperimentStagingPath(ZModuleInstance::Root).absolutePath(); }
    // A failed assertion here leaves only this helper; the calling test runs on. The file is
    // closed, and so flushed, when the helper returns.
    void WriteStagingFile(const QString &relative, const QByteArray &bytes) {
        const QString path = Staging() + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Every entry of the staging base folder: only the document's own folder may be there.
    QStringList BaseEntries() const {
        return ZAppDocumentManager::GetStagingBaseDirectory().entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
    QStringList FolderEntries(const QString &folder) const {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    // Declared first so that it is destroyed last: the manager's destructor still removes its
    // staging folder inside this environment.
    StagingEnvironment mEnvironment;
    std::unique_ptr<FakeDocumentManager> mManager;
    FakeAppDocument *mDocument = nullptr;
};

} // namespace

// Packing keeps "main.xml" and each referenced file of the staging folder once, small files
// stored; Python's zipfile and unzip agree; opening brings the same bytes back.
TEST_F(ZAppDocumentManagerTest, SaveAndOpenRoundTrip) {
    // 300000 bytes, of which the random part hardly shrinks and the run of 'z' shrinks well, so
    // the entry is expected deflated (method 8). The three bytes of b.bin are expected stored
    // (method 0).
    const QByteArray big = RandomBytes(200000, 7) + QByteArray(100000, 'z');
    WriteStagingFile(QStringLiteral("data/a.bin"), big);
    WriteStagingFile(QStringLiteral("data/b.bin"), "abc");
    QFile secret(mEnvironment.Root() + QStringLiteral("/secret.txt"));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("secret");
    secret.close();
    // The link lies inside the staging folder but leads out of it, so a check of the path text
    // alone would let the secret into the archive.
    ASSERT_TRUE(QFile::link(secret.fileName(), Staging() + QStringLiteral("/data/link")));
    // Nine references, of which two give entries of their own: data/a.bin and data/b.bin. The
    // repeat, the parent path, the absolute path, the link, the missing file, "main.xml" and the
    // "./" spelling add nothing. The XML still lists all nine, hence "Doc 9" below.
    mDocument->mReferences = QStringList{"data/a.bin", "data/b.bin", "data/a.bin", "../secret.txt", "/etc/passwd",
                              "data/link",  "data/missing", "main.xml", "./data/b.bin"};
    const QString path = mEnvironment.File(QStringLiteral("x.pr"));
    {
        MessageCapture skipped;
        ASSERT_TRUE(mManager->SaveDocument(path));
        EXPECT_TRUE(skipped.Texts().join('\n').contains(QStringLiteral("skipped file reference")));
    }
    // Hidden names are listed too, so this also shows that no temporary file stayed beside the
    // archive.
    EXPECT_EQ(FolderEntries(QFileInfo(path).absolutePath()), QStringList{QStringLiteral("x.pr")});

    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import zipfile, sys, hashlib, xml.etree.ElementTree as ET
z = zipfile.ZipFile(sys.argv[1])
print(z.testzip())
for i in z.infolist():
    print(i.filename, i.compress_type, hashlib.sha256(z.read(i)).hexdigest())
root = ET.fromstring(z.read('main.xml'))
print(root.tag, len(root))
)"),
                          &out, {path}))
        << out.constData();
    auto sha = [](const QByteArray &bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(); };
    const QList<QByteArray> lines = out.trimmed().split('\n');
    // One line for the checksum test, three for the entries and one for the XML root. An extra or
    // repeated entry would make the count larger than 5.
    ASSERT_EQ(lines.size(), 5) << out.constData();
    EXPECT_EQ(lines[0], "None");
    EXPECT_TRUE(lines[1].startsWith("main.xml 8 ")) << lines[1].constData();
    EXPECT_EQ(lines[2], "data/a.bin 8 " + sha(big));
    EXPECT_EQ(lines[3], "data/b.bin 0 " + sha("abc"));
    EXPECT_EQ(lines[4], "Doc 9");

    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-t"), QStringLiteral("-qq"), path});
    ASSERT_TRUE(unzip.waitForFinished(30000));
    EXPECT_EQ(unzip.exitCode(), 0) << unzip.readAllStandardOutput().constData();

    // The staging folder is replaced whole: stray files go, the packed ones come back.
    QFile::remove(Staging() + QStringLiteral("/data/a.bin"));
    WriteStagingFile(QStringLiteral("stray.txt"), "stray");
    // Changed in memory only and not saved, so reading "one" after the open proves that the state
    // came from the archive.
    mDocument->mState = QStringLiteral("changed");
    ASSERT_TRUE(mManager->OpenDocument(path));
    EXPECT_EQ(mDocument->mOpenedState, QStringLiteral("one"));
    EXPECT_EQ(ReadAll(Staging() + QStringLiteral("/data/a.bin")), big);
    EXPECT_EQ(ReadAll(Staging() + QStringLiteral("/data/b.bin")), QByteArray("abc"));
    EXPECT_FALSE(QFileInfo::exists(Staging() + QStringLiteral("/stray.txt")));
    // The archive has no entry for this folder, so opening has to create it besides unpacking.
    EXPECT_TRUE(QFileInfo(Staging() + QStringLiteral("/images")).isDir());
    // Nothing else may remain in the base folder, such as a folder used while the archive was
    // being unpacked or swapped in.
    EXPECT_EQ(BaseEntries(), QStringList{mDocument->GetName()});
    EXPECT_FALSE(mManager->IsOpening());
}

// A document that Python builds opens like our own; the suffix is compared without case.
TEST_F(ZAppDocumentManagerTest, OpensForeignArchivesAndChecksTheSuffix) {
    QByteArray out;
    const QString upper = mEnvironment.File(QStringLiteral("py.PR"));
    const QString zip = mEnvironment.File(QStringLiteral("py.zip"));
    // Both paths get the same bytes, so the suffix is the only thing that can make the two results
    // differ.
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import zipfile, sys, shutil
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('main.xml', '<Doc State="python"><File FileName="data/x.bin"/></Doc>')
    z.writestr('data/x.bin', b'0123456789' * 100)
shutil.copy(sys.argv[1], sys.argv[2])
)"),
                          &out, {upper, zip}))
        << out.constData();
    const QByteArray before = StagingEnvironment::HashTree(Staging());
    try {
        mManager->OpenDocument(zip);
        ADD_FAILURE() << "a .zip file was opened";
    } catch (const FileException &e) {
        EXPECT_EQ(e.GetCode(), FileException::WrongSuffix);
        EXPECT_EQ(e.GetText(), QStringLiteral("the file is not an experiment document"));
    }
    EXPECT_EQ(StagingEnvironment::HashTree(Staging()), before);
    // The refusal comes before the document's own Open is called.
    EXPECT_EQ(mDocument->mOpens, 0);

    ASSERT_TRUE(mManager->OpenDocument(upper));
    EXPECT_EQ(mDocument->mOpenedState, QStringLiteral("python"));
    // Ten bytes repeated a hundred times.
    EXPECT_EQ(ReadAll(Staging() + QStringLiteral("/data/x.bin")).size(), 1000);

    // Declined at the check: nothing changes.
    WriteStagingFile(QStringLiteral("data/x.bin"), "mine");
    const QByteArray mine = StagingEnvironment::HashTree(Staging());
    // The archive is the one that has just opened well, so only the document's answer in
    // CheckBeforeOpen can stop it now.
    mDocument->mDecline = true;
    EXPECT_FALSE(mManager->OpenDocument(upper));
    EXPECT_EQ(StagingEnvironment::HashTree(Staging()), mine);
    // Still the one open from before; the declined attempt never reached Open.
    EXPECT_EQ(mDocument->mOpens, 1);
    EXPECT_EQ(BaseEntries(), QStringList{mDocument->GetName()});
}

// Every damaged or hostile document is refused with an error before anything changes.
TEST_F(ZAppDocumentManagerTest, HostileDocumentsChangeNothing) {
    const QString folder = mEnvironment.File(QStringLiteral("hostile"));
    QDir().mkpath(folder);
    // The XML cases aim at the parser. In "laughs", entity a has 12 characters and each of b to j
    // repeats the one before ten times, so &j; would expand to 12 * 10^9 characters. "entity"
    // refers to a file outside the archive, "attribute" holds a value of 100 MiB, and "nesting"
    // goes 100000 elements deep.
    QByteArray out;
    // patch_size rewrites only the declared size, in both headers, and leaves the packed data
    // alone. Thus "bomb" has 40 entries of 1000 bytes that each claim almost 4 GiB, and "lying"
    // claims 100 bytes for 10 MiB. The ten "cut" files keep 0 to 90 percent of a good archive.
    // Byte 60 of "flipped" lies in the packed "main.xml", since 30 header bytes and 8 name bytes
    // come before its data.
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import zipfile, sys, os, io, struct
d = sys.argv[1]
def write(name, data):
    open(os.path.join(d, name + '.pr'), 'wb').write(data)
def build(entries):
    bio = io.BytesIO()
    with zipfile.ZipFile(bio, 'w', zipfile.ZIP_DEFLATED) as z:
        for n, c in entries:
            z.writestr(n, c)
    return bytearray(bio.getvalue())
def patch_size(data, name, size):
    # uncompressed size in the local header (offset 22) and the central one (offset 24)
    name = name.encode()
    for sig, off, noff in ((b'PK\x03\x04', 22, 26), (b'PK\x01\x02', 24, 28)):
        i = data.find(sig)
        while i >= 0:
            n = struct.unpack_from('<H', data, i + noff)[0]
            start = i + (30 if sig == b'PK\x03\x04' else 46)
            if bytes(data[start:start + n]) == name:
                struct.pack_into('<I', data, i + off, size)
            i = data.find(sig, i + 4)
    return bytes(data)
good = bytes(build([('main.xml', '<Doc State="good"><File FileName="data/x.bin"/></Doc>'),
                    ('data/x.bin', os.urandom(20000))]))
for i in range(10):
    write('cut%d' % i, good[:len(good) * i // 10])
flipped = bytearray(good); flipped[60] ^= 0xff; write('flipped', bytes(flipped))
main = '<Doc State="bad"/>'
write('slip', bytes(build([('main.xml', main), ('../escape.bin', 'x')])))
write('absolute', bytes(build([('main.xml', main), ('/tmp/escape.bin', 'x')])))
link = zipfile.ZipInfo('data/link'); link.create_system = 3; link.external_attr = 0o120777 << 16
write('link', bytes(build([('main.xml', main), (link, '../../../../etc/passwd')])))
bomb = build([('main.xml', main)] + [('data/z%d.bin' % i, b'\0' * 1000) for i in range(40)])
for i in range(40):
    bomb = bytearray(patch_size(bomb, 'data/z%d.bin' % i, 0xFFFFFFF0))
write('bomb', bytes(bomb))
write('lying', patch_size(build([('main.xml', main), ('data/z.bin', b'\0' * (10 << 20))]), 'data/z.bin', 100))
write('nomain', bytes(build([('data/x.bin', 'x')])))
write('foreign', bytes(build([('main.xml', '<Other/>')])))
lol = '<!DOCTYPE Doc [<!ENTITY a "lollollollol">' + ''.join(
    '<!ENTITY %s "%s">' % (chr(98 + i), ('&%s;' % chr(97 + i)) * 10) for i in range(9)) + ']><Doc State="&j;"/>'
write('laughs', bytes(build([('main.xml', lol)])))
write('entity', bytes(build([('main.xml', '<!DOCTYPE Doc [<!ENTITY e SYSTEM "file:///etc/passwd">]><Doc State="&e;"/>')])))
write('attribute', bytes(build([('main.xml', '<Doc State="' + 'a' * (100 << 20) + '"/>')])))
write('nesting', bytes(build([('main.xml', '<Doc>' + '<a>' * 100000 + '</a>' * 100000 + '</Doc>')])))
write('garbage', os.urandom(5000))
)"),
                          &out, {folder}))
        << out.constData();

    // Gives the staging folder content that could be lost, so the hash comparison would notice a
    // folder that was emptied or replaced.
    WriteStagingFile(QStringLiteral("data/mine.bin"), "recorded");
    const QByteArray before = StagingEnvironment::HashTree(Staging());
    const QStringList cases = QDir(folder).entryList({QStringLiteral("*.pr")}, QDir::Files, QDir::Name);
    // Ten cut files and thirteen others. The exact count keeps the loop from passing because the
    // script wrote too few; a new case must raise it.
    ASSERT_EQ(cases.size(), 23);
    for (const QString &name : cases) {
        SCOPED_TRACE(name.toStdString());
        MessageCapture quiet;
        // Each refusal must arrive as a FileException with a text, and must also be logged.
        // Another exception type would escape this handler and fail the test.
        try {
            mManager->OpenDocument(folder + QLatin1Char('/') + name);
            ADD_FAILURE() << "opened";
        } catch (const FileException &e) {
            EXPECT_FALSE(e.GetText().isEmpty());
            EXPECT_TRUE(quiet.Texts().join('\n').contains(QStringLiteral("Open experiment file exception! System Error code = ")));
        }
        EXPECT_EQ(StagingEnvironment::HashTree(Staging()), before);
        EXPECT_EQ(BaseEntries(), QStringList{mDocument->GetName()});
        EXPECT_EQ(mDocument->mOpens, 0);
        // The opening flag has to be cleared on the exception path too, or the manager would seem
        // busy from then on.
        EXPECT_FALSE(mManager->IsOpening());
    }
    // "absolute" names /tmp/escape.bin and "slip" goes one level up, which from the document's
    // staging folder is the base folder.
    EXPECT_FALSE(QFileInfo::exists(QDir::tempPath() + QStringLiteral("/escape.bin")));
    EXPECT_FALSE(QFileInfo::exists(ZAppDocumentManager::GetStagingBaseDirectory().absoluteFilePath("escape.bin")));
}

// A save that fails at any write, or a process killed while saving, leaves the old file byte for
// byte (or the whole new one) and no temporary file.
TEST_F(ZAppDocumentManagerTest, SavesAreAtomic) {
    const QString target = mEnvironment.File(QStringLiteral("atomic.pr"));
    WriteStagingFile(QStringLiteral("data/run.bin"), "old");
    mDocument->mReferences = QStringList{QStringLiteral("data/run.bin")};
    mDocument->mState = QStringLiteral("old");
    ASSERT_TRUE(mManager->SaveDocument(target));
    const QByteArray old = ReadAll(target);
    // A mebibyte of random bytes does not compress, so the archive stays large enough to need many
    // writes.
    WriteStagingFile(QStringLiteral("data/run.bin"), RandomBytes(1 << 20, 3));
    mDocument->mState = QStringLiteral("new");

    // Saves in a forked copy of this process and returns the child's id, which the caller must
    // wait for. A limit of 0 means none. Exit code 0 is a finished save, 1 a FileException and 2 a
    // save that returned false. The child leaves through _exit, because a normal exit could run
    // destructors and remove the staging folder that the parent still uses.
    auto saveInChild = [&](rlim_t limit) {
        const pid_t child = fork();
        if (child == 0) {
            // By default, going past the file size limit kills the process. With the signal
            // ignored the write fails with an error instead, which the save has to handle.
            std::signal(SIGXFSZ, SIG_IGN);
            if (limit) {
                const rlimit fileSize{limit, limit};
                setrlimit(RLIMIT_FSIZE, &fileSize);
            }
            int code = 3;
            try {
                code = mManager->SaveDocument(target) ? 0 : 2;
            } catch (const FileException &) {
                code = 1;
            }
            _exit(code);
        }
        return child;
    };

    // Writes of 64 KiB: a limit at every multiple fails the save at each of its writes in turn.
    int failures = 0;
    // The first limit is 65536 bytes. At k = 16 it is 1048576, the size of run.bin alone, so the
    // headers and "main.xml" still do not fit; k = 17 is the first that can succeed.
    for (rlim_t k = 1; k <= 20; ++k) {
        SCOPED_TRACE(k);
        int status = 0;
        ASSERT_EQ(waitpid(saveInChild(k * 65536), &status, 0) > 0, true);
        ASSERT_TRUE(WIFEXITED(status));
        const int code = WEXITSTATUS(status);
        EXPECT_TRUE(code == 0 || code == 1) << code;
        if (code == 1) {
            ++failures;
            EXPECT_EQ(ReadAll(target), old);
        }
        // Checked after failures and after the success alike: the temporary file must be gone in
        // both cases.
        EXPECT_EQ(FolderEntries(QFileInfo(target).absolutePath()), QStringList{QStringLiteral("atomic.pr")});
        if (code == 0)
            break;
        // Reached only after a failed save, so it stops the test when the twentieth limit was
        // still too small.
        ASSERT_LT(k, 20u) << "the save never succeeded";
    }
    EXPECT_GE(failures, 15); // a mebibyte of data takes sixteen writes
    EXPECT_NE(ReadAll(target), old);

    // Killed at random moments: the target is the old file or a whole new one.
    const QString copies = mEnvironment.File(QStringLiteral("killed"));
    QDir().mkpath(copies);
    // The last limited run did save the new archive, so the old bytes are put back before the next
    // part.
    QFile::remove(target);
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(old);
    }
    QRandomGenerator random(11);
    QStringList oldOnes;
    for (int i = 0; i < 20; ++i) {
        const pid_t child = saveInChild(0);
        // Up to 0.2 seconds, so a kill may land before, during or after the save. A child that has
        // already exited keeps its id until waitpid, so the signal cannot hit another process.
        usleep(random.bounded(200000)); // a random moment to kill the save at, not a wait
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        // Content that differs from the old bytes is set aside under the round's number and judged
        // by Python after the loop.
        const QByteArray now = ReadAll(target);
        if (now != old)
            QFile::copy(target, copies + QStringLiteral("/%1.pr").arg(i));
        // Every round has to start from the old file, otherwise a new archive left by an earlier
        // round would look like this round's result.
        QFile::remove(target);
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(old);
        file.close();
        // The names start with a dot, which is why the listing has to include hidden entries.
        for (const QString &entry : FolderEntries(QFileInfo(target).absolutePath())) {
            if (entry.startsWith(QLatin1String(".atomic.pr.")))
                QFile::remove(mEnvironment.File(entry)); // a killed save may leave its own temporary file
        }
    }
    QByteArray out;
    // Each copy must pass its checksums, carry the new state and hold all 1048576 bytes of
    // run.bin, which rules out a mixture of old and new. When every kill came too early there are
    // no copies, and the script still prints "ok".
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import zipfile, sys, os
for name in sorted(os.listdir(sys.argv[1])):
    z = zipfile.ZipFile(os.path.join(sys.argv[1], name))
    assert z.testzip() is None, name
    assert b'State="new"' in z.read('main.xml'), name
    assert len(z.read('data/run.bin')) == 1 << 20, name
print('ok')
)"),
                          &out, {copies}))
        << out.constData();
    EXPECT_EQ(out.trimmed(), "ok");
}

// A file the user may not write is not saved over, though its folder would take the new archive:
// the save fails with that reason and the file keeps its bytes; a writable one is replaced.
TEST_F(ZAppDocumentManagerTest, ReadOnlyFilesAreNotSavedOver) {
    const QString target = mEnvironment.File(QStringLiteral("kept.pr"));
    mDocument->mState = QStringLiteral("old");
    ASSERT_TRUE(mManager->SaveDocument(target));
    const QByteArray old = ReadAll(target);
    mDocument->mState = QStringLiteral("new");
    ASSERT_TRUE(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    {
        // Root may write whatever the permission bits say, so the case means something only if
        // this object has made the bits count for the process.
        FilePermissionsApply permissions;
        ASSERT_TRUE(permissions.Applies()) << "root's capability to write over files could not be lowered";
        // Stays -1 when nothing is thrown, so a save that goes through shows up in the comparison
        // below.
        int code = -1;
        try {
            mManager->SaveDocument(target);
        } catch (const FileException &e) {
            code = e.GetCode();
        }
        EXPECT_EQ(code, FileException::NotWritable);
    }
    EXPECT_EQ(ReadAll(target), old);
    EXPECT_EQ(FolderEntries(QFileInfo(target).absolutePath()), QStringList{QStringLiteral("kept.pr")});
    // Only the permission changes before the second save, which shows that the refusal depended on
    // nothing else.
    ASSERT_TRUE(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    FilePermissionsApply permissions;
    ASSERT_TRUE(mManager->SaveDocument(target));
    EXPECT_NE(ReadAll(target), old);
}

// Closing removes the process's own staging folder, and the base folder only when it is empty.
TEST_F(ZAppDocumentManagerTest, ClosingRemovesOnlyItsStagingFolder) {
    const QDir base = ZAppDocumentManager::GetStagingBaseDirectory();
    // Stands for the folder of another run. While it exists the base folder is not empty and has
    // to stay.
    ASSERT_TRUE(base.mkpath(QStringLiteral("DocTest_1")));
    // Read while the manager still lives, since resetting it removes the folder.
    const QString own = Staging();
    // Destroying the manager is what closes the document; mDocument dangles from here on.
    mManager.reset();
    EXPECT_FALSE(QFileInfo::exists(own));
    EXPECT_EQ(QDir(base.absolutePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("DocTest_1")});

    QDir(base.absoluteFilePath(QStringLiteral("DocTest_1"))).removeRecursively();
    // With the neighbour gone, this manager's folder is the only one, so closing it must take the
    // base folder along.
    mManager = std::make_unique<FakeDocumentManager>();
    mManager->Initialize();
    mManager.reset();
    EXPECT_FALSE(QFileInfo::exists(base.absolutePath()));
}

// A staging base folder of the temporary folder moves to the application's data folder.
TEST(ZAppDocumentManagerStartTest, MovesTheFormerStagingBaseFolder) {
    // The fixture would have initialized a manager already, but the former folder has to be there
    // before that happens.
    StagingEnvironment environment;
    const QString former = QDir::tempPath() + QStringLiteral("/DocTest/Old document");
    ASSERT_TRUE(QDir().mkpath(former));
    FakeDocumentManager manager;
    manager.Initialize();
    EXPECT_FALSE(QFileInfo::exists(former));
    EXPECT_TRUE(ZAppDocumentManager::GetStagingBaseDirectory().exists(QStringLiteral("Old document")));
}

// At start the folders of runs that ended without removing them go: a process id that no longer
// runs. Folders of running processes, names that are no plain process id, other modules' folders
// and a link stay.
TEST(ZAppDocumentManagerStartTest, RemovesStagingFoldersOfEndedRuns) {
    StagingEnvironment environment;
    // An id that surely ended: a child that has exited and been waited for.
    const pid_t ended = ::fork();
    ASSERT_GE(ended, 0);
    if (ended == 0)
        ::_exit(0);
    // Waiting is needed: a child that has exited but was not waited for still holds its id and
    // would count as an existing process.
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);

    const QDir base = ZAppDocumentManager::GetStagingBaseDirectory();
    const QString endedFolder = QStringLiteral("DocTest_%1").arg(ended);
    // Process 1 and the parent are running. The others are no usable id of this module: with an
    // ended id of 4321 they include DocTest_04321 with its leading zero and Other_4321 with a
    // foreign prefix, while 99999999999 does not fit into 32 bits.
    const QStringList kept = {QStringLiteral("DocTest_1"), QStringLiteral("DocTest_%1").arg(::getppid()),
                              QStringLiteral("DocTest_0%1").arg(ended), QStringLiteral("DocTest_x"),
                              QStringLiteral("Other_%1").arg(ended), QStringLiteral("DocTest_99999999999")};
    for (const QString &folder : kept)
        ASSERT_TRUE(base.mkpath(folder));
    // Nested and holding a file, so removing it takes a recursive delete.
    ASSERT_TRUE(base.mkpath(endedFolder + QStringLiteral("/data/deep")));
    QFile cache(base.absoluteFilePath(endedFolder + QStringLiteral("/data/deep/Z_1_2.tmp")));
    ASSERT_TRUE(cache.open(QIODevice::WriteOnly));
    cache.write("cache");
    cache.close();
    // A link named like an ended run's folder points outside: neither it nor its target goes.
    QTemporaryDir outside;
    QFile precious(outside.filePath(QStringLiteral("precious.txt")));
    ASSERT_TRUE(precious.open(QIODevice::WriteOnly));
    precious.close();
    // The link needs an ended id of its own, as the first one's name is already taken by a real
    // folder.
    const pid_t ended2 = ::fork();
    ASSERT_GE(ended2, 0);
    if (ended2 == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(ended2, nullptr, 0), ended2);
    const QString link = QStringLiteral("DocTest_%1").arg(ended2);
    ASSERT_TRUE(QFile::link(outside.path(), base.absoluteFilePath(link)));

    MessageCapture messages;
    // Created after the capture, so that the messages of its start-up are caught.
    FakeDocumentManager manager;
    manager.Initialize();
    EXPECT_FALSE(QFileInfo::exists(base.absoluteFilePath(endedFolder)));
    for (const QString &folder : kept)
        EXPECT_TRUE(QFileInfo(base.absoluteFilePath(folder)).isDir()) << folder.toStdString();
    // Asks about the link itself; a plain existence check would follow it to the target.
    EXPECT_TRUE(QFileInfo(base.absoluteFilePath(link)).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(precious.fileName()));
    // The process's own folder is the new document's.
    EXPECT_TRUE(QFileInfo(ZModuleInstance::GetExperimentStagingPath(ZModuleInstance::Root).absolutePath()).isDir());
    // The removal must be reported with the folder's name and not happen silently.
    const QString said = messages.Texts().join(QLatin1Char('\n'));
    EXPECT_TRUE(said.contains(endedFolder)) << said.toStdString();
}
