/*
 * Checks that deletions, exclusions and offsets on a data set can be undone, also after saving and
 * reopening or after moving to a recomputed set. A typical test reads the points, makes an edit
 * that hands back a transaction ID, undoes it by that ID and compares the points with the first
 * reading. A recorder attached after the set is filled checks which index ranges were announced.
 * Undo accepts the latest transaction alone, so several edits are reversed newest first. Tables of
 * factories build a fresh set for each use, which lets the same cases serve undo in memory and
 * undo from a file.
 */
#include "data/storage/ZDataSet.h"

#include "base/MessageCapture.h"
#include "base/PythonRunner.h"
#include "data/storage/DataSetModel.h"
#include "data/storage/DataSetTestSupport.h"
#include "data/storage/ZDataSetTransactionRecord.h"
#include "data/storage/ZModelRangeCache.h"

#include <QDomDocument>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>
#include <random>

using namespace ZData::DataError;
using namespace ZData::DataValueChangeAction;

namespace {

using Maker = std::function<std::unique_ptr<ZDataSet>(FakeDataSetContainer &)>;

// The set takes ownership of both columns, the independent one first. Sets made here share one
// fixed ID, so a set built again by the same factory also matches in that.
std::unique_ptr<ZDataSet>
SetOver(FakeDataSetContainer &container, std::unique_ptr<IDataStorage> independent,
        std::unique_ptr<IDataStorage> dependent,
        ZData::IndependentVariableType::Enum type = ZData::IndependentVariableType::Time) {
    return std::make_unique<ZDataSet>(ExperimentUID(0x55555555, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10), 1u,
                                      ZData::DataParameter::DataGroup::Enum(12), false, type,
                                      std::move(independent), std::move(dependent), &container);
}

// Appends (x0 + i dx, y(i)) for i below count; y may answer an empty value.
void AppendPoints(ZDataSet &set, unsigned count, double x0, double dx,
                  const std::function<ZDataValue(unsigned)> &y) {
    // A failed assertion returns from this helper and not from the calling test, which then goes
    // on with fewer points.
    for (unsigned i = 0; i < count; ++i)
        ASSERT_EQ(set.AppendDataValue(ZDataValue(x0 + dx * i), y(i)), NoError) << i;
}

// Gives 0.1, 10.1, 20.1 and so on. These have no exact binary form, so a value that passed through
// a shorter number format on its way back would differ.
ZDataValue Tenfold(unsigned i) {
    return ZDataValue(10.0 * i + 0.1);
}

// A resumed run on an interval axis: two segments of five points each.
std::unique_ptr<ZDataSet> TwoIntervalSegments(FakeDataSetContainer &container) {
    auto set = SetOver(container, std::make_unique<ZIntervalCache>(0.5), NumberCache());
    AppendPoints(*set, 5, 0.0, 0.5, Tenfold);
    // AddNewSegment takes the dependent column first, the reverse of SetOver. The segments hold
    // indices 0 to 4 with times 0 to 2, and indices 5 to 9 with times 10 to 12.
    set->AddNewSegment(NumberCache(), std::make_unique<ZIntervalCache>(0.5));
    AppendPoints(*set, 5, 10.0, 0.5, Tenfold);
    return set;
}

// One deletion to try: a factory for the set and the range to delete, with both ends included. The
// factory can be called repeatedly, and the set it returns has no transactions on its list.
struct DeletionCase {
    const char *name;
    Maker make;
    unsigned first;
    unsigned last;
};

// Deletions over every kind of column and segment split.
std::vector<DeletionCase> DeletionCases() {
    return {
        {"explicit columns with exclusions and offsets",
         [](FakeDataSetContainer &c) {
             auto set = SetOver(c, NumberCache(), NumberCache());
             AppendPoints(*set, 10, 0.0, 0.5, Tenfold);
             ExperimentUID id;
             // Points 4 and 5 lie inside the deleted range 3 to 7, so their exclusion marks have
             // to come back with them. The last argument, true here and in the offsets, leaves no
             // transaction behind; the tests count on that when they expect an empty list after
             // undoing the deletion.
             set->_ExcludeDataRange(id, 4, 5, true);
             set->_OffsetDependentValues(2.5, true);
             set->_OffsetIndependentValues(-0.125, true);
             return set;
         },
         3, 7},
        {"a block ending in an empty value",
         [](FakeDataSetContainer &c) {
             auto set = SetOver(c, NumberCache(), NumberCache());
             AppendPoints(*set, 10, 0.0, 1.0, [](unsigned i) { return i == 5 ? ZDataValue() : Tenfold(i); });
             return set;
         },
         4, 5},
        {"the tail after an empty value",
         [](FakeDataSetContainer &c) {
             auto set = SetOver(c, NumberCache(), NumberCache());
             AppendPoints(*set, 10, 0.0, 1.0, [](unsigned i) { return i == 8 ? ZDataValue() : Tenfold(i); });
             return set;
         },
         9, 9},
        {"the whole set",
         [](FakeDataSetContainer &c) {
             auto set = SetOver(c, NumberCache(), NumberCache());
             AppendPoints(*set, 10, 0.0, 1.0, Tenfold);
             return set;
         },
         0, 9},
        {"the middle of an interval axis",
         [](FakeDataSetContainer &c) {
             // The times run from 100 to 104.5. Without points 3 to 7 they are 100, 100.5, 101,
             // 104 and 104.5, which one interval can no longer describe.
             auto set = SetOver(c, std::make_unique<ZIntervalCache>(0.5), NumberCache());
             AppendPoints(*set, 10, 0.0, 0.5, Tenfold);
             set->_OffsetIndependentValues(100.0, true);
             return set;
         },
         3, 7},
        {"the tail of an interval axis",
         [](FakeDataSetContainer &c) {
             // Cutting the tail leaves the times 0 to 3 in steps of 0.5, so unlike the case above
             // the remaining axis is still evenly spaced.
             auto set = SetOver(c, std::make_unique<ZIntervalCache>(0.5), NumberCache());
             AppendPoints(*set, 10, 0.0, 0.5, Tenfold);
             return set;
         },
         7, 9},
        {"an index axis",
         [](FakeDataSetContainer &c) {
             auto set = SetOver(c, std::make_unique<ZIndexCache>(), NumberCache(),
                                ZData::IndependentVariableType::Index);
             AppendPoints(*set, 10, 0.0, 1.0, Tenfold);
             return set;
         },
         2, 4},
        {"a text column",
         [](FakeDataSetContainer &c) {
             // The independent column stores numbers although the set's type is Index. The tests
             // go by the type, so the times left after the deletion are not compared for this
             // case.
             auto set = SetOver(c, NumberCache(), TextCache(), ZData::IndependentVariableType::Index);
             for (unsigned i = 0; i < 10; ++i)
                 set->AppendDataValue(ZDataValue(double(i)), ZStringValue(QStringLiteral("value %1").arg(i)));
             return set;
         },
         2, 6},
        {"across two segments",
         [](FakeDataSetContainer &c) {
             // The range 3 to 7 takes the last two points of the first segment and the first three
             // of the second, so one saved block has to be split over both when it returns.
             auto set = SetOver(c, NumberCache(), NumberCache());
             AppendPoints(*set, 5, 0.0, 1.0, Tenfold);
             set->AddNewSegment(NumberCache(), NumberCache());
             AppendPoints(*set, 5, 10.0, 1.0, Tenfold);
             return set;
         },
         3, 7},
        {"a whole later segment on an interval axis", TwoIntervalSegments, 5, 9},
        {"the first of two segments", TwoIntervalSegments, 0, 4},
        // Each of these once lost or changed a point.
        {"a head before a trailing empty value",
         [](FakeDataSetContainer &c) {
             // With the head gone, the one remaining value is empty. The deleted 5.0 must return
             // in front of it and the empty value must stay empty.
             auto set = SetOver(c, NumberCache(), NumberCache());
             set->AppendDataValue(ZDataValue(1.0), ZDataValue(5.0));
             set->AppendDataValue(ZDataValue(2.0), ZDataValue());
             return set;
         },
         0, 0},
        {"a head before a trailing empty text",
         [](FakeDataSetContainer &c) {
             auto set = SetOver(c, NumberCache(), TextCache());
             set->AppendDataValue(ZDataValue(1.0), ZStringValue(QStringLiteral("5")));
             set->AppendDataValue(ZDataValue(2.0), ZStringValue());
             return set;
         },
         0, 0},
        {"the end of a segment after an empty value",
         [](FakeDataSetContainer &c) {
             // Index 1 is the last point of the first segment, and after its deletion also the
             // position where the second segment begins. The point must return to the end of the
             // first, behind an empty value, and not to the head of the second.
             auto set = SetOver(c, NumberCache(), NumberCache());
             set->AppendDataValue(ZDataValue(1.0), ZDataValue());
             set->AppendDataValue(ZDataValue(2.0), ZDataValue(7.0));
             set->AddNewSegment(NumberCache(), NumberCache());
             set->AppendDataValue(ZDataValue(3.0), ZDataValue(8.0));
             return set;
         },
         1, 1},
        {"the head of interval times before an empty value",
         [](FakeDataSetContainer &c) {
             // The axis starts at 0.5 and not at zero. Deleting the head leaves 1.0 as the first
             // time, and recovery has to bring the start back to 0.5.
             auto set = SetOver(c, std::make_unique<ZIntervalCache>(0.5), NumberCache());
             set->AppendDataValue(ZDataValue(0.5), ZDataValue(5.0));
             set->AppendDataValue(ZDataValue(1.0), ZDataValue());
             return set;
         },
         0, 0},
        {"interval times over two segments",
         [](FakeDataSetContainer &c) {
             auto set = SetOver(c, std::make_unique<ZIntervalCache>(0.5), NumberCache());
             set->AppendDataValue(ZDataValue(0.5), ZDataValue(5.0));
             set->AddNewSegment(NumberCache(), std::make_unique<ZIntervalCache>(0.5));
             set->AppendDataValue(ZDataValue(1.0), ZDataValue(6.0));
             return set;
         },
         0, 1},
        {"index times over two segments",
         [](FakeDataSetContainer &c) {
             // Both segments are appended with the index 0.0, so the second counts from its own
             // start.
             auto set = SetOver(c, std::make_unique<ZIndexCache>(), NumberCache(),
                                ZData::IndependentVariableType::Index);
             set->AppendDataValue(ZDataValue(0.0), ZDataValue(5.0));
             set->AddNewSegment(NumberCache(), std::make_unique<ZIndexCache>());
             set->AppendDataValue(ZDataValue(0.0), ZDataValue(6.0));
             return set;
         },
         1, 1},
    };
}

// The values as texts, for text columns.
std::vector<QString> Texts(const ZDataSet &set) {
    // Used on number columns too. There the two lists are merely compared with each other, while
    // the values themselves are checked through ReadPoints.
    std::vector<QString> texts;
    for (unsigned i = 0; i < set.GetDataSize(); ++i) {
        ZStringValue text;
        set.GetDataAtIndex(i, text);
        texts.push_back(text.GetString());
    }
    return texts;
}

class ZDataSetTransactionTest : public DataSetTest {};

} // namespace

