/*
 * Runs a Quadrel driver against a simulated device and checks both ends: what the driver returns,
 * and what the device received. Most tests build a fresh QuadrelRig, set the device's state
 * through device.With, call the driver, then read back the rig's request log or the device's
 * records. The log builds up across calls, so tests clear it before comparing it whole. Expected
 * bytes for frames, streams, file records and JTAG bits are computed by Python scripts, which
 * keeps them independent of the driver's own packing. Streaming tests set up queues and device
 * data before StartSampling, then wait for the stream before reading the queues.
 */
#include "devicecomm/quadrel/QuadrelDriver.h"

#include "devicecomm/quadrel/QuadrelRig.h"

#include "base/PythonRunner.h"
#include "support/QuadrelSimulator.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

// The command frames match Python's struct packing of the same fields; IN and OUT requests count
// their own sequence numbers.
TEST(QuadrelDriver, CommandFramesMatchStruct) {
    QuadrelRig rig;
    // Command frames exist only when the driver talks over the command endpoints, so an unframed
    // rig would leave nothing to compare.
    ASSERT_TRUE(rig.framed);
    bool detected = false;
    // Clearing the list drops frames recorded while the rig was set up; the four calls below then
    // give exactly four.
    rig.device.With([](QuadrelSimulator::Device &d) { d.ports[3].present = true; d.commandFrames.clear(); });
    EXPECT_TRUE(rig.driver.SensorDetected(3, &detected));
    EXPECT_TRUE(rig.driver.SetSampleConfig(2, 500, 6, false, true, false, 0));
    EXPECT_TRUE(rig.driver.SendCommand(5, 14));
    int level = 0;
    bool f1 = false, f2 = false;
    // Ten bytes, the length the fourth expected frame asks for. The first word, 34 12, reads as
    // 0x1234 in little-endian order, and the closing word 3 is what turns both flags true.
    rig.device.With([](QuadrelSimulator::Device &d) { d.battery = QByteArray::fromHex("3412000000000000" "0300"); });
    EXPECT_TRUE(rig.driver.ReadBatteryLevel(level, f1, f2));
    EXPECT_EQ(level, 0x1234);
    EXPECT_TRUE(f1 && f2);

    const QList<QByteArray> frames = rig.device.With([](QuadrelSimulator::Device &d) { return d.commandFrames; });
    ASSERT_EQ(frames.size(), 4);
    // The sequence number sits at byte 2, after the 16-bit magic. It is taken from the first IN
    // frame and the first OUT frame because the test does not assume where the counters stand; the
    // later frame of each kind must then be one higher, modulo 65536.
    const int in0 = qFromLittleEndian<quint16>(frames[0].constData() + 2);
    const int out0 = qFromLittleEndian<quint16>(frames[1].constData() + 2);
    QByteArray out;
    // A row holds sequence, direction (0x80 for IN), request, value, index and length, 12 bytes
    // with the magic in front. The third row shows how SendCommand(5, 14) maps its arguments: 14
    // goes into the value and 5 into the index.
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import struct, sys
i, o = int(sys.argv[1]), int(sys.argv[2])
rows = [(i, 0x80, 0xF1, 0, 3, 16), (o, 0, 0x81, 0, 2, 8), ((o + 1) % 65536, 0, 0xC6, 14, 5, 0),
        ((i + 1) % 65536, 0x80, 0xFB, 0, 0x2500, 10)]
for r in rows:
    print(struct.pack('<HHBBHHH', 0x1357, *r).hex())
)"), &out, {QString::number(in0), QString::number(out0)}))
        << out.constData();
    const QList<QByteArray> expected = out.trimmed().split('\n');
    ASSERT_EQ(expected.size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(frames[i].toHex(), expected[i]) << i;
}

// Status frames from Python: a wrong magic, an error word or a reply longer than the buffer fail
// and nothing more is read; an empty reply to an IN request succeeds with nothing read.
TEST(QuadrelDriver, StatusFramesAreChecked) {
    // Four little-endian words: magic, a second word, reply length, error. The two rows that must
    // pass carry 7 and 0 in the second word. Cases below pick a row by its position, so the order
    // here matters.
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import struct
for row in [(0x2469, 0, 2, 0), (0x2468, 0, 2, 1), (0x2468, 0, 3, 0), (0x2468, 7, 0, 0), (0x2468, 0, 2, 0)]:
    print(struct.pack('<HHHH', *row).hex())
)"), &out)) << out.constData();
    const QList<QByteArray> statuses = out.trimmed().split('\n');
    ASSERT_EQ(statuses.size(), 5);
    // status is an index into the Python rows, not a status code; received is the byte count the
    // driver must report.
    struct Case {
        const char *name;
        int status;
        bool ok;
        int received;
    };
    const Case cases[] = {{"bad magic", 0, false, 0}, {"error word", 1, false, 0}, {"reply over buffer", 2, false, 0},
                          {"empty reply", 3, true, 0}, {"good", 4, true, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QuadrelRig rig;
        rig.device.With([&](QuadrelSimulator::Device &d) {
            // A nonzero ID gives the device a two-byte reply to queue, while the scripted frame
            // replaces the status that would announce it. The driver thus sees a chosen status
            // with a real reply waiting behind it.
            d.ports[0].id = 0x1234;
            d.scriptedStatus.push_back(QByteArray::fromHex(statuses[c.status]));
        });
        quint8 reply[2] = {};
        // Starting at -1 proves that the driver writes the count itself: the failing cases expect
        // 0, not an untouched variable.
        int actual = -1;
        EXPECT_EQ(rig.driver.VendorRequestIn(0x01, 0, 0, reply, 2, &actual), c.ok);
        EXPECT_EQ(actual, c.received);
        // The reply bytes the device queued are still there when the driver stopped reading.
        const int left = rig.device.With([](QuadrelSimulator::Device &d) { return int(d.replies.size()); });
        // One reply left means the driver stopped after the status frame. That holds for the empty
        // reply too: it succeeds, yet the queued bytes must not be fetched.
        EXPECT_EQ(left, c.received ? 0 : 1);
    }
}

