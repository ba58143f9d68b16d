/*
 * Measures what a content table costs when it is scrolled page by page and when it follows a
 * recording, each beside a cheaper reference. A fake bundle computes its cell texts on demand and
 * counts the reads, so the scrolling benchmark can also fail a paint that reads too much. For the
 * recording, a fake experiment control announces the state, the bundle announces new rows, and the
 * draw timer's event is sent by hand, so ten simulated seconds need no waiting. The bundle and the
 * control have to outlive the table, and the application has to exist before any table is made.
 */
#include "BenchApplication.h"
#include "gui/tables/ZDataContentTable.h"

#include "base/locale/ZLocaleSettings.h"
#include "base/module/ZModuleInstance.h"
#include "data/bundles/ZDataBundleEventArgs.h"
#include "experimentcontrol/ExperimentControlEventArgs.h"
#include "support/FakeDataBundlenDBase.h"
#include "support/FakeExperimentControlBase.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QTimerEvent>

#include <memory>

#include <time.h>

namespace {

constexpr double kWidth = 800.0;
constexpr double kHeight = 600.0;

// Inputs of computed values (a text column says "sample N"), every read counted. Rows come in
// only as fast as the recording lets them.
class CountingBundle : public FakeDataBundlenDBase {
public:
    // With the default of -1 no input matches, so all columns are numeric.
    explicit CountingBundle(unsigned inputs, int textInput = -1) : mInputCount(inputs), mTextInput(textInput) {
        mFormatter.SetNumericOutputFormatMode(NumericOutputFormatMode::FixedDecimals);
        mFormatter.SetFixedPrecision(2);
    }
    ExperimentUID GetBundleID() const override { return ExperimentUID(); }
    int GetBundleType() const override { return 2; }
    void DisableBundleStatistics() override {}
    void SetAlignmentMode(ZData::ZAlignmentMode::Enum) override {}
    void SetAlignmentOption(int) override {}
    void SetGenericTokenMode(int) override {}
    void SetLockAllInputs(bool) override {}
    void BeginBatchAdd() override {}
    void EndBatchAdd() override {}
    void CompleteAlignment() override {}
    void PauseAlignment() override {}
    unsigned AddDataInput(const ZDataToken &) override { return mAdded++; }
    bool ProcessAdapterToken(unsigned, const ZAdapterToken &) override { return false; }
    void SetNumberFormatterForInput(unsigned, const ZNumberFormatter &) override {}
    unsigned GetNumberOfInputs() const override { return mInputCount; }
    ZDataToken GetDataTokenForInput(unsigned) const override { return ZDataToken::EMPTY_TOKEN; }
    ZData::IDataInfo *GetInputDataInfo(unsigned) const override { return nullptr; }
    ZData::IDataMeasurement *GetDataMeasurementAccess(unsigned) const override { return nullptr; }
    ZData::UnitType::Enum GetCurrentUnitForInput(unsigned, QString &unit) const override {
        unit.clear();
        return ZData::UnitType::None;
    }
    // All inputs are equally long; an input that does not exist has no rows.
    unsigned GetDataSizeForInput(unsigned input) const override { return input < mInputCount ? mRows : 0; }
    unsigned GetMaxDataSizeOfAllInputs(bool) const override { return mRows; }
    unsigned GetAlignedDataSize() const override { return mRows; }
    // Numbers are index * 0.25 + input, so row 10 of input 2 is 4.5, formatted with two decimals.
    // A bad input or row returns its error and leaves value unchanged.
    ZData::DataError::Enum GetDataFromInput(unsigned input, unsigned index, ZStringValue &value) const override {
        // Counted before the checks, so refused reads count too.
        ++mReads;
        if (input >= mInputCount)
            return ZData::DataError::InputIndexInvalid;
        if (index >= mRows)
            return ZData::DataError::InvalidIndex;
        if (int(input) == mTextInput)
            value = QStringLiteral("sample %1").arg(index);
        else
            value = mFormatter.GetTextualRepresentation(index * 0.25 + input);
        return ZData::DataError::NoError;
    }
    // Cell contents are served only as text; a request for a raw value is refused and not counted.
    ZData::DataError::Enum GetDataFromInput(unsigned, unsigned, ZDataValue &) const override {
        return ZData::DataError::InvalidOperation;
    }
    bool IsInputTrackingDataSets(unsigned) const override { return true; }
    bool IsInputActivelyCollectingData(unsigned) const override { return mCollecting; }

