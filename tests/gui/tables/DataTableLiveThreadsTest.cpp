#include "gui/tables/DataTableTestSupport.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

class DataTableLive : public DataTableFixture {};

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
    std::thread writer([&] {
        for (int start = 0; start < kPerInput; start += kBlock) {
            for (unsigned input = 0; input < kInputs; ++input) {
                QVector<ZDataValue> xs, ys;
                for (int row = start; row < start + kBlock; ++row) {
                    xs << ZDataValue(double(row));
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
    QCoreApplication::processEvents();
    control.SetState(ExperimentControls::State::Idle);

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
