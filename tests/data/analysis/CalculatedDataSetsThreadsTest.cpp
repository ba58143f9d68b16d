#include "data/analysis/CalculatedDataSetsSupport.h"

#include "data/analysis/ZCalculationThread.h"

#include <mutex>
#include <thread>

namespace {

// Appends blocks of values to a run's set on its own thread while the set is flagged live, as a
// sensor's reader does; the GUI thread learns of them through the set's events.
class Feeder {
public:
    Feeder(ZDataSet *set, std::vector<double> values, unsigned block)
        : mSet(set), mValues(std::move(values)), mBlock(block) {
        mSet->SetFirstCollectionFlag(true);
        mThread = std::thread([this] { Run(); });
    }
    ~Feeder() { Join(); }
    void Join() {
        if (mThread.joinable())
            mThread.join();
    }

private:
    void Run() {
        for (unsigned start = 0; start < mValues.size(); start += mBlock) {
            QVector<ZDataValue> xs, ys;
            for (unsigned i = start; i < std::min<size_t>(mValues.size(), start + mBlock); ++i) {
                xs << ZDataValue(double(i));
                ys << ZDataValue(mValues[i]);
            }
            mSet->_ModifyDataRangeAtIndex(start, xs, ys, false, true);
            // Paces the feeder: the load, not a wait for a result.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        mSet->SetFirstCollectionFlag(false);
    }

    ZDataSet *mSet;
    std::vector<double> mValues;
    unsigned mBlock;
    std::thread mThread;
};

// Stores each block as a sensor whose time comes before its reading does: the rows are counted
// first, with empty values, and their values written a moment later.
class CountFirstFeeder {
public:
    CountFirstFeeder(ZDataSet *set, std::vector<double> values, unsigned block)
        : mSet(set), mValues(std::move(values)), mBlock(block) {
        mSet->SetFirstCollectionFlag(true);
        mThread = std::thread([this] { Run(); });
    }
    ~CountFirstFeeder() { Join(); }
    void Join() {
        if (mThread.joinable())
            mThread.join();
    }

private:
    void Run() {
        for (unsigned start = 0; start < mValues.size(); start += mBlock) {
            QVector<ZDataValue> xs, empties, ys;
            for (unsigned i = start; i < std::min<size_t>(mValues.size(), start + mBlock); ++i) {
                xs << ZDataValue(double(i));
                empties << ZDataValue();
                ys << ZDataValue(mValues[i]);
            }
            mSet->_ModifyDataRangeAtIndex(start, xs, empties, false, true);
            // The values come a moment after their rows, as such a sensor's do: the load's shape,
            // not a wait for a result; and the same for the pace between blocks.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            mSet->_ModifyDataRangeAtIndex(start, xs, ys, false, true);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        mSet->SetFirstCollectionFlag(false);
    }

    ZDataSet *mSet;
    std::vector<double> mValues;
    unsigned mBlock;
    std::thread mThread;
};

std::vector<double> Wave(unsigned n, double phase) {
    std::vector<double> v(n);
    for (unsigned i = 0; i < n; ++i)
        v[i] = std::sin(0.01 * i + phase) * 5.0 + phase;
    return v;
}

} // namespace

// The program quitting with a run's calculation computed: the repository's stop lets the
// calculation hand its bundle back before it deletes the bundles nobody handed back, rather than
// leave the calculation a bundle already gone (AddressSanitizer watches the release).
TEST_F(CalculatedDataSetsTest, RepositoryStopsWithARunComputed) {
    RunColumn sensor(*mRepository);
    TwiceplusOneExpression expression;
    expression.mDependencies = {DependencyOn(sensor.ID())};
    Bind(expression);
    const ExperimentUID run = sensor.AddRun(NewSetID(), 1, Wave(500, 0.0));
    mCalc->IdentifyOldDataSetsToCompute(false);
    mCalc->PrepareDataSetsForComputation(false, true);
    ASSERT_TRUE(WaitUntilComputed());
    ASSERT_NE(mCalc->GetDataBundle(run), nullptr);
    TwiceplusOneExpression::OnDestroyed() = nullptr;
    ZData::StopRepository();
    mCalc = nullptr; // the repository's, gone with it
    EXPECT_EQ(ZData::Repository(), nullptr);
}

// Three runs of a dependency recorded, the dependency's run first, its data fed on another thread;
// runs deleted and recovered while their sets compute, then a calculation destroyed mid-run.
TEST_F(CalculatedDataSetsTest, RunsComputeWhileTheirDataArrivesOnAnotherThread) {
    RunColumn sensor(*mRepository);
    TwiceplusOneExpression expression;
    expression.mDependencies = {DependencyOn(sensor.ID())};
    Bind(expression);
    ASSERT_TRUE(mCalc->DataSetsTrackRuns());

    std::vector<ExperimentUID> runs;
    std::vector<std::vector<double>> values;
    for (unsigned n = 1; n <= 3; ++n) {
        const ExperimentUID run = sensor.AddRun(NewSetID(), n, {});
        runs.push_back(run);
        values.push_back(Wave(3000 + 500 * n, double(n)));
        mCalc->StartCollectingData(run, ZData::DataParameter::DataGroup::Enum(1), n, ZData::RecordingMode::Continuous,
                                   0.0, false, 0.0, true);
        ASSERT_NE(mCalc->GetDataSet(run), nullptr) << "run " << n;
        Feeder feeder(sensor.Column()->GetDataSet(run), values.back(), 100);
        ProcessEventsUntil([] { return false; }, 30);
        if (n == 2) {
            // Deleted while it computes, then recovered: its entry goes, and comes back.
            mCalc->DeleteDataSet(run, true, ZData::DeleteRunReason::Enum(0));
            EXPECT_FALSE(mCalc->GetCalculationProcessingInfo().contains(run));
            mCalc->RecoverDataSetToCompute(run, ZData::DataParameter::DataGroup::Enum(1), n);
            EXPECT_TRUE(mCalc->GetCalculationProcessingInfo().contains(run));
        }
        while (!ProcessEventsUntil([&] { return !sensor.Column()->GetDataSet(run)->GetFirstCollectionFlag(); }, 50))
            ;
        feeder.Join();
        mCalc->StopCollectingData(1.0e9);
    }
    // Rows that arrived after the last pass of the bundle are aligned now.
    for (const ExperimentUID &run : runs)
        if (ZData::IDataBundlenD *bundle = mCalc->GetDataBundle(run))
            bundle->CompleteAlignment();
    ASSERT_TRUE(WaitUntilComputed(60000));
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "run " << i + 1);
        EXPECT_LE(LargestDifferenceFromNumpy(values[i], Values(mCalc->GetDataSet(runs[i]))), 1e-12);
    }

