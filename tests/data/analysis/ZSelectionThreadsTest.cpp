#include "SelectionThreadHarness.h"
#include "VectorAdapter.h"

#include "data/analysis/ZSelectionAdapter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

namespace {

class ZSelectionThreads : public ::testing::Test, public SelectionThreadHarness {};

double XAt(int i) { return (i * 37) % 1000 * 0.01; }
double YAt(int i) { return (i * 91) % 997 * 0.01; }

} // namespace

// The readers grow on a recording thread while the GUI thread hands a new pair every millisecond,
// deletes the user's y selection mid-pass and resets the manager. Results arrive on the GUI thread
// only, and the last pair over the grown data counts exactly.
TEST_F(ZSelectionThreads, PassesFollowGrowingDataAndChanges) {
    const int total = 60000;
    std::atomic<bool> grown{false};
    std::thread recorder([&] {
        for (int i = 0; i < total; i += 250) {
            QVector<ZDataValue> xs, ys;
            for (int k = i; k < i + 250; ++k) {
                xs << ZDataValue(XAt(k));
                ys << ZDataValue(YAt(k));
            }
            mX.Append(xs);
            mY.Append(ys);
            // Paces the growth: the load, not a wait for a result.
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        grown = true;
    });
    std::mt19937 random(7);
    int round = 0;
    // At least 300 rounds, so that deletions and resets fall both during and after the growth.
    while (!grown || round < 300) {
        const double low = (random() % 500) * 0.01;
        mManager->UpdateSelections(First(low, low + 3), Second(1, 6), &mX, &mY);
        ProcessEventsFor(1); // a turn of the churn; nothing asserted on it
        if (++round % 97 == 0) {
            mManager->DeleteSelection(mYID);
            mYID = mManager->CreateSelection(SelectionTestToken(2), sScope, false);
        }
        if (round % 251 == 0) {
            mManager->Reset();
            mManager->CreateSelectionScope(sScope);
            mRecorder.Listen(*mManager->GetSelectionScope(sScope));
            mXID = mManager->CreateSelection(SelectionTestToken(1), sScope, false);
            mYID = mManager->CreateSelection(SelectionTestToken(2), sScope, false);
        }
    }
    recorder.join();
    mUpdates = mRecorder.Count(ScopeRecorder::Updated);
    ZSelectionResult r;
    ASSERT_TRUE(RunPair(First(2, 5), Second(1, 6), r, 60000));
    int expected = 0;
    for (int i = 0; i < total; ++i)
        expected += XAt(i) >= 2 - 1e-9 && XAt(i) <= 5 + 1e-9 && YAt(i) >= 1 - 1e-9 && YAt(i) <= 6 + 1e-9;
    EXPECT_EQ(r.count, expected);
    for (const ScopeRecorder::Event &e : mRecorder.events)
        EXPECT_EQ(e.thread, QThread::currentThread());
}

// Four threads read a million values each through a selection adapter while the GUI thread adds,
// updates and removes index selections. A marked value was covered by a selection at some moment:
// selections only ever cover rows below 400,000, from a fixed family of spans.
TEST_F(ZSelectionThreads, AdapterReadsWhileSelectionsChange) {
    const int size = 1000000;
    const unsigned limit = 400000;
    VectorAdapter data;
    QVector<ZDataValue> values;
    values.reserve(size);
    for (int i = 0; i < size; ++i)
        values << ZDataValue(i);
    data.SetValues(values);
    const ZScopeAndSetReference reference{sScope, ZSelectionSetKey(SelectionTestToken(5))};
    ZSelectionAdapter adapter(reference);
    adapter.AddUpstreamAdapter(&data);

    // Spans [k*1000, k*1000 + 499] below the limit, added, moved within that family and removed;
    // one fixed span per thousand from the start, so that readers always find marks to read.
    mManager->CreateSelectionScope(sScope);
    for (unsigned k = 0; k < limit / 1000; ++k) {
        const ExperimentUID id = mManager->CreateSelection(SelectionTestToken(5), sScope, false);
        ZSelection s = mManager->GetSelection(id);
        s.SetIndexRange(k * 1000, k * 1000 + 499);
        ZSelectionResult none;
        mManager->UpdateSelection(s, false, true, none);
    }
    std::atomic<bool> stop{false};
    std::atomic<long> wrongMarks{0}, reads{0}, marked{0};
    // Readers go on until the GUI side has changed the selections often enough: on a loaded
    // machine the reads alone can finish before a hundred changes are made.
    std::atomic<int> changes{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&, t] {
            QVector<ZDataValue> block;
            long done = 0;
            unsigned start = unsigned(t) * 97;
            while (done < size || changes.load() <= 100) {
                const unsigned first = start % unsigned(size - 2000);
                if (done % 50000 < 1000) {
                    ZDataValue v;
                    if (adapter.GetDataAtIndex(first, v) == ZData::DataError::NoError) {
                        marked += v.HasAttributes(ZData::DataValueAttribute::Selected);
                        wrongMarks += v.HasAttributes(ZData::DataValueAttribute::Selected) &&
                                      (first >= limit || first % 1000 >= 500);
                    }
                    ++done;
                } else {
                    unsigned count = 1000;
                    if (adapter.GetDataRangeAtIndex(first, count, block) == ZData::DataError::NoError) {
                        for (unsigned i = 0; i < count; ++i) {
                            const unsigned row = first + i;
                            const bool on = block[int(i)].HasAttributes(ZData::DataValueAttribute::Selected);
                            marked += on;
                            wrongMarks += on && (row >= limit || row % 1000 >= 500);
                        }
                    }
                    done += 1000;
                }
                reads += 1;
                start += 7919;
            }
        });
    }
    std::mt19937 random(3);
    std::vector<ExperimentUID> ids;
    auto span = [&](ZSelection &s) {
        const unsigned k = random() % (limit / 1000);
        const unsigned a = k * 1000 + random() % 500, b = k * 1000 + random() % 500;
        s.SetIndexRange(a, b);
    };
    while ((reads < 4 * (size / 1000) - 100 || changes.load() <= 100) && changes.load() < 200000) {
        const int what = int(random() % 3);
        if (what == 0 || ids.empty()) {
            const ExperimentUID id = mManager->CreateSelection(SelectionTestToken(5), sScope, false);
            ZSelection s = mManager->GetSelection(id);
            span(s);
            ZSelectionResult none;
            mManager->UpdateSelection(s, false, true, none);
            ids.push_back(id);
        } else if (what == 1) {
            ZSelection s = mManager->GetSelection(ids[random() % ids.size()]);
            span(s);
            s.SetActive(random() % 2);
            ZSelectionResult none;
            mManager->UpdateSelection(s, false, true, none);
        } else {
            const size_t at = random() % ids.size();
            mManager->DeleteSelection(ids[at]);
            ids.erase(ids.begin() + long(at));
        }
        ++changes;
    }
    for (std::thread &reader : readers)
        reader.join();
    adapter.RemoveAdapter();
    EXPECT_EQ(wrongMarks.load(), 0);
    EXPECT_GT(marked.load(), 0);
    EXPECT_GT(changes.load(), 100);
}