TEST_F(ZDataSetTransactionTest, DeletedBlocksComeBackByteForByte) {
    for (const DeletionCase &c : DeletionCases()) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ZDataSet> set = c.make(mContainer);
        const std::vector<Point> before = ReadPoints(*set);
        const int segments = set->GetNumberOfSegments();
        const std::vector<QString> textsBefore = Texts(*set);
        // Attached after the set is built, so the appends of the factory do not appear among the
        // changes.
        DataSetRecorder recorder(*set);

        ExperimentUID transaction;
        ASSERT_EQ(set->DeleteDataRange(transaction, c.first, c.last, true), NoError);
        ASSERT_FALSE(transaction.IsNull()) << "a deletion with undo must be recorded";
        EXPECT_TRUE(set->HasDeletedData());
        EXPECT_TRUE(set->GetDataHasBeenDeleted());
        // Nothing outside the range changes; computed times may count from a new start.
        std::vector<Point> rest = before;
        // Both ends of the range are included and erase excludes its end, hence the + 1. For 3 to
        // 7 of ten points this leaves 0, 1, 2, 8 and 9.
        rest.erase(rest.begin() + c.first, rest.begin() + c.last + 1);
        const std::vector<Point> after = ReadPoints(*set);
        ASSERT_EQ(after.size(), rest.size());
        for (std::size_t i = 0; i < rest.size(); ++i) {
            // Compares the whole record, flags as well as number, so a lost exclusion mark fails
            // even when the number is right.
            EXPECT_TRUE(std::memcmp(&after[i].mY, &rest[i].mY, sizeof(ZDataValue)) == 0) << i;
            // Index times follow from the position: once 2 to 4 are gone, the point that was at 5
            // stands at 2, so its time has changed by design.
            if (set->GetIndependentVariableType() != ZData::IndependentVariableType::Index) {
                EXPECT_EQ(after[i].mX.GetNumber(), rest[i].mX.GetNumber()) << i;
            }
        }

        ASSERT_EQ(set->RecoverDeletedDataBlock(transaction), NoError);
        // One deletion and one insertion with the same two indices, also where the range crosses
        // from one segment into the next.
        EXPECT_EQ(recorder.Changes(), (std::vector<Change>{ChangeOf(c.first, c.last, Deleted),
                                                           ChangeOf(c.first, c.last, Inserted)}));
        EXPECT_EQ(ReadPoints(*set), before);
        EXPECT_EQ(Texts(*set), textsBefore);
        EXPECT_EQ(set->GetNumberOfSegments(), segments);
        EXPECT_FALSE(set->HasTransaction());
        // A recovered transaction is gone.
        EXPECT_EQ(set->RecoverDeletedDataBlock(transaction), TransactionIDNotFound);
    }
}

