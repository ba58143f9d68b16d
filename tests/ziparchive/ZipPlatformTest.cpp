/*
 * Checks the layer between the archive library and the system: temporary files, times, folders and
 * attributes on disk, then the translation of attributes, separators and text between platforms,
 * and last the path and string classes. The disk tests work mostly in a temporary folder that is
 * deleted with its object, and their steps build on each other, so a file made early in a test is
 * changed, read and removed by later lines. Failures are checked in both forms the library uses, a
 * return value and a CZipException with a cause number.
 */
#include "ziparchive/CZipException.h"
#include "ziparchive/CZipPathComponent.h"
#include "ziparchive/CZipString.h"
#include "ziparchive/ZipCompatibility.h"
#include "ziparchive/ZipPlatform.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

static bool WriteFileForTest(const std::string &path) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite("abc", 1, 3, f) == 3;
    // fclose stands first so that the file is closed even after a short write. The three bytes are
    // the size that GetFileSize is later expected to report.
    return std::fclose(f) == 0 && ok;
}

TEST(ZipPlatform, TemporaryNames) {
    const CZipString name = ZipPlatform::GetTmpFileName();
    // The eight fixed characters and six varying ones make the 14 below. The file exists as soon
    // as the name is returned, so whoever asks for a name also has to remove the file.
    ASSERT_EQ(name.compare(0, 8, "/tmp/zar"), 0) << name;
    EXPECT_EQ(name.size(), 14u);
    EXPECT_EQ(ZipPlatform::FileExists(name.c_str()), 1);
    EXPECT_NE(ZipPlatform::GetTmpFileName(), name);
    ZipPlatform::RemoveFile(name.c_str());

    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "//";
    const CZipString inFolder = ZipPlatform::GetTmpFileName(folder.c_str());
    // The last nine characters are "zar" and the six varying ones. What remains must end in one
    // slash although the folder was given with two.
    EXPECT_EQ(inFolder.substr(0, inFolder.size() - 9), dir.path().toStdString() + "/") << inFolder;

    // More than the device holds: no name and no file.
    EXPECT_TRUE(ZipPlatform::GetTmpFileName(folder.c_str(), ~0ULL >> 1).empty());
    // The one file left is from the successful call above.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

TEST(ZipPlatform, FileTimes) {
    ZipPlatform::FILETIME ft;
    // The times taken before and after bracket the converted value, because the current second may
    // change in between.
    const time_t before = time(nullptr);
    ZipPlatform::ConvertTimeToFileTime(0, ft);  // 0 means now
    time_t back = 0;
    EXPECT_TRUE(ZipPlatform::ConvertFileTimeToTime(ft, back));
    EXPECT_GE(back, before);
    EXPECT_LE(back, time(nullptr));

    ZipPlatform::ConvertTimeToFileTime(1, ft);
    const unsigned long long value = (static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    // A FILETIME counts steps of 100 nanoseconds from 1601. The Unix epoch is 116444736000000000
    // in that count, and one second adds 10000000.
    EXPECT_EQ(value, 116444736010000000ULL);

    // The epoch itself converts to 0, which is reported as failure, just like the empty FILETIME
    // below. The cast keeps the low 32 bits and the shift supplies the high ones.
    ft.dwLowDateTime = std::uint32_t(116444736000000000ULL);
    ft.dwHighDateTime = std::uint32_t(116444736000000000ULL >> 32);
    EXPECT_FALSE(ZipPlatform::ConvertFileTimeToTime(ft, back));
    EXPECT_EQ(back, 0);
    ft = {};
    // A value other than 0 shows that a failed conversion overwrites the result.
    back = 5;
    EXPECT_FALSE(ZipPlatform::ConvertFileTimeToTime(ft, back));
    EXPECT_EQ(back, 0);
}

TEST(ZipPlatform, FilesFoldersAttributes) {
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    const std::string deep = root + "/a/b/c/";
    EXPECT_TRUE(ZipPlatform::ForceDirectory(deep.c_str()));
    // FileExists has three answers: -1 for a folder, 1 for a file and 0 for nothing. Used as a
    // plain condition, it would take a folder for a file.
    EXPECT_EQ(ZipPlatform::FileExists((root + "/a/b/c").c_str()), -1);
    EXPECT_TRUE(ZipPlatform::ForceDirectory((root + "/a/b").c_str()));  // already there

    const std::string file = root + "/a/f.txt";
    ASSERT_TRUE(WriteFileForTest(file));
    EXPECT_EQ(ZipPlatform::FileExists(file.c_str()), 1);
    EXPECT_EQ(ZipPlatform::FileExists((root + "/none").c_str()), 0);
    ZIP_SIZE_TYPE size = 0;
    EXPECT_TRUE(ZipPlatform::GetFileSize(file.c_str(), size));
    EXPECT_EQ(size, 3u);
    EXPECT_FALSE(ZipPlatform::GetFileSize((root + "/none").c_str(), size));

    // 06755 is 0755 with set-user-id and set-group-id. Only those two are dropped on reading; the
    // regular file type, 0100000, stays in the result.
    ASSERT_EQ(chmod(file.c_str(), 06755), 0);
    std::uint32_t attributes = 0;
    ASSERT_TRUE(ZipPlatform::GetFileAttr(file.c_str(), attributes));
    EXPECT_EQ(attributes, 0100755u);  // no set-id or sticky bits
    EXPECT_FALSE(ZipPlatform::GetFileAttr((root + "/none").c_str(), attributes));
    EXPECT_TRUE(ZipPlatform::SetFileAttr(file.c_str(), 0444));

    // The order is modified, created, accessed. The creation time is passed as 0 and is afterwards
    // only checked to be positive.
    EXPECT_TRUE(ZipPlatform::SetFileTimes(file.c_str(), 1000000000, 0, 1100000000));
    time_t modified = 0, created = 0, accessed = 0;
    EXPECT_TRUE(ZipPlatform::GetFileTimes(file.c_str(), &modified, &created, &accessed));
    EXPECT_EQ(modified, 1000000000);
    EXPECT_EQ(accessed, 1100000000);
    EXPECT_GT(created, 0);
    EXPECT_FALSE(ZipPlatform::GetFileTimes((root + "/none").c_str(), &modified));
    EXPECT_GT(modified, 1100000000);  // the current time

    // A read-only file is made writable first only when asked (root could unlink it anyway).
    EXPECT_TRUE(ZipPlatform::RemoveFile(file.c_str(), true, ZipPlatform::fomRemoveReadOnly));
    // The file is already gone. The same failure gives false when the second argument is false and
    // an exception when it is true.
    EXPECT_FALSE(ZipPlatform::RemoveFile(file.c_str(), false));
    try {
        ZipPlatform::RemoveFile(file.c_str(), true);
        FAIL() << "no exception";
    } catch (const CZipException &e) {
        EXPECT_EQ(e.m_iCause, 218);
    }
    try {
        ZipPlatform::RenameFile(file.c_str(), (root + "/g").c_str(), true);
        FAIL() << "no exception";
    } catch (const CZipException &e) {
        EXPECT_EQ(e.m_iCause, 219);
        // The exception names the source of the rename, not the target.
        EXPECT_EQ(e.m_szFileName, file);
    }
    EXPECT_GT(ZipPlatform::GetDeviceFreeSpace(root.c_str()), 0u);
    EXPECT_EQ(ZipPlatform::GetDeviceFreeSpace((root + "/none").c_str()), 0u);
}

TEST(ZipCompatibility, AttributesBetweenSystems) {
    struct Case { std::uint32_t unixMode, internal, back; };
    // The way back is lossy, so the third column differs from the first: 0644 returns as 0664, and
    // 0755 loses its execute bits. For 0600 the hidden bit 0x02 joins the archive bit 0x20, and
    // hidden then takes away all access for others, giving 0620.
    const Case cases[] = {
        {0100644, 0x20, 0100664},   // archive
        {040755, 0x10, 040775},     // directory
        {0100444, 0x21, 0100444},   // read-only
        {0100600, 0x22, 0100620},   // hidden: nobody else may read it
        {0100755, 0x00, 0100664},   // executable: not archive
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.unixMode);
        EXPECT_EQ(ZipCompatibility::GetAsInternalAttributes(c.unixMode, ZipCompatibility::zcUnix), c.internal);
        EXPECT_EQ(ZipCompatibility::ConvertToSystem(c.internal, ZipCompatibility::zcDosFat, ZipCompatibility::zcUnix),
                  c.back);
    }
    // With the same system on both sides the value passes through unchanged.
    EXPECT_EQ(ZipCompatibility::ConvertToSystem(0100644, 3, 3), 0100644u);
    EXPECT_EQ(ZipCompatibility::ConvertToSystem(0x37, 0, 7), 0x11u);  // only read-only and directory
    EXPECT_EQ(ZipCompatibility::ConvertToSystem(0x37, 30, 3), 0x37u);  // beyond the known systems
    EXPECT_EQ(ZipCompatibility::GetAsInternalAttributes(0x37, 21), 0x37u);

    for (int code = 0; code <= 21; ++code) {
        const bool supported = code == 0 || code == 3 || code == 6 || code == 7 || code == 11 || code == 15 || code == 20;
        EXPECT_EQ(ZipCompatibility::IsPlatformSupported(code), supported) << code;
    }
    try {
        // Code 10 lies among the known systems but is not supported, so it throws, whereas a code
        // beyond them, such as 30 above, leaves the attributes as they are.
        ZipCompatibility::ConvertToSystem(0100644, 3, 10);
        FAIL() << "no exception";
    } catch (const CZipException &e) {
        EXPECT_EQ(e.m_iCause, 220);
    }
    // 65001 is the number of UTF-8.
    EXPECT_EQ(ZipCompatibility::GetDefaultNameCodePage(3), 65001u);
    EXPECT_EQ(ZipCompatibility::GetDefaultNameCodePage(11), 1u);
    EXPECT_EQ(ZipCompatibility::GetDefaultNameCodePage(6), 0u);
    EXPECT_EQ(ZipCompatibility::GetDefaultCommentCodePage(20), 65001u);
    EXPECT_EQ(ZipCompatibility::GetDefaultPasswordCodePage(0), 0u);
}

TEST(ZipCompatibility, SeparatorsAndBuffers) {
    CZipString path = "a\\b/c\\d";
    // The result counts the separators replaced: two backslashes here, not the slash that was
    // already right.
    EXPECT_EQ(ZipCompatibility::SlashBackslashChg(path, false), 2);
    EXPECT_EQ(path, "a/b/c/d");
    ZipCompatibility::NormalizePathSeparators(path, 11);
    EXPECT_EQ(path, "a\\b\\c\\d");
    ZipCompatibility::NormalizePathSeparators(path, 3);
    EXPECT_EQ(path, "a/b/c/d");

    CZipAutoBuffer buffer;
    ZipCompatibility::ConvertStringToBuffer("caf\xc3\xa9", buffer, 65001);
    // The accented letter takes two bytes in UTF-8, so 3 + 2 = 5, and no terminating zero is
    // counted.
    EXPECT_EQ(buffer.GetSize(), 5u);
    CZipString text;
    ZipCompatibility::ConvertBufferToString(text, buffer, 1);
    EXPECT_EQ(text, "caf\xc3\xa9");
}

TEST(CZipPathComponent, SplitsPaths) {
    struct Case { const char *path, *prefix, *folder, *title, *ext, *noDrive; };
    // Only the last dot starts the extension, and only a forward slash divides folders, so
    // "server\share" stays one title. Prefixes are cut off first: after "\\?\UNC\" the rest,
    // "x/y.z", is split as usual. A trailing slash gives a folder with an empty title, and
    // GetNoDrive drops that slash.
    const Case cases[] = {
        {"/a/b.tar.gz", "", "/a", "b.tar", "gz", "/a/b.tar.gz"},
        {"\\\\server\\share", "\\\\", "", "server\\share", "", "server\\share"},
        {"\\\\?\\UNC\\x/y.z", "\\\\?\\UNC\\", "x", "y", "z", "x/y.z"},
        {"\\\\?\\c", "\\\\?\\", "", "c", "", "c"},
        {"name", "", "", "name", "", "name"},
        {"dir/", "", "dir", "", "", "dir"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        CZipPathComponent component(c.path);
        EXPECT_EQ(component.GetPrefix(), c.prefix);
        EXPECT_EQ(component.GetFileDrive(), "");
        EXPECT_EQ(component.GetFilePath(), c.folder);
        EXPECT_EQ(component.GetFileTitle(), c.title);
        EXPECT_EQ(component.GetFileExt(), c.ext);
        EXPECT_EQ(component.GetNoDrive(), c.noDrive);
    }
}

TEST(CZipString, ComparisonsAndAscii) {
    const CZipString a = "Main.xml";
    // GetCZipStrCompFunc returns a pointer to a member function, chosen by its flags; a true first
    // flag makes case count. The parentheses around a.* are required because a call binds more
    // tightly.
    EXPECT_EQ((a.*GetCZipStrCompFunc(true, false))("Main.xml"), 0);
    EXPECT_NE((a.*GetCZipStrCompFunc(true, false))("main.xml"), 0);
    EXPECT_EQ((a.*GetCZipStrCompFunc(false, false))("MAIN.XML"), 0);
    EXPECT_NE((a.*GetCZipStrCompFunc(true, true))("main.xml"), 0);
    EXPECT_EQ((a.*GetCZipStrCompFunc(false, true))("mAIN.xml"), 0);
    // Only the sign has a meaning: 'l' sorts before 'm'.
    EXPECT_LT((a.*GetCZipStrCompFunc(true, false))("Main.xmm"), 0);

    EXPECT_TRUE(ZipArchiveLib::IsStringAscii(""));
    EXPECT_TRUE(ZipArchiveLib::IsStringAscii("plain/name.txt"));
    EXPECT_FALSE(ZipArchiveLib::IsStringAscii("caf\xc3\xa9"));

    CZipString trimmed = "//a/b//";
    // The argument is a set of characters, not a prefix. Trimming stops at the first other
    // character, so the inner slash stays, and a string made only of such characters becomes
    // empty.
    trimmed.TrimLeft("/\\");
    trimmed.TrimRight("/\\");
    EXPECT_EQ(trimmed, "a/b");
    trimmed = "///";
    trimmed.TrimRight("/");
    EXPECT_EQ(trimmed, "");
}
