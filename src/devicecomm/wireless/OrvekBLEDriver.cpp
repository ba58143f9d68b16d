/*
 * Speaks a command protocol over BLE characteristics, either to a scanned Bluetooth device or to a
 * device object of its own on a borrowed UsbDriver. Command methods hold mCommandMutex while
 * SendGenericData sends; the answer arrives in OnRecvData, which stores it under mResponseMutex
 * and wakes the waiting caller. Sample packets take another path: a sliding window per sensor
 * channel orders and acknowledges them and feeds a decoder, whose output ReadSampleData hands out.
 * Burst transfers move larger buffers as numbered blocks with a mask of those still missing. Where
 * both locks are needed, mCommandMutex is taken first.
 */
#include "devicecomm/wireless/OrvekBLEDriver.h"

#include "devicecomm/ble/BLEDScanner.h"
#include "devicecomm/ble/IBLEScanner.h"
#include "devicecomm/ble/USBBLEDevice.h"
#include "devicecomm/usb/UsbDriver.h"

#include "base/timers/ZHighResolutionTimer.h"

#include <QDebug>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>

namespace {

// Multiplies the waits for responses and burst statuses: at 0.01 a timeout of 1000 ms becomes 10
// ms.
std::atomic<double> sTimeoutScale{1.0};
std::atomic<double (*)()> sClock{nullptr};

double HostNowMs() {
    if (double (*now)() = sClock.load())
        return now();
    static ZHighResolutionTimer timer; // one for the process, as the devices' clocks are kept against it
    Q_UNUSED(timer);
    return ZHighResolutionTimer::GetCurrentTimeInMs();
}

// The complement of the byte sum, cut to 16 bits: for the bytes 1, 2, 3 the sum is 6 and the
// result 0xFFF9.
quint32 Checksum(const quint8 *data, int size) {
    quint32 sum = 0;
    for (int i = 0; i < size; ++i)
        sum += data[i];
    return ~sum & 0xFFFF;
}

// One bit per block, bit 0 for block 0: 3 blocks give 7. The case of 32 is separate because
// shifting a 32-bit value by 32 is undefined.
quint32 FullMask(int blocks) {
    return blocks >= 32 ? 0xFFFFFFFFu : (1u << blocks) - 1;
}

constexpr int sResponseCode = 0xC0;
// Sixteen data bytes with the command code and one leading byte make 18, which fits the 20-byte
// packet that Connect falls back to, so SendGenericData has nothing to cut there.
constexpr int sMaxNvrCount = 16;
constexpr int sMaxSpiCount = 16;
constexpr int sMaxBurstBlock = 144;
constexpr int sMaxProbeCommand = 59;

// Little-endian payload building.
struct Payload {
    QByteArray bytes;
    Payload &U8(int v) {
        bytes.append(char(quint8(v)));
        return *this;
    }
    // Takes the low 16 bits and drops the rest: U16(0x12345) appends 45 23.
    Payload &U16(int v) {
        U8(v);
        return U8(v >> 8);
    }
    Payload &U32(quint32 v) {
        U16(int(v & 0xFFFF));
        return U16(int(v >> 16));
    }
    Payload &U64(quint64 v) {
        U32(quint32(v));
        return U32(quint32(v >> 32));
    }
    // A size of zero or less appends nothing, so a null pointer is fine with it.
    Payload &Bytes(const void *data, int size) {
        if (size > 0)
            bytes.append(static_cast<const char *>(data), size);
        return *this;
    }
};

QString Format(const char *format, int a) {
    return QString::asprintf(format, a);
}

} // namespace

// Takes as much as the reply holds: under 4 bytes nothing changes, from 4 to 9 bytes only the
// first two fields are set, and from 10 bytes on the packet sizes follow and extended packets
// count as supported.
void BleConnectionInfo::Parse(const QByteArray &reply) {
    const auto byte = [&reply](int i) { return int(quint8(reply[i])); };
    if (reply.size() < 4)
        return;
    mFirstFlag = byte(0) != 0;
    mValue24 = byte(1) | byte(2) << 8 | byte(3) << 16;
    if (reply.size() < 10)
        return;
    mMaxRecvPacket = byte(4);
    mMaxSendPacket = byte(5);
    // The interval arrives in steps of 1.25 ms, and the integer division drops the fraction: 24
    // gives 30 ms, 6 gives 7 ms.
    mConnIntervalMs = (byte(6) | byte(7) << 8) * 5 / 4;
    mHeap = byte(8) | byte(9) << 8;
    mExtendedPackets = true;
}

// Each channel slot gets its state here and keeps it, so the other methods need only check the
// index before they dereference.
OrvekBLEDriver::OrvekBLEDriver() {
    for (auto &info : mSensorInfo)
        info = std::make_unique<OrvekBLESensorInfo>();
}

// Takes the device out of the driver under the command lock, waits outside it for deliveries to
// finish, and only then tells the listener that the interface is gone.
OrvekBLEDriver::~OrvekBLEDriver() {
    IBLEDevice *device = nullptr;
    bool ownsDevice = false;
    std::optional<IBLEDevice::CallScope> inUse;
    {
        std::scoped_lock lock(mCommandMutex);
        device = mDevice.exchange(nullptr);
        // A device over USB was created by SetUsbDriver and is deleted here; one from a scanner is
        // only given back.
        ownsDevice = device && mUsbDriver != nullptr;
        mUsbDriver = nullptr;
        // A lost link being reported: that delivery is waited for too, though the device has left
        // mDevice already. Either way its scanner keeps the device until this is done with it.
        if (!device)
            device = mReportingDevice;
        if (device)
            inUse.emplace(*device);
    }
    // Outside the command lock, which a delivery under way may be waiting for (a disconnection is):
    // once detached, no delivery is left inside this driver or about to enter it.
    if (device) {
        device->DetachEventHandler();
        device->mInUse = false;
        // The scope refers to the device, so it has to end before the device can be deleted.
        inUse.reset();
        if (ownsDevice)
            delete device;
    }
    if (IOrvekBLEDriverEvents *listener = mListener.load())
        listener->OnInterfaceRemoved();
}

void OrvekBLEDriver::SetTimeoutScale(double scale) {
    sTimeoutScale.store(scale);
}

void OrvekBLEDriver::SetClock(double (*now)()) {
    sClock.store(now);
}

