#pragma once

#include <QString>
#include <QVector>

#include <array>

// A firmware version in four parts, major first; compared part by part from the major down.
using OrvekFirmwareVersion = std::array<int, 4>;

// One firmware image of a device: what the device runs and what the firmware folder holds. Built by
// the device record, copied into the upgrade request and the interfaces' answers.
struct OrvekFirmwareInfo {
    QString mName;     // localized display name
    QString mFileName; // the firmware table's file name
    // Wired devices: the version text from its month on; wireless devices: the whole version text.
    QString mDateText;
    int mFirmwareId = 0;
    OrvekFirmwareVersion mDeviceVersion{};
    OrvekFirmwareVersion mOptionalBelowVersion{};
    OrvekFirmwareVersion mFileVersion{};
    bool mBootMode = false;
    bool mBleOnly = false; // the device is reached over Bluetooth LE alone
};

// A device's firmware list as the upgrade request carries it.
struct OrvekFirmwareInfoList {
    QVector<OrvekFirmwareInfo> mInfos;
    bool mViaBluetoothSerial = false; // a USB device emulated over a Bluetooth serial link
};
