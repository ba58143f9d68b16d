/*
 * Checks encrypted archives in both directions: those made by zip and 7z are extracted with
 * CZipArchive, and those written by CZipArchive are read by unzip, Python and 7z. Sources makes
 * the plain files, WriteOurs packs them with a password, ExtractWith unpacks an archive and
 * returns the first failure, and ExpectSameFiles compares hashes with the sources. Wrong passwords
 * and changed bytes must end in a failure and leave no false file behind.
 */
#include "ziparchive/CZipArchive.h"
#include "ziparchive/CZipException.h"

#include "ZipTestSupport.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <set>

namespace {

std::string S(const QString &path) {
    return path.toStdString();
}

// Source files of the checks: a text, a larger compressible file, an empty one and one of 19 bytes.
struct Sources {
    // The folder is deleted together with this object, so a Sources has to outlive every archive
    // and path made from it.
    QTemporaryDir dir;
    // WriteOurs adds the files in this order, so the position here is the entry index the tests
    // use: 1 is the larger file and 3 the one of 19 bytes.
    QStringList names = {"text.txt", "spectrum.bin", "empty", "nineteen.txt"};
    Sources() {
        QDir(dir.path()).mkpath("src");
        WriteWhole(Path("text.txt"), QByteArray("traditional secrets\n").repeated(50));
        WriteWhole(Path("spectrum.bin"), SpectrumLike(200000, 8));
        WriteWhole(Path("empty"), QByteArray());
        WriteWhole(Path("nineteen.txt"), "nineteen bytes long");
    }
    QString Path(const QString &name) const { return dir.filePath("src/" + name); }
};

QString WriteOurs(const Sources &sources, const QString &name, int method, const char *password) {
    const QString path = sources.dir.filePath(name);
    CZipArchive archive;
    archive.Open(S(path).c_str(), ZipOpenMode::zipCreate);
    // Password and method are set before the first file is added, as they apply to entries written
    // afterwards. Method 0 is the traditional encryption, and 1 to 3 are the AES strengths.
    archive.SetPassword(password);
    archive.SetEncryptionMethod(method);
    for (const QString &file : sources.names)
        EXPECT_TRUE(archive.AddNewFile(S(sources.Path(file)).c_str(), S(file).c_str(), -1, 7)) << Std(file);
    archive.Close();
    return path;
}

// Extracts every entry with a password; the cause of the first failure, or 0.
int ExtractWith(const QString &archivePath, const char *password, const QString &folder) {
    CZipArchive archive;
    archive.Open(S(archivePath).c_str(), ZipOpenMode::zipOpenReadOnly);
    archive.SetPassword(password);
    int cause = 0;
    for (ZIP_INDEX_TYPE i = 0; i < archive.GetCount(); ++i) {
        // Caught for each entry, so that a failure doesn't hide what the later entries would write
        // to disk.
        try {
            archive.ExtractFile(i, S(folder).c_str());
        } catch (const CZipException &e) {
            if (!cause)
                cause = e.m_iCause;
            EXPECT_EQ(std::string(e.what()).find(password), std::string::npos);  // never in a message
        }
    }
    archive.Close();
    return cause;
}

void ExpectSameFiles(const Sources &sources, const QString &folder, const QString &prefix = QString()) {
    // A file that is missing counts as an empty hash, which equals no real one, so it fails the
    // comparison instead of throwing from at(). Further files in the folder are not noticed here.
    const auto hashes = TreeHashes(folder);
    for (const QString &name : sources.names)
        EXPECT_EQ(hashes.count(prefix + name) ? hashes.at(prefix + name) : QByteArray(), Sha256(ReadWhole(sources.Path(name))))
            << Std(name);
}

} // namespace

