/*
 * Checks what edits of a data set answer, which change notices they raise and which rows they
 * leave. The usual path is to fill a set, attach a recorder, run the edit, and then compare the
 * result code, the recorded changes and the columns read back with expected values. The recorder
 * has to come after the filling, or the appends that fill the set would be recorded along with the
 * edit. Tables hold the edits as callables, so that one loop can run them, each on a set of its
 * own. Two storage classes defined here fail on writing, to show what is announced and reported
 * then.
 */
#include "data/storage/ZDataSet.h"

#include "data/storage/DataSetTestSupport.h"

#include <functional>

using namespace ZData::DataError;
using namespace ZData::DataValueChangeAction;

namespace {

// Takes the vector by value, so the caller's copy, often kTen, stays as it is. The changes are
// applied in the order given, so a later one for the same index wins.
std::vector<double> With(std::vector<double> ys, std::initializer_list<std::pair<int, double>> changes) {
    for (const auto &change : changes) {
        // An index at or past the end lengthens the vector first and fills the gap with empty
        // values. With(kTen, {{12, 120}}) grows from 10 to 13 values: 10 and 11 are empty and 12
        // holds 120.
        if (change.first >= int(ys.size()))
            ys.resize(std::size_t(change.first) + 1, kEmpty);
        ys[std::size_t(change.first)] = change.second;
    }
    return ys;
}

const std::vector<double> kTen = Scaled(Range(0, 9), 10.0); // 0, 10, ..., 90

using Edit = std::function<ZData::DataError::Enum(ZDataSet &)>;

// One edit with what it should leave behind: the code it returns, the notices in the order they
// were raised, and the dependent column. The starting values come last because they have a
// default, so a case that starts from kTen can leave them out.
struct EditCase {
    const char *name;
    Edit edit;
    ZData::DataError::Enum result;
    std::vector<Change> changes;
    std::vector<double> ys;
    std::vector<double> initial = kTen;
};

// An edit of a set of two segments, (i, 10 i) for i = 0..9 split at 5.
struct SegmentEditCase {
    // There is no field for the result code, because each table of these cases expects a single
    // one, which its loop checks: NoError where the edits succeed, FileSystemError where the
    // second segment cannot be rewritten.
    const char *name;
    Edit edit;
    std::vector<Change> changes;
    std::vector<double> ys;
};

// Change shorthands.
Change C(quint32 begin, quint32 end, ZData::DataValueChangeAction::Enum action) {
    return ChangeOf(begin, end, action);
}

class ZDataSetEditTest : public DataSetTest {
protected:
    // (i, initial[i]) for every i; kEmpty gives an empty value.
    std::unique_ptr<ZDataSet> SetOf(const std::vector<double> &ys) {
        std::unique_ptr<ZDataSet> set = MakeSet();
        // The row number serves as the independent value, so index and time agree: SetOf({0, 10,
        // 20}) holds (0, 0), (1, 10), (2, 20). EXPECT is used since a fatal ASSERT cannot stand in
        // a function that returns a value; after a failed append the loop goes on.
        for (std::size_t i = 0; i < ys.size(); ++i)
            EXPECT_EQ(set->AppendDataValue(ZDataValue(double(i)),
                                           std::isnan(ys[i]) ? ZDataValue() : ZDataValue(ys[i])),
                      NoError);
        return set;
    }
};

} // namespace

