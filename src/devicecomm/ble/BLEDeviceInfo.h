#pragma once

#include <QString>
#include <QVector>

// One Bluetooth LE device a scanner lists, copied by value.
struct BLEDeviceInfo {
    QString mName;
    int mInterfaceType = 0;
    int mInterfaceSubType = 0;
    int mRSSI = 0;
    double mDistance = 0.0;
    bool mIsConnected = false;
    // A driver already owns the device.
    bool mIsAttached = false;
    bool mHasLoggedData = false;
    QVector<int> mServiceIds;
    QVector<int> mCharacteristicIds;
};
