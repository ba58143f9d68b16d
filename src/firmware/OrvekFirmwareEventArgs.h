#pragma once

#include "base/events/ZEventArgs.h"
#include "firmware/OrvekFirmwareInfo.h"

#include <QString>

// Asks the user interface to confirm an upgrade; raised on the polling thread, answered in place.
class OrvekFirmwareUpgradeRequestEventArgs : public ZEventArgs {
public:
    OrvekFirmwareInfoList mFirmwareInfo;
    QString mPortName; // the wireless driver's port; empty for a USB device
    int mProductId = 0;
    bool mAccepted = false; // set by a handler to accept
    bool mForced = false;   // boot loader running, or every device is to be upgraded
};

// Tells the user interface how an upgrade stands; raised on the polling thread.
class OrvekFirmwareUpgradeStatusEventArgs : public ZEventArgs {
public:
    QString mDeviceName; // the wireless port name; empty for a USB device
    int mProductId = 0;
    int mPercent = 0; // 0 to 100; -1 in a poll's report of a device's state
    bool mCompleted = false;
    bool mError = false;
    // Set by a handler: after a progress report it stops the upgrade, after a state report it
    // dismisses the device.
    bool mCancel = false;
    QString mFirmwareName; // outside a programming step: empty
    int mFirmwareId = 0;
};
