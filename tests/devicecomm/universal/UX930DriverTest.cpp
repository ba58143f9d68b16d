/*
 * Runs UX930Driver against a simulated USB device and checks both what it sends and what it hands
 * back. Each test builds a DriverRig, which joins driver and simulator, calls the driver, and then
 * reads what the simulator recorded. Parameter encodings are compared with results worked out in
 * Python, so the expected words do not come from the C++ arithmetic being checked. Stream tests
 * queue their chunks before StartSampling, because the driver reads on its own once started, and
 * then poll until a condition holds.
 */
#include "devicecomm/universal/UX930Driver.h"

#include "base/PythonRunner.h"
#include "support/PollUntil.h"
#include "support/UniversalSimulator.h"

#include <QElapsedTimer>
#include <QtEndian>

#include <gtest/gtest.h>

#include <chrono>

namespace {

// The destructor body runs before either member is destroyed, so the driver gives up its raw
// pointer while the device behind it still exists.
struct DriverRig {
    explicit DriverRig(int product = 12) : device(product) { driver.SetUsbDriver(device.usb.get()); }
    ~DriverRig() { driver.SetUsbDriver(nullptr); }
    UniversalUsbDevice device;
    UX930Driver driver;
};

// Everything the driver hands over until it says the stream has ended.
QByteArray Drain(UX930Driver &driver) {
    QByteArray all;
    QByteArray buffer(65536, '\0');
    // Bytes are appended before the end is acted on, so data handed over together with the final
    // false is kept. If the wait runs out, the expectation fails but the bytes gathered so far are
    // still returned.
    EXPECT_TRUE(PollUntil([&] {
        long taken = 0;
        const bool more = driver.GetSampleData(buffer.data(), buffer.size(), &taken);
        all.append(buffer.constData(), int(taken));
        return !more;
    }));
    return all;
}

} // namespace

TEST(UX930Driver, SamplePeriodAndPhaseParameters) {
    DriverRig rig;
    struct Case { double seconds; int number; qint32 value; };
    // Parameter 3 takes the period in milliseconds and parameter 4 in nanoseconds: 2.5678 s rounds
    // to 2568 ms, while 1e-6 s becomes 1000 ns. The value is a signed 32-bit number, which
    // nanoseconds would overflow beyond about 2.147 s.
    const Case periods[] = {{1.0, 3, 1000}, {2.5678, 3, 2568}, {0.5, 4, 500000000}, {1e-6, 4, 1000}};
    for (const Case &c : periods) {
        SCOPED_TRACE(c.seconds);
        ASSERT_TRUE(rig.driver.SetSamplePeriod(7, c.seconds));
        EXPECT_EQ(rig.device.simulator.Params().back(), (UniversalSimulator::Param{7, c.number, c.value}));
    }

    // Covers zero, a full turn, more than one turn backwards and both edges of the range: 360000
    // reduces to 0, 1 to 359999 and -725000 to 5000.
    const qint64 phases[] = {0, 90000, -90000, 360000, 45123, -725000, 359999, 1};
    QString list;
    for (qint64 p : phases)
        list += QString::number(p) + ",";
    // Python's % takes the sign of the divisor, so a negative operand already lands in range; in
    // C++ the remainder would be negative.
    QByteArray out;
    // n is -p reduced into 0..359999, as the device counts the phase backwards.
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import sys
for p in [int(x) for x in sys.argv[1].split(',') if x]:
    n = (-p) % 360000
    print(int(n * 11930.46471) & 0xFFFFFFFF)
)"), &out, {list})) << out.constData();
    // Without trimming, the newline after the last number would add an empty ninth entry and the
    // size check would fail.
    const QList<QByteArray> expected = out.trimmed().split('\n');
    ASSERT_EQ(expected.size(), int(std::size(phases)));
    for (size_t i = 0; i < std::size(phases); ++i) {
        SCOPED_TRACE(phases[i]);
        ASSERT_TRUE(rig.driver.SetOutputPhase(36, phases[i]));
        // The simulator keeps signed values, so words from 0x80000000 up come back negative; the
        // cast restores the unsigned number that Python prints.
        EXPECT_EQ(quint32(rig.device.simulator.Last(36, 118)), expected[int(i)].toULongLong());
    }
    // 90000 reduces to 270000, and 270000 * 11930.46471 is about 3221225471.7, which is cut, not
    // rounded, to 0xBFFFFFFF.
    EXPECT_EQ(UX930Driver::PhaseWord(90000), 0xBFFFFFFFu);
    EXPECT_EQ(UX930Driver::PhaseWord(-90000), 0x3FFFFFFFu);
}

