#include "devicecomm/usb/UsbDriver.h"

UsbDriver::~UsbDriver() = default;
