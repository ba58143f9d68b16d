#include "data/analysis/CalculatedDataSetsSupport.h"

#include "data/analysis/ZCalculationThread.h"
#include "data/bundles/ZDataBundleEventArgs.h"

#include <thread>

namespace {

std::vector<double> Wave(unsigned n, double phase) {
    std::vector<double> v(n);
    for (unsigned i = 0; i < n; ++i)
        v[i] = std::cos(0.003 * i + phase) * 3.0 - phase;
    return v;
}

} // namespace

// A run recorded live: blocks of the sensor's values arrive on another thread, which also starts
// and ends frames of another run (their notices reach the calculation on that thread); midway a
// unit change recomputes every row and the expression is bound again. At the end the computed set
// equals numpy's 2x + 1 of everything that arrived.
TEST_F(CalculatedDataSetsTest, LiveRunFollowsBlocksFramesUnitsAndRebinding) {
    RunColumn sensor(*mRepository);
    const ExperimentUID framed = sensor.AddRun(NewSetID(), 9, {1.0, 2.0});
    TwiceplusOneExpression expression;
    expression.mDependencies = {DependencyOn(sensor.ID())};
    Bind(expression);
    const ExperimentUID run = sensor.AddRun(NewSetID(), 1, {});
    mCalc->StartCollectingData(run, ZData::DataParameter::DataGroup::Enum(1), 1, ZData::RecordingMode::Continuous,
                               0.0, false, 0.0, true);
    ASSERT_NE(mCalc->GetDataSet(run), nullptr);

    const std::vector<double> values = Wave(6000, 0.5);
    ZDataSet *input = sensor.Column()->GetDataSet(run);
    ZDataSet *frames = sensor.Column()->GetDataSet(framed);
    input->SetFirstCollectionFlag(true);
    std::atomic<unsigned> fed{0};
    std::thread feeder([&] {
        for (unsigned start = 0; start < values.size(); start += 100) {
            QVector<ZDataValue> xs, ys;
            for (unsigned i = start; i < std::min<size_t>(values.size(), start + 100); ++i) {
                xs << ZDataValue(double(i));
                ys << ZDataValue(values[i]);
            }
            input->_ModifyDataRangeAtIndex(start, xs, ys, false, true);
            if (start % 1000 == 0) {
                frames->StartDataFrame();
                frames->EndDataFrame();
            }
            fed.store(start + 100);
            // Paces the feeder: the load, not a wait for a result.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        input->SetFirstCollectionFlag(false);
    });

    bool unitChanged = false;
    bool rebound = false;
    while (!ProcessEventsUntil([&] { return !input->GetFirstCollectionFlag(); }, 20)) {
        if (!unitChanged && fed.load() >= 2000) {
            unitChanged = true;
            ZDataSet *set = mCalc->GetDataSet(run);
            ZData::IDataBundlenD *bundle = mCalc->GetDataBundle(run);
            ASSERT_NE(bundle, nullptr);
            ZData::ZBundleDataChangedEventArgs args(0, bundle->GetAlignedDataSize() - 1, 0, 0,
                                                   ZData::BundleDataChangeAction::UnitChanged,
                                                   ZData::DataValueChangeAction::Undefined, false);
            mCalc->HandleDataSetDataChanged(set, false, args);
        }
        if (!rebound && fed.load() >= 4000) {
            rebound = true;
            mCalc->SetCalculationExpression(&expression, true, false);
        }
    }
    feeder.join();
    mCalc->StopCollectingData(1.0e9);
    if (ZData::IDataBundlenD *bundle = mCalc->GetDataBundle(run))
        bundle->CompleteAlignment();
    ASSERT_TRUE(WaitUntilComputed(60000));
    EXPECT_TRUE(unitChanged && rebound);
    EXPECT_LE(LargestDifferenceFromNumpy(values, Values(mCalc->GetDataSet(run))), 1e-12);
}
