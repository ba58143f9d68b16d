/*
 * Runs one appending thread against four reading threads on a single data set, and lets event
 * handlers find out whether another thread can read the set while they run. Point i has the time
 * 0.001 * i and the value 3i + 1, so a reader checks a point from its index alone. Reader threads
 * count mismatches in atomics, which the test body compares with zero after joining them. A
 * handler sends its request to a helper thread that reads the set's size; no answer within the
 * limit counts as a blocked read.
 */
#include "data/storage/ZDataSet.h"

#include "data/storage/DataSetTestSupport.h"
#include "base/support/EventLoopHelpers.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

using namespace ZData::DataError;

namespace {

constexpr int kBlock = 1000;

double TimeOf(unsigned i) {
    return i * 0.001;
}

// Rises with i, so a later point has a larger value; the check of the current value in ReadUntil
// depends on that.
double ValueOf(unsigned i) {
    return 3.0 * i + 1.0;
}

// Serves reads of a data set from a thread of its own, so that a handler can find out whether
// another thread can read the set while the handler runs.
class ForeignReader {
public:
    explicit ForeignReader(const ZDataSet &set)
        : mSet(set)
        , mThread([this] { Run(); }) {}
    // The flag is set under the mutex, so the worker cannot miss it between testing its condition
    // and going to sleep. The join also waits for a read still in progress, so the set must
    // outlive this object.
    ~ForeignReader() {
        {
            std::scoped_lock lock(mMutex);
            mStop = true;
        }
        mChanged.notify_all();
        mThread.join();
    }

    // True when the other thread read the set within the time allowed.
    bool ReadWithin(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(mMutex);
        // Requests are numbered: the first call waits for mServed to reach 1, the next for 2. The
        // test is >= because Run answers the newest number and may step over one whose caller has
        // timed out.
        const quint64 wanted = ++mRequested;
        mChanged.notify_all();
        return mChanged.wait_for(lock, limit, [this, wanted] { return mServed >= wanted; });
    }

private:
    void Run() {
        std::unique_lock<std::mutex> lock(mMutex);
        while (true) {
            mChanged.wait(lock, [this] { return mStop || mServed < mRequested; });
            if (mStop)
                return;
            // Copied before the read, so the read starts after the request it answers. A request
            // that arrives during the read has a higher number and gets another round.
            const quint64 request = mRequested;
            // Released during the read: a caller in ReadWithin needs this mutex to return from its
            // wait, even when the read is blocked and the limit runs out.
            lock.unlock();
            (void)mSet.GetDataSize(); // blocks while another thread holds the write lock
            lock.lock();
            mServed = request;
            mChanged.notify_all();
        }
    }

    const ZDataSet &mSet;
    std::mutex mMutex;
    std::condition_variable mChanged;
    quint64 mRequested = 0;
    quint64 mServed = 0;
    bool mStop = false;
    // Declared last, so the mutex, the condition and the counters are initialised before Run
    // starts using them.
    std::thread mThread;
};

// Checks every announcement of appended points on the appending thread, and that the set can be
// read from elsewhere while the announcement runs: events come after the lock is released.
class AppendWatcher : public ZEventHandlerHost {
public:
    AppendWatcher(ZDataSet &set, ForeignReader &reader)
        : mReader(reader) {
        set.DataValuesChanged.AddDelegate(
            ZTwoArgDelegate<AppendWatcher, AppendWatcher, ZDataSet &, ZData::ZDataChangedEventArgs &>(
                this, &AppendWatcher::OnChanged));
    }

    // Index at which the next announced block must begin. The counters are plain integers because
    // the test reads them after joining the thread that raises the events.
    unsigned mNextBegin = 0;
    int mBadRanges = 0;
    int mBlockedReads = 0;
    int mEvents = 0;

private:
    void OnChanged(ZDataSet &, ZData::ZDataChangedEventArgs &args) {
        ++mEvents;
        // The third event, for example, must cover 2000 to 2999.
        if (args.GetAction() != ZData::DataValueChangeAction::Appended ||
            args.GetBeginIndex() != mNextBegin || args.GetEndIndex() != mNextBegin + kBlock - 1 ||
            !args.IsLive())
            ++mBadRanges;
        mNextBegin = args.GetEndIndex() + 1;
        // Every 16th event only: the round trip is slow under the thread sanitizer.
        if (mEvents % 16 == 1 && !mReader.ReadWithin(std::chrono::seconds(10)))
            ++mBlockedReads;
    }

