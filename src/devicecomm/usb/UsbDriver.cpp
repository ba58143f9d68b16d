/*
 * Holds what the USB drivers share: a process-wide identity and the name made from it, the
 * argument check for transfers, and two operations built on the virtual vendor requests. Those two
 * work over whatever transport the subclass implements. The firmware image is shared by the
 * drivers and is copied under its mutex before a download starts.
 */
#include "devicecomm/usb/UsbDriver.h"

#include <QDebug>

#include <algorithm>
#include <atomic>
#include <mutex>

static std::atomic<quint64> sNextIdentity{1};

UsbDriver::UsbDriver()
    : mIdentity(sNextIdentity.fetch_add(1)) {}

UsbDriver::~UsbDriver() = default;

QString UsbDriver::GetConnectionName() const {
    return QStringLiteral("USB:") + QString::number(mIdentity, 16);
}

namespace {
std::mutex sFirmwareMutex;
QByteArray &FirmwareImage() {
    static QByteArray image;
    return image;
}
} // namespace

void UsbDriver::SetTethrixFirmware(const QByteArray &image) {
    std::scoped_lock lock(sFirmwareMutex);
    FirmwareImage() = image;
}

bool UsbDriver::IsTransferAcceptable(const void *buffer, int length, bool control) {
    // 16 bits would turn -1 into a 65,535-byte read.
    if (length < 0 || (control && length > 0xFFFF) || (!buffer && length > 0))
        return false;
    return true;
}

int UsbDriver::GetFauxUsbProductID() {
    unsigned char answer[4] = {0, 0, 0, 0};
    int received = 0;
    if (!VendorRequestIn(0xED, 0, 0, answer, 2, &received) || received != 2)
        return -1;
    // Low byte first: an answer of 30 10 (hex) gives 0x1030.
    return answer[0] | (answer[1] << 8);
}

// Holds the CPU in reset, writes the image in pieces, then releases it. The result of the release
// is not checked, so true means that the whole image was sent.
bool UsbDriver::LoadTethrixFirmware() {
    QByteArray image;
    {
        std::scoped_lock lock(sFirmwareMutex);
        image = FirmwareImage();
    }
    if (image.size() != TethrixFirmwareSize) {
        qWarning() << "UsbDriver::LoadTethrixFirmware: no link firmware image of" << TethrixFirmwareSize
                   << "bytes; the device stays unprogrammed";
        return false;
    }
    constexpr int CpuControl = 0x7F92;
    const unsigned char hold = 0x01, release = 0x00;
    if (!VendorRequestOut(0xA0, CpuControl, 0, &hold, 1))
        return false;
    for (int offset = 0; offset < image.size(); offset += 1000) {
        // 5,168 bytes go as five pieces of 1,000 and one of 168.
        const int piece = std::min(1000, image.size() - offset);
        if (!VendorRequestOut(0xA0, offset, 0, image.constData() + offset, piece))
            return false; // the CPU stays in reset
    }
    VendorRequestOut(0xA0, CpuControl, 0, &release, 1);
    return true;
}