// Endpoints: the one with bit 7 is IN; both or neither keep the control transfers.
TEST(QuadrelDriver, CommandEndpoints) {
    struct Case {
        QByteArray reply;
        bool framed;
    };
    // The first two cases hold the same pair in both orders, so direction must come from bit 7 and
    // not from position. The last two have two IN or two OUT endpoints and cannot form a pair.
    const Case cases[] = {{QByteArray("\x81\x01", 2), true}, {QByteArray("\x01\x81", 2), true},
                          {QByteArray("\x81\x82", 2), false}, {QByteArray("\x01\x02", 2), false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply.toHex().constData());
        // The device is built without the rig because its endpoints must be in place before the
        // driver is attached and asks for them.
        QuadrelUsbDevice device;
        device.With([&](QuadrelSimulator::Device &d) { d.endpoints = c.reply; });
        QuadrelDriver driver(false);
        driver.SetUsbDriver(device.usb.get());
        EXPECT_EQ(driver.GetCmdEndpoints(), c.framed);
        int bits = 0;
        device.With([](QuadrelSimulator::Device &d) { d.connectedBits = 0x5; });
        EXPECT_TRUE(driver.GetConnectedSensors(bits)); // by control transfer when not framed
        EXPECT_EQ(bits, 5);
        EXPECT_EQ(device.With([](QuadrelSimulator::Device &d) { return d.framed; }), c.framed ? 1 : 0);
    }
    // With no USB driver attached the call fails, and it also resets the caller's 7 to 0, so a
    // stale sensor mask cannot be mistaken for an answer.
    QuadrelDriver none(false);
    int bits = 7;
    EXPECT_FALSE(none.GetConnectedSensors(bits));
    EXPECT_EQ(bits, 0);
}

