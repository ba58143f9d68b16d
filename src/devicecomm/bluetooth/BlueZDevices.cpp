/*
 * Lists the paired Bluetooth devices that offer the serial port profile and maps a device name to
 * its address, and an address to the local terminal bound to it. GetPairedSerialDevices asks an
 * installed source if there is one, and otherwise makes a blocking D-Bus call to BlueZ;
 * FindAddress filters that list. FindBoundTerminal uses no bus at all and reads sysfs instead.
 * Nothing is cached, so each lookup by name repeats the query.
 */
#include "devicecomm/bluetooth/BlueZDevices.h"

#include "devicecomm/serial/SerialPort.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDebug>
#include <QDir>
#include <QMap>
#include <QMutex>
#include <QVariantMap>

#include <atomic>

using InterfaceProperties = QMap<QString, QVariantMap>;
using ManagedObjects = QMap<QDBusObjectPath, InterfaceProperties>;
Q_DECLARE_METATYPE(InterfaceProperties)
Q_DECLARE_METATYPE(ManagedObjects)

namespace {

// The serial port profile.
const QString sSerialPortUuid = QStringLiteral("00001101-0000-1000-8000-00805f9b34fb");
constexpr int sBusTimeoutMs = 1000;

QMutex &SourceMutex() {
    static QMutex mutex;
    return mutex;
}

BlueZDevices::Source &TestSource() {
    static BlueZDevices::Source source;
    return source;
}

// exchange returns the previous value, so only the first caller logs, even with several threads.
// One flag covers all the reasons: after "no system bus", a later call error stays silent.
void LogUnavailableOnce(const QString &why) {
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true))
        qInfo().noquote() << QStringLiteral("No paired Bluetooth serial devices from BlueZ: %1").arg(why);
}

QVector<BlueZSerialDevice> AskBlueZ() {
    // The bus connection lives in the application's threads.
    if (!QCoreApplication::instance()) {
        LogUnavailableOnce(QStringLiteral("no application object"));
        return {};
    }
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        LogUnavailableOnce(QStringLiteral("no system bus"));
        return {};
    }
    // Qt can unpack the nested reply (object path, then interface, then property) only once both
    // map types are registered with QtDBus; repeating the registration on each call is harmless.
    qDBusRegisterMetaType<InterfaceProperties>();
    qDBusRegisterMetaType<ManagedObjects>();
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.bluez"), QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.ObjectManager"),
        QStringLiteral("GetManagedObjects"));
    // The calling thread is blocked for up to a second here. A timeout gives an invalid reply and
    // so ends as an empty list.
    const QDBusReply<ManagedObjects> reply = bus.call(call, QDBus::Block, sBusTimeoutMs);
    if (!reply.isValid()) {
        LogUnavailableOnce(reply.error().message());
        return {};
    }
    QVector<BlueZSerialDevice> devices;
    const ManagedObjects objects = reply.value();
    for (auto object = objects.cbegin(); object != objects.cend(); ++object) {
        const auto device = object.value().constFind(QStringLiteral("org.bluez.Device1"));
        if (device == object.value().cend())
            continue;
        const QVariantMap &properties = device.value();
        if (!properties.value(QStringLiteral("Paired")).toBool())
            continue;
        const QStringList uuids = properties.value(QStringLiteral("UUIDs")).toStringList();
        if (!uuids.contains(sSerialPortUuid, Qt::CaseInsensitive))
            continue;
        QString name = properties.value(QStringLiteral("Alias")).toString();
        if (name.isEmpty())
            name = properties.value(QStringLiteral("Name")).toString();
        const QString address = properties.value(QStringLiteral("Address")).toString();
        // An entry needs both parts: the name is the lookup key and the address is what
        // FindAddress returns.
        if (!name.isEmpty() && !address.isEmpty())
            devices.append(BlueZSerialDevice{name, address});
    }
    return devices;
}

} // namespace

QVector<BlueZSerialDevice> BlueZDevices::GetPairedSerialDevices() {
    Source source;
    {
        // The source is copied under the lock but called after it is released, so a source may
        // itself call SetSource without deadlock.
        QMutexLocker locker(&SourceMutex());
        source = TestSource();
    }
    return source ? source() : AskBlueZ();
}

QString BlueZDevices::FindAddress(const QString &name) {
    if (name.isEmpty())
        return QString();
    // If two paired devices share a name, the first one in the list wins.
    for (const BlueZSerialDevice &device : GetPairedSerialDevices()) {
        if (device.mName == name)
            return device.mAddress;
    }
    return QString();
}

QString BlueZDevices::FindBoundTerminal(const QString &address) {
    if (address.isEmpty())
        return QString();
    // The kernel shows each bound RFCOMM terminal's peer under its tty class entry.
    const QDir ttys(SerialPort::GetSysfsRoot() + QStringLiteral("/class/tty"));
    // Sorting by name makes the choice repeatable when several terminals match: rfcomm0 is tried
    // before rfcomm1.
    const QStringList terminals = ttys.entryList(QStringList{QStringLiteral("rfcomm*")}, QDir::AllEntries | QDir::System,
                                                 QDir::Name);
    for (const QString &terminal : terminals) {
        const QString bound = SerialPort::ReadSysfsText(QStringLiteral("class/tty/%1/address").arg(terminal));
        if (bound.compare(address, Qt::CaseInsensitive) == 0)
            return terminal;
    }
    return QString();
}

void BlueZDevices::SetSource(Source source) {
    QMutexLocker locker(&SourceMutex());
    TestSource() = std::move(source);
}