TEST_F(ZDataSetTransactionTest, RecoveredIntervalAxisIsAnIntervalAxisAgain) {
    auto set = SetOver(mContainer, std::make_unique<ZIntervalCache>(0.5), NumberCache());
    AppendPoints(*set, 10, 0.0, 0.5, Tenfold);
    ExperimentUID transaction;
    ASSERT_EQ(set->DeleteDataRange(transaction, 3, 7, true), NoError);
    // The remaining times 0, 0.5, 1, 4 and 4.5 have no common interval, so the segment has to hold
    // them as explicit values. Recovery must bring back the interval storage itself and not just
    // equal numbers.
    EXPECT_EQ(set->FindSegment(0)->GetIndependentStorage()->GetStorageType(), ZData::StorageType::DataCache);
    ASSERT_EQ(set->RecoverDeletedDataBlock(transaction), NoError);
    EXPECT_EQ(set->FindSegment(0)->GetIndependentStorage()->GetStorageType(),
              ZData::StorageType::IntervalCache);
    EXPECT_TRUE(set->IndependentDataHasRegularInterval());
}

TEST_F(ZDataSetTransactionTest, UndoTakesTheLatestTransactionOnly) {
    std::unique_ptr<ZDataSet> set = MakeFilledSet(10);
    const std::vector<Point> original = ReadPoints(*set);
    ExperimentUID first;
    ExperimentUID second;
    ExperimentUID exclusion;
    ASSERT_EQ(set->DeleteDataRange(first, 1, 2, true), NoError);
    // Indices count in the set as it stands at the call. Points 1 and 2 are already gone, so 4 and
    // 5 here are the original points 6 and 7.
    ASSERT_EQ(set->DeleteDataRange(second, 4, 5, true), NoError);
    ASSERT_EQ(set->ExcludeDataRange(exclusion, 0, 1), NoError);
    const std::vector<Point> latest = ReadPoints(*set);

    // Not the latest, or not of the right kind: nothing changes and nothing is dropped.
    EXPECT_EQ(set->RecoverDeletedDataBlock(second), TransactionIDNotFound);
    EXPECT_EQ(set->RecoverDeletedDataBlock(exclusion), TransactionIDNotFound);
    EXPECT_EQ(set->RecoverDeletedDataBlock(ExperimentUID()), TransactionIDNotFound);
    EXPECT_EQ(ReadPoints(*set), latest);
    EXPECT_EQ(set->GetNumberOfTransactions(), 3);

    ASSERT_EQ(set->ReverseIncludeExcludeTransaction(exclusion), NoError);
    // The second deletion is now the latest, yet this call undoes inclusions and exclusions alone,
    // so it must refuse and leave the record for the recovery below.
    EXPECT_EQ(set->ReverseIncludeExcludeTransaction(second), TransactionIDNotFound);
    EXPECT_EQ(set->GetNumberOfTransactions(), 2);
    ASSERT_EQ(set->RecoverDeletedDataBlock(second), NoError);
    ASSERT_EQ(set->RecoverDeletedDataBlock(first), NoError);
    EXPECT_EQ(ReadPoints(*set), original);
}

TEST_F(ZDataSetTransactionTest, DeletionsWithoutUndoRecordNothing) {
    std::unique_ptr<ZDataSet> set = MakeFilledSet(10);
    AddSegment(*set, 10, 5);
    // Starts out non-null, so the check below proves that the call resets the ID and does not
    // merely leave it as it was.
    ExperimentUID transaction(0x1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1);
    ASSERT_EQ(set->DeleteDataRange(transaction, 8, 11, false), NoError);
    EXPECT_TRUE(transaction.IsNull());
    EXPECT_FALSE(set->HasTransaction());
    // The range 8 to 11 took 8 and 9 from the first segment and 10 and 11 from the second.
    EXPECT_TRUE(NumbersAre(ReadXs(*set), {0, 1, 2, 3, 4, 5, 6, 7, 12, 13, 14}));
    // Undo is asked for here, but the last argument suppresses the record.
    ASSERT_EQ(set->_DeleteDataRange(transaction, 0, 1, true, true), NoError);
    EXPECT_FALSE(set->HasTransaction());
}

TEST_F(ZDataSetTransactionTest, RecoveryAfterNewDataPutsTheBlockBackInPlace) {
    auto set = SetOver(mContainer, std::make_unique<ZIntervalCache>(0.5), NumberCache());
    AppendPoints(*set, 10, 0.0, 0.5, Tenfold);
    std::vector<Point> expected = ReadPoints(*set);
    ExperimentUID transaction;
    ASSERT_EQ(set->DeleteDataRange(transaction, 3, 7, true), NoError);
    // More data arrived since: the saved axis no longer fits whole, its values go back one by one.
    ASSERT_EQ(set->AppendDataValue(ZDataValue(5.0), ZDataValue(-1.0)), NoError);
    expected.push_back(Point{ZDataValue(5.0), ZDataValue(-1.0)});
    // Six points are left at this moment, with the times 0, 0.5, 1, 4, 4.5 and 5. The block of
    // five goes in at index 3, and the point appended since ends up last, at index 10.
    ASSERT_EQ(set->RecoverDeletedDataBlock(transaction), NoError);
    EXPECT_EQ(ReadPoints(*set), expected);
}

TEST_F(ZDataSetTransactionTest, ExplicitValuesGoBackIntoAGrid) {
    // The first segment's grid was cut, so its deleted times were saved as explicit values; the
    // segment then went without undo, leaving the second, still a grid, to take them back.
    auto set = SetOver(mContainer, std::make_unique<ZIntervalCache>(0.5), NumberCache());
    AppendPoints(*set, 6, 0.0, 0.5, Tenfold);
    set->AddNewSegment(NumberCache(), std::make_unique<ZIntervalCache>(0.5));
    AppendPoints(*set, 2, 10.0, 0.5, Tenfold);
    ExperimentUID none;
    // Removes the time 1.0 and leaves 0, 0.5, 1.5, 2 and 2.5, which is no longer a grid.
    ASSERT_EQ(set->DeleteDataRange(none, 2, 2, false), NoError);
    ExperimentUID transaction;
    // Saves the explicit times 0 and 0.5. Three points remain in the first segment and two in the
    // second, which are the five that the next call removes.
    ASSERT_EQ(set->DeleteDataRange(transaction, 0, 1, true), NoError);
    ASSERT_EQ(set->DeleteDataRange(none, 0, 4, false), NoError);
    ASSERT_EQ(set->GetNumberOfSegments(), 1);
    ASSERT_EQ(set->GetDataSizeFullAccess(), 0u);

    // The grid that is left has the step 0.5, and it is empty, so it can begin at 0 and take both
    // times.
    ASSERT_EQ(set->RecoverDeletedDataBlock(transaction), NoError);
    EXPECT_EQ(ReadPoints(*set), (std::vector<Point>{{ZDataValue(0.0), Tenfold(0)}, {ZDataValue(0.5), Tenfold(1)}}));
    EXPECT_FALSE(set->HasTransaction());
}