TEST_F(ZDataSetEditTest, EditsAnswerCodesAndAnnounceTheirRange) {
    // The deletions and the exclusion below capture this by reference. It must therefore live as
    // long as the table, which holds here because the lambdas run in the same function.
    ExperimentUID transaction;
    const EditCase cases[] = {
        {"append",
         [](ZDataSet &s) { return s.AppendDataValue(ZDataValue(10.0), ZDataValue(100.0)); },
         NoError,
         {C(10, 10, Appended)},
         With(kTen, {{10, 100}})},
        {"append a range",
         [](ZDataSet &s) {
             QVector<ZDataValue> xs = Numbers({10, 11}), ys = Numbers({100, 110});
             return s.AppendDataRange(xs, ys);
         },
         NoError,
         {C(10, 11, Appended)},
         With(kTen, {{10, 100}, {11, 110}})},
        {"append columns of unequal length",
         [](ZDataSet &s) {
             // One independent value against two dependent ones. The call is refused whole: not
             // even the first pair, which is complete, gets appended.
             QVector<ZDataValue> xs = Numbers({10}), ys = Numbers({100, 110});
             return s.AppendDataRange(xs, ys);
         },
         InvalidValue,
         {},
         kTen},
        {"insert inside",
         [](ZDataSet &s) { return s.InsertDataAtIndex(3, ZDataValue(2.5), ZDataValue(-1.0)); },
         NoError,
         {C(3, 3, Inserted)},
         {0, 10, 20, -1, 30, 40, 50, 60, 70, 80, 90}},
        {"insert just past the end appends",
         [](ZDataSet &s) { return s.InsertDataAtIndex(10, ZDataValue(10.0), ZDataValue(100.0)); },
         NoError,
         {C(10, 10, Appended)},
         With(kTen, {{10, 100}})},
        {"insert further out appends the gap too",
         [](ZDataSet &s) { return s.InsertDataAtIndex(12, ZDataValue(12.0), ZDataValue(120.0)); },
         NoError,
         {C(10, 12, Appended)},
         With(kTen, {{12, 120}})},
        {"insert a range inside",
         [](ZDataSet &s) {
             // The old rows 2 to 9 move to 5 to 12, but the notice names just the three new rows.
             // It says Modified, while the insertion of a single value inside the data is
             // announced as Inserted.
             QVector<ZDataValue> xs = Numbers({1.5, 1.6, 1.7}), ys = Numbers({-1, -2, -3});
             return s.InsertDataRangeAtIndex(2, xs, ys);
         },
         NoError,
         {C(2, 4, Modified)},
         {0, 10, -1, -2, -3, 20, 30, 40, 50, 60, 70, 80, 90}},
        {"insert a range at the end",
         [](ZDataSet &s) {
             // Index 10 equals the number of rows, so nothing has to move, and the insertion is
             // announced as an append.
             QVector<ZDataValue> xs = Numbers({10, 11}), ys = Numbers({100, 110});
             return s.InsertDataRangeAtIndex(10, xs, ys);
         },
         NoError,
         {C(10, 11, Appended)},
         With(kTen, {{10, 100}, {11, 110}})},
        {"insert nothing",
         [](ZDataSet &s) {
             // An empty range is no error even in the middle of the data, and it raises no notice.
             QVector<ZDataValue> none;
             return s.InsertDataRangeAtIndex(2, none, none);
         },
         NoError,
         {},
         kTen},
        {"modify",
         [](ZDataSet &s) { return s.ModifyDataAtIndex(4, ZDataValue(4.0), ZDataValue(-4.0)); },
         NoError,
         {C(4, 4, Modified)},
         With(kTen, {{4, -4}})},
        {"modify with the same values",
         [](ZDataSet &s) { return s.ModifyDataAtIndex(4, ZDataValue(4.0), ZDataValue(40.0)); },
         NoError,
         {},
         kTen},
        {"modify past the end",
         [](ZDataSet &s) { return s.ModifyDataAtIndex(10, ZDataValue(10.0), ZDataValue(1.0)); },
         InvalidIndex,
         {},
         kTen},
        {"modify a range and truncate",
         [](ZDataSet &s) {
             // The first flag asks for truncation: rows 2 to 4 are rewritten and rows 5 to 9
             // dropped. The notice runs to 9, the last row before the edit, so that it covers the
             // dropped rows too, although the set now ends at row 4.
             QVector<ZDataValue> xs = Numbers({2, 3, 4}), ys = Numbers({-2, -3, -4});
             return s._ModifyDataRangeAtIndex(2, xs, ys, true, false);
         },
         NoError,
         {C(2, 9, Modified)},
         {0, 10, -2, -3, -4}},
        {"modify a range",
         [](ZDataSet &s) {
             // The same values as in the truncating case, but here rows 5 to 9 stay and the notice
             // ends with the last row written.
             QVector<ZDataValue> xs = Numbers({2, 3, 4}), ys = Numbers({-2, -3, -4});
             return s.ModifyDataRangeAtIndex(2, xs, ys);
         },
         NoError,
         {C(2, 4, Modified)},
         With(kTen, {{2, -2}, {3, -3}, {4, -4}})},
        {"modify a range past the end",
         [](ZDataSet &s) {
             // Rows 8 and 9 exist, rows 10 and 11 are new. An edit that begins inside the data
             // gives one Modified notice for both parts, with no separate Appended one.
             QVector<ZDataValue> xs = Numbers({8, 9, 10, 11}), ys = Numbers({-8, -9, -10, -11});
             return s.ModifyDataRangeAtIndex(8, xs, ys);
         },
         NoError,
         {C(8, 11, Modified)},
         With(kTen, {{8, -8}, {9, -9}, {10, -10}, {11, -11}})},
        {"modify a range at the end appends",
         [](ZDataSet &s) {
             // Beginning exactly at the end leaves no row to rewrite, so the same call now counts
             // as an append. A single value is treated otherwise: ModifyDataAtIndex at 10 answers
             // InvalidIndex.
             QVector<ZDataValue> xs = Numbers({10, 11}), ys = Numbers({100, 110});
             return s.ModifyDataRangeAtIndex(10, xs, ys);
         },
         NoError,
         {C(10, 11, Appended)},
         With(kTen, {{10, 100}, {11, 110}})},
        // What rows are written again with changes nothing, and a notice would have those who
        // follow the set compute and write again what they hold.
        {"modify a range with the values it holds",
         [](ZDataSet &s) {
             QVector<ZDataValue> xs = Numbers({2, 3, 4}), ys = Numbers({20, 30, 40});
             return s._ModifyDataRangeAtIndex(2, xs, ys, false, true);
         },
         NoError,
         {},
         kTen},
        {"modify the last rows with the values they hold, truncating nothing",
         [](ZDataSet &s) {
             // Truncation is asked for, but row 9 is already the last one. With equal values and
             // nothing to cut off, no notice is raised.
             QVector<ZDataValue> xs = Numbers({8, 9}), ys = Numbers({80, 90});
             return s._ModifyDataRangeAtIndex(8, xs, ys, true, true);
         },
         NoError,
         {},
         kTen},
        {"modify dependent values with those they hold",
         [](ZDataSet &s) {
             // The comparison with the held values also applies when no independent values are
             // passed.
             QVector<ZDataValue> ys = Numbers({20, 30});
             return s.ModifyDependentDataRangeAtIndex(2, ys);
         },
         NoError,
         {},
         kTen},
        {"the values held, truncating the rows after them",
         [](ZDataSet &s) {
             // Rows 2 to 4 get the values they hold, yet rows 5 to 9 go, so this is a change. Its
             // notice starts at the first row passed, 2, and not at the first dropped row, 5.
             QVector<ZDataValue> xs = Numbers({2, 3, 4}), ys = Numbers({20, 30, 40});
             return s._ModifyDataRangeAtIndex(2, xs, ys, true, false);
         },
         NoError,
         {C(2, 9, Modified)},
         {0, 10, 20, 30, 40}},
        {"the times held with one value changed",
         [](ZDataSet &s) {
             // Only row 3 differs, but the notice covers the whole range passed, 2 to 3. It is not
             // narrowed to the rows that really changed.
             QVector<ZDataValue> xs = Numbers({2, 3}), ys = Numbers({20, -3});
             return s.ModifyDataRangeAtIndex(2, xs, ys);
         },
         NoError,
         {C(2, 3, Modified)},
         With(kTen, {{3, -3}})},
        {"the values held with one time changed",
         [](ZDataSet &s) {
             // Independent values count in the comparison as well: 3 becomes 3.5 while both
             // dependent values stay. The expected column is therefore still kTen, and the notice
             // alone shows the change here.
             QVector<ZDataValue> xs = Numbers({2, 3.5}), ys = Numbers({20, 30});
             return s.ModifyDataRangeAtIndex(2, xs, ys);
         },
         NoError,
         {C(2, 3, Modified)},
         kTen},
        {"the numbers held, one become a preview",
         [](ZDataSet &s) {
             // Attributes are part of the comparison. Row 3 keeps the number 30 and becomes a
             // preview, which is enough for a notice, although the numbers read back equal those
             // from before.
             QVector<ZDataValue> xs = Numbers({2, 3}), ys = Numbers({20, 30});
             ys[1].SetAttributes(ZData::DataValueAttribute::Preview);
             return s.ModifyDataRangeAtIndex(2, xs, ys);
         },
         NoError,
         {C(2, 3, Modified)},
         kTen},
        {"modify dependent values only",
         [](ZDataSet &s) {
             // The expected change carries the flags false and true, as for the offset of the
             // dependent values further down: the independent column is not touched, and the
             // notice says so.
             QVector<ZDataValue> ys = Numbers({-2, -3});
             return s.ModifyDependentDataRangeAtIndex(2, ys);
         },
         NoError,
         {ChangeOf(2, 3, Modified, false, true)},
         With(kTen, {{2, -2}, {3, -3}})},
        {"truncate needs independent values",
         [](ZDataSet &s) {
             // The independent column is empty on purpose. Truncating with dependent values alone
             // is refused before anything is written, so row 2 keeps its 20 and the rows after it
             // stay.
             QVector<ZDataValue> xs, ys = Numbers({-2});
             return s._ModifyDataRangeAtIndex(2, xs, ys, true, false);
         },
         InvalidOperation,
         {},
         kTen},
        {"clear",
         [](ZDataSet &s) { return s.ClearDataAtIndex(3); },
         NoError,
         {C(3, 3, Modified)},
         With(kTen, {{3, kEmpty}})},
        {"clear an empty value",
         [](ZDataSet &s) { return s.ClearDataAtIndex(3); },
         NoError,
         {},
         With(kTen, {{3, kEmpty}}),
         With(kTen, {{3, kEmpty}})},
        {"clear the last value",
         [](ZDataSet &s) { return s.ClearDataAtIndex(9); },
         NoError,
         {C(9, 9, Deleted)},
         Scaled(Range(0, 8), 10.0)},
        {"clear a range",
         [](ZDataSet &s) { return s.ClearDataRangeAtIndex(2, 4); },
         NoError,
         {C(2, 4, Modified)},
         With(kTen, {{2, kEmpty}, {3, kEmpty}, {4, kEmpty}})},
        {"clear the tail",
         [](ZDataSet &s) { return s.ClearDataRangeAtIndex(7, 9); },
         NoError,
         {C(7, 9, Deleted)},
         Scaled(Range(0, 6), 10.0)},
        {"clear past the end of the data",
         [](ZDataSet &s) { return s.ClearDataRangeAtIndex(8, 20); },
         NoError,
         {C(8, 9, Deleted)},
         Scaled(Range(0, 7), 10.0)},
        {"clear a reversed range",
         [](ZDataSet &s) { return s.ClearDataRangeAtIndex(4, 2); },
         InvalidIndex,
         {},
         kTen},
        {"clear after the data",
         [](ZDataSet &s) { return s.ClearDataRangeAtIndex(10, 12); },
         InvalidIndex,
         {},
         kTen},
        {"delete one value",
         [](ZDataSet &s) { return s.DeleteDataAtIndex(5); },
         NoError,
         {C(5, 5, Deleted)},
         {0, 10, 20, 30, 40, 60, 70, 80, 90}},
        {"delete past the end", [](ZDataSet &s) { return s.DeleteDataAtIndex(10); }, InvalidIndex, {}, kTen},
        // A deletion removes its range only: the empty value that ends the run now stays.
        {"delete the last value after an empty one",
         [](ZDataSet &s) { return s.DeleteDataAtIndex(3); },
         NoError,
         {C(3, 3, Deleted)},
         {0, 10, kEmpty},
         {0, 10, kEmpty, 30}},
        {"delete the last values after an empty one",
         [&transaction](ZDataSet &s) { return s.DeleteDataRange(transaction, 3, 4, true); },
         NoError,
         {C(3, 4, Deleted)},
         {0, 10, kEmpty},
         {0, 10, kEmpty, 30, 40}},
        {"delete a range",
         [&transaction](ZDataSet &s) { return s.DeleteDataRange(transaction, 3, 7, false); },
         NoError,
         {C(3, 7, Deleted)},
         {0, 10, 20, 80, 90}},
        {"delete a range reaching past the end",
         [&transaction](ZDataSet &s) { return s.DeleteDataRange(transaction, 8, 30, false); },
         NoError,
         {C(8, 9, Deleted)},
         Scaled(Range(0, 7), 10.0)},
        {"delete a reversed range",
         [&transaction](ZDataSet &s) { return s.DeleteDataRange(transaction, 7, 3, false); },
         InvalidIndex,
         {},
         kTen},
        {"delete after the data",
         [&transaction](ZDataSet &s) { return s.DeleteDataRange(transaction, 10, 11, true); },
         InvalidIndex,
         {},
         kTen},
        {"set a point that exists",
         [](ZDataSet &s) { return s.SetDataAtIndex(2, ZDataValue(2.0), ZDataValue(-2.0)); },
         NoError,
         {C(2, 2, Modified)},
         With(kTen, {{2, -2}})},
        {"set a point after the end",
         [](ZDataSet &s) { return s.SetDataAtIndex(10, ZDataValue(10.0), ZDataValue(100.0)); },
         NoError,
         {C(10, 10, Appended)},
         With(kTen, {{10, 100}})},
        {"set by an ordered value between points",
         [](ZDataSet &s) { return s.SetDataByOrderedIndependentValue(ZDataValue(4.5), ZDataValue(-1.0)); },
         NoError,
         {C(5, 5, Inserted)},
         {0, 10, 20, 30, 40, -1, 50, 60, 70, 80, 90}},
        {"set by an ordered value on a point",
         [](ZDataSet &s) { return s.SetDataByOrderedIndependentValue(ZDataValue(4.0), ZDataValue(-4.0)); },
         NoError,
         {C(4, 4, Modified)},
         With(kTen, {{4, -4}})},
        {"set by an ordered value after the end",
         [](ZDataSet &s) { return s.SetDataByOrderedIndependentValue(ZDataValue(20.0), ZDataValue(200.0)); },
         NoError,
         {C(10, 10, Appended)},
         With(kTen, {{10, 200}})},
        {"offset the dependent values",
         [](ZDataSet &s) { return s._OffsetDependentValues(5.0, false); },
         NoError,
         {ChangeOf(0, 9, Modified, false, true)},
         Range(5, 95, 10)},
        {"exclude",
         [&transaction](ZDataSet &s) { return s.ExcludeDataRange(transaction, 2, 4); },
         NoError,
         {C(2, 4, Attribute_Exclusion)},
         kTen},
    };
    // Every case gets a new set, so no case depends on the ones before it. The checks are
    // non-fatal, so a wrong code does not hide wrong notices or values.
    for (const EditCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ZDataSet> set = SetOf(c.initial);
        DataSetRecorder recorder(*set);
        EXPECT_EQ(c.edit(*set), c.result);
        EXPECT_EQ(recorder.Changes(), c.changes);
        EXPECT_TRUE(NumbersAre(ReadYs(*set), c.ys));
        // Compares lengths only. It catches a row added to or removed from one column and not the
        // other; a changed independent value, such as the 3.5 above, would pass here.
        EXPECT_EQ(ReadXs(*set).size(), c.ys.size()) << "columns out of step";
    }
}

