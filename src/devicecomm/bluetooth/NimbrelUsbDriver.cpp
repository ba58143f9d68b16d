/*
 * Carries vendor requests over a serial port by wrapping each in a checksummed packet, and turns
 * the bytes coming back into answers and queued bulk data. A caller fills in the pending-response
 * fields, writes through SendVendorRequest and sleeps in WaitForResponse. Meanwhile the receive
 * thread reads the port, Assemble rebuilds packets byte by byte, and DispatchTunnelled fills the
 * caller's buffer and wakes it. mRequestLock admits one vendor request at a time, which is why a
 * single set of response fields is enough. A failed write, a timeout or a bad checksum closes the
 * port.
 */
#include "devicecomm/bluetooth/NimbrelUsbDriver.h"

#include "devicecomm/bluetooth/IBTScanner.h"
#include "devicecomm/serial/ISerialPort.h"

#include "base/io/CQueue.h"
#include "base/strings/qHexDump.h"

#include <QDebug>

#include <algorithm>
#include <chrono>
#include <cstring>

std::atomic<bool> NimbrelUsbDriver::logRequests{false};
std::atomic<bool> NimbrelUsbDriver::logIap{false};

namespace {

// Shared by every link of the process, as the device expects one sequence from its host.
std::atomic<int> sTransactionCounter{0};
std::atomic<int> sToggle{0};
std::atomic<unsigned short> sDataRequestCounter{0};
std::atomic<int> sResponseTimeoutMs{NimbrelUsbDriver::DefaultResponseTimeoutMs};

constexpr unsigned char sStartByte = 0x55;
constexpr unsigned char sSignature[] = {0xAF, 0x78, 0xE6};
constexpr int sPacketSize = 8192;
constexpr int sSendBufferSize = 8292;
constexpr int sReadSize = 8192;

// Used for the outer iAP fields, while the tunnelled header uses PutLittleEndian: 0x1234 is stored
// here as 12 34 and there as 34 12. Both keep only the low 16 bits, so transaction 65536 goes out
// as 0.
void PutBigEndian(unsigned char *at, int value) {
    at[0] = static_cast<unsigned char>((value >> 8) & 0xFF);
    at[1] = static_cast<unsigned char>(value & 0xFF);
}

void PutLittleEndian(unsigned char *at, int value) {
    at[0] = static_cast<unsigned char>(value & 0xFF);
    at[1] = static_cast<unsigned char>((value >> 8) & 0xFF);
}

unsigned char Sum(const unsigned char *bytes, int count) {
    unsigned sum = 0;
    for (int i = 0; i < count; ++i)
        sum += bytes[i];
    return static_cast<unsigned char>(sum & 0xFF);
}

} // namespace

void NimbrelRecvThread::run() {
    mDriver->RecvThread();
}

NimbrelUsbDriver::NimbrelUsbDriver()
    : mRecvQueue(std::make_unique<CQueue>(QueueCapacity)),
      mSendBuffer(std::make_unique<unsigned char[]>(sSendBufferSize)),
      mPacket(std::make_unique<unsigned char[]>(sPacketSize)) {
    mRecvThread = new NimbrelRecvThread(this);
    // Set before the thread starts, because the thread clears it as its last step; setting it
    // afterwards could overwrite that and leave the destructor spinning. The thread itself starts
    // last, once the queue and buffers it uses exist.
    mReceiving = true;
    mRecvThread->start(QThread::HighPriority);
}

NimbrelUsbDriver::~NimbrelUsbDriver() {
    mStop = true;
    {
        // Both locks are released again before the wait below, since the receive thread needs
        // mPortLock to finish its current turn.
        std::unique_lock<std::mutex> portLocker(mPortLock);
        std::unique_lock<std::mutex> sendLocker(mSendLock);
        if (mPort)
            mPort->ClosePort();
    }
    // The thread idles at 10 ms steps; it is gone before the port and the buffers it reads are.
    if (!mRecvThread->wait(1000)) {
        qWarning() << "Nimbrel receive thread is slow to end; waiting for it";
        mRecvThread->wait();
    }
    // The acquire load pairs with the release store at the end of RecvThread, so everything that
    // thread wrote is visible before its objects are deleted.
    while (mReceiving.load(std::memory_order_acquire))
        QThread::yieldCurrentThread();
    delete mRecvThread;
    std::unique_lock<std::mutex> portLocker(mPortLock);
    std::unique_lock<std::mutex> sendLocker(mSendLock);
    delete mPort;
    mPort = nullptr;
}