TEST(UX930Driver, BatchedParametersGoAsOneRequest) {
    DriverRig rig;
    rig.device.simulator.ClearLog();
    EXPECT_TRUE(rig.driver.FlushParams());
    EXPECT_TRUE(rig.device.simulator.Requests().empty()) << "an empty batch sends nothing";

    rig.driver.SetBatchMode(true);
    QString pairs;
    // Channels wrap after 12, numbers run from 3 to 171 and the first value is negative, so a
    // swapped half word or a lost sign shows up in the bytes.
    for (int i = 0; i < 25; ++i) {
        const int channel = i % 13, number = 3 + i * 7, value = -5000 + i * 123457;
        ASSERT_TRUE(rig.driver.SetParam(channel, number, value));
        pairs += QString("%1:%2:%3,").arg(channel).arg(number).arg(value);
    }
    EXPECT_TRUE(rig.device.simulator.Requests().empty());
    rig.driver.SetBatchMode(false);
    ASSERT_TRUE(rig.driver.FlushParams());
    const auto requests = rig.device.simulator.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].request, 0x62);
    // 25 parameters of two 32-bit words each make 200 bytes. The first pair is 3 * 65536 + 0 =
    // 196608 followed by -5000, both little-endian.
    ASSERT_EQ(requests[0].data.size(), 200);
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import struct, sys
data = b''
for item in [x for x in sys.argv[1].split(',') if x]:
    c, n, v = (int(t) for t in item.split(':'))
    data += struct.pack('<ii', n * 65536 + c, v)
print(data.hex())
)"), &out, {pairs})) << out.constData();
    EXPECT_EQ(requests[0].data.toHex(), out.trimmed());

    // A single parameter outside batch mode sends what was collected first.
    rig.device.simulator.ClearLog();
    rig.driver.SetBatchMode(true);
    rig.driver.SetParam(4, 11, 200);
    rig.driver.SetBatchMode(false);
    rig.driver.SetParam(5, 6, 10);
    const auto order = rig.device.simulator.Requests();
    ASSERT_EQ(order.size(), 2u);
    // Request 0x62 carries the batch as data, while 0x61 carries a single parameter with the
    // channel in value and the number in index. The batch has to come first so that the device
    // sees the parameters in the order they were set.
    EXPECT_EQ(order[0].request, 0x62);
    EXPECT_EQ(order[1].request, 0x61);
    EXPECT_EQ(order[1].value, 5);
    EXPECT_EQ(order[1].index, 6);
    EXPECT_EQ(rig.driver.GetPendingParamCount(), 0);
}

TEST(UX930Driver, SensorIdSettlesOrGivesZero) {
    struct Case { const char *name; std::deque<int> replies; int id; int reads; int minMs; };
    // Four equal replies settle the ID: in the first case reads 3 to 6 give 7, so the 9 is not
    // fetched. In the last case a failed read neither counts nor resets the run, so 3, -1, 3, 3, 3
    // settles on the fifth read. Without a settled value the driver gives up with 0, after four
    // failures or ten reads here.
    const Case cases[] = {
        {"settles after a change", {5, 5, 7, 7, 7, 7, 9}, 7, 6, 300},
        {"never answers", {-1, -1, -1, -1, -1}, 0, 4, 1200},
        {"never settles", {1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2}, 0, 10, 500},
        {"failures keep the count", {3, -1, 3, 3, 3}, 3, 5, 300},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DriverRig rig;
        rig.device.With([&](UniversalSimulator::Device &d) { d.idReplies[2] = c.replies; });
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(rig.driver.GetSensorID(2), c.id);
        // Just a lower bound is checked, so a slow machine cannot fail this; it shows that the
        // driver pauses between attempts.
        EXPECT_GE(timer.elapsed(), c.minMs);
        EXPECT_EQ(int(rig.device.simulator.Requests().size()), c.reads);
    }
}

