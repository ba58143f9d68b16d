#include "BundleSeriesSupport.h"

#include "data/bundles/ZDataBundle2D.h"
#include "data/core/ZRepositoryEventArgs.h"
#include "data/measurements/ZUserEnteredDataMeasurement.h"

#include "base/events/ZTwoArgDelegate.h"

using namespace BundleSeries;

namespace {

using Type = ZData::DataAdapterType::Enum;
constexpr Type None = ZData::DataAdapterType::None;
constexpr Type Window = ZData::DataAdapterType::PreviewSlidingWindow;
constexpr Type Fixed = ZData::DataAdapterType::PreviewFixedValue;

class ZDataBundlePreviewsTest : public BundleSeriesTest {
protected:
    ZDataBundle2D *Pair() { return dynamic_cast<ZDataBundle2D *>(CreateBundle(1)); }
    // A run the collection under way fills.
    ZDataToken CollectedRun() {
        const ZDataToken run = AddSeries({0, 1, 2}, {5, 6, 7});
        mSets.back()->SetFirstCollectionFlag(true);
        return run;
    }
    void Start(ZDataBundle &bundle, ZData::RecordingMode::Enum mode, const ExperimentUID &group, double span = 0.0) {
        ZData::DataCollectionEventArgs args(mode, ZData::RecordingMode::None, span, false, group, false);
        bundle.OnRepositoryStartedRecordingData(*mRepository, args);
    }
    static Type PreviewOf(ZDataBundle &bundle, unsigned input) {
        return bundle.GetInput(input)->GetPreviewAdapterType();
    }
    static ZDataAdapter *AdapterOf(ZDataBundle &bundle, unsigned input) {
        const Type type = PreviewOf(bundle, input);
        return type == None ? nullptr : bundle.GetInput(input)->FindDataAdapter(type, true);
    }
};

} // namespace

// Where previews go for each collection, and that a second check of the same collection keeps the
// very adapters in place.
TEST_F(ZDataBundlePreviewsTest, PreviewsFollowTheCollection) {
    const ZDataToken run = CollectedRun(), other = CollectedRun();
    struct Case {
        const char *name;
        ZData::RecordingMode::Enum mode;
        bool useSecondRunAsGroup;
        bool usePreviews;
        bool option;
        bool indexOnX; // else time on x
        Type x, y;
    };
    const Case cases[] = {
        {"pre-start, span 0", ZData::RecordingMode::PreStart, false, true, false, true, Fixed, Window},
        {"pre-start, another run", ZData::RecordingMode::PreStart, true, true, false, true, None, None},
        {"pre-start, previews off", ZData::RecordingMode::PreStart, false, false, false, true, None, None},
        {"manual, index", ZData::RecordingMode::Manual, false, true, false, true, Fixed, Window},
        {"manual beside time", ZData::RecordingMode::Manual, false, true, false, false, None, None},
        {"manual beside time, option", ZData::RecordingMode::Manual, false, true, true, false, Window, Window},
        {"continuous", ZData::RecordingMode::Continuous, false, true, false, true, None, None},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZDataBundle2D *pair = Pair();
        pair->SetUsePreviewAdapters(c.usePreviews);
        pair->SetPreviewOption(c.option);
        pair->ConnectInputToData(1, run);
        pair->ConnectInputToData(0, c.indexOnX ? mRepository->GetIndexDataToken() : mRepository->GetTimeDataToken());
        ASSERT_TRUE(pair->IsInputConnectedToData(0));
        const ExperimentUID group = c.useSecondRunAsGroup ? other.GetDataSetID() : run.GetDataSetID();
        Start(*pair, c.mode, group);
        EXPECT_EQ(PreviewOf(*pair, 0), c.x);
        EXPECT_EQ(PreviewOf(*pair, 1), c.y);
        ZDataAdapter *x = AdapterOf(*pair, 0), *y = AdapterOf(*pair, 1);
        EXPECT_EQ(x != nullptr, c.x != None);
        EXPECT_EQ(y != nullptr, c.y != None);
        if (y) {
            ZAdapterToken token = y->GetAdapterToken();
            EXPECT_EQ(token.GetParameter2().toUInt(), 25u); // the preview length
        }
        Start(*pair, c.mode, group); // checked again: the same objects
        EXPECT_EQ(AdapterOf(*pair, 0), x);
        EXPECT_EQ(AdapterOf(*pair, 1), y);
        ZData::DataCollectionEventArgs stop(ZData::RecordingMode::None, c.mode, 0.0, false, ZData::NullUniqueGroupID,
                                            false);
        pair->OnRepositoryStoppedRecordingData(*mRepository, stop);
        EXPECT_EQ(PreviewOf(*pair, 0), None);
        EXPECT_EQ(PreviewOf(*pair, 1), None);
    }
}