// Drops the device in use, looks the name up with the platform scanner and then with the dongle,
// connects, turns notifications on and asks for the packet sizes. An empty name only drops the
// present device and returns false. The command lock is held for the lookup and not for the rest,
// because GetBleConnectionInfo takes it itself further down.
bool OrvekBLEDriver::Connect(const QString &name) {
    IBLEDevice *device = nullptr;
    {
        std::scoped_lock lock(mCommandMutex);
        if (mUsbDriver)
            delete mDevice.exchange(nullptr);
        mDevice = nullptr;
        mUsbDriver = nullptr;
        mPortName = name;
        if (name.isEmpty())
            return false;
        if (IBLEScanner *platform = IBLEScanner::GetInstance())
            device = platform->GetBLEDevice(name);
        if (!device)
            if (BLEDScanner *dongle = BLEDScanner::GetInstance())
                device = dongle->GetBLEDevice(name);
        if (!device) {
            qWarning().noquote() << "OrvekBLEDriver failed to find BLE device for " + name;
            return false;
        }
    }
    if (!device->Connect(5000)) {
        device->SetEventHandler(nullptr);
        device->mInUse = false;
        qWarning().noquote() << "OrvekBLEDriver failed to connect to " + name;
        return false;
    }
    {
        // The device is published before the connection info is requested, because SendGenericData
        // sends to whatever mDevice holds.
        std::scoped_lock lock(mCommandMutex);
        mDevice = device;
    }
    device->SetEventHandler(this);
    // Responses come back as notifications on characteristic 3, so these have to be on before the
    // first command that waits for an answer.
    bool enabled = device->EnableNotifications(Characteristic(0, 3), true);
    // The loop steps channel once more after a failure. A failure on channel 0 leaves it at 1 and
    // one on channel 1 leaves it at 2, and both are warned about; a failure on channel 2 leaves it
    // at 3 and passes without a warning, as do those on channels 3 and 4.
    int channel = 1;
    for (; enabled && channel <= 4; ++channel)
        enabled = device->EnableNotifications(Characteristic(channel, 4), true) &&
                  device->EnableNotifications(Characteristic(channel, 3), true);
    if (!enabled && channel <= 2)
        qWarning() << "OrvekBLEDriver could not enable notifications";
    BleConnectionInfo info;
    if (GetBleConnectionInfo(info)) {
        mMaxSendPacket = info.mMaxSendPacket;
        mMaxRecvPacket = info.mMaxRecvPacket;
        mExtendedPackets = info.mExtendedPackets;
    } else {
        // Without an answer the driver stays connected and works with 20-byte packets, the payload
        // that a default BLE connection carries.
        mMaxSendPacket = 20;
        mMaxRecvPacket = 20;
        mExtendedPackets = false;
    }
    qInfo().noquote() << QString::asprintf("BLE Connect: maxSendPkt=%d maxRecvPkt=%d ConnInterval=%dms heap=%d ExtdPkts=%d",
                                           info.mMaxSendPacket, info.mMaxRecvPacket, info.mConnIntervalMs, info.mHeap,
                                           int(info.mExtendedPackets));
    return true;
}

bool OrvekBLEDriver::Disconnect() {
    IBLEDevice *device = mDevice.load();
    return device && device->Disconnect();
}

bool OrvekBLEDriver::IsConnected() {
    return mDevice.load() != nullptr;
}

// The UsbDriver is borrowed and must outlive its use here; the USBBLEDevice built on it belongs to
// this driver. Passing null detaches. Deleting mDevice is right only while mUsbDriver is set,
// since otherwise the device belongs to a scanner.
void OrvekBLEDriver::SetUsbDriver(UsbDriver *usb) {
    std::scoped_lock lock(mCommandMutex);
    // Sent only on detaching, and first, while the old driver is still at hand. Replacing one
    // driver by another does not send it.
    if (!usb && mUsbDriver)
        mUsbDriver->VendorRequestOut(0xFB, 1, 0x3500, nullptr, 0);
    if (mUsbDriver)
        delete mDevice.exchange(nullptr);
    mDevice = nullptr;
    mUsbDriver = nullptr;
    if (!usb)
        return;
    mUsbDriver = usb;
    auto *device = new USBBLEDevice;
    device->SetEventHandler(this);
    device->SetUsbDriver(usb);
    mDevice = device;
    // Goes out last, when the handler, the driver and mDevice are all in place for whatever comes
    // back.
    usb->VendorRequestOut(0xFB, 0, 0x3500, nullptr, 0);
}

int OrvekBLEDriver::GetInterfaceID() {
    IBLEDevice *device = mDevice.load();
    return device ? device->mInterfaceType : 0;
}

void OrvekBLEDriver::SetEventHandler(IOrvekBLEDriverEvents *listener) {
    std::scoped_lock lock(mCommandMutex);
    mListener = listener;
}

// Sends one packet of command code and payload, and with a timeout other than 0 also waits for
// status 0. Callers hold mCommandMutex, because there is only one set of response fields for all
// commands. With a timeout of 0, true says only that the device object took the packet.
bool OrvekBLEDriver::SendGenericData(int channel, int code, const void *data, int size, bool needResponse, int timeoutMs) {
    IBLEDevice *device = mDevice.load();
    if (!device || size < 0 || (size > 0 && !data))
        return false;
    // The code byte counts towards the packet: with a limit of 20, at most 19 payload bytes go and
    // the rest is cut off without an error. Callers with longer data have to split it themselves.
    if (size >= mMaxSendPacket)
        size = mMaxSendPacket - 1;
    QByteArray packet(1, char(quint8(code)));
    if (size > 0)
        packet.append(static_cast<const char *>(data), size);
    {
        // Reset before sending, because the answer may arrive before SendData returns. The status
        // -1 stands for no answer yet, and OnRecvData drops responses to a code other than
        // mPendingCommand.
        std::scoped_lock lock(mResponseMutex);
        mResponseStatus = -1;
        mResponseLength = 0;
        mPendingCommand = code;
    }
    if (!device->SendData(Characteristic(channel, 2), packet.constData(), packet.size(), false)) {
        qWarning().noquote() << QString::asprintf("Failed to send generic data: ch=%d, gcmd=%d, size=%d, needResp=%d", channel,
                                                  code, size, int(needResponse));
        return false;
    }
    if (timeoutMs == 0)
        return true;
    if (!WaitForResponse(timeoutMs)) {
        int status;
        {
            std::scoped_lock lock(mResponseMutex);
            status = mResponseStatus;
        }
        qWarning().noquote() << QString::asprintf("Error %d response to generic BLE cmd 0x%02x", status, code);
        return false;
    }
    return true;
}

// True only for status 0. After false, mResponseStatus tells the two cases apart: still -1 means
// that the time ran out, another value is the status sent by the device.
bool OrvekBLEDriver::WaitForResponse(int timeoutMs) {
    const auto wait = std::chrono::milliseconds(std::max(1, int(timeoutMs * sTimeoutScale.load())));
    std::unique_lock lock(mResponseMutex);
    // The predicate also covers an answer that came before the wait began, as well as spurious
    // wake-ups.
    mResponseCondition.wait_for(lock, wait, [this] { return mResponseStatus != -1; });
    return mResponseStatus == 0;
}

// Touches no response state and takes no command lock, so a delivery can send an acknowledgement
// while another thread waits for the answer to its command.
bool OrvekBLEDriver::SendData(int channel, int characteristic, const void *data, int size, bool needResponse) {
    IBLEDevice *device = mDevice.load();
    if (!device || !device->SendData(Characteristic(channel, characteristic), data, size, false)) {
        qWarning().noquote() << QString::asprintf("Failed to send data: ch=%d, cmd=%d, size=%d, needResp=%d", channel,
                                                  characteristic, size, int(needResponse));
        return false;
    }
    return true;
}

