#pragma once

#include <QString>

// One paired classic Bluetooth serial device the scanner lists.
struct BTDeviceInfo {
    QString mName;
    int mValue = 0;
    // Set by the scanner for its own entries; they sort first.
    bool mFlag = true;
    bool mSecondFlag = false;
};
