/*
 * Exercises a segment that pairs a dependent value storage with an independent one and addresses
 * both through data set indexes that begin at a start index. The fixture fills two caches and
 * moves them into a segment; the tests then edit through the segment and inspect the storages
 * behind it. The rule checked throughout is that both storages keep the same length, whether an
 * edit succeeds, is refused halfway or trims empty values. Indexed calls need SetStartIndex first,
 * so nearly every test places its segment before using it. Saving and opening go through XML
 * elements, where an attribute picks the kind of storage to create.
 */
#include "data/storage/ZDataSegment.h"

#include "data/core/ZStringValue.h"
#include "data/storage/StorageTestSupport.h"
#include "data/storage/ZDataCache.h"
#include "data/storage/ZIndexCache.h"
#include "data/storage/ZIntervalCache.h"
#include "data/storage/ZStringCache.h"

#include <QDomDocument>

#include <functional>

using namespace ZData::DataError;

namespace {

// A numeric cache whose edits fail while armed, like a storage whose file can no longer grow.
class RefusingCache : public ZDataCache {
public:
    using ZDataCache::AddData;
    using ZDataCache::InsertDataAtIndex;
    using ZDataCache::InsertDataRangeAtIndex;
    using ZDataCache::ModifyDataAtIndex;
    using ZDataCache::ZDataCache;

    // While armed, an edit returns before it reaches ZDataCache, so the numbers and the size stay
    // untouched. Overriding one overload hides the base's other overloads of the same name, which
    // is why the using declarations above bring them back.
    ZData::DataError::Enum AddData(const ZDataValue &value) override {
        return mRefuse ? FileSystemError : ZDataCache::AddData(value);
    }
    ZData::DataError::Enum AddDataRange(const QVector<ZDataValue> &values) override {
        return mRefuse ? FileSystemError : ZDataCache::AddDataRange(values);
    }
    ZData::DataError::Enum AddRawDataRange(const double *begin, const double *end, int count, int step,
                                           unsigned flags) override {
        return mRefuse ? FileSystemError : ZDataCache::AddRawDataRange(begin, end, count, step, flags);
    }
    ZData::DataError::Enum InsertDataAtIndex(unsigned index, const ZDataValue &value) override {
        return mRefuse ? FileSystemError : ZDataCache::InsertDataAtIndex(index, value);
    }
    ZData::DataError::Enum InsertDataRangeAtIndex(unsigned index,
                                                  const QVector<ZDataValue> &values) override {
        return mRefuse ? FileSystemError : ZDataCache::InsertDataRangeAtIndex(index, values);
    }
    ZData::DataError::Enum ModifyDataAtIndex(unsigned index, const ZDataValue &value) override {
        return mRefuse ? FileSystemError : ZDataCache::ModifyDataAtIndex(index, value);
    }
    ZData::DataError::Enum ModifyDataRangeAtIndex(unsigned index,
                                                  const QVector<ZDataValue> &values) override {
        return mRefuse ? FileSystemError : ZDataCache::ModifyDataRangeAtIndex(index, values);
    }
    ZData::DataError::Enum DeleteDataAtIndex(unsigned index) override {
        return mRefuse ? FileSystemError : ZDataCache::DeleteDataAtIndex(index);
    }
    ZData::DataError::Enum DeleteDataRange(unsigned first, unsigned last) override {
        return mRefuse ? FileSystemError : ZDataCache::DeleteDataRange(first, last);
    }

    // Starts false because the cache has to accept its initial values before a test arms it.
    bool mRefuse = false;
};

// Gives the segment an owner to point at and ignores the notification; no test depends on being
// told.
class RecordingOwner : public ZDataSegmentOwner {
public:
    void NotifyLinkedSegmentDeleted(ZDataSegment &) override {}
};

// Takes a snapshot of number and flags per index. It reads through GetStoredDataAtIndex, so an
// offset set on the cache does not leak into the snapshot. Two snapshots are compared with ==,
// which also catches a changed length or order.
std::vector<std::pair<double, unsigned>> StoredRecords(const ZDataCache &cache) {
    std::vector<std::pair<double, unsigned>> records;
    for (unsigned i = 0; i < cache.GetDataSize(); ++i) {
        ZDataValue value;
        EXPECT_EQ(cache.GetStoredDataAtIndex(i, value), NoError);
        records.emplace_back(value.GetNumber(), value.GetFlags());
    }
    return records;
}

} // namespace

