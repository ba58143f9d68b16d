/*
 * Measures how long blocks of 100 sensor points take to pass through a measurement into a
 * recording, with and without a data timer attached, and how long the slowest single block takes
 * while a second thread ticks that timer. A Recording builds the sensor rig and starts a run, and
 * the timed loops feed it through Deliver. Before a delivery, RestartWhenFull swaps a full run for
 * a new one with the clock paused. The block count and the running point time live in Recording
 * and are reset by StartRun, so a restart is Stop followed by StartRun, in that order.
 */
#include "BenchStaging.h"
#include "../tests/support/FakeSensorHardware.h"

#include "data/core/ZDataRepository.h"
#include "data/measurements/ZDataTimer.h"
#include "data/measurements/ZSensorMeasurement.h"
#include "data/storage/ZDataSet.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kBlock = 100;
constexpr int kBlocksPerRun = 10000; // 10^6 points, then a fresh run

// Returns the list placed in mSummary, so Recording decides which sensor and measurement the timer
// is told about.
class SummaryTimer : public ZDataTimer {
public:
    using ZDataTimer::ZDataTimer;
    QVector<SensorEntry> GetSensorSummary() const override { return mSummary; }
    QVector<SensorEntry> mSummary;
};

// A 1 ms sensor recording into a sensor measurement's run, with or without the data timer following
// its stream.
struct Recording {
    explicit Recording(bool withTimer) {
        // QCoreApplication keeps references to argc and argv for its whole life, so they are
        // static rather than locals of this constructor. The static pointer below also limits this
        // code to one application however many Recordings are made.
        static int argc = 1;
        static char name[] = "DataTimerBench";
        static char *argv[] = {name, nullptr};
        static QCoreApplication *app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
        (void)app;
        PrepareStaging();
        if (!ZDataRepository::Instance())
            ZData::StartRepository();
        // Both periods match the 0.001 step that Deliver adds to mTime, so the point times agree
        // with the declared rate.
        mRig.mSensor.mSamplePeriod = 0.001;
        mRig.mMeasurement.mInterval = 0.001;
        mSensor = std::make_unique<ZSensorMeasurement>(mRig.mMeasurement.mEUID);
        mSensor->ConnectToMeasurement(&mRig.mMeasurement);
        if (withTimer) {
            mTimer = std::make_unique<SummaryTimer>(ExperimentUID(0x7135, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10),
                                                    ZDataRepository::Instance()->GetTimeMeasurement());
            // The entry is built from the addresses of the rig's sensor and of mSensor. Both are
            // declared before mTimer and so are destroyed after it. The list is set before
            // StartRun starts the timer.
            mTimer->mSummary = {{&mRig.mSensor, {mSensor.get()}}};
        }
        StartRun();
    }
    ~Recording() {
        Stop();
    }
    void StartRun() {
        // The first ID field moves with the run: 0x6100, then 0x6101. mRun is raised before it is
        // passed on, so the first run has number 1. The timer gets the same ID and number as the
        // sensor measurement.
        const ExperimentUID id(0x6100 + mRun, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
        ++mRun;
        mSensor->StartCollectingData(id, ZData::DataParameter::DataGroup::Enum(1), mRun,
                                     ZData::RecordingMode::Continuous, 0.0, false, ZData::MaxTimeValue, true);
        if (mTimer)
            mTimer->StartCollectingData(id, ZData::DataParameter::DataGroup::Enum(1), mRun,
                                        ZData::RecordingMode::Continuous, 0.0, false, ZData::MaxTimeValue, true);
        mBlocks = 0;
        mTime = 0.0;
    }
    void Stop() {
        // With no current data set there is nothing to stop or delete. The ID is read before the
        // stop, because DeleteDataSet needs it afterwards. Deleting the finished run keeps a long
        // benchmark from piling up a million points per run.
        if (ZDataSet *set = mSensor->GetCurrentDataSet()) {
            const ExperimentUID id = set->GetDataSetID();
            mSensor->StopCollectingData(ZData::MaxTimeValue);
            mSensor->DeleteDataSet(id, false, ZData::DeleteRunReason::Enum(0));
        }
        if (mTimer)
            mTimer->StopCollectingData(ZData::MaxTimeValue);
    }
    void Deliver() {
        // Refills the same 100 points, so no storage is allocated here. x and y are both the time:
        // the first block runs from 0 to 0.099 and the next one starts at 0.1.
        for (ZPointEx<double> &point : mPoints) {
            point = ZPointEx<double>(mTime, mTime);
            mTime += 0.001;
        }
        Quorv::ZNewDataEventArgs args(mPoints.data(), kBlock);
        mRig.mMeasurement.RaiseNewData(args);
        ++mBlocks;
    }

    FakeSensorRig mRig;
    std::unique_ptr<ZSensorMeasurement> mSensor;
    std::unique_ptr<SummaryTimer> mTimer;
    std::vector<ZPointEx<double>> mPoints = std::vector<ZPointEx<double>>(kBlock);
    unsigned mRun = 0;
    int mBlocks = 0;
    double mTime = 0.0;
};

// A full run makes way for a fresh one, outside the timing.
void RestartWhenFull(benchmark::State &state, Recording &recording) {
    if (recording.mBlocks < kBlocksPerRun)
        return;
    state.PauseTiming();
    recording.Stop();
    recording.StartRun();
    state.ResumeTiming();
}

void StreamPoints(benchmark::State &state, bool withTimer) {
    Recording recording(withTimer);
    for (auto _ : state) {
        RestartWhenFull(state, recording);
        recording.Deliver();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

void BM_SensorStreamWithDataTimer(benchmark::State &state) {
    StreamPoints(state, true);
}
BENCHMARK(BM_SensorStreamWithDataTimer)->Unit(benchmark::kMicrosecond);

// The reference: the same stream and run without the time base following it.
void BM_SensorStreamReferenceWithoutDataTimer(benchmark::State &state) {
    StreamPoints(state, false);
}
BENCHMARK(BM_SensorStreamReferenceWithoutDataTimer)->Unit(benchmark::kMicrosecond);

// The longest block delivery, waits for the data timer's guard included, while another thread ticks
// it, against the same deliveries without ticking.
void LongestBlock(benchmark::State &state, bool ticking) {
    Recording recording(true);
    std::atomic<bool> stop{false};
    std::atomic<qint64> now{0};
    // The timer takes its time from now, which the ticker thread alone advances. Without ticking
    // it stays at 0.
    recording.mTimer->SetNowSource([&now] { return now.load(); });
    std::thread ticker;
    if (ticking)
        ticker = std::thread([&] {
            // A tick every millisecond: twenty times the shortest timer interval.
            while (!stop) {
                now += 1;
                recording.mTimer->AddTimeValues(now);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    double longest = 0.0;
    for (auto _ : state) {
        RestartWhenFull(state, recording);
        // The clock is read after the restart check, so ending and starting a run does not count
        // towards the longest block.
        const auto begin = std::chrono::steady_clock::now();
        recording.Deliver();
        longest = std::max(longest, std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count());
    }
    // The flag has to be set before the join, or the ticker would loop forever. The join comes
    // before recording goes out of scope, since the thread uses its timer. Without ticking the
    // thread was not started and is not joinable.
    stop = true;
    if (ticker.joinable())
        ticker.join();
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.counters["longest_block_us"] = longest;
}

void BM_LongestBlockWhileTicking(benchmark::State &state) {
    LongestBlock(state, true);
}
BENCHMARK(BM_LongestBlockWhileTicking)->Unit(benchmark::kMicrosecond);

void BM_LongestBlockReferenceNoTicking(benchmark::State &state) {
    LongestBlock(state, false);
}
BENCHMARK(BM_LongestBlockReferenceNoTicking)->Unit(benchmark::kMicrosecond);

} // namespace
