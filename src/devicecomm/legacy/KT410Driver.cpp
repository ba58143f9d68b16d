/*
 * Builds the KT410's signal output and identification commands as 6-byte blocks and carries them
 * over USB or a serial line. On USB a block becomes a vendor request, and a thread owned by the
 * driver moves the sample stream into a queue that GetSampleData empties; start and stop blocks
 * also steer that thread through atomic flags and a wake condition. On the serial line there is no
 * thread, and the caller reads samples straight from the port. In both transports the sampling
 * state follows the start and stop blocks, so these have to pass through Send410Request.
 */
#include "devicecomm/legacy/KT410Driver.h"

#include "devicecomm/legacy/SerialReads.h"
#include "devicecomm/serial/ISerialPort.h"
#include "devicecomm/usb/UsbDriver.h"

#include <QDebug>

#include <chrono>
#include <cmath>
#include <vector>

namespace {

constexpr unsigned char sStartCommand = 0x02;
constexpr unsigned char sStopCommand = 0x05;
constexpr unsigned char sReadCommand = 0x08;
constexpr unsigned char sSetupCommand = 0x0A;
constexpr unsigned char sInquiryCommand = 0x12;
constexpr int sSampleEndpoint = 0x82;
constexpr int sReadBlock = 2048;

// Truncates toward zero into [low, high]; NaN gives fallback.
int TruncateClamped(double value, int low, int high, int fallback) {
    // NaN fails both comparisons below and would reach the cast, which is undefined for it. The
    // range tests come before the cast for the same reason.
    if (std::isnan(value))
        return fallback;
    if (value <= low)
        return low;
    if (value >= high)
        return high;
    return static_cast<int>(value);
}

// The fields have a fixed width and may lack a terminating zero, so the scan stops at length too.
QString AsciiField(const unsigned char *bytes, int length) {
    int end = 0;
    while (end < length && bytes[end] != 0)
        ++end;
    return QString::fromLatin1(reinterpret_cast<const char *>(bytes), end).trimmed();
}

} // namespace

// For commands without data. On the serial line no status byte is read for these, so success means
// only that the block was written.
bool KT410Driver::SendCommand(const unsigned char cdb[6]) {
    return Send410Request(cdb, true, nullptr, 0, nullptr, 0);
}

bool KT410Driver::SetOutputWaveform(KT410WaveType wave) {
    const unsigned char cdb[6] = {0x0F, static_cast<unsigned char>(wave), 0, 0, 0, 0};
    return SendCommand(cdb);
}

// 1000 Hz is 1000000 mHz or 0x000F4240 and gives 0D 00 0F 42 40 00. Fractions of a millihertz are
// cut off, and NaN is sent as 0.
void KT410Driver::FrequencyCommand(double hertz, unsigned char cdb[6]) {
    // Millihertz as a big-endian 32-bit value; beyond its range the nearest end.
    const double millihertz = hertz * 1000.0;
    qint64 v = 0;
    if (!std::isnan(millihertz))
        v = millihertz <= 0 ? 0 : millihertz >= 4294967295.0 ? 4294967295LL : static_cast<qint64>(millihertz);
    const quint32 u = static_cast<quint32>(v);
    cdb[0] = 0x0D;
    cdb[1] = u >> 24 & 0xFF;
    cdb[2] = u >> 16 & 0xFF;
    cdb[3] = u >> 8 & 0xFF;
    cdb[4] = u & 0xFF;
    cdb[5] = 0;
}

bool KT410Driver::SetOutputFrequency(double hertz) {
    unsigned char cdb[6];
    FrequencyCommand(hertz, cdb);
    return SendCommand(cdb);
}

// Scales 0 to 5 volts onto 0 to 4095 and cuts off the fraction: 2.5 V gives 2047.5, so 2047 and
// the bytes 07 FF. Anything above 5 V is sent as 4095, and NaN as 0.
void KT410Driver::ACAmplitudeCommand(double volts, unsigned char cdb[6]) {
    // A negative amplitude is none at all, not full scale.
    const int v = TruncateClamped(volts / 5.0 * 4095.0, 0, 4095, 0);
    cdb[0] = 0x0E;
    cdb[1] = v >> 8 & 0xFF;
    cdb[2] = v & 0xFF;
    cdb[3] = cdb[4] = cdb[5] = 0;
}

bool KT410Driver::SetOutputACAmplitude(double volts) {
    unsigned char cdb[6];
    ACAmplitudeCommand(volts, cdb);
    return SendCommand(cdb);
}

// Sends two's complement, high byte first: 5 V gives -32767 and the bytes 80 01, -5 V gives 7F FF.
// Voltages beyond these are sent as the nearer end, and NaN as 0.
void KT410Driver::DCVoltageCommand(double volts, unsigned char cdb[6]) {
    // The output inverts: a positive voltage is sent as a negative number.
    const int v = TruncateClamped(volts * -32767.0 / 5.0, -32767, 32767, 0);
    const quint16 u = static_cast<quint16>(static_cast<qint16>(v));
    cdb[0] = 0x11;
    cdb[1] = u >> 8 & 0xFF;
    cdb[2] = u & 0xFF;
    cdb[3] = cdb[4] = cdb[5] = 0;
}

