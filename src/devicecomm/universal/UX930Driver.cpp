/*
 * Turns operations on the interface into vendor requests to the current UsbDriver and runs a
 * thread that moves the bulk stream into a byte queue. Commands pass through In and Out, which
 * load the driver pointer anew on each call. StartSampling sets the flags and wakes the thread;
 * SampleThread then reads from the stream endpoint and fills the queue, and GetSampleData empties
 * it. StopSampling tells the device first, then waits for the thread to meet an empty read. Queue,
 * wake-up and drain have a mutex each; the other state shared between the threads is atomic.
 */
#include "devicecomm/universal/UX930Driver.h"

#include "devicecomm/usb/UsbDriver.h"

#include "base/io/CQueue.h"
#include "base/timers/ZSystemUtility.h"

#include <QDebug>
#include <QtEndian>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

// Stands in for a missing device: every request of the base class fails.
UsbDriver &NullUsbDriver() {
    static UsbDriver null;
    return null;
}

// Room left free at the end of the queue.
constexpr long QueueReserve = 21;

// One value for all drivers: StopSampling loads it at each stop, so a change counts from the next
// stop on.
std::atomic<int> sDrainTimeoutMs{1000}; // see SetDrainTimeout
} // namespace

void UX930Thread::run() {
    mDriver->SampleThread();
}

// The thread starts in the body, when all members have their values. It finds mSampling false and
// sleeps until StartSampling wakes it.
UX930Driver::UX930Driver() : mUsb(&NullUsbDriver()), mQueue(std::make_unique<CQueue>(QueueCapacity)) {
    StartSampleThread();
}

UX930Driver::~UX930Driver() {
    if (mThread) {
        // Set before the wake-up: the thread tests the flag right after its wait, and in the other
        // order could go back to sleep for up to 5 s.
        mExitRequested.store(true);
        Wake();
        if (!mThread->wait(5000)) {
            // The thread is inside a bulk read that has not timed out; it must not outlive us.
            qWarning() << "UX930Driver::~UX930Driver: sample thread still busy after 5 s";
            mThread->wait();
        }
        std::scoped_lock ended(mWakeMutex); // orders the thread's last accesses before the teardown
        mThread.reset();
    }
}

// Null is replaced by the null driver, so the callers of mUsb need no test. The driver is not
// owned, and a call already under way goes on with the pointer it loaded, which must stay valid
// until that call returns.
void UX930Driver::SetUsbDriver(UsbDriver *usb) {
    mUsb.store(usb ? usb : &NullUsbDriver());
}

// Turns the null driver back into a null pointer, so callers can still tell that no device is
// attached.
UsbDriver *UX930Driver::GetUsbDriver() const {
    UsbDriver *usb = mUsb.load();
    return usb == &NullUsbDriver() ? nullptr : usb;
}

// Value and index are cut to 16 bits, the width of these fields in a USB control request. True
// does not promise a full reply: callers that need every byte compare the received count with the
// length, and that count is 0 after a failure.
bool UX930Driver::In(int request, int value, int index, void *buffer, int length, int *received) {
    int got = 0;
    const bool ok = mUsb.load()->VendorRequestIn(request, value & 0xFFFF, index & 0xFFFF, buffer, length, &got);
    if (received)
        *received = ok ? got : 0;
    return ok;
}

bool UX930Driver::Out(int request, int value, int index, const void *data, int length) {
    return mUsb.load()->VendorRequestOut(request, value & 0xFFFF, index & 0xFFFF, data, length);
}

// --- Sensor memory -------------------------------------------------------------------------------

bool UX930Driver::ReadDataSheet(int channel, void *buffer, int length) {
    int received = 0;
    return In(0x01, channel, 0, buffer, length, &received) && received == length;
}

bool UX930Driver::WriteDataSheet(int channel, const void *data, int length) {
    return Out(0x02, channel, 0, data, length);
}

bool UX930Driver::GetOneSample(int channel, void *buffer, int length, int *received) {
    return In(0x21, channel, 0, buffer, length, received);
}

// Reads up to ten times and wants four equal answers in a row: reads of 7, 7, 9, 9, 9, 9 return 9
// at the sixth. The candidate starts at -1, which no 16-bit ID can equal, so the first good read
// starts a run.
int UX930Driver::GetSensorID(int channel) {
    int candidate = -1, repeats = 0, failures = 0;
    for (int read = 0; read < 10; ++read) {
        quint8 reply[2] = {};
        if (!ReadDataSheet(channel, reply, 2)) {
            // Failures are counted over the whole call and do not break a run of equal IDs. The
            // first two pause 100 ms, the third 1 s, and the fourth gives up.
            ++failures;
            if (failures > 3)
                return 0;
            ZSystemUtility::SleepMilliseconds(failures == 3 ? 1000 : 100);
            continue;
        }
        ZSystemUtility::SleepMilliseconds(50);
        const int id = qFromLittleEndian<quint16>(reply);
        if (id == candidate) {
            if (++repeats == 3)
                return id;
        } else {
            candidate = id;
            repeats = 0;
        }
    }
    return 0;
}