void NimbrelUsbDriver::ResetSequence() {
    sTransactionCounter = 0;
    sToggle = 0;
    sDataRequestCounter = 0;
}

void NimbrelUsbDriver::SetResponseTimeout(int milliseconds) {
    sResponseTimeoutMs = milliseconds > 0 ? milliseconds : DefaultResponseTimeoutMs;
}

QString NimbrelUsbDriver::GetPortName() {
    std::unique_lock<std::mutex> locker(mPortLock);
    return mPort ? mPort->GetPortName() : QString();
}

bool NimbrelUsbDriver::IsPortOpen() {
    std::unique_lock<std::mutex> locker(mPortLock);
    return mPort && mPort->IsPortOpen();
}

void NimbrelUsbDriver::ClosePortLocked() {
    if (mPort)
        mPort->ClosePort();
}

// The port object is created once and reused by later calls, which close and reopen it. mPortLock
// is dropped before the product id is asked for, because the request path may take it again to
// close the port and a std::mutex is not recursive.
bool NimbrelUsbDriver::Connect(const QString &name) {
    {
        std::unique_lock<std::mutex> locker(mPortLock);
        if (!mPort) {
            IBTScanner *scanner = IBTScanner::GetInstance();
            ISerialPort *port = scanner ? scanner->CreateSerialPort() : nullptr;
            if (!port)
                return false;
            // SendVendorRequest reads mPort under mSendLock alone, so the pointer is published
            // under that lock too, taken in the order mPortLock, then mSendLock.
            std::unique_lock<std::mutex> sendLocker(mSendLock);
            mPort = port;
        }
        mPort->ClosePort();
        if (!mPort->OpenPort(name))
            return false;
    }
    int productID = GetFauxUsbProductID();
    // With no id known from the other lookup, the device is probed: at least one byte in answer to
    // request 0xF2 makes it product 11. Otherwise the port is closed, which makes the final
    // IsPortOpen return false.
    if (productID < 0) {
        unsigned char answer[64];
        int count = 0;
        if (VendorRequestIn(0xF2, 0, 0, answer, sizeof answer, &count) && count >= 1) {
            productID = 11;
        } else {
            std::unique_lock<std::mutex> locker(mPortLock);
            ClosePortLocked();
        }
    }
    mProductID = productID;
    return IsPortOpen();
}

