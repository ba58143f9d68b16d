/*
 * Exercises the lowest layer of the archive code without any archive: the byte buffer, the
 * exception type, and the files on disk and in memory. Each test builds its own objects, so the
 * tests do not depend on each other's order. Within a test the steps do build on each other,
 * because the position, length and allocation left by one step are what the next one checks.
 * Failures are expected as CZipException, whose m_iCause holds either an errno value or a code
 * such as 201 or 505.
 */
#include "ziparchive/CZipAutoBuffer.h"
#include "ziparchive/CZipException.h"
#include "ziparchive/CZipFile.h"
#include "ziparchive/CZipMemFile.h"

#include "ZipTestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <vector>

TEST(CZipAutoBuffer, AllocatesCopiesAndReleases) {
    CZipAutoBuffer buffer(8, true);
    ASSERT_TRUE(buffer.IsAllocated());
    EXPECT_EQ(buffer.GetSize(), 8u);
    EXPECT_EQ(std::memcmp(buffer.GetBuffer(), "\0\0\0\0\0\0\0\0", 8), 0);

    std::memcpy(buffer.GetBuffer(), "abcdefgh", 8);
    char *const before = buffer.GetBuffer();
    buffer.Allocate(8, false);  // same size: same bytes
    EXPECT_EQ(buffer.GetBuffer(), before);
    EXPECT_EQ(std::memcmp(buffer.GetBuffer(), "abcdefgh", 8), 0);
    buffer.Allocate(8, true);  // zero fills even at the same size
    EXPECT_EQ(buffer[0], 0);

    std::memcpy(buffer.GetBuffer(), "abcdefgh", 8);
    CZipAutoBuffer copy;
    copy = buffer;
    EXPECT_EQ(copy.GetSize(), 8u);
    EXPECT_EQ(std::memcmp(copy.GetBuffer(), "abcdefgh", 8), 0);
    // Different addresses prove a deep copy. With a shared block, releasing buffer below would
    // leave copy pointing at freed memory.
    EXPECT_NE(copy.GetBuffer(), buffer.GetBuffer());

    buffer.Allocate(0);
    EXPECT_FALSE(buffer.IsAllocated());
    copy = buffer;  // a buffer without data copies as empty
    EXPECT_FALSE(copy.IsAllocated());
    EXPECT_EQ(copy.GetSize(), 0u);
}

TEST(CZipException, CarriesCauseFileAndErrno) {
    // Set right before construction, because the exception has to pick errno up by itself; it is
    // not passed in.
    errno = ENOENT;
    const CZipException e(CZipException::badZipFile, "a.zip");
    EXPECT_EQ(e.m_iCause, 201);
    EXPECT_EQ(e.m_szFileName, "a.zip");
    EXPECT_EQ(e.m_iSystemError, ENOENT);
    EXPECT_NE(std::string(e.what()).find("201"), std::string::npos);
}

TEST(CZipFile, ReadsWritesSeeksAndSizes) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("f.bin").toStdString();
    CZipFile file;
    EXPECT_TRUE(file.IsClosed());
    EXPECT_FALSE(file.Open(path.c_str(), CZipFile::modeRead, false));  // does not exist
    // The last argument of Open decides how a failure is reported: false gives a false return as
    // above, true an exception whose cause is the errno itself.
    try {
        file.Open(path.c_str(), CZipFile::modeRead, true);
        FAIL() << "no exception";
    } catch (const CZipException &e) {
        EXPECT_EQ(e.m_iCause, ENOENT);
        EXPECT_EQ(e.m_szFileName, path);
    }

    ASSERT_TRUE(file.Open(path.c_str(), CZipFile::modeReadWrite | CZipFile::modeCreate, false));
    EXPECT_EQ(file.GetFilePath(), path);
    file.Write("hello world", 11);
    EXPECT_EQ(file.GetLength(), 11u);
    EXPECT_EQ(file.GetPosition(), 11u);
    file.Seek(6, CZipFile::begin);
    // Position 6 of 11 leaves 5 bytes. The zeroed array terminates them, since Read adds no
    // terminator that EXPECT_STREQ could rely on.
    char text[32] = {};
    EXPECT_EQ(file.Read(text, 32), 5u);  // a short read at the end is no error
    EXPECT_STREQ(text, "world");
    EXPECT_EQ(file.Read(text, 0), 0u);
    file.SetLength(5);
    EXPECT_EQ(file.GetLength(), 5u);
    file.Flush();
    file.Close();
    EXPECT_TRUE(file.IsClosed());
    EXPECT_TRUE(file.GetFilePath().empty());

    // Reopening without truncation keeps the content; with it, the file is emptied.
    ASSERT_TRUE(file.Open(path.c_str(), CZipFile::modeReadWrite | CZipFile::modeNoTruncate, false));
    EXPECT_EQ(file.GetLength(), 5u);
    // The file is still open from the step before, so this also shows that Open may be called
    // again without Close.
    ASSERT_TRUE(file.Open(path.c_str(), CZipFile::modeWrite | CZipFile::modeCreate, false));
    EXPECT_EQ(file.GetLength(), 0u);
}

