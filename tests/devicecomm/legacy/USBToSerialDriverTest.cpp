#include "devicecomm/serial/USBToSerialDriver.h"

#include "base/MessageCapture.h"
#include "devicecomm/legacy/LegacyFakes.h"
#include "support/PollUntil.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

namespace {

using Request = RecordingUsb::Request;

Request Out(int request, int value) {
    return {false, request, value, 0, {}};
}

TEST(USBToSerialDriverTest, LineSettingsBecomeTheBridgeRequestsInOrder) {
    const struct {
        int baud;
        QList<Request> requests;
    } cases[] = {
        {19200, {Out(0x16, 1), Out(0x13, 1), Out(0x11, 19200), Out(0x10, 0)}},
        {9600, {Out(0x16, 1), Out(0x13, 1), Out(0x11, 9600), Out(0x10, 0)}},
        {38400, {Out(0x16, 1), Out(0x13, 1), Out(0x11, 38400), Out(0x10, 0)}},
        {125000, {Out(0x16, 1), Out(0x13, 1), Out(0x12, 6), Out(0x10, 0)}},
        {115200, {Out(0x16, 1), Out(0x13, 1), Out(0x12, 6), Out(0x10, 0)}},
        {57600, {Out(0x16, 1), Out(0x13, 1), Out(0x12, 13), Out(0x10, 0)}},
        {2400, {Out(0x16, 1), Out(0x13, 1), Out(0x12, 312), Out(0x10, 0)}},
    };
    for (const auto &c : cases) {
        RecordingUsb usb;
        USBToSerialDriver bridge(false);
        ASSERT_TRUE(bridge.SetUsbDriver(&usb));
        MessageCapture capture;
        EXPECT_TRUE(bridge.SetParams(c.baud, ISerialPort::NoParity, 8, 1)) << c.baud;
        EXPECT_EQ(usb.Requests(), c.requests) << c.baud;
        const QString rateLine = c.requests[2].request == 0x11 ? QStringLiteral("Set Baud Rate: %1").arg(c.baud)
                                                               : QStringLiteral("Set BRG Divisor: %1").arg(c.requests[2].value);
        EXPECT_EQ(capture.Texts(), (QStringList{QStringLiteral("Set Flow Control: RTS=1, CTS=0"), rateLine}));
    }

    // A refused step ends the setting before any rate is sent.
    RecordingUsb usb;
    usb.mFailingRequest = 0x13;
    USBToSerialDriver bridge(false);
    bridge.SetUsbDriver(&usb);
    EXPECT_FALSE(bridge.SetParams(19200, ISerialPort::NoParity, 8, 1));
    EXPECT_EQ(usb.Requests(), (QList<Request>{Out(0x16, 1), Out(0x13, 1)}));
    usb.mFailingRequest = 0x12;
    usb.ClearRequests();
    EXPECT_FALSE(bridge.SetParams(125000, ISerialPort::NoParity, 8, 1));
    EXPECT_EQ(usb.Requests().size(), 3);
    EXPECT_FALSE(bridge.SetParams(0, ISerialPort::NoParity, 8, 1)); // no divisor for it
}

TEST(USBToSerialDriverTest, PortOperationsAndQueueCounts) {
    USBToSerialDriver detached(false);
    EXPECT_EQ(detached.GetUsbDriver(), nullptr);
    EXPECT_FALSE(detached.SetParams(19200, ISerialPort::NoParity, 8, 1)); // the stand-in refuses all
    EXPECT_FALSE(detached.WriteData("x", 1));
    EXPECT_TRUE(detached.OpenPort(QStringLiteral("any")));
    EXPECT_FALSE(detached.OpenPort());
    EXPECT_TRUE(detached.IsPortOpen());
    EXPECT_TRUE(detached.GetPortName().isEmpty());
    EXPECT_FALSE(detached.StartRecvThread(nullptr));

    RecordingUsb usb;
    USBToSerialDriver bridge(false);
    bridge.SetUsbDriver(&usb);
    EXPECT_EQ(bridge.GetUsbDriver(), &usb);
    int polls = 0;
    usb.mAnswerIn = [&](int request, int, int) {
        EXPECT_EQ(request, 0x17);
        ++polls;
        // Receive count 0x0102, transmit count 0x0304 until the fourth poll, then empty.
        return polls < 4 ? QByteArray("\x02\x01\x04\x03", 4) : QByteArray(4, '\0');
    };
    long first = -1, second = -1;
    EXPECT_TRUE(bridge.GetQueueStats(&first, &second));
    EXPECT_EQ(first, 0x0102);
    EXPECT_EQ(second, 0x0304);
    polls = 0;
    bridge.FlushOutput();
    EXPECT_EQ(polls, 4);
    usb.mAnswerIn = [&](int, int, int) {
        ++polls;
        return QByteArray("\x00\x00\x01\x00", 4);
    };
    polls = 0;
    bridge.FlushOutput();
    EXPECT_EQ(polls, 10); // never empties: ten polls and no more

    usb.ClearRequests();
    bridge.PurgeInput();
    bridge.PurgeOutput();
    EXPECT_EQ(usb.Requests(), (QList<Request>{Out(0x19, 1), Out(0x19, 2)}));
    EXPECT_TRUE(bridge.WriteData("\x01\x02", 2));
    EXPECT_EQ(usb.mWrites.last(), QByteArray("\x01\x02", 2));
    EXPECT_EQ(usb.mWriteEndpoints.last(), 2);
}

TEST(USBToSerialDriverTest, ReadsWaitForTheirBytesOrTheirTimeOut) {
    RecordingUsb usb;
    USBToSerialDriver bridge(true);
    ASSERT_TRUE(bridge.IsRunning());
    bridge.SetUsbDriver(&usb);

    char buffer[64] = {};
    int count = -1;
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(bridge.ReadData(buffer, 31, &count, 0));
    EXPECT_EQ(count, 0);
    EXPECT_LT(clock.elapsed(), GenerousWaitMs); // no wait for bytes that never come

    // 31 bytes arriving in two pieces end the wait as soon as the second lands.
    QThread *feeder = QThread::create([&] {
        // The device's pace: the pieces come while the read below waits; only its result is checked.
        QThread::msleep(50);
        usb.Queue(QByteArray(20, 'a'));
        QThread::msleep(50);
        usb.Queue(QByteArray(11, 'b'));
    });
    feeder->start();
    clock.restart();
    EXPECT_TRUE(bridge.ReadData(buffer, 31, &count, 2 * GenerousWaitMs));
    EXPECT_EQ(count, 31);
    EXPECT_LT(clock.elapsed(), GenerousWaitMs) << "the second piece ends the wait, not its time-out";
    EXPECT_EQ(QByteArray(buffer, 31), QByteArray(20, 'a') + QByteArray(11, 'b'));
    feeder->wait();
    delete feeder;

    // Fewer than asked: the wait runs out and what came is taken.
    usb.Queue(QByteArray(5, 'c'));
    ASSERT_TRUE(PollUntil([&] { return usb.BlocksDrained(); }));
    clock.restart();
    EXPECT_TRUE(bridge.ReadData(buffer, 31, &count, 300));
    EXPECT_GE(clock.elapsed(), 250);
    EXPECT_EQ(count, 5);

    EXPECT_TRUE(bridge.KillThread());
    EXPECT_FALSE(bridge.IsRunning());
}

TEST(USBToSerialDriverTest, AnOverflowFailsOneReadAndThenTheBridgeRecovers) {
    RecordingUsb usb;
    USBToSerialDriver bridge(true);
    bridge.SetUsbDriver(&usb);
    MessageCapture capture;
    // 32 blocks of 2,048 bytes fill 65,536: the last one passes 65,525 and is dropped.
    for (int i = 0; i < 32; ++i)
        usb.Queue(QByteArray(2048, char('A' + i % 26)));
    ASSERT_TRUE(PollUntil([&] { return bridge.HasOverflowed(); }));
    ASSERT_TRUE(PollUntil([&] { return usb.BlocksDrained(); }));
    EXPECT_TRUE(capture.Texts().contains(QStringLiteral("UsbToSerial Data thread overflow")));

    // Reads drain what is queued; the one that finds the queue empty fails, once.
    QByteArray drained;
    char buffer[4096];
    int count = 0;
    bool failed = false;
    for (int i = 0; i < 100 && !failed; ++i) {
        failed = !bridge.ReadData(buffer, sizeof buffer, &count, 0);
        if (!failed)
            drained.append(buffer, count);
    }
    EXPECT_TRUE(failed);
    EXPECT_EQ(drained.size(), 31 * 2048); // the queued blocks whole and in order
    EXPECT_EQ(drained.at(30 * 2048), char('A' + 30 % 26));
    EXPECT_TRUE(capture.Texts().contains(QStringLiteral("ReadData failed due to overflow")));
    EXPECT_FALSE(bridge.HasOverflowed());
    EXPECT_TRUE(bridge.ReadData(buffer, 8, &count, 0));
    EXPECT_EQ(count, 0);
    usb.Queue(QByteArray("again", 5));
    ASSERT_TRUE(PollUntil([&] {
        bridge.ReadData(buffer, 5, &count, 50);
        return count == 5;
    }));
    EXPECT_EQ(QByteArray(buffer, 5), QByteArray("again"));
}

TEST(USBToSerialDriverTest, FailedReadsClearTheStallAndIdleReadsBackOff) {
    RecordingUsb usb;
    USBToSerialDriver bridge(true);
    bridge.SetUsbDriver(&usb);
    usb.mUnplugged = true;
    ASSERT_TRUE(PollUntil([&] {
        std::scoped_lock lock(usb.mMutex);
        return usb.mStallsCleared.size() >= 3;
    }));
    {
        std::scoped_lock lock(usb.mMutex);
        EXPECT_EQ(usb.mStallsCleared.first(), 0x82);
        EXPECT_EQ(usb.mEndpoints.first(), 0x82);
    }
    usb.mUnplugged = false;
    // Idle: after eleven empty reads one read per 100 ms, and they go on. A busy machine only
    // spreads the reads further, so four reads past the eleventh take at least three pauses.
    const long plugged = usb.mReads.load();
    ASSERT_TRUE(PollUntil([&] { return usb.mReads.load() >= plugged + 12; }));
    QElapsedTimer clock;
    clock.start();
    const long before = usb.mReads.load();
    ASSERT_TRUE(PollUntil([&] { return usb.mReads.load() >= before + 4; }));
    EXPECT_GE(clock.elapsed(), 290);
    EXPECT_TRUE(bridge.KillThread());
}

} // namespace
