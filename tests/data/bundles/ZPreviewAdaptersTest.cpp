/*
 * Checks how the preview adapters reshape a data set's rows: a window over the newest rows, rows
 * repeating one fixed value, and a view cut to a length with an offset added to its values. Each
 * test appends rows to the fixture's set, hooks an adapter onto the upstream adapter with
 * InsertAdapter, and then reads sizes, single rows and ranges. Reads go through to the set, so
 * rows appended or modified after linking show up in the view. The last test builds the same
 * adapters from tokens with extreme counts and checks that their sizes do not wrap.
 */
#include "data/bundles/ZDataBundle.h"
#include "data/bundles/ZDataSetAdapter.h"
#include "data/bundles/ZPreviewAdapters.h"
#include "data/storage/DataSetTestSupport.h"
#include "data/storage/ZDataChangedEventArgs.h"

#include "base/events/ZTwoArgDelegate.h"

#include <QStringList>

namespace {

// Serves two purposes: the row index a failed lookup reports, and the largest possible count or
// length handed to an adapter.
constexpr unsigned NoRow = 0xFFFFFFFFu;
constexpr unsigned Preview = ZData::DataValueAttribute::Preview;

// The changes an adapter passes on, as "begin-end action".
class ChangeLog : public ZEventHandlerHost {
public:
    // Only changes made after construction are logged, so tests append their first rows before
    // creating the log.
    explicit ChangeLog(ZDataAdapter &adapter) {
        adapter.DataChanged.AddDelegate(
            ZTwoArgDelegate<ChangeLog, ChangeLog, ZData::IDataRead &, ZData::ZDataChangedEventArgs &>(this, &ChangeLog::On));
    }
    QStringList mLog;

private:
    // The end index is inclusive: a change over an 11-row view is logged as "0-10", followed by
    // the action's number.
    void On(ZData::IDataRead &, ZData::ZDataChangedEventArgs &a) {
        mLog << QStringLiteral("%1-%2 %3").arg(a.GetBeginIndex()).arg(a.GetEndIndex()).arg(int(a.GetAction()));
    }
};

class ZPreviewAdaptersTest : public DataSetTest {
protected:
    // recorded rows (i, i), then preview rows (i, 100 + i) carrying the preview attribute.
    void SetUp() override {
        DataSetTest::SetUp();
        mSet = MakeSet();
        mUpstream = std::make_unique<ZDataSetAdapter>(mSet.get());
    }
    // Numbering goes on from the rows already stored. On an empty set Rows(3, 5) gives y values 0,
    // 1, 2 and then 103 to 107; a later call starts at x = 8.
    void Rows(unsigned recorded, unsigned previews) {
        QVector<ZDataValue> xs, ys;
        const unsigned from = mSet->GetDataSize();
        for (unsigned i = from; i < from + recorded + previews; ++i) {
            const bool preview = i >= from + recorded;
            xs << ZDataValue(preview ? Preview : 0u, double(i));
            ys << ZDataValue(preview ? Preview : 0u, preview ? 100.0 + i : double(i));
        }
        // A failed assertion here leaves this helper only; the calling test carries on.
        ASSERT_EQ(mSet->AppendDataRange(xs, ys), ZData::DataError::NoError);
    }
    // Empty values become -1, which none of the expected lists contains, so an unexpected empty
    // row shows up as a mismatch.
    static QVector<double> Numbers(const QVector<ZDataValue> &values) {
        QVector<double> out;
        for (const ZDataValue &v : values)
            out << (v.IsEmpty() ? -1.0 : v.GetNumber());
        return out;
    }

    // Members are destroyed in reverse order, so the upstream adapter goes before the set whose
    // raw pointer it was given. Keep this order.
    std::unique_ptr<ZDataSet> mSet;
    std::unique_ptr<ZDataSetAdapter> mUpstream;
};

} // namespace