TEST(CZipFile, FullDeviceThrowsItsErrno) {
    // On Linux this device opens normally but fails writes with ENOSPC, so the error has to come
    // out of Write itself.
    CZipFile file("/dev/full", CZipFile::modeWrite);
    std::vector<char> data(100000, 'x');
    try {
        file.Write(data.data(), unsigned(data.size()));
        FAIL() << "a write to a full device succeeded";
    } catch (const CZipException &e) {
        EXPECT_EQ(e.m_iCause, ENOSPC);
        EXPECT_EQ(e.m_szFileName, "/dev/full");
    }
}

TEST(CZipMemFile, GrowsReadsAndSeeks) {
    CZipMemFile file(1024);
    // Without a buffer the file counts as closed, and Open with a path does not change that. The
    // first Write allocates, in steps of the 1024 bytes given above.
    EXPECT_TRUE(file.IsClosed());
    EXPECT_FALSE(file.Open("x", 0, false));
    EXPECT_FALSE(file.HasFilePath());
    file.Write("abcdef", 6);
    EXPECT_FALSE(file.IsClosed());
    EXPECT_EQ(file.GetLength(), 6u);
    EXPECT_EQ(file.GetBufferSize(), 1024u);
    file.Seek(2, CZipAbstractFile::begin);
    char out[8] = {};
    EXPECT_EQ(file.Read(out, 8), 4u);
    EXPECT_STREQ(out, "cdef");
    EXPECT_EQ(file.Read(out, 8), 0u);

    // 10 bytes beyond the end: the buffer grows, the data does not.
    EXPECT_EQ(file.Seek(10, CZipAbstractFile::end), 16u);
    EXPECT_EQ(file.GetLength(), 6u);
    EXPECT_EQ(file.Seek(3000, CZipAbstractFile::begin), 3000u);
    // 3000 bytes need three steps of 1024, hence 3072.
    EXPECT_EQ(file.GetBufferSize(), 3072u);  // whole steps
    EXPECT_EQ(file.Seek(-1, 7), 3000u);  // an unknown origin keeps the position

    // Each case lands on -1: the length is 6, so -7 from the end misses by one byte, and -3001
    // does so from position 3000. The last case therefore also needs the failed seeks before it to
    // leave the position alone.
    for (auto [offset, from] : {std::pair<long long, int>{-1, CZipAbstractFile::begin},
                                {-7, CZipAbstractFile::end},
                                {-3001, CZipAbstractFile::current}}) {
        try {
            file.Seek(offset, from);
            ADD_FAILURE() << "seek before the start succeeded";
        } catch (const CZipException &e) {
            EXPECT_EQ(e.m_iCause, 505);
            EXPECT_TRUE(e.m_szFileName.empty());
        }
    }

    // Not negative, but seeking past the end grows the buffer, and this much cannot be allocated.
    EXPECT_EQ(CauseOf([&] { file.Seek(ZIP_FILE_SIZE(1) << 62, CZipAbstractFile::begin); }), 505);

    file.SetLength(2);  // shorter: the position moves there
    EXPECT_EQ(file.GetPosition(), 2u);
    EXPECT_EQ(file.GetLength(), 2u);
    file.SetLength(5000);  // longer than the buffer: it grows, the position stays
    EXPECT_EQ(file.GetPosition(), 2u);
    EXPECT_EQ(file.GetLength(), 5000u);

    file.Close();
    EXPECT_TRUE(file.IsClosed());
    EXPECT_EQ(file.GetLength(), 0u);
    try {
        file.Write("x", 1);  // the grow-by step is gone with the buffer
        FAIL() << "no exception";
    } catch (const CZipException &e) {
        EXPECT_EQ(e.m_iCause, 505);
    }
}
