/*
 * Sends the interface its commands and sorts its sample stream into queues. Commands go through
 * VendorRequestIn and VendorRequestOut, which use the driver's plain vendor requests until
 * GetCmdEndpoints has found a pair of bulk endpoints, and framed bulk exchanges from then on.
 * CreateSampleQueues has to come before StartSampling, because the number of queues decides both
 * the start request and how the stream is parsed. A thread then reads the stream and fills the
 * queues under the mutex GetSampleData empties them under. StopSampling asks that thread to stop,
 * while a stream error ends the run from inside it and leaves the reason in mLastSampleError.
 */
#include "devicecomm/quadrel/QuadrelDriver.h"

#include "devicecomm/usb/UsbDriver.h"

#include "base/io/CQueue.h"
#include "base/timers/ZSystemUtility.h"

#include <QDebug>
#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <cstring>

// Shared by all drivers in the process, with a separate count for each direction. Both wrap from
// 65535 to 0.
std::atomic<quint16> QuadrelDriver::sInSequence{0};
std::atomic<quint16> QuadrelDriver::sOutSequence{0};

namespace {

constexpr quint16 CommandMagic = 0x1357;
constexpr quint16 StatusMagic = 0x2468;
constexpr int CommandFrameSize = 12;
constexpr int StatusFrameSize = 8;
constexpr quint8 StreamSignature = 0xC3;
constexpr quint8 StreamFifoOverflow = 0xF0;

// Little-endian layout: magic at 0, sequence at 2, direction at 4, request at 5, value at 6, index
// at 8, length at 10. The battery request with sequence 5 is 57 13 05 00 80 FB 00 00 00 25 0A 00.
QByteArray CommandFrame(quint16 sequence, bool in, int request, int value, int index, int length) {
    QByteArray frame(CommandFrameSize, '\0');
    uchar *p = reinterpret_cast<uchar *>(frame.data());
    qToLittleEndian<quint16>(CommandMagic, p);
    qToLittleEndian<quint16>(sequence, p + 2);
    p[4] = in ? 0x80 : 0x00;
    p[5] = static_cast<uchar>(request);
    qToLittleEndian<quint16>(static_cast<quint16>(value), p + 6);
    qToLittleEndian<quint16>(static_cast<quint16>(index), p + 8);
    qToLittleEndian<quint16>(static_cast<quint16>(length), p + 10);
    return frame;
}

} // namespace

void QuadrelThread::run() {
    mDriver->SampleThread();
    mDriver->SampleThreadEnded();
}

QuadrelDriver::QuadrelDriver(bool startThread) {
    if (startThread)
        StartSampleThread();
}

QuadrelDriver::~QuadrelDriver() {
    if (mThread) {
        // The flag comes before the wake-up: a thread woken first could miss it and go back to a
        // wait of up to 5 s.
        mExitRequest.store(true);
        Wake();
        if (!mThread->wait(5000)) {
            // The thread is inside a transfer that has not timed out; it cannot be left running
            // over a deleted driver.
            qWarning() << "QuadrelDriver::~QuadrelDriver: stream thread still busy after 5 s";
            mThread->wait();
        }
        std::scoped_lock ended(mWakeMutex); // orders the thread's last accesses before the teardown
        mThread.reset();
    }
    CreateSampleQueues(0);
}

void QuadrelDriver::StartSampleThread() {
    if (mThread && mThread->isRunning())
        return;
    // Requests left from before would make the new thread quit or end sampling at once, so they
    // are cleared before it starts.
    mExitRequest.store(false);
    mStopRequest.store(false);
    if (!mThread)
        mThread = std::make_unique<QuadrelThread>(this);
    mThread->start(QThread::HighPriority);
}

// The lock itself is the purpose: it is the thread's half of the ordering that the destructor
// completes by taking the same mutex after its wait.
void QuadrelDriver::SampleThreadEnded() {
    std::scoped_lock lock(mWakeMutex);
}

void QuadrelDriver::Wake() {
    {
        std::scoped_lock lock(mWakeMutex);
        // Remembers a wake-up that arrives while the thread is busy, so that its next wait ends at
        // once.
        mWakePending = true;
    }
    mWakeCondition.notify_one();
}

