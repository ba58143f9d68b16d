/*
 * Times writing the snapshot journal as one HTML page, beside a reference that builds a similar
 * page with plain Qt calls. Both start from the same journal, staged once with generated pictures
 * and short annotations, and read it without changing it. The reference gathers the whole page in
 * memory before it writes the file. Each benchmark also reports the peak memory of the process, so
 * the two can be compared in space as well as time.
 */
#include "BenchCheck.h"
#include "BenchApplication.h"
#include "BenchStaging.h"

#include "app/shell/SpectrometerMainTools.h"

#include "gui/foundation/ZSnapshotManager.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

namespace {

const int kSnapshots = BenchPick(50, 3);

// A page-like picture: gradients and a trace compress like a real graph, not like noise or a flat fill.
QPixmap PagePicture(int seed) {
    // The picture takes the size the program uses for snapshots, while the gradient and the trace
    // below keep to fixed coordinates of 1024 by 768.
    QPixmap picture(SpectrometerMainTools::SnapshotWidth, SpectrometerMainTools::SnapshotHeight);
    QPainter painter(&picture);
    QLinearGradient gradient(0, 0, 1024, 768);
    gradient.setColorAt(0, QColor(230, 231, 232));
    gradient.setColorAt(1, QColor(188, 202, 255));
    painter.fillRect(picture.rect(), gradient);
    painter.setPen(QPen(QColor(42, 85, 255), 2));
    for (int x = 0; x < 1024; x += 4)
        painter.drawLine(x, 400 + ((x * 37 + seed * 11) % 300) - 150, x + 4, 400 + (((x + 4) * 37 + seed * 11) % 300) - 150);
    painter.drawText(40, 40, QStringLiteral("Snapshot %1").arg(seed));
    return picture;
}

// The journal of 50 snapshots with short annotations, made once.
void StageJournal() {
    // The initialiser of the static runs on the first call only, so whichever benchmark comes
    // first stages the journal and the other finds it ready.
    static const bool staged = [] {
        PrepareStaging();
        ZSnapshotManager *journal = ZSnapshotManager::Instance();
        journal->ClearSnapshots();
        for (int i = 0; i < kSnapshots; ++i)
            journal->AddSnapshot(PagePicture(i), QString(), QDateTime::currentDateTime(),
                                 QStringLiteral("Run %1<br>Integration Time = 100 ms<br>Smoothing = 2").arg(i));
        return true;
    }();
    (void)staged;
}

// The process's peak resident memory in MB (VmHWM), 0 where the system does not tell.
double PeakRssMegabytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0.0;
    // The line gives the figure in kB after the label: "VmHWM: 51200 kB" is cut to "51200" and
    // becomes 50.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0.0;
}

void BM_JournalHtmlExport(benchmark::State &state) {
    StageJournal();
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("journal.html"));
    for (auto _ : state) {
        // A failed export ends the benchmark with an error, so the time of an unwritten page is
        // not reported as a result.
        if (!SpectrometerMainTools::WriteJournalHtml(path)) {
            state.SkipWithError("the journal was not written");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kSnapshots);
    // This is a high-water mark for the whole process and does not fall between benchmarks, so it
    // also covers whatever ran earlier.
    state.counters["peak_rss_MB"] = PeakRssMegabytes();
}

// The reference: the same pictures encoded as PNG, in base64 and written with plain Qt calls.
void BM_PlainQtHtml(benchmark::State &state) {
    StageJournal();
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("plain.html"));
    ZSnapshotManager *journal = ZSnapshotManager::Instance();
    for (auto _ : state) {
        // The page opens with the three bytes of the UTF-8 byte order mark, and the annotations
        // are added as UTF-8 to match.
        QByteArray html("\xEF\xBB\xBF<html>\n <body>\n");
        for (int i = 0; i < kSnapshots; ++i) {
            QPixmap picture;
            QString annotation;
            journal->GetSnapshotPixmap(i, QSize(), picture);
            journal->GetSnapshotAnnotation(i, annotation);
            QByteArray png;
            // The buffer writes straight into png, so the encoded picture never touches the disk
            // before it is turned into base64.
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            picture.save(&buffer, "PNG");
            html += "<img src=\"data:image/png;base64,";
            html += png.toBase64();
            html += "\">";
            html += annotation.toUtf8();
        }
        html += " </body>\n</html>\n";
        QFile file(path);
        // A short write counts as a failure too. Opening for writing empties the file, so each
        // iteration replaces the page of the one before.
        if (!file.open(QIODevice::WriteOnly) || file.write(html) != html.size()) {
            state.SkipWithError("the reference file was not written");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kSnapshots);
    state.counters["peak_rss_MB"] = PeakRssMegabytes();
}

}  // namespace

// Benchmarks run in the order they are registered, so the reference's memory figure is taken
// before the export has run.
BENCHMARK(BM_PlainQtHtml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JournalHtmlExport)->Unit(benchmark::kMillisecond);

// Pixmaps need a GUI application, on the offscreen platform.
int main(int argc, char **argv) {
    // The application is held until main returns, because the journal's pixmaps need it while the
    // benchmarks run.
    const auto app = StartOffscreenApplication(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