// Takes the command lock although it does not wait: sending changes the pending code, and a
// command waiting on another thread would then have its answer dropped.
bool OrvekBLEDriver::FireAndForget(int channel, int code, const QByteArray &payload) {
    std::scoped_lock lock(mCommandMutex);
    return SendGenericData(channel, code, payload.constData(), payload.size(), false, 0);
}

// The usual path of a command with an answer. It sends without waiting and then waits itself, so
// that it can log the caller's own text with the status and copy the payload. The command lock
// stays held until the reply is copied, so no other command can overwrite the response fields in
// between.
bool OrvekBLEDriver::Command(int channel, int code, const QByteArray &payload, int timeoutMs, const char *errorFormat,
                             QByteArray *reply) {
    std::scoped_lock lock(mCommandMutex);
    if (!SendGenericData(channel, code, payload.constData(), payload.size(), true, 0))
        return false;
    const bool answered = WaitForResponse(timeoutMs);
    // Taken only now because WaitForResponse locks the same mutex itself.
    std::scoped_lock response(mResponseMutex);
    if (!answered) {
        if (errorFormat)
            qWarning().noquote() << Format(errorFormat, mResponseStatus);
        return false;
    }
    if (reply)
        *reply = QByteArray(reinterpret_cast<const char *>(mResponseData), mResponseLength);
    return true;
}

bool OrvekBLEDriver::SendNop() {
    return FireAndForget(0, 0x00, {});
}

// Sensor channels count from 0 for callers and from 1 in the protocol, where channel 0 addresses
// the device as a whole; hence the + 1 here and in the other per-channel commands.
bool OrvekBLEDriver::SetSampleConfig(int channel, quint32 periodUs, int sampleSize, int flag) {
    return FireAndForget(channel + 1, 0x01, Payload().U32(periodUs).U8(sampleSize).U8(flag).bytes);
}

bool OrvekBLEDriver::SetSampleSize(int channel, int size) {
    return FireAndForget(channel + 1, 0x02, Payload().U16(size).bytes);
}

QString OrvekBLEDriver::GetDeviceName(int index) {
    QByteArray reply;
    if (!Command(0, 0x04, Payload().U8(index).bytes, 1000, "Error %d reading device name", &reply))
        return QString();
    // The name ends at the first zero byte, or with the reply if there is none.
    const int zero = reply.indexOf('\0');
    return QString::fromLatin1(zero < 0 ? reply : reply.left(zero));
}

// The size is brought into 0 to 16 rather than refused, so a caller asking for 20 bytes gets at
// most 16.
bool OrvekBLEDriver::ReadOneSample(int channel, void *buffer, int size) {
    size = std::clamp(size, 0, 16);
    QByteArray reply;
    if (!Command(channel + 1, 0x05, Payload().U8(size).bytes, 1000, "Error %d while reading a sample", &reply))
        return false;
    // Never more than arrived: the rest of the caller's buffer stays as it was.
    std::memcpy(buffer, reply.constData(), size_t(std::min<int>(size, reply.size())));
    return true;
}

// The channel states are reset before the command goes out, so that the packets of the new run do
// not meet the sequence numbers or output of the last one. At most 8 values are sent; further ones
// are ignored.
bool OrvekBLEDriver::StartSampling(const quint16 *values, int count) {
    for (auto &info : mSensorInfo)
        info->Reset();
    Payload payload;
    for (int i = 0; i < std::min(count, 8); ++i)
        payload.U16(values[i]);
    return FireAndForget(0, 0x06, payload.bytes);
}

bool OrvekBLEDriver::StopSampling() {
    return FireAndForget(0, 0x07, {});
}

bool OrvekBLEDriver::RequestSensorID(int channel) {
    return FireAndForget(channel + 1, 0x08, {});
}

bool OrvekBLEDriver::EraseFlash(quint32 address, int length, int flags) {
    return Command(0, 0x0D, Payload().U32(address).U16(length).U8(flags).bytes, 5000, "Error %d erasing flash");
}

// The top bit of the first payload byte gives the direction and shares that byte with the region:
// region 1 to RAM is sent as 0x81. On failure, or with a reply under 2 bytes, available becomes 0.
bool OrvekBLEDriver::XferBurstRam(bool toRam, int region, quint32 offset, int size, int *available) {
    QByteArray reply;
    const bool ok = Command(0, 0x0E, Payload().U8((toRam ? 0x80 : 0) | region).U32(offset).U16(size).bytes, 1000,
                            "Error %d reading flash into RAM", &reply);
    if (available)
        *available = ok && reply.size() >= 2 ? int(quint8(reply[0]) | quint8(reply[1]) << 8) : 0;
    return ok;
}

// One exchange of at most 16 bytes each way. A reply shorter than readCount still counts as
// success and leaves the rest of readBuffer unchanged.
bool OrvekBLEDriver::XferSingleQuadrelSpiData(int channel, const void *writeData, int writeCount, void *readBuffer,
                                              int readCount) {
    if (writeCount < 0 || readCount < 0 || writeCount > sMaxSpiCount || readCount > sMaxSpiCount) {
        qWarning().noquote() << QString::asprintf("XferSingleQuadrelSpiData: Rd/Wr count %d/%d is incorrect", readCount, writeCount);
        return false;
    }
    QByteArray reply;
    if (!Command(channel + 1, 0x0F, Payload().U8(readCount).Bytes(writeData, writeCount).bytes, 1000,
                 "Error %d reading Quadrel SPI data", &reply))
        return false;
    if (readBuffer)
        std::memcpy(readBuffer, reply.constData(), size_t(std::min<int>(reply.size(), readCount)));
    return true;
}

// Splits a longer transfer into exchanges of up to 16 bytes. The first one carries both a write
// and a read part, the later ones only one of the two: writing 40 bytes goes as 16, 16 and 8. A
// failure part way leaves the earlier pieces done.
bool OrvekBLEDriver::XferQuadrelSpiData(int channel, const void *writeData, int writeCount, void *readBuffer, int readCount) {
    // The first exchange already reads, so with a longer write the read would come before the
    // remaining bytes were written. Such a combination is refused.
    if (writeCount > sMaxSpiCount && readCount > 0) {
        qWarning().noquote() << QString::asprintf("XferQuadrelSpiData: Write count %d is too long", writeCount);
        return false;
    }
    const auto *write = static_cast<const quint8 *>(writeData);
    auto *read = static_cast<quint8 *>(readBuffer);
    int written = std::min(writeCount, sMaxSpiCount), readSoFar = std::min(readCount, sMaxSpiCount);
    if (!XferSingleQuadrelSpiData(channel, write, written, read, readSoFar))
        return false;
    while (written < writeCount) {
        const int n = std::min(writeCount - written, sMaxSpiCount);
        if (!XferSingleQuadrelSpiData(channel, write + written, n, nullptr, 0))
            return false;
        written += n;
    }
    while (readSoFar < readCount) {
        const int n = std::min(readCount - readSoFar, sMaxSpiCount);
        if (!XferSingleQuadrelSpiData(channel, nullptr, 0, read + readSoFar, n))
            return false;
        readSoFar += n;
    }
    return true;
}

