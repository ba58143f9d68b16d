/*
 * Takes the real KT220Driver and SerialPort through a whole connection with a simulated device,
 * from its ROM loader over the patch to the main firmware. The test writes a known image, srec_cat
 * turns it into an S-record file, and a Python peer on its own thread offers a pseudo-terminal as
 * the device. The peer's JSON report is then compared with records that a second script derives
 * from the same file. The patch image, resource path and device folder are process-wide settings,
 * so they are set before the connection and put back before the first ASSERT that follows it.
 */
#include "hardware/interfaces/KT220Interface.h"

#include "base/MessageCapture.h"
#include "base/PythonRunner.h"
#include "base/module/ZModuleInstance.h"
#include "devicecomm/legacy/KT220Driver.h"
#include "devicecomm/serial/SerialPort.h"
#include "support/PollUntil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <thread>

namespace {

// A KT220 that runs only its ROM loader, played by Python on a pseudo-terminal: it answers the
// identification with the firmware it runs, checks every download record's checksum and
// acknowledges it with that checksum, runs the patch and then the main firmware on the execute
// command, and reports what it received and the line speed at each identification.
const char *sPeer = R"PY(
import os, sys, time, select, termios, json
folder, name = sys.argv[1], sys.argv[2]
master, slave = os.openpty()
os.symlink(os.ttyname(slave), os.path.join(folder, name))
state, buf, stages, bad, speeds = 'ROM', b'', {'ROM': [], 'PATCH': []}, 0, []
deadline = time.monotonic() + 30
while time.monotonic() < deadline:
    r, _, _ = select.select([master], [], [], 0.05)
    if r:
        buf += os.read(master, 4096)
    while buf:
        op = buf[0]
        if op == 0x01:
            buf = buf[1:]
            speeds.append([state, termios.tcgetattr(slave)[5]])
            os.write(master, (b'KT220i  ' + b'1.1 ' + state.encode()).ljust(31, b' '))
            if state == 'RAM':
                deadline = 0
        elif op == 0x02:
            if len(buf) < 2 or len(buf) < buf[1] + 2:
                break
            n = buf[1]
            record, buf = buf[:n + 2], buf[n + 2:]
            body = record[1:n + 1]
            check = ~sum(body) & 0xFF
            if check != record[n + 1]:
                bad += 1
                check ^= 0xFF
            stages[state].append([int.from_bytes(body[1:4], 'big'), body[4:].hex()])
            os.write(master, bytes([check]))
        elif op == 0x03:
            buf = buf[1:]
            state = 'PATCH' if state == 'ROM' else 'RAM'
        else:
            buf = buf[1:]
# A closed master takes unread data with it: the last answer is left until the driver has read it.
import fcntl, struct
drained = time.monotonic() + 30
while time.monotonic() < drained and struct.unpack('i', fcntl.ioctl(slave, termios.FIONREAD, b'\0' * 4))[0] > 0:
    time.sleep(0.01)
print(json.dumps({'patch': stages['ROM'], 'firmware': stages['PATCH'], 'bad': bad, 'speeds': speeds,
                  'b19200': termios.B19200}))
)PY";

// The reference: the fixture's own S2 records read back, the image split into 240-byte records at
// 0x200; the patch as one record of its first 118 bytes, byte 35 set to the line-speed code 25.
const char *sReference = R"PY(
import sys, json
image = {}
for line in open(sys.argv[1]):
    line = line.strip()
    if not line.startswith('S2'):
        continue
    raw = bytes.fromhex(line[2:])
    assert (~sum(raw[:-1]) & 0xFF) == raw[-1], line
    address = int.from_bytes(raw[1:4], 'big')
    for i, b in enumerate(raw[4:-1]):
        image[address + i] = b
end = max(image) + 1
data = bytes(image.get(a, 0) for a in range(0x200, end))
firmware = [[0x200 + i, data[i:i + 240].hex()] for i in range(0, len(data), 240)]
patch = bytearray(bytes.fromhex(sys.argv[2]))
patch[35] = 25
print(json.dumps({'patch': [[0x200, bytes(patch[:118]).hex()]], 'firmware': firmware}))
)PY";