// --- Transport -----------------------------------------------------------------------------------

bool QuadrelDriver::GetCmdEndpoints() {
    quint8 reply[2] = {};
    int actual = 0;
    if (!VendorRequestIn(0xF0, 0, 0, reply, 2, &actual) || actual < 2)
        return false;
    const bool firstIn = reply[0] & 0x80, secondIn = reply[1] & 0x80;
    if (firstIn == secondIn)
        return false;
    mCmdInEndpoint.store(firstIn ? reply[0] : reply[1]);
    mCmdOutEndpoint.store(firstIn ? reply[1] : reply[0]);
    return true;
}

// Reads the 8-byte status that follows a command: magic at 0, reply length at 4 and a word at 6
// that must be 0. replyLength is set only on success.
bool QuadrelDriver::ReadStatus(UsbDriver *usb, quint16 &replyLength) {
    uchar status[StatusFrameSize] = {};
    int received = 0;
    if (!usb->BulkReadRequest(static_cast<int>(mCmdInEndpoint.load()), status, StatusFrameSize, &received)
        || received != StatusFrameSize)
        return false;
    if (qFromLittleEndian<quint16>(status) != StatusMagic || qFromLittleEndian<quint16>(status + 6) != 0)
        return false;
    replyLength = qFromLittleEndian<quint16>(status + 4);
    return true;
}

bool QuadrelDriver::FramedRequestIn(UsbDriver *usb, int request, int value, int index, void *buffer, int length,
                                    int *actual) {
    const QByteArray frame = CommandFrame(sInSequence.fetch_add(1), true, request, value, index, length);
    int written = 0;
    if (!usb->BulkWriteRequest(static_cast<int>(mCmdOutEndpoint.load()), frame.constData(), frame.size(), &written))
        return false;
    quint16 replyLength = 0;
    // A reply longer than the buffer is not read at all: it would overrun the caller's buffer.
    if (!ReadStatus(usb, replyLength) || replyLength > length)
        return false;
    // No data follows, so there is no second read; the caller's count is still the 0 that
    // VendorRequestIn put there.
    if (replyLength == 0)
        return true;
    return usb->BulkReadRequest(static_cast<int>(mCmdInEndpoint.load()), buffer, replyLength, actual);
}

bool QuadrelDriver::FramedRequestOut(UsbDriver *usb, int request, int value, int index, const void *data, int length) {
    const QByteArray frame = CommandFrame(sOutSequence.fetch_add(1), false, request, value, index, length);
    int written = 0;
    bool ok = usb->BulkWriteRequest(static_cast<int>(mCmdOutEndpoint.load()), frame.constData(), frame.size(), &written);
    if (ok && data && length > 0)
        ok = usb->BulkWriteRequest(static_cast<int>(mCmdOutEndpoint.load()), data, length, &written);
    quint16 replyLength = 0;
    // ReadStatus stands first so that it runs even after a failed write; a status left on the
    // endpoint would be taken for the next command's. An outgoing command must announce no reply.
    return ReadStatus(usb, replyLength) && ok && replyLength == 0;
}

bool QuadrelDriver::VendorRequestIn(int request, int value, int index, void *buffer, int length, int *actual) {
    if (actual)
        *actual = 0;
    UsbDriver *usb = mUsb.load();
    if (!usb || length < 0 || (length > 0 && !buffer))
        return false;
    // Held over the whole exchange. The sample thread sends a request of its own after a read
    // error, and two interleaved exchanges could take each other's status.
    std::scoped_lock lock(mRequestMutex);
    if (!mCmdInEndpoint.load() || !mCmdOutEndpoint.load())
        return usb->VendorRequestIn(request, value, index, buffer, length, actual);
    return FramedRequestIn(usb, request, value, index, buffer, length, actual);
}

bool QuadrelDriver::VendorRequestOut(int request, int value, int index, const void *data, int length) {
    UsbDriver *usb = mUsb.load();
    // Null data is accepted only with length 0, the form used by commands that consist of value
    // and index alone.
    if (!usb || length < 0 || (length > 0 && !data))
        return false;
    std::scoped_lock lock(mRequestMutex);
    if (!mCmdInEndpoint.load() || !mCmdOutEndpoint.load())
        return usb->VendorRequestOut(request, value, index, data, length);
    return FramedRequestOut(usb, request, value, index, data, length);
}