bool OrvekBLEDriver::InstallFirmware(quint32 value) {
    return FireAndForget(0, 0x10, Payload().U32(value).bytes);
}

// Major and minor are the first two reply bytes and the build text follows, up to a zero byte or
// the end. The outputs stay untouched on failure, including a reply of under 2 bytes with status
// 0.
bool OrvekBLEDriver::GetFirmwareVersion(int &major, int &minor, QString *build) {
    QByteArray reply;
    {
        std::scoped_lock lock(mResponseMutex);
        std::memset(mResponseData, 0, sizeof mResponseData);
    }
    const bool ok = Command(0, 0x15, {}, 1000, nullptr, &reply);
    if (!ok || reply.size() < 2) {
        int status;
        {
            std::scoped_lock lock(mResponseMutex);
            status = mResponseStatus;
        }
        qWarning().noquote() << Format("Error %d while getting firmware version", status);
        return false;
    }
    major = quint8(reply[0]);
    minor = quint8(reply[1]);
    if (build) {
        const QByteArray text = reply.mid(2);
        const int zero = text.indexOf('\0');
        *build = QString::fromUtf8(zero < 0 ? text : text.left(zero));
    }
    return true;
}

bool OrvekBLEDriver::RequestBatteryInfo() {
    return FireAndForget(0, 0x18, {});
}

bool OrvekBLEDriver::StartLogging(qint64 startTime, int flag) {
    return Command(0, 0x19, Payload().U64(quint64(startTime)).U8(flag).bytes, 1000, "Error %d while starting logging");
}

bool OrvekBLEDriver::StopLogging() {
    return Command(0, 0x20, {}, 1000, "Error %d while stopping logging");
}

bool OrvekBLEDriver::WriteNVR(int record, const void *data, int count) {
    if (count < 1 || count > sMaxNvrCount || !data) {
        qWarning().noquote() << Format("Invalid count %d while writing NVR", count);
        return false;
    }
    return Command(0, 0x24, Payload().U8(record).Bytes(data, count).bytes, 1000, "Error %d while writing NVR");
}

bool OrvekBLEDriver::ReadNVR(int record, void *buffer, int count, int &actual) {
    if (count < 1 || count > sMaxNvrCount || !buffer) {
        qWarning().noquote() << Format("Invalid count %d while reading NVR", count);
        return false;
    }
    QByteArray reply;
    if (!Command(0, 0x25, Payload().U8(record).U8(count).bytes, 1000, "Error %d while reading NVR", &reply))
        return false;
    // The device may send fewer bytes than asked for; actual tells how many of the buffer are
    // valid, and it is set only on success.
    actual = std::min<int>(count, reply.size());
    std::memcpy(buffer, reply.constData(), size_t(actual));
    return true;
}

bool OrvekBLEDriver::DeleteNVR(int record) {
    return Command(0, 0x26, Payload().U8(record).bytes, 1000, "Error %d while writing NVR");
}

bool OrvekBLEDriver::GetBleConnectionInfo(BleConnectionInfo &info) {
    // Cleared first, so a failed call leaves the default values, which Connect still logs.
    info = BleConnectionInfo();
    QByteArray reply;
    std::scoped_lock lock(mCommandMutex);
    if (!SendGenericData(0, 0x27, nullptr, 0, true, 1000)) {
        std::scoped_lock response(mResponseMutex);
        if (mResponseStatus > 0)
            qWarning().noquote() << Format("Error %d while getting connection info", mResponseStatus);
        return false;
    }
    {
        std::scoped_lock response(mResponseMutex);
        reply = QByteArray(reinterpret_cast<const char *>(mResponseData), mResponseLength);
    }
    info.Parse(reply);
    return true;
}

bool OrvekBLEDriver::SetRange(int channel, int range) {
    return Command(channel + 1, 0x28, Payload().U8(0).U8(0).U8(range).bytes, 1000, "Error %d while calling SetRange");
}

// The flag on this side is set before the command is sent, so ReadSampleData already holds samples
// back when the first packets of the new mode arrive. The flag stays set even if sending fails.
bool OrvekBLEDriver::SetTriggerMode(int channel, int mode, int level, int preSamples, int postSamples) {
    if (channel >= 0 && channel < SensorChannels)
        mSensorInfo[size_t(channel)]->mTriggerMode = mode != 0;
    return FireAndForget(channel + 1, 0x29, Payload().U16(mode).U16(level).U16(preSamples).U16(postSamples).bytes);
}

bool OrvekBLEDriver::IsTriggerMode(int channelIndex) const {
    return channelIndex >= 0 && channelIndex < SensorChannels && mSensorInfo[size_t(channelIndex)]->mTriggerMode;
}

void OrvekBLEDriver::ClearLoggedDataMark() {
    if (IBLEDevice *device = mDevice.load())
        device->mHasLoggedData.store(false);
}

// The buffer serves both ways: the command is read from it and the reply is written over it, up to
// size bytes. A shorter reply leaves the end of the command in place.
bool OrvekBLEDriver::XferAccessoryCmd(void *buffer, int size) {
    QByteArray reply;
    if (!Command(0, 0x2A, Payload().Bytes(buffer, size).bytes, 1000, "Error %d while sending accessory cmd", &reply))
        return false;
    std::memcpy(buffer, reply.constData(), size_t(std::min<int>(size, reply.size())));
    return true;
}

int OrvekBLEDriver::SetAccessoryPort(int port) {
    QByteArray reply;
    if (!Command(0, 0x2B, Payload().U8(port).bytes, 1000, "Error %d while setting accessory port", &reply))
        return -1;
    return reply.isEmpty() ? -1 : int(quint8(reply[0]));
}

// Clears the results of an earlier run before the request is sent. The events themselves arrive
// later through OnRecvSyncEvent, so true means that the device accepted the request and not that
// the offset is known; mTimeOffset stays at -1 until the last event.
bool OrvekBLEDriver::SyncStartSyncEvents(int count, quint32 interval, quint32 flags) {
    const QByteArray payload = Payload().U8(count).U32(interval).U32(flags).bytes;
    // Under the command mutex like every command: a command running beside it would take its
    // response for its own.
    std::scoped_lock lock(mCommandMutex);
    {
        std::scoped_lock response(mResponseMutex);
        mTimeOffset = -1;
        mLargestOffset = 0;
        mSmallestOffset = 1000000;
    }
    return SendGenericData(0, 0x30, payload.constData(), payload.size(), true, 1000);
}

// Each event gives one sample of the difference between device and host clocks, and the largest of
// the series becomes the result. A zero in the second byte marks the last event.
void OrvekBLEDriver::OnRecvSyncEvent(const quint8 *bytes) {
    const quint32 deviceTime = quint32(bytes[2]) | quint32(bytes[3]) << 8 | quint32(bytes[4]) << 16 | quint32(bytes[5]) << 24;
    const quint32 deviceMs = deviceTime / 100;
    const auto hostMs = quint32(quint64(qint64(std::floor(HostNowMs() + 0.5))));
    // The difference is kept modulo 2048, which makes it non-negative whichever clock is ahead:
    // device 1234 and host 5000 differ by -3766, which gives 330.
    const int offset = int((deviceMs - hostMs) & 0x7FF);
    int result = -1;
    {
        std::scoped_lock lock(mResponseMutex);
        mLargestOffset = std::max(mLargestOffset, offset);
        mSmallestOffset = std::min(mSmallestOffset, offset);
        if (bytes[1] == 0)
            result = mLargestOffset;
    }
    if (result < 0)
        return;
    mTimeOffset = result;
    // Called after the response lock is released, so the listener may send commands or read
    // results from here.
    if (IOrvekBLEDriverEvents *listener = mListener.load())
        listener->OnSyncDone();
}