class ZDataSegmentTest : public StagingFolderTest {
protected:
    // A segment over a trimming numeric cache and an independent numeric cache.
    ZDataSegment MakeSegment(const QVector<ZDataValue> &dependent, const QVector<ZDataValue> &independent,
                             std::unique_ptr<IDataStorage> independentStorage = nullptr) {
        // The checks in this helper are EXPECT, not ASSERT: a fatal gtest assertion returns
        // without a value and would not compile in a function that returns a segment.
        auto dependentCache = std::make_unique<ZDataCache>(false);
        EXPECT_TRUE(dependentCache->Initialize(10));
        EXPECT_EQ(dependentCache->AddDataRange(dependent), NoError);
        // Without a storage from the caller the independent side is a plain numeric cache. Either
        // way it is filled below, so a caller passes an empty storage and leaves the values to
        // this helper.
        if (!independentStorage)
            independentStorage = std::make_unique<ZDataCache>(false);
        EXPECT_EQ(independentStorage->AddDataRange(independent), NoError);
        // Ownership of both caches moves into the segment. A test that still needs one must keep a
        // raw pointer or ask the segment for it.
        return ZDataSegment(std::move(dependentCache), std::move(independentStorage), &mOwner);
    }

    // Segments hold this object's address. As a fixture member it outlives them, since they are
    // locals of the test bodies.
    RecordingOwner mOwner;
};

TEST_F(ZDataSegmentTest, IndexesAreOffsetByTheStart) {
    QVector<ZDataValue> values;
    // Values are ten times their position, so a stored value such as 50 cannot be mistaken for the
    // index 5.
    for (int i = 0; i < 10; ++i)
        values.append(Number(i * 10));
    ZDataSegment segment = MakeSegment(values, values, std::make_unique<ZIndexCache>());
    // Ten values are present, but without a start index there is no end index to report.
    EXPECT_EQ(segment.GetEndIndex(), kNone);
    segment.SetStartIndex(100);
    // The end index is inclusive: 100 + 10 - 1 = 109.
    EXPECT_EQ(segment.GetEndIndex(), 109u);

    ZDataValue value;
    ASSERT_EQ(segment.GetDataAtIndex(105, value), NoError);
    EXPECT_EQ(value.GetNumber(), 50);
    ASSERT_EQ(segment.GetIndependentVarAtIndex(105, value), NoError);
    // The index cache was handed the same 0, 10, 20... but answers with the position inside the
    // segment: 105 - 100 = 5, not 50.
    EXPECT_EQ(value.GetNumber(), 5);
    // One past the end and one before the start are both refused, which pins the valid range to
    // 100 through 109.
    EXPECT_EQ(segment.GetDataAtIndex(110, value), InvalidIndex);
    EXPECT_EQ(segment.GetDataAtIndex(99, value), InvalidIndex);
    // The count goes in as the number wanted and comes back as the number delivered. From 108 only
    // 108 and 109 exist, so 100 becomes 2, and that 2 is then the request for the independent
    // read.
    unsigned count = 100;
    QVector<ZDataValue> range;
    ASSERT_EQ(segment.GetDataRangeAtIndex(108, count, range), NoError);
    EXPECT_EQ(count, 2u);
    ASSERT_EQ(segment.GetIndependentDataRangeAtIndex(100, count, range), NoError);
    EXPECT_EQ(range[1].GetNumber(), 1);
    // The independent value comes first and the dependent one second, so -1 lands in the dependent
    // storage at 109. Deleting 100 and 101 shifts it down by two, to 107, the new end.
    ASSERT_EQ(segment.ModifyDataAtIndex(109, Number(9), Number(-1)), NoError);
    ASSERT_EQ(segment.DeleteDataRange(100, 101), NoError);
    EXPECT_EQ(segment.GetEndIndex(), 107u);
    ASSERT_EQ(segment.GetDataAtIndex(107, value), NoError);
    EXPECT_EQ(value.GetNumber(), -1);
}