TEST_F(ZDataSetEditTest, ReadOnlySetsRefuseEditsUnlessForced) {
    // One entry for each kind of edit tried without force. The indices are valid for a set of
    // three rows, so the refusal comes from the read-only state and not from a bad index.
    const std::pair<const char *, Edit> refused[] = {
        {"append", [](ZDataSet &s) { return s.AppendDataValue(ZDataValue(5.0), ZDataValue(1.0)); }},
        {"insert", [](ZDataSet &s) { return s.InsertDataAtIndex(1, ZDataValue(0.5), ZDataValue(1.0)); }},
        {"modify", [](ZDataSet &s) { return s.ModifyDataAtIndex(1, ZDataValue(1.0), ZDataValue(1.0)); }},
        {"modify a range",
         [](ZDataSet &s) {
             QVector<ZDataValue> xs = Numbers({1}), ys = Numbers({1});
             return s.ModifyDataRangeAtIndex(1, xs, ys);
         }},
        {"clear", [](ZDataSet &s) { return s.ClearDataAtIndex(1); }},
        {"clear a range", [](ZDataSet &s) { return s.ClearDataRangeAtIndex(1, 2); }},
        {"delete", [](ZDataSet &s) { return s.DeleteDataAtIndex(1); }},
        {"set", [](ZDataSet &s) { return s.SetDataAtIndex(1, ZDataValue(1.0), ZDataValue(1.0)); }},
    };
    for (const auto &edit : refused) {
        SCOPED_TRACE(edit.first);
        std::unique_ptr<ZDataSet> set = SetOf({0, 10, 20});
        // Set after the filling, because SetOf uses plain appends, which a read-only set refuses.
        set->SetReadOnly(true);
        DataSetRecorder recorder(*set);
        EXPECT_EQ(edit.second(*set), DataIsReadOnly);
        // A refused edit must be silent as well as without effect: no notice, and the same three
        // values.
        EXPECT_TRUE(recorder.Changes().empty());
        EXPECT_TRUE(NumbersAre(ReadYs(*set), {0, 10, 20}));
    }
    std::unique_ptr<ZDataSet> set = SetOf({0, 10, 20});
    set->SetReadOnly(true);
    // The last argument, true, forces the edit through. Starting from {0, 10, 20}, the append
    // gives {0, 10, 20, 30}, the modification {-1, 10, 20, 30}, and the deletion of row 1 leaves
    // {-1, 20, 30}.
    EXPECT_EQ(set->_AppendDataValue(ZDataValue(3.0), ZDataValue(30.0), true), NoError);
    EXPECT_EQ(set->_ModifyDataAtIndex(0, ZDataValue(0.0), ZDataValue(-1.0), true), NoError);
    EXPECT_EQ(set->_DeleteDataAtIndex(1, true), NoError);
    EXPECT_TRUE(NumbersAre(ReadYs(*set), {-1, 20, 30}));
}

