/*
 * Reads one column through a single-input bundle and checks range limits, offsets set from outside
 * and the change of an input's source. Series come from the shared fixture, are connected to input
 * 0 by token, and are read back through the IDataBundle1D interface. CompleteAlignment is called
 * after connecting and before sizes or values are read. The adapters an input gains are looked up
 * in its own chain.
 */
#include "BundleSeriesSupport.h"

#include "data/bundles/ZAdapterOffset.h"
#include "data/bundles/ZDataBundle1D.h"
#include "data/bundles/ZDataInput.h"
#include "data/measurements/IDataSource.h"

using namespace BundleSeries;

namespace {

class OneInputBundle : public BundleSeriesTest {
protected:
    // Returns null when the repository's bundle is not a ZDataBundle1D, so callers assert before
    // using it. Only a bundle of the right type is entered in mBundles.
    ZDataBundle1D *CreateOne() {
        ZData::IDataBundle *made = mRepository->CreateDataBundle1D(&mOwner);
        auto *bundle = dynamic_cast<ZDataBundle1D *>(made);
        if (bundle)
            mBundles.push_back(bundle);
        return bundle;
    }
    // The offset adapters in the input's chain.
    static int Offsets(ZDataInput &input) {
        int count = 0;
        // FindDataAdapter begins with the adapter it is called on, so each step first moves one
        // adapter upstream. Searching again from the adapter just found would return it forever.
        for (ZDataAdapter *adapter = input.FindDataAdapter(ZData::DataAdapterType::Offset, true); adapter;
             adapter = adapter->GetUpstreamAdapter() ? adapter->GetUpstreamAdapter()->FindDataAdapter(
                                                           ZData::DataAdapterType::Offset, true)
                                                     : nullptr)
            ++count;
        return count;
    }
};

} // namespace

// A new bundle has its one input, unconnected; a range is cut at the end of the data without
// wrapping however large the count; a second input is refused.
TEST_F(OneInputBundle, ReadsOneColumn) {
    ZDataBundle1D *bundle = CreateOne();
    ASSERT_NE(bundle, nullptr);
    ZData::IDataBundle1D &owner = *bundle;
    EXPECT_EQ(owner.GetBundleType(), 0);
    EXPECT_EQ(bundle->GetNumberOfInputs(), 1u);
    EXPECT_EQ(owner.GetDataSize(), 0u);
    // One value stands in the list beforehand, and it must still be there after the read from the
    // unconnected input fails.
    QVector<ZDataValue> values{ZDataValue(5.0)};
    unsigned count = 3;
    EXPECT_EQ(owner.GetDataPointRangeAtIndex(0, count, values), ZData::DataError::InvalidIndex);
    EXPECT_EQ(values.size(), 1);
    // 0xFFFFFFFF in place of an input index tells that nothing was added.
    EXPECT_EQ(bundle->AddDataInput(ZDataToken()), 0xFFFFFFFFu);
    EXPECT_EQ(bundle->GetNumberOfInputs(), 1u);

    QVector<double> t, v;
    // Row i holds 10 * i + 0.25, so a value names its row. These numbers are exact in binary,
    // which lets the checks below compare doubles for equality.
    for (int i = 0; i < 10; ++i) {
        t << i * 0.5;
        v << 10.0 * i + 0.25;
    }
    owner.ConnectInputToData(0, AddSeries(t, v));
    bundle->CompleteAlignment();
    EXPECT_EQ(owner.GetDataSize(), 10u);
    struct Case {
        unsigned start, count;
        ZData::DataError::Enum result;
        unsigned read;
    };
    // From row 8 of 10 only 2 rows are left, whatever count is asked for. The huge counts matter
    // because start plus count wraps in 32 bits: 9 + 0xFFFFFFFF becomes 8, which looks like an end
    // inside the data, yet 1 row must be read. A start at or past row 10 is refused and leaves the
    // count as it was passed in.
    const Case cases[] = {{8, 5, ZData::DataError::NoError, 2},
                          {0, 10, ZData::DataError::NoError, 10},
                          {3, 2, ZData::DataError::NoError, 2},
                          {9, 0xFFFFFFFFu, ZData::DataError::NoError, 1},
                          {8, 0xFFFFFFFEu, ZData::DataError::NoError, 2},
                          {10, 1, ZData::DataError::InvalidIndex, 1},
                          {0xFFFFFFFFu, 2, ZData::DataError::InvalidIndex, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " +" << c.count);
        values.clear();
        // The count is both request and answer, so it is set anew for each case.
        count = c.count;
        ASSERT_EQ(owner.GetDataPointRangeAtIndex(c.start, count, values), c.result);
        EXPECT_EQ(count, c.read);
        if (c.result == ZData::DataError::NoError) {
            ASSERT_EQ(values.size(), int(c.read));
            for (unsigned i = 0; i < c.read; ++i)
                EXPECT_EQ(values[int(i)].GetNumber(), v[int(c.start + i)]);
        }
    }
    ZDataValue current;
    ASSERT_EQ(owner.GetCurrentDataValue(current), ZData::DataError::NoError);
    // The current value is that of the last row: 10 * 9 + 0.25.
    EXPECT_EQ(current.GetNumber(), 90.25);
    EXPECT_FALSE(bundle->AnyInputHasSelections());
    EXPECT_TRUE(bundle->AddSelection(0, 1, 2).IsEmpty());
}