// No SetStartIndex here, on purpose: an index has no meaning until the segment is placed, so even
// index 0, which exists in both caches, must be refused.
TEST_F(ZDataSegmentTest, UnplacedSegmentRefusesIndexedCalls) {
    ZDataSegment segment = MakeSegment(Numbers({1, 2}), Numbers({10, 11}));
    ZDataValue value;
    ZStringValue text;
    unsigned count = 1;
    QVector<ZDataValue> values;
    QVector<IncludeExcludeRecoveryRec> recovery;
    // The lambdas capture by reference and run in turn on the same segment, so an edit that
    // wrongly went through would still show in the final content check.
    const std::pair<const char *, std::function<ZData::DataError::Enum()>> calls[] = {
        {"read", [&] { return segment.GetDataAtIndex(0, value); }},
        {"read text", [&] { return segment.GetDataAtIndex(0, text); }},
        {"read range", [&] { return segment.GetDataRangeAtIndex(0, count, values); }},
        {"read independent", [&] { return segment.GetIndependentVarAtIndex(0, value); }},
        {"insert", [&] { return segment.InsertDataAtIndex(0, Number(0), Number(0)); }},
        {"insert range", [&] { return segment.InsertDataRangeAtIndex(0, Numbers({0}), Numbers({0})); }},
        {"modify", [&] { return segment.ModifyDataAtIndex(0, Number(0), Number(0)); }},
        {"modify range", [&] { return segment.ModifyDataRangeAtIndex(0, Numbers({0}), Numbers({0})); }},
        {"modify dependent", [&] { return segment.ModifyDependentDataRangeAtIndex(0, Numbers({0})); }},
        {"delete", [&] { return segment.DeleteDataAtIndex(0); }},
        {"delete range", [&] { return segment.DeleteDataRange(0, 1); }},
        {"exclude", [&] { return segment.ExcludeDataRange(0, 1, recovery); }}};
    for (const auto &[name, call] : calls) {
        SCOPED_TRACE(name);
        EXPECT_EQ(call(), InvalidIndex);
    }
    // This query returns a bool and cannot report an error, so an unplaced segment answers false.
    EXPECT_FALSE(segment.HasExcludedDataInRange(0, 5));
    EXPECT_TRUE(HasNumbers(*segment.GetDependentStorage(), {1, 2}));
}

