#include "data/bundles/ZSmoothAdapter.h"

#include "data/bundles/InputTestSupport.h"
#include "data/bundles/ZDataSetAdapter.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

using namespace InputTest;

namespace {

constexpr int sRows = 2000;
constexpr unsigned sSpans[] = {7, 11, 21};

QVector<double> Wave(int count, int from) {
    QVector<double> ys(count);
    for (int i = 0; i < count; ++i)
        ys[i] = std::sin((from + i) * 0.05) + 0.3 * std::cos((from + i) * 0.91);
    return ys;
}

bool SameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

class SmoothAdapterThreadsTest : public RepositoryInputTest {};

} // namespace

// Four threads read ranges of a smoothed run while the GUI thread appends rows and changes the
// span. A range is read under the adapter's lock, so all its values come from one span, and each
// equals the single-threaded read of that span bit for bit (the rows read keep centred windows
// however many rows arrive).
TEST_F(SmoothAdapterThreadsTest, ReadersSeeSingleThreadedValuesWhileRowsArriveAndTheSpanChanges) {
    FillRun(Wave(sRows, 0));
    ZDataSetAdapter end(mSet);
    ZSmoothAdapter smooth(49);
    smooth.InsertAdapter(&end);

    constexpr unsigned Readable = sRows - 40; // centred windows for every span, whatever is appended
    std::vector<std::vector<double>> reference;
    for (unsigned span : sSpans) {
        smooth.SetSpan(span);
        unsigned count = Readable;
        QVector<ZDataValue> values;
        ASSERT_EQ(smooth.GetDataRangeAtIndex(0, count, values), ZData::DataError::NoError);
        std::vector<double> row;
        for (const ZDataValue &v : std::as_const(values))
            row.push_back(v.GetNumber());
        reference.push_back(row);
    }

    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::atomic<int> mismatches{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&, t] {
            unsigned first = unsigned(t) * 97;
            while (!stop) {
                unsigned count = 64 + unsigned(t) * 13;
                if (first + count > Readable)
                    first = 0;
                QVector<ZDataValue> values;
                if (smooth.GetDataRangeAtIndex(first, count, values) != ZData::DataError::NoError) {
                    ++mismatches;
                    continue;
                }
                bool matched = false;
                for (const std::vector<double> &row : reference) {
                    bool all = true;
                    for (unsigned k = 0; k < count && all; ++k)
                        all = SameBits(values[int(k)].GetNumber(), row[first + k]);
                    matched = matched || all;
                }
                if (!matched)
                    ++mismatches;
                // Single rows go through the window cache.
                ZDataValue single;
                const unsigned row = first + count / 2;
                if (smooth.GetDataAtIndex(row, single) != ZData::DataError::NoError)
                    ++mismatches;
                bool singleMatched = false;
                for (const std::vector<double> &reference1 : reference)
                    singleMatched = singleMatched || SameBits(single.GetNumber(), reference1[row]);
                if (!singleMatched)
                    ++mismatches;
                ++reads;
                first += 31;
            }
        });
    }
    for (int round = 0; round < 60; ++round) {
        FillRun(Wave(25, sRows + round * 25));
        smooth.SetSpan(sSpans[round % 3]);
        // Paces the changes so the readers read between them: not a wait for a result.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    while (reads < 200)
        std::this_thread::yield();
    stop = true;
    for (std::thread &reader : readers)
        reader.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(mSet->GetDataSize(), unsigned(sRows + 60 * 25));
    smooth.DisconnectFromUpstreamAdapter();
}
