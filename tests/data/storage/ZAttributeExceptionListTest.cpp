/*
 * Tests a sparse list that holds an attribute word just for those indexes that have one. The tests
 * build a list with ListOf, edit it by ranges, and compare three things that must stay in step:
 * the entries, the lowest and highest index, and the count of preview entries. Exclude and Include
 * also report which runs of indexes they really changed. Saving, opening damaged records and
 * oversized ranges follow at the end.
 */
#include "data/storage/ZAttributeExceptionList.h"

#include "data/storage/StorageTestSupport.h"

#include <QDomDocument>

namespace {

using Recovery = std::vector<IncludeExcludeRecoveryRec>;

// {index, word} pairs of the list, in order.
std::vector<std::pair<unsigned, unsigned>> Entries(const ZAttributeExceptionList &list) {
    // Turns the entries into plain pairs, which can be compared with a literal list.
    std::vector<std::pair<unsigned, unsigned>> entries;
    for (const ZAttributeExceptionList::Entry &entry : list.GetEntries())
        entries.emplace_back(entry.mIndex, entry.mAttributes);
    return entries;
}

// Goes through StoreAttributes with ranges of one index, so the bounds and the preview count are
// kept up as in normal use.
ZAttributeExceptionList ListOf(std::initializer_list<std::pair<unsigned, unsigned>> entries) {
    ZAttributeExceptionList list;
    for (const auto &[index, word] : entries)
        list.StoreAttributes(index, index, word);
    return list;
}

} // namespace

TEST(ZAttributeExceptionList, ExcludeMakesEntriesAndReportsNewRuns) {
    ZAttributeExceptionList list = ListOf({{3, kExcluded}, {9, kPreview}});
    QVector<IncludeExcludeRecoveryRec> recovery;
    ASSERT_TRUE(list.Exclude(1, 5, recovery));
    // A record is action, first and last index, with action 1 for exclusion. Index 3 was excluded
    // before, so 1..5 is reported as 1..2 and 4..5; replaying the records backwards would then
    // leave 3 alone.
    EXPECT_EQ(Records(recovery), (Recovery{{1, 1, 2}, {1, 4, 5}}));
    EXPECT_EQ(
        Entries(list),
        (std::vector<std::pair<unsigned, unsigned>>{
            {1, kExcluded}, {2, kExcluded}, {3, kExcluded}, {4, kExcluded}, {5, kExcluded}, {9, kPreview}}));
    EXPECT_EQ(list.GetLowestIndex(), 1u);
    EXPECT_EQ(list.GetHighestIndex(), 9u);

    recovery.clear();
    ASSERT_TRUE(list.Exclude(8, 10, recovery)); // an existing word keeps its bits
    // Index 9 had an entry but was not excluded, so it belongs to the changed run and does not
    // split it.
    EXPECT_EQ(Records(recovery), (Recovery{{1, 8, 10}}));
    EXPECT_EQ(list.GetAttributes(9), kPreview | kExcluded);
    EXPECT_EQ(list.GetPreviewCount(), 1);

    recovery.clear();
    // A reversed range and one starting at kNone are empty, not errors: they succeed and report
    // nothing.
    EXPECT_TRUE(list.Exclude(5, 4, recovery));
    EXPECT_TRUE(list.Exclude(kNone, 4, recovery));
    EXPECT_TRUE(recovery.isEmpty());
}

TEST(ZAttributeExceptionList, IncludeReportsConsecutiveRunsAndCleansUp) {
    ZAttributeExceptionList list = ListOf({{2, kExcluded}, {3, kExcluded}, {7, kExcluded}});
    QVector<IncludeExcludeRecoveryRec> recovery;
    list.Include(0, 10, recovery);
    // Action 2 stands for inclusion. Runs join neighbouring indexes only, so 2 and 3 form one
    // record and 7 another. Entries left without any attribute are dropped, which empties the
    // list.
    EXPECT_EQ(Records(recovery), (Recovery{{2, 2, 3}, {2, 7, 7}}));
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.GetLowestIndex(), kNone);
    EXPECT_EQ(list.GetHighestIndex(), kNone);

    list = ListOf({{2, kExcluded}, {3, kPreview}, {4, kExcluded | kPreview}, {5, kExcluded}});
    recovery.clear();
    list.Include(0, 4, recovery);
    // Index 3 is merely preview, so inclusion does not change it and it separates 2 from 4. Index
    // 4 loses one bit but keeps its entry, and 5 lies outside the range.
    EXPECT_EQ(Records(recovery), (Recovery{{2, 2, 2}, {2, 4, 4}}));
    EXPECT_EQ(Entries(list),
              (std::vector<std::pair<unsigned, unsigned>>{{3, kPreview}, {4, kPreview}, {5, kExcluded}}));
}