// When the independent storage refuses, the dependent one is back to exactly what it held: its
// stored numbers (not the offset ones it reads out), its flags, and its trailing empty value.
TEST_F(ZDataSegmentTest, RefusedIndependentEditsLeaveTheDependentAsItWas) {
    // Two interleaved pairs, independent number first: (0.0, 1.0) and (0.1, 2.0). The raw append
    // reads them with a stride of 2.
    const double pairs[] = {0.0, 1.0, 0.1, 2.0};
    const std::pair<const char *, std::function<ZData::DataError::Enum(ZDataSegment &)>> edits[] = {
        {"append", [](ZDataSegment &s) { return s.AppendDataValue(Number(20), Number(5)); }},
        {"append text",
         [](ZDataSegment &s) { return s.AppendDataValue(Number(20), ZStringValue(QStringLiteral("5"))); }},
        {"append range",
         [](ZDataSegment &s) {
             // In these range calls the independent values come first, here 20 and 21, and the
             // dependent 5 and 6 second.
             return s.AppendDataRange(Numbers({20, 21}), Numbers({5, 6}));
         }},
        {"append raw", [&pairs](ZDataSegment &s) { return s.AppendRawDataRange(pairs, pairs + 4, 2, 2, 0); }},
        {"insert", [](ZDataSegment &s) { return s.InsertDataAtIndex(1, Number(20), Number(5)); }},
        {"insert past end", [](ZDataSegment &s) { return s.InsertDataAtIndex(7, Number(20), Number(5)); }},
        {"insert range",
         [](ZDataSegment &s) {
             return s.InsertDataRangeAtIndex(0, Numbers({1, 2}), Numbers({5, 6}));
         }},
        {"insert range past end",
         [](ZDataSegment &s) {
             // Index 6 lies beyond the four values, so undoing this must also remove any growth of
             // the dependent storage, not just the two new values.
             return s.InsertDataRangeAtIndex(6, Numbers({1, 2}), Numbers({5, 6}));
         }},
        {"modify", [](ZDataSegment &s) { return s.ModifyDataAtIndex(0, Number(20), Number(5)); }},
        {"modify last", [](ZDataSegment &s) { return s.ModifyDataAtIndex(3, Number(20), Number(5)); }},
        {"modify range",
         [](ZDataSegment &s) {
             // Three values from index 2 cover 2, 3 and 4, while the last index is 3. The undo
             // therefore has to restore two overwritten values and leave nothing at index 4.
             return s.ModifyDataRangeAtIndex(2, Numbers({1, 2, 3}), Numbers({5, 6, 7}));
         }},
        {"delete", [](ZDataSegment &s) { return s.DeleteDataAtIndex(1); }},
        {"delete range", [](ZDataSegment &s) { return s.DeleteDataRange(0, 2); }}};
    // A fresh segment for each edit keeps a failed undo in one case from spoiling the next.
    for (const auto &[name, edit] : edits) {
        SCOPED_TRACE(name);
        auto independent = std::make_unique<RefusingCache>(false);
        // The segment takes ownership below, so this raw pointer is the way to arm the cache
        // later. It is valid only while the segment lives.
        RefusingCache *refusing = independent.get();
        ZDataSegment segment = MakeSegment({Number(1), Number(2, kExcluded), Number(3), ZDataValue()},
                                           Numbers({10, 11, 12, 13}), std::move(independent));
        segment.SetStartIndex(0);
        // With the offset, a stored 1 reads out as 1.5. An undo that wrote back what it read would
        // store 1.5, and the snapshots would differ.
        segment.OffsetDependentValues(0.5);
        const auto *dependent = static_cast<const ZDataCache *>(segment.GetDependentStorage());
        const auto before = StoredRecords(*dependent);

        // Arming comes last because MakeSegment fills this cache through AddDataRange, which would
        // be refused too.
        refusing->mRefuse = true;
        // The storage's own error must reach the caller unchanged, not be replaced by a general
        // one.
        EXPECT_EQ(edit(segment), FileSystemError);
        EXPECT_EQ(StoredRecords(*dependent), before);
        EXPECT_EQ(refusing->GetDataSize(), 4u);
        EXPECT_EQ(segment.GetEndIndex(), 3u);
    }
}

TEST_F(ZDataSegmentTest, AppendsGoToBothStorages) {
    ZDataSegment segment = MakeSegment({}, {}, std::make_unique<ZIntervalCache>(0.1));
    segment.SetStartIndex(0);
    const double pairs[] = {5.0, 1.0, 5.1, 2.0, 5.2, 3.0};
    // Count 3 with stride 2 uses all six numbers: 5.0, 5.1, 5.2 go to the independent storage and
    // 1, 2, 3 to the dependent.
    ASSERT_EQ(segment.AppendRawDataRange(pairs, pairs + 6, 3, 2, 0), NoError);
    ASSERT_EQ(segment.AppendDataValue(Number(5.3), Number(4)), NoError);
    EXPECT_TRUE(HasNumbers(*segment.GetDependentStorage(), {1, 2, 3, 4}));
    EXPECT_EQ(segment.GetIndependentStorage()->GetDataSize(), 4u);
    ZDataValue time;
    ASSERT_EQ(segment.GetIndependentVarAtIndex(3, time), NoError);
    // The interval cache works out its values from the first one and the step: 5.0 + 3 * 0.1. The
    // comparison allows for rounding in that sum.
    EXPECT_DOUBLE_EQ(time.GetNumber(), 5.3);

    // Pairs cut short by end, or a stride that splits them, would leave the storages unequal.
    EXPECT_EQ(segment.AppendRawDataRange(pairs, pairs + 5, 3, 2, 0), InvalidValue);
    EXPECT_EQ(segment.AppendRawDataRange(pairs, pairs + 6, 3, 1, 0), InvalidValue);
    EXPECT_EQ(segment.AppendDataRange(Numbers({1}), Numbers({1, 2})), InvalidValue);
    // The end index is still that of four values, so the refused appends added nothing to the
    // segment.
    EXPECT_EQ(segment.GetEndIndex(), 3u);
}