bool OrvekBLEDriver::XferCO2ProbeRawCmd(int selector, const void *bytes, int size) {
    if (size < 0 || size > sMaxProbeCommand)
        return false;
    const QByteArray payload = Payload().U8(selector).Bytes(bytes, size).bytes;
    std::scoped_lock lock(mCommandMutex);
    return SendGenericData(0, 0x35, payload.constData(), payload.size(), true, 1000);
}

bool OrvekBLEDriver::CO2ProbeCalZero() {
    static const quint8 zero[10] = {0xFF, 0x01, 0x87, 0x00, 0x00, 0x00, 0x00, 0x00, 0x78, 0x00};
    return XferCO2ProbeRawCmd(0, zero, sizeof zero);
}

// Gives -1 only if the request could not be sent. No answer, an error status or a reply not of 2
// bytes all give 0, which a caller cannot tell from a status of 0.
int OrvekBLEDriver::GetLumenstopStatus() {
    std::scoped_lock lock(mCommandMutex);
    const quint8 sub = 0x01;
    const bool written = SendGenericData(0, 0x37, &sub, 1, true, 0);
    if (!written)
        return -1;
    WaitForResponse(1000);
    std::scoped_lock response(mResponseMutex);
    if (mResponseStatus == 0 && mResponseLength == 2)
        return mResponseData[0] | mResponseData[1] << 8;
    return 0;
}

bool OrvekBLEDriver::SetLumenstopMode(int mode) {
    const QByteArray payload = Payload().U8(0x02).U16(mode).bytes;
    std::scoped_lock lock(mCommandMutex);
    return SendGenericData(0, 0x37, payload.constData(), payload.size(), true, 1000);
}

// Shares command 0x37 and sub-code 0x01 with GetLumenstopStatus; the additional byte makes it a
// setting rather than a query.
bool OrvekBLEDriver::SetRMSLEDOffWhileNotSampling(bool off) {
    const QByteArray payload = Payload().U8(0x01).U8(off ? 1 : 0).bytes;
    std::scoped_lock lock(mCommandMutex);
    return SendGenericData(0, 0x37, payload.constData(), payload.size(), true, 1000);
}

// The stream's settings change only once the device has confirmed them, and under the stream's
// lock, so a packet being decoded on another thread does not see one new value beside an old one.
bool OrvekBLEDriver::SetCompressionParams(int channel, bool enable, int shift) {
    const QByteArray payload = Payload().U8(enable ? 1 : 0).U8(shift).bytes;
    std::scoped_lock lock(mCommandMutex);
    if (!SendGenericData(channel + 1, 0x3A, payload.constData(), payload.size(), true, 2000))
        return false;
    if (channel >= 0 && channel < SensorChannels) {
        OrvekBLESensorInfo &info = *mSensorInfo[size_t(channel)];
        std::scoped_lock stream(info.mMutex);
        info.mCompressed = enable;
        info.mShift = shift;
    }
    return true;
}

QPair<bool, int> OrvekBLEDriver::GetCompression(int channelIndex) {
    if (channelIndex < 0 || channelIndex >= SensorChannels)
        return {false, 0};
    OrvekBLESensorInfo &info = *mSensorInfo[size_t(channelIndex)];
    std::scoped_lock stream(info.mMutex);
    return {info.mCompressed, info.mShift};
}

// Puts the packets of one channel in order by the sequence number in their first byte.
// mLastProcessed is the last packet decoded and mHighestReceived the newest seen; they are equal
// when nothing is missing. Say both are 6 and packet 8 arrives: it is stored, and the
// acknowledgement names 7 as missing. When 7 comes, 7 and 8 are decoded in turn and both marks
// stand at 8. A one-byte packet holds no samples and only draws an acknowledgement of the present
// state.
void OrvekBLEDriver::OnRecvSampleData(int channelIndex, const quint8 *data, int length) {
    if (channelIndex < 0 || channelIndex >= SensorChannels || !data || length <= 0)
        return;
    OrvekBLESensorInfo &info = *mSensorInfo[size_t(channelIndex)];
    QByteArray ack;
    {
        std::scoped_lock lock(info.mMutex);
        const int mask = info.mSequenceMask;
        int &last = info.mLastProcessed;
        int &high = info.mHighestReceived;
        const auto store = [&] { info.mPending[data[0] & mask] = QByteArray(reinterpret_cast<const char *>(data), length); };
        if (length > 1) {
            const int s = data[0] & mask;
            // True for a number strictly between the last decoded and the highest received packet.
            // The first form handles a window that has wrapped: with last 30 and high 2 in a
            // window of 32, the numbers 31, 0 and 1 lie in the gap.
            const bool inGap = high < last ? (s > last || s < high) : (last < s && s < high);
            // The distance forward from the highest packet, made non-negative across the wrap: in
            // a window of 32, s = 1 after high = 31 gives -30 and then 2.
            int d = s - high;
            if (d < 0)
                d += info.mWindowSize;
            if (inGap) {
                store();
                // Everything now in order goes to the decoder.
                for (int i = (last + 1) & mask; i != ((high + 1) & mask) && !info.mPending[i].isEmpty(); i = (i + 1) & mask) {
                    // Taking the packet out empties its slot. An empty slot is what marks a number
                    // as missing, so one left full would later pass for a packet of the next
                    // round.
                    const QByteArray packet = std::exchange(info.mPending[i], QByteArray());
                    info.ProcessData(reinterpret_cast<const quint8 *>(packet.constData()) + 1, packet.size() - 1);
                    last = quint8(packet[0]) & mask;
                }
            } else if (data[0] & 0x80) {
                // A retry is useful only inside a gap. Anywhere else the packet it repeats is not
                // awaited, and it must not move the window.
                qDebug().noquote() << QString::asprintf("Ignoring unexpected retry packet %02x", s);
                return;
            } else if (d == 1 && high == last) {
                // The usual case, the next packet with no gap open: it is decoded straight from
                // the delivered bytes. Only each run of a quarter window draws an acknowledgement,
                // so with a window of 32 that is every eighth packet.
                ++info.mSinceAck;
                info.ProcessData(data + 1, length - 1);
                last = s;
                high = s;
                if (info.mSinceAck != info.mWindowSize / 4)
                    return;
            } else if ((high == last && (d == 0 || d >= info.mWindowSize - 3)) ||
                       (high != last && ((last - s) & mask) <= 3)) {
                // Already decoded: behind the window, also while a gap is open. The window stays
                // where it is: moved back to s, it would take every later packet for a gap
                // fill and name packets already decoded as missing.
                qDebug().noquote() << QString::asprintf("Ignoring duplicate packet %02x", s);
                return;
            } else {
                // A packet ahead of its turn opens or widens a gap. It waits in its slot, and the
                // acknowledgement below goes out at once to ask for those before it.
                store();
                high = s;
            }
        }
        // One bit per missing sequence number: with last 6, high 10 and only 9 not missing between
        // them, bits 7 and 8 are set, which is 0x180. With no gap the mask is 0 and the last
        // decoded packet is acknowledged.
        quint32 missing = 0;
        int acknowledged = last;
        if (last != high) {
            for (int i = (last + 1) & mask; i != (high & mask); i = (i + 1) & mask)
                if (info.mPending[i].isEmpty())
                    missing |= 1u << i;
            acknowledged = high;
        }
        info.mSinceAck = 0;
        ack = Payload().U32(missing).U8(acknowledged).bytes;
    }
    // Sent after the stream's lock is released, so that a slow transfer does not hold up
    // ReadSampleData.
    Acknowledge(channelIndex, ack);
}