TEST_F(ZDataSetEditTest, AppendsShiftTimesByTheTimeZeroOffset) {
    std::unique_ptr<ZDataSet> set = MakeSet();
    // The offset is subtracted from a time when it is appended: 7 is stored as 2, and the range 8,
    // 9 as 3, 4. Single and range appends must agree on this, or the axis would jump between them.
    set->SetTimeZeroOffset(5.0);
    ASSERT_EQ(set->AppendDataValue(ZDataValue(7.0), ZDataValue(1.0)), NoError);
    QVector<ZDataValue> xs = Numbers({8, 9}), ys = Numbers({2, 3});
    ASSERT_EQ(set->AppendDataRange(xs, ys), NoError);
    EXPECT_TRUE(NumbersAre(ReadXs(*set), {2, 3, 4}));
    // Inserts are placed as given.
    ASSERT_EQ(set->InsertDataAtIndex(3, ZDataValue(9.0), ZDataValue(4.0)), NoError);
    // Index 3 is the end of the data, so this insertion lands where an append would. Even so the
    // time stays 9 and does not become 4.
    EXPECT_TRUE(NumbersAre(ReadXs(*set), {2, 3, 4, 9}));
    // Only time-based sets have a time-zero offset.
    std::unique_ptr<ZDataSet> indexed = MakeSet(ZData::IndependentVariableType::Index);
    indexed->SetTimeZeroOffset(5.0);
    ASSERT_EQ(indexed->AppendDataValue(ZDataValue(7.0), ZDataValue(1.0)), NoError);
    EXPECT_TRUE(NumbersAre(ReadXs(*indexed), {7}));
}