TEST_F(ZDataSegmentTest, StoragesStayEqualWhenTrailingEmptyValuesAreTrimmed) {
    ZDataSegment segment = MakeSegment(Numbers({1, 2, 3}), Numbers({10, 11, 12}));
    segment.SetStartIndex(0);
    // Writing an empty value at the end makes the dependent cache trim to two values. The
    // independent 12 has to go as well, or the storages would differ in length.
    ASSERT_EQ(segment.ModifyDataAtIndex(2, Number(12), ZDataValue()), NoError);
    EXPECT_TRUE(HasNumbers(*segment.GetDependentStorage(), {1, 2}));
    EXPECT_TRUE(HasNumbers(*segment.GetIndependentStorage(), {10, 11}));

    // A deletion removes exactly its range: the empty value it leaves last keeps its place.
    ASSERT_EQ(segment.AppendDataValue(Number(12), ZDataValue()), NoError);
    // The 4 at index 3 follows the empty value at index 2, so that one is no longer last and
    // cannot be trimmed until the 4 is deleted.
    ASSERT_EQ(segment.AppendDataValue(Number(13), Number(4)), NoError);
    ASSERT_EQ(segment.DeleteDataAtIndex(3), NoError);
    EXPECT_TRUE(HasNumbers(*segment.GetDependentStorage(), {1, 2, kEmpty}));
    EXPECT_TRUE(HasNumbers(*segment.GetIndependentStorage(), {10, 11, 12}));
    ASSERT_EQ(segment.DeleteDataRange(0, 0), NoError);
    EXPECT_TRUE(HasNumbers(*segment.GetDependentStorage(), {2, kEmpty}));
    // Deletions must keep a trailing empty value without leaving the cache in keep mode, or later
    // edits would stop trimming.
    EXPECT_FALSE(static_cast<ZStorageCacheBase *>(segment.GetDependentStorage())->GetKeepTrailingEmptyValues());

    ZDataSegment computed = MakeSegment(Numbers({1, 2, 3}), {}, std::make_unique<ZIndexCache>());
    // The index cache started with no values, so its size is set by hand to match the three
    // dependent ones before the edit.
    computed.GetIndependentStorage()->SetDataSize(3);
    computed.SetStartIndex(0);
    ASSERT_EQ(computed.ModifyDataAtIndex(2, Number(2), ZDataValue()), NoError);
    // Trimming must shrink a computed storage too, though it holds no separate value to remove:
    // from 3 to 2.
    EXPECT_EQ(computed.GetIndependentStorage()->GetDataSize(), 2u);
}

TEST_F(ZDataSegmentTest, DependentOnlyReplacementMustKeepTheLength) {
    ZDataSegment segment = MakeSegment(Numbers({1, 2}), Numbers({10, 11}));
    segment.SetStartIndex(0);
    EXPECT_EQ(segment.ModifyDependentDataRangeAtIndex(0, Numbers({5, 6})), NoError);
    // Two values from index 1 would reach index 2, past the last index 1. The dependent side would
    // grow to three while the independent stayed at two, so the call is refused.
    EXPECT_EQ(segment.ModifyDependentDataRangeAtIndex(1, Numbers({7, 8})), InvalidOperation);
}

