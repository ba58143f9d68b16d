#include "data/bundles/ZDataInput.h"

#include "base/support/EventLoopHelpers.h"
#include "data/bundles/ZDataSetAdapter.h"
#include "data/storage/DataSetTestSupport.h"

#include "base/events/ZTwoArgDelegate.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace {

// Row i of the run holds 3 i + 0.5 at i ms.
double ValueOfRow(unsigned row) {
    return 3.0 * row + 0.5;
}

// Counts the input's notifications and whether any came off the GUI thread.
class NoticeCounter : public ZEventHandlerHost {
public:
    explicit NoticeCounter(ZData::IDataRead &reader) {
        reader.DataChanged.AddDelegate(
            ZTwoArgDelegate<NoticeCounter, NoticeCounter, ZData::IDataRead &, ZData::ZDataChangedEventArgs &>(
                this, &NoticeCounter::OnChanged));
    }
    int mNotices = 0;
    bool mOffThread = false;

private:
    void OnChanged(ZData::IDataRead &, ZData::ZDataChangedEventArgs &) {
        ++mNotices;
        mOffThread = mOffThread || QThread::currentThread() != QCoreApplication::instance()->thread();
    }
};

class ZDataInputThreadsTest : public DataSetTest {};

} // namespace

// A run appended from another thread in blocks at 1 kHz while four threads read the input and the
// GUI thread switches modes, aligns, flushes, swaps, resets and disconnects: every value read was
// written, and every notification came on the GUI thread.
TEST_F(ZDataInputThreadsTest, ReadersWriterAndTheGuiThreadShareTheInput) {
    std::unique_ptr<ZDataSet> set = MakeSet();
    ZDataInput input;
    input.AddUpstreamAdapter(new ZDataSetAdapter(set.get()));
    NoticeCounter notices(input);

    std::atomic<bool> stop{false};
    std::atomic<unsigned> written{0};
    std::thread writer([&] {
        unsigned row = 0;
        while (!stop.load()) {
            QVector<ZDataValue> xs, ys;
            for (int i = 0; i < 10; ++i, ++row) {
                xs.append(ZDataValue(row / 1000.0));
                ys.append(ZDataValue(ValueOfRow(row)));
            }
            EXPECT_EQ(set->AppendDataRange(xs, ys), ZData::DataError::NoError);
            written.store(row);
            // Paces the writer at 1 kHz, as a sensor delivers: the load, not a wait for a result.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });

    std::atomic<int> badValues{0};
    std::atomic<long> valuesRead{0};
    // A value read is empty or one that was written: 3 k + 0.5 for a row k already appended.
    const auto check = [&](const ZDataValue &v) {
        if (v.IsEmpty())
            return;
        const double k = (v.GetNumber() - 0.5) / 3.0;
        if (k != std::floor(k) || k < 0 || k >= written.load() + 10.0)
            ++badValues;
        ++valuesRead;
    };
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&, r] {
            QRandomGenerator random(quint32(r + 1));
            while (!stop.load()) {
                const unsigned size = input.GetDataSize();
                QVector<ZDataValue> values;
                unsigned count = 64;
                const unsigned first = size ? random.bounded(size) : 0;
                if (input.GetDataRangeAtIndex(first, count, values) == ZData::DataError::NoError)
                    for (const ZDataValue &v : std::as_const(values))
                        check(v);
                ZDataValue v;
                if (size && input.GetDataAtIndex(size - 1, v) == ZData::DataError::NoError)
                    check(v);
                input.GetAlignedDataSize();
                input.GetReferenceIndex(first, true);
                input.GetNonPreviewDataSize();
            }
        });
    }

    QElapsedTimer clock;
    clock.start();
    QRandomGenerator random(50);
    int step = 0;
    // A second and a half of churn, and longer on a slow machine until the threads have done some work.
    while (clock.elapsed() < 1500 || ((written.load() < 100 || valuesRead.load() == 0) && clock.elapsed() < WaitCeilingMs)) {
        QCoreApplication::processEvents();
        switch (step++ % 8) {
        case 0:
            input.SetDataAccessMode(ZDataSetAdapterAccessMode::Enum(random.bounded(3)));
            break;
        case 1:
            input.CreateOrClearBufferedStorage(random.bounded(2) == 1);
            break;
        case 2: {
            const unsigned size = ZDataInput::sBlockReadSize / 10;
            for (unsigned row = 0; row < std::min(size, written.load()); ++row)
                input.AddBufferedData(ZDataValue(ValueOfRow(row)), row);
            input.FlushCache();
            break;
        }
        case 3:
            input.SwapDataBuffers();
            break;
        case 4:
            input.ResetBufferedDataTo(random.bounded(50u));
            break;
        case 5:
            input.DeleteBufferedStorage();
            break;
        case 6:
            input.DisconnectFromData();
            input.AddUpstreamAdapter(new ZDataSetAdapter(set.get()));
            break;
        default:
            input.EndDoubleBuffering();
            break;
        }
        // Paces the churn so the writer and readers get between the steps: not a wait for a result.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    stop.store(true);
    writer.join();
    for (std::thread &reader : readers)
        reader.join();
    EXPECT_TRUE(ProcessEventsUntil([&notices] { return notices.mNotices > 0; }));
    EXPECT_EQ(badValues.load(), 0);
    EXPECT_GT(valuesRead.load(), 0);
    EXPECT_FALSE(notices.mOffThread);
    input.DeleteAllAdapters();
}
