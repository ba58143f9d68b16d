// Saving and opening an experiment of 100 runs of 10^5 points, against zip -6 (with a sync of the
// archive, as our save makes its archive durable) and unzip -o on the same files in the same run.

#include "BenchCheck.h"

#include "documents/ZAppDocument.h"
#include "documents/ZAppDocumentManager.h"
#include "documents/ZAppDocumentModel.h"

#include "base/module/ZModuleInstance.h"

#include <benchmark/benchmark.h>

#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// The larger choice gives 100 files of 800,000 bytes, 80 MB in all; the smaller gives 5 files of
// 8,000 bytes.
const int kRuns = BenchPick(100, 5);
const int kPoints = BenchPick(100000, 1000);

// A document naming one data file per run.
class BenchDocument : public ZAppDocument {
public:
    using ZAppDocument::ZAppDocument;
    // Builds one DataSet element per run. The names are relative to the staging folder and have to
    // match the files that Setup writes there.
    bool Save(QDomDocument &dom) override {
        QDomElement root = dom.createElement(QStringLiteral("Bench"));
        dom.appendChild(root);
        for (int run = 0; run < kRuns; ++run) {
            QDomElement set = dom.createElement(QStringLiteral("DataSet"));
            set.setAttribute(QStringLiteral("FileName"), QStringLiteral("data/run%1.bin").arg(run));
            root.appendChild(set);
        }
        return WriteDocumentToMainFile(dom);
    }
    // Accepts without restoring anything, so the open timing holds the manager's work and not the
    // rebuilding of a document.
    bool Open(QDomDocument &) override { return true; }
    void WriteHeader(QDomElement &) override {}
    void ReadHeader(QDomElement &) override {}
    OpenCheck CheckBeforeOpen(const QDomDocument &, const QString &, QString *, QString *) override {
        return OpenCheck::Accept;
    }
};

class BenchManager : public ZAppDocumentManager {
public:
    BenchManager() : ZAppDocumentManager(false, false, nullptr) { SetSuffix(QStringLiteral(".pr")); }
    ZAppDocument *CreateAppDocument(const QString &name) override { return new BenchDocument(name); }
};

struct Setup {
    Setup() {
        // Set before the module name and the manager's Initialize, so that paths derived from
        // these variables fall inside the temporary directory.
        qputenv("XDG_DATA_HOME", mHome.filePath(QStringLiteral("data")).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", mHome.filePath(QStringLiteral("config")).toLocal8Bit());
        ZModuleInstance::SetModuleName(QStringLiteral("DocumentBench"));
        mManager.Initialize();
        mStaging = ZModuleInstance::GetExperimentStagingPath(ZModuleInstance::Root).absolutePath();
        // Spectra with detector noise: doubles as the data sets keep them.
        std::vector<double> values(kPoints);
        // The fixed seed gives the same noise in each process, and the unsigned arithmetic wraps
        // by design.
        unsigned state = 1;
        for (int run = 0; run < kRuns; ++run) {
            for (int i = 0; i < kPoints; ++i) {
                state = state * 1664525u + 1013904223u;
                // A peak of height 1000 at index 1400 repeats every 4096 points. The shift keeps
                // the top 12 bits, 0 to 4095, so the noise added lies between 0 and 40.95. It
                // varies the low-order bytes, which keeps the files from compressing too easily.
                values[i] = 1000.0 * std::exp(-std::pow((i % 4096 - 1400.0) / 480.0, 2.0)) + double(state >> 20) / 100.0;
            }
            QFile file(mStaging + QStringLiteral("/data/run%1.bin").arg(run));
            file.open(QIODevice::WriteOnly);
            file.write(reinterpret_cast<const char *>(values.data()), qint64(values.size() * sizeof(double)));
        }
        QDomDocument dom;
        // BM_SaveZip packs main.xml with the data files, so the main file has to exist even when
        // that benchmark runs alone.
        mManager.GetModel()->GetCurrentDocument()->Save(dom);
    }
    QTemporaryDir mHome;
    BenchManager mManager;
    QString mStaging;
    QString Archive(const char *name) const { return mHome.filePath(QString::fromUtf8(name)); }
};

Setup &Bench() {
    // Built by whichever benchmark calls first. The benchmarks call this ahead of their loops, so
    // writing the data is not timed.
    static Setup setup;
    return setup;
}

void Run(const QString &command) {
    // A non-zero exit status ends the process, so a missing tool or a failed command does not pass
    // as a very fast result.
    if (std::system(command.toLocal8Bit().constData()) != 0)
        std::abort();
}

void BM_SaveOurs(benchmark::State &state) {
    Setup &setup = Bench();
    for (auto _ : state)
        setup.mManager.SaveDocument(setup.Archive("ours.pr"));
    // Counts the uncompressed samples at 8 bytes each, not the archive size, so all four
    // benchmarks share one scale.
    state.SetBytesProcessed(state.iterations() * qint64(kRuns) * kPoints * 8);
}

void BM_SaveZip(benchmark::State &state) {
    Setup &setup = Bench();
    const QString archive = setup.Archive("zip.pr");
    for (auto _ : state) {
        // zip updates an archive that already exists, so without the removal later iterations
        // would time an update instead of a fresh save.
        QFile::remove(archive);
        Run(QStringLiteral("cd '%1' && zip -6 -q '%2' main.xml data/run*.bin && sync '%2'").arg(setup.mStaging, archive));
    }
    state.SetBytesProcessed(state.iterations() * qint64(kRuns) * kPoints * 8);
}

void BM_OpenOurs(benchmark::State &state) {
    Setup &setup = Bench();
    const QString archive = setup.Archive("open.pr");
    // Makes its own archive before the loop, so the benchmark does not depend on a save benchmark
    // having run.
    setup.mManager.SaveDocument(archive);
    for (auto _ : state)
        setup.mManager.OpenDocument(archive);
    state.SetBytesProcessed(state.iterations() * qint64(kRuns) * kPoints * 8);
}

void BM_OpenUnzip(benchmark::State &state) {
    Setup &setup = Bench();
    const QString archive = setup.Archive("open.pr");
    setup.mManager.SaveDocument(archive);
    const QString target = setup.Archive("unzipped");
    // From the second iteration on the files are already there; -o overwrites them, where unzip
    // would otherwise stop to ask.
    for (auto _ : state)
        Run(QStringLiteral("unzip -q -o '%1' -d '%2'").arg(archive, target));
    state.SetBytesProcessed(state.iterations() * qint64(kRuns) * kPoints * 8);
}

} // namespace

// Wall time is used because zip and unzip run as child processes, whose CPU time would not show up
// in this process's own.
BENCHMARK(BM_SaveOurs)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(3))->UseRealTime();
BENCHMARK(BM_SaveZip)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(3))->UseRealTime();
BENCHMARK(BM_OpenOurs)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(3))->UseRealTime();
BENCHMARK(BM_OpenUnzip)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(3))->UseRealTime();
