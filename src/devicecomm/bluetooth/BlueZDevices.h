#pragma once

#include <QString>
#include <QVector>

#include <functional>

// A serial-profile device BlueZ has paired.
struct BlueZSerialDevice {
    QString mName;    // the alias the user sees
    QString mAddress; // "XX:XX:XX:XX:XX:XX"
};

// The paired serial-profile devices of BlueZ, asked over the system bus. Without a bus or without
// BlueZ the list is empty (logged once per process).
class BlueZDevices {
public:
    using Source = std::function<QVector<BlueZSerialDevice>()>;

    static QVector<BlueZSerialDevice> GetPairedSerialDevices();
    // The address of the paired device of that name; empty when there is none.
    static QString FindAddress(const QString &name);
    // The terminal ("rfcomm0") the system bound to that address, found through sysfs; empty when
    // none is bound: the program binds none itself.
    static QString FindBoundTerminal(const QString &address);

    // Seam for tests; an empty source restores the system bus.
    static void SetSource(Source source);
};