TEST_F(ZDataSetTransactionTest, AFailedRecoveryKeepsItsValues) {
    std::unique_ptr<ZDataSet> set = MakeFilledSet(5);
    AddSegment(*set, 10, 5);
    ExperimentUID transaction;
    // Indices 5 to 9 belong to the second segment. After this it holds three points, at 5 to 7,
    // and the next deletion takes those and the segment with them.
    ASSERT_EQ(set->DeleteDataRange(transaction, 6, 7, true), NoError);
    // The segment the block came from went without a trace.
    ExperimentUID none;
    ASSERT_EQ(set->DeleteDataRange(none, 5, 7, false), NoError);
    ASSERT_EQ(set->GetNumberOfSegments(), 1);
    const std::vector<Point> changed = ReadPoints(*set);
    DataSetRecorder recorder(*set);
    {
        // The capture lives in this block alone, so it collects what the failing recovery reports.
        MessageCapture capture;
        EXPECT_EQ(set->RecoverDeletedDataBlock(transaction), InvalidOperation);
        EXPECT_TRUE(capture.Texts().contains(
            QStringLiteral("ZDataSet: Error recovering deleted data block, error = InvalidOperation(10)")))
            << capture.Texts().join(QLatin1Char('|')).toStdString();
    }
    EXPECT_EQ(ReadPoints(*set), changed);
    EXPECT_EQ(set->GetNumberOfSegments(), 1);
    EXPECT_TRUE(recorder.Changes().empty());
    // The failed recovery must not use up the saved values, so the set still reports deleted data.
    EXPECT_TRUE(set->HasDeletedData());
}

TEST_F(ZDataSetTransactionTest, ComputedValuesAreNotDeleted) {
    auto indexes = std::make_unique<ZIndexCache>();
    // Matches the model column: ten steps from 0 to 10 give eleven points.
    indexes->SetDataSize(11);
    ZDataSet set(ExperimentUID(), 1u, kGroup, false, ZData::IndependentVariableType::Index,
                 std::move(indexes), std::make_unique<ZModelRangeCache>(0.0, 10.0, 10u), &mContainer);
    ASSERT_EQ(set.GetDataSize(), 11u);
    DataSetRecorder recorder(set);
    ExperimentUID transaction;
    // The call succeeds although nothing is removed, so the return code alone does not tell a
    // caller whether points are gone. The size, the events and the transaction list show it.
    EXPECT_EQ(set.DeleteDataRange(transaction, 2, 4, true), NoError);
    EXPECT_EQ(set.GetDataSize(), 11u);
    EXPECT_TRUE(recorder.Changes().empty());
    EXPECT_FALSE(set.HasTransaction());
}

TEST_F(ZDataSetTransactionTest, ExclusionsAreReversible) {
    std::unique_ptr<ZDataSet> set = MakeFilledSet(10);
    // One mark for each point, 1 where the excluded attribute is set, so a whole state can be
    // compared in one line.
    auto excluded = [&set] {
        std::vector<unsigned> marks;
        for (const Point &p : ReadPoints(*set))
            marks.push_back(p.mY.HasAttributes(ZData::DataValueAttribute::Excluded) ? 1 : 0);
        return marks;
    };
    const std::vector<unsigned> none(10, 0);
    ExperimentUID first;
    ASSERT_EQ(set->ExcludeDataRange(first, 4, 4), NoError);
    ExperimentUID second;
    DataSetRecorder recorder(*set);
    ASSERT_EQ(set->ExcludeDataRange(second, 2, 6), NoError);
    EXPECT_EQ(excluded(), (std::vector<unsigned>{0, 0, 1, 1, 1, 1, 1, 0, 0, 0}));
    // Only what changed is recorded: 4 was excluded already.
    const ZDataSet::ModifiedDataTransactionRecord *record = set->GetTransaction(1);
    ASSERT_NE(record, nullptr);
    // Each entry holds the action, the first index and the last. The request for 2 to 6 splits
    // around point 4 into 2 to 3 and 5 to 6, and so reversing it leaves the earlier exclusion of 4
    // in place.
    EXPECT_EQ(record->mRecovery, (QVector<IncludeExcludeRecoveryRec>{{1, 2, 3}, {1, 5, 6}}));
    ASSERT_EQ(set->ReverseIncludeExcludeTransaction(second), NoError);
    EXPECT_EQ(excluded(), (std::vector<unsigned>{0, 0, 0, 0, 1, 0, 0, 0, 0, 0}));

    ExperimentUID inclusion;
    // The request covers ten points but changes one, point 4, and reversing it marks that point
    // alone.
    ASSERT_EQ(set->IncludeDataRange(inclusion, 0, 9), NoError);
    EXPECT_EQ(excluded(), none);
    ASSERT_EQ(set->ReverseIncludeExcludeTransaction(inclusion), NoError);
    EXPECT_EQ(excluded(), (std::vector<unsigned>{0, 0, 0, 0, 1, 0, 0, 0, 0, 0}));
    // An edit announces the range it was asked for, here 2 to 6 and 0 to 9. A reversal announces
    // the recorded runs, here 2 to 3, 5 to 6 and 4 to 4. The first exclusion is absent because the
    // recorder was attached after it.
    EXPECT_EQ(recorder.Changes(),
              (std::vector<Change>{ChangeOf(2, 6, Attribute_Exclusion), ChangeOf(2, 3, Attribute_Exclusion),
                                   ChangeOf(5, 6, Attribute_Exclusion), ChangeOf(0, 9, Attribute_Exclusion),
                                   ChangeOf(4, 4, Attribute_Exclusion)}));

    ExperimentUID bad;
    // A reversed range, and one that begins just past the last index 9. A refused call leaves the
    // ID null, so there is nothing to undo by mistake.
    EXPECT_EQ(set->ExcludeDataRange(bad, 5, 3), InvalidIndex);
    EXPECT_EQ(set->ExcludeDataRange(bad, 10, 12), InvalidIndex);
    EXPECT_TRUE(bad.IsNull());
}