bool UX930Driver::WriteSpiSensor(int channel, const void *data, int length) {
    return Out(0xC6, channel, 0, data, length);
}

bool UX930Driver::ReadSpiSensor(int channel, void *buffer, int length) {
    // A sensor that answers short has not sent what was asked: its bytes are not a reply.
    int received = 0;
    return In(0xC6, channel, 0, buffer, length, &received) && received == length;
}

// --- Parameters ----------------------------------------------------------------------------------

bool UX930Driver::ResetParams() {
    return Out(0x60, 0, 0, nullptr, 0);
}

// In batch mode true means only that the setting was collected; its sending is reported by
// FlushParams. Otherwise the value goes out at once as four little-endian bytes.
bool UX930Driver::SetParam(int channel, int parameter, qint32 value) {
    if (mBatchMode) {
        // The parameter goes in the high half and the channel in the low half: parameter 3 on
        // channel 2 gives 196610, sent as bytes 02 00 03 00. A channel outside 0 to 65535 would
        // spill into the parameter number.
        mPendingParams.push_back(qint32(parameter * 65536 + channel));
        mPendingParams.push_back(value);
        return true;
    }
    // What was collected goes first, so the device sees the settings in the order made.
    FlushParams();
    quint8 data[4];
    qToLittleEndian<qint32>(value, data);
    return Out(0x61, channel, parameter, data, 4);
}

// The value is 0 after a failed or short reply, which a real setting may be too, so only the
// result tells them apart.
bool UX930Driver::GetParam(int channel, int parameter, qint32 &value) {
    quint8 reply[4] = {};
    int received = 0;
    const bool ok = In(0x61, channel, parameter, reply, 4, &received) && received == 4;
    value = ok ? qFromLittleEndian<qint32>(reply) : 0;
    return ok;
}

bool UX930Driver::FlushParams() {
    if (mPendingParams.empty())
        return true;
    // Two words of four bytes per setting: three settings make 24 bytes.
    QByteArray data(int(mPendingParams.size() * 4), '\0');
    for (size_t i = 0; i < mPendingParams.size(); ++i)
        qToLittleEndian<qint32>(mPendingParams[i], data.data() + 4 * i);
    // Emptied before the request goes out, so a later flush does not send these settings a second
    // time, whatever the result.
    mPendingParams.clear();
    return Out(0x62, 0, 0, data.constData(), data.size());
}

bool UX930Driver::SetAnalogSampleSources(const quint8 *list, int count) {
    return Out(0x65, 0, 0, list, count);
}

bool UX930Driver::CalibrateKQChannels(_AnalogCalData &record) {
    int received = 0;
    // Eight bytes are the two converter words, the least a usable reply must bring.
    return In(0x66, 0, 0, record.mBytes, int(sizeof record.mBytes), &received) && received >= 8;
}

bool UX930Driver::ReadFlashCalData(UX640FlashCalData &record) {
    // Cleared first, so a failed or short read leaves defaults. A record with a wrong magic or
    // length is still filled in, but the result is false.
    record = UX640FlashCalData();
    quint8 bytes[48] = {};
    int received = 0;
    if (!In(0xA1, 0xF000, 0xD41F, bytes, 48, &received) || received != 48)
        return false;
    record.mMagic = qFromLittleEndian<quint32>(bytes);
    record.mLength = qFromLittleEndian<quint32>(bytes + 4);
    memcpy(record.mUnused, bytes + 8, 8);
    double *values[4] = {&record.mMux0Offset, &record.mMux1Offset, &record.mVoutOffset, &record.mIoutOffset};
    for (int i = 0; i < 4; ++i) {
        // The doubles lie at offsets 16, 24, 32 and 40. Each is read as a little-endian integer
        // and its bits copied, which works on hosts of either byte order.
        const quint64 raw = qFromLittleEndian<quint64>(bytes + 16 + 8 * i);
        memcpy(values[i], &raw, 8);
    }
    return record.mMagic == 0xC0EDBABE && record.mLength == 48;
}

quint32 UX930Driver::GetDetectedChannels() {
    qint32 value = 0;
    return GetParam(0, 2, value) ? quint32(value) : 0;
}

bool UX930Driver::GetOutputOvercurrent() {
    qint32 value = 0;
    return GetParam(35, 117, value) && value != 0;
}