TEST_F(ZPreviewAdaptersTest, SlidingWindowShowsTheNewestRows) {
    // With 25 rows and a window of 11 the offset is 25 - 11 = 14, so view row 0 is set row 14,
    // whose y is 114.
    Rows(0, 25);
    ZPreviewDataSlidingWindowAdapter window(0, 11);
    window.InsertAdapter(mUpstream.get());
    EXPECT_EQ(window.GetViewSize(), 11u);
    EXPECT_EQ(window.GetWindowOffset(), 14u);
    EXPECT_EQ(window.GetDataSize(), 11u);
    ZDataValue value;
    ASSERT_EQ(window.GetDataAtIndex(0, value), ZData::DataError::NoError);
    EXPECT_EQ(value.GetNumber(), 114.0);
    // The count is both input and output: 100 rows are asked for and 11 come back.
    unsigned count = 100;
    QVector<ZDataValue> values;
    ASSERT_EQ(window.GetDataRangeAtIndex(0, count, values), ZData::DataError::NoError);
    EXPECT_EQ(count, 11u);
    EXPECT_EQ(Numbers(values), QVector<double>({114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124}));
    count = 2;
    EXPECT_EQ(window.GetDataRangeAtIndex(11, count, values), ZData::DataError::InvalidIndex);
    EXPECT_EQ(window.GetDiagramDescription(), QStringLiteral("PreviewSlidingWindow\nOffset=14,size=11"));
    // Starts at 0 so that the NoRow written by the failed lookup is visible. x = 3 exists in the
    // set but lies before offset 14, so the view does not find it; x = 20 is view row 20 - 14 = 6.
    unsigned row = 0;
    EXPECT_EQ(window.GetDataByIndependentVar(ZDataValue(3.0), row, value), ZData::DataError::ValueNotFound);
    EXPECT_EQ(row, NoRow);
    ASSERT_EQ(window.GetDataByIndependentVar(ZDataValue(20.0), row, value), ZData::DataError::NoError);
    EXPECT_EQ(row, 6u);

    // Three kept rows, two previews beyond: kept previews read empty; the window follows.
    auto small = MakeSet();
    ZDataSetAdapter smallUpstream(small.get());
    ZPreviewDataSlidingWindowAdapter kept(3, 4); // goes before its upstream
    // Rows() fills whatever mSet points to, so the two sets trade places for the call and back
    // again. The set objects themselves do not move, so the adapters' raw pointers stay valid.
    std::swap(mSet, small);
    Rows(3, 5);
    std::swap(mSet, small);
    kept.InsertAdapter(&smallUpstream);
    EXPECT_EQ(kept.GetViewSize(), 7u);   // N 3 + W 4
    EXPECT_EQ(kept.GetWindowOffset(), 1u); // T 8 - S 7
    count = 7;
    ASSERT_EQ(kept.GetDataRangeAtIndex(0, count, values), ZData::DataError::NoError);
    // View rows 0 to 2 are the kept rows; from row 3 on the offset of 1 applies, so view row 3
    // reads set row 4 (104) and set row 3 (103) is left out.
    EXPECT_EQ(Numbers(values), QVector<double>({0, 1, 2, 104, 105, 106, 107}));
    for (unsigned i = 0; i < count; ++i) {
        ASSERT_EQ(kept.GetDataAtIndex(i, value), ZData::DataError::NoError);
        EXPECT_EQ(value.GetNumber(), values[int(i)].GetNumber()) << i; // single and range reads agree
    }
}

TEST_F(ZPreviewAdaptersTest, SlidingWindowOverFewRowsHasNoOffset) {
    // Fewer rows than the window: 5 - 11 must not wrap in unsigned arithmetic, so the offset is 0
    // and the view has just the 5 rows.
    Rows(0, 5);
    ZPreviewDataSlidingWindowAdapter window(0, 11);
    window.InsertAdapter(mUpstream.get());
    EXPECT_EQ(window.GetWindowOffset(), 0u);
    EXPECT_EQ(window.GetDataSize(), 5u);
    ChangeLog log(window);
    Rows(0, 10); // 15 now: the window moves, the change is reported over the view
    EXPECT_EQ(window.GetWindowOffset(), 4u);
    // The append touched set rows 5 to 14, but the offset moved from 0 to 4 and shifted what every
    // view row shows, so one change over the whole 11-row view is reported.
    EXPECT_EQ(log.mLog, QStringList({"0-10 3"}));
}