TEST(UX930Driver, FlashCalibrationRecordIsChecked) {
    // Builds a 48-byte record: magic at offset 0, length at 4, and four doubles from offset 16,
    // the last of which ends exactly at byte 48.
    auto record = [](quint32 magic, quint32 length) {
        QByteArray bytes(48, '\0');
        qToLittleEndian<quint32>(magic, bytes.data());
        qToLittleEndian<quint32>(length, bytes.data() + 4);
        const double values[4] = {0.0125, -0.003, 0.05, -0.0999};
        for (int i = 0; i < 4; ++i)
            memcpy(bytes.data() + 16 + 8 * i, &values[i], 8);
        return bytes;
    };
    struct Case { quint32 magic, length; bool ok; };
    const Case cases[] = {{0xC0EDBABE, 48, true}, {0xC0EDBABF, 48, false}, {0xC0EDBABE, 47, false}};
    for (const Case &c : cases) {
        DriverRig rig(14);
        rig.device.With([&](UniversalSimulator::Device &d) { d.flash = record(c.magic, c.length); });
        UX640FlashCalData data;
        EXPECT_EQ(rig.driver.ReadFlashCalData(data), c.ok);
        // The values are expected even for a rejected record, so callers must go by the return
        // value and not by whether data was filled.
        EXPECT_DOUBLE_EQ(data.mMux0Offset, 0.0125);
        EXPECT_DOUBLE_EQ(data.mIoutOffset, -0.0999);
        const auto requests = rig.device.simulator.Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].value, 0xF000);
        EXPECT_EQ(requests[0].index, 0xD41F);
    }
    // With no USB driver attached, calls must report failure or zero instead of reaching for a
    // device.
    UX930Driver detached;
    UX640FlashCalData data;
    EXPECT_FALSE(detached.ReadFlashCalData(data));
    EXPECT_EQ(detached.GetUsbDriver(), nullptr);
    EXPECT_EQ(detached.GetSensorID(0), 0);
}

TEST(UX930Driver, StreamIsQueuedAndDrainedOnStop) {
    // A drain time-out far past the checks below: a stop that waited for it shows on any machine.
    UX930Driver::SetDrainTimeout(2 * GenerousWaitMs);
    // The time-out is static and outlives this test, so a destructor puts it back even when an
    // ASSERT returns early.
    struct Restore {
        ~Restore() { UX930Driver::SetDrainTimeout(1000); }
    } restore;
    DriverRig rig;
    QByteArray sent;
    // Differing lengths and fill bytes make a lost or reordered chunk visible. The total of 120780
    // bytes stays below the 256 KiB queue, so slow polling cannot cause an overflow.
    for (int i = 0; i < 40; ++i) {
        QByteArray chunk(3000 + i, char(i));
        sent += chunk;
        rig.device.simulator.AddStream(chunk);
    }
    ASSERT_TRUE(rig.driver.StartSampling(0x1234));
    EXPECT_EQ(rig.device.With([](UniversalSimulator::Device &d) { return d.startValue; }), 0x1234);
    QByteArray got;
    QByteArray buffer(65536, '\0');
    bool sampling = true;
    EXPECT_TRUE(PollUntil([&] {
        long taken = 0;
        sampling = rig.driver.GetSampleData(buffer.data(), buffer.size(), &taken);
        got.append(buffer.constData(), int(taken));
        // Also leaves the loop if sampling ends early, so that failure shows at once in the check
        // below instead of after the full wait.
        return !sampling || got.size() >= sent.size();
    }));
    EXPECT_TRUE(sampling);
    EXPECT_EQ(got, sent);

    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(rig.driver.StopSampling());
    EXPECT_LT(timer.elapsed(), GenerousWaitMs) << "the empty read confirms the stop, not the drain's time-out";
    EXPECT_FALSE(rig.driver.IsSampling());
    long taken = 0;
    EXPECT_FALSE(rig.driver.GetSampleData(buffer.data(), buffer.size(), &taken));
    EXPECT_EQ(taken, 0);

    // A stop while idle returns at once and sends only the stop request.
    rig.device.simulator.ClearLog();
    timer.restart();
    EXPECT_TRUE(rig.driver.StopSampling());
    EXPECT_LT(timer.elapsed(), GenerousWaitMs) << "no wait for a drain";
    ASSERT_EQ(rig.device.simulator.Requests().size(), 1u);
    EXPECT_EQ(rig.device.simulator.Requests()[0].request, 0x83);
}