// Runs the traditional encryption against zip, unzip and Python, with the right password, a wrong
// one and none.
TEST(CZipEncryption, TraditionalBothWays) {
    Sources sources;
    QByteArray out;
    // zip -P: deflated, stored, and from a pipe (with a data descriptor).
    ASSERT_EQ(RunTool("zip", {"-q", "-P", "Pa55", "deflated.zip", "src/text.txt", "src/spectrum.bin", "src/empty",
                              "src/nineteen.txt"}, &out, {}, sources.dir.path()), 0) << out.toStdString();
    ASSERT_EQ(RunTool("zip", {"-q", "-0", "-P", "Pa55", "stored.zip", "src/text.txt", "src/nineteen.txt"}, &out, {},
                      sources.dir.path()), 0);
    // The name "-" makes zip read its standard input, and the entry gets that same name, hence the
    // file x-piped/- below.
    ASSERT_EQ(RunTool("zip", {"-q", "-P", "Pa55", "piped.zip", "-"}, &out, ReadWhole(sources.Path("text.txt")),
                      sources.dir.path()), 0);
    for (const char *name : {"deflated.zip", "stored.zip"}) {
        SCOPED_TRACE(name);
        const QString folder = sources.dir.filePath(QString("x-") + name);
        EXPECT_EQ(ExtractWith(sources.dir.filePath(name), "Pa55", folder), 0);
        // zip stored the names with src/ in front, so they lead to the sources directly from the
        // temporary folder.
        for (const auto &[file, hash] : TreeHashes(folder))
            EXPECT_EQ(hash, Sha256(ReadWhole(sources.dir.filePath(file)))) << Std(file);
        // A wrong password (one no path or message holds): 213, or another failure where the
        // check byte matches by chance.
        const int cause = ExtractWith(sources.dir.filePath(name), "Qz8-not-it", sources.dir.filePath("wrong"));
        // One byte matches by chance once in 256 tries, so a single entry may get past the check.
        // At least one entry of the archive still has to fail.
        EXPECT_NE(cause, 0);
        // Only an entry whose check byte matches by chance and whose bytes then verify (the empty
        // one) may come out, and then it is exactly its source; nothing else is left behind.
        for (const auto &[file, hash] : TreeHashes(sources.dir.filePath("wrong"))) {
            EXPECT_EQ(file, "src/empty");
            EXPECT_EQ(hash, Sha256(ReadWhole(sources.dir.filePath(file)))) << Std(file);
        }
    }
    EXPECT_EQ(ExtractWith(sources.dir.filePath("piped.zip"), "Pa55", sources.dir.filePath("x-piped")), 0);
    EXPECT_EQ(ReadWhole(sources.dir.filePath("x-piped/-")), ReadWhole(sources.Path("text.txt")));
    {
        CZipArchive archive;
        archive.Open(S(sources.dir.filePath("stored.zip")).c_str(), ZipOpenMode::zipOpenReadOnly);
        // A missing password is reported with the same cause as a wrong one.
        EXPECT_EQ(CauseOf([&] { archive.ExtractFile(0, S(sources.dir.filePath("nopass")).c_str()); }), 213);
        archive.Close();
    }

    // Ours: unzip -P and Python's read(pwd=…) take them; the empty file stays unencrypted.
    const QString ours = WriteOurs(sources, "ours.zip", 0, "Pa55");
    EXPECT_EQ(RunTool("unzip", {"-P", "Pa55", "-t", ours}, &out), 0) << out.toStdString();
    // Gives the hash of the contents and bit 0 of the flags, which marks an encrypted entry, for
    // each name. Python ignores the password for an entry that isn't encrypted.
    const QJsonDocument python = PythonJson(R"(
import hashlib, json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    print(json.dumps({i.filename: [hashlib.sha256(z.read(i, pwd=b'Pa55')).hexdigest(), i.flag_bits & 1]
                      for i in z.infolist()}))
)", {ours});
    for (const QString &name : sources.names) {
        EXPECT_EQ(python[name][0].toString().toLatin1(), Sha256(ReadWhole(sources.Path(name)))) << Std(name);
        EXPECT_EQ(python[name][1].toInt(), name == "empty" ? 0 : 1) << Std(name);
    }
    EXPECT_EQ(ExtractWith(ours, "Pa55", sources.dir.filePath("x-ours")), 0);
    ExpectSameFiles(sources, sources.dir.filePath("x-ours"));
}