// An ID counts once read four times in a row; failures pause 100, 100 and 1000 ms and the fourth
// ends the read with 0.
TEST(QuadrelDriver, SensorIDIsReadFourTimesAlike) {
    // replies are handed out first, one per read, and id answers once they run out. failures is
    // the number of reads that fail first, and reads is the count of requests the log must show.
    struct Case {
        const char *name;
        std::deque<int> replies;
        int id;
        int failures;
        int expected;
        int reads;
    };
    // In "changing" the reads give 5, 5, 6, 6, 6 and then the fallback 6: the change restarts the
    // count, so the fourth 6 in a row is read number six. "never settles" alternates and is given
    // up after ten reads with 0. An ID of 0 read four times is a settled result, so an empty port
    // costs four reads, not ten.
    const Case cases[] = {
        {"stable", {}, 2001, 0, 2001, 4},
        {"changing", {5, 5, 6, 6, 6}, 6, 0, 6, 6},
        {"never settles", {1, 2, 1, 2, 1, 2, 1, 2, 1, 2}, 3, 0, 0, 10},
        {"failures between", {}, 77, 2, 77, 6},
        {"no sensor", {}, 0, 0, 0, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QuadrelRig rig(4, false);
        rig.device.With([&](QuadrelSimulator::Device &d) {
            d.ports[2].idReplies = c.replies;
            d.ports[2].id = c.id;
            d.ports[2].idFailures = c.failures;
        });
        EXPECT_EQ(rig.driver.GetSensorID(2), c.expected);
        EXPECT_EQ(int(rig.Log().size()), c.reads);
    }
    QuadrelRig rig(4, false);
    // Ten failures are more than the driver tolerates, so the four logged reads show its own limit
    // and not the device recovering.
    rig.device.With([](QuadrelSimulator::Device &d) { d.ports[1].idFailures = 10; });
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(rig.driver.GetSensorID(1), 0);
    // The pauses add up to 100 + 100 + 1000 = 1200 ms; the bound sits 10 ms lower to allow for
    // timer rounding.
    EXPECT_GE(timer.elapsed(), 1190);
    EXPECT_EQ(rig.Log().size(), 4u);
}

// The header decides the size to read; a rejected header or an import that keeps failing gives no
// sheet.
TEST(QuadrelDriver, DatasheetFromSensorMemory) {
    // Twenty bytes, the longest read the cases expect: 16 from the header plus an extended size of
    // 4. Shorter sheets are prefixes of it.
    const QByteArray sheet = QByteArray("0123456789abcdefghij");
    struct Case {
        const char *name;
        QByteArray header;
        int importFailures;
        bool ok;
        int size;
    };
    // Header takes ID, maximum size, size and extended size. An extended size of 3 adds nothing,
    // while 4 makes the read 16 + 4 = 20 bytes. Four failed imports still succeed on the fifth
    // call; a fifth failure ends the attempt, so five tries are the limit.
    const Case cases[] = {
        {"plain", QuadrelSimulator::Header(2001, 0x100, 16, 0), 0, true, 16},
        {"extended 3 ignored", QuadrelSimulator::Header(2001, 0x100, 16, 3), 0, true, 16},
        {"extended 4 added", QuadrelSimulator::Header(2001, 0x100, 16, 4), 0, true, 20},
        {"import fails four times", QuadrelSimulator::Header(2001, 0x100, 16, 0), 4, true, 16},
        {"import fails five times", QuadrelSimulator::Header(2001, 0x100, 16, 0), 5, false, 0},
        {"ID 0", QuadrelSimulator::Header(0, 0x100, 16, 0), 0, false, 0},
        {"ID over 0x7000", QuadrelSimulator::Header(0x7001, 0x100, 16, 0), 0, false, 0},
        {"maximum size 3", QuadrelSimulator::Header(2001, 3, 16, 0), 0, false, 0},
        {"size over 0x2000", QuadrelSimulator::Header(2001, 0x100, 0x2001, 0), 0, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QuadrelRig rig;
        rig.device.With([&](QuadrelSimulator::Device &d) {
            d.ports[1].header = c.header;
            d.ports[1].datasheet = sheet;
        });
        int calls = 0;
        QByteArray imported;
        // The importer refuses its first importFailures calls and accepts the next: with 4, call
        // five returns true because 5 > 4. It keeps the bytes of the latest call, which is the
        // accepted one when the case succeeds.
        const bool ok = rig.driver.GetSensorDataSheet(1, [&](const QByteArray &bytes) {
            imported = bytes;
            return ++calls > c.importFailures;
        });
        EXPECT_EQ(ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(imported, sheet.left(c.size));
        }
    }
    QuadrelRig rig;
    // Five failing header reads use up the tries. The log of exactly five requests also shows that
    // no sheet is read without a header.
    rig.device.With([](QuadrelSimulator::Device &d) { d.ports[0].headerFailures = 5; });
    EXPECT_FALSE(rig.driver.GetSensorDataSheet(0, [](const QByteArray &) { return true; }));
    EXPECT_EQ(rig.Log().size(), 5u);
}

// Starting sends one word in the value for one queue and the array for more; all 0xFFFF sends
// nothing. A TBS logger's stop carries a byte and, on newer firmware, drains the stream.
TEST(QuadrelDriver, StartAndStop) {
    {
        QuadrelRig rig;
        rig.driver.CreateSampleQueues(3);
        // 0xFFFF marks a queue that is not to be started. With nothing to start the call still
        // succeeds, whereas a null array is an error.
        const quint16 none[3] = {0xFFFF, 0xFFFF, 0xFFFF};
        EXPECT_TRUE(rig.driver.StartSampling(none));
        EXPECT_TRUE(rig.Log().empty());
        EXPECT_FALSE(rig.driver.StartSampling(nullptr));
        // One word other than 0xFFFF is enough to send the whole array, the 0xFFFF entry included:
        // three little-endian words make the 6 bytes in the log. 0xFFFE counts as an ordinary
        // word. The stall on endpoint 0x82 is cleared before the start request goes out.
        const quint16 words[3] = {0xFFFF, 0x0102, 0xFFFE};
        EXPECT_TRUE(rig.driver.StartSampling(words));
        EXPECT_TRUE(rig.driver.IsSamplingActive());
        EXPECT_EQ(rig.Log(), (std::vector<std::string>{"clear 0x82", "out 0x82 v0 i0 6"}));
        EXPECT_EQ(rig.device.With([](QuadrelSimulator::Device &d) { return d.startPayload; }),
                  QByteArray::fromHex("ffff0201feff"));
        rig.ClearLog();
        // 564 is 0x0234: the top hex digit of 0x1234 does not reach the value field, and the queue
        // number travels in the index.
        EXPECT_TRUE(rig.driver.StopSampling(1, 0x1234));
        EXPECT_EQ(rig.Log(), (std::vector<std::string>{"out 0x83 v564 i1 0"}));
    }
    {
        QuadrelRig rig;
        rig.driver.CreateSampleQueues(1);
        // 0x0033 is 51 in decimal. With one queue the word fits the value field, so the request
        // has no data stage.
        const quint16 word = 0x0033;
        EXPECT_TRUE(rig.driver.StartSampling(&word));
        EXPECT_EQ(rig.Log().back(), "out 0x82 v51 i0 0");
    }
    for (int major : {0, 1}) {
        SCOPED_TRACE(major);
        QuadrelRig rig(8);
        // The two bytes are major then minor. They are built by count and fill character because a
        // major of 0 would end a plain string literal.
        rig.device.With([&](QuadrelSimulator::Device &d) { d.version = QByteArray(1, char(major)) + QByteArray(1, 1); });
        EXPECT_TRUE(rig.driver.DoTBSPrep());
        rig.device.With([](QuadrelSimulator::Device &d) {
            d.stream = {QByteArray(700, 'a'), QByteArray(900, 'b'), QByteArray(5, 'c')};
        });
        // The stop carries a single zero byte after DoTBSPrep, unlike the plain stop above, which
        // has no data.
        EXPECT_TRUE(rig.driver.StopSampling(0, 0));
        EXPECT_EQ(rig.device.With([](QuadrelSimulator::Device &d) { return d.lastOut; }), QByteArray(1, '\0'));
        // Version 0.1 is not above 1; version 1.1 is, and two reads empty the stream's first blocks.
        EXPECT_EQ(rig.device.simulator.StreamLeft(rig.device.key), major ? 1 : 3);
    }
}

// Seeded random blocks of eight channels, cut at random read lengths: each queue holds numpy's
// concatenation of its channel's blocks.
TEST(QuadrelDriver, MultichannelStreamSortsBlocks) {
    QByteArray out;
    // A block is 0xC3, the channel, a little-endian 16-bit length and the data; lengths run from 0
    // to 699, so empty blocks can occur. Cuts of 1 to 4096 bytes ignore block borders, so a read
    // may end inside a header or inside data, and the driver must carry the unfinished block over
    // to the next read. The fixed seed makes a failure repeatable.
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import numpy as np, json
rng = np.random.default_rng(20240611)
blocks, per = [], {c: b'' for c in range(8)}
for _ in range(300):
    c = int(rng.integers(0, 8)); n = int(rng.integers(0, 700))
    data = rng.integers(0, 256, n, dtype=np.uint8).tobytes()
    blocks.append(bytes([0xC3, c, n & 0xFF, n >> 8]) + data); per[c] += data
stream = b''.join(blocks)
cuts, at = [], 0
while at < len(stream):
    n = int(rng.integers(1, 4097)); cuts.append(stream[at:at + n].hex()); at += n
print(json.dumps({'reads': cuts, 'queues': [per[c].hex() for c in range(8)]}))
)"), &out)) << out.constData();
    const QJsonObject reference = QJsonDocument::fromJson(out).object();
    QuadrelRig rig;
    rig.driver.CreateSampleQueues(8);
    // Each cut is queued as a stream entry of its own, which keeps the borders chosen by the
    // script; joining them would lose the split headers this test is about.
    for (const QJsonValue &read : reference.value(QStringLiteral("reads")).toArray())
        rig.device.simulator.AddStream(rig.device.key, QByteArray::fromHex(read.toString().toLatin1()));
    // Zero is a valid start word, unlike 0xFFFF, so all eight queues are started.
    std::vector<quint16> words(8, 0);
    ASSERT_TRUE(rig.driver.StartSampling(words.data()));
    ASSERT_TRUE(WaitForStream(rig));
    EXPECT_EQ(rig.driver.GetLastSampleError(), 0);
    const QJsonArray queues = reference.value(QStringLiteral("queues")).toArray();
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(Drain(rig.driver, c).toHex(), queues.at(c).toString().toLatin1()) << c;
}

// Malformed streams, overflows and read failures stop sampling with their code; what was queued
// before is still handed out, and false comes only once the queue is empty.
TEST(QuadrelDriver, StreamErrorsStopSampling) {
    const QByteArray good = QuadrelSimulator::Block(1, "abcd");
    // Five blocks of 60,000 bytes put 300,000 on channel 0, more than its queue takes. One block
    // could not do it, since the length field ends at 65,535.
    QByteArray overflow;
    for (int i = 0; i < 5; ++i)
        overflow += QuadrelSimulator::Block(0, QByteArray(60000, 'x'));
    // queue1 is what channel 1 must still hand out after the stream has ended; error is the code
    // expected from GetLastSampleError, with 0 for a stream that keeps running.
    struct Case {
        const char *name;
        QByteArray stream;
        int readFailures;
        int streamStatus;
        long error;
        QByteArray queue1;
    };
    // The codes are 1 for a failed read, 2 for an overflow in the device, 3 for a full host queue
    // and 4 for a malformed block. Channel 9 is malformed because four queues exist. The overflow
    // mark C3 F0 counts without a length after it. In the last two cases the read fails before the
    // good block arrives, so queue 1 stays empty, and the status the device then reports turns
    // code 1 into 2.
    const Case cases[] = {
        {"good, with an empty block", QuadrelSimulator::Block(1, "") + good, 0, 0, 0, "abcd"},
        {"bad signature", good + QByteArray("\xC4\x01\x01\x00z", 5), 0, 0, 4, "abcd"},
        {"bad channel", good + QByteArray("\xC3\x09\x01\x00z", 5), 0, 0, 4, "abcd"},
        {"device fifo overflow", good + QByteArray("\xC3\xF0", 2), 0, 0, 2, "abcd"},
        {"host queue full", good + overflow, 0, 0, 3, "abcd"},
        {"read error", good, 1, 0, 1, ""},
        {"read error in device overflow", good, 1, 2, 2, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QuadrelRig rig;
        rig.driver.CreateSampleQueues(4);
        rig.device.With([&](QuadrelSimulator::Device &d) {
            d.stream = {c.stream};
            d.streamFailures = c.readFailures;
            d.streamStatus = c.streamStatus;
        });
        std::vector<quint16> words(4, 0);
        ASSERT_TRUE(rig.driver.StartSampling(words.data()));
        ASSERT_TRUE(WaitForStream(rig));
        // The sample thread stops by itself after an error, so the test waits for that before it
        // reads the code. In the good case sampling stays active and there is nothing to wait for.
        if (c.error) {
            EXPECT_TRUE(PollUntil([&] { return !rig.driver.IsSamplingActive(); }));
        }
        EXPECT_EQ(rig.driver.GetLastSampleError(), c.error);
        QByteArray buffer(16, '\0');
        long taken = 0;
        if (!c.queue1.isEmpty()) {
            // The 2 is the sample size in bytes: "abcd" comes out as two whole samples.
            EXPECT_TRUE(rig.driver.GetSampleData(1, buffer.data(), 16, 2, &taken));
            EXPECT_EQ(buffer.left(int(taken)), c.queue1);
        }
        // The queue is now empty, so the result depends on sampling alone: true with nothing taken
        // while it runs, false once an error has stopped it.
        EXPECT_EQ(rig.driver.GetSampleData(1, buffer.data(), 16, 2, &taken), c.error == 0);
        EXPECT_EQ(taken, 0);
        // Two clears are expected, one from StartSampling and one after the failure. The second
        // comes from the sample thread, possibly after sampling is already reported inactive,
        // hence the wait. The 16-byte request 0xF1 is the status query that separates code 1 from
        // code 2.
        if (c.readFailures) {
            // The stall is cleared after sampling stops.
            EXPECT_TRUE(PollUntil([&] {
                const std::vector<std::string> log = rig.Log();
                return std::count(log.begin(), log.end(), "clear 0x82") >= 2;
            }));
            const std::vector<std::string> log = rig.Log();
            EXPECT_NE(std::find(log.begin(), log.end(), "in 0xf1 v0 i0 16"), log.end());
            EXPECT_EQ(std::count(log.begin(), log.end(), "clear 0x82"), 2);
        }
    }
    QuadrelRig rig;
    rig.driver.CreateSampleQueues(2);
    long taken = 0;
    char byte = 0;
    // Two queues have numbers 0 and 1, so 2 and -1 are just outside at either end.
    EXPECT_FALSE(rig.driver.GetSampleData(2, &byte, 1, 1, &taken));
    EXPECT_FALSE(rig.driver.GetSampleData(-1, &byte, 1, 1, &taken));
}

// With one queue the stream is bare bytes of channel 0, taken in whole samples.
TEST(QuadrelDriver, SingleChannelStream) {
    QuadrelRig rig;
    rig.driver.CreateSampleQueues(1);
    // The first bytes look like a block header for channel 0. With one queue they must come
    // through as data, which a driver that still parsed blocks would swallow or reject.
    rig.device.With([](QuadrelSimulator::Device &d) { d.stream = {QByteArray("\xC3\x00\x07", 3), "4567"}; });
    const quint16 word = 0;
    ASSERT_TRUE(rig.driver.StartSampling(&word));
    ASSERT_TRUE(WaitForStream(rig));
    char buffer[16] = {};
    long taken = 0;
    // Seven bytes are queued and a sample is three, so two samples, 6 bytes, are taken and the "7"
    // stays behind. The next call finds less than a whole sample and takes nothing.
    EXPECT_TRUE(rig.driver.GetSampleData(0, buffer, sizeof buffer, 3, &taken));
    // The literal is split because a hex escape runs on through further hex digits: \x07456 would
    // be read as one character.
    EXPECT_EQ(QByteArray(buffer, int(taken)), QByteArray("\xC3\x00\x07" "456", 6));
    EXPECT_TRUE(rig.driver.GetSampleData(0, buffer, sizeof buffer, 3, &taken)); // still sampling
    EXPECT_EQ(taken, 0);
    EXPECT_TRUE(rig.driver.StopSampling(0, 0));
    EXPECT_TRUE(PollUntil([&] { return !rig.driver.IsSamplingActive(); }));
    // Stopping keeps the leftover byte. Read with a sample size of 1 it still comes out with true;
    // false follows when the queue is empty.
    EXPECT_TRUE(rig.driver.GetSampleData(0, buffer, sizeof buffer, 1, &taken));
    EXPECT_EQ(QByteArray(buffer, int(taken)), QByteArray("7"));
    EXPECT_FALSE(rig.driver.GetSampleData(0, buffer, sizeof buffer, 1, &taken));
}

// A full read leaves more on the device: the next read follows at once instead of 10 ms later. A
// driver that paused would leave 10 ms or more between any two reads however idle the machine; one
// that reads on leaves most of them far closer however busy.
TEST(QuadrelDriver, FullReadsFollowAtOnce) {
    QuadrelRig rig;
    rig.driver.CreateSampleQueues(1);
    QByteArray sent;
    rig.device.With([&sent](QuadrelSimulator::Device &d) {
        // Each block is exactly one full read and is filled with its own number, so a lost or
        // swapped read shows in the comparison with sent.
        for (int read = 0; read < 48; ++read) {
            QByteArray bytes(QuadrelDriver::StreamReadSize, char(read));
            d.stream.push_back(bytes);
            sent += bytes;
        }
    });
    const quint16 word = 0;
    ASSERT_TRUE(rig.driver.StartSampling(&word));
    ASSERT_TRUE(WaitForStream(rig));
    EXPECT_EQ(Drain(rig.driver, 0), sent);
    EXPECT_TRUE(rig.driver.StopSampling(0, 0));
    const auto times = rig.device.With([](QuadrelSimulator::Device &d) { return d.streamReadTimes; });
    ASSERT_EQ(times.size(), 48u);
    int close = 0;
    for (size_t i = 1; i < times.size(); ++i)
        close += times[i] - times[i - 1] < std::chrono::milliseconds(10) ? 1 : 0;
    // Half of the gaps is enough: a pausing driver would score about 0, while a loaded machine may
    // stretch many gaps without failing the test.
    EXPECT_GE(close, 24) << "of 47 gaps between reads under 10 ms";
}

// The open record against Python's struct: a 255-unit path fills it exactly, a longer one is
// refused before anything is sent; information replies come back with their UTF-16 names.
TEST(QuadrelDriver, FileSystemRecords) {
    QuadrelRig rig;
    // Accented and Chinese characters make the test depend on real UTF-16 handling; a driver that
    // widened single bytes would pass with plain ASCII.
    const QString name = QStringLiteral("Ünïcødé \u6E29\u5EA6 run");
    const QString path = QStringLiteral("\\\\__ram\\experiments\\") + name;
    rig.device.With([&](QuadrelSimulator::Device &d) { d.files[path] = QByteArray(3000, 'q'); });
    const int handle = rig.driver.FSOpen(path, 100, 100, 0);
    ASSERT_NE(handle, 0);
    QByteArray out;
    // The full record is 20 bytes of integers, 8 zero bytes and 512 for the path, 540 in all. The
    // slice ends after the path's two-byte terminator, because the driver sends only the used
    // part: 28 plus the encoded length.
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import struct, sys
name = sys.argv[1]
enc = name.encode('utf-16-le') + b'\0\0'
print(struct.pack('<IIIII8s512s', 100, 100, 0, 0, 0, b'', enc)[:28 + len(enc)].hex())
)"), &out, {path}))
        << out.constData();
    // This must come before another OUT request with data, which would replace the device's
    // lastOut.
    EXPECT_EQ(rig.device.With([](QuadrelSimulator::Device &d) { return d.lastOut; }).toHex(), out.trimmed());

    _FSFileInfo info;
    ASSERT_TRUE(rig.driver.FSGetFileInfo(handle, &info));
    EXPECT_EQ(info.mSize, 3000u);
    // The name comes back without its directory, although the file was opened by its full path.
    EXPECT_EQ(info.GetName(), name);
    rig.ClearLog();
    EXPECT_TRUE(rig.driver.FSGetFileInfo(handle, &info, true, false));
    EXPECT_TRUE(rig.driver.FSGetFileInfo(handle, &info, true, true));
    // The last flag shows in the lowest bit of the value: 18 without it, 19 with it. Both ask for
    // 540 bytes.
    EXPECT_EQ(rig.Log(), (std::vector<std::string>{"in 0x90 v18 i64 540", "in 0x90 v19 i64 540"}));
    EXPECT_FALSE(rig.driver.FSGetFileInfo(handle, nullptr));
    char bytes[1024];
    int actual = 0;
    EXPECT_TRUE(rig.driver.FSRead(handle, bytes, 1024, &actual));
    EXPECT_EQ(actual, 1024);
    EXPECT_TRUE(rig.driver.FSClose(handle));

    // 255 units: the whole record; 256: nothing sent.
    rig.ClearLog();
    // One backslash and 254 letters make 255 units: 28 + 255 * 2 + 2 for the terminator is exactly
    // 540. One more letter would need 542.
    const QString longest = QStringLiteral("\\") + QString(254, QLatin1Char('a'));
    rig.driver.FSOpen(longest, 0, 0, 1);
    EXPECT_EQ(rig.device.With([](QuadrelSimulator::Device &d) { return d.lastOut.size(); }), 540);
    rig.ClearLog();
    EXPECT_EQ(rig.driver.FSOpen(longest + QLatin1Char('b'), 0, 0, 1), 0);
    EXPECT_TRUE(rig.Log().empty());

    // A reply under 30 bytes is no record; a name without terminator ends with the record.
    const int again = rig.driver.FSOpen(path, 0, 0, 0);
    // 29 is one byte below the smallest accepted reply. Setting the length to -1 further down
    // brings back the device's normal reply.
    rig.device.With([](QuadrelSimulator::Device &d) { d.infoReplyLength = 29; });
    EXPECT_FALSE(rig.driver.FSGetFileInfo(again, &info));
    rig.device.With([](QuadrelSimulator::Device &d) {
        d.infoReplyLength = -1;
        d.nameWithoutTerminator = true;
    });
    ASSERT_TRUE(rig.driver.FSGetFileInfo(again, &info));
    // 540 bytes less the 30 that a record needs at least leave 510, which is 255 UTF-16 units, so
    // the name stops there instead of running past the record.
    EXPECT_EQ(info.GetName().size(), 255);
    EXPECT_TRUE(info.GetName().startsWith(name));
}

// The transaction number goes round without ever being 0.
TEST(QuadrelDriver, OpenTransactionsSkipZero) {
    QuadrelRig rig(4, false);
    bool sawZero = false, sawWrap = false;
    int previous = -1;
    // There are 65,535 nonzero numbers, so 65,540 opens pass the wrap from 65535 to 1 wherever the
    // count starts.
    for (int i = 0; i < 65540; ++i) {
        rig.driver.FSOpen(QStringLiteral("\\x"), 0, 0, 0);
        const std::vector<std::string> log = rig.Log();
        int number = -1;
        // The number is read from the index field of the first logged request. Clearing the log in
        // each round keeps that first entry the current open.
        ASSERT_EQ(sscanf(log.front().c_str(), "out 0x90 v1 i%d", &number), 1);
        sawZero |= number == 0;
        sawWrap |= previous == 65535 && number == 1;
        previous = number;
        rig.ClearLog();
    }
    EXPECT_FALSE(sawZero);
    EXPECT_TRUE(sawWrap);
}

// 130 bits go in a chunk of 128 and one of 2; the bits that come back, at their positions, match a
// Python loop over the device's rule.
TEST(QuadrelDriver, JTAGBitsInChunks) {
    QuadrelRig rig;
    // 17 bytes hold 136 bits, so 130 bits fill 16 bytes and two bits of the last one.
    quint8 first[17], second[17];
    for (int i = 0; i < 17; ++i) {
        first[i] = quint8(i * 37 + 11);
        second[i] = quint8(i * 91 + 5);
    }
    quint8 out[17];
    // The fill makes stray writes visible: the six bits past number 130 must keep their 0xAA
    // pattern, as they do in the Python loop.
    memset(out, 0xAA, sizeof out);
    EXPECT_FALSE(rig.driver.SendJTAGBits(0, first, second, out));
    EXPECT_FALSE(rig.driver.SendJTAGBits(130, nullptr, second, out));
    EXPECT_TRUE(rig.Log().empty());
    ASSERT_TRUE(rig.driver.SendJTAGBits(130, first, second, out));
    // The OUT part is 32 bytes even for the chunk of two bits, while the IN part shrinks to the
    // bytes needed: 16 for 128 bits, 1 for 2.
    EXPECT_EQ(rig.Log(), (std::vector<std::string>{"out 0xf5 v128 i0 32", "in 0xf6 v128 i0 16", "out 0xf5 v2 i0 32",
                                                   "in 0xf6 v2 i0 1"}));
    QByteArray expected;
    // Bits count from the lowest of each byte, and a result bit is 1 where the two inputs agree.
    // Bit 0 of 11 and of 5 are both 1 and give 1; bit 1 is 1 in 11 and 0 in 5 and gives 0.
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
first = [(i * 37 + 11) & 255 for i in range(17)]
second = [(i * 91 + 5) & 255 for i in range(17)]
out = [0xAA] * 17
for k in range(130):
    bit = ((first[k // 8] >> (k % 8)) ^ ~(second[k // 8] >> (k % 8))) & 1
    out[k // 8] = (out[k // 8] & ~(1 << (k % 8)) | (bit << (k % 8))) & 255
print(bytes(out).hex())
)"), &expected)) << expected.constData();
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(out), 17).toHex(), expected.trimmed());

    rig.ClearLog();
    // Without an output buffer the IN request is left out.
    EXPECT_TRUE(rig.driver.SendJTAGBits(9, first, second, nullptr));
    EXPECT_EQ(rig.Log(), (std::vector<std::string>{"out 0xf5 v9 i0 32"}));
    bool tdo = false;
    EXPECT_TRUE(rig.driver.SendJTAGBit(true, false, &tdo));
    EXPECT_TRUE(tdo);
}

// Addresses split into the value and index fields; memories round-trip; version words expand.
TEST(QuadrelDriver, MemoryAndMaintenance) {
    QuadrelRig rig;
    quint8 bytes[8] = {};
    int actual = 0;
    EXPECT_TRUE(rig.driver.ReadFlash(bytes, 0x20040000, 8, &actual));
    EXPECT_TRUE(rig.driver.LoadFirmware(2, 0x20040000, bytes));
    // Both calls put the low half of the address, 0, in the value. For flash the index is 1028, or
    // 0x0404: address bits 16 to 23 below a high byte of 4, so the leading 0x20 is dropped.
    // LoadFirmware keeps the whole upper half, 0x2004, which is 8196.
    EXPECT_EQ(rig.Log(), (std::vector<std::string>{"in 0xfb v0 i1028 8", "out 0xa0 v0 i8196 2"}));

    const QByteArray data("flash and ram");
    EXPECT_TRUE(rig.driver.WriteFlash(data.constData(), 0x012345, data.size()));
    EXPECT_TRUE(rig.driver.WriteRam(data.constData(), 0x7F0010, data.size()));
    QByteArray back(data.size(), '\0');
    EXPECT_TRUE(rig.driver.ReadFlash(back.data(), 0x012345, back.size(), &actual));
    EXPECT_EQ(back, data);
    EXPECT_TRUE(rig.driver.ReadRam(back.data(), 0x7F0010, back.size(), &actual));
    EXPECT_EQ(back, data);
    // The sector starting at 0x012000 contains 0x012345, so the data written above must read back
    // as 0xFF.
    EXPECT_TRUE(rig.driver.EraseFlashSector(0x012000));
    EXPECT_TRUE(rig.driver.ReadFlash(back.data(), 0x012345, back.size(), &actual));
    EXPECT_EQ(back, QByteArray(data.size(), char(0xFF)));
    EXPECT_TRUE(rig.driver.ReadXData(back.data(), 0x10, 4, &actual));

    // The start value 9 matches none of the expected versions, so an output left unwritten fails.
    // An expected value holds one number in the upper 16 bits and another in the lower: 0x10002 is
    // 1 and 2.
    quint32 v1 = 9, v2 = 9, v3 = 9;
    EXPECT_TRUE(rig.driver.GetAllVYXFirmwareVersions(v1, v2, v3));
    EXPECT_EQ(v1, 0x10002u);
    EXPECT_EQ(v2, 0x30004u);
    EXPECT_EQ(v3, 0xA000Bu);
    int version = 0;
    EXPECT_TRUE(rig.driver.GetCpldFpgaVersion(1, &version));
    EXPECT_EQ(version, 0x1234);
    EXPECT_FALSE(rig.driver.GetCpldFpgaVersion(1, nullptr));

    rig.ClearLog();
    // The three arguments go out in call order as little-endian 32-bit words, which makes the 12
    // bytes in the log.
    EXPECT_TRUE(rig.driver.CopyRamToFlash(1, 2, 3));
    EXPECT_EQ(rig.device.With([](QuadrelSimulator::Device &d) { return d.lastOut; }).toHex(),
              QByteArray("010000000200000003000000"));
    EXPECT_TRUE(rig.driver.WriteLCD(2, "hello", 0));
    EXPECT_EQ(rig.device.With([](QuadrelSimulator::Device &d) { return d.lastOut; }), QByteArray("hello"));
    EXPECT_TRUE(rig.driver.WritePSOCFlash(5, 7, 2, "ab"));
    // The index again has a high byte that differs by operation: 4352 is 0x1100, 256 is 0x0100,
    // and 9221 is 0x2405 with the first PSOC argument, 5, in its low byte. The LCD text is sent as
    // 5 bytes, without its terminator.
    EXPECT_EQ(rig.Log(), (std::vector<std::string>{"out 0xfb v0 i4352 12", "out 0xfb v2 i256 5", "out 0xfb v7 i9221 2"}));
    EXPECT_TRUE(rig.driver.WritePSOCFlashFast(3, 9, 4, "data"));
    // A fast write is three transfers in a fixed order: an opening record, the data, and a closing
    // record whose last two little-endian words are the arguments 3 and 9.
    const QList<QByteArray> fast = rig.device.With([](QuadrelSimulator::Device &d) { return d.psocWrites; });
    ASSERT_EQ(fast.size(), 3);
    EXPECT_EQ(fast[0].toHex(), QByteArray("fecacade00000000"));
    EXPECT_EQ(fast[1], QByteArray("data"));
    EXPECT_EQ(fast[2].toHex(), QByteArray("ffe0ac0f03000900"));

    EXPECT_TRUE(rig.driver.AnchorReset(false));
    EXPECT_TRUE(rig.driver.IsFirmwareValid());
    long major = 0, minor = 0;
    char text[8] = {};
    EXPECT_TRUE(rig.driver.GetFirmwareVersion(major, minor, text, sizeof text));
    // Major 2 and minor 5 combine to 0x205; the text pads the minor number to two digits and fits
    // the 8 bytes with its terminator.
    EXPECT_EQ(major * 256 + minor, 0x205);
    EXPECT_STREQ(text, "V2.05");
}
