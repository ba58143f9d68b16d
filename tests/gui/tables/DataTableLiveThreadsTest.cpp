/*
 * Runs a recording thread against a table in use, once over the fixture's bundle and once over the
 * repository's own, and checks that no value is lost or misplaced. In both tests the writer
 * appends blocks of values through the inputs' data edits while the GUI thread processes events,
 * paints, scrolls and selects until the flag done is set. After the join the last events are let
 * through, and the cell texts are compared with the formatted result of ValueOf. Formatters and
 * edits are set up before the writer starts.
 */
#include "gui/tables/DataTableTestSupport.h"

#include "data/bundles/ZDataBundlenD.h"
#include "data/core/ZDataToken.h"

#include "base/support/EventLoopHelpers.h"
#include "base/threads/ThreadWithMessageQueue.h"
#include "base/threads/_ThreadWithMessageQueueQT.h"

#include <QImage>
#include <QPainter>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Adds nothing to the fixture and just gives the test a suite name of its own.
class DataTableLive : public DataTableFixture {};

// Gives a different value for each input and row used here, so a misplaced one shows: input 2, row
// 3 is 2000001.5. The largest row adds 24999.5, far below the step of 1000000 between inputs.
double ValueOf(unsigned input, int row) {
    return input * 1000000.0 + row * 0.5;
}

// A run recorded on another thread reaches the table only through the bundle's events on the GUI
// thread, while the GUI thread paints, scrolls and selects.
TEST_F(DataTableLive, AWriterThreadsValuesAllShowWhileTheTablePaintsScrollsAndSelects) {
    constexpr unsigned kInputs = 4;
    constexpr int kPerInput = 50000;  // 200,000 values in all
    constexpr int kBlock = 100;
    Make(int(kInputs), {Numbers, Numbers, Numbers, Numbers}, QSize(500, 300), 0);
    ZNumberFormatter formatter;
    formatter.SetNumericOutputFormatMode(NumericOutputFormatMode::FixedDecimals);
    // One decimal shows the values in full, as they are multiples of 0.5.
    formatter.SetFixedPrecision(1);
    QVector<ZData::IDataEdit *> edits;
    for (unsigned input = 0; input < kInputs; ++input) {
        bundle->SetNumberFormatterForInput(input, formatter);
        bundle->At(input).mCollecting = true;
        edits << Edit(input);
    }
    control.SetState(ExperimentControls::State::Recording);
    ASSERT_TRUE(table->IsDrawTimerRunning());

    std::atomic<bool> done{false};
    // The lambda holds the test's locals by reference, so the thread must be joined before they
    // go. No ASSERT may stand between here and the join: its early return would destroy a joinable
    // std::thread, which terminates the program.
    std::thread writer([&] {
        for (int start = 0; start < kPerInput; start += kBlock) {
            for (unsigned input = 0; input < kInputs; ++input) {
                QVector<ZDataValue> xs, ys;
                for (int row = start; row < start + kBlock; ++row) {
                    xs << ZDataValue(double(row));
                    ys << ZDataValue(ValueOf(input, row));
                }
                // The inputs are filled one after another, so the GUI thread can meet columns
                // whose lengths differ by a block.
                edits[int(input)]->AppendDataRange(xs, ys);
            }
            std::this_thread::yield();
        }
        done = true;
    });

    QImage image(500, 300, QImage::Format_RGB32);
    int step = 0;
    while (!done) {
        // The limit of 5 ms brings the loop back to painting even when events keep arriving.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        image.fill(Qt::white);
        {
            // The inner scope ends the painter before the image is filled again.
            QPainter painter(&image);
            view->Scene().render(&painter);
        }
        const int rows = table->GetRowCount();
        if (rows > 0) {
            // The large stride makes the view jump: with 1000 rows, steps 0, 1 and 2 go to rows 0,
            // 997 and 994. The check for rows above keeps the remainder from dividing by zero.
            table->ScrollToCell((step * 997) % rows, 0);
            table->SetSelection((step * 31) % rows, step % int(kInputs), false);
        }
        ++step;
    }
    writer.join();
    // Lets through the events that were still queued when the writer finished.
    QCoreApplication::processEvents();
    control.SetState(ExperimentControls::State::Idle);

    ASSERT_GE(table->GetRowCount(), kPerInput);
    // Mismatches are counted, so a failure reports one number instead of up to 200,000 messages.
    int wrong = 0;
    for (unsigned input = 0; input < kInputs; ++input)
        for (int row = 0; row < kPerInput; ++row)
            if (table->GetCellText(row, int(input)) != formatter.GetTextualRepresentation(ValueOf(input, row)))
                ++wrong;
    EXPECT_EQ(wrong, 0);
    // Shows that the GUI loop ran at least once before the writer was done.
    EXPECT_GT(step, 0);
}

class TableBundleOwner : public ZData::IDataBundleOwner {
public:
    QString GetBundleOwnerDescription() const override { return QStringLiteral("table test"); }
};