// Discards the existing queues with their contents before building count new ones; a count of 0
// just frees them. The mutex keeps the thread from storing into a queue that is being replaced.
bool QuadrelDriver::CreateSampleQueues(long count) {
    std::scoped_lock lock(mQueueMutex);
    mSampleQueues.clear();
    for (long i = 0; i < count; ++i)
        mSampleQueues.push_back(std::make_unique<CQueue>(QueueCapacity));
    return true;
}

// --- Sensor commands -----------------------------------------------------------------------------

bool QuadrelDriver::SendCommand(quint16 port, quint16 command) {
    return VendorRequestOut(0xC6, command, port, nullptr, 0);
}

bool QuadrelDriver::SendWrCommand(quint16 port, const void *data, quint16 length) {
    return VendorRequestOut(0xC6, 0, port, data, length);
}

bool QuadrelDriver::SendWrCommand(quint16 port, quint8 command, const void *data, quint16 length) {
    return VendorRequestOut(0xC6, command, port, data, length);
}

// The command takes the high byte of the value and the argument the low one: 0x12 and 0x34 give
// 0x1234. Without an argument the command is in the low byte instead.
bool QuadrelDriver::SendWrCommand(quint16 port, quint8 command, quint8 argument, const void *data, quint16 length) {
    return VendorRequestOut(0xC6, command * 256 + argument, port, data, length);
}

// Two arguments fill the value, so the command moves to the high byte of the index and only the
// low byte of the port is sent. Command 0x12, arguments 0x34 and 0x56 and port 3 give value 0x3456
// and index 0x1203.
bool QuadrelDriver::SendWrCommand(quint16 port, quint8 command, quint8 argument1, quint8 argument2, const void *data,
                                  quint16 length) {
    return VendorRequestOut(0xC6, argument1 * 256 + argument2, command * 256 + (port & 0xFF), data, length);
}

bool QuadrelDriver::SendRdCommand(quint16 port, void *buffer, quint16 length, int *actual) {
    return VendorRequestIn(0xC6, 0, port, buffer, length, actual);
}

bool QuadrelDriver::SendRdCommand(quint16 port, quint8 command, void *buffer, quint16 length, int *actual) {
    return VendorRequestIn(0xC6, command, port, buffer, length, actual);
}

// Reads at most 8 bytes as a little-endian bit mask. Bytes that do not come stay 0: a reply of 05
// 01 gives 0x0105, which is bits 0, 2 and 8. After a failed request the mask is 0.
bool QuadrelDriver::GetValidMeasurements(quint16 port, unsigned long length, quint64 *mask) {
    if (!mask)
        return false;
    *mask = 0;
    uchar bytes[8] = {};
    const int n = static_cast<int>(std::min<unsigned long>(length, sizeof bytes));
    int actual = 0;
    if (!VendorRequestIn(0xC6, 0x40, port, bytes, n, &actual))
        return false;
    *mask = qFromLittleEndian<quint64>(bytes);
    return true;
}

// The buffer number travels in the value and the port in the index.
bool QuadrelDriver::WriteBuffer(quint16 port, quint16 buffer, const void *data, long length) {
    return VendorRequestOut(0xC3, buffer, port, data, static_cast<int>(length));
}

bool QuadrelDriver::ReadBuffer(quint16 port, quint16 buffer, void *data, long length, int *actual) {
    if (!data)
        return false;
    return VendorRequestIn(0xC3, buffer, port, data, static_cast<int>(length), actual);
}

// --- Sensors and sampling ------------------------------------------------------------------------

int QuadrelDriver::GetSensorID(quint16 port) {
    int previous = -1, repeats = 0, failures = 0;
    for (int attempt = 0; attempt < 10; ++attempt) {
        uchar reply[2] = {};
        int actual = 0;
        if (VendorRequestIn(0x01, 0, port, reply, 2, &actual) && actual == 2) {
            const int id = qFromLittleEndian<quint16>(reply);
            if (id == previous) {
                if (++repeats >= 3)
                    return id;
            } else {
                repeats = 0;
            }
            previous = id;
            ZSystemUtility::SleepMilliseconds(50);
            continue;
        }
        if (++failures > 3)
            return 0;
        ZSystemUtility::SleepMilliseconds(failures < 3 ? 100 : 1000);
    }
    return 0;
}

