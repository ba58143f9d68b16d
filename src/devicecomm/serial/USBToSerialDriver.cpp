#include "devicecomm/serial/USBToSerialDriver.h"

#include "devicecomm/usb/UsbDriver.h"

#include <QDebug>

#include <chrono>
#include <thread>
#include <vector>

namespace {

constexpr int sRestartRequest = 0x10;
constexpr int sBaudRequest = 0x11;
constexpr int sDivisorRequest = 0x12;
constexpr int sAfterFlowRequest = 0x13;
constexpr int sFlowRequest = 0x16;
constexpr int sQueueStatsRequest = 0x17;
constexpr int sPurgeRequest = 0x19;
// A caller that runs into this limit goes on without the queue: QueuedCount answers 0, ReadData
// returns no bytes and the thread drops its block.
constexpr auto sQueueLockLimit = std::chrono::milliseconds(1000);

// Takes the queue within the limit. Tried in short steps rather than with a timed lock: the
// thread checker does not see a timed lock taken, and would call every access under it a race.
std::unique_lock<std::mutex> LockWithin(std::mutex &mutex) {
    std::unique_lock<std::mutex> locker(mutex, std::try_to_lock);
    const auto deadline = std::chrono::steady_clock::now() + sQueueLockLimit;
    while (!locker.owns_lock() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        locker.try_lock();
    }
    // May be returned without the mutex, so callers have to check owns_lock() before touching the
    // queue.
    return locker;
}

// Stands in while no device is attached: every request fails, nothing is touched.
UsbDriver &DetachedDriver() {
    static UsbDriver driver;
    return driver;
}

} // namespace

USBToSerialDriver::USBToSerialDriver(bool startThread) : mDriver(&DetachedDriver()) {
    if (startThread) {
        // Set before the start, so that a KillThread right afterwards does not take the thread for
        // ended.
        mRunning = true;
        start(QThread::HighPriority);
    }
}

USBToSerialDriver::~USBToSerialDriver() {
    if (!KillThread())
        qWarning() << "USB-to-serial data thread is slow to end; waiting for it";
    wait(); // a QThread must not go while its thread runs
}

UsbDriver *USBToSerialDriver::GetUsbDriver() const {
    return mAttached.load() ? mDriver.load() : nullptr;
}

// A null argument changes nothing, also when a driver is already attached.
bool USBToSerialDriver::SetUsbDriver(UsbDriver *driver) {
    if (!driver)
        return false; // the do-nothing driver stays
    mDriver = driver;
    mTransferDriver = driver->GetTransferDriver();
    // Set last: the data thread tests mAttached before it loads mTransferDriver, so it cannot pick
    // up a driver that is not there yet.
    mAttached = true;
    return true;
}

bool USBToSerialDriver::Request(int request, int value) {
    return mDriver.load()->VendorRequestOut(request, value, 0, nullptr, 0);
}

bool USBToSerialDriver::SetFlowControl(bool rts, bool cts) {
    qDebug("Set Flow Control: RTS=%d, CTS=%d", rts ? 1 : 0, cts ? 1 : 0);
    // RTS is bit 0 and CTS bit 1: RTS alone sends 1, both send 3.
    return Request(sFlowRequest, (rts ? 1 : 0) + 2 * (cts ? 1 : 0));
}

bool USBToSerialDriver::SetBaudRate(int baudRate) {
    qDebug("Set Baud Rate: %d", baudRate);
    return Request(sBaudRequest, baudRate);
}

bool USBToSerialDriver::SetBrgDiv(int divisor) {
    qDebug("Set BRG Divisor: %d", divisor);
    return Request(sDivisorRequest, divisor);
}

// Parity, data bits and stop bits are ignored. The steps run in a fixed order, and the first
// failure ends them before the queue is emptied or the restart request is sent.
bool USBToSerialDriver::SetParams(int baudRate, Parity, int, int) {
    if (baudRate <= 0)
        return false; // no divisor exists for it
    bool ok = SetFlowControl(true, false);
    if (ok)
        ok = Request(sAfterFlowRequest, 1);
    if (!ok)
        return false;
    if (baudRate == 9600 || baudRate == 19200 || baudRate == 38400)
        ok = SetBaudRate(baudRate);
    else
        ok = SetBrgDiv(750000 / baudRate);
    if (!ok)
        return false;
    // Drops bytes received under the previous setting before the restart request goes out.
    EmptyQueue();
    return Request(sRestartRequest, 0);
}

// Both counts arrive low byte first: bytes 5, 1, 0, 2 give 261 and 512. A short answer still
// returns true but leaves the outputs as they were, so callers should preset them.
bool USBToSerialDriver::GetQueueStats(long *first, long *second) {
    unsigned char counts[4] = {};
    int transferred = 0;
    const bool ok = mDriver.load()->VendorRequestIn(sQueueStatsRequest, 0, 0, counts, 4, &transferred);
    if (ok && transferred == 4) {
        if (second)
            *second = counts[2] | counts[3] << 8;
        if (first)
            *first = counts[0] | counts[1] << 8;
    }
    return ok;
}

// Asks at most ten times, without a pause, and then gives up, so output may still be pending on
// return.
void USBToSerialDriver::FlushOutput() {
    for (int i = 0; i < 10; ++i) {
        long pending = 0;
        if (!GetQueueStats(nullptr, &pending) || pending == 0)
            return;
    }
}

