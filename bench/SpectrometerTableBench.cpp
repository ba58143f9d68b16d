// What the Concentration page's display asks of a table after each typed standard (the count of
// complete rows and the place of the last one) over 10,000 complete rows, against a plain loop
// checking the same values read in blocks from the two data sets.
#include "BenchApplication.h"
#include "BenchStaging.h"

#include "app/pages/SpectrometerTable.h"
#include "app/shell/SpectrometerAppearance.h"

#include "data/bundles/IDataBundlenD.h"

#include "base/core/ZExperimentUIDManager.h"
#include "data/bundles/ZDataBundle.h"
#include "data/core/IRepository.h"
#include "data/core/ZDataRepository.h"
#include "data/core/ZDataToken.h"
#include "data/core/ZDataValue.h"
#include "data/measurements/ZUserEnteredDataMeasurement.h"
#include "data/storage/IDataEdit.h"
#include "data/storage/IDataRead.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QGraphicsScene>

#include <cmath>
#include <string>
#include <memory>

namespace {

constexpr int kRows = 10000;

// One measurement holding values[i] at index i in one run.
struct Column {
    explicit Column(double scale) {
        auto *measurement = new ZUserEnteredDataMeasurement(
            ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(), ZData::BufferStorageType::Numbers,
            ZData::IndependentVariableType::Index, false, false);
        ZDataRepository::Instance()->_AddDataSource(measurement);  // the repository owns it
        ExperimentUID run;
        measurement->CreateUEDDataSet(run, QStringLiteral("Run 1"));
        ZData::IDataEdit *edit = measurement->GetDataEdit(run);
        QVector<ZDataValue> xs(kRows), ys(kRows);
        for (int i = 0; i < kRows; ++i) {
            xs[i] = ZDataValue(double(i));
            ys[i] = ZDataValue(scale * (i + 1));
        }
        edit->AppendDataRange(xs, ys);
        set = dynamic_cast<ZData::IDataRead *>(edit);
        token = ZDataToken(measurement->GetDataSourceID(), run, ZData::DataSourceType::UserEnteredData,
                           ZData::UnitType::None);
    }
    ZData::IDataRead *set = nullptr;  // the measurement's
    ZDataToken token;
};

// An unknowns table of 10,000 rows over two full columns.
struct Tables {
    Tables()
        : concentrations(0.5)
        , measured(0.01) {
        table = new SpectrometerTable(nullptr, false, true);
        scene.addItem(table);
        table->setGeometry(0, 0, 300, 600);
        table->SetUnknownRowCount(kRows);
        table->SetMeasurementPair(concentrations.token, measured.token);
        // What the bundle's alignment timer does once the data is there.
        if (auto *bundle = dynamic_cast<ZDataBundle *>(
                ZDataRepository::Instance()->GetIBundleDetailInterface(table->GetDataBundle())))
            bundle->CompleteAlignment();
        QCoreApplication::processEvents();
    }
    Column concentrations, measured;
    QGraphicsScene scene;
    SpectrometerTable *table = nullptr;  // the scene's
};

std::unique_ptr<Tables> gTables;

Tables &Shared() {
    if (!gTables)
        gTables = std::make_unique<Tables>();
    return *gTables;
}

bool Valid(const ZDataValue &value) {
    return !value.IsEmpty() && !value.IsImaginary() && std::isfinite(value.GetNumber());
}

void BM_CompleteRows(benchmark::State &state) {
    SpectrometerTable *table = Shared().table;
    int count = 0;
    QRectF last;
    for (auto _ : state) {
        table->CountCompleteRows(count);
        const bool found = table->GetLastCompleteRowRect(last);
        benchmark::DoNotOptimize(found);
        benchmark::DoNotOptimize(count);
    }
    state.counters["complete"] = count;
    state.counters["last_y"] = last.y();
    if (count != kRows)
        state.SkipWithError(("complete rows counted: " + std::to_string(count)).c_str());
}

// The same checks from block reads of the two sets, with the row's place from the row height.
void BM_BlockReadReference(benchmark::State &state) {
    Tables &tables = Shared();
    const ZData::IDataRead *reads[2] = {tables.concentrations.set, tables.measured.set};
    QVector<ZDataValue> values[2];
    int count = 0;
    double lastY = 0;
    for (auto _ : state) {
        unsigned sizes[2] = {0, 0};
        for (int input = 0; input < 2; ++input) {
            unsigned n = reads[input]->GetNonPreviewDataSize();
            reads[input]->GetDataRangeAtIndex(0, n, values[input]);
            sizes[input] = n;
        }
        const unsigned rows = std::max(sizes[0], sizes[1]);
        count = 0;
        bool allTyped = rows > 0;
        for (unsigned row = 0; row < rows; ++row) {
            const bool typed = row < sizes[0] && Valid(values[0][int(row)]);
            allTyped = allTyped && typed;
            count += typed && row < sizes[1] && Valid(values[1][int(row)]);
        }
        lastY = allTyped ? (rows - 1) * SpectrometerContentTable::RowHeight : -1;
        benchmark::DoNotOptimize(count);
        benchmark::DoNotOptimize(lastY);
    }
    state.counters["complete"] = count;
    state.counters["last_y"] = lastY;
}

}  // namespace

BENCHMARK(BM_CompleteRows)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlockReadReference)->Unit(benchmark::kMicrosecond);

// The table is a widget measuring with fonts: the benchmark needs an application, offscreen.
int main(int argc, char **argv) {
    const auto app = StartOffscreenApplication(argc, argv);
    PrepareStaging();
    ZData::StartRepository();
    SpectrometerAppearance appearance;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gTables.reset();
    return 0;
}