TEST_F(ZDataSegmentTest, ExclusionUsesDataSetIndexes) {
    ZDataSegment segment = MakeSegment(Numbers({0, 1, 2, 3, 4, 5}), Numbers({0, 1, 2, 3, 4, 5}));
    segment.SetStartIndex(100);
    QVector<IncludeExcludeRecoveryRec> recovery;
    // The second argument is a count, not a last index: 102 with 3 covers 102 through 104, which
    // the recovery record gives as inclusive data set indexes.
    ASSERT_EQ(segment.ExcludeDataRange(102, 3, recovery), NoError);
    EXPECT_EQ(Records(recovery), (std::vector<IncludeExcludeRecoveryRec>{{1, 102, 104}}));
    EXPECT_FALSE(segment.HasExcludedDataInRange(100, 101));
    // Range queries take an inclusive first and last and may reach outside the segment. Here 90 to
    // 102 meets the exclusion only at 102, whereas 0 to 99 misses the segment and gives false.
    EXPECT_TRUE(segment.HasExcludedDataInRange(90, 102));
    EXPECT_TRUE(segment.HasNonExcludedDataInRange(104, 200));
    EXPECT_FALSE(segment.HasNonExcludedDataInRange(102, 104));
    EXPECT_FALSE(segment.HasExcludedDataInRange(0, 99));
    // Emptied so that the next comparison sees only the records of the inclusion.
    recovery.clear();
    ASSERT_EQ(segment.IncludeDataRange(98, 6, recovery), NoError); // 98 and 99 lie before the segment
    // 98 with 6 ends at 103. Of the part inside the segment, 100 and 101 were not excluded, so
    // only 102 and 103 are recorded, and 104 stays excluded.
    EXPECT_EQ(Records(recovery), (std::vector<IncludeExcludeRecoveryRec>{{2, 102, 103}}));
    // 90 with 5 ends at 94, wholly before the start of 100. A partial overlap is clipped, but no
    // overlap is an error.
    EXPECT_EQ(segment.ExcludeDataRange(90, 5, recovery), InvalidIndex);
}

TEST_F(ZDataSegmentTest, PreviewReportsUseDataSetIndexes) {
    const unsigned preview = ZData::DataValueAttribute::Preview;
    ZDataSegment segment =
        MakeSegment({Number(1), Number(2), Number(3, preview)}, {Number(1), Number(2), Number(3, preview)});
    segment.SetStartIndex(50);
    unsigned first = 0;
    unsigned last = 0;
    // Both arguments are outputs. The preview value sits at position 2, so with a start of 50 both
    // come back as 52.
    segment.DeleteAllPreviewData(first, last);
    EXPECT_EQ(first, 52u);
    EXPECT_EQ(last, 52u);
    EXPECT_EQ(segment.GetEndIndex(), 51u);
    // The independent partner of the deleted preview value goes too, leaving two on each side.
    EXPECT_EQ(segment.GetIndependentStorage()->GetDataSize(), 2u);
}

TEST_F(ZDataSegmentTest, SaveAndOpenByStorageType) {
    auto dependent = std::make_unique<ZDataCache>(false);
    ASSERT_TRUE(dependent->Initialize(10));
    dependent->SetReleaseStorageOnDestroy(false);
    ASSERT_EQ(dependent->AddDataRange(Numbers({4, 5})), NoError);
    ZDataSegment segment(std::move(dependent), std::make_unique<ZIntervalCache>(0.5), &mOwner);
    segment.SetStartIndex(0);
    // Only the first 1 matters to the interval cache: it becomes the start, and the second value
    // reads as 1 + 0.5 = 1.5, as the reopened segment shows below.
    ASSERT_EQ(segment.GetIndependentStorage()->AddDataRange(Numbers({1, 1})), NoError);

    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("DataSegmentElement"));
    segment.Save(element);
    EXPECT_EQ(element.firstChildElement(QStringLiteral("DependentStorageElement"))
                  .attribute(QStringLiteral("StorageType")),
              QStringLiteral("0"));
    EXPECT_EQ(element.firstChildElement(QStringLiteral("IndependentStorageElement"))
                  .attribute(QStringLiteral("StorageType")),
              QStringLiteral("1"));

    // Starts with no storages at all, so whatever it holds after Open was created from the saved
    // elements.
    ZDataSegment opened(nullptr, nullptr, &mOwner);
    opened.Open(element);
    opened.SetStartIndex(0);
    ASSERT_NE(opened.GetDependentStorage(), nullptr);
    ASSERT_NE(opened.GetIndependentStorage(), nullptr);
    EXPECT_TRUE(HasNumbers(*opened.GetDependentStorage(), {4, 5}));
    EXPECT_TRUE(HasNumbers(*opened.GetIndependentStorage(), {1, 1.5}));
}

