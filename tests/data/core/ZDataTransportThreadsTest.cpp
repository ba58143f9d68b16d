/*
 * Lets one thread append to a run while another decodes transports of it. The points follow a
 * fixed rule, time i / 10 and value 10 * i, so the reader can verify a point from its index alone.
 */
#include "data/core/ZDataRepository.h"

#include "TransportTestSupport.h"
#include "data/core/IMeasurementDataTransport.h"

#include <QByteArray>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

using ZDataTransportThreadsTest = TransportTest;

} // namespace

// A stream thread appends to a live run while the GUI thread reads transports of it: every point
// that travels is one that was stored, times and values together.
TEST_F(ZDataTransportThreadsTest, ReadsOfALiveRunSeeOnlyStoredPoints) {
    TestMeasurement *measurement = AddMeasurement(1);
    ZDataSet *set = AddRun(measurement, 10, 1, 1);
    constexpr unsigned points = 20000;
    std::atomic<bool> done{false};
    std::thread stream([set, &done] {
        // Starts at 1 because the reader expects the run to hold point 0, with time 0 and value 0,
        // already.
        for (unsigned i = 1; i < points; ++i)
            set->AppendDataValue(ZDataValue(i / 10.0), ZDataValue(10.0 * i));
        done = true;
    });
    unsigned reads = 0, checked = 0;
    // The second condition forces one read even if the writer finishes first.
    while (!done || reads == 0) {
        const std::unique_ptr<ZData::IMultiMeasurementDataTransport> transport(
            mRepository->GetDataTransportForSensorMeasurements(1, true, 0));
        ASSERT_EQ(transport->NumContainedMeasurements(), 1);
        const ZData::IMeasurementDataTransport *one = transport->GetMeasurementDataTransport(0);
        const QByteArray text(one->GetEncodedDataForTransport());
        // Twelve bytes make 16 base64 characters without padding, so the halves are equally long:
        // 5 points give 80 + 80.
        const QByteArray xs = QByteArray::fromBase64(text.left(text.size() / 2));
        const QByteArray ys = QByteArray::fromBase64(text.mid(text.size() / 2));
        // The count is asked for after encoding and must still match, so a transport may not
        // follow the growing run.
        ASSERT_EQ(xs.size(), int(one->GetDataCount() * 12));
        ASSERT_EQ(ys.size(), xs.size());
        for (int offset = 0; offset < xs.size(); offset += 12) {
            double x = 0, y = 0;
            // Skips the four-byte flag word in front of the double.
            std::memcpy(&x, xs.constData() + offset + 4, 8);
            std::memcpy(&y, ys.constData() + offset + 4, 8);
            const unsigned index = unsigned(offset / 12);
            ASSERT_DOUBLE_EQ(x, index / 10.0);
            ASSERT_EQ(y, 10.0 * index);
            ++checked;
        }
        ++reads;
    }
    stream.join();
    EXPECT_GT(checked, 0u);
}
