/*
 * Checks how the Bluetooth scanner lists devices and how its serial port opens one, using a
 * temporary terminal folder, a temporary sysfs tree and a made-up list of paired devices. The
 * fixture points the process-wide settings of SerialPort and BlueZDevices at these and puts them
 * back afterwards. One test merges terminal names with paired devices; the other follows a paired
 * name to its address, from there to the bound terminal, and on to a pty whose settings and bytes
 * can be inspected.
 */
#include "devicecomm/bluetooth/MacBTScanner.h"

#include "devicecomm/bluetooth/BlueZDevices.h"
#include "devicecomm/serial/SerialPort.h"

#include "../serial/PtyFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>

#include <memory>

#include <termios.h>

namespace {

class BluetoothScanner : public PtyFixture {
protected:
    void SetUp() override {
        PtyFixture::SetUp();
        ASSERT_TRUE(mSysfs.isValid());
        SerialPort::SetSysfsRoot(mSysfs.path());
        // The lambda reads mPaired at each call, so a test can fill the list after SetUp. It holds
        // this fixture's pointer, which is why TearDown must replace it.
        BlueZDevices::SetSource([this] { return mPaired; });
    }
    void TearDown() override {
        BlueZDevices::SetSource({});
        SerialPort::SetSysfsRoot(QStringLiteral("/sys"));
        IBTScanner::FreeInstance();
        PtyFixture::TearDown();
    }
    // An empty file will do, as listing goes by name. A failed ASSERT here leaves only this
    // helper, not the calling test.
    void AddTerminal(const QString &name) {
        QFile file(mFolder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // A terminal the system bound to a Bluetooth address, as the kernel shows it.
    void BindRfcomm(const QString &terminal, const QString &address) {
        const QString entry = mSysfs.path() + QStringLiteral("/class/tty/") + terminal;
        ASSERT_TRUE(QDir().mkpath(entry));
        QFile file(entry + QStringLiteral("/address"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The address ends in a newline, which the lookup must ignore. The file is flushed when it
        // closes at the end of this helper.
        file.write(address.toLatin1() + '\n');
    }
    static QStringList Names(const QVector<BTDeviceInfo> &devices) {
        QStringList names;
        for (const BTDeviceInfo &device : devices)
            names.append(device.mName);
        return names;
    }

    QTemporaryDir mSysfs;
    QVector<BlueZSerialDevice> mPaired;
};

TEST_F(BluetoothScanner, ListsPairedSerialDevicesOnceAndSorted) {
    // The name is what stands between "cu." and "-Bluetooth": "cu.Meter-77-BluetoothSerial" gives
    // "Meter-77". Both Beta terminals give one entry, "cu.-Bluetooth" leaves no name, and the
    // incoming port and the modem lack the marker.
    for (const char *name : {"cu.Bluetooth-Incoming-Port", "cu.Meter-77-BluetoothSerial", "cu.Alpha-BluetoothSerial",
                             "cu.usbmodem1", "cu.Beta-BluetoothSerial", "cu.Beta-Bluetooth-2", "cu.-Bluetooth"})
        AddTerminal(QString::fromLatin1(name));
    // Alpha is also a terminal above, so it must not be listed twice.
    mPaired = {{QStringLiteral("Lab Balance"), QStringLiteral("00:11:22:33:44:55")},
               {QStringLiteral("Alpha"), QStringLiteral("00:11:22:33:44:66")}};
    IBTScanner *scanner = IBTScanner::GetInstance();
    ASSERT_NE(scanner, nullptr);
    EXPECT_TRUE(scanner->StartScan());
    EXPECT_TRUE(scanner->StopScan());

    // Entries the caller had stay; those without the flag sort last.
    QVector<BTDeviceInfo> devices{{QStringLiteral("Aardvark"), 3, false, true}};
    scanner->GetAvailableDevices(devices);
    // The repeated call must add nothing.
    scanner->GetAvailableDevices(devices);
    EXPECT_EQ(Names(devices), (QStringList{"Alpha", "Beta", "Lab Balance", "Meter-77", "Aardvark"}));
    EXPECT_EQ(devices[0].mValue, 0);
    EXPECT_TRUE(devices[0].mFlag);
    EXPECT_FALSE(devices[0].mSecondFlag);
    EXPECT_EQ(devices[4].mValue, 3);

    // One scanner per process until it is freed.
    EXPECT_EQ(IBTScanner::GetInstance(), scanner);
    EXPECT_EQ(MacBTScanner::sInstance, scanner);
    // The scanner pointer dangles from here on. TearDown frees again, so freeing with no instance
    // has to work.
    IBTScanner::FreeInstance();
    EXPECT_EQ(MacBTScanner::sInstance, nullptr);
}

// A BlueZ device opens through the RFCOMM terminal the system bound to its address, as a raw byte
// link, and reports its Bluetooth name.
TEST_F(BluetoothScanner, OpensTheTerminalBoundToABlueZDevice) {
    ASSERT_TRUE(QFile::link(mSlavePath, mFolder.filePath("rfcomm3")));
    // A decoy with another address: the match must go by address, not by the first entry found.
    BindRfcomm(QStringLiteral("rfcomm1"), QStringLiteral("AA:BB:CC:DD:EE:FF"));
    BindRfcomm(QStringLiteral("rfcomm3"), QStringLiteral("00:11:22:33:44:55"));
    mPaired = {{QStringLiteral("Lab Balance"), QStringLiteral("00:11:22:33:44:55")},
               {QStringLiteral("Unbound"), QStringLiteral("00:11:22:33:44:77")}};
    EXPECT_EQ(BlueZDevices::FindBoundTerminal(QStringLiteral("00:11:22:33:44:55")), QStringLiteral("rfcomm3"));
    EXPECT_EQ(BlueZDevices::FindBoundTerminal(QStringLiteral("00:11:22:33:44:77")), QString());

    std::unique_ptr<ISerialPort> port(IBTScanner::GetInstance()->CreateSerialPort());
    ASSERT_NE(port, nullptr);
    EXPECT_FALSE(port->IsPortOpen());
    // Paired, but no terminal is bound to its address, so there is nothing to open.
    EXPECT_FALSE(port->OpenPort(QStringLiteral("Unbound")));
    ASSERT_TRUE(port->OpenPort(QStringLiteral("Lab Balance")));
    EXPECT_EQ(port->GetPortName(), QStringLiteral("Lab Balance"));
    termios settings{};
    // Terminal settings belong to the tty, not to a descriptor, so the test's own slave descriptor
    // shows what the port set.
    ASSERT_EQ(tcgetattr(mSlave, &settings), 0);
    EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(settings.c_iflag & (ICRNL | IXON), 0u);
    EXPECT_EQ(settings.c_oflag & OPOST, 0u);

    // Bytes pass unchanged both ways, line ends included.
    const char bytes[] = {'\r', '\n', 0x03, 0x11, 0x55};
    // With OPOST and ONLCR on, the '\n' would reach the master as "\r\n", giving six bytes instead
    // of five.
    ASSERT_TRUE(port->WriteData(bytes, sizeof bytes));
    EXPECT_EQ(ReadMaster(sizeof bytes), QByteArray(bytes, sizeof bytes));
}

} // namespace