    // Needs at least one row, or the last index would lie before the first. Growing from 100 by 10
    // announces rows 100 to 109. The count is raised before the event so that a handler reading
    // back at once finds the new rows.
    void Grow(unsigned rows) {
        const unsigned first = mRows;
        mRows += rows;
        ZData::ZBundleDataChangedEventArgs args(first, mRows - 1, first, 0,
                                                ZData::BundleDataChangeAction::MeasurementDataChanged,
                                                ZData::DataValueChangeAction::Appended, false);
        BundleDataChanged.Raise(*this, args);
    }

    // Setting this directly raises no event, so the benchmarks that do so call CheckUpdateRowCount
    // afterwards.
    unsigned mRows = 0;
    bool mCollecting = false;
    mutable quint64 mReads = 0;

private:
    unsigned mInputCount;
    int mTextInput;
    unsigned mAdded = 0;
    ZNumberFormatter mFormatter;
};

// Registers itself as the global experiment control for as long as it lives. Only one should exist
// at a time, as destroying any of them clears the pointer.
class RecordingControl : public FakeExperimentControlBase {
public:
    RecordingControl() { ExperimentControls::sExperimentControl = this; }
    ~RecordingControl() override { ExperimentControls::sExperimentControl = nullptr; }
    // The new state is stored before the event goes out, so a handler that asks for the state
    // agrees with the event's arguments.
    void Record(bool on) {
        const auto old = mState;
        mState = on ? ExperimentControls::State::Recording : ExperimentControls::State::Idle;
        StateChangedEvent.Raise(*this, ExperimentControls::ZExperimentControlEventArgs(
                                           mCurrentRun, old, mState, ZData::RecordingMode::Continuous, false));
    }
};

// Column 4 is the text column, matching CountingBundle(5, 4); a table of four columns has none.
// The table is given the bundle's address, so it must be destroyed first.
std::unique_ptr<ZDataContentTable> MakeTable(CountingBundle &bundle, unsigned columns) {
    auto table = std::make_unique<ZDataContentTable>(nullptr, &bundle);
    table->resize(kWidth, kHeight);
    table->AddColumns(int(columns));
    for (unsigned column = 0; column < columns; ++column) {
        ZTableSupport::CellAttributes attributes;
        attributes.SetNumeric(int(column) != 4);
        attributes.SetText(int(column) == 4);
        attributes.mAlignment = int(column) == 4 ? 0x81 : 0x84;
        table->SetColumnAttributes(int(column), attributes);
    }
    table->CheckEnableAutoFitRowHeights();
    return table;
}

// (a) 4 inputs of 10^6 rows: a page scroll and a paint, 200 times.
void BM_ContentTablePageScrolls(benchmark::State &state) {
    CountingBundle bundle(4);
    bundle.mRows = 1000000;
    auto table = MakeTable(bundle, 4);
    table->CheckUpdateRowCount();
    QImage image(int(kWidth), int(kHeight), QImage::Format_ARGB32_Premultiplied);
    QStyleOptionGraphicsItem option;
    // One page is the number of rows visible at this size, so successive scrolls show successive
    // pages.
    const int page = table->GetVisibleRowCount();
    quint64 worst = 0;
    for (auto _ : state) {
        for (int scroll = 0; scroll < 200; ++scroll) {
            table->ScrollBy(0, -page, false);
            image.fill(Qt::white);
            // Taken after the scroll, so only the reads made by the paint are compared.
            const quint64 before = bundle.mReads;
            QPainter painter(&image);
            table->paint(&painter, &option, nullptr);
            worst = std::max(worst, bundle.mReads - before);
        }
        state.PauseTiming();
        // Goes back the 200 pages untimed, so that each iteration scrolls over the same rows.
        table->ScrollBy(0, 200 * page, false);
        state.ResumeTiming();
    }
    // Two rows more than are visible, times four columns: 20 visible rows allow 88 reads.
    const quint64 allowed = quint64(table->GetVisibleRowCount() + 2) * 4;
    // One paint over the limit turns the whole result into an error, however fast it was.
    if (worst > allowed)
        state.SkipWithError("a paint read more values than its visible rows hold");
    state.counters["reads_per_paint"] = double(worst);
    state.counters["allowed"] = double(allowed);
}

// The same pages drawn straight: texts read beforehand, placed centred, and the grid.
void BM_RawPageScrollsReference(benchmark::State &state) {
    CountingBundle bundle(4);
    bundle.mRows = 1000000;
    // Used only for its row height and font, so the reference draws with the table's own measures.
    const ZTableSection probe(nullptr, false, false);
    const double h = probe.GetDefaultRowHeight();
    const double w = 50.0;  // the section's default column width
    // One row more than fits, to cover the cut-off row at the bottom: a height of 30 gives 21
    // rows.
    const int rows = int(kHeight / h) + 1;
    QVector<QStringList> pages(200);
    for (int scroll = 0; scroll < 200; ++scroll)
        for (int row = 0; row < rows; ++row)
            for (unsigned column = 0; column < 4; ++column) {
                ZStringValue value;
                // Starts one page down, as the table benchmark scrolls before its first paint.
                // Neighbouring pages share a row: with 21 rows, page 0 holds rows 20 to 40 and
                // page 1 starts at 40. Cells are appended row by row, which is why drawing finds
                // them at row * 4 + column.
                bundle.GetDataFromInput(column, unsigned((scroll + 1) * (rows - 1) + row), value);
                pages[scroll] << value.GetString();
            }
    QImage image(int(kWidth), int(kHeight), QImage::Format_ARGB32_Premultiplied);
    const QFont font = probe.GetTableFont();
    for (auto _ : state) {
        for (int scroll = 0; scroll < 200; ++scroll) {
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.setFont(font);
            painter.setPen(Qt::black);
            const QStringList &texts = pages[scroll];
            for (int row = 0; row < rows; ++row)
                for (int column = 0; column < 4; ++column)
                    painter.drawText(QRectF(column * w + 5, row * h + 5, w - 10, h - 10), 0x84,
                                     texts[row * 4 + column]);
            painter.setPen(Qt::gray);
            for (int row = 0; row <= rows; ++row)
                painter.drawLine(0, int(row * h), int(4 * w), int(row * h));
            for (int column = 0; column <= 4; ++column)
                painter.drawLine(int(column * w), 0, int(column * w), int(kHeight));
        }
    }
}

// The calling thread's processor time since start(), in ns: the machine may be shared.
class ThreadClock {
public:
    void start() { mStart = Now(); }
    qint64 nsecsElapsed() const { return Now() - mStart; }

private:
    static qint64 Now() {
        timespec now{};
        // Time spent asleep or on other threads is not counted, so start() and nsecsElapsed() must
        // be called on the same thread.
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    }
    qint64 mStart = 0;
};

// (b) 10 s of a recording at 1,000 rows a second in blocks of 10, one text column of 5: every
// data event and every 100 ms tick of the draw timer on the GUI thread.
void BM_ContentTableRecording(benchmark::State &state) {
    QImage image(int(kWidth), int(kHeight), QImage::Format_ARGB32_Premultiplied);
    QStyleOptionGraphicsItem option;
    // Where the time goes, in ms per simulated second: data events, timer ticks, paints.
    qint64 events = 0, ticks = 0, paints = 0;
    ThreadClock clock;
    bool variable = false;
    for (auto _ : state) {
        state.PauseTiming();
        // Declared before the bundle and the table, so the control is registered when the table is
        // built and still there when it is destroyed.
        RecordingControl control;
        CountingBundle bundle(5, 4);
        bundle.mCollecting = true;
        auto table = MakeTable(bundle, 5);
        // Started only once the table exists, so the change of state is raised during its
        // lifetime.
        control.Record(true);
        // Carries the table's own draw timer id, so that the table can take it for a tick of that
        // timer.
        QTimerEvent tick(table->GetDrawTimerId());
        state.ResumeTiming();
        // 1,000 blocks of 10 rows are 10,000 rows, or 10 s at the simulated rate.
        for (int block = 0; block < 1000; ++block) {
            clock.start();
            bundle.Grow(10);
            events += clock.nsecsElapsed();
            // Blocks 9, 19 and so on up to 999: one tick and one paint for every 100 rows, 100 of
            // each per iteration.
            if (block % 10 == 9) {
                clock.start();
                // sendEvent returns after the event has been handled, so the clock covers the
                // table's whole reaction.
                QCoreApplication::sendEvent(table.get(), &tick);
                ticks += clock.nsecsElapsed();
                clock.start();
                image.fill(Qt::white);
                QPainter painter(&image);
                table->paint(&painter, &option, nullptr);
                // Ends the painter before the clock is read, so that unfinished drawing is not
                // left out.
                painter.end();
                paints += clock.nsecsElapsed();
            }
        }
        // Stays true once any iteration has ended with variable row heights; it has to be read
        // before the table is destroyed.
        variable = variable || table->HasVariableRowHeights();
        state.PauseTiming();
        control.Record(false);
        // Destroyed by hand while timing is paused; leaving it to the end of the scope would put
        // the teardown into the measured time.
        table.reset();
        state.ResumeTiming();
    }
    // Nanoseconds to milliseconds, divided by the 10 simulated seconds of each iteration:
    // 50,000,000 ns of events in one iteration give 5 ms per second.
    const double perSecond = 1e-6 / (10.0 * double(state.iterations()));
    state.counters["events_ms_per_s"] = double(events) * perSecond;
    state.counters["ticks_ms_per_s"] = double(ticks) * perSecond;
    state.counters["paints_ms_per_s"] = double(paints) * perSecond;
    state.counters["variable_rows"] = variable ? 1.0 : 0.0;
}

// Painting the newest page of the same table ten times a second for 10 s, and nothing else.
void BM_RecordingPaintsOnlyReference(benchmark::State &state) {
    QImage image(int(kWidth), int(kHeight), QImage::Format_ARGB32_Premultiplied);
    QStyleOptionGraphicsItem option;
    for (auto _ : state) {
        state.PauseTiming();
        CountingBundle bundle(5, 4);
        auto table = MakeTable(bundle, 5);
        // All rows are there from the start and no event is raised, so following the data costs
        // nothing here.
        bundle.mRows = 10000;
        table->CheckUpdateRowCount();
        state.ResumeTiming();
        for (int paint = 0; paint < 100; ++paint) {
            // Shows the row that would be newest at each tick of the recording: 99 for the first
            // paint, 9999 for the last.
            table->ScrollToCell((paint + 1) * 100 - 1, 0);
            image.fill(Qt::white);
            QPainter painter(&image);
            table->paint(&painter, &option, nullptr);
        }
        state.PauseTiming();
        table.reset();
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(BM_ContentTablePageScrolls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawPageScrollsReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContentTableRecording)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordingPaintsOnlyReference)->Unit(benchmark::kMillisecond);

// Tables are widgets and measure with the font: the benchmark needs an application, offscreen.
int main(int argc, char **argv) {
    // Held until main returns, so the application outlives every table the benchmarks make.
    const auto app = StartOffscreenApplication(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