    // A second calculation destroyed while its thread works: the thread stops before its bundle goes.
    auto *other = dynamic_cast<ZCalculationMeasurement *>(mRepository->CreateCalculationMeasurement(QStringLiteral("Other")));
    ASSERT_NE(other, nullptr);
    TwiceplusOneExpression slow;
    slow.mDependencies = {DependencyOn(sensor.ID())};
    other->SetCalculationExpression(&slow, false, false);
    other->AnalyzeExpressionDependencies();
    other->IdentifyOldDataSetsToCompute(false);
    other->PrepareDataSetsForComputation(false, true);
    EXPECT_EQ(other->GetCalculationProcessingInfo().size(), 3);
    delete other;
    ProcessPostedEvents();
}

// A computed row is counted only once its value is stored: a reader never meets a row of the
// calculation that holds no value, or a value nobody computed, while its input's rows are
// counted before their values arrive.
TEST_F(CalculatedDataSetsTest, ComputedRowsAreCountedOnlyWithTheirValues) {
    RunColumn sensor(*mRepository);
    TwiceplusOneExpression expression;
    expression.mDependencies = {DependencyOn(sensor.ID())};
    Bind(expression);

    const ExperimentUID run = sensor.AddRun(NewSetID(), 1, {});
    const std::vector<double> values = Wave(3000, 0.5);
    mCalc->StartCollectingData(run, ZData::DataParameter::DataGroup::Enum(1), 1, ZData::RecordingMode::Continuous, 0.0,
                               false, 0.0, true);
    const ZDataSet *computed = mCalc->GetDataSet(run);
    ASSERT_NE(computed, nullptr);

    // A reader on its own thread, as a table or a graph reads a live set.
    std::atomic<bool> reading{true};
    std::atomic<unsigned> badRows{0}, reads{0};
    std::mutex firstLock;
    unsigned firstBad = 0;
    double badValue = 0.0;
    std::thread reader([&] {
        while (reading.load()) {
            const unsigned size = computed->GetDataSize();
            for (unsigned i = 0; i < size && i < values.size(); ++i) {
                ZDataValue value;
                computed->GetDataAtIndex(i, value);
                const double got = value.IsEmpty() ? NAN : value.GetNumber();
                if (got != 2.0 * values[i] + 1.0 && badRows.fetch_add(1) == 0) {
                    std::scoped_lock lock(firstLock);
                    firstBad = i;
                    badValue = got;
                }
            }
            reads.fetch_add(1);
            std::this_thread::yield();
        }
    });
    {
        CountFirstFeeder feeder(sensor.Column()->GetDataSet(run), values, 10);
        while (!ProcessEventsUntil([&] { return !sensor.Column()->GetDataSet(run)->GetFirstCollectionFlag(); }, 20))
            ;
        feeder.Join();
    }
    mCalc->StopCollectingData(1.0e9);
    if (ZData::IDataBundlenD *bundle = mCalc->GetDataBundle(run))
        bundle->CompleteAlignment();
    const bool done = WaitUntilComputed(60000);
    reading = false;
    reader.join();
    ASSERT_TRUE(done);
    std::scoped_lock lock(firstLock);
    EXPECT_EQ(badRows.load(), 0u) << "first at row " << firstBad << ": " << badValue << " instead of "
                                  << 2.0 * values[firstBad] + 1.0 << " (" << reads.load() << " reads, "
                                  << expression.mEvaluations.load() << " evaluations)";
    EXPECT_LE(LargestDifferenceFromNumpy(values, Values(computed)), 0.0);
}