TEST_F(ZDataSetEditTest, OffsetsChangeReadsNotStoredValues) {
    // Three rows here and two more in a second segment, so that an offset has to reach both
    // segments to pass.
    std::unique_ptr<ZDataSet> set = SetOf({0, 10, 20});
    AddSegment(*set, 3, 2);
    const std::vector<Point> before = ReadPoints(*set);
    DataSetRecorder recorder(*set);
    ASSERT_EQ(set->_OffsetIndependentValues(0.25, false), NoError);
    EXPECT_TRUE(NumbersAre(ReadXs(*set), {0.25, 1.25, 2.25, 3.25, 4.25}));
    // An offset replaces the one before it and does not add to it: the times stay at 0.25 to 4.25
    // and do not move on to 0.5. Since nothing changes, there is no second notice and no second
    // transaction.
    ASSERT_EQ(set->_OffsetIndependentValues(0.25, false), NoError); // the offset it already has
    // Two calls, one notice. It covers rows 0 to 4, both segments in one range.
    EXPECT_EQ(recorder.Changes(), (std::vector<Change>{C(0, 4, Modified)}));
    // Counts the effective offset and not the repeated one. The later call that passes true as its
    // last argument leaves the count at 1, though it does change what is read.
    EXPECT_EQ(set->GetNumberOfTransactions(), 1);
    // Going back to no offset gives the same bytes as before.
    ASSERT_EQ(set->_OffsetIndependentValues(0.0, true), NoError);
    // Compares exactly, without tolerance. That can be asked for because the offset is applied on
    // reading; adding and subtracting it in the stored values could leave rounding differences.
    EXPECT_EQ(ReadPoints(*set), before);
    EXPECT_EQ(set->GetNumberOfTransactions(), 1);
    // An offset that is not finite would make every value one.
    EXPECT_EQ(set->_OffsetDependentValues(std::numeric_limits<double>::infinity(), false), InvalidValue);
    // Not-a-number is refused like infinity, and both must leave the reads as they were, which the
    // next line checks for the whole set.
    EXPECT_EQ(set->_OffsetIndependentValues(std::nan(""), false), InvalidValue);
    EXPECT_EQ(ReadPoints(*set), before);
}

