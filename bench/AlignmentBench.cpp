// Time alignment of bundle inputs, interpolation requests on unsorted data and the closest-value
// search, each beside a plain loop doing the same work on doubles (and numpy.interp timed by a
// python3 child for the alignment).
#include "BenchCheck.h"
#include "BenchRepository.h"
#include "BenchRuns.h"

#include "data/bundles/ZDataBundlenD.h"
#include "data/bundles/ZDataInput.h"
#include "data/bundles/ZInterpolationController.h"
#include "data/core/ZDataRepository.h"
#include "data/core/ZStringValue.h"
#include "data/measurements/DataSourceTestSupport.h"
#include "data/storage/ZDataCache.h"
#include "data/storage/ZDataSet.h"

#include "base/core/ZExperimentUIDManager.h"
#include "base/events/ZTwoArgDelegate.h"
#include "base/threads/ThreadWithMessageQueue.h"
#include "base/threads/_ThreadWithMessageQueueQT.h"
#include "base/timers/ZHighResolutionTimer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <ctime>
#include <cmath>
#include <memory>
#include <vector>

namespace {

const int kRows = BenchPick(1000000, 20000);

class Owner : public ZData::IDataBundleOwner {
public:
    QString GetBundleOwnerDescription() const override { return QStringLiteral("alignment bench"); }
};

// The application's setting: a Qt application, the GUI thread as message-queue thread, a running
// repository.
void Environment() { StartBenchRepository("AlignmentBench"); }

std::unique_ptr<ZDataCache> Cache() {
    auto cache = std::make_unique<ZDataCache>(false);
    cache->Initialize(kRows);
    cache->SetEpsilon(1e-9);
    return cache;
}

struct Series {
    std::vector<double> t, y;
    ZDataToken token;
    ZDataSet *set = nullptr;
};

// Input k: a million jittered samples at its own rate from 0.0031 k s, values a sine of the time.
Series &Input(int k) {
    static std::vector<std::unique_ptr<Series>> made(8);
    if (made[k])
        return *made[k];
    Environment();
    auto series = std::make_unique<Series>();
    QRandomGenerator random(5300 + k);
    const double step = 0.001 * (1.0 + 0.13 * k);
    series->t.resize(kRows);
    series->y.resize(kRows);
    for (int i = 0; i < kRows; ++i) {
        series->t[i] = 0.0031 * k + i * step + (random.generateDouble() - 0.5) * 0.4 * step;
        series->y[i] = 10.0 * std::sin(series->t[i] * (k + 1) * 0.7) + k;
    }
    const ExperimentUID id = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    auto *column = new BenchMeasurement(id, ZData::DataSourceType::SensorMeasurement);
    ZDataRepository::Instance()->_AddDataSource(column);
    const ExperimentUID run = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    series->set = new ZDataSet(run, 1u, ZData::DataParameter::DataGroup::Enum(1), false,
                               ZData::IndependentVariableType::Time, Cache(), Cache(), column);
    column->AddDataSetToList(series->set);
    QVector<ZDataValue> xs(10000), ys(10000);
    for (int first = 0; first < kRows; first += 10000) {
        for (int i = 0; i < 10000; ++i) {
            xs[i] = ZDataValue(series->t[first + i]);
            ys[i] = ZDataValue(series->y[first + i]);
        }
        series->set->AppendDataRange(xs, ys);
    }
    series->token = ZDataToken(id, run, ZData::DataSourceType::SensorMeasurement, ZData::UnitType::None);
    made[k] = std::move(series);
    return *made[k];
}

std::unique_ptr<ZDataBundlenD> Bundle(int inputs) {
    static Owner owner;
    auto bundle = std::make_unique<ZDataBundlenD>(&owner);
    for (int k = 0; k < inputs; ++k)
        bundle->AddDataInput(Input(k).token);
    bundle->SetAlignmentMode(ZData::ZAlignmentMode::Time_Interpolated);
    return bundle;
}

void Release(ZDataBundlenD &bundle) {
    for (unsigned k = 0; k < bundle.GetNumberOfInputs(); ++k)
        bundle.DisconnectInputFromData(k);
}

// (a) CompleteAlignment of the time-interpolated mode.
void BM_CompleteAlignment(benchmark::State &state) {
    const int inputs = int(state.range(0));
    std::unique_ptr<ZDataBundlenD> bundle = Bundle(inputs);
    for (auto _ : state) {
        bundle->ResetAlignment(ZData::BundleDataChangeAction::UserRequested, ZData::DataValueChangeAction::Undefined,
                               false);
        bundle->CompleteAlignment();
        benchmark::DoNotOptimize(bundle->GetAlignedDataSize());
    }
    state.counters["rows"] = bundle->GetAlignedDataSize();
    state.SetItemsProcessed(state.iterations() * int64_t(bundle->GetAlignedDataSize()) * (inputs - 1));
    Release(*bundle);
}

// (a) reference: for every other input, std::lower_bound and the linear formula on doubles.
void BM_PlainInterpolationLoop(benchmark::State &state) {
    const int inputs = int(state.range(0));
    const std::vector<double> &rows = Input(0).t;
    std::vector<std::vector<double>> out(inputs, std::vector<double>(rows.size()));
    for (auto _ : state) {
        for (int k = 1; k < inputs; ++k) {
            const std::vector<double> &t = Input(k).t, &y = Input(k).y;
            for (size_t r = 0; r < rows.size(); ++r) {
                const double x = rows[r];
                size_t j = size_t(std::lower_bound(t.begin(), t.end(), x) - t.begin());
                j = std::clamp<size_t>(j, 1, t.size() - 1);
                out[k][r] = (x - t[j - 1]) * ((y[j] - y[j - 1]) / (t[j] - t[j - 1])) + y[j - 1];
            }
        }
        benchmark::DoNotOptimize(out[inputs - 1].back());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(rows.size()) * (inputs - 1));
}

// (a) reference: numpy.interp of the same arrays; Python times its own loop.
void BM_NumpyInterp(benchmark::State &state) {
    const int inputs = int(state.range(0));
    static QTemporaryDir folder;
    QStringList files;
    for (int k = 0; k < inputs; ++k) {
        for (const auto *values : {&Input(k).t, &Input(k).y}) {
            const QString path = folder.path() + QStringLiteral("/%1-%2").arg(k).arg(files.size());
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(reinterpret_cast<const char *>(values->data()), qint64(values->size() * sizeof(double)));
            files << path;
        }
    }
    const QString script = QStringLiteral("import numpy as np, sys, time\n"
                                          "a = [np.fromfile(f) for f in sys.argv[1:]]\n"
                                          "rows = a[0]\n"
                                          "start = time.perf_counter()\n"
                                          "for k in range(1, len(a) // 2):\n"
                                          "    np.interp(rows, a[2*k], a[2*k+1])\n"
                                          "print(time.perf_counter() - start)\n");
    for (auto _ : state) {
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + files);
        if (!python.waitForFinished(600000) || python.exitCode() != 0) {
            state.SkipWithError("python failed");
            return;
        }
        state.SetIterationTime(python.readAllStandardOutput().trimmed().toDouble());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kRows) * (inputs - 1));
}

