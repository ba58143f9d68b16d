/*
 * Merges the names found in terminal names with those BlueZ reports into the caller's list, then
 * sorts it. The name is the key: AppendOnce skips one the list already holds, including one the
 * caller put there.
 */
#include "devicecomm/bluetooth/MacBTScanner.h"

#include "devicecomm/bluetooth/BlueZDevices.h"
#include "devicecomm/serial/SerialPort.h"

#include <QStringList>

#include <algorithm>

IBTScanner *MacBTScanner::sInstance = nullptr;

static void AppendOnce(QVector<BTDeviceInfo> &devices, const QString &name) {
    const bool known = std::any_of(devices.cbegin(), devices.cend(),
                                   [&name](const BTDeviceInfo &device) { return device.mName == name; });
    if (!known)
        devices.append(BTDeviceInfo{name, 0, true, false});
}

void MacBTScanner::GetAvailableDevices(QVector<BTDeviceInfo> &devices) {
    QStringList terminals;
    SerialPort::GetAvailablePortNames(terminals);
    const QLatin1String prefix("cu.");
    for (const QString &terminal : std::as_const(terminals)) {
        if (!terminal.startsWith(prefix))
            continue;
        // "cu.<device>-Blu…": the device part must not be empty.
        const int marker = terminal.indexOf(QLatin1String("-Blu"));
        // In "cu.Lamp-BluX" the marker is at 7, so mid(3, 4) gives "Lamp". A missing marker (-1)
        // and "cu.-Blu" (3) both fail this test.
        if (marker <= prefix.size())
            continue;
        AppendOnce(devices, terminal.mid(prefix.size(), marker - prefix.size()));
    }
    for (const BlueZSerialDevice &device : BlueZDevices::GetPairedSerialDevices())
        AppendOnce(devices, device.mName);
    // Flagged entries come first, then names ascend; equal entries keep their order.
    std::stable_sort(devices.begin(), devices.end(), [](const BTDeviceInfo &a, const BTDeviceInfo &b) {
        if (a.mFlag != b.mFlag)
            return a.mFlag;
        return a.mName < b.mName;
    });
}

ISerialPort *MacBTScanner::CreateSerialPort() {
    return new MacBTSerialPort();
}