TEST_F(ZDataSetEditTest, TextColumnsCompareAndClearAsTexts) {
    // An index axis with a text column beside it. The column goes from {a} to {a, b} to {z, a, b},
    // then to {z, A, b}, and ends as {z, A}.
    ZDataSet set(ExperimentUID(), 1u, kGroup, false, ZData::IndependentVariableType::Index, NumberCache(),
                 TextCache(), &mContainer);
    DataSetRecorder recorder(set);
    ASSERT_EQ(set.AppendDataValue(ZDataValue(0.0), ZStringValue(QStringLiteral("a"))), NoError);
    // Index 1 is the end of a column with one row, so this insertion is expected as Appended. The
    // next one, at index 0, has rows after it and is expected as Inserted.
    ASSERT_EQ(set.InsertDataAtIndex(1, ZDataValue(1.0), ZStringValue(QStringLiteral("b"))), NoError);
    ASSERT_EQ(set.InsertDataAtIndex(0, ZDataValue(-1.0), ZStringValue(QStringLiteral("z"))), NoError);
    // Writes the text that is already there, so no notice is expected. The line after it changes
    // only the case of the letter and does raise one: texts are compared with case.
    ASSERT_EQ(set.ModifyDataAtIndex(1, ZDataValue(0.0), ZStringValue(QStringLiteral("a"))), NoError);
    ASSERT_EQ(set.ModifyDataAtIndex(1, ZDataValue(0.0), ZStringValue(QStringLiteral("A"))), NoError);
    ASSERT_EQ(set.ClearDataAtIndex(2), NoError); // the last value: the column gets shorter
    // Six edits, five notices: the one that wrote an equal text is missing.
    EXPECT_EQ(recorder.Changes(),
              (std::vector<Change>{C(0, 0, Appended), C(1, 1, Appended), C(0, 0, Inserted), C(1, 1, Modified),
                                   C(2, 2, Deleted)}));
    ZStringValue text;
    ASSERT_EQ(set.GetDataAtIndex(1, text), NoError);
    EXPECT_EQ(text.GetString(), QStringLiteral("A"));
    EXPECT_EQ(set.GetDataSize(), 2u);
}

