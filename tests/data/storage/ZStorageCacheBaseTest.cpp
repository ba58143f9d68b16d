/*
 * Exercises the file behind ZDataCache: records of 12 bytes, a 4-byte flag word and an 8-byte
 * double, in a mapped file inside the staging data folder. The tests follow a cache from
 * Initialize or a first append through growth to saving its file name and count as XML attributes,
 * from which another cache opens the same file. Others use names that lead elsewhere, missing
 * files and failing growth, and check that foreign files and stored values stay as they were.
 * Destruction deletes the file by default, so tests that need it longer switch that off first.
 */
#include "data/storage/ZDataCache.h"

#include "base/PythonRunner.h"
#include "data/storage/StorageTestSupport.h"
#include "support/FileSizeLimit.h"

#include <QDateTime>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <unistd.h>

using namespace ZData::DataError;

// Adds nothing to the staging folder fixture but a suite name of its own.
class ZStorageCacheBaseTest : public StagingFolderTest {};

TEST_F(ZStorageCacheBaseTest, InitializeClampsTheRecordCount) {
    struct Case {
        unsigned count;
        unsigned bytes;
    };
    // At 12 bytes a record, the count is raised to at least 1,000 and cut to at most 50,000,000.
    // 1,001 lies just above the lower limit and gets exactly 12,012 bytes.
    const Case cases[] = {{0, 12000}, {10, 12000}, {1000, 12000}, {1001, 12012}, {60000000, 600000000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "count " << c.count);
        ZDataCache cache(false);
        ASSERT_TRUE(cache.Initialize(c.count));
        EXPECT_EQ(cache.GetMappedSize(), c.bytes);
        // The file has its full length from the start although it holds no record yet, so its size
        // says nothing about the count.
        EXPECT_EQ(QFileInfo(cache.GetAbsolutePath()).size(), c.bytes);
        EXPECT_EQ(cache.GetDataSize(), 0u);
    }
}

TEST_F(ZStorageCacheBaseTest, FilesAreNumberedInTheDataFolder) {
    ZDataCache first(false);
    ZDataCache second(false);
    ASSERT_TRUE(first.Initialize(10));
    ASSERT_TRUE(second.Initialize(10));

    // The first group is the address of the cache object in hexadecimal, the second a running
    // number. An address can recur once its object is gone, but the number moves on.
    const QRegularExpression pattern(QStringLiteral("^data/Z_([0-9a-f]{8,})_([0-9]+)\\.tmp$"));
    const QRegularExpressionMatch a = pattern.match(first.GetRelativePath());
    const QRegularExpressionMatch b = pattern.match(second.GetRelativePath());
    ASSERT_TRUE(a.hasMatch()) << first.GetRelativePath().toStdString();
    ASSERT_TRUE(b.hasMatch()) << second.GetRelativePath().toStdString();
    // The running number is shared between caches, so two initialised in a row get neighbouring
    // numbers.
    EXPECT_EQ(b.captured(2).toUInt(), a.captured(2).toUInt() + 1);
    EXPECT_EQ(a.captured(1).toULongLong(nullptr, 16), reinterpret_cast<quintptr>(&first));
    EXPECT_EQ(QFileInfo(first.GetAbsolutePath()).absolutePath(), QFileInfo(DataFolder()).absoluteFilePath());
    EXPECT_EQ(DataFiles().size(), 2);
}

TEST_F(ZStorageCacheBaseTest, GrowsAsValuesArriveAndKeepsThem) {
    ZDataCache cache(false);
    ASSERT_TRUE(cache.Initialize(10)); // room for 1,000
    // 5,000 records need 60,000 bytes against the 12,000 first mapped, so the file has to grow
    // during this loop.
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ(cache.AddData(Number(i * 0.5)), NoError) << i;
    EXPECT_EQ(cache.GetDataSize(), 5000u);
    EXPECT_GE(cache.GetMappedSize(), 5000u * 12);
    ZDataValue value;
    // 999 and 1000 are the records on either side of the first growth.
    for (unsigned i : {0u, 999u, 1000u, 4999u}) {
        ASSERT_EQ(cache.GetDataAtIndex(i, value), NoError);
        EXPECT_EQ(value.GetNumber(), i * 0.5);
    }
}