TEST(UX930Driver, ReadErrorAndOverflowStopTheStream) {
    {
        DriverRig rig;
        rig.device.simulator.AddStream(QByteArray(100, 'a'));
        // The start request still succeeds on the unplugged device; the failure appears once the
        // stream is read.
        rig.device.With([](UniversalSimulator::Device &d) { d.plugged = false; });
        ASSERT_TRUE(rig.driver.StartSampling(0));
        Drain(rig.driver);
        EXPECT_TRUE(rig.driver.HasReadError());
        EXPECT_FALSE(rig.driver.HasOverflowed());
        EXPECT_FALSE(rig.driver.IsSampling());
    }
    {
        // Nobody polls: 20 reads of 16 KiB overflow the 256 KiB queue.
        DriverRig rig;
        for (int i = 0; i < 20; ++i)
            rig.device.simulator.AddStream(QByteArray(16384, char(i)));
        ASSERT_TRUE(rig.driver.StartSampling(0));
        EXPECT_TRUE(PollUntil([&] { return !rig.driver.IsSampling(); }));
        EXPECT_TRUE(rig.driver.HasOverflowed());
        EXPECT_FALSE(rig.driver.HasReadError());
        EXPECT_EQ(rig.device.simulator.StreamLeft(), 0) << "the rest of the stream is read and dropped";
        const QByteArray kept = Drain(rig.driver);
        // Together with the whole-block check this allows at most 15 blocks, 245760 bytes, since
        // 16 blocks would fill all 262144 bytes.
        EXPECT_LE(kept.size(), UX930Driver::QueueCapacity - 21);
        EXPECT_EQ(kept.size() % 16384, 0) << "a block that does not fit is dropped whole";
    }
}

// A full read is followed at once rather than after the 10 ms pause between reads. A driver that
// paused would leave 10 ms or more between any two reads however idle the machine; one that reads
// on leaves most of them far closer however busy.
TEST(UX930Driver, FullReadsFollowAtOnce) {
    DriverRig rig;
    QByteArray sent;
    for (int i = 0; i < 15; ++i) {
        QByteArray chunk(UX930Driver::ReadSize, char(i * 5));
        sent += chunk;
        rig.device.simulator.AddStream(chunk);
    }
    ASSERT_TRUE(rig.driver.StartSampling(0));
    QByteArray got;
    QByteArray buffer(65536, '\0');
    EXPECT_TRUE(PollUntil([&] {
        long taken = 0;
        // The return value is not needed here, as the loop ends on the byte count alone.
        rig.driver.GetSampleData(buffer.data(), buffer.size(), &taken);
        got.append(buffer.constData(), int(taken));
        return got.size() >= sent.size();
    }));
    EXPECT_EQ(got, sent);
    rig.driver.StopSampling();
    const auto times = rig.device.With([](UniversalSimulator::Device &d) { return d.streamReadTimes; });
    ASSERT_EQ(times.size(), 15u);
    int close = 0;
    // 15 reads leave 14 gaps. Requiring half of them to be short tolerates a busy machine, yet a
    // driver that paused each time would score 0.
    for (size_t i = 1; i < times.size(); ++i)
        close += times[i] - times[i - 1] < std::chrono::milliseconds(10) ? 1 : 0;
    EXPECT_GE(close, 7) << "of 14 gaps between reads under 10 ms";
}