TEST_F(DataSetTest, DeletingInsideAnIntervalAxisMakesItExplicit) {
    // The storage type is the one expected for the independent column after the deletion, and xs
    // is the axis that must then be read back.
    struct Case {
        const char *name;
        unsigned index;
        int storageType;
        std::vector<double> xs;
    };
    const Case cases[] = {
        {"a value in the middle", 5, ZData::StorageType::DataCache, {0, 0.5, 1, 1.5, 2, 3, 3.5, 4, 4.5}},
        {"the last value", 9, ZData::StorageType::IntervalCache, Range(0, 4, 0.5)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The axis is described by a step of 0.5 and not by a list of times. That works only while
        // the times are evenly spaced.
        ZDataSet set(ExperimentUID(), 1u, kGroup, false, kTime, std::make_unique<ZIntervalCache>(0.5),
                     NumberCache(), &mContainer);
        QVector<ZDataValue> xs;
        QVector<ZDataValue> ys;
        for (int i = 0; i < 10; ++i) {
            // The times match the step, 0, 0.5, up to 4.5, so the append alone gives no reason to
            // give up the interval form.
            xs.append(ZDataValue(0.5 * i));
            ys.append(ZDataValue(double(i)));
        }
        ASSERT_EQ(set.AppendDataRange(xs, ys), NoError);
        ASSERT_EQ(set.DeleteDataAtIndex(c.index), NoError);
        // Deleting row 5 removes 2.5 and leaves a step of 1 between 2 and 3, which one interval
        // cannot describe, so the axis must become a DataCache with explicit times. Deleting row 9
        // leaves 0 to 4 evenly spaced, and the interval storage can stay.
        EXPECT_EQ(set.FindSegment(0)->GetIndependentStorage()->GetStorageType(), c.storageType);
        EXPECT_TRUE(NumbersAre(ReadXs(set), c.xs));
    }
}

namespace {

// A column that is always full.
class FullStorage : public IDataStorage {
public:
    void Save(QDomElement &) override {}
    void Open(QDomElement &) override {}
    int GetStorageType() const override { return ZData::StorageType::DataCache; }
    double GetEpsilon() const override { return 0.0; }
    void SetEpsilon(double) override {}
    std::unique_ptr<IDataStorage> Clone() const override { return std::make_unique<FullStorage>(); }
    void ClearCache() override {}
    // Agrees with the add methods, which keep nothing: the column is empty however many values
    // were offered. The set must come out with size 0 as well.
    unsigned GetDataSize() const override { return 0; }
    unsigned GetNonPreviewDataSize() const override { return 0; }
    ZData::DataError::Enum AddData(const ZDataValue &) override { return StorageBufferOverflow; }
    ZData::DataError::Enum AddDataRange(const QVector<ZDataValue> &) override {
        return StorageBufferOverflow;
    }
    // Raw ranges fail with another code than the other two add methods, so the test does not rest
    // on one particular error.
    ZData::DataError::Enum AddRawDataRange(const double *, const double *, int, int, unsigned) override {
        return FileSystemError;
    }
};

} // namespace

TEST_F(DataSetTest, AFullStorageIsReportedToTheOwner) {
    // The independent column is an ordinary one that would take the value. The append must still
    // leave the set empty, so a row must not remain in one column when the other refuses it.
    ZDataSet set(ExperimentUID(), 1u, kGroup, false, kTime, NumberCache(), std::make_unique<FullStorage>(),
                 &mContainer);
    DataSetRecorder recorder(set);
    EXPECT_EQ(set.AppendDataValue(ZDataValue(0.0), ZDataValue(1.0)), StorageBufferOverflow);
    // The failure goes two ways: as a code to the caller and as a count in the container.
    EXPECT_EQ(mContainer.mOverflows, 1);
    Quorv::IDataStreamProvider provider;
    // From here on data can also arrive through the provider's event. Nobody receives a result
    // code on that path, so the container is the place where a failure shows.
    set.ConnectToProvider(&provider);
    ZPointEx<double> points[2] = {{0.0, 1.0}, {1.0, 2.0}};
    Quorv::ZNewDataEventArgs args(points, 2);
    provider.NewData.Raise(provider, args);
    // One more report for the event as a whole, not one for each of its two points: the count goes
    // from 1 to 2.
    EXPECT_EQ(mContainer.mOverflows, 2);
    // Neither failed write may be announced, since followers would look for rows that do not
    // exist.
    EXPECT_TRUE(recorder.Changes().empty());
    EXPECT_EQ(set.GetDataSize(), 0u);
}

TEST_F(ZDataSetEditTest, RangeEditsReachAcrossSegments) {
    const SegmentEditCase cases[] = {
        {"modify across the boundary",
         [](ZDataSet &s) {
             // Rows 3 and 4 lie in the first segment, 5 and 6 in the second. The edit has to be
             // split between them, but is announced as one range.
             QVector<ZDataValue> xs = Numbers({3, 4, 5, 6}), ys = Numbers({-3, -4, -5, -6});
             return s.ModifyDataRangeAtIndex(3, xs, ys);
         },
         {C(3, 6, Modified)},
         {0, 10, 20, -3, -4, -5, -6, 70, 80, 90}},
        {"modify and truncate in the first segment",
         [](ZDataSet &s) {
             // Cutting after row 2 drops rows 3 and 4 of the first segment and the whole of the
             // second. The notice therefore runs to 9, the old last row of the set and not of the
             // segment.
             QVector<ZDataValue> xs = Numbers({1, 2}), ys = Numbers({-1, -2});
             return s._ModifyDataRangeAtIndex(1, xs, ys, true, false);
         },
         {C(1, 9, Modified)},
         {0, -1, -2}},
        {"clear across the boundary",
         [](ZDataSet &s) { return s.ClearDataRangeAtIndex(4, 5); },
         {C(4, 5, Modified)},
         {0, 10, 20, 30, kEmpty, kEmpty, 60, 70, 80, 90}},
        {"insert a range where the second segment starts",
         [](ZDataSet &s) {
             // Index 5 is both the end of the first segment and the start of the second. The new
             // row must come between 40 and 50, and rows follow it, so the edit does not count as
             // an append.
             QVector<ZDataValue> xs = Numbers({4.5}), ys = Numbers({-1});
             return s.InsertDataRangeAtIndex(5, xs, ys);
         },
         {C(5, 5, Modified)},
         {0, 10, 20, 30, 40, -1, 50, 60, 70, 80, 90}},
        {"delete one value of the second segment",
         [](ZDataSet &s) { return s.DeleteDataAtIndex(7); },
         {C(7, 7, Deleted)},
         {0, 10, 20, 30, 40, 50, 60, 80, 90}},
    };
    for (const SegmentEditCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ZDataSet> set = MakeFilledSet(5);
        // Starts at 5 with five rows, so the numbering and the tens go on without a gap and the
        // expected columns read like those of a single segment.
        AddSegment(*set, 5, 5);
        DataSetRecorder recorder(*set);
        EXPECT_EQ(c.edit(*set), NoError);
        EXPECT_EQ(recorder.Changes(), c.changes);
        EXPECT_TRUE(NumbersAre(ReadYs(*set), c.ys));
        EXPECT_EQ(ReadXs(*set).size(), c.ys.size()) << "columns out of step";
    }
}

namespace {

// A numeric cache whose stored values cannot be rewritten, as when its file cannot be written.
class UnwritableCache : public ZDataCache {
public:
    UnwritableCache()
        : ZDataCache(false) {
        Initialize(1000);
    }
    // Rewriting is the one operation overridden. Adding values still works as in the base class,
    // so the segment can be filled first and fails only when it is edited.
    ZData::DataError::Enum ModifyDataRangeAtIndex(unsigned, const QVector<ZDataValue> &) override {
        return FileSystemError;
    }
};

} // namespace

TEST_F(ZDataSetEditTest, AWriteStoppedPartWayReportsWhatWasDone) {
    const SegmentEditCase cases[] = {
        {"a range modification",
         [](ZDataSet &s) {
             // Rows 3 and 4 are written in the first segment; then the second one refuses 5 and 6.
             // What was written stays and is not taken back, so the notice must name exactly 3 to
             // 4 although the call fails.
             QVector<ZDataValue> xs = Numbers({3, 4, 5, 6}), ys = Numbers({-3, -4, -5, -6});
             return s.ModifyDataRangeAtIndex(3, xs, ys);
         },
         {C(3, 4, Modified)},
         {0, 10, 20, -3, -4, 50, 60, 70, 80, 90}},
        {"a range clear",
         [](ZDataSet &s) { return s.ClearDataRangeAtIndex(3, 7); },
         {C(3, 4, Modified)},
         {0, 10, 20, kEmpty, kEmpty, 50, 60, 70, 80, 90}},
    };
    for (const SegmentEditCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ZDataSet> set = MakeFilledSet(5);
        // One of the two columns can be written, the other not. The dependent values of this
        // segment must still keep 50, 60 and so on, or the rows would hold a mix of old and new.
        set->AddNewSegment(std::make_unique<UnwritableCache>(), NumberCache());
        Fill(*set, 5, 5);
        DataSetRecorder recorder(*set);
        // The container belongs to the fixture and is shared by both cases, so its count carries
        // over. Each case is measured against the count taken just before its edit.
        const int overflows = mContainer.mOverflows;
        EXPECT_EQ(c.edit(*set), FileSystemError);
        EXPECT_EQ(recorder.Changes(), c.changes);
        EXPECT_TRUE(NumbersAre(ReadYs(*set), c.ys));
        // A failed rewrite is reported to the container as a full storage is, once for the edit.
        EXPECT_EQ(mContainer.mOverflows, overflows + 1);
    }
}

// Dependent values alone cannot add points: a range reaching past the end is refused whole, and
// every point, in every segment, stays as it was.
TEST_F(ZDataSetEditTest, RefusedDependentEditsChangeNothing) {
    std::unique_ptr<ZDataSet> empty = MakeSet();
    QVector<ZDataValue> two = Numbers({1, 2});
    // Index 0 is the end of an empty set, so both values would be new points without a time.
    EXPECT_EQ(empty->ModifyDependentDataRangeAtIndex(0, two), InvalidOperation);
    EXPECT_EQ(empty->GetDataSize(), 0u);
    // The refusal must come before any segment is made for the values; the set keeps the one it
    // had.
    EXPECT_EQ(empty->GetNumberOfSegments(), 1);

    std::unique_ptr<ZDataSet> set = MakeFilledSet(3);
    AddSegment(*set, 3, 2);
    const std::vector<Point> before = ReadPoints(*set);
    DataSetRecorder recorder(*set);
    QVector<ZDataValue> three = Numbers({7, 8, 9});
    // Covers rows 3 to 5 of a set that ends at row 4. Rows 3 and 4 could be written but must not
    // be, so the whole range has to be checked before the first write.
    EXPECT_EQ(set->ModifyDependentDataRangeAtIndex(3, three), InvalidOperation);
    // Begins exactly at the end, where ModifyDataRangeAtIndex would append. Without independent
    // values there is nothing to append with.
    EXPECT_EQ(set->ModifyDependentDataRangeAtIndex(5, two), InvalidOperation);
    EXPECT_EQ(ReadPoints(*set), before);
    // Has to stand before the valid edit below, which does raise a notice.
    EXPECT_TRUE(recorder.Changes().empty());
    // Inside the set, across the segments, the values are written.
    EXPECT_EQ(set->ModifyDependentDataRangeAtIndex(2, three), NoError);
    // Row 2 is in the first segment, rows 3 and 4 in the second: 20, 30, 40 become 7, 8, 9. The
    // times, checked next, stay as they were.
    EXPECT_TRUE(NumbersAre(ReadYs(*set), {0, 10, 7, 8, 9}));
    EXPECT_TRUE(NumbersAre(ReadXs(*set), {0, 1, 2, 3, 4}));
}

TEST_F(ZDataSetEditTest, NumbersRefuseTextsThatAreNoFiniteNumber) {
    std::unique_ptr<ZDataSet> set = SetOf({1, 2, 3});
    DataSetRecorder recorder(*set);
    // The texts fail in different ways: "1e999" is too large for a double, "nan" names a value
    // that is not finite, and "12abc", "1.2.3" and "1..5" begin like numbers. The whole text has
    // to be a number, not just its start.
    for (const char *text : {"abc", "nan", "1e999", "12abc", "1.2.3", "1..5"}) {
        SCOPED_TRACE(text);
        const ZStringValue value{QString::fromLatin1(text)};
        // Index and independent value are valid in these four calls, so InvalidValue can only come
        // from the text. Each way of writing a value is tried, so that none of them lets such a
        // text in.
        EXPECT_EQ(set->SetDataAtIndex(1, ZDataValue(1.0), value), InvalidValue);
        EXPECT_EQ(set->ModifyDataAtIndex(1, ZDataValue(1.0), value), InvalidValue);
        EXPECT_EQ(set->InsertDataAtIndex(1, ZDataValue(1.0), value), InvalidValue);
        EXPECT_EQ(set->AppendDataValue(ZDataValue(3.0), value), InvalidValue);
    }
    // The same set served all six texts, so this one check covers the 24 refused edits.
    EXPECT_TRUE(NumbersAre(ReadYs(*set), {1, 2, 3}));
    EXPECT_TRUE(recorder.Changes().empty());
    // A number as text is taken; an empty or blank text clears.
    EXPECT_EQ(set->SetDataAtIndex(1, ZDataValue(1.0), ZStringValue(QStringLiteral("2.5"))), NoError);
    EXPECT_EQ(set->SetDataAtIndex(0, ZDataValue(0.0), ZStringValue(QStringLiteral(" "))), NoError);
    // Row 0 is emptied but still counts, since rows follow it. Clearing the last row would have
    // shortened the set instead.
    EXPECT_TRUE(NumbersAre(ReadYs(*set), {kEmpty, 2.5, 3}));
}