TEST(ZAttributeExceptionList, ExclusionQueries) {
    struct Case {
        unsigned first, last;
        bool excluded, nonExcluded;
    };
    const ZAttributeExceptionList only5 = ListOf({{5, kExcluded}});
    // Both ends belong to the range. 3..7 has 5 as well as others, so both answers are true; the
    // reversed 7..3 and a range ending at kNone hold nothing, so both are false.
    const Case onlyFive[] = {{3, 7, true, true},  {5, 5, true, false},  {6, 9, false, true},
                             {0, 2, false, true}, {7, 3, false, false}, {0, kNone, false, false}};
    for (const Case &c : onlyFive) {
        SCOPED_TRACE(testing::Message() << c.first << ".." << c.last);
        EXPECT_EQ(only5.HasExcludedValue(c.first, c.last), c.excluded);
        EXPECT_EQ(only5.HasNonExcludedValue(c.first, c.last), c.nonExcluded);
    }
    ZAttributeExceptionList all;
    QVector<IncludeExcludeRecoveryRec> recovery;
    all.Exclude(3, 7, recovery);
    EXPECT_FALSE(all.HasNonExcludedValue(3, 7));
    // Index 8 has no entry, and an index without an entry counts as not excluded.
    EXPECT_TRUE(all.HasNonExcludedValue(3, 8));
    EXPECT_FALSE(ZAttributeExceptionList().HasExcludedValue(0, 10));
    EXPECT_TRUE(ZAttributeExceptionList().HasNonExcludedValue(0, 10));
}

TEST(ZAttributeExceptionList, StoreAttributesFollowsThePreviewCount) {
    ZAttributeExceptionList list = ListOf({{4, kExcluded}});
    // Storing replaces the whole word: the exclusion goes. The value's flags also carry its number
    // kind, which must not end up in the list.
    list.StoreAttributes(4, Number(1, kPreview));
    EXPECT_EQ(list.GetAttributes(4), kPreview);
    EXPECT_EQ(list.GetPreviewCount(), 1);

    ASSERT_TRUE(list.StoreAttributes(10, 12, kPreview));
    EXPECT_EQ(Entries(list), (std::vector<std::pair<unsigned, unsigned>>{
                                 {4, kPreview}, {10, kPreview}, {11, kPreview}, {12, kPreview}}));
    EXPECT_EQ(list.GetPreviewCount(), 4);

    // The values go to 10, 11 and 12. The first has no attribute, so entry 10 disappears, and 11
    // swaps preview for exclusion; the preview count falls from 4 to 2, for 4 and 12.
    list.StoreAttributes(10, {Number(0), Number(0, kExcluded), Number(0, kPreview | kExcluded)});
    EXPECT_EQ(Entries(list), (std::vector<std::pair<unsigned, unsigned>>{
                                 {4, kPreview}, {11, kExcluded}, {12, kPreview | kExcluded}}));
    EXPECT_EQ(list.GetPreviewCount(), 2);
    EXPECT_EQ(list.GetHighestIndex(), 12u);

    list.StoreAttributes(4, ZDataValue());
    ASSERT_TRUE(list.StoreAttributes(11, 12, 0));
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.GetPreviewCount(), 0);
    EXPECT_EQ(list.GetLowestIndex(), kNone);
}

TEST(ZAttributeExceptionList, ApplyAttributesAddsTheWordWithoutItsKind) {
    // The low bits 0x3 belong to a value's kind. They must be masked out when the word is applied,
    // or the number's kind 1 would turn into 3.
    ZAttributeExceptionList list = ListOf({{1, kExcluded | 0x3}, {3, kPreview}});
    ZDataValue value = Number(7);
    list.ApplyAttributes(1, value);
    EXPECT_EQ(value.GetFlags(), kExcluded | 1u);
    QVector<ZDataValue> values = Numbers({0, 1, 2, 3, 4});
    list.ApplyAttributes(1, values); // values stand for indexes 1..5
    EXPECT_EQ(values[0].GetFlags(), kExcluded | 1u);
    EXPECT_EQ(values[1].GetFlags(), 1u);
    EXPECT_EQ(values[2].GetFlags(), kPreview | 1u);
}