void OrvekBLEDriver::Acknowledge(int channelIndex, const QByteArray &ack) {
    SendData(channelIndex + 1, 5, ack.constData(), ack.size(), false);
}

// Hands out whole samples only: with 50 bytes ready, room for 33 and samples of 4 bytes, count is
// 32 and 18 bytes stay for the next call. With a null buffer it reports the count and removes
// nothing. False means that not even one sample is ready, or that the arguments are out of range.
bool OrvekBLEDriver::ReadSampleData(int channelIndex, void *buffer, int maxBytes, int sampleSize, int &count) {
    count = 0;
    if (channelIndex < 0 || channelIndex >= SensorChannels || sampleSize <= 0 || maxBytes <= 0)
        return false;
    OrvekBLESensorInfo &info = *mSensorInfo[size_t(channelIndex)];
    // In trigger mode nothing is handed out until OnRecvBurstEnd has marked the burst as complete.
    if (info.mTriggerMode && !info.mBurstEnded)
        return false;
    std::scoped_lock lock(info.mMutex);
    const int available = std::min(int(info.mOutput.size()), maxBytes);
    if (available < sampleSize)
        return false;
    count = available - available % sampleSize;
    if (buffer) {
        std::memcpy(buffer, info.mOutput.constData(), size_t(count));
        info.mOutput.remove(0, count);
    }
    return true;
}

void OrvekBLEDriver::OnRecvBurstBegin(int channelIndex, quint32 value) {
    if (channelIndex < 0 || channelIndex >= SensorChannels)
        return;
    OrvekBLESensorInfo &info = *mSensorInfo[size_t(channelIndex)];
    std::scoped_lock lock(info.mMutex);
    info.mBurstValue = qint32(value);
    // Output decoded before this point belongs to the time before the burst and is dropped.
    info.mOutput.clear();
}

void OrvekBLEDriver::OnRecvBurstEnd(int channelIndex) {
    if (channelIndex >= 0 && channelIndex < SensorChannels)
        mSensorInfo[size_t(channelIndex)]->mBurstEnded = true;
}

// Sorts incoming notifications by characteristic number and first byte. The id holds 0x4A in its
// top byte, the channel in bits 8 to 15 and the number in the lowest byte: 0x4A000203 is channel
// 2, characteristic 3. Number 4 carries samples; number 3 carries responses, burst traffic and
// events. Messages too short for their fields are dropped, so the handlers called from here can
// read those fields without checking again.
void OrvekBLEDriver::OnRecvData(int characteristicId, const void *data, int length) {
    if ((quint32(characteristicId) >> 24) != 0x4A || !data || length <= 0)
        return;
    const auto *bytes = static_cast<const quint8 *>(data);
    const int n = characteristicId & 0xFF;
    const int channel = (characteristicId >> 8) & 0xFF;
    const int code = bytes[0];
    const int index = channel - 1;
    if (n == 3 && code == 0x0A) {
        OnRecvBurstData(bytes, length);
        return;
    }
    if (n == 3 && code == 0x0B) {
        // Mask and checksum are needed to take a status at all.
        if (length >= 7)
            OnRecvBurstStatus(bytes);
        return;
    }
    if (n == 3 && code == sResponseCode) {
        // Status and command code are needed to take a response at all.
        if (length < 3)
            return;
        {
            // The echoed command code has to match, or a late answer to a command that timed out
            // would complete the one now waiting.
            std::scoped_lock lock(mResponseMutex);
            if (bytes[2] != mPendingCommand)
                return;
            mResponseStatus = bytes[1];
            // The payload starts after three header bytes and may have up to 140 bytes. With a
            // longer one the status still counts, but the length is set to 0 and nothing is
            // copied.
            mResponseLength = length >= 4 && length <= 3 + 140 ? length - 3 : 0;
            std::memcpy(mResponseData, bytes + 3, size_t(mResponseLength));
        }
        mResponseCondition.notify_one();
        return;
    }
    if (n == 3 && code == 0x81) {
        // The device time is needed to take a synchronisation sample at all.
        if (length >= 6)
            OnRecvSyncEvent(bytes);
        return;
    }
    if (n == 4 && index >= 0 && index < SensorChannels) {
        OnRecvSampleData(index, bytes, length);
        return;
    }
    if (n == 3 && index >= 0 && index < SensorChannels && code == 0x86) {
        if (length >= 5)
            OnRecvBurstBegin(index, quint32(bytes[1]) | quint32(bytes[2]) << 8 | quint32(bytes[3]) << 16 |
                                        quint32(bytes[4]) << 24);
        return;
    }
    if (n == 3 && index >= 0 && index < SensorChannels && code == 0x87) {
        OnRecvBurstEnd(index);
        return;
    }
    // The remaining messages concern the listener alone and are lost while none is set.
    IOrvekBLEDriverEvents *listener = mListener.load();
    if (!listener || n != 3)
        return;
    if (code == 0x82 && length >= 3 && channel != 0)
        listener->OnRecvSensorID(channel - 1, bytes[1] | bytes[2] << 8);
    else if (code == 0x85 && length >= 6 && channel == 0)
        listener->OnRecvBatteryInfo(bytes[1] | bytes[2] << 8, bytes[3] | bytes[4] << 8, (bytes[5] & 2) != 0,
                                    (bytes[5] & 1) != 0, (bytes[5] & 4) != 0);
    else if (code == 0x88 && length >= 2)
        listener->OnAccessoryDetected(bytes[1] != 0);
    else if (code == 0x83 && length >= 2)
        listener->OnError(0, bytes[1]);
}

void OrvekBLEDriver::OnError(int characteristicId, int error) {
    IOrvekBLEDriverEvents *listener = mListener.load();
    qWarning().noquote() << QStringLiteral("OrvekBLEDriver::OnError %1 event handler").arg(listener ? "with" : "Without");
    if (listener)
        listener->OnError(characteristicId, error);
}