// This thread's processor time in milliseconds: a pass's own work, without the time the machine
// gave to other processes meanwhile.
double ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// (a) the timer's path: passes of a 10 ms budget over appended data; the longest pass is reported,
// by the wall clock (what the budget watches) and by the thread's processor time.
void BM_TimedPasses(benchmark::State &state) {
    const int inputs = int(state.range(0));
    std::unique_ptr<ZDataBundlenD> bundle = Bundle(inputs);
    double longest = 0.0, longestCpu = 0.0;
    int passes = 0;
    for (auto _ : state) {
        bundle->ResetAlignment(ZData::BundleDataChangeAction::UserRequested, ZData::DataValueChangeAction::Undefined,
                               false);
        while (!bundle->IsAlignmentComplete()) {
            const double cpu = ThreadCpuMs();
            ZHighResolutionTimer pass(true, QString(), 0.0, false);
            bundle->AlignData();
            longest = std::max(longest, pass.GetElapsedTimeInMs());
            longestCpu = std::max(longestCpu, ThreadCpuMs() - cpu);
            ++passes;
        }
    }
    state.counters["longest_pass_ms"] = longest;
    state.counters["longest_pass_cpu_ms"] = longestCpu;
    state.counters["passes"] = double(passes) / double(state.iterations());
    Release(*bundle);
}

// (b) An interpolation request over a million unsorted points, answered by the worker.
class Answers : public ZEventHandlerHost {
public:
    void On(ZInterpolationController &, ZData::ZInterpolatedValuesResultArgs &args) {
        mCount = args.GetValues().size();
        mDone = true;
    }
    bool mDone = false;
    int mCount = 0;
};

struct Unsorted {
    std::vector<double> x, y;
    std::unique_ptr<ZDataBundlenD> bundle;
};

