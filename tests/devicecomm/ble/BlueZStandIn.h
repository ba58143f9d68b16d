/*
 * Gives the platform scanner a Bluetooth service to talk to without an adapter or the system bus.
 * BlueZStandIn starts a private bus daemon, reads the address it prints, and hands that address
 * and the devices, as JSON, to a Python script that answers on the bus. Commands go to the
 * script's standard input; what it prints is collected as lines, and waiting for a line is how a
 * test keeps step with it. Check IsStarted before handing the address to a scanner.
 */
#pragma once

#include "support/PollUntil.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <vector>

// BlueZ played by Python (dbus-python on a GLib loop) on a private bus of the test's own
// dbus-daemon: it owns org.bluez, exports an adapter with its object manager, shows the scenario's
// devices once discovery starts and repeats their advertisements every 50 ms while it runs, links
// them, exports their GATT tables, answers reads, echoes writes as notifications and reads back a
// registered advertisement. One line per call ("CALL ...", "WRITE ...", "ADVERT ..."); steered by
// lines on its standard input:
//   drop DEV            the link is lost unasked
//   notify DEV CHAR HEX a characteristic's value changes
//   bad DEV             wrongly typed and unusable signals
//   leave               org.bluez leaves the bus
// Devices: {"id": "dev_..", "name": text or absent, "rssi": n, "tx": n or absent,
//           "services": [[suffix, uuid]], "chars": [[suffix, service suffix, uuid]],
//           "write": char suffix echoed on "notify", "error": char whose reads fail, "fail": true}
inline const char *BlueZStandInScript() {
    // A single GLib loop handles bus calls, the timer and input lines one at a time, so the script
    // needs no locks. Services and characteristics are exported at a device's first Connect and
    // never withdrawn; a later Connect just sets the properties again. ServicesResolved is set
    // from an idle callback, after Connect has returned, so a client must wait for it. A written
    // value is notified in reverse: 40 41 42 comes back as 42 41 40. Connected devices do not
    // advertise. End of input quits the loop.
    return R"PY(
import json, os, sys
import dbus, dbus.service, dbus.mainloop.glib
from gi.repository import GLib
address = sys.argv[1]; devices = json.loads(sys.argv[2])
dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.bus.BusConnection(address)
owner = [dbus.service.BusName('org.bluez', bus)]
OM = 'org.freedesktop.DBus.ObjectManager'; PROPS = 'org.freedesktop.DBus.Properties'
ADAPTER = '/org/bluez/hci0'
objects = {}; discovering = [False]; loop = GLib.MainLoop()

def say(text):
    sys.stdout.write(text + '\n'); sys.stdout.flush()

class Obj(dbus.service.Object):
    def __init__(self, path, iface, props):
        dbus.service.Object.__init__(self, bus, path); self.path = path; self.iface = iface
        self.props = dbus.Dictionary(props, signature='sv'); objects[path] = self
    @dbus.service.method(PROPS, in_signature='ss', out_signature='v')
    def Get(self, iface, prop): return self.props[prop]
    @dbus.service.method(PROPS, in_signature='s', out_signature='a{sv}')
    def GetAll(self, iface): return self.props
    @dbus.service.signal(PROPS, signature='sa{sv}as')
    def PropertiesChanged(self, iface, changed, invalidated): pass
    def set(self, changed):
        self.props.update(changed); self.PropertiesChanged(self.iface, dbus.Dictionary(changed, signature='sv'), [])

class Root(dbus.service.Object):
    @dbus.service.method(OM, out_signature='a{oa{sa{sv}}}')
    def GetManagedObjects(self):
        return dbus.Dictionary({dbus.ObjectPath(p): {o.iface: o.props} for p, o in objects.items()}, signature='oa{sa{sv}}')
    @dbus.service.signal(OM, signature='oa{sa{sv}}')
    def InterfacesAdded(self, path, interfaces): pass
root = Root(bus, '/')

def added(o):
    root.InterfacesAdded(dbus.ObjectPath(o.path), {o.iface: o.props})

class Adapter(Obj):
    @dbus.service.method('org.bluez.Adapter1', in_signature='a{sv}')
    def SetDiscoveryFilter(self, f):
        say('CALL SetDiscoveryFilter Transport=%s DuplicateData=%d' % (f.get('Transport'), bool(f.get('DuplicateData'))))
    @dbus.service.method('org.bluez.Adapter1')
    def StartDiscovery(self):
        say('CALL StartDiscovery'); discovering[0] = True
        for d in devices:
            if d['path'] not in objects:
                props = {'Address': dbus.String(d['id']), 'Connected': dbus.Boolean(False),
                         'ServicesResolved': dbus.Boolean(False), 'RSSI': dbus.Int16(d.get('rssi', -60))}
                if 'name' in d: props['Name'] = dbus.String(d['name'])
                if 'tx' in d: props['TxPower'] = dbus.Int16(d['tx'])
                added(Device(d, props))
    @dbus.service.method('org.bluez.Adapter1')
    def StopDiscovery(self):
        say('CALL StopDiscovery'); discovering[0] = False
    @dbus.service.method('org.bluez.LEAdvertisingManager1', in_signature='oa{sv}', sender_keyword='sender')
    def RegisterAdvertisement(self, path, options, sender=None):
        def read():
            props = bus.get_object(sender, path).GetAll('org.bluez.LEAdvertisement1', dbus_interface=PROPS)
            say('ADVERT %s %s' % (props.get('Type'), props.get('LocalName')))
            return False
        GLib.idle_add(read)
    @dbus.service.method('org.bluez.LEAdvertisingManager1', in_signature='o')
    def UnregisterAdvertisement(self, path):
        say('UNADVERT')

class Device(Obj):
    def __init__(self, d, props):
        Obj.__init__(self, d['path'], 'org.bluez.Device1', props); self.d = d
    @dbus.service.method('org.bluez.Device1')
    def Connect(self):
        say('CALL Connect %s' % self.d['id'])
        if self.d.get('fail'):
            raise dbus.exceptions.DBusException('refused', name='org.bluez.Error.Failed')
        self.set({'Connected': dbus.Boolean(True)})
        for suffix, uuid in self.d.get('services', []):
            if self.path + suffix not in objects:
                added(Obj(self.path + suffix, 'org.bluez.GattService1', {'UUID': dbus.String(uuid),
                      'Device': dbus.ObjectPath(self.path), 'Primary': dbus.Boolean(True)}))
        for suffix, service, uuid in self.d.get('chars', []):
            if self.path + suffix not in objects:
                added(Characteristic(self, suffix, {'UUID': dbus.String(uuid), 'Service': dbus.ObjectPath(self.path + service),
                      'Value': dbus.Array([], signature='y')}))
        GLib.idle_add(lambda: self.set({'ServicesResolved': dbus.Boolean(True)}) and False)
    @dbus.service.method('org.bluez.Device1')
    def Disconnect(self):
        say('CALL Disconnect %s' % self.d['id'])
        self.set({'ServicesResolved': dbus.Boolean(False)}); self.set({'Connected': dbus.Boolean(False)})

class Characteristic(Obj):
    def __init__(self, device, suffix, props):
        Obj.__init__(self, device.path + suffix, 'org.bluez.GattCharacteristic1', props); self.device = device; self.suffix = suffix
    @dbus.service.method('org.bluez.GattCharacteristic1', in_signature='a{sv}', out_signature='ay')
    def ReadValue(self, options):
        say('READ %s' % self.suffix)
        if self.device.d.get('error') == self.suffix:
            raise dbus.exceptions.DBusException('no', name='org.bluez.Error.NotPermitted')
        return dbus.Array(self.suffix.encode(), signature='y')
    @dbus.service.method('org.bluez.GattCharacteristic1', in_signature='aya{sv}')
    def WriteValue(self, value, options):
        say('WRITE %s len=%d type=%s' % (self.suffix, len(value), options.get('type')))
        d = self.device.d
        if d.get('write') == self.suffix:
            objects[self.device.path + d['notify']].set({'Value': dbus.Array(bytes(value)[::-1], signature='y')})
    @dbus.service.method('org.bluez.GattCharacteristic1')
    def StartNotify(self):
        say('NOTIFY %s on' % self.suffix)
    @dbus.service.method('org.bluez.GattCharacteristic1')
    def StopNotify(self):
        say('NOTIFY %s off' % self.suffix)

for d in devices:
    d['path'] = ADAPTER + '/' + d['id']
Adapter(ADAPTER, 'org.bluez.Adapter1', {'Powered': dbus.Boolean(True)})

def advertise():
    if discovering[0]:
        for d in devices:
            o = objects.get(d['path'])
            if o and not o.props['Connected']:
                o.set({'RSSI': dbus.Int16(d.get('rssi', -60)),
                       'ManufacturerData': dbus.Dictionary({dbus.UInt16(0x6B): dbus.Array(b'\x01', signature='y')}, signature='qv')})
    return True
GLib.timeout_add(50, advertise)

def control(line):
    w = line.split()
    if not w: return
    if w[0] == 'drop':
        o = objects[ADAPTER + '/' + w[1]]; o.set({'ServicesResolved': dbus.Boolean(False)}); o.set({'Connected': dbus.Boolean(False)})
    elif w[0] == 'notify':
        objects[ADAPTER + '/' + w[1] + w[2]].set({'Value': dbus.Array(bytes.fromhex(w[3]), signature='y')})
    elif w[0] == 'bad':
        o = objects[ADAPTER + '/' + w[1]]
        o.set({'RSSI': dbus.String('loud')}); o.set({'Name': dbus.Int32(5)}); o.set({'TxPower': dbus.String('x')})
        o.set({'RSSI': dbus.Int16(127)}); o.set({'Connected': dbus.String('yes')})
        Obj(o.path + '/service0099/char0099', 'org.bluez.GattCharacteristic1', {}).set({'Value': dbus.Array(b'zz', signature='y')})
        nameless = Obj(ADAPTER + '/dev_00_00_00_00_00_99', 'org.bluez.Device1', {'RSSI': dbus.Int16(-30)}); added(nameless)
    elif w[0] == 'leave':
        bus.release_name('org.bluez')
    say('DONE ' + line)

pending = bytearray()
def on_input(fd, condition):
    global pending
    chunk = os.read(0, 4096)
    if not chunk:
        loop.quit(); return False
    pending += chunk
    while b'\n' in pending:
        line, _, rest = bytes(pending).partition(b'\n'); pending = bytearray(rest)
        control(line.decode().strip())
    return True
GLib.io_add_watch(0, GLib.IO_IN | GLib.IO_HUP, on_input)
say('READY')
loop.run()
)PY";
}

