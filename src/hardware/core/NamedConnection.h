#pragma once

#include <QString>
#include <QtGlobal>

namespace Quorv {

// One connection choice offered to the user: a USB device, a paired Bluetooth serial device or a
// Bluetooth LE device. Fields a choice does not fill are 0 or false.
struct NamedConnection {
    QString mName;
    qint64 mReserved = 0;
    qint32 mInterfaceType = 0;
    qint32 mInterfaceSubType = 0;
    qint32 mSignalStrength = 0;
    double mDistance = 0.0;
    bool mWireless = false;
    bool mConnected = false;
    bool mHasLoggedData = false;
};

} // namespace Quorv