bool NimbrelUsbDriver::SendVendorRequest(bool in, int request, int value, int index, const void *data, int length) {
    if (request == 0xF0 || length < 0 || length > MaxDataLength || (!in && length > 0 && !data))
        return false;
    // Only mSendLock is held for the write, so sending does not have to wait for the receive
    // thread, which holds mPortLock while it reads.
    std::unique_lock<std::mutex> sendLocker(mSendLock);
    if (!mPort || !mPort->IsPortOpen())
        return false;

    unsigned char *const packet = mSendBuffer.get();
    const int n = in ? 0 : length;
    // The length counts from packet[4] up to the data checksum: 19 bytes plus the data. With the
    // four bytes before it and the final checksum, the packet is 24 + n bytes, so 8192 data bytes
    // make 8216, within the send buffer.
    const int total = 19 + n;
    packet[0] = sStartByte;
    packet[1] = 0x00; // three-byte length form
    PutBigEndian(packet + 2, total);
    packet[4] = 0x00; // general lingo
    packet[5] = 0x43; // iPodDataTransfer
    // fetch_add returns the old value, so the first packet after a reset carries transaction 1.
    PutBigEndian(packet + 6, sTransactionCounter.fetch_add(1) + 1);
    PutBigEndian(packet + 8, 0x0001); // session
    std::memcpy(packet + 10, sSignature, sizeof sSignature);
    // Two 16-bit parameters follow the length; bit 6: a request; bit 7: device to host.
    packet[13] = static_cast<unsigned char>(0x42 | (in ? 0x80 : 0x00) | sToggle.fetch_xor(0x10));
    packet[14] = static_cast<unsigned char>(request);
    PutLittleEndian(packet + 15, length);
    PutLittleEndian(packet + 17, value);
    PutLittleEndian(packet + 19, index);
    // Covers the eight header bytes from the flags to the index; the signature is left out.
    packet[21] = Sum(packet + 13, 8);
    if (n > 0)
        std::memcpy(packet + 22, data, static_cast<size_t>(n));
    packet[22 + n] = n > 0 ? Sum(packet + 22, n) : 0;
    // Chosen so that all bytes after the start byte, this one included, add up to 0 modulo 256,
    // which is the test Assemble makes.
    packet[23 + n] = static_cast<unsigned char>((0x100 - Sum(packet + 1, 22 + n)) & 0xFF);

    const int size = total + 5;
    if (logIap) {
        qDebug("Send %d bytes of iAP packet", size);
        qHexDump(packet, size);
    }
    if (mPort->WriteData(packet, size))
        return true;
    qWarning("Serial Write failed: Closing serial port.");
    // The lock order is mPortLock before mSendLock, so the send lock has to go before the port
    // lock is taken; keeping it could deadlock with Connect or the destructor.
    sendLocker.unlock();
    std::unique_lock<std::mutex> portLocker(mPortLock);
    ClosePortLocked();
    return false;
}

bool NimbrelUsbDriver::WaitForResponse() {
    std::unique_lock<std::mutex> locker(mResponseMutex);
    // The predicate is tested before sleeping, so an answer that arrived between the write and
    // this call is not missed. It also absorbs spurious wake-ups.
    const bool answered = mResponseCondition.wait_for(locker, std::chrono::milliseconds(sResponseTimeoutMs.load()),
                                                      [this] { return !mAwaiting; });
    // Nothing is copied into the caller's buffer once it returns.
    mAwaiting = false;
    mPendingRequest = 0;
    mResponseBuffer = nullptr;
    return answered;
}

bool NimbrelUsbDriver::VendorRequestIn(int request, int value, int index, void *buffer, int length, int *count) {
    if (count)
        *count = 0;
    if (!IsTransferAcceptable(buffer, length, true))
        return false;
    std::unique_lock<std::mutex> requestLocker(mRequestLock);
    {
        std::unique_lock<std::mutex> locker(mResponseMutex);
        // The fields are set before the packet is written, since the answer may arrive before
        // SendVendorRequest returns. mResponseLength starts as the buffer's capacity and is
        // replaced by the number of bytes copied.
        mAwaiting = true;
        mPendingRequest = request & 0xFF;
        mResponseBuffer = static_cast<unsigned char *>(buffer);
        mResponseLength = length;
    }
    if (logRequests)
        qDebug("%s", QByteArray(85, '*').constData());
    bool result = SendVendorRequest(true, request, value, index, nullptr, length);
    if (!result) {
        std::unique_lock<std::mutex> locker(mResponseMutex);
        mAwaiting = false;
        mPendingRequest = 0;
        mResponseBuffer = nullptr;
    } else if (!WaitForResponse()) {
        qWarning("VendorRequestIn timed out: Closing serial port.");
        std::unique_lock<std::mutex> portLocker(mPortLock);
        ClosePortLocked();
        result = false;
    }
    int received = 0;
    {
        std::unique_lock<std::mutex> locker(mResponseMutex);
        received = result ? mResponseLength : 0;
    }
    if (count)
        *count = received;
    if (logRequests) {
        qDebug("Vendor Request IN (0x%02x %04x %04x): %d/%d bytes, s=%d", request, value, index, received, length,
               int(result));
        qHexDump(buffer, received);
    }
    return result;
}