// A private bus and the stand-in on it. The bus address goes to the scanner under test.
class BlueZStandIn {
public:
    // Blocks until the script has printed READY; by then it owns the bus name and has exported the
    // adapter. If a step fails or times out, mStarted stays false and the object can still be
    // destroyed normally.
    explicit BlueZStandIn(const QJsonArray &devices) {
        // With --nofork the daemon remains the direct child of this process, so the destructor can
        // stop it. The session configuration lets an ordinary user own a name such as org.bluez,
        // which the system bus would refuse.
        mDaemon.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address"});
        // readLine does not wait for data, so the address must have begun to arrive before it is
        // read.
        if (!mDaemon.waitForStarted(GenerousWaitMs) || !mDaemon.waitForReadyRead(GenerousWaitMs))
            return;
        mAddress = QString::fromUtf8(mDaemon.readLine()).trimmed();
        // With -c the arguments after the script text become sys.argv[1] and sys.argv[2], the
        // address and the devices. PRISM_PYTHON must expand to a string literal, as QStringLiteral
        // accepts nothing else.
        mPython.start(QStringLiteral(PRISM_PYTHON),
                      {"-c", QString::fromLatin1(BlueZStandInScript()), mAddress,
                       QString::fromUtf8(QJsonDocument(devices).toJson(QJsonDocument::Compact))});
        mStarted = mPython.waitForStarted(GenerousWaitMs) && WaitForLine("READY");
    }
    ~BlueZStandIn() {
        // The script is stopped before the daemon, so that it does not lose its bus while still
        // running. A process that never started is skipped.
        for (QProcess *process : {&mPython, &mDaemon}) {
            if (process->state() == QProcess::NotRunning)
                continue;
            // End of input makes the script leave its loop, and terminate asks both processes to
            // stop. One that is still there after 3 seconds is killed, and the final wait collects
            // it, so that no QProcess is destroyed while its child runs.
            process->closeWriteChannel();
            process->terminate();
            if (!process->waitForFinished(3000))
                process->kill();
            process->waitForFinished();
        }
    }
    bool IsStarted() const { return mStarted; }
    QString Address() const { return mAddress; }
    // Returns once the script has carried out the command and echoed it after DONE. The signals
    // have been sent by then, but the scanner may not have handled them yet, so tests poll for the
    // effect. A command that raises, such as a drop of a device not yet exported, prints no DONE,
    // and the result is false after the timeout. The line must not begin or end with spaces,
    // because the script echoes it stripped.
    bool Do(const QString &line) {
        // The script acts on complete lines, so without the newline the command would sit in its
        // buffer.
        mPython.write(line.toUtf8() + '\n');
        mPython.waitForBytesWritten(1000);
        return WaitForLine("DONE " + line);
    }
    // Finds the earliest line with this prefix that no wait has used yet. Lines printed before the
    // call count too, so a test may act first and wait afterwards. Lines passed over remain
    // available: with "CALL StartDiscovery" and "CALL Connect ..." read, waiting for the second
    // leaves the first for a later wait.
    bool WaitForLine(const QString &prefix, int timeoutMs = GenerousWaitMs) {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            for (int i = 0; i < mLines.size(); ++i)
                if (!mConsumed[i] && mLines[i].startsWith(prefix)) {
                    // A line satisfies one wait. Two waits for "CALL Connect" therefore need two
                    // connects and cannot both be met by the first.
                    mConsumed[i] = true;
                    return true;
                }
            // Checked after the search, so lines from the last read are still looked at before
            // giving up. The script's error output, where a Python traceback would appear, is
            // shown just in this case.
            if (timer.elapsed() > timeoutMs) {
                qWarning("stand-in: %s", mPython.readAllStandardError().constData());
                return false;
            }
            ReadLines();
        }
    }
    // Returns matching lines whether or not a wait has used them, and uses none up itself. It
    // reads once, for about 20 ms at most, so to be sure that a line is there, wait for it first.
    QStringList Lines(const QString &prefix = QString()) {
        ReadLines();
        QStringList matching;
        for (const QString &line : std::as_const(mLines))
            if (line.startsWith(prefix))
                matching << line;
        return matching;
    }