bool KT410Driver::SetOutputDCVoltage(double volts) {
    unsigned char cdb[6];
    DCVoltageCommand(volts, cdb);
    return SendCommand(cdb);
}

bool KT410Driver::SetOutputOff() {
    const unsigned char cdb[6] = {0x10, 0, 0, 0, 0, 0};
    return SendCommand(cdb);
}

// The answer holds three fixed fields at bytes 0, 8 and 24, and 28 bytes are needed to cover the
// last. The strings are assigned only after its first letter has been accepted, so a failed
// inquiry leaves them as they were.
bool KT410Driver::Inquiry(QString &first, QString &second, QString &third) {
    const unsigned char cdb[6] = {sInquiryCommand, 0x00, 0x00, 0x00, 0x24, 0x00};
    unsigned char answer[36] = {};
    int transferred = 0;
    if (!Send410Request(cdb, false, answer, 36, &transferred, 500))
        return false;
    if (transferred < 28 || (answer[24] != 'U' && answer[24] != 'D'))
        return false;
    third = AsciiField(answer + 24, 4);
    second = AsciiField(answer + 8, 16);
    first = AsciiField(answer, 8);
    return true;
}

void KT410Thread::run() {
    mDriver->SampleThread();
}

KT410USBDriver::KT410USBDriver(UsbDriver *usb) : mUsb(usb) {
    // Started in the constructor body, when every member the thread uses has been built, whatever
    // its place in the class.
    StartSampleThread();
}

KT410USBDriver::~KT410USBDriver() {
    // The flag is set before the wake-up, so the thread finds it when it leaves a wait that could
    // otherwise last 5 s.
    mQuit = true;
    Wake();
    {
        std::unique_lock<std::mutex> locker(mEndedMutex);
        // The limit decides only whether to warn. Wake cannot interrupt a bulk read, so the thread
        // may outlast it.
        if (!mEnded.wait_for(locker, std::chrono::milliseconds(5000), [this] { return !mThreadRunning; }))
            qWarning() << "KT410 sample thread is slow to end; waiting for it";
    }
    mThread.wait(); // the thread reads through this object: it must be gone first
}

void KT410USBDriver::StartSampleThread() {
    if (mThread.isRunning())
        return;
    mQuit = false;
    mStopRequested = false;
    {
        std::scoped_lock locker(mEndedMutex);
        // Set before the start: if the thread did it, a destructor running early would find false
        // and skip the timed wait.
        mThreadRunning = true;
    }
    mThread.start(QThread::HighPriority);
}

void KT410USBDriver::Wake() {
    {
        std::scoped_lock locker(mWakeMutex);
        // Keeps a wake-up that comes while the thread is not waiting; its next wait then returns
        // at once.
        mWoken = true;
    }
    mWake.notify_all();
}

bool KT410USBDriver::Send410Request(const unsigned char *cdb, bool out, void *data, int length, int *transferred,
                                    int) {
    if (transferred)
        *transferred = 0;
    if (!mUsb || !cdb)
        return false;
    const int request = cdb[0];
    // Bytes 1 and 2 form the value and bytes 3 and 4 the index, low byte first: 0D 00 0F 42 40 00
    // becomes value 0x0F00 and index 0x4042. Byte 5 is not carried.
    const int value = cdb[1] + 256 * cdb[2];
    const int index = cdb[3] + 256 * cdb[4];
    if (length != 0 && !out) {
        // A sample read is answered from the queue and sends nothing to the device.
        if (request == sReadCommand && cdb[1] == 0) {
            long received = 0;
            const bool ok = GetSampleData(data, length, &received);
            if (transferred)
                *transferred = static_cast<int>(received);
            return ok;
        }
        return mUsb->VendorRequestIn(request, value, index, data, length, transferred);
    }
    if (request == sStopCommand) {
        // This only asks: the thread clears mSampling on a later pass, so IsSampling can stay true
        // for a while after the call returns.
        mStopRequested = true;
        Wake();
        return mUsb->VendorRequestOut(request, value, index, data, length);
    }
    if (request == sStartCommand) {
        {
            // Samples left from an earlier run must not be handed out as part of the new one.
            std::scoped_lock locker(mQueueMutex);
            mQueue.Clear();
        }
        mUsb->ClearEpStall(sSampleEndpoint);
        mOverflow = false;
        mReadError = false;
        if (!mUsb->VendorRequestOut(request, value, index, data, length))
            return false;
        mSampling = true;
        mStopRequested = false;
        Wake();
        return true;
    }
    return mUsb->VendorRequestOut(request, value, index, data, length);
}