bool NimbrelUsbDriver::VendorRequestOut(int request, int value, int index, const void *data, int length) {
    if (!IsTransferAcceptable(data, length, true))
        return false;
    std::unique_lock<std::mutex> requestLocker(mRequestLock);
    {
        std::unique_lock<std::mutex> locker(mResponseMutex);
        mAwaiting = true;
        mPendingRequest = request & 0xFF;
        mResponseBuffer = nullptr;
        mResponseLength = 0;
    }
    // Empties the bulk queue before the request goes out, so later bulk reads do not return data
    // queued earlier.
    if (request == 0x82) {
        std::unique_lock<std::mutex> locker(mQueueLock);
        mRecvQueue->Clear();
    }
    if (logRequests)
        qDebug("%s", QByteArray(85, '*').constData());
    bool result = SendVendorRequest(false, request, value, index, data, length);
    if (!result) {
        std::unique_lock<std::mutex> locker(mResponseMutex);
        mAwaiting = false;
        mPendingRequest = 0;
    } else if (mAcknowledgeOut && !WaitForResponse()) {
        qWarning("VendorRequestOut timed out: Closing serial port.");
        std::unique_lock<std::mutex> portLocker(mPortLock);
        ClosePortLocked();
        result = false;
    }
    if (logRequests) {
        qDebug("Vendor Request OUT (%02x %04x %04x): %d bytes, s=%d", request, value, index, length, int(result));
        qHexDump(data, length);
    }
    return result;
}

// Product 11 is polled: each read becomes vendor request 8 with a running counter as its value.
// For other products the device sends data unasked and this only drains the queue.
bool NimbrelUsbDriver::BulkReadRequest(int, void *buffer, int size, int *count) {
    if (count)
        *count = 0;
    if (!IsTransferAcceptable(buffer, size, false))
        return false;
    // The cast keeps the counter in 16 bits, the width of the request's value field: 65535 is
    // followed by 0.
    const int counter = static_cast<unsigned short>(sDataRequestCounter.fetch_add(1) + 1);
    int delivered = 0;
    bool result = false;
    if (GetProductID() == 11) {
        if (logRequests)
            qDebug("Data Request %d", counter);
        result = VendorRequestIn(8, counter, 0, buffer, size, &delivered);
        if (logRequests)
            qDebug("Data Reply %d: %d/%d bytes, s=%d", counter, delivered, size, int(result));
    } else {
        long removed = 0;
        {
            std::unique_lock<std::mutex> locker(mQueueLock);
            mRecvQueue->Remove(buffer, size, &removed, 1);
        }
        delivered = static_cast<int>(removed);
        // An empty queue on an open port is a success with zero bytes. After the port has closed,
        // data still queued is delivered before reads begin to fail.
        result = IsPortOpen() || delivered > 0;
    }
    if (count)
        *count = delivered;
    if (logRequests) {
        qDebug("Data Request: %d/%d bytes, s=%d", delivered, size, int(result));
        qHexDump(buffer, delivered);
    }
    return result;
}

void NimbrelUsbDriver::RecvThread() {
    std::unique_ptr<unsigned char[]> readBuffer = std::make_unique<unsigned char[]>(sReadSize);
    while (!mStop) {
        int count = 0;
        bool open = false;
        {
            // The lock covers only the read. Assemble runs without it, because a checksum failure
            // there takes mPortLock itself.
            std::unique_lock<std::mutex> locker(mPortLock);
            if (mPort && mPort->IsPortOpen()) {
                open = true;
                if (!mPort->ReadData(readBuffer.get(), sReadSize, &count, 0)) {
                    qWarning("Serial Read failed: Closing serial port.");
                    ClosePortLocked();
                    mStop = true;
                    break;
                }
            }
        }
        if (!open || count <= 0) {
            QThread::msleep(10);
            continue;
        }
        for (int i = 0; i < count && !mStop; ++i)
            Assemble(readBuffer[i]);
    }
    mReceiving.store(false, std::memory_order_release);
}

