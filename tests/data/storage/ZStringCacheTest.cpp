/*
 * Checks a cache that holds texts in memory and mirrors them as records in a file. A test edits
 * the cache, then compares the texts read back through Texts, or the raw file against bytes built
 * with Record and Utf16. Opening goes the other way: DocumentWithFile writes hand-made bytes, and
 * a new cache reads them through a document element that gives the file name and the record count.
 * A record is four bytes of flags, four bytes of text length in bytes, then the UTF-16 text
 * without a terminator.
 */
#include "data/storage/ZStringCache.h"

#include "data/storage/StorageTestSupport.h"

#include <QDomDocument>
#include <QFile>

#include <cstring>
#include <random>

using namespace ZData::DataError;

namespace {

// Empty values come back as "<empty>", so a filled gap shows up in a comparison and in its failure
// message. Uses EXPECT because the ASSERT macros can't be used in a function that returns a value.
QStringList Texts(const IDataStorage &storage) {
    QStringList texts;
    for (unsigned i = 0; i < storage.GetDataSize(); ++i) {
        ZStringValue text;
        EXPECT_EQ(storage.GetDataAtIndex(i, text), NoError);
        texts << (text.IsEmpty() ? QStringLiteral("<empty>") : text.GetString());
    }
    return texts;
}

// The length is passed separately from the text, so a test can also build a record whose length is
// a lie. Both numbers are copied in the machine's byte order. Record(2, 4, Utf16("bc")) is 8 + 4 =
// 12 bytes.
QByteArray Record(quint32 flags, qint32 length, const QByteArray &text) {
    QByteArray record(8, '\0');
    std::memcpy(record.data(), &flags, 4);
    std::memcpy(record.data() + 4, &length, 4);
    return record + text;
}

// Two bytes per UTF-16 unit, without the terminating null. The QByteArray constructor copies the
// bytes, so the result doesn't depend on text staying alive.
QByteArray Utf16(const QString &text) {
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

} // namespace

class ZStringCacheTest : public StagingFolderTest {
protected:
    void SetUp() override {
        StagingFolderTest::SetUp();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a cache
        // that failed to initialize.
        ASSERT_TRUE(mCache.Initialize(10));
    }