// The repository's own n-input bundle over user-entered runs, as the application's tables make
// it; the GUI thread is a message-queue thread, so that what the bundle hands over reaches it.
class DataTableLiveRealBundle : public StartedRepositoryTest {
protected:
    void SetUp() override {
        StartedRepositoryTest::SetUp();
        // The test's own thread is adopted, and this happens before a test body creates its
        // bundle.
        mQueue = std::make_unique<ThreadWithMessageQueue>();
        (*mQueue)->AdoptThread(QThread::currentThread());
    }
    // The order matters: the table was built on the bundle and goes first, the bundle is released
    // while the repository is still up, and the base comes last. The bundle is null if a test
    // stopped before setting it.
    void TearDown() override {
        view.reset();  // the scene deletes the table
        if (bundle)
            mRepository->ReleaseBundleInterface(bundle);
        bundle = nullptr;
        StartedRepositoryTest::TearDown();
    }

    // A member, so that it outlives the bundle, which is given its address and released in
    // TearDown.
    TableBundleOwner owner;
    std::unique_ptr<ThreadWithMessageQueue> mQueue;
    TableExperimentControl control;
    ZData::IDataBundlenD *bundle = nullptr;  // the repository's, released in TearDown
    TestDataTable *table = nullptr;          // owned by the view's scene
    std::unique_ptr<TableView> view;
};

TEST_F(DataTableLiveRealBundle, AWriterThreadsValuesAllShowWhileTheTablePaintsScrollsAndSelects) {
    constexpr unsigned kInputs = 4;
    constexpr int kPerInput = 50000;  // 200,000 values in all
    constexpr int kBlock = 100;
    // The concrete type is kept in core for ConnectInputToData; the other calls go through the
    // interface.
    auto *core = dynamic_cast<ZDataBundlenD *>(mRepository->CreateDataBundlenD(&owner));
    ASSERT_NE(core, nullptr);
    bundle = core;
    bundle->SetAlignmentMode(ZData::ZAlignmentMode::Index);
    bundle->SetAlignmentOption(2);
    table = new TestDataTable(nullptr, bundle);
    table->resize(500, 300);
    view = std::make_unique<TableView>(table, QSize(500, 300));
    table->SetSelectionMethod(ZTableSection::CellRangeSelection);
    table->AddColumns(int(kInputs));

    ZNumberFormatter formatter;
    formatter.SetNumericOutputFormatMode(NumericOutputFormatMode::FixedDecimals);
    formatter.SetFixedPrecision(1);
    QVector<ZData::IDataEdit *> edits;
    for (unsigned column = 0; column < kInputs; ++column) {
        auto *measurement = new ZUserEnteredDataMeasurement(
            ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(), ZData::BufferStorageType::Numbers,
            ZData::IndependentVariableType::Index, false, false);
        mRepository->_AddDataSource(measurement);  // the repository owns it
        ExperimentUID run;
        measurement->CreateUEDDataSet(run, QStringLiteral("Run 1"));
        // Asked of the table, since the bundle's input index need not equal the column number.
        const unsigned input = table->GetAttachedDataInputForColumn(int(column)).mInputIndex;
        core->ConnectInputToData(input, ZDataToken(measurement->GetDataSourceID(), run,
                                                   ZData::DataSourceType::UserEnteredData, ZData::UnitType::None));
        bundle->SetNumberFormatterForInput(input, formatter);
        edits << measurement->GetDataEdit(run);
        // The writer uses these pointers unchecked, so a null one has to end the test here.
        ASSERT_NE(edits.back(), nullptr);
    }
    control.SetState(ExperimentControls::State::Recording);
    ASSERT_TRUE(table->IsDrawTimerRunning());

    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int start = 0; start < kPerInput; start += kBlock) {
            for (unsigned input = 0; input < kInputs; ++input) {
                QVector<ZDataValue> xs, ys;
                for (int row = start; row < start + kBlock; ++row) {
                    xs << ZDataValue(double(row));
                    // Here input is the position in edits, which follows the columns, so the final
                    // check can use one number for both column and value.
                    ys << ZDataValue(ValueOf(input, row));
                }
                edits[int(input)]->AppendDataRange(xs, ys);
            }
            std::this_thread::yield();
        }
        done = true;
    });

    QImage image(500, 300, QImage::Format_RGB32);
    int step = 0;
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            view->Scene().render(&painter);
        }
        const int rows = table->GetRowCount();
        if (rows > 0) {
            table->ScrollToCell((step * 997) % rows, 0);
            table->SetSelection((step * 31) % rows, step % int(kInputs), false);
        }
        ++step;
    }
    writer.join();
    // The bundle aligns what arrived last on its own timer before it announces the rows.
    EXPECT_TRUE(ProcessEventsUntil([&] { return table->GetRowCount() >= kPerInput; }));
    control.SetState(ExperimentControls::State::Idle);

    // The wait above merely records a timeout and goes on, so this stops the test before cells of
    // absent rows are read.
    ASSERT_GE(table->GetRowCount(), kPerInput);
    int wrong = 0;
    for (unsigned input = 0; input < kInputs; ++input)
        for (int row = 0; row < kPerInput; ++row)
            if (table->GetCellText(row, int(input)) != formatter.GetTextualRepresentation(ValueOf(input, row)))
                ++wrong;
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(step, 0);
}

} // namespace