TEST_F(ZPreviewAdaptersTest, FixedValueRowsCarryThePreviewAttribute) {
    Rows(0, 3);
    // The view has 7 rows although the set has 3: the size comes from the adapter's own count, not
    // from the upstream.
    ZPreviewDataFixedValueAdapter fixed(0, 7, ZDataValue(0.0));
    fixed.InsertAdapter(mUpstream.get());
    EXPECT_EQ(fixed.GetDataSize(), 7u);
    unsigned count = 50;
    QVector<ZDataValue> values;
    ASSERT_EQ(fixed.GetDataRangeAtIndex(0, count, values), ZData::DataError::NoError);
    ASSERT_EQ(count, 7u);
    for (const ZDataValue &v : values) {
        EXPECT_EQ(v.GetNumber(), 0.0);
        EXPECT_TRUE(v.HasAttributes(Preview));
    }
    count = 50;
    ASSERT_EQ(fixed.GetDataRangeAtIndex(5, count, values), ZData::DataError::NoError);
    EXPECT_EQ(count, 2u); // never past the view
    ZDataValue value;
    EXPECT_EQ(fixed.GetDataAtIndex(7, value), ZData::DataError::InvalidIndex);
    // Looking up a row by its x value is refused as an operation, unlike the sliding window, which
    // searches; count merely receives the row here.
    EXPECT_EQ(fixed.GetDataByIndependentVar(ZDataValue(1.0), count, value), ZData::DataError::InvalidOperation);
    EXPECT_EQ(fixed.GetDiagramDescription(), QStringLiteral("PreviewFixedValue\nValue=0,size=7"));

    ChangeLog log(fixed);
    fixed.SetFixedDataValue(ZDataValue(0.0)); // the same: nothing
    EXPECT_TRUE(log.mLog.isEmpty());
    fixed.SetFixedDataValue(ZDataValue(2.5));
    EXPECT_EQ(log.mLog, QStringList({"0-2 3"})); // capped by the upstream's rows
    ASSERT_EQ(fixed.GetCurrentPreviewDataValue(value), ZData::DataError::NoError);
    EXPECT_EQ(value.GetNumber(), 2.5);

    // An empty fixed value gives a view without rows, whatever count was asked for.
    ZPreviewDataFixedValueAdapter empty(0, 7, ZDataValue());
    empty.InsertAdapter(mUpstream.get());
    EXPECT_EQ(empty.GetDataSize(), 0u);

    ZPreviewDataFixedStringValueAdapter text(0, 4, ZStringValue(QStringLiteral("next")));
    text.InsertAdapter(mUpstream.get());
    EXPECT_EQ(text.GetDataSize(), 4u);
    ZStringValue read;
    ASSERT_EQ(text.GetDataAtIndex(3, read), ZData::DataError::NoError);
    EXPECT_EQ(read.GetString(), QStringLiteral("next"));
    EXPECT_EQ(text.GetDataAtIndex(4, read), ZData::DataError::InvalidIndex);
}