private:
    void ReadLines() {
        // Drives the process's input and output without an event loop, and its 20 ms limit paces
        // the loop in WaitForLine.
        mPython.waitForReadyRead(20);
        // A line that has arrived in part stays in the process's buffer until its newline comes,
        // so a prefix is never compared with half a line.
        while (mPython.canReadLine()) {
            mLines << QString::fromUtf8(mPython.readLine()).trimmed();
            // mConsumed runs parallel to mLines, so each line added needs its entry here;
            // WaitForLine uses the same index for both.
            mConsumed.push_back(false);
        }
    }

    QProcess mDaemon, mPython;
    QString mAddress;
    QStringList mLines;
    std::vector<bool> mConsumed;
    bool mStarted = false;
};

// Four devices, of which three have names the scanner accepts. The listing expected by the
// end-to-end test depends on these names, and its drop command on the first id.
inline QJsonArray StandardBlueZDevices() {
    QJsonArray devices;
    // Listed as "Temp 123-456" with type 1025, since ">1" is cut off and read as the type. Writes
    // to char0012 come back reversed on char0015, while reads of char0012 fail. The second service
    // has a standard 16-bit UUID beside the 4a5c ones.
    devices.append(QJsonObject{
        {"id", "dev_0A_0B_0C_0D_0E_01"},
        {"name", "Temp 123-456>1"},
        {"rssi", -58},
        {"tx", -8},
        {"services", QJsonArray{QJsonArray{"/service0010", "4a5c0000-0000-0000-0000-000000000000"},
                                QJsonArray{"/service0020", "00001800-0000-1000-8000-00805f9b34fb"}}},
        {"chars", QJsonArray{QJsonArray{"/service0010/char0012", "/service0010", "4a5c0000-0002-0000-0000-000000000000"},
                             QJsonArray{"/service0010/char0015", "/service0010", "4a5c0000-0003-0000-0000-000000000000"},
                             QJsonArray{"/service0020/char0022", "/service0020", "00002a00-0000-1000-8000-00805f9b34fb"}}},
        {"write", "/service0010/char0012"},
        {"notify", "/service0010/char0015"},
        {"error", "/service0010/char0012"}});
    // Has no "tx", so the TxPower property is absent, and no "write", so nothing is echoed. Its
    // name is accepted without a '>' part and gives type 24.
    devices.append(QJsonObject{
        {"id", "dev_0A_0B_0C_0D_0E_02"},
        {"name", "Polar H7 1A2B3C4D"},
        {"rssi", -70},
        {"services", QJsonArray{QJsonArray{"/service0030", "0000180d-0000-1000-8000-00805f9b34fb"}}},
        {"chars", QJsonArray{QJsonArray{"/service0030/char0032", "/service0030", "00002a37-0000-1000-8000-00805f9b34fb"}}}});
    // Accepted by its whole name, with type 18. Its service and characteristic UUIDs are neither
    // on the Bluetooth base nor of the 4a5c kind.
    devices.append(QJsonObject{
        {"id", "dev_0A_0B_0C_0D_0E_03"},
        {"name", "OHBT_1"},
        {"rssi", -66},
        {"tx", 4},
        {"services", QJsonArray{QJsonArray{"/service0040", "00000000-0000-0000-0000-000032663c8f"}}},
        {"chars", QJsonArray{QJsonArray{"/service0040/char0042", "/service0040", "00000000-0000-0000-0000-000032663c91"}}}});
    // An X stands where the name pattern needs a digit, so this device must stay out of the
    // listings although its signal is the strongest of the four.
    devices.append(QJsonObject{{"id", "dev_0A_0B_0C_0D_0E_04"}, {"name", "Sensor X23-456>1"}, {"rssi", -50}});
    return devices;
}