// Exchanges AES archives with 7z in both directions, then looks at the header fields of our own
// ones.
TEST(CZipEncryption, AesBothWaysWith7z) {
    Sources sources;
    QByteArray out;
    for (const char *method : {"AES128", "AES256"}) {
        SCOPED_TRACE(method);
        const QString name = QString("7z-%1.zip").arg(method);
        ASSERT_EQ(RunTool("7z", {"a", "-tzip", QString("-mem=") + method, "-pS3cr3t", name, "src"}, &out, {},
                          sources.dir.path()), 0) << out.toStdString();
        const QString folder = sources.dir.filePath("x-" + name);
        EXPECT_EQ(ExtractWith(sources.dir.filePath(name), "S3cr3t", folder), 0);
        // 7z was given the folder src, so its entries carry that prefix. The archives of WriteOurs
        // hold bare names and need none.
        ExpectSameFiles(sources, folder, "src/");
        EXPECT_NE(ExtractWith(sources.dir.filePath(name), "Qz8-not-it", sources.dir.filePath("w-" + name)), 0);
        // Stricter than with the traditional encryption: not even the empty file may come out.
        EXPECT_TRUE(TreeHashes(sources.dir.filePath("w-" + name)).empty());
    }
    for (int strength = 1; strength <= 3; ++strength) {
        SCOPED_TRACE(strength);
        const QString ours = WriteOurs(sources, QString("ours%1.zip").arg(strength), strength, "S3cr3t");
        EXPECT_EQ(RunTool("7z", {"t", "-pS3cr3t", ours}, &out), 0) << out.toStdString();
        EXPECT_EQ(RunTool("7z", {"x", "-y", "-pS3cr3t", "-o" + sources.dir.filePath(QString("by7z%1").arg(strength)), ours}, &out), 0);
        ExpectSameFiles(sources, sources.dir.filePath(QString("by7z%1").arg(strength)));
        CZipArchive archive;
        // No password is set, as the fields checked below can be read without one.
        archive.Open(S(ours).c_str(), ZipOpenMode::zipOpenReadOnly);
        // For so few bytes a stored CRC could give the contents away, while the 1000 bytes of
        // entry 0 keep theirs.
        const CZipFileHeader *small = archive.GetFileInfo(3);
        EXPECT_TRUE(small->m_bIgnoreCrc32);  // 19 bytes: AE-2, no CRC
        EXPECT_FALSE(archive.GetFileInfo(0)->m_bIgnoreCrc32);
        EXPECT_EQ(archive.GetFileInfo(1)->m_uEncryptionMethod, strength);
        archive.Close();
    }
}

// Changes one encrypted byte, which only the authentication code at the end of the data can
// reveal.
TEST(CZipEncryption, DamagedAesDataFailsAndLeavesNothing) {
    Sources sources;
    const QString ours = WriteOurs(sources, "ours.zip", 3, "S3cr3t");
    CZipArchive archive;
    archive.Open(S(ours).c_str(), ZipOpenMode::zipOpenReadOnly);
    const CZipFileHeader *small = archive.GetFileInfo(3);
    // The sum is 71 bytes from the start of the local header. It holds for this entry only:
    // nineteen.txt has 12 characters, and a salt of 16 bytes belongs to strength 3, while weaker
    // ones use shorter salts. It is worked out before Close, while the header is still there.
    const ZIP_SIZE_TYPE dataAt = small->m_uOffset + 30 + 12 + 11 + 16 + 2;  // header, name, AES record, salt, verifier
    archive.Close();
    QByteArray bytes = ReadWhole(ours);
    // The sixth byte of the encrypted data. Salt and verifier stay as they were, so the password
    // is accepted and the failure has to come from the data.
    bytes[int(dataAt) + 5] = char(bytes[int(dataAt) + 5] ^ 0x40);
    const QString damaged = sources.dir.filePath("damaged.zip");
    WriteWhole(damaged, bytes);
    archive.Open(S(damaged).c_str(), ZipOpenMode::zipOpenReadOnly);
    archive.SetPassword("S3cr3t");
    EXPECT_EQ(CauseOf([&] { archive.ExtractFile(3, S(sources.dir.filePath("out")).c_str()); }), 224);
    EXPECT_FALSE(QFileInfo::exists(sources.dir.filePath("out/nineteen.txt")));
    EXPECT_TRUE(archive.ExtractFile(0, S(sources.dir.filePath("out")).c_str()));  // the archive stays usable
    archive.Close();
}

// Turns off the early password check, so that a wrong password reaches the data. The later checks
// must then catch it for both kinds of encryption.
TEST(CZipEncryption, IgnoringThePasswordCheckStillFailsTheData) {
    Sources sources;
    for (int method : {0, 3}) {
        SCOPED_TRACE(method);
        const QString ours = WriteOurs(sources, QString("m%1.zip").arg(method), method, "right");
        CZipArchive archive;
        archive.Open(S(ours).c_str(), ZipOpenMode::zipOpenReadOnly);
        archive.SetIgnoredConsistencyChecks(CZipCentralDir::checkDecryptionVerifier | CZipCentralDir::checkDataDescriptor
                                            | CZipCentralDir::checkVolumeEntries);
        archive.SetPassword("wrong");
        // Garbage through the decompressor, a CRC that differs, or an authentication code that does.
        const int cause = CauseOf([&] { archive.ExtractFile(3, S(sources.dir.filePath("out")).c_str()); });
        // The cause of a refused password, 213, is not among these, so the check that was switched
        // off can't be what made the extraction fail. Which of the four comes depends on the
        // method and on the garbage produced.
        EXPECT_TRUE(cause == 224 || cause == 202 || cause == 201 || cause == 504) << cause;
        // Both rounds use the same output folder, so a file left by the first would show up in the
        // second as well.
        EXPECT_FALSE(QFileInfo::exists(sources.dir.filePath("out/nineteen.txt")));
        archive.Close();
    }
}