TEST_F(ZPreviewAdaptersTest, FixedLengthCutsAndShifts) {
    Rows(12, 0);
    ZPreviewFixedLengthAdapter cut(11, -10.0);
    cut.InsertAdapter(mUpstream.get());
    EXPECT_EQ(cut.GetDataSize(), 11u);
    ZDataValue value;
    // The set is modified after linking: row 3 becomes 10, and the view must show 10 - 10 = 0 at
    // once.
    ASSERT_EQ(mSet->ModifyDataAtIndex(3, ZDataValue(3.0), ZDataValue(10.0)), ZData::DataError::NoError);
    ASSERT_EQ(cut.GetDataAtIndex(3, value), ZData::DataError::NoError);
    EXPECT_EQ(value.GetNumber(), 0.0);
    // Row 11 exists in the set, which has 12 rows, but lies just past the cut at 11.
    EXPECT_EQ(cut.GetDataAtIndex(11, value), ZData::DataError::InvalidIndex);
    ZStringValue text;
    ASSERT_EQ(cut.GetDataAtIndex(3, text), ZData::DataError::NoError);
    EXPECT_EQ(text.GetString(), ZStringValue(ZDataValue(0.0)).GetString()); // the offset added once
    ASSERT_EQ(cut.GetCurrentDataValue(value), ZData::DataError::NoError);
    EXPECT_EQ(value.GetNumber(), 0.0); // row 10 (10.0) less 10
    EXPECT_EQ(cut.GetDiagramDescription(), QStringLiteral("PreviewFixedLength\nOffset=-10,size=11"));

    // NoRow as the length means no cut, so all 12 rows pass and only the offset of 0.5 is applied.
    ZPreviewFixedLengthAdapter shift(NoRow, 0.5);
    shift.InsertAdapter(mUpstream.get());
    EXPECT_EQ(shift.GetDataSize(), 12u);
    unsigned count = 12;
    QVector<ZDataValue> values;
    ASSERT_EQ(shift.GetDataRangeAtIndex(0, count, values), ZData::DataError::NoError);
    EXPECT_EQ(values[11].GetNumber(), 11.5);

    ZPreviewFixedLengthAdapter alone(4, 1.0); // no upstream: current value untouched
    value = ZDataValue(7.0);
    EXPECT_EQ(alone.GetCurrentDataValue(value), ZData::DataError::NoError);
    EXPECT_EQ(value.GetNumber(), 7.0);
}

// Tokens of counts 0 and 0xFFFFFFFF make adapters whose sizes saturate rather than wrap, and every
// kind comes back from its own token.
TEST_F(ZPreviewAdaptersTest, ExtremeCountsSaturate) {
    Rows(3, 4);
    struct Case {
        ZAdapterToken token;
        unsigned size;
    };
    // Plain unsigned sums would wrap here: 5 + 0xFFFFFFFF gives 4, and 0xFFFFFFFF twice gives
    // 0xFFFFFFFE. The expected sizes stop at 0xFFFFFFFF instead.
    const Case cases[] = {
        {ZAdapterToken::CreatePreviewSlidingWindowAdapterToken(0, 0), 3}, // the recorded rows, no window
        {ZAdapterToken::CreatePreviewSlidingWindowAdapterToken(NoRow, NoRow), NoRow},
        {ZAdapterToken::CreatePreviewFixedValueAdapterToken(0, 0, ZDataValue(1.0)), 0},
        {ZAdapterToken::CreatePreviewFixedValueAdapterToken(5, NoRow, ZDataValue(1.0)), NoRow},
        {ZAdapterToken::CreatePreviewFixedLengthAdapterToken(0, 1.0), 0},
        {ZAdapterToken::CreatePreviewFixedLengthAdapterToken(NoRow, 1.0), 7},
    };
    for (const Case &c : cases) {
        // The factory returns a raw pointer that the caller owns.
        std::unique_ptr<ZDataAdapter> adapter(ZDataBundle::CreateAdapterFromToken(c.token));
        ASSERT_NE(adapter, nullptr);
        adapter->InsertAdapter(mUpstream.get());
        SCOPED_TRACE(int(c.token.GetAdapterType()));
        EXPECT_EQ(adapter->GetDataSize(), c.size);
        EXPECT_EQ(adapter->GetAdapterToken().GetAdapterType(), c.token.GetAdapterType());
        EXPECT_EQ(adapter->GetAdapterToken().GetParameter1(), c.token.GetParameter1());
        unsigned count = 10;
        QVector<ZDataValue> values;
        adapter->GetDataRangeAtIndex(NoRow, count, values);
        EXPECT_TRUE(values.isEmpty());
        // Some of these views claim about four billion rows, so a range read must be bounded by
        // the requested count and not by the view's size.
        count = 10;
        adapter->GetDataRangeAtIndex(0, count, values);
        EXPECT_LE(values.size(), 10);
        // The upstream is shared by every case, so each adapter is unhooked before it is destroyed
        // at the end of the pass.
        adapter->InsertAdapter(nullptr);
    }
}