void USBToSerialDriver::PurgeInput() {
    Request(sPurgeRequest, 1);
    // The local queue is emptied after the device request, so a block queued in the meantime goes
    // too.
    EmptyQueue();
    mOverflow = false;
}

void USBToSerialDriver::PurgeOutput() {
    Request(sPurgeRequest, 2);
}

long USBToSerialDriver::QueuedCount() {
    std::unique_lock<std::mutex> locker = LockWithin(mQueueMutex);
    return locker.owns_lock() ? mQueue.GetCount() : 0;
}

// Waits for the mutex without a limit, unlike the other users of the queue.
void USBToSerialDriver::EmptyQueue() {
    std::scoped_lock locker(mQueueMutex);
    mQueue.Clear();
}

bool USBToSerialDriver::ReadData(void *buffer, int size, int *count, int timeoutMs) {
    int local = 0;
    int &taken = count ? *count : local;
    taken = 0;
    if (size < 0 || (size > 0 && !buffer))
        return false;
    // The overflow is reported only once the bytes queued before it have been read. That one
    // failing read clears the flag, and the thread starts queueing again.
    if (mOverflow.load() && QueuedCount() == 0) {
        qDebug() << "ReadData failed due to overflow";
        mOverflow = false;
        return false;
    }
    if (timeoutMs > 0 && QueuedCount() < size) {
        std::unique_lock<std::mutex> locker(mDataMutex);
        // The thread compares the queue with this size and sets it to 0 when enough has arrived.
        // There is one such field, so it serves one waiting reader at a time. After a timeout the
        // read goes on with whatever is queued.
        mAwaited = size;
        mDataReady.wait_for(locker, std::chrono::milliseconds(timeoutMs), [&] {
            // The count too: a block may have landed between the check above and the wait.
            return mAwaited.load() == 0 || QueuedCount() >= size;
        });
        mAwaited = 0;
    }
    std::unique_lock<std::mutex> locker = LockWithin(mQueueMutex);
    if (!locker.owns_lock())
        return true; // nothing taken: the count says 0
    long removed = 0;
    if (size > 0)
        mQueue.Remove(buffer, size, &removed, 1);
    taken = static_cast<int>(removed);
    return true;
}

bool USBToSerialDriver::WriteData(const void *data, int size) {
    {
        std::scoped_lock locker(mWakeMutex);
        // Wakes the data thread from its idle pause before sending, so it can already be reading
        // when the device answers. The flag is set under the mutex so that the wake-up is not
        // lost.
        mWoken = true;
    }
    mWake.notify_all();
    int transferred = 0;
    return mDriver.load()->BulkWriteRequest(OutEndpoint, data, size, &transferred);
}

// Returns false if the thread is still running after 5 seconds; the object must then be kept until
// wait() returns.
bool USBToSerialDriver::KillThread() {
    {
        std::scoped_lock locker(mWakeMutex);
        mStop = true;
        mWoken = true;
    }
    mWake.notify_all();
    Request(sRestartRequest, 0);
    std::unique_lock<std::mutex> locker(mEndedMutex);
    return mEnded.wait_for(locker, std::chrono::milliseconds(5000), [this] { return !mRunning.load(); });
}

void USBToSerialDriver::run() {
    std::vector<unsigned char> block(BlockSize);
    int idleReads = 0;
    while (!mStop.load()) {
        // Eleven reads in a row without data bring the count above 10; from then on a pause of up
        // to 100 ms precedes each read until data resets it. Without a driver the loop only pauses
        // here.
        if (idleReads > 10 || !mAttached.load()) {
            std::unique_lock<std::mutex> locker(mWakeMutex);
            mWake.wait_for(locker, std::chrono::milliseconds(100), [this] { return mWoken || mStop.load(); });
            mWoken = false;
            if (!mAttached.load() || mStop.load())
                continue;
        }
        UsbDriver *transfer = mTransferDriver.load();
        int received = 0;
        const bool ok = transfer->BulkReadRequest(InEndpoint, block.data(), BlockSize, &received);
        if (mOverflow.load())
            continue; // everything is dropped until a reader has seen the overflow
        ++idleReads;
        if (ok) {
            if (received > 0)
                idleReads = 0;
            std::unique_lock<std::mutex> locker = LockWithin(mQueueMutex);
            if (locker.owns_lock() && received > 0) {
                // A block is queued whole or not at all; one that fills the queue exactly to
                // QueueLimit still fits.
                if (mQueue.GetCount() + received > QueueLimit) {
                    qDebug() << "UsbToSerial Data thread overflow";
                    mOverflow = true;
                } else {
                    mQueue.Add(block.data(), received, nullptr);
                }
            }
        } else {
            // A failed read also counts as idle, so a lasting failure is retried at the slower
            // pace instead of in a tight loop.
            transfer->ClearEpStall(InEndpoint);
        }
        const qint64 awaited = mAwaited.load();
        // The queue lock was released with the block above, which keeps to the lock order ReadData
        // relies on.
        if (awaited > 0 && QueuedCount() >= awaited) {
            {
                // Cleared under the reader's mutex; otherwise the notification could fall between
                // the reader's test and its sleep and be missed.
                std::scoped_lock locker(mDataMutex);
                mAwaited = 0;
            }
            mDataReady.notify_all();
        }
    }
    {
        std::scoped_lock locker(mEndedMutex);
        mRunning = false;
        // Under the mutex: once the waiter holds it again this object may be destroyed.
        mEnded.notify_all();
    }
}