// The offset set from outside lives in one adapter however often it is set, and the values read
// carry it; a bad index or an unconnected input is left alone.
TEST_F(OneInputBundle, OffsetFromOutsideKeepsOneAdapter) {
    ZDataBundle1D *bundle = CreateOne();
    ASSERT_NE(bundle, nullptr);
    ZData::IDataBundle1D &owner = *bundle;
    ZDataInput &input = *bundle->GetInput(0);
    // The input has no data yet, so no adapter may appear.
    owner.ConfigureAdapterOffset(0, 1.0);
    EXPECT_EQ(input.FindDataAdapter(ZData::DataAdapterType::Offset, true), nullptr);

    owner.ConnectInputToData(0, AddSeries({0, 1, 2}, {1.0, 2.0, 4.0}));
    // The same offset twice, then one for input 1, which this bundle does not have: there must
    // still be one adapter, and it must hold 2.5.
    owner.ConfigureAdapterOffset(0, 2.5);
    owner.ConfigureAdapterOffset(0, 2.5);
    owner.ConfigureAdapterOffset(1, 7.0);
    EXPECT_EQ(Offsets(input), 1);
    auto *offset = dynamic_cast<ZAdapterOffset *>(input.FindDataAdapter(ZData::DataAdapterType::Offset, true));
    ASSERT_NE(offset, nullptr);
    EXPECT_EQ(offset->GetOffset(), 2.5);
    bundle->CompleteAlignment();
    QVector<ZDataValue> values;
    unsigned count = 3;
    ASSERT_EQ(owner.GetDataPointRangeAtIndex(0, count, values), ZData::DataError::NoError);
    ASSERT_EQ(values.size(), 3);
    // The stored 4.0 plus the offset 2.5.
    EXPECT_EQ(values[2].GetNumber(), 6.5);
    owner.ConfigureAdapterOffset(0, -1.0);
    EXPECT_EQ(Offsets(input), 1);
    // The pointer found earlier is read again, so the existing adapter was updated in place. The
    // new offset replaces the old one; adding them would give 1.5.
    EXPECT_EQ(offset->GetOffset(), -1.0);
}

// The finder is made by a stop, never by a start; a time measurement the input showed is handed
// back to the repository when the input moves to another source.
TEST_F(OneInputBundle, FinderAndTimeMeasurement) {
    ZDataBundle1D *bundle = CreateOne();
    ASSERT_NE(bundle, nullptr);
    ZData::IDataBundle1D &owner = *bundle;
    owner.StartFindNearestDataPoint(3.0);
    ZNearestDataPoint *finder = nullptr;
    owner.StopFindNearestDataPoint();
    finder = bundle->GetNearestDataPointObject();
    EXPECT_NE(finder, nullptr);
    EXPECT_EQ(bundle->GetNearestDataPointObject(), finder);

    const ZDataToken series = AddSeries({0, 1, 2}, {3, 4, 5});
    ZDataToken time = mRepository->GetTimeDataToken();
    // The general time token names no run of its own that fits, so it is given the run of the
    // series before it is connected.
    time.SetDataSetID(series.GetDataSetID());
    owner.ConnectInputToData(0, time);
    ZData::IDataSource *shown = bundle->GetDataSourceAccess(0);
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(shown->GetDataSourceType(), ZData::DataSourceType::Time);
    // The ID is copied while the source is still connected. After the move the object may be
    // deleted, so it is looked up by ID and the pointer is not used again.
    const ExperimentUID proxy = shown->GetDataSourceID();
    ASSERT_EQ(mRepository->GetDataSource(proxy), shown);

    owner.ConnectInputToData(0, series);
    EXPECT_EQ(bundle->GetDataSourceAccess(0), mRepository->GetDataSource(series.GetDataSourceID()));
    // The repository stops finding the source at once, before the posted events have run.
    EXPECT_EQ(mRepository->GetDataSource(proxy), nullptr);
    ProcessPostedEvents(); // the repository deletes what was handed back, deferred
    bundle->CompleteAlignment();
    // The three rows are those of the series, so the bundle reads on normally after the change of
    // source.
    EXPECT_EQ(owner.GetDataSize(), 3u);
}
