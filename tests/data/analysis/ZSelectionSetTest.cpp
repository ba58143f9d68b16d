/*
 * Exercises one selection set held by a scope: the events raised when selections are added,
 * changed or removed, the values and indexes the set marks as selected, and how its key compares,
 * hashes and is stored. The recorder listens to the scope, because that is where the set's events
 * arrive. Many tests alter a copy of a selection and pass it to UpdateSelection, which matches it
 * to the stored one by id. User selections are counted and announced, while internal ones, the
 * runs, belong to a parent and leave with it.
 */
#include "SelectionTestSupport.h"

#include "data/analysis/ZSelectionSet.h"

#include <QDomDocument>

#include <gtest/gtest.h>

#include <limits>

namespace {

// Stands for an invalid value, which must stay unselected even under an infinite range.
constexpr double sNan = std::numeric_limits<double>::quiet_NaN();

// A scope holding one set, with a recorder of the scope's events.
class ZSelectionSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Created here but handed to the scope on the next line, so the fixture must not delete
        // it.
        mSet = new ZSelectionSet(ZSelectionSetKey(SelectionTestToken(1)));
        mScope.AddSelectionSet(mSet);
        mRecorder.Listen(mScope);
    }
    ZSelectionScope mScope{ExperimentUID(QUuid("{5c0be000-0000-4000-8000-000000000001}"))};
    ZSelectionSet *mSet = nullptr; // the scope's
    ScopeRecorder mRecorder;
};

// Makes a value that already carries attribute bits, so a test can see bits being cleared as well
// as set.
ZDataValue Flagged(double v, quint32 attributes) {
    ZDataValue value(v);
    value.SetAttributes(attributes);
    return value;
}

} // namespace

TEST(ZSelectionSetKey, ComparesAndHashesBySourceAndSetOnly) {
    const ZSelectionSetKey key(SelectionTestToken(3, 1000, 7));
    QDomDocument document;
    QDomElement element = document.createElement("SelectionSet");
    ZSelectionSetKey(key).Save(element);
    ZSelectionSetKey opened;
    opened.Open(element);
    EXPECT_EQ(opened, key);
    EXPECT_EQ(qHash(opened), qHash(key));

    // Kind and unit differ, yet the keys are equal and so are their hashes. Both must ignore the
    // same fields, or a hash table would miss a set when asked with another kind of the same data.
    const ZSelectionSetKey otherKind(SelectionTestToken(3, 1006, 12));
    EXPECT_EQ(otherKind, key);
    EXPECT_EQ(qHash(otherKind), qHash(key));
    EXPECT_NE(ZSelectionSetKey(SelectionTestToken(4)), key);

    // The hash is Qt's of the two braced ids' text.
    const ZDataToken &t = key.GetDataToken();
    EXPECT_EQ(qHash(key), qHash(t.GetDataSourceID().ToString() + t.GetDataSetID().ToString(), 0));

    QDomElement damaged = document.createElement("SelectionSet");
    damaged.setAttribute("SelectionDataToken", "**not base64**");
    // Starts as a valid key, so the null id and the unit -1 afterwards show that Open replaced the
    // old content instead of keeping it.
    ZSelectionSetKey broken(SelectionTestToken(5));
    broken.Open(damaged);
    EXPECT_TRUE(broken.GetDataToken().GetDataSourceID().IsNull());
    EXPECT_EQ(broken.GetDataToken().GetUnit(), -1);
}