TEST_F(ZStorageCacheBaseTest, GrowingToNoMoreThanTheMappedSizeLeavesTheFileAlone) {
    ZDataCache cache(false);
    ASSERT_TRUE(cache.Initialize(1000));
    // Resizing a file to the size it already has would not show in its length, so the modification
    // time is compared as well.
    const QDateTime modified = QFileInfo(cache.GetAbsolutePath()).lastModified();
    // Requests equal to the mapped size, below it and for nothing all succeed, and none of them
    // shrinks the file.
    EXPECT_TRUE(cache.IncreaseStorageBytes(12000, 12000));
    EXPECT_TRUE(cache.IncreaseStorageBytes(600, 600));
    EXPECT_TRUE(cache.IncreaseStorageBytes(0, 0));
    EXPECT_EQ(cache.GetMappedSize(), 12000u);
    EXPECT_EQ(QFileInfo(cache.GetAbsolutePath()).size(), 12000);
    EXPECT_EQ(QFileInfo(cache.GetAbsolutePath()).lastModified(), modified);
}

TEST_F(ZStorageCacheBaseTest, SaveNamesTheFileAndOpenMapsItAgain) {
    ZDataCache cache(false);
    ASSERT_TRUE(cache.Initialize(10));
    cache.SetEpsilon(1e-6);
    cache.SetReleaseStorageOnDestroy(false); // the document keeps the file
    ASSERT_EQ(cache.AddDataRange(Numbers({1.5, -2.25, 1e300})), NoError);
    // The empty value and the excluded one after it check that flags survive reopening, and not
    // just numbers.
    ASSERT_EQ(cache.AddData(ZDataValue()), NoError);
    ASSERT_EQ(cache.AddData(Number(7, ZData::DataValueAttribute::Excluded)), NoError);

    QDomDocument document;
    QDomElement element = SavedElement(document, cache);
    EXPECT_EQ(element.attribute(QStringLiteral("FileName")), cache.GetRelativePath());
    EXPECT_EQ(element.attribute(QStringLiteral("DataCacheDataSize")),
              QStringLiteral("5")); // records, not bytes
    EXPECT_EQ(element.attribute(QStringLiteral("CacheEpsilon")).toDouble(), 1e-6);
    // The file is longer than its five records because of the room kept for more. The count
    // therefore has to come from the element.
    EXPECT_GT(QFileInfo(cache.GetAbsolutePath()).size(), 5 * 12);

    ZDataCache reopened;
    reopened.Open(element);
    EXPECT_TRUE(HasNumbers(reopened, {1.5, -2.25, 1e300, kEmpty, 7}));
    EXPECT_EQ(ReadFlags(reopened).back(), ZData::DataValueAttribute::Excluded | ZData::DataValueKind::Number);
    EXPECT_EQ(reopened.GetEpsilon(), 1e-6);
    EXPECT_EQ(reopened.GetAbsolutePath(), cache.GetAbsolutePath());
}

TEST_F(ZStorageCacheBaseTest, EpsilonDefaults) {
    // A new cache and one opened from an element without an epsilon get different defaults.
    EXPECT_EQ(ZDataCache(false).GetEpsilon(), 2.220446049250313e-16);

    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("e"));
    ZDataCache opened;
    opened.Open(element);
    EXPECT_EQ(opened.GetEpsilon(), 1e-9);
    EXPECT_EQ(opened.GetDataSize(), 0u);
    EXPECT_FALSE(opened.IsMapped());
}