TEST_F(ZDataSetTransactionTest, TransactionsMoveToARecomputedSet) {
    std::unique_ptr<ZDataSet> old = MakeFilledSet(20);
    const std::vector<Point> original = ReadPoints(*old);
    ExperimentUID deletion;
    ExperimentUID exclusion;
    ASSERT_EQ(old->DeleteDataRange(deletion, 10, 14, true), NoError);
    ASSERT_EQ(old->ExcludeDataRange(exclusion, 1, 2), NoError);

    ZDataSetTransactionRecord carrier;
    EXPECT_EQ(carrier.GetRequiredDataSizeToProcess(), 1u);
    ASSERT_TRUE(old->AcquireDataSetTransactionRecord(carrier));
    // The records are moved and not copied: from here on the old set cannot undo its edits, and
    // the carrier holds the saved block.
    EXPECT_FALSE(old->HasTransaction());
    EXPECT_EQ(carrier.GetNumberOfRecords(), 2);
    // The deletion ends at index 14, which gives 14 + 2 = 16. The exclusion ends at 2 and does not
    // raise the figure.
    EXPECT_EQ(carrier.GetRequiredDataSizeToProcess(), 16u);

    // The recomputed set holds the values before the edits; they are applied again.
    std::unique_ptr<ZDataSet> recomputed = MakeFilledSet(20);
    DataSetRecorder recorder(*recomputed);
    ASSERT_TRUE(recomputed->ApplyDataSetTransactionRecord(carrier));
    EXPECT_EQ(carrier.GetNumberOfRecords(), 0);
    // The old set still has its edits, since acquiring the records did not reverse them, and so it
    // serves as the expected result.
    EXPECT_EQ(ReadPoints(*recomputed), ReadPoints(*old));
    EXPECT_EQ(recomputed->GetNumberOfTransactions(), 2);
    // The records are applied in the order they were made. This matters because the indices of a
    // later edit count in the set that the earlier ones left.
    EXPECT_EQ(recorder.Changes(),
              (std::vector<Change>{ChangeOf(10, 14, Deleted), ChangeOf(1, 2, Attribute_Exclusion)}));

    // They are undone there too, the deleted values coming from the old set's saved block.
    ASSERT_EQ(recomputed->ReverseIncludeExcludeTransaction(exclusion), NoError);
    ASSERT_EQ(recomputed->RecoverDeletedDataBlock(deletion), NoError);
    EXPECT_EQ(ReadPoints(*recomputed), original);
}

TEST_F(ZDataSetTransactionTest, CarriedOffsetsApplyToTheirColumn) {
    std::unique_ptr<ZDataSet> old = MakeFilledSet(3);
    // With false the offset is recorded as a transaction, which is what the carrier needs. The two
    // amounts differ in size and sign, so applying one to the wrong column would be noticed.
    ASSERT_EQ(old->_OffsetDependentValues(1.5, false), NoError);
    ASSERT_EQ(old->_OffsetIndependentValues(-1.0, false), NoError);
    ZDataSetTransactionRecord carrier;
    old->AcquireDataSetTransactionRecord(carrier);
    // Offsets depend on no index, so the carrier asks for no more than an empty one does.
    EXPECT_EQ(carrier.GetRequiredDataSizeToProcess(), 1u);
    std::unique_ptr<ZDataSet> recomputed = MakeFilledSet(3);
    recomputed->ApplyDataSetTransactionRecord(carrier);
    EXPECT_TRUE(NumbersAre(ReadYs(*recomputed), {1.5, 11.5, 21.5}));
    EXPECT_TRUE(NumbersAre(ReadXs(*recomputed), {-1, 0, 1}));
    EXPECT_TRUE(recomputed->HasOffsetTransaction());
}

// Random sequences of appends (with empty values), deletions, recoveries, exclusions and their
// reversal, offsets and new segments, checked point for point against a plain model after every
// step, over every kind of column. Seeded: every run tries the same sequences.
TEST_F(ZDataSetTransactionTest, RandomEditsMatchAPlainModel) {
    constexpr unsigned kSequences = 16;
    constexpr unsigned kSteps = 80;
    // Three axes, two kinds of value column and 16 seeds make 96 sequences of up to 80 steps.
    for (DataSetModel::Axis axis :
         {DataSetModel::Axis::Numbers, DataSetModel::Axis::Interval, DataSetModel::Axis::Index}) {
        for (bool texts : {false, true}) {
            for (unsigned seed = 1; seed <= kSequences; ++seed) {
                std::mt19937 random(seed * 7919u + static_cast<unsigned>(axis) * 2u + (texts ? 1u : 0u));
                // Picks a number from 0 to bound - 1. The bound must be at least 1, because zero
                // would wrap round to the largest unsigned value.
                const DataSetModel::Choice choose = [&random](unsigned bound) {
                    return std::uniform_int_distribution<unsigned>(0, bound - 1)(random);
                };
                DataSetModel model(axis, texts);
                const std::string error = model.Run(choose, kSteps, [] { return true; });
                // An empty text means the sequence matched the model. After a failure the
                // remaining seeds of this column combination are skipped and the next combination
                // still runs.
                if (!error.empty()) {
                    ADD_FAILURE() << "seed " << seed << ", " << error;
                    break;
                }
            }
        }
    }
}

namespace {

// The set and its transactions saved into one element, as a calculated measurement keeps them.
QDomElement SaveWithTransactions(QDomDocument &document, ZDataSet &set) {
    // Becomes the root of the document, which is why a test can fetch it again with
    // documentElement(). The data goes in first and the transactions follow as children of the
    // same element.
    QDomElement element = document.createElement(QStringLiteral("DataSet"));
    document.appendChild(element);
    set.Save(element);
    set.SaveTransactions(element);
    return element;
}

std::unique_ptr<ZDataSet> Reopened(FakeDataSetContainer &container, QDomElement &element) {
    // Follows the order of saving: first the data, then the transactions whose indices refer to
    // it.
    auto set = std::make_unique<ZDataSet>(&container);
    set->Open(element);
    set->OpenTransactions(element);
    return set;
}

} // namespace

TEST_F(ZDataSetTransactionTest, SavedDeletionsUndoAfterReopening) {
    for (const DeletionCase &c : DeletionCases()) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ZDataSet> set = c.make(mContainer);
        const std::vector<Point> before = ReadPoints(*set);
        const std::vector<QString> textsBefore = Texts(*set);
        const int segments = set->GetNumberOfSegments();
        ExperimentUID transaction;
        ASSERT_EQ(set->DeleteDataRange(transaction, c.first, c.last, true), NoError);

        QDomDocument document;
        QDomElement element = SaveWithTransactions(document, *set);
        // The first set is not read again after this, since the reopened one works on the same
        // files. The ID handed out before saving must still find the record in the reopened set.
        std::unique_ptr<ZDataSet> opened = Reopened(mContainer, element);
        ASSERT_EQ(opened->GetNumberOfTransactions(), 1);
        ASSERT_EQ(opened->RecoverDeletedDataBlock(transaction), NoError);
        EXPECT_EQ(ReadPoints(*opened), before);
        EXPECT_EQ(Texts(*opened), textsBefore);
        EXPECT_EQ(opened->GetNumberOfSegments(), segments);
        EXPECT_FALSE(opened->HasTransaction());
    }
}