// Works in two steps of up to five attempts each: the header gives the size, then the whole sheet
// is read. import judges the data, so a sheet it rejects is read again; without an import function
// the result is false.
bool QuadrelDriver::GetSensorDataSheet(quint16 port, const std::function<bool(const QByteArray &)> &import) {
    int total = -1;
    for (int attempt = 0; attempt < 5 && total < 0; ++attempt) {
        uchar header[8] = {};
        int actual = 0;
        if (!VendorRequestIn(0x01, 0, port, header, 8, &actual) || actual != 8)
            continue;
        const int id = qFromLittleEndian<quint16>(header);
        const int maxSize = qFromLittleEndian<quint16>(header + 2);
        const int size = qFromLittleEndian<quint16>(header + 4);
        const int extended = qFromLittleEndian<quint16>(header + 6);
        // An implausible header is treated like a failed read and asked for again. The limits also
        // bound the buffer below, as size and extended can each add at most 0x2000 bytes.
        if (id < 1 || id > 0x7000 || maxSize < 4 || maxSize > 0x2000 || size > 0x2000 || extended > 0x2000)
            continue;
        // An extended part of 3 bytes or fewer is left out: 128 and 64 give 192, but 128 and 3
        // give 128.
        total = size + (extended > 3 ? extended : 0);
    }
    if (total < 0)
        return false;
    QByteArray sheet(total, '\0');
    for (int attempt = 0; attempt < 5; ++attempt) {
        int actual = 0;
        // The same request as for the header, so the sheet starts with those 8 bytes again; only
        // the length asked for differs.
        if (VendorRequestIn(0x01, 0, port, sheet.data(), total, &actual) && import
            && import(sheet.left(actual)))
            return true;
    }
    return false;
}

bool QuadrelDriver::GetOneSample(quint16 port, void *buffer, long length, int *actual) {
    return VendorRequestIn(0x21, 0, port, buffer, static_cast<int>(length), actual);
}

// Packs 8 bytes, low byte first: period 1000 in milliseconds, size 2, flag1 set and the other
// flags 0 give E8 03 02 00 01 00 01 00. period and size keep 16 bits, flag3 keeps 8.
bool QuadrelDriver::SetSampleConfig(quint16 port, long period, long size, bool flag1, bool flag2,
                                    bool periodInMilliseconds, long flag3) {
    uchar block[8] = {};
    qToLittleEndian<quint16>(static_cast<quint16>(period), block);
    qToLittleEndian<quint16>(static_cast<quint16>(size), block + 2);
    block[4] = flag1 ? 1 : 0;
    block[5] = flag2 ? 1 : 0;
    block[6] = periodInMilliseconds ? 1 : 0;
    block[7] = static_cast<uchar>(flag3);
    return VendorRequestOut(0x81, 0, port, block, sizeof block);
}

// words must hold one entry for each sample queue, in queue order.
bool QuadrelDriver::StartSampling(const quint16 *words) {
    if (!words)
        return false;
    size_t queues = 0;
    {
        std::scoped_lock lock(mQueueMutex);
        // The parser has to start at a block signature; a state left inside an old block would
        // take the new stream's first bytes for data.
        mStreamState = 4;
        mBlockRemaining = 0;
        mStreamChannel = 0;
        for (const std::unique_ptr<CQueue> &queue : mSampleQueues)
            queue->Clear();
        queues = mSampleQueues.size();
    }
    // With no queues the range is empty and passes this test too, so nothing is started and the
    // call still succeeds.
    if (std::all_of(words, words + queues, [](quint16 word) { return word == 0xFFFF; }))
        return true;
    // Cleared before the start, because QueueMultichannelData stores nothing while an earlier
    // error stands.
    mLastSampleError.store(NoError);
    if (UsbDriver *usb = mUsb.load())
        usb->ClearEpStall(StreamEndpoint);
    bool ok = false;
    // A single word fits in the value. Several go as data, low byte first: 0x0001 and 0xFFFF
    // become 01 00 FF FF.
    if (queues < 2) {
        ok = VendorRequestOut(0x82, words[0], 0, nullptr, 0);
    } else {
        QByteArray payload(static_cast<int>(queues * 2), '\0');
        for (size_t i = 0; i < queues; ++i)
            qToLittleEndian<quint16>(words[i], payload.data() + 2 * i);
        ok = VendorRequestOut(0x82, 0, 0, payload.constData(), payload.size());
    }
    if (!ok)
        return false;
    // The old stop request is withdrawn before sampling is switched on; the other way round, the
    // thread could still act on it and end the new run.
    mStopRequest.store(false);
    mSamplingActive.store(true);
    // Lets the next five passes of the thread go without the 10 ms wait.
    mImmediateReads.store(5);
    Wake();
    return true;
}