// Periods from 1 s up go out in milliseconds as parameter 3, shorter ones in nanoseconds as
// parameter 4: 2.5 s becomes 2500, 0.0001 s becomes 100000. Nanoseconds alone would overflow the
// 32-bit value above about 2.147 s. Adding 0.5 before truncating rounds to the nearest unit.
bool UX930Driver::SetSamplePeriod(int channel, double seconds) {
    if (seconds >= 1.0)
        return SetParam(channel, 3, qint32(std::trunc(seconds * 1000 + 0.5)));
    return SetParam(channel, 4, qint32(std::trunc(seconds * 1e9 + 0.5)));
}

bool UX930Driver::SetSampleOffset(int channel, double seconds) {
    // Whole microseconds; lround also rounds negative offsets to the nearest, so -0.0015 s gives
    // -1500.
    return SetParam(channel, 17, qint32(std::lround(seconds * 1e6)));
}

quint32 UX930Driver::PhaseWord(qint64 millidegrees) {
    const qint64 r = millidegrees % 360000; // the sign of the dividend, as the device's firmware expects
    // Makes the lag a value from 0 to 359999, with 0 staying 0 rather than a full turn. The factor
    // is 2^32 / 360000, so a turn spans the 32-bit range: 90000 gives 270000 and the word
    // 3221225471, just under three quarters; -90000 gives 90000 and 1073741823.
    const qint64 n = r > 0 ? 360000 - r : -r;
    return quint32(qint64(std::trunc(double(n) * 11930.46471)) & 0xFFFFFFFF);
}

bool UX930Driver::SetOutputPhase(int channel, qint64 millidegrees) {
    return SetParam(channel, 118, qint32(PhaseWord(millidegrees)));
}

// --- Memory, flash and FPGA ----------------------------------------------------------------------

bool UX930Driver::WriteMemory(quint32 address, const void *data, int length) {
    // The address is split over the two 16-bit fields, low half first: 0x00123456 travels as value
    // 0x3456 and index 0x0012. AllocMemory splits its size the same way.
    return Out(0xA0, int(address & 0xFFFF), int(address >> 16), data, length);
}

quint32 UX930Driver::AllocMemory(quint32 size) {
    quint8 reply[4] = {};
    int received = 0;
    if (!In(0xA3, int(size & 0xFFFF), int(size >> 16), reply, 4, &received) || received != 4)
        return 0;
    return qFromLittleEndian<quint32>(reply);
}

bool UX930Driver::CopyRamToSerialFlash(quint32 a, quint32 b, quint32 c, quint32 d) {
    quint8 data[16];
    qToLittleEndian<quint32>(a, data);
    qToLittleEndian<quint32>(b, data + 4);
    qToLittleEndian<quint32>(c, data + 8);
    qToLittleEndian<quint32>(d, data + 12);
    return Out(0xA2, 0, 0, data, 16);
}

bool UX930Driver::ReconfigureFpga() {
    return Out(0xA5, 0, 0, nullptr, 0);
}

bool UX930Driver::GetFirmwareVersion(int &major, int &minor, int &build) {
    qint8 reply[3] = {};
    int received = 0;
    const bool ok = In(0xF2, 0, 0, reply, 3, &received) && received == 3;
    // Written even when the request fails, so the numbers count only if the result is true. The
    // bytes are signed: 0xFF reads as -1.
    major = reply[0];
    minor = reply[1];
    build = reply[2];
    return ok;
}

// --- Sampling ------------------------------------------------------------------------------------

void UX930Driver::Wake() {
    {
        std::scoped_lock lock(mWakeMutex);
        // The flag remembers a wake-up that comes while the thread is not waiting; a bare notify
        // would be lost then.
        mWakePending = true;
    }
    mWakeCondition.notify_one();
}

void UX930Driver::StartSampleThread() {
    if (mThread && mThread->isRunning())
        return;
    {
        std::scoped_lock lock(mQueueMutex);
        mQueue->Clear();
    }
    mExitRequested.store(false);
    mStopRequested.store(false);
    if (!mThread)
        mThread = std::make_unique<UX930Thread>(this);
    mThread->start(QThread::InheritPriority);
}

bool UX930Driver::StartSampling(int argument) {
    UsbDriver *usb = mUsb.load();
    // A halted endpoint refuses transfers, so a stall left from before would fail the first read.
    usb->ClearEpStall(StreamEndpoint);
    {
        std::scoped_lock lock(mQueueMutex);
        // Bytes left from an earlier run would otherwise be taken for the start of this stream.
        mQueue->Clear();
    }
    Out(0x82, argument, 0, nullptr, 0);
    mStopRequested.store(false);
    mOverflow.store(false);
    mReadError.store(false);
    // Set after the other flags: the thread starts reading as soon as it sees this one, and a
    // stale stop request would let an empty read end the run.
    mSampling.store(true);
    Wake();
    // False here if the thread's first read has already failed.
    return mSampling.load();
}