    ForeignReader &mReader;
};

struct ReaderReport {
    std::atomic<quint64> mReads{0};
    std::atomic<int> mShrunk{0};
    std::atomic<int> mBadValues{0};
    std::atomic<int> mBadRanges{0};
    std::atomic<int> mBadSearches{0};
    std::atomic<int> mErrors{0};
};

// The set only grows in this test, so a size once read stays a valid bound for the rest of the
// pass while the appender goes on. Failures are counted here and judged on the main thread.
void ReadUntil(const ZDataSet &set, const std::atomic<bool> &stop, ReaderReport &report, unsigned seed) {
    std::mt19937 random(seed);
    unsigned lastSize = 0;
    while (!stop.load()) {
        const unsigned size = set.GetDataSize();
        if (size < lastSize)
            ++report.mShrunk;
        lastSize = size;
        // An empty set has no index to pick, and random() % 0 is undefined.
        if (size == 0) {
            std::this_thread::yield();
            continue;
        }
        const unsigned i = random() % size;
        ZDataValue x;
        ZDataValue y;
        if (set.GetIndependentValueAtIndex(i, x) != NoError || set.GetDataAtIndex(i, y) != NoError)
            ++report.mErrors;
        else if (x.GetNumber() != TimeOf(i) || y.GetNumber() != ValueOf(i))
            ++report.mBadValues;

        const unsigned first = random() % size;
        // Clipped to the size seen: with 1200 points and first = 900, the request is for 300
        // values. The call may change count, which must then match the number of values returned.
        unsigned count = std::min(500u, size - first);
        QVector<ZDataValue> values;
        if (set.GetDataRangeAtIndex(first, count, values) != NoError || count != unsigned(values.size()))
            ++report.mErrors;
        for (int k = 0; k < values.size(); ++k) {
            if (values[k].GetNumber() != ValueOf(first + unsigned(k))) {
                ++report.mBadRanges;
                break;
            }
        }
        QVector<ZDataValue> times;
        count = std::min(300u, size - first);
        if (set.GetIndependentDataRangeAtIndex(first, count, times) != NoError ||
            count != unsigned(times.size()))
            ++report.mErrors;
        for (int k = 0; k < times.size(); ++k) {
            if (times[k].GetNumber() != TimeOf(first + unsigned(k))) {
                ++report.mBadRanges;
                break;
            }
        }

        // Times are distinct and ascending, and the sought time comes from the same expression as
        // the stored one, so the nearest point must be i itself.
        if (set.GetIndexOfNearestIndependentValue(ZDataValue(TimeOf(i)), false, false) != i)
            ++report.mBadSearches;
        unsigned found = ZDataSet::sNoIndex;
        ZDataValue byTime;
        if (set.GetDataByIndependentVar(ZDataValue(TimeOf(i)), found, byTime) != NoError || found != i ||
            byTime.GetNumber() != ValueOf(i))
            ++report.mBadSearches;
        ZDataValue current;
        // Points may have arrived since size was read, so the current value can be later than
        // point size - 1 but not earlier. With size 1000 it must be at least 2998.
        if (set.GetCurrentDataValue(current) != NoError || current.GetNumber() < ValueOf(size - 1))
            ++report.mBadValues;
        ++report.mReads;
    }
}

class ZDataSetThreadsTest : public DataSetTest {};

} // namespace