Unsorted &UnsortedData() {
    static Unsorted *made = nullptr;
    if (made)
        return *made;
    Environment();
    // Kept to the end of the run: the bundle goes before the repository and the queue (BenchTeardown).
    made = BenchTeardown::Keep(std::make_unique<Unsorted>());
    made->x.resize(kRows);
    made->y.resize(kRows);
    std::vector<double> t(kRows);
    for (int i = 0; i < kRows; ++i) {
        t[i] = i * 0.001;
        const int phase = i % 2000;
        made->x[i] = phase < 1000 ? phase : 2000 - phase;
        made->y[i] = i;
    }
    static Owner owner;
    made->bundle = std::make_unique<ZDataBundlenD>(&owner);
    for (const std::vector<double> *values : {&made->x, &made->y}) {
        const ExperimentUID id = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
        auto *column = new BenchMeasurement(id, ZData::DataSourceType::SensorMeasurement);
        ZDataRepository::Instance()->_AddDataSource(column);
        const ExperimentUID run = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
        auto *set = new ZDataSet(run, 1u, ZData::DataParameter::DataGroup::Enum(1), false,
                                 ZData::IndependentVariableType::Time, Cache(), Cache(), column);
        column->AddDataSetToList(set);
        QVector<ZDataValue> xs(kRows), ys(kRows);
        for (int i = 0; i < kRows; ++i) {
            xs[i] = ZDataValue(t[i]);
            ys[i] = ZDataValue((*values)[i]);
        }
        set->AppendDataRange(xs, ys);
        made->bundle->AddDataInput(ZDataToken(id, run, ZData::DataSourceType::SensorMeasurement, ZData::UnitType::None));
    }
    return *made;
}

void BM_UnsortedRequest(benchmark::State &state) {
    Unsorted &data = UnsortedData();
    ZInterpolationController controller;
    Answers answers;
    controller.InterpolationCompleted.AddDelegate(
        ZTwoArgDelegate<Answers, Answers, ZInterpolationController &, ZData::ZInterpolatedValuesResultArgs &>(
            &answers, &Answers::On));
    for (auto _ : state) {
        answers.mDone = false;
        controller.RequestListOfInterpolatedValues(ZData::InterpolationMethod::Linear, data.bundle->GetInput(1),
                                                   data.bundle->GetInput(0), ZDataValue(500.5));
        // Blocking, as the GUI thread's event loop waits: the overload with a time limit never waits
        // and spun for the whole scan, taking a processor from the worker on a loaded machine.
        while (!answers.mDone)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    state.counters["found"] = answers.mCount;
    // Cancel latency: how long the controller's destructor waits for a job it stops mid-scan.
    double longestStop = 0.0;
    for (int round = 0; round < 5; ++round) {
        auto stopped = std::make_unique<ZInterpolationController>();
        stopped->RequestListOfInterpolatedValues(ZData::InterpolationMethod::Linear, data.bundle->GetInput(1),
                                                 data.bundle->GetInput(0), ZDataValue(500.5));
        QThread::msleep(3 + 7 * round);
        QElapsedTimer clock;
        clock.start();
        stopped.reset();
        longestStop = std::max(longestStop, clock.nsecsElapsed() / 1e6);
    }
    state.counters["stop_ms"] = longestStop;
    state.SetItemsProcessed(state.iterations() * kRows);
}

// (b) reference: a plain crossing scan over the two arrays of doubles.
void BM_PlainCrossingScan(benchmark::State &state) {
    Unsorted &data = UnsortedData();
    std::vector<double> found;
    for (auto _ : state) {
        found.clear();
        const double v = 500.5;
        for (size_t i = 1; i < data.x.size(); ++i) {
            const double a = data.x[i - 1], b = data.x[i];
            if (std::min(a, b) < v && v < std::max(a, b))
                found.push_back((v - a) * ((data.y[i] - data.y[i - 1]) / (b - a)) + data.y[i - 1]);
        }
        benchmark::DoNotOptimize(found.data());
    }
    // One block of the worker's scan, for the cancel latency: the time of a tenth of this scan.
    state.SetItemsProcessed(state.iterations() * kRows);
}

// (c) The linear closest-value search over a million unsorted values.
void BM_ClosestValueSearch(benchmark::State &state) {
    Unsorted &data = UnsortedData();
    ZDataValue value;
    ZStringValue text;
    unsigned index = 0;
    bool beyond = false;
    for (auto _ : state) {
        data.bundle->FindClosestDataValueInInput(0, ZDataValue(500.5), false, value, text, index, beyond);
        benchmark::DoNotOptimize(index);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// (c) reference: the same search over the doubles in a plain loop.
void BM_PlainClosestLoop(benchmark::State &state) {
    Unsorted &data = UnsortedData();
    for (auto _ : state) {
        double best = -1e308, farthest = 0.0;
        size_t at = 0;
        bool any = false;
        for (size_t i = 0; i < data.x.size(); ++i) {
            const double d = data.x[i] - 500.5;
            if (!(d < -1e-9))
                continue;
            if (!any || data.x[i] < farthest)
                farthest = data.x[i];
            any = true;
            if (d > best) {
                best = d;
                at = i;
            }
        }
        benchmark::DoNotOptimize(at);
        benchmark::DoNotOptimize(farthest);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

} // namespace

BENCHMARK(BM_CompleteAlignment)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainInterpolationLoop)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NumpyInterp)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(BenchIterations(3));
BENCHMARK(BM_TimedPasses)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(1);
// Processor time of the whole process: the scan runs on the controller's worker, not on the
// thread that asks.
BENCHMARK(BM_UnsortedRequest)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_PlainCrossingScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClosestValueSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainClosestLoop)->Unit(benchmark::kMillisecond);