// Takes the handler off the device before the listener hears of the error. The device itself stays
// in mDevice.
void OrvekBLEDriver::OnError(int error) {
    if (IBLEDevice *device = mDevice.load())
        device->SetEventHandler(nullptr);
    if (IOrvekBLEDriverEvents *listener = mListener.load())
        listener->OnError(error);
}

void OrvekBLEDriver::OnConnected() {
    if (IOrvekBLEDriverEvents *listener = mListener.load())
        listener->OnInterfaceConnected();
}

// Takes the device out of mDevice first, so new commands fail at once, then waits for deliveries,
// and only then tells the listener. The listener is told even if no device was set.
void OrvekBLEDriver::OnDisconnected(int reason) {
    IBLEDevice *device = nullptr;
    {
        // A command under way ends (or times out) first.
        std::scoped_lock lock(mCommandMutex);
        device = mDevice.exchange(nullptr);
        if (device)
            mReportingDevice = device;
    }
    // Detached outside the command lock, which a delivery under way may be waiting for, and waited
    // for: the driver may be deleted next, and a delivery from another thread must not be inside it.
    if (device) {
        device->mInUse = false;
        device->DetachEventHandler();
    }
    if (IOrvekBLEDriverEvents *listener = mListener.load())
        listener->OnInterfaceDisconnected(reason);
    // The report's last step: a destructor that found the device here waits for this delivery.
    std::scoped_lock lock(mCommandMutex);
    if (device)
        mReportingDevice = nullptr;
}

// The steps match the block sizes of the burst transfers: a packet of 66 carries 64 data bytes and
// one of 34 carries 32, so 1024 and 512 bytes both come to 16 blocks there. The 256 bytes used
// over USB or without extended packets are also 16 blocks at 16 bytes each.
int OrvekBLEDriver::GetRecommendedBurstSize(bool forRead) const {
    if (!mExtendedPackets || mUsbDriver)
        return 256;
    const int m = forRead ? mMaxRecvPacket : mMaxSendPacket;
    return m > 65 ? 1024 : m > 33 ? 512 : 256;
}

bool OrvekBLEDriver::WriteBurstData(int block, const void *data, int size) {
    std::scoped_lock lock(mCommandMutex);
    return SendBurstBlock(block, data, size);
}

// Needs mCommandMutex held by the caller. DoBurstWriteTransfer, which already has it, calls this
// and not WriteBurstData.
bool OrvekBLEDriver::SendBurstBlock(int block, const void *data, int size) {
    if (size < 0 || size > sMaxBurstBlock || (size > 0 && !data))
        return false;
    const QByteArray payload = Payload().U8(block).Bytes(data, size).bytes;
    return SendGenericData(0, 0x0A, payload.constData(), payload.size(), false, 0);
}

// Shares the condition variable with WaitForResponse, so a wake-up may be meant for the other; the
// predicate sorts that out. A status that arrived before the call ends the wait at once.
bool OrvekBLEDriver::WaitForBurstDone(int timeoutMs) {
    const auto wait = std::chrono::milliseconds(std::max(1, int(timeoutMs * sTimeoutScale.load())));
    std::unique_lock lock(mResponseMutex);
    return mResponseCondition.wait_for(lock, wait, [this] { return mBurstDone; });
}

void OrvekBLEDriver::EndBurst() {
    // A late block must find no buffer to write into: the caller's may be gone.
    std::scoped_lock lock(mResponseMutex);
    mBurstDirection = -1;
    mBurstReadTarget = nullptr;
    mBurstReadSize = 0;
}

// Copies a block straight into the caller's buffer and clears its bit in the mask. The lock is
// held over the copy, so EndBurst cannot return while a block is still being written.
void OrvekBLEDriver::OnRecvBurstData(const quint8 *bytes, int length) {
    if (length < 2)
        return;
    const int size = length - 2;
    std::scoped_lock lock(mResponseMutex);
    if (mBurstDirection != 1 || !mBurstReadTarget || size > mBurstBlockSize)
        return;
    const int block = bytes[1] & 0x1F;
    // Rounded up: 100 bytes in blocks of 16 make 7 blocks, the last one of 4 bytes.
    const int blocks = (mBurstReadSize + mBurstBlockSize - 1) / mBurstBlockSize;
    const int last = mBurstReadSize - (blocks - 1) * mBurstBlockSize;
    // Only a whole block counts as received: one beyond the last, or of another length, is
    // asked for again.
    if (block >= blocks || size != (block == blocks - 1 ? last : mBurstBlockSize))
        return;
    std::memcpy(mBurstReadTarget + block * mBurstBlockSize, bytes + 2, size_t(size));
    mBurstMask &= ~(1u << block);
}

// Ignored while no burst is running. For a write the device's mask says which blocks it still
// lacks, and that mask drives the next pass.
void OrvekBLEDriver::OnRecvBurstStatus(const quint8 *bytes) {
    {
        std::scoped_lock lock(mResponseMutex);
        if (mBurstDirection < 0)
            return;
        // During a read the host keeps its own account of the blocks.
        if (mBurstDirection == 0)
            mBurstMask = quint32(bytes[1]) | quint32(bytes[2]) << 8 | quint32(bytes[3]) << 16 | quint32(bytes[4]) << 24;
        mBurstChecksum = quint32(bytes[5]) | quint32(bytes[6]) << 8;
        mBurstDone = true;
    }
    mResponseCondition.notify_all();
}

