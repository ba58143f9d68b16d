// Records runs of a sensor-like column in the real repository (all but the last at once, the last
// live in blocks from another thread), binds a calculated measurement computing twice the sensor
// plus one, saves it and opens it into a new measurement, and prints per run the rows and the
// largest difference from numpy's 2x + 1 before and after:
//   calccheck 3 100000
#include "data/measurements/DataSourceTestSupport.h"

#include "base/PythonRunner.h"
#include "base/core/ZExperimentUIDManager.h"
#include "base/module/ZModuleInstance.h"
#include "base/support/EventLoopHelpers.h"
#include "base/threads/ThreadWithMessageQueue.h"
#include "base/threads/_ThreadWithMessageQueueQT.h"
#include "calculator/expressions/ICalculationExpression.h"
#include "data/analysis/ZCalculationMeasurement.h"
#include "data/analysis/ZCalculationThread.h"
#include "data/bundles/IDataBundlenD.h"
#include "data/core/ZDataPoint2D.h"
#include "data/core/ZDataRepository.h"
#include "data/storage/ZDataSet.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

// The column and its sets take their IDs from the same manager, so they do not collide.
ExperimentUID NextID() { return ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(); }

// y = 2x + 1 of the bundle's first input, at x = the row.
class TwicePlusOne : public ZCalculationSupport::ICalculationExpression {
public:
    // Names the sensor column as the one dependency, which is why the row overload of OnEvaluate
    // reads input 0 of its bundle.
    explicit TwicePlusOne(const ExperimentUID &source) {
        ZExpressionDataDependencyInfo info;
        info.dataSource = source;
        mDependencies = {info};
    }
    bool IsClassifiedAsAnEquation() override { return true; }
    bool IsExpressionValid(bool) override { return true; }
    bool HasSensorMeasurementDependencies() override { return true; }
    // This overload has no row to work from and returns a nonzero code without touching the
    // result. The values come from the overload below.
    int OnEvaluate(ZDataValue, ZDataValue &) override { return 2; }
    void GetExpressionDataDependencies(QList<ZExpressionDataDependencyInfo> &list) override { list = mDependencies; }
    // Returns 0 with a point, 4 when there is no bundle or the row lies beyond the aligned rows,
    // and 1 when the row is there but its value cannot be read or is empty. For example, a value
    // of 1.5 in row 3 gives the point (3, 4).
    int OnEvaluate(const ExperimentUID &, unsigned int row, ZData::IDataBundlenD *bundle, bool,
                   ZDataPoint2D &point) override {
        ZDataValue x;
        if (!bundle || row >= bundle->GetAlignedDataSize())
            return 4;
        if (bundle->GetDataFromInput(0, row, x) != ZData::DataError::NoError || x.IsEmpty())
            return 1;
        point.x = ZDataValue(double(row));
        point.y = ZDataValue(2.0 * x.GetNumber() + 1.0);
        return 0;
    }

private:
    QList<ZExpressionDataDependencyInfo> mDependencies;
};

// The run number changes both the frequency and the offset, so rows mixed up between runs would
// show as differences. Row 0 of run 2 is 2, for instance, and its calculated value has to be 5.
// The small ramp adds a slow drift along the rows.
std::vector<double> Signal(unsigned run, unsigned rows) {
    std::vector<double> v(rows);
    for (unsigned i = 0; i < rows; ++i)
        v[i] = std::sin(1e-3 * i * run) * 10.0 + run + 1e-7 * i;
    return v;
}

// Makes an empty set whose x is the row index and whose y goes into a number buffer, and adds it
// to the column. The column must exist first, and callers use the returned pointer for writing
// without deleting it.
ZDataSet *NewRun(TestMeasurement *column, unsigned number) {
    auto *set = new ZDataSet(NextID(), number, ZData::DataParameter::DataGroup::Enum(1), false,
                             ZData::IndependentVariableType::Index, ZDataRepository::CreateIndexDataStorage(),
                             ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numbers, 0, 1e-9,
                                                                      true, false),
                             column);
    column->AddDataSetToList(set);
    return set;
}

// values is the whole run, not a block: start is the position both in it and in the set. With
// start 200 and count 100, elements 200 to 299 go to rows 200 to 299. start + count must not
// exceed the length of values.
void Write(ZDataSet *set, unsigned start, const std::vector<double> &values, unsigned count) {
    QVector<ZDataValue> xs, ys;
    xs.reserve(int(count));
    ys.reserve(int(count));
    for (unsigned i = start; i < start + count; ++i) {
        xs << ZDataValue(double(i));
        ys << ZDataValue(values[i]);
    }
    set->_ModifyDataRangeAtIndex(start, xs, ys, false, true);
}