void UX930Driver::SetDrainTimeout(int ms) {
    sDrainTimeoutMs.store(ms);
}

bool UX930Driver::StopSampling() {
    Out(0x83, 0, 0, nullptr, 0);
    if (mSampling.load()) {
        {
            std::scoped_lock lock(mDrainMutex);
            // Reset before the stop is requested: an old confirmation cannot end the wait, and the
            // new one cannot be wiped out.
            mDrained = false;
        }
        mStopRequested.store(true);
        Wake();
        std::unique_lock lock(mDrainMutex);
        mDrainCondition.wait_for(lock, std::chrono::milliseconds(sDrainTimeoutMs.load()),
                                 [this] { return mDrained || !mSampling.load(); });
    }
    // The thread clears this after an empty read but not after a failed one, so it is cleared here
    // too.
    mStopRequested.store(false);
    std::scoped_lock lock(mQueueMutex);
    mQueue->Clear();
    return true;
}

bool UX930Driver::GetSampleData(void *buffer, long length, long *received) {
    long removed = 0;
    {
        std::scoped_lock lock(mQueueMutex);
        mQueue->Remove(buffer, length, &removed, 1);
    }
    if (received)
        *received = removed;
    // An empty poll during sampling is still true, with 0 received. After the end, the bytes left
    // in the queue come out first.
    return removed > 0 || mSampling.load();
}

long UX930Driver::GetQueuedCount() const {
    std::scoped_lock lock(mQueueMutex);
    return mQueue->GetCount();
}

void UX930Driver::SampleThread() {
    std::vector<quint8> buffer(ReadSize);
    // A full read leaves more waiting on the device: reading it at once, rather than one buffer
    // per pause, keeps a fast stream from backing up into the device's own memory.
    bool moreWaiting = false;
    while (!mExitRequested.load()) {
        // The flag is taken and cleared in one step, so each full read saves one pause. At one
        // 16384-byte buffer per 10 ms pause, the stream could not pass about 1.6 MB/s.
        if (std::exchange(moreWaiting, false) && mSampling.load() && !mStopRequested.load()) {
            std::scoped_lock lock(mWakeMutex);
            mWakePending = false;
        } else {
            const auto wait = std::chrono::milliseconds(mSampling.load() ? mPollPeriod.load() : 5000);
            std::unique_lock lock(mWakeMutex);
            mWakeCondition.wait_for(lock, wait, [this] { return mWakePending; });
            mWakePending = false;
        }
        if (mExitRequested.load())
            break;
        if (!mSampling.load())
            continue;
        int received = 0;
        // No lock is held here, so the poller can empty the queue while the read blocks.
        const bool ok = mUsb.load()->BulkReadRequest(StreamEndpoint, buffer.data(), ReadSize, &received);
        // After a stop request, a read that brings nothing marks the end of the stream, even if it
        // failed, as on a time-out; no read error is noted then.
        if (mStopRequested.load() && received == 0) {
            {
                std::scoped_lock lock(mDrainMutex);
                mStopRequested.store(false);
                mSampling.store(false);
                mDrained = true;
            }
            mDrainCondition.notify_all();
            continue;
        }
        moreWaiting = ok && received == ReadSize;
        if (ok && received > 0 && !mOverflow.load()) {
            std::scoped_lock lock(mQueueMutex);
            // The limit is 262144 - 21 = 262123 bytes. With nobody polling, 15 full reads (245760
            // bytes) fit and the sixteenth overflows.
            if (mQueue->GetCount() + received > QueueCapacity - QueueReserve) {
                // The poller fell behind: the rest of the stream is read and dropped until it ends.
                mStopRequested.store(true);
                // The buffer is dropped whole, so the queue holds an unbroken start of the stream.
                // The flag stays up until the next StartSampling.
                mOverflow.store(true);
            } else {
                mQueue->Add(buffer.data(), received, nullptr);
            }
        }
        if (!ok) {
            qDebug() << "Sample thread bulk read error\n";
            {
                std::scoped_lock lock(mDrainMutex);
                // Set before sampling goes off, so a poller that sees the end can also see its
                // cause. The mutex keeps a waiting StopSampling from missing the change.
                mReadError.store(true);
                mSampling.store(false);
            }
            mDrainCondition.notify_all();
        }
    }
    // The last step under the lock the destructor takes after the wait: everything above is
    // ordered before the teardown, as the thread checker sees it.
    std::scoped_lock ended(mWakeMutex);
}