TEST_F(ZSelectionSetTest, AddUpdateAndActivationEvents) {
    ZSelection user = IndexSelection(5, 9);
    mSet->AddSelection(user, true);
    // Added with notice like the user selection, yet it raises no event and is left out of the
    // set's count.
    ZSelection internal = IndexSelection(1, 2);
    internal.SetInternal(true);
    mSet->AddSelection(internal, true);
    ASSERT_EQ(mRecorder.events.size(), 1u);
    EXPECT_EQ(mRecorder.events[0].kind, ScopeRecorder::Added);
    EXPECT_EQ(mRecorder.events[0].previous.GetSelectionID(), ZData::NullSelectionID);
    EXPECT_EQ(mSet->GetNumberOfSelectionsInSet(), 1);

    // Nothing that counts changed: nothing raised, the stored copy keeps its token.
    ZSelection sameRange = user;
    sameRange.SetDataToken(SelectionTestToken(9));
    ZSelectionResult result;
    mSet->UpdateSelection(sameRange, false, true, result);
    EXPECT_EQ(mRecorder.events.size(), 1u);
    EXPECT_EQ(mSet->GetSelection(user.GetSelectionID()).GetDataToken().GetDataSourceID(),
              SelectionTestToken(1).GetDataSourceID());

    // The activation alone: the activation event, not the update; previous is the stored copy.
    ZSelection inactive = user;
    inactive.SetActive(false);
    mSet->UpdateSelection(inactive, false, true, result);
    ASSERT_EQ(mRecorder.events.size(), 2u);
    EXPECT_EQ(mRecorder.events[1].kind, ScopeRecorder::Activation);
    EXPECT_TRUE(mRecorder.events[1].previous.IsActive());
    EXPECT_FALSE(mRecorder.events[1].selection.IsActive());

    // A new range: updated, with the stored copy as previous (nothing remembered for this id).
    ZSelection wider = inactive;
    wider.SetIndexRange(3, 12);
    // A marker value, to show that the result passed by the caller travels with the event.
    result.count = 42;
    mSet->UpdateSelection(wider, false, true, result);
    ASSERT_EQ(mRecorder.events.size(), 3u);
    EXPECT_EQ(mRecorder.events[2].kind, ScopeRecorder::Updated);
    EXPECT_EQ(mRecorder.events[2].result.count, 42);
    unsigned low, high;
    // The previous range is 5..9, what the set held until this update to 3..12.
    mRecorder.events[2].previous.GetOrderedIndexRange(low, high);
    EXPECT_EQ(low, 5u);
    EXPECT_EQ(high, 9u);

    // Forced without notice: stored, nothing raised. The excluded flag alone: stored silently.
    ZSelection forced = wider;
    forced.SetIndexRange(0, 1);
    mSet->UpdateSelection(forced, true, false, result);
    ZSelection excluded = forced;
    excluded.SetExcludedData(true);
    mSet->UpdateSelection(excluded, false, true, result);
    EXPECT_EQ(mRecorder.events.size(), 3u);
    EXPECT_TRUE(mSet->GetSelection(user.GetSelectionID()).HasExcludedData());

    // An id the set does not hold is added and announced as added.
    mSet->UpdateSelection(IndexSelection(20, 30), false, true, result);
    // The first user selection and this last one. The internal selection was not announced.
    EXPECT_EQ(mRecorder.Count(ScopeRecorder::Added), 2);
}

TEST_F(ZSelectionSetTest, PreviousIsTheRememberedSelectionOnlyForItsOwnId) {
    ZSelection a = IndexSelection(1, 2);
    ZSelection b = IndexSelection(3, 4);
    mSet->AddSelection(a, false);
    mSet->AddSelection(b, false);
    mSet->DeleteAllSelectionsInSet(); // remembers b, the last user selection
    EXPECT_EQ(mSet->GetNumberOfSelectionsInSet(), 0);
    mSet->AddSelection(a, false);
    mSet->AddSelection(b, false);
    ZSelectionResult result;
    // The set still remembers b from the clearing, but that must not show up as the previous state
    // of a, whose stored copy is used.
    ZSelection a2 = a;
    a2.SetIndexRange(10, 11);
    mSet->UpdateSelection(a2, false, true, result);
    ZSelection b2 = b;
    b2.SetIndexRange(20, 21);
    mSet->UpdateSelection(b2, false, true, result);
    ASSERT_EQ(mRecorder.Count(ScopeRecorder::Updated), 2);
    EXPECT_EQ(mRecorder.events[0].previous.GetSelectionID(), a.GetSelectionID());
    EXPECT_EQ(mRecorder.events[1].previous.GetSelectionID(), b.GetSelectionID());
    unsigned low, high;
    // The previous selection still has the range 1..2 from before the change to 10..11.
    mRecorder.events[0].previous.GetOrderedIndexRange(low, high);
    EXPECT_EQ(low, 1u);
}

TEST_F(ZSelectionSetTest, RemovingAUserSelectionTakesItsRunsSilently) {
    ZSelection parent = ValueSelection(0, 5);
    mSet->AddSelection(parent, true);
    // Three runs, 0..4, 10..14 and 20..24, tied to the value range through its id.
    for (unsigned i = 0; i < 3; ++i) {
        ZSelection run = IndexSelection(i * 10, i * 10 + 4);
        run.SetInternal(true);
        run.SetParentID(parent.GetSelectionID());
        mSet->AddSelection(run, false);
    }
    ZSelection other = IndexSelection(100, 110);
    mSet->AddSelection(other, true);
    mRecorder.events.clear();

    // Four selections leave the set but one event is raised, for the parent, which also stands as
    // its own previous state.
    mSet->RemoveSelection(parent.GetSelectionID());
    ASSERT_EQ(mRecorder.events.size(), 1u);
    EXPECT_EQ(mRecorder.events[0].kind, ScopeRecorder::Deleted);
    EXPECT_EQ(mRecorder.events[0].selection.GetSelectionID(), parent.GetSelectionID());
    EXPECT_EQ(mRecorder.events[0].previous.GetSelectionID(), parent.GetSelectionID());
    ZSelectionList all;
    // This list includes internal selections, so a size of one proves that the runs are gone. The
    // set's count could not show it, as it leaves runs out.
    mSet->GetListOfAllSelections(all);
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all[0].GetSelectionID(), other.GetSelectionID());
    mSet->RemoveSelection(parent.GetSelectionID()); // gone: nothing more
    EXPECT_EQ(mRecorder.events.size(), 1u);
}