bool KT410USBDriver::GetSampleData(void *buffer, long length, long *received) {
    long removed = 0;
    if (buffer && length > 0) {
        std::scoped_lock locker(mQueueMutex);
        mQueue.Remove(buffer, length, &removed, 1);
    }
    if (received)
        *received = removed;
    // True while sampling even if nothing was taken. After the run has ended it stays true as long
    // as a call still takes something, so the reader can empty the queue.
    return removed > 0 || mSampling.load();
}

void KT410USBDriver::SampleThread() {
    std::vector<unsigned char> block(sReadBlock);
    while (!mQuit.load()) {
        {
            std::unique_lock<std::mutex> locker(mWakeMutex);
            const auto pause = std::chrono::milliseconds(mSampling.load() ? 10 : 5000);
            mWake.wait_for(locker, pause, [this] { return mWoken; });
            mWoken = false;
        }
        if (mQuit.load())
            break;
        if (mStopRequested.load()) {
            mSampling = false;
            mStopRequested = false;
            continue;
        }
        if (!mSampling.load())
            continue;
        if (!mUsb) {
            mSampling = false;
            mReadError = true;
            continue;
        }
        int received = 0;
        if (!mUsb->BulkReadRequest(sSampleEndpoint, block.data(), sReadBlock, &received)) {
            mSampling = false;
            mReadError = true;
            mUsb->ClearEpStall(sSampleEndpoint);
            continue;
        }
        // A read that succeeds without bytes does not end the run.
        if (received <= 0)
            continue;
        std::scoped_lock locker(mQueueMutex);
        // Keeps 21 bytes free, enough for the 15 marker bytes. At 260075 queued bytes a full block
        // of 2048 just fits and reaches 262123; with one byte more the whole block is dropped.
        if (mQueue.GetCount() + received > QueueCapacity - 21) {
            // What does not fit ends the run; the marker tells the reader why.
            mSampling = false;
            mOverflow = true;
            for (int i = 0; i < 15; ++i)
                mQueue.Add(static_cast<unsigned char>(OverflowMarker));
        } else {
            mQueue.Add(block.data(), received, nullptr);
        }
    }
    {
        std::scoped_lock locker(mEndedMutex);
        mThreadRunning = false;
        // Under the mutex: once the waiter holds it again this object may be destroyed.
        mEnded.notify_all();
    }
}

bool KT410SerialDriver::Connect() {
    if (!mPort)
        return false;
    if (!mPort->SetParams(19200, ISerialPort::NoParity, 8, 1))
        return false;
    QString first, second, third;
    return Inquiry(first, second, third);
}

bool KT410SerialDriver::Send410Request(const unsigned char *cdb, bool out, void *data, int length,
                                       int *transferred, int timeoutMs) {
    if (transferred)
        *transferred = 0;
    if (!mPort || !cdb || length < 0)
        return false;
    if (cdb[0] == sSetupCommand && cdb[1] == 0x80)
        mPort->PurgeInput();
    // The serial firmware knows INQUIRY as the single byte 1.
    static const unsigned char inquiry = 0x01;
    const bool written = cdb[0] == sInquiryCommand ? mPort->WriteData(&inquiry, 1) : mPort->WriteData(cdb, 6);
    if (!written) {
        qDebug("Failed to write CDB 0x%02x\n", cdb[0] == sInquiryCommand ? inquiry : cdb[0]);
        return false;
    }
    mPort->FlushOutput();
    if (data && out && length != 0) {
        if (!mPort->WriteData(data, length)) {
            qDebug("Failed to write 410 data: CDB=0x%02x\n", cdb[0]);
            return false;
        }
        mPort->FlushOutput();
        // Starts as a failure value, since 0 is the only status accepted.
        unsigned char status = 0xFF;
        int count = 0;
        if (!ReadWithin(mPort, &status, 1, &count, timeoutMs) || count != 1 || status != 0) {
            qDebug("Failed to read 410 cmd status: CDB=0x%02x, status=%d\n", cdb[0], count == 1 ? status : -1);
            return false;
        }
    }
    if (data && !out && length != 0) {
        int count = 0;
        const bool ok = ReadWithin(mPort, data, length, &count, timeoutMs);
        if (transferred)
            *transferred = count;
        // A short answer is a failure here, though transferred still tells how much came.
        if (!ok || count != length) {
            qDebug("Failed to read 410 data: CDB=0x%02x\n", cdb[0]);
            return false;
        }
    }
    if (cdb[0] == sStopCommand) {
        mSampling = false;
        // Samples may still be waiting in the input; left there, they would be read as the answer
        // to the next command.
        mPort->PurgeInput();
    } else if (cdb[0] == sStartCommand) {
        mSampling = true;
    }
    QThread::msleep(5);
    return true;
}

bool KT410SerialDriver::GetSampleData(void *buffer, long length, long *received) {
    int count = 0;
    // The cap keeps the cast to int in range where long is wider.
    const bool ok = mPort && buffer && length > 0
                    && mPort->ReadData(buffer, static_cast<int>(qMin<long>(length, 1 << 30)), &count, 0);
    if (received)
        *received = count;
    // The result follows the sampling state and not the count: an empty read during sampling is
    // still a success.
    return ok && mSampling;
}