// Announces size and block size, sends the blocks, and repeats those the device reports missing,
// for at most five passes. True needs an empty mask and a matching checksum. The command lock is
// held throughout, so other commands wait until the burst is over. After the announcement each way
// out goes through EndBurst, which returns the burst state to idle.
bool OrvekBLEDriver::DoBurstWriteTransfer(const void *data, int size) {
    if (!data || size <= 0 || size > MaxBurstSize)
        return false;
    std::scoped_lock lock(mCommandMutex);
    // At most two bytes under the packet (code and index), so no block is ever cut.
    const int blockSize = mMaxSendPacket == 20 ? 16 : std::clamp(mMaxSendPacket - 2, 1, 128);
    // With 100 bytes and blocks of 16 there are 7 blocks, the last of 4 bytes, and the full mask
    // is 0x7F. The count is limited because each block needs its own bit in a 32-bit mask.
    const int blocks = (size + blockSize - 1) / blockSize;
    if (blocks > MaxBurstBlocks) {
        qWarning().noquote() << QString::asprintf("Burst write of %d bytes needs %d blocks of %d, more than %d", size, blocks,
                                                  blockSize, MaxBurstBlocks);
        return false;
    }
    const int lastSize = size - (blocks - 1) * blockSize;
    const quint32 fullMask = FullMask(blocks);
    {
        std::scoped_lock response(mResponseMutex);
        mBurstDirection = 0;
        mBurstMask = fullMask;
        mBurstReadTarget = nullptr;
        mBurstReadSize = 0;
        mBurstBlockSize = blockSize;
        mBurstDone = false;
    }
    const auto *bytes = static_cast<const quint8 *>(data);
    const QByteArray begin = Payload().U8(0).U16(size).U8(blockSize).bytes;
    if (!SendGenericData(0, 0x09, begin.constData(), begin.size(), false, 0)) {
        qWarning() << "Failed to start burst write transfer";
        EndBurst();
        return false;
    }
    for (int pass = 0;;) {
        quint32 missing;
        {
            std::scoped_lock response(mResponseMutex);
            // Cleared together with reading the mask and before any block goes out, so only a
            // status that arrives from here on can end this pass.
            mBurstDone = false;
            missing = mBurstMask;
        }
        int failures = 0;
        for (int k = 0; k < blocks; ++k) {
            if (!(missing & (1u << k)))
                continue;
            // Each block gets three tries with pauses of 20 ms; the count starts again with the
            // next block, so scattered failures do not add up.
            while (!SendBurstBlock(k, bytes + k * blockSize, k == blocks - 1 ? lastSize : blockSize)) {
                if (++failures >= 3) {
                    qWarning() << "Failed write burst transfer due to excessive BLE write failures";
                    EndBurst();
                    return false;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            failures = 0;
        }
        bool done;
        {
            std::scoped_lock response(mResponseMutex);
            done = mBurstDone;
        }
        static const quint8 request[4] = {};
        // A status that came in while the blocks went out is enough. Otherwise it is asked for up
        // to three times, with a wait of 1000 ms each.
        for (int ask = 0; !done && ask < 3; ++ask) {
            SendGenericData(0, 0x0B, request, sizeof request, false, 0);
            done = WaitForBurstDone(1000);
        }
        if (!done) {
            qWarning() << "Failed write burst transfer due to DONE request not being received";
            EndBurst();
            return false;
        }
        quint32 checksum;
        {
            std::scoped_lock response(mResponseMutex);
            missing = mBurstMask;
            checksum = mBurstChecksum;
        }
        if (missing != 0) {
            qWarning().noquote() << QString::asprintf("Not all burst packets made it to the device.  Retrying: 0x%08x/%08x",
                                                      missing, fullMask);
            if (++pass < 5)
                continue;
            EndBurst();
            return false;
        }
        // The checksum is compared only now that no block is missing. It covers the whole data,
        // and a mismatch ends the transfer without another pass.
        EndBurst();
        const quint32 own = Checksum(bytes, size);
        if (checksum != own) {
            qWarning().noquote() << QString::asprintf("Failed write burst transfer due to checksum failure: %04x/%04x", checksum,
                                                      own);
            return false;
        }
        return true;
    }
}

// Announces the read and then waits while OnRecvBurstData fills the buffer and clears the mask.
// The buffer must stay valid for the whole call; after a failure it may hold some of the blocks.
// EndBurst runs before each return that follows the announcement, so no late block is written once
// the caller has the buffer back.
bool OrvekBLEDriver::DoBurstReadTransfer(void *buffer, int size) {
    if (!buffer || size <= 0 || size > MaxBurstSize)
        return false;
    std::scoped_lock lock(mCommandMutex);
    // Two bytes of each packet go to code and index, and 128 is the upper limit: a packet size of
    // 20 gives 16, 66 gives 64 and 200 gives 128.
    const int blockSize = mMaxRecvPacket < 21 ? 16 : std::min(mMaxRecvPacket - 2, 128);
    const int blocks = (size + blockSize - 1) / blockSize;
    if (blocks > MaxBurstBlocks) {
        qWarning().noquote() << QString::asprintf("Burst read of %d bytes needs %d blocks of %d, more than %d", size, blocks,
                                                  blockSize, MaxBurstBlocks);
        return false;
    }
    const quint32 fullMask = FullMask(blocks);
    {
        std::scoped_lock response(mResponseMutex);
        mBurstDirection = 1;
        mBurstMask = fullMask;
        mBurstReadTarget = static_cast<quint8 *>(buffer);
        mBurstReadSize = size;
        mBurstBlockSize = blockSize;
        mBurstDone = false;
    }
    const QByteArray begin = Payload().U8(1).U16(size).U8(blockSize).bytes;
    if (!SendGenericData(0, 0x09, begin.constData(), begin.size(), false, 0)) {
        qWarning() << "Failed to start burst read transfer";
        EndBurst();
        return false;
    }
    for (int pass = 0; pass < 5; ++pass) {
        if (!WaitForBurstDone(3000)) {
            qWarning() << "Failed read burst transfer due to DONE request not being received";
            break;
        }
        quint32 missing;
        {
            std::scoped_lock response(mResponseMutex);
            // The done mark is cleared in the same locked step only if blocks are missing, so the
            // next wait needs a fresh status and one arriving in between is not wiped out.
            missing = mBurstMask;
            if (missing != 0)
                mBurstDone = false;
        }
        if (missing == 0) {
            EndBurst();
            return true;
        }
        qWarning().noquote() << QString::asprintf("Not all burst packets made it from the device.  Retrying: 0x%08x/%08x",
                                                  missing, fullMask);
        // After the fifth look at the mask no further request is sent, as nothing would wait for
        // its blocks.
        if (pass == 4)
            break;
        static const quint8 request[4] = {};
        if (!SendGenericData(0, 0x0B, request, sizeof request, false, 0)) {
            qWarning() << "Failed to request resending of missing packets for burst read transfer";
            break;
        }
    }
    EndBurst();
    return false;
}

// Combines a flag from NVR record 31 with the answer to command 0x22. logDataFlagged is set in
// each case, false if the record could not be read; the other three outputs change only when the
// call returns true.
bool OrvekBLEDriver::GetLogStatus(bool &logging, bool &logDataFlagged, int &loggedBytes, int &capacityBytes) {
    quint8 flag = 0;
    int actual = 0;
    // Comes before the command lock is taken, since ReadNVR takes that lock itself.
    logDataFlagged = ReadNVR(31, &flag, 1, actual) && actual == 1 && flag != 0;
    QByteArray reply;
    int status;
    {
        // Under the command mutex like every command: a command running beside it would take
        // its response for its own.
        std::scoped_lock lock(mCommandMutex);
        const bool answered = SendGenericData(0, 0x22, nullptr, 0, true, 2000);
        std::scoped_lock response(mResponseMutex);
        status = mResponseStatus;
        // Copied before the status is judged, while both locks are still held. A timeout or a
        // failed send leaves the status at -1 and returns here; an error sent by the device goes
        // on to be logged below.
        reply = QByteArray(reinterpret_cast<const char *>(mResponseData), mResponseLength);
        if (!answered && status <= 0)
            return false;
    }
    if (status != 0) {
        qWarning().noquote() << Format("Error %d while getting log status", status);
        return false;
    }
    const auto byte = [&reply](int i) { return int(quint8(reply[i])); };
    if (reply.size() >= 4) {
        loggedBytes = byte(1) | byte(2) << 8 | byte(3) << 16;
        logging = (byte(0) & 1) != 0;
        // Bytes 4 and 5 are a 16-bit count of 1024-byte units, low byte first: 00 02 (hex) gives
        // 512 units or 524,288 bytes. A reply of 4 or 5 bytes lacks the field, and 131,072 is
        // assumed.
        capacityBytes = reply.size() >= 6 ? (byte(4) << 10 | byte(5) << 18) : 0x20000;
    }
    return reply.size() >= 4;
}