TEST(KT220OnAPseudoTerminal, TheRomLoaderTakesThePatchAndTheFirmwareAndRunsRam) {
    QTemporaryDir resources, devices;
    ASSERT_TRUE(resources.isValid() && devices.isValid());
    ASSERT_TRUE(QDir(resources.path()).mkpath(QStringLiteral("Firmware")));
    const QString binary = resources.filePath(QStringLiteral("image.bin"));
    const QString fixture = resources.filePath(QStringLiteral("Firmware/KT220Ram.S28"));
    {
        // The inner scope closes the file, and so flushes it, before srec_cat reads it.
        QFile file(binary);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray image;
        // The step of 7 runs through all 256 byte values before repeating, and the three download
        // records start with 3, 147 and 35, so swapped or shifted records cannot look right.
        for (int i = 0; i < 700; ++i)
            image.append(char((i * 7 + 3) & 0xFF));
        file.write(image);
    }
    QProcess srec;
    // Three-byte addresses produce S2 records, the kind the reference script reads, and the offset
    // puts the image at 0x200, where that script starts.
    srec.start(QStringLiteral("srec_cat"), {binary, QStringLiteral("-binary"), QStringLiteral("-offset"),
                                            QStringLiteral("0x200"), QStringLiteral("-o"), fixture,
                                            QStringLiteral("-motorola"), QStringLiteral("-address-length=3")});
    // Also false when the program cannot be started, so a missing tool ends the test here, before
    // any global setting has changed.
    ASSERT_TRUE(srec.waitForFinished(10000)) << "srec_cat (package srecord) is needed";
    ASSERT_EQ(srec.exitCode(), 0) << srec.readAllStandardError().constData();

    QByteArray patch;
    // Byte 35 comes out as 0xA0 ^ 35 = 131, not the 25 the reference expects there, so a driver
    // that leaves it alone fails the comparison.
    for (int i = 0; i < KT220Driver::PatchImageSize; ++i)
        patch.append(char(0xA0 ^ i));
    KT220Driver::SetPatchImage(patch);
    KT220Interface::RegisterInterfaceClasses(); // installs the firmware reader
    const QString oldResources = ZModuleInstance::GetCommonResourcePath();
    ZModuleInstance::SetCommonResourcePath(resources.path());
    SerialPort::SetDeviceFolder(devices.path());

    bool peerOk = false;
    QByteArray out;
    // RunPython returns when the script has ended, so the peer needs a thread of its own while the
    // driver talks to it. The thread writes peerOk and out by reference; they may be read only
    // after the join.
    std::thread peer([&] { peerOk = RunPython(QString::fromLatin1(sPeer), &out, {devices.path(), QStringLiteral("ttyUSB7")}); });
    const QString link = devices.filePath(QStringLiteral("ttyUSB7"));
    // The link appears once the peer has opened its terminal, and opening the port earlier would
    // fail. This is an EXPECT on purpose: returning from the test with the thread still joinable
    // would terminate the process.
    EXPECT_TRUE(PollUntil([&] { return QFileInfo::exists(link); }));
    bool connected = false;
    MessageCapture capture;
    {
        // The driver is declared after the port it points to, so it is destroyed first, and both
        // are gone before the join.
        SerialPort port;
        if (port.OpenPort(QStringLiteral("ttyUSB7"))) {
            KT220Driver driver;
            driver.SetSerialPort(&port);
            connected = driver.Connect();
        }
    }
    // The peer finishes soon after it has answered an identification in the RAM state. If the
    // connection fails earlier, it runs until its 30 s deadline, and the join waits that long.
    peer.join();
    ZModuleInstance::SetCommonResourcePath(oldResources);
    SerialPort::SetDeviceFolder(QStringLiteral("/dev"));
    KT220Driver::SetPatchImage(QByteArray());

    // An early return is harmless to later tests from here on, since the thread is joined and the
    // settings are restored.
    ASSERT_TRUE(peerOk) << out.constData();
    EXPECT_TRUE(connected) << capture.Texts().join('|').toStdString();
    EXPECT_TRUE(capture.Texts().contains(QStringLiteral("KT220 successfully connected.")));
    const QJsonObject report = QJsonDocument::fromJson(out).object();
    // Counts records whose checksum was wrong. The checksum is the inverted byte sum of count,
    // address and data, where the count includes itself and the three address bytes: 244 for 240
    // data bytes.
    EXPECT_EQ(report.value(QStringLiteral("bad")).toInt(), 0);
    // Identified in each state, at 19,200 baud throughout on a plain line.
    const QJsonArray speeds = report.value(QStringLiteral("speeds")).toArray();
    QStringList states;
    for (const QJsonValue &s : speeds) {
        states << s.toArray().at(0).toString();
        // The peer reports the terminal's output speed as a termios constant, which need not equal
        // the baud number, so it is compared with the peer's own B19200.
        EXPECT_EQ(s.toArray().at(1).toInt(), report.value(QStringLiteral("b19200")).toInt());
    }
    // Comparing the whole list also fixes the number of identifications: one in each state, with
    // no repeats.
    EXPECT_EQ(states, (QStringList{QStringLiteral("ROM"), QStringLiteral("PATCH"), QStringLiteral("RAM")}));

    QByteArray expected;
    // Works from the S-record file and the patch bytes, not from anything the driver produced, so
    // an error in the driver's parsing or splitting cannot cancel out.
    ASSERT_TRUE(RunPython(QString::fromLatin1(sReference), &expected, {fixture, QString::fromLatin1(patch.toHex())}));
    const QJsonObject reference = QJsonDocument::fromJson(expected).object();
    EXPECT_EQ(report.value(QStringLiteral("patch")), reference.value(QStringLiteral("patch")));
    const QJsonArray firmware = reference.value(QStringLiteral("firmware")).toArray();
    // 240 + 240 + 220 bytes, at addresses 0x200, 0x2F0 and 0x3E0.
    EXPECT_EQ(firmware.size(), 3); // 700 bytes
    EXPECT_EQ(report.value(QStringLiteral("firmware")).toArray(), firmware);
}

} // namespace