    // The file may be longer than its records, so callers compare just the first expected.size()
    // bytes of the result.
    QByteArray FileBytes() {
        QFile file(mCache.GetAbsolutePath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    // A document element naming a file in the data folder that holds bytes.
    QDomElement DocumentWithFile(QDomDocument &document, const QByteArray &bytes, int count) {
        // The file is closed when this local object is destroyed on return, so the bytes are
        // written out before the caller opens a cache on them.
        QFile file(DataFolder() + QStringLiteral("/Z_texts_1.tmp"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        QDomElement element = document.createElement(QStringLiteral("e"));
        element.setAttribute(QStringLiteral("FileName"), QStringLiteral("data/Z_texts_1.tmp"));
        // The count is independent of bytes: a test can announce fewer records than the file
        // holds, or more.
        element.setAttribute(QStringLiteral("DataCacheDataSize"), QString::number(count));
        return element;
    }

    // With false, empty values at the end are trimmed; the trimming test compares both settings.
    ZStringCache mCache{false};
};

TEST_F(ZStringCacheTest, InsertPastTheEndFillsAndMirrorsTheRecords) {
    ASSERT_EQ(mCache.InsertDataAtIndex(3, ZStringValue(QStringLiteral("x"))), NoError);
    EXPECT_EQ(Texts(mCache), (QStringList{"<empty>", "<empty>", "<empty>", "x"}));
    EXPECT_EQ(mCache.GetDataSize(), 4u);
    // Three empty records of 8 bytes and one of 8 + 2 make 34 bytes. Empty values carry flags 0
    // and length 0, while a text carries flags 2.
    const QByteArray expected =
        Record(0, 0, {}) + Record(0, 0, {}) + Record(0, 0, {}) + Record(2, 2, Utf16(QStringLiteral("x")));
    EXPECT_EQ(FileBytes().left(expected.size()), expected);
}

TEST_F(ZStringCacheTest, EmptyTextsAtTheEndAreTrimmedUnlessKept) {
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "keeping" : "trimming");
        ZStringCache cache(keep);
        for (const char *text : {"a", "", "b", "c"})
            ASSERT_EQ(cache.AddData(*text ? ZStringValue(QString::fromLatin1(text)) : ZStringValue()),
                      NoError);
        // Starting from a, empty, b, c, clearing index 3 trims the end to a, empty, b. Clearing
        // index 2 then also takes away the older empty value at index 1, which had been held in
        // place by b, so just a is left. When keeping, all four places stay.
        ASSERT_EQ(cache.ModifyDataAtIndex(3, ZStringValue()), NoError);
        ASSERT_EQ(cache.ModifyDataAtIndex(2, ZStringValue()), NoError);
        EXPECT_EQ(Texts(cache),
                  keep ? (QStringList{"a", "<empty>", "<empty>", "<empty>"}) : (QStringList{"a"}));
        ASSERT_EQ(cache.DeleteDataAtIndex(0), NoError);
        // Deleting a moves the rest down: three empty values remain when keeping, none when
        // trimming.
        EXPECT_EQ(cache.GetDataSize(), keep ? 3u : 0u);
    }
}

TEST_F(ZStringCacheTest, SearchIsExactAndCaseSensitive) {
    ASSERT_EQ(mCache.AddDataRange(QVector<ZStringValue>{ZStringValue(QStringLiteral("Red")),
                                                        ZStringValue(QStringLiteral("red"))}),
              NoError);
    EXPECT_EQ(mCache.GetIndexOfData(ZStringValue(QStringLiteral("red"))), 1u);
    EXPECT_EQ(mCache.GetIndexOfAnyData(ZStringValue(QStringLiteral("Red"))), 0u);
    EXPECT_EQ(mCache.GetIndexOfData(ZStringValue(QStringLiteral("RED"))), IDataStorage::sNoIndex);
    // A number matches no text, and the nearest search below also answers sNoIndex instead of
    // settling for some close entry.
    EXPECT_EQ(mCache.GetIndexOfData(Number(1)), IDataStorage::sNoIndex);
    EXPECT_EQ(mCache.GetNearestIndexOfAnyData(Number(1), true, false), IDataStorage::sNoIndex);
}

TEST_F(ZStringCacheTest, ModifyRangePastTheEndFillsTheGap) {
    for (const char *text : {"a", "b", "c"})
        ASSERT_EQ(mCache.AddData(ZStringValue(QString::fromLatin1(text))), NoError);
    // The cache holds three texts, so writing two values at 5 first fills 3 and 4 with empty
    // values and ends at size 5 + 2 = 7.
    ASSERT_EQ(mCache.ModifyDataRangeAtIndex(5, Numbers({1, 2})), NoError);
    EXPECT_EQ(mCache.GetDataSize(), 7u);
    const QStringList texts = Texts(mCache);
    EXPECT_EQ(texts.mid(0, 5), (QStringList{"a", "b", "c", "<empty>", "<empty>"}));
    // The numbers were stored as texts. Turning them back into numbers keeps the check free of how
    // they were formatted.
    EXPECT_EQ(ZDataValue(ZStringValue(texts[5])).GetNumber(), 1);
    EXPECT_EQ(ZDataValue(ZStringValue(texts[6])).GetNumber(), 2);
    // Unlike the range call above, modifying a single value doesn't extend the cache: index 7
    // equals the size and is refused. A deletion starting there is refused too.
    EXPECT_EQ(mCache.ModifyDataAtIndex(7, ZStringValue(QStringLiteral("z"))), InvalidIndex);
    EXPECT_EQ(mCache.DeleteDataRange(7, 9), InvalidIndex);
}

TEST_F(ZStringCacheTest, DeletingFromACacheThatKeepsEmptyValues) {
    ZStringCache cache(true);
    for (const char *text : {"a", "b", "", ""})
        ASSERT_EQ(cache.AddData(*text ? ZStringValue(QString::fromLatin1(text)) : ZStringValue()), NoError);
    ASSERT_EQ(cache.DeleteDataAtIndex(0), NoError);
    EXPECT_EQ(cache.GetDataSize(), 3u);
    // The start is valid and the range runs past the end, so the deletion stops at the last value
    // instead of failing. The empty values go because they are deleted, not trimmed, as this cache
    // keeps them.
    ASSERT_EQ(cache.DeleteDataRange(1, 10), NoError);
    EXPECT_EQ(Texts(cache), (QStringList{"b"}));
}

TEST_F(ZStringCacheTest, ExclusionMarksTextsAndTravelsWithThem) {
    for (const char *text : {"a", "b", "c", "d"})
        ASSERT_EQ(mCache.AddData(ZStringValue(QString::fromLatin1(text))), NoError);
    QVector<IncludeExcludeRecoveryRec> recovery;
    ASSERT_EQ(mCache.ExcludeDataRange(1, 2, recovery), NoError);
    // Neighbouring values with the same change share one recovery record.
    EXPECT_EQ(Records(recovery), (std::vector<IncludeExcludeRecoveryRec>{{1, 1, 2}}));
    EXPECT_TRUE(mCache.HasExcludedData());
    EXPECT_FALSE(mCache.HasExcludedDataInRange(3, 3));
    EXPECT_TRUE(mCache.HasNonExcludedDataInRange(0, 2));
    // With four texts the last index is 3, so a start of 4 is refused.
    EXPECT_EQ(mCache.IncludeDataRange(4, 1, recovery), InvalidIndex);

    mCache.SetReleaseStorageOnDestroy(false);
    QDomDocument document;
    QDomElement element = SavedElement(document, mCache);
    EXPECT_EQ(element.attribute(QStringLiteral("DataCacheDataSize")), QStringLiteral("4"));
    ZStringCache reopened;
    reopened.Open(element);
    EXPECT_EQ(Texts(reopened), (QStringList{"a", "b", "c", "d"}));
    ZStringValue text;
    ASSERT_EQ(reopened.GetDataAtIndex(2, text), NoError);
    // The flags are part of the stored record, so the exclusion bit comes back beside the 2 that
    // marks a text.
    EXPECT_EQ(text.GetFlags(), kExcluded | 2u);
    EXPECT_EQ(reopened.GetStorageType(), ZData::StorageType::StringCache);
}

TEST_F(ZStringCacheTest, OpenReadsExactlyTheSavedCount) {
    // The fourth record is well formed, so a reader that ignored the count of 3 would return "z"
    // as well. The bytes after it stand for leftover file content that must not be read as
    // records.
    const QByteArray bytes = Record(2, 2, Utf16(QStringLiteral("a"))) +
                             Record(2, 4, Utf16(QStringLiteral("bc"))) + Record(0, 0, {}) +
                             Record(2, 2, Utf16(QStringLiteral("z"))) + QByteArray(40, '\x7f');
    QDomDocument document;
    QDomElement element = DocumentWithFile(document, bytes, 3);
    ZStringCache cache;
    cache.Open(element);
    EXPECT_EQ(Texts(cache), (QStringList{"a", "bc", "<empty>"}));
}

// A damaged record ends the read at the last good record; nothing is read outside the file.
TEST_F(ZStringCacheTest, DamagedLengthsEndTheRead) {
    const QByteArray good = Record(2, 2, Utf16(QStringLiteral("a")));
    struct Case {
        const char *name;
        QByteArray tail;
    };
    // The lengths fail in different ways: below zero, 3 bytes that would split a UTF-16 unit, and
    // 1000 bytes where 2 follow. 0x7ffffffe is even and positive, but adding the 8 header bytes
    // overflows a signed 32-bit sum. The last tail has 5 of the 8 header bytes.
    const Case cases[] = {{"negative", Record(2, -2, Utf16(QStringLiteral("b")))},
                          {"odd", Record(2, 3, Utf16(QStringLiteral("bb")))},
                          {"oversized", Record(2, 1000, Utf16(QStringLiteral("b")))},
                          {"huge", Record(2, 0x7ffffffe, {})},
                          {"short header", QByteArray(5, '\x02')}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDomDocument document;
        // The element announces five records although one is good, so the count alone can't end
        // the read.
        QDomElement element = DocumentWithFile(document, good + c.tail, 5);
        ZStringCache cache;
        cache.Open(element);
        EXPECT_EQ(Texts(cache), (QStringList{"a"}));
        // The next text must land directly behind the last good one, at index 1, with no gap for
        // the records that were announced but not read.
        ASSERT_EQ(cache.AddData(ZStringValue(QStringLiteral("next"))), NoError);
        EXPECT_EQ(Texts(cache), (QStringList{"a", "next"}));
    }
}

TEST_F(ZStringCacheTest, RawNumbersBecomeTextsWithTheirFlags) {
    const double pairs[] = {0.0, 1.5, 1.0, 2.5};
    // Reads every second number: it starts at 1.5, steps over 1.0 and takes 2.5. The end pointer
    // is one past the array.
    ASSERT_EQ(mCache.AddRawDataRange(pairs + 1, pairs + 4, 2, 2, kExcluded | 0x1), NoError);
    ASSERT_EQ(mCache.GetDataSize(), 2u);
    ZStringValue text;
    ASSERT_EQ(mCache.GetDataAtIndex(1, text), NoError);
    // The exclusion bit is taken over, but the 0x1 passed in gives way to the 2 of a text.
    EXPECT_EQ(text.GetFlags(), kExcluded | 2u);
    ZDataValue number;
    ASSERT_EQ(mCache.GetDataAtIndex(1, number), NoError);
    EXPECT_EQ(number.GetNumber(), 2.5);
}

TEST_F(ZStringCacheTest, CloneHoldsTheTextsInItsOwnFile) {
    ASSERT_EQ(mCache.AddData(ZStringValue(QStringLiteral("one"))), NoError);
    ASSERT_EQ(mCache.AddData(ZStringValue(QStringLiteral("two"))), NoError);
    std::unique_ptr<IDataStorage> copy = mCache.Clone();
    ASSERT_TRUE(copy);
    // The original changes after the copy is made; if the two shared their texts, the copy would
    // show "changed" too.
    ASSERT_EQ(mCache.ModifyDataAtIndex(0, ZStringValue(QStringLiteral("changed"))), NoError);
    EXPECT_EQ(Texts(*copy), (QStringList{"one", "two"}));
    EXPECT_NE(static_cast<ZStringCache *>(copy.get())->GetAbsolutePath(), mCache.GetAbsolutePath());
}

TEST_F(ZStringCacheTest, LongTextsGrowTheFile) {
    const QString longText(5000, QLatin1Char('w'));
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(mCache.AddData(ZStringValue(longText + QString::number(i))), NoError);
    // A text has 5000 + 1 characters, thus 10002 bytes behind an 8-byte header. Ten of them need
    // at least 100100 bytes.
    EXPECT_GE(mCache.GetMappedSize(), 10u * (8 + 10002));
    mCache.SetReleaseStorageOnDestroy(false);
    QDomDocument document;
    QDomElement element = SavedElement(document, mCache);
    ZStringCache reopened;
    reopened.Open(element);
    ASSERT_EQ(reopened.GetDataSize(), 10u);
    EXPECT_EQ(Texts(reopened).last(), longText + QStringLiteral("9"));
}

// Appends and retyped texts write only what changed; after any mix of edits, and after opening,
// the file holds exactly the records of the texts.
TEST_F(ZStringCacheTest, FileFollowsEveryEditWrittenInPart) {
    // Builds the bytes from the values the cache returns, so the comparison is between the file
    // and the cache's own view of its texts.
    auto expectedBytes = [](const IDataStorage &cache) {
        QByteArray bytes;
        for (unsigned i = 0; i < cache.GetDataSize(); ++i) {
            ZStringValue text;
            cache.GetDataAtIndex(i, text);
            bytes += Record(text.GetFlags(), text.GetString().size() * 2, Utf16(text.GetString()));
        }
        return bytes;
    };
    // The fixed seed gives the same random numbers on each run, so a reported step can be reached
    // again.
    std::mt19937 random(7);
    auto word = [&random] { return QString(QLatin1Char('a' + random() % 26)).repeated(1 + random() % 3); };
    for (int step = 0; step < 400; ++step) {
        const unsigned size = mCache.GetDataSize();
        // Avoids a modulo by zero on an empty cache. Inserting at 0 is still fine then, while
        // modifying and deleting are skipped below.
        const unsigned at = size == 0 ? 0 : random() % size;
        // Additions outweigh deletions: the six cases together add five texts and delete one,
        // about 2/3 of a text per step, or some 270 after 400 steps.
        switch (random() % 6) {
        case 0:
        case 1: mCache.AddData(ZStringValue(word())); break;
        case 2: mCache.InsertDataAtIndex(at, ZStringValue(word())); break;
        case 3: if (size > 0) mCache.ModifyDataAtIndex(at, ZStringValue(word())); break;
        case 4: if (size > 0) mCache.DeleteDataAtIndex(at); break;
        default: mCache.AddDataRange(QVector<ZStringValue>{ZStringValue(word()), ZStringValue(word())}); break;
        }
        const QByteArray expected = expectedBytes(mCache);
        ASSERT_EQ(FileBytes().left(expected.size()), expected) << "step " << step;
    }
    // Reopened from its file, a cache goes on writing in part from there.
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("e"));
    mCache.Save(element);
    ZStringCache reopened(false);
    reopened.Open(element);
    ASSERT_EQ(Texts(reopened), Texts(mCache));
    reopened.AddData(ZStringValue(QStringLiteral("tail")));
    // The words above have at most three letters, so "head" makes the first record longer and the
    // records behind it have to move.
    reopened.ModifyDataAtIndex(0, ZStringValue(QStringLiteral("head")));
    QFile file(reopened.GetAbsolutePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray reopenedExpected = expectedBytes(reopened);
    EXPECT_EQ(file.readAll().left(reopenedExpected.size()), reopenedExpected);
}
