/*
 * Times how a snapshot journal is opened from its saved element and how one snapshot is added to
 * it, each beside plain Qt calls that do the same image work. The journal is staged once:
 * generated pictures are added, saved into a DOM element and cleared from memory. The opening
 * benchmark works from that element, while its reference decodes the staged image files directly.
 * All the journal benchmarks share the single ZSnapshotManager, so each clears it when done.
 */
#include "BenchCheck.h"
#include "BenchStaging.h"

#include "gui/foundation/ZSnapshot.h"
#include "gui/foundation/ZSnapshotManager.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateTime>
#include <QDomDocument>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>

namespace {

// The staging, the list of files and the item counts all use this number, so they have to change
// together.
const int kSnapshots = BenchPick(100, 5);

// A page-like picture: gradients and lines compress like a real graph, not like noise or a flat fill.
QPixmap PagePicture(int seed) {
    QPixmap picture(1024, 768);
    QPainter painter(&picture);
    QLinearGradient gradient(0, 0, 1024, 768);
    gradient.setColorAt(0, QColor(230, 231, 232));
    gradient.setColorAt(1, QColor(188, 202, 255));
    painter.fillRect(picture.rect(), gradient);
    painter.setPen(QPen(QColor(42, 85, 255), 2));
    // Each segment ends where the next begins, as both use the same formula: with seed 0 the first
    // runs from y = 250 to y = 398. The seed shifts the trace, so the pictures differ.
    for (int x = 0; x < 1024; x += 4)
        painter.drawLine(x, 400 + ((x * 37 + seed * 11) % 300) - 150, x + 4, 400 + (((x + 4) * 37 + seed * 11) % 300) - 150);
    painter.drawText(40, 40, QStringLiteral("Snapshot %1").arg(seed));
    return picture;
}

// The journal element of 100 staged snapshots, made once.
const QDomDocument &StagedJournal() {
    static QDomDocument dom = [] {
        PrepareStaging();
        ZSnapshotManager *journal = ZSnapshotManager::Instance();
        journal->ClearSnapshots();
        for (int i = 0; i < kSnapshots; ++i)
            journal->AddSnapshot(PagePicture(i), QString(), QDateTime::currentDateTime(), QStringLiteral("run %1").arg(i));
        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("SnapshotManager"));
        document.appendChild(element);
        // The element has to be written while the journal still holds the snapshots. The image
        // files must outlast the clearing below, since the benchmarks read them later.
        journal->Save(element);
        journal->ClearSnapshots();
        return document;
    }();
    return dom;
}

// Builds the names by index from 0, which fits a journal that was empty when the pictures were
// staged.
QStringList StagedFiles() {
    QStringList files;
    const QDir images = ZModuleInstance::GetExperimentStagingPath(ZModuleInstance::Images);
    for (int i = 0; i < kSnapshots; ++i)
        files << images.absoluteFilePath(QStringLiteral("JournalSnapshot%1.png").arg(i));
    return files;
}

void BM_JournalOpen(benchmark::State &state) {
    // A deep copy, so that opening works on a document of its own and the shared one stays as
    // staged.
    QDomDocument dom = StagedJournal().cloneNode(true).toDocument();
    QDomElement element = dom.documentElement();
    ZSnapshotManager *journal = ZSnapshotManager::Instance();
    for (auto _ : state) {
        // Without this the snapshots of earlier iterations would still be in the journal, and the
        // index read below would not belong to the last one just opened.
        journal->ClearSnapshots();
        journal->Open(element);
        benchmark::DoNotOptimize(journal->GetSnapShot(kSnapshots - 1)->GetPicture().width());
    }
    journal->ClearSnapshots();
    state.SetItemsProcessed(state.iterations() * kSnapshots);
}

// The reference: the same files decoded by QImageReader into pixmaps, nothing checked.
void BM_QImageReaderReads(benchmark::State &state) {
    // Called for its side effect: the files must exist before they are read.
    StagedJournal();
    const QStringList files = StagedFiles();
    for (auto _ : state) {
        std::vector<QPixmap> pictures;
        pictures.reserve(kSnapshots);
        for (const QString &file : files)
            pictures.push_back(QPixmap::fromImage(QImageReader(file).read()));
        benchmark::DoNotOptimize(pictures.back().width());
    }
    state.SetItemsProcessed(state.iterations() * kSnapshots);
}

void BM_AddSnapshot(benchmark::State &state) {
    PrepareStaging();
    const QPixmap picture = PagePicture(7);
    ZSnapshotManager *journal = ZSnapshotManager::Instance();
    const QDateTime now = QDateTime::currentDateTime();
    // The journal grows through the whole loop and is emptied only after the timing, so clearing
    // is not counted.
    for (auto _ : state)
        journal->AddSnapshot(picture, QString(), now, QString());
    journal->ClearSnapshots();
    state.SetItemsProcessed(state.iterations());
}

// The reference: the same picture written by QImage::save.
void BM_QImageSave(benchmark::State &state) {
    QTemporaryDir folder;
    const QImage picture = PagePicture(7).toImage();
    // Gives each save a new file name, so no iteration overwrites an earlier file.
    int n = 0;
    for (auto _ : state)
        picture.save(folder.filePath(QStringLiteral("p%1.png").arg(n++)));
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_QImageReaderReads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JournalOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QImageSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddSnapshot)->Unit(benchmark::kMillisecond);

// Pixmaps need a GUI application, on the offscreen platform.
int main(int argc, char **argv) {
    // Has to come before the application is constructed. A platform the caller has already chosen
    // is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