// Only the low 11 bits of value are sent, so 0x1234 goes out as 0x234. Whether a zero byte goes
// with the request and whether the stream is drained afterwards was settled by DoTBSPrep.
bool QuadrelDriver::StopSampling(quint16 port, unsigned long value) {
    mImmediateReads.store(0);
    mStopRequest.store(true);
    Wake();
    const quint8 zero = 0;
    const bool ok = mStopCarriesByte.load() ? VendorRequestOut(0x83, int(value & 0x7FF), port, &zero, 1)
                                            : VendorRequestOut(0x83, int(value & 0x7FF), port, nullptr, 0);
    if (mDrainAfterStop.load()) {
        if (UsbDriver *usb = mUsb.load()) {
            QByteArray scratch(1000, '\0');
            int received = 0;
            // Two reads throw away up to 2000 bytes still waiting in the stream. Their outcome
            // does not affect the result of the stop.
            usb->BulkReadRequest(StreamEndpoint, scratch.data(), scratch.size(), &received);
            usb->BulkReadRequest(StreamEndpoint, scratch.data(), scratch.size(), &received);
        }
    }
    return ok;
}

bool QuadrelDriver::GetLogFileCounts(quint16 *counts, int n) {
    if (!counts || n <= 0)
        return false;
    QByteArray reply(2 * n, '\0');
    int actual = 0;
    if (!VendorRequestIn(0x85, 0, 0, reply.data(), reply.size(), &actual))
        return false;
    // A count that did not arrive in full becomes 0: with n = 3 and 4 bytes received, the third is
    // 0.
    for (int i = 0; i < n; ++i)
        counts[i] = 2 * i + 2 <= actual ? qFromLittleEndian<quint16>(reply.constData() + 2 * i) : 0;
    return true;
}

bool QuadrelDriver::GetLogFileSize(int file, int *size) {
    uchar reply[4] = {};
    int actual = 0;
    if (!size || !VendorRequestIn(0x86, file, 0, reply, 4, &actual) || actual != 4)
        return false;
    *size = static_cast<int>(qFromLittleEndian<quint32>(reply));
    return true;
}

bool QuadrelDriver::SetLogFilePosition(int file, int position, int index) {
    uchar payload[4];
    qToLittleEndian<quint32>(static_cast<quint32>(position), payload);
    return VendorRequestOut(0x87, file, index, payload, 4);
}

bool QuadrelDriver::ReadLogFile(int file, char *buffer, int length, int *actual) {
    return VendorRequestIn(0x88, file, 0, buffer, length, actual);
}

// An inward request without data: the value alone carries the setting.
bool QuadrelDriver::SetHostControlsSampling(bool on) {
    return VendorRequestIn(0x8A, on ? 1 : 0, 0, nullptr, 0, nullptr);
}

// One byte is enough and missing ones count as 0, so a reply of just 05 gives 5. On failure bits
// is 0.
bool QuadrelDriver::GetConnectedSensors(int &bits) {
    bits = 0;
    uchar reply[4] = {};
    int actual = 0;
    if (!VendorRequestIn(0xEC, 0, 0, reply, 4, &actual) || actual < 1)
        return false;
    bits = static_cast<int>(qFromLittleEndian<quint32>(reply));
    return true;
}