TEST_F(ZDataSetTransactionTest, SavedTransactionsReadByPython) {
    std::unique_ptr<ZDataSet> set = MakeFilledSet(10);
    ExperimentUID exclusion;
    ExperimentUID deletion;
    ASSERT_EQ(set->ExcludeDataRange(exclusion, 2, 3), NoError);
    ASSERT_EQ(set->_OffsetDependentValues(1.5, false), NoError);
    // Read after the offset and before the deletion, so these are the values with 1.5 added and
    // with all ten points present. Both the saved block and the final recovery are compared with
    // them.
    const std::vector<double> ys = ReadYs(*set);
    ASSERT_EQ(set->DeleteDataRange(deletion, 5, 7, true), NoError);
    ASSERT_EQ(set->GetNumberOfTransactions(), 3);

    QDomDocument document;
    SaveWithTransactions(document, *set);
    const QString path = mStaging.filePath(QStringLiteral("set.xml"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(document.toByteArray()) > 0);
    file.close();

    // Reads the saved set without the C++ code, so an error that saving and opening share would
    // still be seen. A stored value is taken as a packed record of 12 bytes, little-endian: four
    // of flags, then eight for the number. The script gets the path of the XML file and the folder
    // in which the column files lie.
    const QString script = QStringLiteral(R"(
import sys, os, json, uuid, numpy as np, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
record = np.dtype([('flags', '<u4'), ('value', '<f8')])
out = []
for t in root.findall('TransactionRecord'):
    entry = {'type': int(t.get('TransactionRecordType')), 'id': str(uuid.UUID(t.get('TransactionRecordID')))}
    for r in t.findall('ExclusionTransaction/ExclusionRecoveryRecord'):
        entry.setdefault('runs', []).append([int(r.get(k)) for k in ('RecoveryAction', 'RecoveryBeginIndex', 'RecoveryEndIndex')])
    o = t.find('OffsetTransaction')
    if o is not None:
        entry['offset'] = float(o.get('CurrentDependentDataOffset'))
    d = t.find('DeletionTransaction')
    if d is not None:
        dep = d.find('DependentStorageElement')
        n = int(dep.get('DataCacheDataSize'))
        data = open(os.path.join(sys.argv[2], dep.get('FileName')), 'rb').read()
        entry['block'] = [int(d.get('RestoreIndex')), int(d.get('RestoreCount')), int(dep.get('StorageType'))]
        entry['values'] = np.frombuffer(data, dtype=record, count=n)['value'].tolist()
    out.append(entry)
print(json.dumps(out))
)");
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out, {path, mStaging.path()})) << out.constData();
    const QJsonArray records = QJsonDocument::fromJson(out).array();
    ASSERT_EQ(records.size(), 3);
    // Offsetting hands back no ID, so the middle one is taken from the set's own list.
    const ExperimentUID ids[] = {exclusion, set->GetTransaction(1)->mID, deletion};
    for (int i = 0; i < 3; ++i) {
        // The saved type is 1 for the exclusion, 2 for the offset and 0 for the deletion, in the
        // order the edits were made.
        EXPECT_EQ(records[i]["type"].toInt(), i == 0 ? 1 : i == 1 ? 2 : 0);
        // Python prints a UUID without braces, while ToString includes them.
        EXPECT_EQ("{" + records[i]["id"].toString() + "}", ids[i].ToString());
    }
    EXPECT_EQ(records[0]["runs"].toArray(), (QJsonArray{QJsonArray{1, 2, 3}}));
    EXPECT_EQ(records[1]["offset"].toDouble(), 1.5);
    // The restore index, the number of values and the storage type of the dependent column.
    EXPECT_EQ(records[2]["block"].toArray(), (QJsonArray{5, 3, 0}));
    // The saved values are stored ones, without the offset.
    EXPECT_EQ(records[2]["values"].toArray(),
              (QJsonArray{ys[5] - 1.5, ys[6] - 1.5, ys[7] - 1.5}));

    // Reopened, the list is the same and each kind still undoes.
    QDomElement element = document.documentElement();
    std::unique_ptr<ZDataSet> opened = Reopened(mContainer, element);
    ASSERT_EQ(opened->GetNumberOfTransactions(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(opened->GetTransaction(i)->mType, set->GetTransaction(i)->mType);
        EXPECT_EQ(opened->GetTransaction(i)->mID, set->GetTransaction(i)->mID);
    }
    EXPECT_EQ(opened->GetTransaction(0)->mRecovery, set->GetTransaction(0)->mRecovery);
    EXPECT_TRUE(opened->GetTransaction(1)->mOffset.mDependent);
    ASSERT_EQ(opened->RecoverDeletedDataBlock(deletion), NoError);
    EXPECT_EQ(ReadYs(*opened), ys);
}

