/*
 * Compares the data export with a plain fprintf loop on two tables: a wide one of 20 spectra and a
 * long one of a million samples. Spectra and TimeRun each build their table on first use and keep
 * the cells twice, as runs in a repository for Export and as bare columns for Fprintf. Both
 * builders call StartApplication before they touch a repository. Throughput comes from the size of
 * the file that the last iteration leaves behind.
 */
#include "BenchCoreApplication.h"
#include "BenchStaging.h"

#include "base/locale/ZLocaleSettings.h"
#include "data/storage/ExportTestSupport.h"
#include "data/storage/ZDataExport.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>

#include <cmath>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// The export through the repository's n-input bundles (aligned by index, read through their inputs'
// adapter chains) against std::fprintf("%.3f") of the same table into a file, in the same run.
// Bytes are those of the file written; each export makes and deletes its bundles.
namespace {

// Each table builder calls this, so it runs twice in a process that measures both tables, and both
// steps have to tolerate the repeat.
void StartApplication() {
    StartQueueApplication("ExportBench");
    PrepareStaging();
}

// The two forms have to stay in step. columns starts with the independent values, which elements
// does not list, so it has one entry more: 21 against 20 for the spectra, 2 against 1 for the time
// run.
struct Table {
    ExportRepository repository;
    ZDataExportElements elements;
    std::vector<std::vector<double>> columns; // the same cells, column by column
};

// The independent columns keep their source's formatter: fixed 3 decimals, like the data and the reference.
void FixedThree(ZConfigurableMeasurement &measurement) {
    ZNumberFormatter formatter;
    formatter.SetNumericOutputFormatMode(NumericOutputFormatMode::FixedDecimals);
    formatter.SetFixedPrecision(3);
    measurement.SetNumberFormatter(formatter);
}

// The file lies in the staging folder. Callers pass the table as an argument, so StartApplication
// has prepared that folder by the time this runs.
QString OutputFile(const char *name) {
    return ZModuleInstance::GetExperimentStagingPath(ZModuleInstance::Root).filePath(QString::fromLatin1(name));
}

// 20 spectra of 3,648 points on one wavelength grid.
Table &Spectra() {
    // The first call builds the table and later calls return it. It is not deleted, so its
    // repository is not torn down at exit.
    static Table *table = [] {
        StartApplication();
        auto *made = new Table;
        ZConfigurableMeasurement &wavelength =
            made->repository.Measurement(QStringLiteral("Wavelength"), QStringLiteral("nm"), false,
                                         ZData::IndependentVariableType::Enum(6));
        made->repository.mWavelength = wavelength.GetDataToken();
        FixedThree(wavelength);
        ZConfigurableMeasurement &absorbance = made->repository.Measurement(
            QStringLiteral("Absorbance"), QString(), false, ZData::IndependentVariableType::Enum(6));
        QVector<double> grid(3648);
        // The grid runs from 200 to about 1200.372 at index 3647.
        for (int i = 0; i < grid.size(); ++i)
            grid[i] = 200.0 + i * 0.2743;
        made->columns.push_back(std::vector<double>(grid.begin(), grid.end()));
        for (int s = 0; s < 20; ++s) {
            // The wavelength run and the absorbance run of one spectrum share this ID, and each
            // spectrum gets a new one.
            const ExperimentUID id = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
            QVector<double> values(grid.size());
            // Values stay between 0.1 and 0.9. Adding s shifts the phase, so the columns differ
            // from each other.
            for (int i = 0; i < values.size(); ++i)
                values[i] = 0.5 + 0.4 * std::sin(i * 0.01 + s);
            // The independent measurement gets the grid as both x and y. It is stored once per
            // spectrum here, though columns holds it a single time.
            ExportRepository::Run(wavelength, id, QStringLiteral("S"), grid, grid);
            ExportRepository::Run(absorbance, id, QStringLiteral("S"), grid, values);
            made->elements.append(ZDataExportElement{absorbance.GetDataSourceID(), id, 0x7, QString()});
            made->columns.push_back(std::vector<double>(values.begin(), values.end()));
        }
        return made;
    }();
    return *table;
}

// One run of 1,000,000 samples with its time column.
Table &TimeRun() {
    static Table *table = [] {
        StartApplication();
        auto *made = new Table;
        ZConfigurableMeasurement &time = made->repository.Measurement(QStringLiteral("Time"), QStringLiteral("s"),
                                                                      false, ZData::IndependentVariableType::Enum(1));
        made->repository.mTime = time.GetDataToken();
        FixedThree(time);
        ZConfigurableMeasurement &voltage = made->repository.Measurement(
            QStringLiteral("Voltage"), QStringLiteral("V"), false, ZData::IndependentVariableType::Enum(1));
        QVector<double> t(1000000), v(1000000);
        // Times run from 0 to 999.999 and voltages between -4 and 4, so some cells carry a minus
        // sign.
        for (int i = 0; i < t.size(); ++i) {
            t[i] = i * 0.001;
            v[i] = std::cos(i * 0.0005) * 4.0;
        }
        const ExperimentUID id = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
        ExportRepository::Run(time, id, QStringLiteral("Run 1"), t, t);
        ExportRepository::Run(voltage, id, QStringLiteral("Run 1"), t, v);
        made->elements.append(ZDataExportElement{voltage.GetDataSourceID(), id, 0x7, QString()});
        made->columns.push_back(std::vector<double>(t.begin(), t.end()));
        made->columns.push_back(std::vector<double>(v.begin(), v.end()));
        return made;
    }();
    return *table;
}

void Export(benchmark::State &state, Table &table, const char *name) {
    const QString file = OutputFile(name);
    for (auto _ : state) {
        // Drops the bundles left by the previous iteration, inside the timing, so they do not pile
        // up. Those of the last iteration stay until the next call.
        table.repository.mBundles.clear();
        // A result of 0 means success; anything else marks the benchmark as failed.
        if (ZDataExport().ExportAllDataToFile(file, 0, ZData::ZAlignmentMode::Index, table.elements, {}, {}) != 0)
            state.SkipWithError("export failed");
    }
    // The iterations write the same table, so the size of the final file stands for each of them.
    state.SetBytesProcessed(state.iterations() * QFileInfo(file).size());
}

void Fprintf(benchmark::State &state, Table &table, const char *name) {
    const QByteArray file = OutputFile(name).toLocal8Bit();
    // The row count comes from the first column and indexes all the others, so the columns must
    // have equal length.
    const size_t rows = table.columns.front().size();
    for (auto _ : state) {
        std::FILE *out = std::fopen(file.constData(), "w");
        if (!out) {
            state.SkipWithError("cannot open");
            // Leaves the loop at once, so the writes below do not get a null stream.
            break;
        }
        std::fputs("header\n", out);
        for (size_t r = 0; r < rows; ++r) {
            // The tab goes before each cell but the first, so a line has no trailing tab. Row 1 of
            // the time run comes out as 0.001, a tab and 4.000.
            for (size_t c = 0; c < table.columns.size(); ++c)
                std::fprintf(out, c == 0 ? "%.3f" : "\t%.3f", table.columns[c][r]);
            std::fputc('\n', out);
        }
        // Closing inside the loop makes writing out the buffered text part of the measured time.
        std::fclose(out);
    }
    state.SetBytesProcessed(state.iterations() * QFileInfo(QString::fromLocal8Bit(file)).size());
}

// The table is an argument, so it is built before Export enters its timed loop.
void BM_ExportSpectra(benchmark::State &state) {
    Export(state, Spectra(), "spectra.txt");
}
void BM_FprintfSpectra(benchmark::State &state) {
    Fprintf(state, Spectra(), "spectra-ref.txt");
}
void BM_ExportTimeRun(benchmark::State &state) {
    Export(state, TimeRun(), "time.txt");
}
void BM_FprintfTimeRun(benchmark::State &state) {
    Fprintf(state, TimeRun(), "time-ref.txt");
}

} // namespace

BENCHMARK(BM_ExportSpectra)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FprintfSpectra)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportTimeRun)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FprintfTimeRun)->Unit(benchmark::kMillisecond);