// In manual collection an entered column shows the value the next keep stores and becomes the
// target of the keep.
TEST_F(ZDataBundlePreviewsTest, ManualEntryBecomesTheSamplingTarget) {
    const ZDataToken run = CollectedRun();
    auto *column = new ZUserEnteredDataMeasurement(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(),
                                                   ZData::DataType::Number, ZData::IndependentVariableType::Index, false);
    mRepository->_AddDataSource(column);
    ExperimentUID entered;
    column->CreateUEDDataSet(entered, QStringLiteral("Run 1"));
    ZDataBundle2D *pair = Pair();
    pair->ConnectInputToData(0, run);
    pair->ConnectInputToData(1, ZDataToken(column->GetDataSourceID(), entered, ZData::DataSourceType::UserEnteredData,
                                           ZData::UnitType::None));
    Start(*pair, ZData::RecordingMode::Manual, run.GetDataSetID());
    EXPECT_EQ(PreviewOf(*pair, 0), Window);
    EXPECT_EQ(PreviewOf(*pair, 1), Fixed);
    EXPECT_EQ(pair->GetCurrentManualSamplingTarget().GetDataToken().GetDataSourceID(), column->GetDataSourceID());
    EXPECT_EQ(pair->GetCurrentManualSamplingTarget().GetIndex(), 0);
    ZDataValue x, y;
    EXPECT_EQ(pair->GetCurrentPreviewPoint(x, y), ZData::DataError::NoError);
    EXPECT_EQ(y.GetNumber(), 0.0);
}

namespace {

// Logs the tracked-new-data-set events of a bundle.
class TrackedLog : public ZEventHandlerHost {
public:
    explicit TrackedLog(ZData::IDataBundle &bundle) {
        bundle.InputTrackedNewDataSet.AddDelegate(
            ZTwoArgDelegate<TrackedLog, TrackedLog, ZData::IDataBundle &, ZData::ZInputDataSetChangedEventArgs &>(
                this, &TrackedLog::On));
    }
    int mCount = 0;

private:
    void On(ZData::IDataBundle &, ZData::ZInputDataSetChangedEventArgs &) { ++mCount; }
};

} // namespace

// Which new sets an input moves to: runs when it follows the latest (modes 1 and 3), sets of
// groups 2 and 3 only while it shows no data yet, nothing else.
TEST_F(ZDataBundlePreviewsTest, NewSetsFollowedByGroupAndTrackingMode) {
    struct Case {
        const char *name;
        int group;
        int mode;
        bool withData; // the input shows a run before the new set comes
        bool follows;
    };
    const Case cases[] = {
        {"run, latest", 1, 3, true, true},
        {"run, mode 1", 1, 1, true, true},
        {"run, locked", 1, 0, true, false},
        {"run, mode 2", 1, 2, true, false},
        {"group 2 beside data", 2, 3, true, false},
        {"group 2 without data", 2, 3, false, true},
        {"group 3 without data", 3, 3, false, true},
        {"group 5 without data", 5, 3, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ZDataToken first = AddSeries(c.withData ? QVector<double>{0, 1} : QVector<double>{},
                                           c.withData ? QVector<double>{5, 6} : QVector<double>{});
        auto *column = dynamic_cast<ZDataMeasurement *>(mRepository->GetDataSource(first.GetDataSourceID()));
        ASSERT_NE(column, nullptr);
        if (!c.withData) { // a source whose only run is gone: connected, no data
            column->DeleteDataSet(first.GetDataSetID(), false, ZData::DeleteRunReason::Enum(0));
            mSets.pop_back();
        }
        ZDataBundle2D *pair = Pair();
        TrackedLog log(*pair);
        pair->ConnectInputToData(1, ZDataToken(first.GetDataSourceID(), ZData::NullSetID, first.GetDataSourceType(),
                                               ZData::UnitType::None));
        ASSERT_TRUE(pair->IsInputConnectedToDataSource(1));
        ASSERT_EQ(pair->IsInputConnectedToData(1), c.withData);
        pair->GetInput(1)->SetDataSetTrackingMode(c.mode);
        const ExperimentUID before = pair->GetDataTokenForInput(1).GetDataSetID();

        const ExperimentUID id = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
        auto *set = new ZDataSet(id, 2u, ZData::DataParameter::DataGroup::Enum(c.group), false,
                                 ZData::IndependentVariableType::Time, Cache(), Cache(), column);
        column->AddDataSetToList(set);
        EXPECT_EQ(pair->GetDataTokenForInput(1).GetDataSetID(), c.follows ? id : before);
        EXPECT_EQ(log.mCount, c.follows ? 1 : 0);
    }
}