TEST_F(ZDataSetThreadsTest, OneAppenderAndFourReadersSeeOnlyWholePoints) {
    std::unique_ptr<ZDataSet> set = MakeSet();
    Quorv::IDataStreamProvider provider;
    set->ConnectToProvider(&provider);
    ForeignReader foreign(*set);
    AppendWatcher watcher(*set, foreign);

    std::atomic<bool> stop{false};
    ReaderReport report;
    std::vector<std::thread> readers;
    // r is captured by value because the loop goes on changing it; the seeds 17 to 20 give the
    // readers different index sequences.
    for (unsigned r = 0; r < 4; ++r)
        readers.emplace_back([&set, &stop, &report, r] { ReadUntil(*set, stop, report, 17u + r); });

    std::thread appender([&provider] {
        // One buffer is refilled for each block, so a set that kept pointing into it would show up
        // as wrong values in the readers.
        std::vector<ZPointEx<double>> points(kBlock);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        unsigned next = 0;
        // Bounded in time and in size: a slow sanitizer run appends fewer blocks, never more.
        for (int block = 0; block < 4000 && std::chrono::steady_clock::now() < end; ++block) {
            for (int k = 0; k < kBlock; ++k, ++next)
                points[std::size_t(k)] = ZPointEx<double>(TimeOf(next), ValueOf(next));
            Quorv::ZNewDataEventArgs args(points.data(), kBlock);
            provider.NewData.Raise(provider, args);
        }
    });
    appender.join();
    // Let the readers see the final state too.
    const quint64 readsAtEnd = report.mReads.load();
    // An expectation and not an assertion: returning here would destroy joinable threads, which
    // ends the program.
    EXPECT_TRUE(WaitUntil([&report, readsAtEnd] { return report.mReads.load() >= readsAtEnd + 16; }));
    stop = true;
    for (std::thread &reader : readers)
        reader.join();

    const unsigned appended = set->GetDataSize();
    EXPECT_GT(appended, 0u);
    EXPECT_EQ(appended % kBlock, 0u);
    EXPECT_EQ(watcher.mNextBegin, appended);
    EXPECT_EQ(watcher.mBadRanges, 0);
    EXPECT_EQ(watcher.mBlockedReads, 0) << "an event was raised while the write lock was held";
    EXPECT_GT(report.mReads.load(), 0u);
    EXPECT_EQ(report.mShrunk.load(), 0);
    EXPECT_EQ(report.mErrors.load(), 0);
    EXPECT_EQ(report.mBadValues.load(), 0);
    EXPECT_EQ(report.mBadRanges.load(), 0);
    EXPECT_EQ(report.mBadSearches.load(), 0);
    // The provider is declared after the set and is destroyed first, so the connection is cut
    // while both exist.
    set->DisconnectFromProvider();
}

TEST_F(ZDataSetThreadsTest, EditEventsComeAfterTheLockIsReleased) {
    std::unique_ptr<ZDataSet> set = MakeFilledSet(20);
    ForeignReader foreign(*set);
    struct Checker : ZEventHandlerHost {
        ForeignReader *mReader = nullptr;
        int mBlocked = 0;
        int mEvents = 0;
        void Check() {
            ++mEvents;
            if (!mReader->ReadWithin(std::chrono::seconds(10)))
                ++mBlocked;
        }
        void OnValues(ZDataSet &, ZData::ZDataChangedEventArgs &) { Check(); }
        void OnCleared(ZDataSet &, ZData::ZDataChangedEventArgs &) { Check(); }
    } checker;
    checker.mReader = &foreign;
    // Added after the set is filled, so the first 20 points are not counted.
    set->DataValuesChanged.AddDelegate(
        ZTwoArgDelegate<Checker, Checker, ZDataSet &, ZData::ZDataChangedEventArgs &>(&checker,
                                                                                      &Checker::OnValues));
    set->DataSetCleared.AddDelegate(
        ZTwoArgDelegate<Checker, Checker, ZDataSet &, ZData::ZDataChangedEventArgs &>(&checker,
                                                                                      &Checker::OnCleared));

    ExperimentUID transaction;
    set->AppendDataValue(ZDataValue(20.0), ZDataValue(200.0));
    set->ModifyDataAtIndex(3, ZDataValue(3.0), ZDataValue(-3.0));
    set->DeleteDataRange(transaction, 4, 6, true);
    set->RecoverDeletedDataBlock(transaction);
    set->ExcludeDataRange(transaction, 1, 2);
    set->ReverseIncludeExcludeTransaction(transaction);
    set->_OffsetDependentValues(1.0, false);
    set->SetStopTime(15.0);
    set->ClearAllData();
    // Nine calls, nine events: one for each edit from the append to the clearing, whichever of the
    // two handlers receives it.
    EXPECT_EQ(checker.mEvents, 9);
    EXPECT_EQ(checker.mBlocked, 0);
}