// Takes one byte at a time and keeps its state between calls, so a packet may be split across
// reads in any way. mSum leaves out the start byte, and mExpected stays 0 until the length is
// known.
void NimbrelUsbDriver::Assemble(unsigned char byte) {
    unsigned char *const packet = mPacket.get();
    if (mPosition == 0) {
        if (byte != sStartByte)
            return; // outside a packet
        packet[0] = byte;
        mPosition = 1;
        mExpected = 0;
        mSum = 0;
        return;
    }
    packet[mPosition++] = byte;
    mSum += byte;
    // A nonzero second byte is the length itself: 4 gives 7 bytes in all, with the start, length
    // and checksum bytes added. Zero announces a two-byte length, whose overhead is five bytes.
    if (mPosition == 2 && byte != 0)
        mExpected = byte + 3; // short form
    else if (mPosition == 4 && packet[1] == 0)
        mExpected = (packet[2] << 8 | packet[3]) + 5;
    // Checked after every stored byte, before the completion test, so the index stays inside the
    // 8192-byte buffer.
    if (mPosition > 8190 || mExpected > sPacketSize) {
        qWarning("iAP Packet count too large: %d", std::max(mPosition, mExpected));
        mPosition = 0;
        return;
    }
    if (mExpected == 0 || mPosition < mExpected || mPosition < 4)
        return;
    const int total = mPosition;
    mPosition = 0;
    if (logIap) {
        qDebug("Recvd %d bytes of iAP packet", total);
        qHexDump(packet, total);
    }
    if ((mSum & 0xFF) != 0) {
        qWarning("Recv IAP Checksum Failed\r\n");
        std::unique_lock<std::mutex> locker(mPortLock);
        ClosePortLocked();
        return;
    }
    Dispatch(packet, total);
}

void NimbrelUsbDriver::Dispatch(const unsigned char *packet, int total) {
    const bool shortForm = packet[1] != 0;
    const int commandAt = shortForm ? 3 : 5;
    // The message follows the lingo, the command and two 16-bit fields, transaction and session;
    // the long form shifts everything by two bytes.
    const int messageAt = shortForm ? 8 : 10;
    if (commandAt >= total)
        return;
    const unsigned char command = packet[commandAt];
    if (command == 0x38)
        return;
    if (command != 0x42) {
        qWarning("Unexpected iAP packet: %02x", command);
        return;
    }
    // The tunnelled message ends before the iAP checksum.
    DispatchTunnelled(packet + messageAt, std::max(0, total - 1 - messageAt));
}

void NimbrelUsbDriver::DispatchTunnelled(const unsigned char *message, int size) {
    if (size < 7 || std::memcmp(message, sSignature, sizeof sSignature) != 0) {
        qWarning("Invalid Orvek packet header");
        return;
    }
    const unsigned char flags = message[3];
    const unsigned char request = message[4];
    const int length = message[5] | message[6] << 8;
    // Signature, flags, request, length, the 16-bit parameters and the header checksum; the data
    // checksum follows the data. Only the bytes present are taken.
    const int dataAt = 8 + 2 * (flags & 7);
    const int present = std::max(0, size - 1 - dataAt);
    const int taken = std::min(length, present);
    // Clamped to the message end, so the pointer stays within the packet even when the announced
    // parameters run past it; taken is then 0.
    const unsigned char *data = message + std::min(dataAt, size);

    // Bit 6 marks a request coming from the device rather than an answer. Request 8 delivers bulk
    // data, which waits in the queue for BulkReadRequest.
    if (flags & 0x40) {
        if (request == 8) {
            std::unique_lock<std::mutex> locker(mQueueLock);
            mRecvQueue->Add(const_cast<unsigned char *>(data), taken, nullptr);
        } else {
            qWarning("Unexpected Orvek request packet: %02x", request);
        }
        return;
    }
    // The copy is made under the mutex, so WaitForResponse cannot time out and give the buffer
    // back to its caller halfway. Answers are matched by request code alone; the transaction
    // number is not compared.
    std::unique_lock<std::mutex> locker(mResponseMutex);
    if (mAwaiting && mPendingRequest == request) {
        const int copied = std::min(taken, mResponseLength);
        if (mResponseBuffer && copied > 0)
            std::memcpy(mResponseBuffer, data, static_cast<size_t>(copied));
        mResponseLength = mResponseBuffer ? copied : 0;
        mAwaiting = false;
        mPendingRequest = 0;
        mResponseCondition.notify_all();
    } else {
        qWarning("Invalid Orvek packet response:L %02x|%02x", mPendingRequest, request);
    }
}