// One record gives two answers, *detected from byte 1 and the return value from byte 10, so the
// two can differ. A failed request makes both false.
bool QuadrelDriver::SensorDetected(quint16 port, bool *detected) {
    uchar record[16] = {};
    int actual = 0;
    const bool ok = VendorRequestIn(0xF1, 0, port, record, sizeof record, &actual);
    if (detected)
        *detected = ok && record[1] != 0;
    return ok && record[10] != 0;
}

// Both version numbers are signed bytes. The text starts at byte 2 and is copied as received, at
// most textSize bytes; ending it is up to the caller.
bool QuadrelDriver::GetFirmwareVersion(long &major, long &minor, char *text, long textSize) {
    char block[63] = {};
    int actual = 0;
    const bool ok = VendorRequestIn(0xF2, 0, 0, block, sizeof block, &actual);
    major = static_cast<qint8>(block[0]);
    minor = static_cast<qint8>(block[1]);
    if (text && textSize > 0 && actual > 2)
        memcpy(text, block + 2, static_cast<size_t>(std::min<long>(actual - 2, textSize)));
    return ok;
}

// Anything but 10 bytes fails and leaves the three results untouched. The level is bytes 0 and 1,
// low byte first, and the flags are bits 0 and 1 of byte 8.
bool QuadrelDriver::ReadBatteryLevel(int &level, bool &flag1, bool &flag2) {
    uchar record[10] = {};
    int actual = 0;
    if (!VendorRequestIn(0xFB, 0, 0x2500, record, sizeof record, &actual) || actual != 10)
        return false;
    level = qFromLittleEndian<quint16>(record);
    flag1 = record[8] & 1;
    flag2 = record[8] & 2;
    return true;
}

bool QuadrelDriver::GetSampleData(long channel, void *buffer, long max, int unit, long *taken) {
    if (taken)
        *taken = 0;
    std::scoped_lock lock(mQueueMutex);
    if (channel < 0 || channel >= static_cast<long>(mSampleQueues.size()) || !mSampleQueues[size_t(channel)])
        return false;
    CQueue &queue = *mSampleQueues[size_t(channel)];
    long removed = 0;
    queue.Remove(buffer, max, &removed, std::max(unit, 1));
    if (taken)
        *taken = removed;
    // The thread clears mSamplingActive, but not between reading a block and storing it. So false
    // for a valid channel means that nothing was taken and this run will add nothing more.
    return removed > 0 || mSamplingActive.load();
}

// Fits StopSampling to the device; both flags are cleared first, so a product other than 8 gets
// the plain stop. Version 0.1 counts as 1 and gets no drain, while 0.2 is 2 and 1.0 is 256, and
// both do.
bool QuadrelDriver::DoTBSPrep() {
    mStopCarriesByte.store(false);
    mDrainAfterStop.store(false);
    UsbDriver *usb = mUsb.load();
    if (usb && usb->GetProductID() == 8) {
        mStopCarriesByte.store(true);
        long major = 0, minor = 0;
        GetFirmwareVersion(major, minor, nullptr, 0);
        if (major * 256 + minor > 1)
            mDrainAfterStop.store(true);
    }
    return true;
}

// --- The stream ----------------------------------------------------------------------------------

void QuadrelDriver::StopOnStreamError(SampleError code, const char *text) {
    qDebug() << text;
    mLastSampleError.store(code);
    mSamplingActive.store(false);
}