TEST_F(ZDataSetTransactionTest, DamagedSavedTransactionsAreLeftOut) {
    using Edit = std::function<void(QDomElement &record)>;
    // Captured by reference in the edits below, so it has to live as long as the table of cases.
    auto deletionOf = [](QDomElement &record) { return record.firstChildElement("DeletionTransaction"); };
    struct Case {
        const char *name;
        Edit edit;
        bool kept;
    };
    // The deletion saves three values, from 4 to 6. A count of 4 therefore asks for one more than
    // the columns hold, and the index 4294967294 plus 3 is 4294967297, which wraps to 1 in 32 bits
    // and would pass a check made in that width.
    const Case cases[] = {
        {"as saved", [](QDomElement &) {}, true},
        {"an older record without segment place",
         [&](QDomElement &r) {
             deletionOf(r).removeAttribute("SegmentIndex");
             deletionOf(r).removeAttribute("SegmentOffset");
         },
         true},
        {"more values than the columns hold", [&](QDomElement &r) { deletionOf(r).setAttribute("RestoreCount", 4); },
         false},
        {"index and count past 2^32",
         [&](QDomElement &r) { deletionOf(r).setAttribute("RestoreIndex", "4294967294"); }, false},
        {"an unreadable index", [&](QDomElement &r) { deletionOf(r).setAttribute("RestoreIndex", "5x"); }, false},
        {"a text column saved as its type alone",
         [&](QDomElement &r) {
             QDomElement dependent = deletionOf(r).firstChildElement("DependentStorageElement");
             const QDomNamedNodeMap attributes = dependent.attributes();
             // The names are collected first, because removing attributes while walking the map
             // would shift the positions still to be visited.
             QStringList names;
             for (int i = 0; i < attributes.count(); ++i)
                 names << attributes.item(i).nodeName();
             for (const QString &name : std::as_const(names))
                 dependent.removeAttribute(name);
             dependent.setAttribute("StorageType", 7);
         },
         false},
        {"a missing column",
         [&](QDomElement &r) {
             deletionOf(r).removeChild(deletionOf(r).firstChildElement("IndependentStorageElement"));
         },
         false},
        {"an unknown kind of record", [](QDomElement &r) { r.setAttribute("TransactionRecordType", 5); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto set = SetOver(mContainer, NumberCache(), TextCache(), ZData::IndependentVariableType::Index);
        for (unsigned i = 0; i < 10; ++i)
            set->AppendDataValue(ZDataValue(double(i)), ZStringValue(QStringLiteral("text %1").arg(i)));
        const std::vector<QString> texts = Texts(*set);
        ExperimentUID deletion;
        ASSERT_EQ(set->DeleteDataRange(deletion, 4, 6, true), NoError);
        QDomDocument document;
        QDomElement element = SaveWithTransactions(document, *set);
        QDomElement record = element.firstChildElement("TransactionRecord");
        // Changes the XML alone; the set's data and the column files stay as they were saved.
        c.edit(record);

        std::unique_ptr<ZDataSet> opened = Reopened(mContainer, element);
        // A damaged record is left out as a whole, while the set itself still opens.
        ASSERT_EQ(opened->GetNumberOfTransactions(), c.kept ? 1 : 0);
        if (c.kept) {
            ASSERT_EQ(opened->RecoverDeletedDataBlock(deletion), NoError);
            EXPECT_EQ(Texts(*opened), texts);
        }
    }

    // Exclusion entries of no action are dropped; of an offset with both columns the dependent wins.
    QDomDocument document;
    document.setContent(QStringLiteral(
        "<DataSet>"
        "<TransactionRecord TransactionRecordType='1'><ExclusionTransaction>"
        "<ExclusionRecoveryRecord RecoveryAction='0' RecoveryBeginIndex='1' RecoveryEndIndex='2'/>"
        "<ExclusionRecoveryRecord RecoveryAction='2' RecoveryBeginIndex='3' RecoveryEndIndex='4'/>"
        "<ExclusionRecoveryRecord RecoveryAction='1' RecoveryBeginIndex='6' RecoveryEndIndex='5'/>"
        "</ExclusionTransaction></TransactionRecord>"
        "<TransactionRecord TransactionRecordType='2'><OffsetTransaction CurrentIndependentDataOffset='1' "
        "CurrentDependentDataOffset='-2.5'/></TransactionRecord>"
        "<TransactionRecord TransactionRecordType='2'><OffsetTransaction CurrentDependentDataOffset='inf'/>"
        "</TransactionRecord>"
        "<TransactionRecord TransactionRecordType='1'/>"
        "</DataSet>"));
    QDomElement element = document.documentElement();
    ZDataSet opened(&mContainer);
    opened.OpenTransactions(element);
    // Two of the four records stay. The infinite offset is dropped, and so is the exclusion
    // without entries. In the first record, the entry with action 0 and the one running from 6
    // back to 5 go, which leaves 3 to 4.
    ASSERT_EQ(opened.GetNumberOfTransactions(), 2);
    EXPECT_EQ(opened.GetTransaction(0)->mRecovery,
              (QVector<IncludeExcludeRecoveryRec>{IncludeExcludeRecoveryRec(2, 3, 4)}));
    // A record without an ID is kept, with a null one.
    EXPECT_TRUE(opened.GetTransaction(0)->mID.IsNull());
    EXPECT_TRUE(opened.GetTransaction(1)->mOffset.mDependent);
    EXPECT_EQ(opened.GetTransaction(1)->mOffset.mOffset, -2.5);
}

namespace {

// A list of ranges to delete in one call, with both ends of each included, and the result expected
// from that call.
struct ScatteredCase {
    const char *name;
    Maker make;
    ZData::IndexRangeList ranges;
    ZData::DataError::Enum expected;
};

std::unique_ptr<ZDataSet> ExplicitWithEdits(FakeDataSetContainer &c) {
    auto set = SetOver(c, NumberCache(), NumberCache());
    // Point 8 is empty and makes up a whole range of the first case. The range 2 to 4 there cuts
    // through the exclusion below: 3 and 4 go with their marks, and 5 stays behind excluded.
    AppendPoints(*set, 12, 0.0, 0.5, [](unsigned i) { return i == 8 ? ZDataValue() : Tenfold(i); });
    ExperimentUID id;
    set->_ExcludeDataRange(id, 3, 5, true);
    set->_OffsetDependentValues(2.5, true);
    set->_OffsetIndependentValues(-0.125, true);
    return set;
}

// Times from 100 to 104.5. Without 1 to 2, 5 and 8 they are 100, 101.5, 102, 103, 103.5 and 104.5,
// so the axis loses its even spacing in several places at once.
std::unique_ptr<ZDataSet> IntervalAxis(FakeDataSetContainer &c) {
    auto set = SetOver(c, std::make_unique<ZIntervalCache>(0.5), NumberCache());
    AppendPoints(*set, 10, 0.0, 0.5, Tenfold);
    set->_OffsetIndependentValues(100.0, true);
    return set;
}

} // namespace

// Several ranges deleted as one transaction: the values between them stay in order, each range is
// announced from the end backwards and comes back in order, and the one saved block restores every
// record byte for byte, also after saving and reopening and on a recomputed set. Sets it cannot
// take at once refuse with nothing changed.
TEST_F(ZDataSetTransactionTest, ScatteredRangesGoAsOneBlockAndComeBack) {
    // Two kinds of refusal: InvalidIndex for lists that are malformed or reach past the last
    // index, such as two ranges sharing point 3 or an end of 12 in a set of 12 points, and
    // InvalidOperation for well-formed lists that the set does not take.
    const std::vector<ScatteredCase> cases{
        {"explicit columns with exclusions, offsets and an empty value", ExplicitWithEdits,
         {{0, 0}, {2, 4}, {8, 8}, {10, 11}}, NoError},
        {"an interval axis", IntervalAxis, {{1, 2}, {5, 5}, {8, 8}}, NoError},
        {"overlapping ranges", ExplicitWithEdits, {{1, 3}, {3, 4}}, InvalidIndex},
        {"unordered ranges", ExplicitWithEdits, {{5, 6}, {1, 2}}, InvalidIndex},
        {"a range past the end", ExplicitWithEdits, {{1, 2}, {11, 12}}, InvalidIndex},
        {"every value", ExplicitWithEdits, {{0, 5}, {6, 11}}, InvalidOperation},
        {"two segments", TwoIntervalSegments, {{1, 2}, {6, 7}}, InvalidOperation},
        {"an index axis",
         [](FakeDataSetContainer &c) {
             auto set = SetOver(c, std::make_unique<ZIndexCache>(), NumberCache(),
                                ZData::IndependentVariableType::Index);
             AppendPoints(*set, 10, 0.0, 1.0, Tenfold);
             return set;
         },
         {{1, 2}, {6, 7}}, InvalidOperation},
        {"a text column",
         [](FakeDataSetContainer &c) {
             auto set = SetOver(c, NumberCache(), TextCache(), ZData::IndependentVariableType::Index);
             for (unsigned i = 0; i < 10; ++i)
                 set->AppendDataValue(ZDataValue(double(i)), ZStringValue(QStringLiteral("value %1").arg(i)));
             return set;
         },
         {{1, 2}, {6, 7}}, InvalidOperation},
    };
    for (const ScatteredCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ZDataSet> set = c.make(mContainer);
        const std::vector<Point> before = ReadPoints(*set);
        const int transactionsBefore = set->GetNumberOfTransactions();
        DataSetRecorder recorder(*set);
        ExperimentUID transaction;
        ASSERT_EQ(set->DeleteDataRanges(transaction, c.ranges), c.expected);
        if (c.expected != NoError) {
            // One bad range refuses the whole list: the valid range 1 to 2 in front of 11 to 12
            // must not be deleted either.
            EXPECT_TRUE(transaction.IsNull());
            EXPECT_EQ(ReadPoints(*set), before);
            EXPECT_EQ(set->GetNumberOfTransactions(), transactionsBefore);
            EXPECT_TRUE(recorder.Changes().empty());
            continue;
        }
        ASSERT_FALSE(transaction.IsNull());
        std::vector<Point> rest;
        std::vector<Change> changes;
        // r moves past ranges that end before i, and the point stays when no range is left or the
        // next begins after it. For 0, 2 to 4, 8 and 10 to 11 of twelve points this keeps 1, 5, 6,
        // 7 and 9.
        for (std::size_t i = 0, r = 0; i < before.size(); ++i) {
            while (r < std::size_t(c.ranges.size()) && c.ranges[int(r)].second < i)
                ++r;
            if (r == std::size_t(c.ranges.size()) || i < c.ranges[int(r)].first)
                rest.push_back(before[i]);
        }
        // Going from the end, the announced indices equal the original ones: removing 10 to 11
        // does not move 2 to 4.
        for (auto range = c.ranges.crbegin(); range != c.ranges.crend(); ++range)
            changes.push_back(ChangeOf(range->first, range->second, Deleted));
        const std::vector<Point> after = ReadPoints(*set);
        ASSERT_EQ(after.size(), rest.size());
        for (std::size_t i = 0; i < rest.size(); ++i) {
            EXPECT_TRUE(std::memcmp(&after[i].mY, &rest[i].mY, sizeof(ZDataValue)) == 0) << i;
            EXPECT_EQ(after[i].mX.GetNumber(), rest[i].mX.GetNumber()) << i;
        }
        EXPECT_EQ(recorder.Changes(), changes);

        // Given back in place, each range announced in order.
        ASSERT_EQ(set->RecoverDeletedDataBlock(transaction), NoError);
        // Recovery goes forwards for the same reason: once the earlier ranges are back, a later
        // one returns at its original index.
        for (const QPair<unsigned, unsigned> &range : c.ranges)
            changes.push_back(ChangeOf(range.first, range.second, Inserted));
        EXPECT_EQ(recorder.Changes(), changes);
        EXPECT_EQ(ReadPoints(*set), before);
        EXPECT_FALSE(set->HasTransaction());

        // Carried to a recomputed set, the ranges go there too, and come back from the saved block;
        // the carrier asks for as many values as a single block over the same end would.
        ASSERT_EQ(set->DeleteDataRanges(transaction, c.ranges), NoError);
        ZDataSetTransactionRecord carrier;
        ASSERT_TRUE(set->AcquireDataSetTransactionRecord(carrier));
        // For the first case this is 11 + 2 = 13, for the interval axis 8 + 2 = 10.
        EXPECT_EQ(carrier.GetRequiredDataSizeToProcess(), c.ranges.back().second + 2);
        // The same factory gives the values as they were before the deletion, as a recomputation
        // would. The block that returns below is the one saved from the first set.
        std::unique_ptr<ZDataSet> recomputed = c.make(mContainer);
        ASSERT_TRUE(recomputed->ApplyDataSetTransactionRecord(carrier));
        EXPECT_EQ(ReadPoints(*recomputed).size(), rest.size());
        ASSERT_EQ(recomputed->RecoverDeletedDataBlock(transaction), NoError);
        EXPECT_EQ(ReadPoints(*recomputed), before);

        // Saved and reopened (the copy maps the same files, so it comes last), the block still
        // comes back.
        ASSERT_EQ(recomputed->DeleteDataRanges(transaction, c.ranges), NoError);
        QDomDocument document;
        QDomElement element = SaveWithTransactions(document, *recomputed);
        std::unique_ptr<ZDataSet> opened = Reopened(mContainer, element);
        EXPECT_EQ(ReadPoints(*opened).size(), rest.size());
        ASSERT_EQ(opened->RecoverDeletedDataBlock(transaction), NoError);
        EXPECT_EQ(ReadPoints(*opened), before);
        // Ranges that disagree with the block leave the record out (after the recovery above: a
        // reopened copy deletes the files it shares when it goes).
        const std::vector<std::pair<const char *, std::function<void(QDomElement &)>>> damages{
            {"unordered", [](QDomElement &ranges) { ranges.parentNode().appendChild(ranges); }},
            {"one missing", [](QDomElement &ranges) { ranges.parentNode().removeChild(ranges); }},
            {"unreadable", [](QDomElement &ranges) { ranges.setAttribute("RangeEndIndex", "2x"); }},
            {"reversed", [](QDomElement &ranges) { ranges.setAttribute("RangeBeginIndex", "4000"); }},
        };
        for (const auto &[name, damage] : damages) {
            SCOPED_TRACE(name);
            // A deep copy for each kind of damage, so that one does not add to the next.
            QDomElement copy = element.cloneNode(true).toElement();
            QDomElement first = copy.firstChildElement("TransactionRecord")
                                    .firstChildElement("DeletionTransaction")
                                    .firstChildElement("DeletedRange");
            ASSERT_FALSE(first.isNull());
            damage(first);
            // The record is dropped whole and not restored in part. The reopened set is a
            // temporary and is gone before the next kind of damage is tried.
            EXPECT_EQ(Reopened(mContainer, copy)->GetNumberOfTransactions(), 0);
        }
    }
}