TEST_F(ZStorageCacheBaseTest, FileNameWithBackslashOpensBelowTheStagingFolder) {
    ZDataCache cache(false);
    ASSERT_TRUE(cache.Initialize(10));
    cache.SetReleaseStorageOnDestroy(false);
    ASSERT_EQ(cache.AddDataRange(Numbers({4, 5})), NoError);
    QDomDocument document;
    QDomElement element = SavedElement(document, cache);
    QString name = element.attribute(QStringLiteral("FileName"));
    // On POSIX systems a backslash is an ordinary character in a file name. Without conversion the
    // whole text would name one file in the staging folder instead of a file in data.
    name.replace(QLatin1Char('/'), QLatin1Char('\\'));
    element.setAttribute(QStringLiteral("FileName"), name);

    ZDataCache reopened;
    reopened.Open(element);
    EXPECT_EQ(reopened.GetRelativePath(), cache.GetRelativePath());
    EXPECT_TRUE(HasNumbers(reopened, {4, 5}));
}

TEST_F(ZStorageCacheBaseTest, CountLargerThanTheFileHoldsIsClamped) {
    ZDataCache cache(false);
    ASSERT_TRUE(cache.Initialize(10));
    cache.SetReleaseStorageOnDestroy(false);
    ASSERT_EQ(cache.AddDataRange(Numbers({1, 2, 3})), NoError);
    QDomDocument document;
    QDomElement element = SavedElement(document, cache);
    // 4,000,000,000 records would take 48 GB. The count is cut to 12,000 / 12 = 1,000, more than
    // the three values appended but never past the end of the mapping.
    element.setAttribute(QStringLiteral("DataCacheDataSize"), QStringLiteral("4000000000"));

    ZDataCache reopened;
    reopened.Open(element);
    EXPECT_EQ(reopened.GetDataSize(), 1000u); // what 12,000 bytes hold
    ZDataValue value;
    EXPECT_EQ(reopened.GetDataAtIndex(999, value), NoError);
    EXPECT_EQ(reopened.GetDataAtIndex(1000, value), InvalidIndex);
}

// Names that would reach outside the staging folder open as a missing storage, and the files they
// name stay exactly as they were, also when values are appended afterwards.
TEST_F(ZStorageCacheBaseTest, FileNamesOutsideTheDataFolderAreRefused) {
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString victim = outside.path() + QStringLiteral("/victim.tmp");
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 24 bytes are two whole records, matching the count given below. Only the place of the
        // file, not its size, can be the reason to refuse it.
        file.write(QByteArray(24, '\x01'));
    }
    // The name lies inside the data folder, but the file it leads to does not.
    ASSERT_TRUE(QFile::link(victim, DataFolder() + QStringLiteral("/link.tmp")));
    // A second hard link is the same file as the one outside: it counts as missing.
    ASSERT_EQ(::link(QFile::encodeName(victim).constData(),
                     QFile::encodeName(DataFolder() + QStringLiteral("/hard.tmp")).constData()),
              0);
    // A linked folder next to data, with a file behind it that can be reached directly or by way
    // of data/.. in the names below.
    ASSERT_TRUE(QFile::link(outside.path(), mStaging.path() + QStringLiteral("/images/out")));
    QFile::copy(victim, mStaging.path() + QStringLiteral("/images/out/copy.tmp"));

    // The names cover an absolute path, climbs with "..", links, and the folder itself. The last
    // one only becomes a climb once its backslashes are converted, so a check made before the
    // conversion would miss it.
    const QString names[] = {victim,
                             QStringLiteral("../victim.tmp"),
                             QStringLiteral("data/../../victim.tmp"),
                             QStringLiteral("data/../images/out/copy.tmp"),
                             QStringLiteral("images/out/copy.tmp"),
                             QStringLiteral("data/link.tmp"),
                             QStringLiteral("data/hard.tmp"),
                             QStringLiteral("data/"),
                             QStringLiteral("data/.."),
                             QStringLiteral("data\\..\\..\\victim.tmp")};
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("e"));
        element.setAttribute(QStringLiteral("FileName"), name);
        element.setAttribute(QStringLiteral("DataCacheDataSize"), QStringLiteral("2"));
        {
            // The inner scope ends the cache before the outside file is examined, so the check
            // also covers what its destructor does.
            ZDataCache cache(false);
            cache.Open(element);
            EXPECT_FALSE(cache.IsMapped());
            EXPECT_EQ(cache.GetDataSize(), 0u);
            // The append has to go to a file of the cache's own in the data folder, not to the
            // refused name.
            ASSERT_EQ(cache.AddData(Number(9)), NoError);
            EXPECT_TRUE(cache.GetAbsolutePath().startsWith(DataFolder()))
                << cache.GetAbsolutePath().toStdString();
            EXPECT_NE(QFileInfo(cache.GetAbsolutePath()).fileName(), QStringLiteral("link.tmp"));
            EXPECT_NE(QFileInfo(cache.GetAbsolutePath()).fileName(), QStringLiteral("hard.tmp"));
        }
        // Growth would show in the length, since a storage file has at least 12,000 bytes. An
        // overwritten record would show in the contents.
        EXPECT_EQ(QFileInfo(victim).size(), 24);
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray(24, '\x01'));
    }
    EXPECT_TRUE(QFileInfo::exists(mStaging.path() + QStringLiteral("/images/out/copy.tmp")));
}