void QuadrelDriver::SampleThread() {
    std::vector<quint8> buffer(StreamReadSize);
    // A full read leaves more waiting on the device: reading it at once, rather than 4 KiB every
    // 10 ms, keeps a fast stream from backing up into the device's FIFO.
    bool moreWaiting = false;
    while (!mExitRequest.load()) {
        if (mImmediateReads.load() > 0) {
            --mImmediateReads;
        } else if (moreWaiting) {
            moreWaiting = false;
        } else {
            const auto wait = std::chrono::milliseconds(mSamplingActive.load() ? 10 : 5000);
            std::unique_lock lock(mWakeMutex);
            mWakeCondition.wait_for(lock, wait, [this] { return mWakePending; });
            mWakePending = false;
        }
        if (mExitRequest.load())
            break;
        // The exchange uses the request up, so one stop ends one run. It comes before the read, so
        // the pass that sees the request reads no further block.
        if (mStopRequest.exchange(false))
            mSamplingActive.store(false);
        UsbDriver *usb = mUsb.load();
        if (!usb || !mSamplingActive.load())
            continue;
        int received = 0;
        if (!usb->BulkReadRequest(StreamEndpoint, buffer.data(), StreamReadSize, &received)) {
            qDebug() << "Quadrel stream read error";
            quint8 channel = 0;
            {
                // The channel is copied and the mutex released before the request below, which
                // would otherwise keep GetSampleData waiting for as long as it takes.
                std::scoped_lock lock(mQueueMutex);
                channel = mStreamChannel;
            }
            uchar record[16] = {};
            int actual = 0;
            const bool ok = VendorRequestIn(0xF1, 0, channel, record, sizeof record, &actual);
            // A record that starts with 2 is reported as an overflow in the device; any other
            // record, or none, as a read error.
            mLastSampleError.store(ok && record[0] == 2 ? HardwareOverflow : StreamReadError);
            mSamplingActive.store(false);
            usb->ClearEpStall(StreamEndpoint);
            continue;
        }
        moreWaiting = received == StreamReadSize;
        std::scoped_lock lock(mQueueMutex);
        // With one queue the stream is stored as it comes, without looking for block headers.
        if (mSampleQueues.size() == 1) {
            if (!mSampleQueues[0]->Add(buffer.data(), received, nullptr))
                StopOnStreamError(HostOverflow, "Quadrel stream fifo overflow");
        } else {
            QueueMultichannelData(buffer.data(), received);
        }
    }
}

// Parses blocks made of signature C3, channel, length low byte, length high byte and data, for
// which the state runs through 4, 3, 2, 1 and 0. C3 01 05 00 sends the next 5 bytes to queue 1.
// The state lives in members because a block may straddle two reads. The caller must hold
// mQueueMutex.
void QuadrelDriver::QueueMultichannelData(const quint8 *bytes, long count) {
    long at = 0;
    while (at < count && mLastSampleError.load() == NoError && mSamplingActive.load()) {
        const quint8 byte = bytes[at];
        switch (mStreamState) {
        case 4:
            if (byte != StreamSignature)
                return StopOnStreamError(BadStream, "Bad Quadrel stream channel signature");
            mStreamState = 3;
            ++at;
            break;
        case 3:
            // Tested before the channel range, since this value in the channel's place is a report
            // and not a channel number.
            if (byte == StreamFifoOverflow)
                return StopOnStreamError(HardwareOverflow, "Quadrel Hardware FIFO overflow");
            if (byte >= mSampleQueues.size() || !mSampleQueues[byte])
                return StopOnStreamError(BadStream, "Bad Quadrel stream channel number");
            mStreamChannel = byte;
            mStreamState = 2;
            ++at;
            break;
        case 2:
            mBlockRemaining = byte;
            mStreamState = 1;
            ++at;
            break;
        case 1:
            // E8 followed by 03 gives 232 + 768 = 1000. A block of length 0 has no data, so the
            // next byte must be a signature again.
            mBlockRemaining += byte * 256;
            mStreamState = mBlockRemaining > 0 ? 0 : 4;
            ++at;
            break;
        default: {
            // Takes the rest of the block or of this read, whichever is shorter. If 600 bytes of a
            // 1000-byte block are here, 400 remain and state 0 lasts into the next call.
            const long n = static_cast<long>(std::min<qint64>(mBlockRemaining, count - at));
            long added = 0;
            const bool all = mSampleQueues[mStreamChannel]->Add(const_cast<quint8 *>(bytes + at), n, &added);
            at += n;
            mBlockRemaining -= n;
            if (mBlockRemaining == 0)
                mStreamState = 4;
            // The position has already moved past bytes that were not stored, so the run ends here
            // instead of going on with a gap.
            if (!all)
                return StopOnStreamError(HostOverflow, "Quadrel stream fifo overflow");
            break;
        }
        }
    }
}