// Which values a set marks, singly and in a block, for each kind of selection.
TEST_F(ZSelectionSetTest, MarksSingleValuesAndBlocksAlike) {
    struct Case {
        const char *name;
        std::vector<ZSelection> selections;
        std::vector<unsigned> selected; // indexes 0..11 of the block below
    };
    ZSelection infinite(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(), SelectionTestToken(1));
    infinite.SetInfiniteRange();
    ZSelection inactiveInfinite = infinite;
    inactiveInfinite.SetActive(false);
    // One end is set and the other missing. This must select nothing, not everything from 3 on.
    ZSelection noEnd = IndexSelection(3, 3);
    noEnd.SetIndexes(3, ZSelection::NoIndex, 3, ZSelection::NoIndex);
    // The indexes are set directly with the larger first, and that selects nothing. The reversed
    // 9..5 in the table below is made by the helper instead and counts as 5..9.
    ZSelection upsideDown = IndexSelection(5, 9);
    upsideDown.SetIndexes(9, 5, 9, 5);
    // The value at each of the first twelve places equals its index, so a value range 0..1 and a
    // run 0..1 describe the same two items.
    const Case cases[] = {
        {"nothing", {}, {}},
        {"index 5..9", {IndexSelection(5, 9)}, {5, 6, 7, 8, 9}},
        {"reversed 9..5 and 1..2", {IndexSelection(9, 5), IndexSelection(1, 2)}, {1, 2, 5, 6, 7, 8, 9}},
        {"overlapping", {IndexSelection(2, 6), IndexSelection(4, 8), IndexSelection(8, 8)}, {2, 3, 4, 5, 6, 7, 8}},
        {"inactive", {IndexSelection(5, 9, false)}, {}},
        {"value range with a run", {ValueSelection(0, 1), IndexSelection(0, 1)}, {0, 1}},
        {"infinite", {infinite}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {"inactive infinite", {inactiveInfinite}, {}},
        {"an end missing", {noEnd}, {}},
        {"minimum above maximum", {upsideDown}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Stands alone without a scope, one for each case, so no selection carries over to the
        // next.
        ZSelectionSet set(ZSelectionSetKey(SelectionTestToken(2)));
        for (const ZSelection &s : c.selections)
            set.AddSelection(s, false);
        QVector<ZDataValue> block;
        // Odd items arrive with the Selected bit set, so marking has to clear old bits too: under
        // 5..9 item 3 loses its bit and item 6 gains one.
        for (int i = 0; i < 12; ++i)
            block << Flagged(i, i % 2 ? ZData::DataValueAttribute::Selected : 0);
        // Invalid values are never selected: they lose the bit in a block as they do singly.
        block << Flagged(12, ZData::DataValueAttribute::Excluded | ZData::DataValueAttribute::Selected)
              << ZDataValue(sNan) << Flagged(sNan, ZData::DataValueAttribute::Selected) << ZDataValue();
        // Marking writes into the block, so it works on a copy. The single queries below need the
        // values as they were, and their answer must not depend on the bit a value arrived with.
        QVector<ZDataValue> marked = block;
        set.CheckDataRangeSelected(0, marked);
        for (int i = 0; i < 12; ++i) {
            const bool expected = std::find(c.selected.begin(), c.selected.end(), unsigned(i)) != c.selected.end();
            EXPECT_EQ(marked[i].HasAttributes(ZData::DataValueAttribute::Selected), expected) << i;
            EXPECT_EQ(set.IsDataSelected(unsigned(i), block[i]), expected) << i;
        }
        // The four invalid items lose the Selected bit and keep their other bits, so item 12 stays
        // Excluded. This must hold in the infinite case as well.
        for (int i = 12; i < block.size(); ++i) {
            EXPECT_EQ(marked[i].GetAttributes(), block[i].GetAttributes() & ~ZData::DataValueAttribute::Selected) << i;
            EXPECT_FALSE(set.IsDataSelected(unsigned(i), block[i])) << i;
        }
    }
}

TEST_F(ZSelectionSetTest, BlocksFromAnOffsetAndTheLoneValueRange) {
    // With no index range in the set the value range decides by value: 1.5 at index 0 lies within
    // 1..2 and is marked, while 7 is not.
    ZSelection lone = ValueSelection(1, 2);
    mSet->AddSelection(lone, false);
    QVector<ZDataValue> block{Flagged(1.5, ZData::DataValueAttribute::Selected), ZDataValue(7)};
    QVector<ZDataValue> marked = block;
    mSet->CheckDataRangeSelected(0, marked);
    EXPECT_TRUE(marked[0].HasAttributes(ZData::DataValueAttribute::Selected));
    EXPECT_FALSE(marked[1].HasAttributes(ZData::DataValueAttribute::Selected));

    mSet->AddSelection(IndexSelection(10005, 10007), false);
    QVector<ZDataValue> far(10, ZDataValue(1.0));
    // Item i stands for index 9999 + i, so 10005..10007 are items 6 to 8. All ten values are 1.0
    // and fit the value range 1..2, but once the set has an index range the value range no longer
    // marks by itself.
    mSet->CheckDataRangeSelected(9999, far);
    for (int i = 0; i < far.size(); ++i)
        EXPECT_EQ(far[i].HasAttributes(ZData::DataValueAttribute::Selected), i >= 6 && i <= 8) << i;
    // Index queries: any index range, active or not.
    mSet->AddSelection(IndexSelection(50, 60, false), false);
    // Index 55 is covered by an inactive range. The index query reports it, while the
    // IsDataSelected call at the end says no, since it respects the active flag.
    EXPECT_TRUE(mSet->IsDataIndexSelected(55));
    EXPECT_TRUE(mSet->IsDataIndexSelected(10006));
    EXPECT_FALSE(mSet->IsDataIndexSelected(49));
    EXPECT_FALSE(mSet->IsDataSelected(55, ZDataValue(1.0)));
}

TEST_F(ZSelectionSetTest, MatchingDataRanges) {
    ZSelection stored = ValueSelection(2, 5);
    mSet->AddSelection(stored, false);
    // The upper bounds differ by 1e-12 and still match, so they are compared with a tolerance.
    ZSelection same = ValueSelection(2, 5 + 1e-12);
    EXPECT_TRUE(mSet->CheckForMatchingDataRange(same));
    // A match also depends on the active flag and, as the swapped pair shows, on which bound comes
    // first.
    same.SetActive(false);
    EXPECT_FALSE(mSet->CheckForMatchingDataRange(same));
    ZSelection swapped = ValueSelection(5, 2);
    EXPECT_FALSE(mSet->CheckForMatchingDataRange(swapped));
    ZSelection index = IndexSelection(1, 2);
    mSet->AddSelection(index, false);
    // Equal index ranges do not count, as the match concerns value ranges.
    ZSelection equalIndex = IndexSelection(1, 2);
    EXPECT_FALSE(mSet->CheckForMatchingDataRange(equalIndex));
    EXPECT_TRUE(mSet->StopSelectionThread()); // no thread
}

TEST_F(ZSelectionSetTest, ScopeTableAndDestruction) {
    // Found with another kind of token, because the table goes by the set's key.
    EXPECT_EQ(mScope.GetSelectionSet(ZSelectionSetKey(SelectionTestToken(1, 1006))), mSet);
    EXPECT_EQ(mScope.GetSelectionSet(ZSelectionSetKey(SelectionTestToken(2))), nullptr);
    // A null set is ignored and the count stays at one.
    mScope.AddSelectionSet(nullptr);
    EXPECT_EQ(mScope.GetSelectionSetCount(), 1);

    ZSelection parent = ValueSelection(0, 1);
    ZSelection run = IndexSelection(0, 3);
    run.SetInternal(true);
    run.SetParentID(parent.GetSelectionID());
    // Internal but given no parent, so no user selection takes it along when the set goes.
    ZSelection orphan = IndexSelection(7, 8);
    orphan.SetInternal(true);
    mSet->AddSelection(parent, false);
    mSet->AddSelection(run, false);
    mSet->AddSelection(orphan, false);
    // The scope gives up the set here, so mSet is not used after this call.
    mScope.DeleteSelectionSet(mSet->GetKey());
    // The parent and the run without a parent are announced; the parent's run goes silently.
    ASSERT_EQ(mRecorder.Count(ScopeRecorder::Deleted), 2);
    // The order is part of the check: the user selection is announced first, then the run left
    // without a parent.
    EXPECT_EQ(mRecorder.events[0].selection.GetSelectionID(), parent.GetSelectionID());
    EXPECT_EQ(mRecorder.events[1].selection.GetSelectionID(), orphan.GetSelectionID());
    EXPECT_EQ(mScope.GetSelectionSetCount(), 0);
}
