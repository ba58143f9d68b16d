#include "BenchCheck.h"
#include "BenchApplication.h"
#include "gui/tables/ZDataContentTable.h"

#include "BenchStaging.h"
#include "base/core/ZExperimentUIDManager.h"
#include "base/locale/ZLocaleSettings.h"
#include "base/threads/ThreadWithMessageQueue.h"
#include "base/threads/_ThreadWithMessageQueueQT.h"
#include "data/core/IRepository.h"
#include "data/core/ZDataRepository.h"
#include "data/measurements/ZUserEnteredDataMeasurement.h"
#include "data/storage/IDataEdit.h"
#include "data/storage/ZDataExport.h"
#include "support/FakeDataBundlenD.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>

#include <malloc.h>
#include <sys/resource.h>

#include <memory>

namespace {

const int kRows = BenchPick(100000, 2000);
constexpr int kColumns = 3;

// Three user-entered number columns of a repository in an n-input bundle, and a content table
// over them. Each set starts empty; Fill writes the copied rows.
struct UserColumns {
    UserColumns() {
        table = std::make_unique<ZDataContentTable>(nullptr, &bundle);
        table->resize(800, 600);
        table->SetSelectionMethod(ZTableSection::CellRangeSelection);
        table->AddColumns(kColumns);
        table->AddRows(20);
        for (int column = 0; column < kColumns; ++column) {
            auto *measurement = new ZUserEnteredDataMeasurement(
                ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(), ZData::BufferStorageType::Numbers,
                ZData::IndependentVariableType::Index, false, false);
            ZDataRepository::Instance()->_AddDataSource(measurement);  // the repository owns it
            ExperimentUID run;
            measurement->CreateUEDDataSet(run, QStringLiteral("Run 1"));
            bundle.Connect(unsigned(table->GetAttachedDataInputForColumn(column).mInputIndex), measurement, run);
        }
    }
    void Fill() {
        for (unsigned input = 0; input < kColumns; ++input) {
            const FakeDataBundlenD::Input &in = bundle.At(input);
            ZData::IDataEdit *edit = in.mMeasurement->GetDataEdit(in.mToken.GetDataSetID());
            for (int row = 0; row < kRows; ++row)
                edit->AppendDataValue(ZDataValue(double(row)), ZDataValue(row * 0.125 + input * 1000.0 - 7.5));
        }
        QCoreApplication::processEvents();
    }
    unsigned Size(unsigned input) const { return bundle.GetDataSizeForInput(input); }