TEST(ZAttributeExceptionList, DeletionsAndInsertionsMoveLaterEntries) {
    ZAttributeExceptionList list = ListOf({{1, kExcluded}, {2, kPreview}, {5, kPreview}});
    // Takes out indexes 2 and 3: entry 2 goes with them, and entry 5 moves down by two to 3.
    list.DeleteDataAttributeRange(2, 3);
    EXPECT_EQ(Entries(list), (std::vector<std::pair<unsigned, unsigned>>{{1, kExcluded}, {3, kPreview}}));
    EXPECT_EQ(list.GetPreviewCount(), 1);
    EXPECT_EQ(list.GetHighestIndex(), 3u);

    // Four records inserted at 2: the entry at 3 moves to 7, while 1 lies before the insertion and
    // stays.
    list.AdjustIndexesForDataCacheInsertion(2, 4);
    EXPECT_EQ(Entries(list), (std::vector<std::pair<unsigned, unsigned>>{{1, kExcluded}, {7, kPreview}}));
    list.DeleteDataAttributeRange(0, 10);
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.GetPreviewCount(), 0);
}

TEST(ZAttributeExceptionList, RemoveAllPreviewAttributesReportsTheBlock) {
    ZAttributeExceptionList list =
        ListOf({{2, kExcluded}, {6, kPreview}, {7, kPreview | kExcluded}, {8, kPreview}});
    unsigned first = 0;
    unsigned last = 0;
    list.RemoveAllPreviewAttributes(first, last);
    // The block runs from the lowest to the highest index that lost the preview bit. Index 7 keeps
    // its entry for the exclusion; 6 and 8 have nothing left and go.
    EXPECT_EQ(first, 6u);
    EXPECT_EQ(last, 8u);
    EXPECT_EQ(Entries(list), (std::vector<std::pair<unsigned, unsigned>>{{2, kExcluded}, {7, kExcluded}}));
    EXPECT_EQ(list.GetPreviewCount(), 0);
    // With no preview entry left, both ends are set to kNone rather than keeping the 6 and 8 of
    // the first call.
    list.RemoveAllPreviewAttributes(first, last);
    EXPECT_EQ(first, kNone);
    EXPECT_EQ(last, kNone);
}

TEST(ZAttributeExceptionList, SaveAndOpen) {
    ZAttributeExceptionList list = ListOf({{4, kExcluded}, {9, kPreview}});
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("AttributeExceptionList"));
    list.Save(element);
    ASSERT_EQ(element.childNodes().count(), 2);
    EXPECT_EQ(element.firstChildElement().attribute(QStringLiteral("AttributeExceptionIndex")),
              QStringLiteral("4"));
    // The word is saved as decimal text; 131072 is the value of kExcluded.
    EXPECT_EQ(element.firstChildElement().attribute(QStringLiteral("AttributeExceptionAttributes")),
              QStringLiteral("131072"));
    ZAttributeExceptionList opened;
    opened.Open(element);
    EXPECT_EQ(Entries(opened), Entries(list));
    EXPECT_EQ(opened.GetPreviewCount(), 1);
}

// Records come sorted whatever their order; damaged and duplicate records cannot break the order.
TEST(ZAttributeExceptionList, OpenSortsAndSurvivesDamagedRecords) {
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("AttributeExceptionList"));
    // Of the two records for 4 the later one wins, so its earlier preview word 1024 must not be
    // counted. An unreadable index, a negative word, the largest 32-bit index and a word of 0 make
    // no entry, which leaves 2, 4 and 9.
    const char *records[][2] = {{"9", "131072"}, {"4", "1024"},       {"x", "1024"}, {"4", "131072"},
                                {"6", "-3"},     {"4294967295", "1"}, {"7", "0"},    {"2", "1024"}};
    for (const auto &record : records) {
        QDomElement child = document.createElement(QStringLiteral("AttributeExceptionRecord"));
        child.setAttribute(QStringLiteral("AttributeExceptionIndex"), QString::fromLatin1(record[0]));
        child.setAttribute(QStringLiteral("AttributeExceptionAttributes"), QString::fromLatin1(record[1]));
        element.appendChild(child);
    }
    ZAttributeExceptionList list;
    list.Open(element);
    EXPECT_EQ(Entries(list),
              (std::vector<std::pair<unsigned, unsigned>>{{2, kPreview}, {4, kExcluded}, {9, kExcluded}}));
    EXPECT_EQ(list.GetPreviewCount(), 1);
    EXPECT_EQ(list.GetLowestIndex(), 2u);
    EXPECT_EQ(list.GetHighestIndex(), 9u);
}

TEST(ZAttributeExceptionList, RangesBeyondTheEntryLimitAreRefused) {
    ZAttributeExceptionList list;
    QVector<IncludeExcludeRecoveryRec> recovery;
    // Such a range would need one entry per index. It is refused as a whole, before the list or
    // the recovery records change.
    EXPECT_FALSE(list.Exclude(0, 4000000000u, recovery));
    EXPECT_FALSE(list.StoreAttributes(0, 4000000000u, kPreview));
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_TRUE(recovery.isEmpty());
}