// Tells whether a calculation still has work in hand. The collection flags of its sets are looked
// at first, then its threads.
bool Computing(const ZCalculationMeasurement &calc) {
    QList<ExperimentUID> ids;
    calc.GetDataSetIDList(ids, ZData::DataSetFilter::All);
    for (const ExperimentUID &id : std::as_const(ids)) {
        const ZDataSet *set = calc.GetDataSet(id);
        if (set->GetSecondCollectionFlag() || set->GetFirstCollectionFlag())
            return true;
    }
    // A thread whose loop has ended can still hold results in its outbox. Without that test the
    // wait could end before the last rows have reached the set.
    for (const auto &info : calc.GetCalculationProcessingInfo())
        if (info.thread && (info.thread->IsLoopRunning() || info.thread->GetOutboxSize() > 0))
            return true;
    return false;
}

// The largest difference between numpy's 2x + 1 of `input` and the set's values (inf when the
// lengths differ), through files: the columns can be long.
double LargestDifference(const QTemporaryDir &dir, const std::vector<double> &input, const ZDataSet *set) {
    // A null set leaves this empty, so its length differs from that of the input and the answer is
    // inf.
    std::vector<double> got;
    for (unsigned i = 0; set && i < set->GetDataSize(); ++i) {
        ZDataValue value;
        set->GetDataAtIndex(i, value);
        // An empty value keeps its place as NaN, so the lengths still match. np.max passes the NaN
        // on, and the final test against 1e-12 fails on it.
        got.push_back(value.IsEmpty() ? NAN : value.GetNumber());
    }
    const QString inputPath = dir.filePath(QStringLiteral("x.bin"));
    const QString gotPath = dir.filePath(QStringLiteral("g.bin"));
    // Writes raw doubles in the machine's own byte order. The script reads them as little-endian,
    // so the two must agree. Each file is closed as its pass of the loop ends, before Python opens
    // it.
    for (const auto &[path, values] : {std::pair{inputPath, &input}, std::pair{gotPath, static_cast<const std::vector<double> *>(&got)}}) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return INFINITY;
        file.write(reinterpret_cast<const char *>(values->data()), qint64(values->size() * sizeof(double)));
    }
    QByteArray out;
    // repr prints enough digits to restore the double exactly. A script that cannot run counts as
    // an infinite difference, so it cannot pass for a match.
    if (!RunPython(QStringLiteral("import sys, numpy as np\n"
                                  "x = np.fromfile(sys.argv[1], '<f8'); g = np.fromfile(sys.argv[2], '<f8')\n"
                                  "print('inf' if x.shape != g.shape else repr(float(np.max(np.abs(2 * x + 1 - g))) "
                                  "if len(x) else 0.0))\n"),
                   &out, {inputPath, gotPath}))
        return INFINITY;
    return out.trimmed().toDouble();
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication application(argc, argv);
    // Zero recorded runs is allowed and leaves the live run alone. Text that is not a number
    // counts as 0, which for the rows is raised to 1.
    const unsigned recorded = argc > 1 ? unsigned(std::clamp(std::atoi(argv[1]), 0, 100)) : 3;
    const unsigned rows = argc > 2 ? unsigned(std::clamp(std::atoi(argv[2]), 1, 10000000)) : 100000;
    // Declared before the other locals of the set-up, so the folder is removed after they are
    // destroyed.
    QTemporaryDir staging;
    ZModuleInstance::SetExperimentStagingPath(QDir(staging.path()));
    ZModuleInstance::CreateStagingSubDirectories();
    ZDataValue::InitializeEnvironment();
    ThreadWithMessageQueue queue;
    // Ties the queue to this thread, the one that runs the event loops below, before the
    // repository starts.
    queue->AdoptThread(QThread::currentThread());
    ZData::StartRepository();
    ZDataRepository *repository = ZDataRepository::Instance();

    auto *sensor = new TestMeasurement(NextID(), ZData::DataSourceType::SensorMeasurement);
    repository->_AddDataSource(sensor); // the repository's
    // Keeps each run's input beside its set ID, in run order with the live run last. IDs rather
    // than pointers are kept because the opened measurement has sets of its own, found under the
    // same IDs.
    std::vector<std::pair<ExperimentUID, std::vector<double>>> runs;
    for (unsigned n = 1; n <= recorded; ++n) {
        ZDataSet *set = NewRun(sensor, n);
        runs.emplace_back(set->GetDataSetID(), Signal(n, rows));
        Write(set, 0, runs.back().second, rows);
    }
    // Passed by address to both measurements, so it has to outlive their use of it. Both are given
    // a null expression before main ends.
    TwicePlusOne expression(sensor->GetDataSourceID());
    auto *calc =
        dynamic_cast<ZCalculationMeasurement *>(repository->CreateCalculationMeasurement(QStringLiteral("calccheck")));
    repository->AddDataSource(calc);
    // The recorded runs are already complete at this point, so binding the expression covers the
    // case of computing existing data. The live run is added afterwards to cover growing data.
    calc->SetCalculationExpression(&expression, true, false);

    // The live run: its set is made as recording starts, its rows follow the blocks.
    ZDataSet *live = NewRun(sensor, recorded + 1);
    // Added before the feeder starts. The feeder holds a reference into runs, which would dangle
    // if the vector grew while it works.
    runs.emplace_back(live->GetDataSetID(), Signal(recorded + 1, rows));
    // Passes the live set's ID, under which the calculated set is looked up later.
    calc->StartCollectingData(live->GetDataSetID(), ZData::DataParameter::DataGroup::Enum(1), recorded + 1,
                              ZData::RecordingMode::Continuous, 0.0, false, 0.0, true);
    live->SetFirstCollectionFlag(true);
    std::atomic<bool> fed{false};
    std::thread feeder([&] {
        const std::vector<double> &values = runs.back().second;
        // The last block may be shorter: 250 rows are written as 100, 100 and 50.
        for (unsigned start = 0; start < rows; start += 100) {
            Write(live, start, values, std::min(100u, rows - start));
            std::this_thread::sleep_for(std::chrono::microseconds(200)); // a live run's pace of blocks
        }
        fed.store(true);
    });
    // Events are processed here while the feeder writes, because blocking in join at once would
    // keep this thread from handling them during the live run.
    ProcessEventsUntil([&] { return fed.load(); }, 3600000);
    feeder.join();
    // The end of the run is announced in order: to the source set, to the calculation, and to the
    // bundle, whose alignment is then completed. The wait for Computing follows, since it looks at
    // the collection flags as well.
    live->SetFirstCollectionFlag(false);
    calc->StopCollectingData(1.0e9);
    if (ZData::IDataBundlenD *bundle = calc->GetDataBundle(live->GetDataSetID()))
        bundle->CompleteAlignment();
    if (!ProcessEventsUntil([&] { return !Computing(*calc); }, 3600000)) {
        std::fprintf(stderr, "calccheck: the calculation did not finish\n");
        return 1;
    }

    // Compared before saving. A difference that shows here comes from the first calculation, while
    // one that appears only afterwards comes from saving, opening or calculating again.
    QTemporaryDir dir;
    std::vector<double> before;
    for (const auto &run : runs)
        before.push_back(LargestDifference(dir, run.second, calc->GetDataSet(run.first)));

    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("DataSource"));
    document.appendChild(element);
    calc->Save(element);
    // Detaches the expression and takes the first measurement out of the repository before the
    // second is opened, because the saved sets come back under the same IDs.
    calc->SetCalculationExpression(nullptr, false, false);
    repository->RemoveDataSource(calc->GetDataSourceID(), true);
    auto *opened =
        dynamic_cast<ZCalculationMeasurement *>(repository->CreateCalculationMeasurement(QStringLiteral("opened")));
    // The saved content is read in before the measurement joins the repository and gets its
    // expression.
    opened->Open(element);
    repository->AddDataSource(opened);
    opened->SetCalculationExpression(&expression, true, false);
    if (!ProcessEventsUntil([&] { return !Computing(*opened); }, 3600000)) {
        std::fprintf(stderr, "calccheck: the opened calculation did not finish\n");
        return 1;
    }

    bool exact = true;
    std::printf("%-6s %10s %10s %14s %14s\n", "run", "rows", "opened", "before", "after");
    for (size_t i = 0; i < runs.size(); ++i) {
        const ZDataSet *set = opened->GetDataSet(runs[i].first);
        const double after = LargestDifference(dir, runs[i].second, set);
        const unsigned size = calc->GetDataSet(runs[i].first) ? calc->GetDataSet(runs[i].first)->GetDataSize() : 0;
        std::printf("%-6zu %10u %10u %14.3g %14.3g%s\n", i + 1, size, set ? set->GetDataSize() : 0u, before[i], after,
                    i + 1 == runs.size() ? "  (live)" : "");
        // One bad run is enough to fail the whole check. Infinity and NaN both fail these
        // comparisons, so missing sets, wrong lengths and empty values are caught too.
        exact = exact && before[i] <= 1e-12 && after <= 1e-12;
    }
    // Detaches the expression and lets waiting events run before the repository stops, all while
    // the expression still exists.
    opened->SetCalculationExpression(nullptr, false, false);
    ProcessEventsFor(0);
    ZData::StopRepository();
    return exact ? 0 : 1;
}