TEST_F(ZDataSegmentTest, OpenMakesStoragesOfEachKind) {
    // A null type or legacy means the attribute is left out of the element, which differs from
    // giving it a value that is not recognised.
    struct Case {
        const char *type;
        const char *legacy;
        int storageType; // -1: none
    };
    // A missing type falls back to the numeric cache, and type 0 becomes a string cache when the
    // legacy attribute is -1. Types 3, 5 and the non-numeric x yield no storage rather than a
    // default.
    const Case cases[] = {{"0", nullptr, ZData::StorageType::DataCache},
                          {"0", "-1", ZData::StorageType::StringCache},
                          {nullptr, nullptr, ZData::StorageType::DataCache},
                          {"1", nullptr, ZData::StorageType::IntervalCache},
                          {"2", nullptr, ZData::StorageType::ModelRangeCache},
                          {"4", nullptr, ZData::StorageType::IndexCache},
                          {"7", nullptr, ZData::StorageType::StringCache},
                          {"3", nullptr, -1},
                          {"5", nullptr, -1},
                          {"x", nullptr, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.type ? c.type : "absent") << " " << (c.legacy ? c.legacy : ""));
        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("DataSegmentElement"));
        QDomElement child = document.createElement(QStringLiteral("DependentStorageElement"));
        if (c.type)
            child.setAttribute(QStringLiteral("StorageType"), QString::fromLatin1(c.type));
        if (c.legacy)
            child.setAttribute(QStringLiteral("DataCacheStorageType"), QString::fromLatin1(c.legacy));
        element.appendChild(child);
        // Both sides begin with an index cache, which shows whether Open replaces or drops the
        // dependent storage and leaves the independent one alone.
        ZDataSegment segment(std::make_unique<ZIndexCache>(), std::make_unique<ZIndexCache>(), &mOwner);
        segment.Open(element);
        const IDataStorage *storage = segment.GetDependentStorage();
        if (c.storageType < 0) {
            EXPECT_EQ(storage, nullptr);
            ZDataValue value;
            // Placing the segment first matters: an unplaced one answers InvalidIndex, which would
            // hide the missing storage error expected here.
            segment.SetStartIndex(0);
            EXPECT_EQ(segment.GetDataAtIndex(0, value), UnitializedStorage);
            EXPECT_EQ(segment.AppendDataValue(Number(1), Number(1)), UnitializedStorage);
            // A start index alone gives no end; without a dependent storage there is still none,
            // even though the independent storage is present.
            EXPECT_EQ(segment.GetEndIndex(), kNone);
        } else {
            ASSERT_NE(storage, nullptr);
            EXPECT_EQ(storage->GetStorageType(), c.storageType);
        }
        // Without its own element the independent storage stays.
        ASSERT_NE(segment.GetIndependentStorage(), nullptr);
        EXPECT_EQ(segment.GetIndependentStorage()->GetStorageType(), ZData::StorageType::IndexCache);
    }
}

TEST_F(ZDataSegmentTest, TextDependentValues) {
    auto texts = std::make_unique<ZStringCache>(false);
    ZDataSegment segment(std::move(texts), std::make_unique<ZIndexCache>(), &mOwner);
    segment.SetStartIndex(0);
    ASSERT_EQ(segment.AppendDataValue(Number(0), ZStringValue(QStringLiteral("a"))), NoError);
    // Inserting at 0 pushes a back, giving b, a. The modification at 1 then turns that into b, c,
    // so reading c proves both the shift and the overwrite.
    ASSERT_EQ(segment.InsertDataAtIndex(0, Number(0), ZStringValue(QStringLiteral("b"))), NoError);
    ASSERT_EQ(segment.ModifyDataAtIndex(1, Number(1), ZStringValue(QStringLiteral("c"))), NoError);
    ZStringValue text;
    ASSERT_EQ(segment.GetDataAtIndex(1, text), NoError);
    EXPECT_EQ(text.GetString(), QStringLiteral("c"));
    // Text edits must keep the lengths equal just as numeric ones do: two after the append and
    // insert, then one after b is deleted and c moves to index 0.
    EXPECT_EQ(segment.GetIndependentStorage()->GetDataSize(), 2u);
    ASSERT_EQ(segment.DeleteDataRange(0, 0), NoError);
    ASSERT_EQ(segment.GetDataAtIndex(0, text), NoError);
    EXPECT_EQ(text.GetString(), QStringLiteral("c"));
    EXPECT_EQ(segment.GetIndependentStorage()->GetDataSize(), 1u);
}