    FakeDataBundlenD bundle;
    std::unique_ptr<ZDataContentTable> table;  // goes before the bundle it listens to
};

double PeakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// Copying 100,000 rows of three columns: export, the two formats and the clipboard.
void BM_CopyRows(benchmark::State &state) {
    UserColumns columns;
    columns.Fill();
    columns.table->SetSelection({ZTableSupport::CellRange(0, 0, kRows - 1, kColumns - 1)});
    for (auto _ : state) {
        columns.table->CopySelectionToClipboard();
        state.PauseTiming();
        QGuiApplication::clipboard()->clear();
        state.ResumeTiming();
    }
    columns.table->CopySelectionToClipboard();
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    if (!mime || mime->data(ZDataContentTable::sCellDataMimeType).count('\n') != kRows - 1)
        state.SkipWithError("the clipboard does not hold every row");
    state.SetItemsProcessed(state.iterations() * kRows * kColumns);
    state.counters["peak_MB"] = PeakMegabytes();
}

// The same rows exported straight and put on the clipboard in the same two formats.
void BM_ExportAndSetClipboardReference(benchmark::State &state) {
    UserColumns columns;
    columns.Fill();
    const QList<unsigned> inputs = {0, 1, 2};
    for (auto _ : state) {
        QString header, data;
        ZDataExport::ExportData(ZDataExport::Tab, &columns.bundle, inputs, 0, kRows - 1, header, data);
        auto *mime = new QMimeData;
        mime->setData(QStringLiteral("text/plain"), (header + data).toUtf8());
        mime->setData(ZDataContentTable::sCellDataMimeType, data.toUtf8());
        QGuiApplication::clipboard()->setMimeData(mime);  // the clipboard takes it
        state.PauseTiming();
        QGuiApplication::clipboard()->clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows * kColumns);
}

// The copied text of the filled columns, rows only.
QByteArray CopiedRows() {
    UserColumns columns;
    columns.Fill();
    QString header, data;
    ZDataExport::ExportData(ZDataExport::Tab, &columns.bundle, {0, 1, 2}, 0, kRows - 1, header, data);
    return data.toUtf8();
}

// Three empty columns with the table's cursor at (0, 0) and rows on the clipboard.
std::unique_ptr<UserColumns> ReadyToPaste(const QByteArray &rows) {
    auto columns = std::make_unique<UserColumns>();
    columns->table->SetSelection(0, 0, false);
    auto *mime = new QMimeData;
    mime->setData(ZDataContentTable::sCellDataMimeType, rows);
    QGuiApplication::clipboard()->setMimeData(mime);
    return columns;
}

// Pasting those rows at (0, 0) into three empty user-entered columns, as one batch. One untimed
// paste first, and one untimed pass of the reference: both measure a process whose heap has held
// their fields once. Timed alone, a first pass is mostly the kernel handing out fresh pages, and
// the library's trial runs would spare only the quicker side.
void BM_PasteRows(benchmark::State &state) {
    const QByteArray rows = CopiedRows();
    {
        std::unique_ptr<UserColumns> columns = ReadyToPaste(rows);
        ZTableSupport::CellDataMap<ZTableSupport::CellInfo> previous;
        columns->table->PasteFromClipboard(previous);
        previous.clear();
        columns.reset();
        QGuiApplication::clipboard()->clear();
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<UserColumns> columns = ReadyToPaste(rows);
        ZTableSupport::CellDataMap<ZTableSupport::CellInfo> previous;
        state.ResumeTiming();
        columns->table->PasteFromClipboard(previous);
        state.PauseTiming();
        if (columns->Size(0) != kRows || columns->Size(2) != kRows || previous.size() != kRows * kColumns)
            state.SkipWithError("the paste did not write every field");
        previous.clear();  // the undo record's release is the undo stack's, later, not the paste's
        columns.reset();
        QGuiApplication::clipboard()->clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows * kColumns);
    state.counters["peak_MB"] = PeakMegabytes();
}

void WriteFields(UserColumns &columns, const QVector<QStringList> &fields) {
    for (int row = 0; row < fields.size(); ++row)
        for (int column = 0; column < kColumns; ++column)
            columns.bundle.SetDataAtIndexForInput(unsigned(column), unsigned(row), ZDataValue(double(row)),
                                                  ZStringValue(fields[row][column]));
}

// The same fields, split beforehand, written through the bundle one by one; after one untimed
// pass, as the paste.
void BM_WriteFieldsReference(benchmark::State &state) {
    const QByteArray rows = CopiedRows();
    QVector<QStringList> fields;
    fields.reserve(kRows);
    for (const QByteArray &line : rows.split('\n'))
        fields.append(QString::fromUtf8(line).split(QLatin1Char('\t')));
    WriteFields(*std::make_unique<UserColumns>(), fields);
    for (auto _ : state) {
        state.PauseTiming();
        auto columns = std::make_unique<UserColumns>();
        state.ResumeTiming();
        WriteFields(*columns, fields);
        state.PauseTiming();
        if (columns->Size(0) != kRows || columns->Size(2) != kRows)
            state.SkipWithError("the loop did not write every field");
        columns.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows * kColumns);
}

}  // namespace

BENCHMARK(BM_CopyRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportAndSetClipboardReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PasteRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteFieldsReference)->Unit(benchmark::kMillisecond);

// The clipboard needs a GUI application (offscreen), the data sets a repository and the GUI
// thread's message queue.
int main(int argc, char **argv) {
    // Every run builds and frees some 100 MB of small blocks (the columns, the fields, the undo
    // record). Keep the allocator from handing those pages back to the system after each run, so
    // that both sides start from a grown heap, as a running application does, and page faults of
    // this machine do not decide the figures.
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    const auto app = StartOffscreenApplication(argc, argv);
    PrepareStaging();
    ThreadWithMessageQueue queue;
    queue->AdoptThread(QThread::currentThread());
    ZData::StartRepository();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ZData::StopRepository();
    return 0;
}
