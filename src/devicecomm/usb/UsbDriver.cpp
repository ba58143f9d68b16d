#include "devicecomm/usb/UsbDriver.h"

#include <atomic>

static std::atomic<quint64> sNextIdentity{1};

UsbDriver::UsbDriver()
    : mIdentity(sNextIdentity.fetch_add(1)) {}

UsbDriver::~UsbDriver() = default;

QString UsbDriver::GetConnectionName() const {
    return QStringLiteral("USB:") + QString::number(mIdentity, 16);
}