// A document names only files that exist: a cache whose named file is missing saves no name.
TEST_F(ZStorageCacheBaseTest, SaveNamesOnlyAnExistingFile) {
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("e"));
    element.setAttribute(QStringLiteral("FileName"), QStringLiteral("data/Z_gone_1.tmp"));
    element.setAttribute(QStringLiteral("DataCacheDataSize"), QStringLiteral("3"));
    ZDataCache cache(false);
    cache.Open(element);
    QDomElement saved = document.createElement(QStringLiteral("e"));
    cache.Save(saved);
    // QDom returns the fallback "none" only if the attribute is absent, so this shows that it was
    // written and is blank.
    EXPECT_EQ(saved.attribute(QStringLiteral("FileName"), QStringLiteral("none")), QString());
    ASSERT_EQ(cache.AddData(Number(1)), NoError);
    // Saving into the same element again replaces the blank name, now that the append has created
    // a file.
    cache.Save(saved);
    EXPECT_EQ(saved.attribute(QStringLiteral("FileName")), cache.GetRelativePath());
    EXPECT_TRUE(QFileInfo::exists(cache.GetAbsolutePath()));
}

TEST_F(ZStorageCacheBaseTest, DataFolderLinkedOutsideIsNeverWritten) {
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    // The real data folder is replaced by a link of the same name, so that a path which looks
    // inside the staging folder ends up outside it.
    ASSERT_TRUE(QDir(DataFolder()).removeRecursively());
    ASSERT_TRUE(QFile::link(outside.path(), DataFolder()));

    ZDataCache cache(false);
    EXPECT_FALSE(cache.Initialize(10));
    // The append would have to create the file itself and fails as well. The folder behind the
    // link stays empty through both attempts.
    EXPECT_EQ(cache.AddData(Number(1)), FileSystemError);
    EXPECT_TRUE(QDir(outside.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(ZStorageCacheBaseTest, MissingOrUnmappableFilesOpenEmptyAndAreKept) {
    const QString emptyFile = DataFolder() + QStringLiteral("/Z_empty_1.tmp");
    // Opening for writing creates the file, and the temporary QFile closes it at once. A file of
    // length zero cannot be mapped, which makes it the case that exists but is unusable.
    QFile(emptyFile).open(QIODevice::WriteOnly);
    struct Case {
        const char *name;
        // Whether the file is there before the cache opens, and must therefore be there
        // afterwards.
        bool exists;
    };
    const Case cases[] = {{"data/Z_missing_1.tmp", false}, {"data/Z_empty_1.tmp", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("e"));
        element.setAttribute(QStringLiteral("FileName"), QString::fromLatin1(c.name));
        element.setAttribute(QStringLiteral("DataCacheDataSize"), QStringLiteral("3"));
        {
            ZDataCache cache(false);
            cache.Open(element);
            EXPECT_FALSE(cache.IsMapped());
            EXPECT_EQ(cache.GetDataSize(), 0u);
            ZDataValue value;
            EXPECT_EQ(cache.GetDataAtIndex(0, value), InvalidIndex);
            // Neither case blocks later use: the cache starts out empty and stores the value in a
            // file that is not the one it was told to open.
            EXPECT_EQ(cache.AddData(Number(3)), NoError);
            EXPECT_TRUE(HasNumbers(cache, {3}));
        }
        const QString path = mStaging.path() + QLatin1Char('/') + QString::fromLatin1(c.name);
        // Checked after the cache is gone: the empty file must not have been deleted with it, and
        // its size, checked last, must still be zero.
        EXPECT_EQ(QFileInfo::exists(path), c.exists);
    }
    EXPECT_EQ(QFileInfo(emptyFile).size(), 0);
}

TEST_F(ZStorageCacheBaseTest, UninitialisedCacheGrowsOnFirstAppend) {
    ZDataCache cache(false);
    EXPECT_FALSE(cache.IsMapped());
    // There was no Initialize call, so the first append has to create and map the file by itself.
    ASSERT_EQ(cache.AddData(Number(1)), NoError);
    ASSERT_EQ(cache.InsertDataAtIndex(0, Number(0)), NoError);
    EXPECT_TRUE(cache.IsMapped());
    EXPECT_TRUE(HasNumbers(cache, {0, 1}));
}

TEST_F(ZStorageCacheBaseTest, FailedGrowthKeepsTheValuesAndStopsTrying) {
    ZDataCache cache(false);
    ASSERT_TRUE(cache.Initialize(1000)); // 12,000 bytes
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(cache.AddData(Number(i)), NoError);

    // 12,000 bytes are exactly what the 1,000 records fill. The next append has to enlarge the
    // file and cannot.
    FileSizeLimit limit(12000);
    EXPECT_EQ(cache.AddData(Number(1000)), FileSystemError);
    EXPECT_TRUE(cache.HasStorageFailed());
    EXPECT_EQ(cache.GetDataSize(), 1000u);
    // The old mapping must still be in use after the failure: size, count and last record are as
    // before.
    EXPECT_EQ(cache.GetMappedSize(), 12000u);
    ZDataValue value;
    ASSERT_EQ(cache.GetDataAtIndex(999, value), NoError);
    EXPECT_EQ(value.GetNumber(), 999);

    // No new attempt while the failure stands, even with room on disk again.
    limit.Lift();
    EXPECT_EQ(cache.AddData(Number(1000)), FileSystemError);
    // Index 2000 lies beyond the 1,000 records of room, so this insert needs growth too and meets
    // the same standing failure.
    EXPECT_EQ(cache.InsertDataAtIndex(2000, Number(1)), FileSystemError);
    EXPECT_EQ(cache.GetDataSize(), 1000u);

    // Clearing also ends the failed state. The 1,500 appends that follow need the growth refused
    // before.
    cache.ClearCache();
    EXPECT_FALSE(cache.HasStorageFailed());
    for (int i = 0; i < 1500; ++i)
        ASSERT_EQ(cache.AddData(Number(i)), NoError);
    EXPECT_EQ(cache.GetDataSize(), 1500u);
}

TEST_F(ZStorageCacheBaseTest, IndexesBeyondAFourGigabyteFileAreRefused) {
    ZDataCache cache(false);
    ASSERT_TRUE(cache.Initialize(10));
    // Index 400,000,000 needs 400,000,001 * 12 = 4,800,000,012 bytes, more than 32 bits can count.
    // Computed in 32 bits the size would wrap round to 505,032,716 and look possible. The file
    // keeps its 12,000 bytes, so it was not enlarged on the way to the error.
    EXPECT_EQ(cache.InsertDataAtIndex(400000000, Number(1)), FileSystemError);
    EXPECT_EQ(cache.GetDataSize(), 0u);
    EXPECT_EQ(QFileInfo(cache.GetAbsolutePath()).size(), 12000);
}

TEST_F(ZStorageCacheBaseTest, DestructionDeletesTheFileUnlessReleasedOtherwise) {
    QString deleted;
    QString kept;
    {
        ZDataCache a(false);
        ZDataCache b(false);
        ASSERT_TRUE(a.Initialize(10));
        ASSERT_TRUE(b.Initialize(10));
        // Only b gives up deleting its file; a keeps the default, so the two differ in nothing
        // else when the scope ends.
        b.SetReleaseStorageOnDestroy(false);
        deleted = a.GetAbsolutePath();
        kept = b.GetAbsolutePath();
    }
    EXPECT_FALSE(QFileInfo::exists(deleted));
    EXPECT_TRUE(QFileInfo::exists(kept));

    ZDataCache c(false);
    ASSERT_TRUE(c.Initialize(10));
    // Deletes the file while the cache object lives on and stays usable.
    c.RemoveStorage(true);
    EXPECT_FALSE(c.IsMapped());
    EXPECT_FALSE(QFileInfo::exists(c.GetAbsolutePath()));
    ASSERT_EQ(c.AddData(Number(5)), NoError); // re-created under the same name
    EXPECT_TRUE(QFileInfo::exists(c.GetAbsolutePath()));
}

TEST_F(ZStorageCacheBaseTest, CloneCopiesTheRecordsIntoItsOwnFile) {
    ZDataCache cache(false);
    ASSERT_TRUE(cache.Initialize(10));
    // Epsilon and offset belong to this cache and are not cloned: the copy reads 1 to 4 without
    // the 100 and has the epsilon of a new cache.
    cache.SetEpsilon(0.5);
    cache.OffsetValues(100);
    ASSERT_EQ(cache.AddDataRange(Numbers({1, 2, 3})), NoError);
    // The preview value checks that the clone takes over flags: it has four values, three of them
    // non-preview.
    ASSERT_EQ(cache.AddData(Number(4, ZData::DataValueAttribute::Preview)), NoError);

    std::unique_ptr<IDataStorage> copy = cache.Clone();
    ASSERT_TRUE(copy);
    auto *clone = dynamic_cast<ZDataCache *>(copy.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone->GetAbsolutePath(), cache.GetAbsolutePath());
    EXPECT_TRUE(HasNumbers(*clone, {1, 2, 3, 4})); // a new storage's offset
    EXPECT_EQ(clone->GetNonPreviewDataSize(), 3u);
    EXPECT_EQ(clone->GetEpsilon(), 2.220446049250313e-16);
    // A change to the source must not show in the clone, which it would if both used one file.
    ASSERT_EQ(cache.ModifyDataAtIndex(0, Number(9)), NoError);
    EXPECT_TRUE(HasNumbers(*clone, {1, 2, 3, 4}));
}

// The cache file is the packed records themselves: numpy reads it as (flag word, double) pairs.
TEST_F(ZStorageCacheBaseTest, SavedFileReadsAsPackedRecordsInNumpy) {
    ZDataCache cache(false);
    ASSERT_TRUE(cache.Initialize(10));
    cache.SetReleaseStorageOnDestroy(false);
    // The values span what a double can hold: 0.1 has no exact binary form, and the next two are
    // very small and very large. The flag word of 42 is zero, which checks that its number is
    // written all the same.
    const double numbers[] = {0.1, -3.5e-300, 1e308, 42};
    const unsigned flags[] = {0x1, 0x401, 0x20001, 0x0};
    for (int i = 0; i < 4; ++i) {
        ZDataValue value(0u, numbers[i]);
        value.SetFlags(flags[i]);
        ASSERT_EQ(cache.AddData(value), NoError);
    }
    QDomDocument document;
    SavedElement(document, cache);

    // The dtype has no padding, so a record is 4 + 8 = 12 bytes, little-endian. The count is
    // passed in because the file has room beyond its four records. %r prints a double so that it
    // reads back exactly, which allows the comparison by equality below.
    const QString script = QStringLiteral(
        "import sys, numpy\n"
        "r = numpy.fromfile(sys.argv[1], dtype=[('f','<u4'),('v','<f8')], count=int(sys.argv[2]))\n"
        "print(' '.join('%d:%r' % (f, float(v)) for f, v in zip(r['f'], r['v'])))\n");
    QByteArray output;
    ASSERT_TRUE(RunPython(script, &output, {cache.GetAbsolutePath(), QStringLiteral("4")}))
        << output.toStdString();
    // Each field has the form flag:number and is taken apart at the colon.
    const QStringList fields = QString::fromUtf8(output).trimmed().split(QLatin1Char(' '));
    ASSERT_EQ(fields.size(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(fields[i].toStdString());
        EXPECT_EQ(fields[i].section(QLatin1Char(':'), 0, 0).toUInt(), flags[i]);
        EXPECT_EQ(fields[i].section(QLatin1Char(':'), 1).toDouble(), numbers[i]);
    }
}

// A growing cache keeps its records where they are until its address range is full, then moves
// once; across both, and after a reopen and more appends, the file holds every record in order.
TEST_F(ZStorageCacheBaseTest, GrowthInPlaceAndBeyondKeepsEveryRecord) {
    // Appends the records from up to but not including to in blocks of 10,000. A number depends on
    // its index alone, so the checks at the end can compute it again, and multiples of 0.25 of
    // this size are exact in a double. A failed assertion leaves only the lambda, not the test.
    auto append = [](ZDataCache &cache, unsigned from, unsigned to) {
        for (unsigned first = from; first < to; first += 10000) {
            QVector<ZDataValue> block;
            for (unsigned i = first; i < std::min(to, first + 10000); ++i)
                block.append(Number(i * 0.25 - 7));
            ASSERT_EQ(cache.AddDataRange(block), NoError) << first;
        }
    };
    QDomDocument document;
    // Declared outside the scope because it carries the file name and count from the first cache
    // to the second.
    QDomElement element;
    {
        ZDataCache cache(false);
        ASSERT_TRUE(cache.Initialize(1000));
        cache.SetReleaseStorageOnDestroy(false);
        // With no record stored yet, the end of the data is also the start of the mapping.
        const uchar *start = cache.GetDataEnd();
        append(cache, 0, 200000); // grows 12 kB to 4.8 MB in place
        // 200,000 records of 12 bytes are 2,400,000 bytes. The end lies exactly that far from the
        // old start only if the mapping did not move while it grew.
        EXPECT_EQ(cache.GetDataEnd(), start + 2400000);
        // The records may move here, so start is not used after this call.
        ASSERT_TRUE(cache.IncreaseStorageBytes(40000000, 40000000)); // past the range first mapped
        EXPECT_EQ(cache.GetMappedSize(), 40000000u);
        append(cache, 200000, 300000);
        element = SavedElement(document, cache);
    }
    ZDataCache reopened;
    reopened.Open(element);
    ASSERT_EQ(reopened.GetDataSize(), 300000u);
    // The reopened cache has to go on at index 300,000: a wrong count would shift all later
    // records against the expected numbers.
    append(reopened, 300000, 600000);

    // numpy reads the file without the cache's own code. It lists up to five indexes whose number
    // is wrong or whose flag word differs from that of the first record, so an empty list means
    // that all match.
    const QString script = QStringLiteral(
        "import sys, numpy\n"
        "n = int(sys.argv[2])\n"
        "r = numpy.fromfile(sys.argv[1], dtype=[('f','<u4'),('v','<f8')], count=n)\n"
        "want = numpy.arange(n) * 0.25 - 7\n"
        "bad = numpy.flatnonzero((r['v'] != want) | (r['f'] != r['f'][0]))\n"
        "print(len(r), bad[:5].tolist())\n");
    QByteArray output;
    // The cache is still open at this point, so the records it appended must already be visible in
    // the file to another process.
    ASSERT_TRUE(RunPython(script, &output, {reopened.GetAbsolutePath(), QStringLiteral("600000")}))
        << output.toStdString();
    EXPECT_EQ(output.trimmed().toStdString(), "600000 []");
    // Reads the same 600,000 records through the cache as well, so that file and mapping are both
    // compared with the formula.
    EXPECT_TRUE(HasNumbers(reopened, [] {
        std::vector<double> all;
        for (unsigned i = 0; i < 600000; ++i)
            all.push_back(i * 0.25 - 7);
        return all;
    }()));
}
