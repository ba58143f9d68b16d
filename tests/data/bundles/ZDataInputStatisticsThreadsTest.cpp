// An input's statistics worker against the GUI thread: restarts, kills and deletions of the
// statistics while a recording thread appends rows, and data sets deleted under a running pass.
#include "BundleSeriesSupport.h"

#include "data/bundles/ZDataInput.h"
#include "data/core/ZStatisticsInfo.h"
#include "data/measurements/ZDataMeasurement.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <cmath>
#include <algorithm>
#include <thread>

using namespace BundleSeries;

namespace {

// The values the recorder appends, row by row: spread and shifted so the sums are not trivial.
double ValueAt(unsigned row) {
    return 1000.0 + std::sin(row * 0.37) * 40.0 + (row % 13) * 0.25;
}

class InputStatisticsThreads : public BundleSeriesTest {};

} // namespace

// A run grows on a recording thread while the GUI thread restarts the input's statistics, kills
// their worker mid-pass and deletes and makes them again; a second input reads growing runs that
// the GUI thread deletes while their statistics run. Nothing is used after it is freed, and once
// the recording ends the statistics equal numpy's over every row written.
TEST_F(InputStatisticsThreads, RestartedKilledAndDeletedWhileRowsArriveAndSetsGo) {
    const ZDataToken run = AddSeries({}, {});
    ZDataSet *set = mSets.back();
    set->SetFirstCollectionFlag(true);
    ZDataBundle *bundle = CreateBundle(2);
    ASSERT_EQ(bundle->AddDataInput(run), 0u);
    ZDataInput *input = bundle->GetInput(0);

    std::atomic<bool> recording{true};
    std::atomic<unsigned> written{0};
    std::thread recorder([&] {
        unsigned row = 0;
        for (int block = 0; block < 150; ++block) {
            QVector<ZDataValue> xs, ys;
            for (int i = 0; i < 200; ++i, ++row) {
                xs << ZDataValue(row / 1000.0);
                ys << ZDataValue(ValueAt(row));
            }
            EXPECT_EQ(set->AppendDataRange(xs, ys), ZData::DataError::NoError);
            written = row;
            // Paces the recording: the load, not a wait for a result.
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
        recording = false;
    });

    // Runs of a second column, each growing and deleted while its statistics read it.
    std::vector<ExperimentUID> deleted;
    int step = 0;
    QElapsedTimer clock;
    clock.start();
    while (recording.load() || step < 12) {
        QCoreApplication::processEvents();
        switch (step++ % 6) {
        case 0:
            input->RestartStats();
            break;
        case 1:
            input->KillStats();
            input->RestartStats();
            break;
        case 2:
            input->DeleteStats();
            input->SetInputForStats(nullptr);
            input->SetBundleForStats(&bundle->GetBundleInterface());
            input->RestartStats();
            break;
        case 3:
            input->RecalculateStats();
            break;
        case 4: {
            QVector<double> times, values;
            for (int i = 0; i < 20000; ++i) {
                times << i / 1000.0;
                values << ValueAt(unsigned(i));
            }
            const ZDataToken other = AddSeries(times, values);
            mSets.back()->SetFirstCollectionFlag(true);
            if (bundle->GetNumberOfInputs() < 2)
                ASSERT_EQ(bundle->AddDataInput(other), 1u);
            else
                bundle->ConnectInputToData(1, other);
            ASSERT_EQ(bundle->GetInput(1)->GetDataSetID(), other.GetDataSetID());
            break;
        }
        case 5: {
            // Deleted for good while the pass over its 20000 rows runs: the input lets go of it.
            ZDataInput *second = bundle->GetInput(1);
            auto *column = dynamic_cast<ZDataMeasurement *>(second->GetDataMeasurement());
            ASSERT_NE(column, nullptr);
            const ExperimentUID id = second->GetDataSetID();
            const auto doomed = std::find_if(mSets.begin(), mSets.end(),
                                             [&id](ZDataSet *s) { return s->GetDataSetID() == id; });
            ASSERT_NE(doomed, mSets.end());
            mSets.erase(doomed);
            // Lets the statistics pass get under way (it may or may not have): an interleaving, not a wait.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            column->DeleteDataSet(id, false, ZData::DeleteRunReason::Enum(0));
            EXPECT_EQ(second->GetDataSetInfo(), nullptr);
            deleted.push_back(id);
            break;
        }
        }
        // Paces the churn so the statistics threads run between the steps: not a wait for a result.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_LT(clock.elapsed(), 60000);
    }
    recorder.join();
    EXPECT_GE(deleted.size(), 2u);
    set->SetFirstCollectionFlag(false);

    input->RestartStats();
    const unsigned n = written.load();
    ASSERT_TRUE(ProcessEventsUntil(
        [&] {
            const ZStatisticsInfo info = bundle->GetStatistics(0);
            return info.mComplete && info.mStatistics[4].IsValid() && info.mStatistics[4].GetNumber() == double(n);
        },
        30000))
        << bundle->GetStatistics(0).mStatistics[4].GetNumber() << " of " << n;

    QVector<double> all;
    for (unsigned row = 0; row < n; ++row)
        all << ValueAt(row);
    const QString path = WriteDoubles(QStringLiteral("statistics.f64"), all);
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import sys
import numpy as np
x = np.fromfile(sys.argv[1], dtype='<f8')
print(','.join(repr(float(v)) for v in (x.min(), x.max(), x.mean(), np.std(x, ddof=1), x.size)))
)"),
                          &out, {path}))
        << out.constData();
    const QList<QByteArray> want = out.trimmed().split(',');
    ASSERT_EQ(want.size(), 5);
    const ZStatisticsInfo info = bundle->GetStatistics(0);
    for (int entry = 0; entry < 5; ++entry) {
        const double expected = want[entry].toDouble();
        EXPECT_NEAR(info.mStatistics[entry].GetNumber(), expected, 1e-9 * std::max(1.0, std::fabs(expected)))
            << "entry " << entry;
    }
}
