/*
 * Drives SerialPort, and MacBTSerialPort built on the same calls, against a pseudo-terminal, a
 * folder of made-up device names and a made-up sysfs tree. In the fixture's tests the port opens
 * the slave side through a link, while the test writes and reads the master side as the device
 * would. Port parameters are also read back by a Python process, so the check does not rest on the
 * port's own word. The device folder and the sysfs root are static settings shared by all ports,
 * so a test that redirects them must put "/dev" and "/sys" back.
 */
#include "PtyFixture.h"

#include "base/PythonRunner.h"

#include <QDir>
#include <QElapsedTimer>

#include <termios.h>

namespace {

using Receiver = RecordingReceiver;

} // namespace

using SerialPortTest = PtyFixture;

// One port object goes through all the refusals and then opens normally, so a failed attempt must
// leave nothing behind that blocks a later one.
TEST_F(SerialPortTest, OpenRefusals) {
    SerialPort port;
    EXPECT_FALSE(port.OpenPort("ttyUSB99"));
    EXPECT_EQ(port.GetPortName(), "ttyUSB99"); // kept for a retry
    port.ClosePort();
    EXPECT_FALSE(port.IsPortOpen());
    // A name has to be a plain entry of the device folder: separators, the empty name and the
    // parent folder are all refused.
    for (const char *name : {"../ttyUSB7", "a/ttyUSB7", "", ".."})
        EXPECT_FALSE(port.OpenPort(name)) << name;
    // The file exists, so the refusal below cannot come from a missing entry.
    QFile plain(mFolder.filePath("ttyUSB8"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_FALSE(port.OpenPort("ttyUSB8")); // not a terminal
    // With no argument the port tries the name it kept, which still leads to a plain file here.
    EXPECT_FALSE(port.OpenPort());
    EXPECT_FALSE(port.SetParams(9600, ISerialPort::NoParity, 8, 1));
    // The -1 shows that a refused read leaves the caller's count untouched.
    int count = -1;
    char byte;
    EXPECT_FALSE(port.ReadData(&byte, 1, &count, 0));
    EXPECT_EQ(count, -1);
    EXPECT_FALSE(port.WriteData("x", 1));

    ASSERT_TRUE(port.OpenPort("ttyUSB7"));
    EXPECT_TRUE(port.IsPortOpen());
    EXPECT_EQ(port.GetHardwareID(), "");
    port.ClosePort();
    // Closing an open port forgets its name, so the open without a name that follows has nothing
    // to retry.
    EXPECT_EQ(port.GetPortName(), "");
    EXPECT_FALSE(port.OpenPort());
}

// The line settings built for each request, and refusals; Python's termios reads the applied ones.
TEST_F(SerialPortTest, LineSettings) {
    struct Case {
        int baud;
        ISerialPort::Parity parity;
        int data, stop;
        bool ok;
        tcflag_t expected; // CSIZE, PARENB, PARODD, CSTOPB bits
    };
    // The first five rows are accepted. Each of the other eight spoils a single value: the speed,
    // the data bits, the stop bits or the parity.
    const Case cases[] = {
        {2400, ISerialPort::NoParity, 7, 2, true, CS7 | CSTOPB},
        {9600, ISerialPort::EvenParity, 8, 1, true, CS8 | PARENB},
        {19200, ISerialPort::OddParity, 8, 1, true, CS8 | PARENB | PARODD},
        {115200, ISerialPort::NoParity, 6, 1, true, CS6},
        {115200, ISerialPort::NoParity, 5, 1, true, CS5},
        {12345, ISerialPort::NoParity, 8, 1, false, 0},
        {0, ISerialPort::NoParity, 8, 1, false, 0},
        {9600, ISerialPort::NoParity, 4, 1, false, 0},
        {9600, ISerialPort::NoParity, 9, 1, false, 0},
        {9600, ISerialPort::NoParity, 8, 3, false, 0},
        {9600, ISerialPort::NoParity, 8, 0, false, 0},
        {9600, static_cast<ISerialPort::Parity>(3), 8, 1, false, 0},
        {9600, static_cast<ISerialPort::Parity>(-1), 8, 1, false, 0},
    };
    SerialPort port;
    ASSERT_TRUE(port.OpenPort("ttyUSB7"));
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.baud << " " << c.parity << c.data << c.stop);
        // Left unset on purpose of the order below: its fields are read only after BuildTermios
        // has returned true.
        termios t;
        EXPECT_EQ(SerialPort::BuildTermios(c.baud, c.parity, c.data, c.stop, &t), c.ok);
        EXPECT_EQ(port.SetParams(c.baud, c.parity, c.data, c.stop), c.ok);
        if (!c.ok)
            continue;
        // Masking leaves just the bits the table describes; 7 data bits, no parity and 2 stop bits
        // must give CS7 | CSTOPB.
        EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB), c.expected);
        EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), tcflag_t(CREAD | CLOCAL));
        // Zero input and local flags mean no newline translation, flow control, echo or line
        // editing, so binary data passes unchanged.
        EXPECT_EQ(t.c_iflag, 0u);
        EXPECT_EQ(t.c_lflag, 0u);
    }
    // The last accepted row left 115200 with 5 data bits, so the values read back below can only
    // come from this call.
    ASSERT_TRUE(port.SetParams(2400, ISerialPort::NoParity, 7, 2));
    // Settings belong to the terminal and not to a descriptor, so another process that opens the
    // same link sees them. O_NOCTTY keeps the terminal from becoming that process's controlling
    // one.
    const char *script = R"PY(
import os, sys, termios
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
iflag, oflag, cflag, lflag, ispeed, ospeed, cc = termios.tcgetattr(fd)
print(ispeed == termios.B2400, ospeed == termios.B2400, bool(cflag & termios.CSTOPB), bool(cflag & termios.CREAD),
      bool(cflag & termios.CLOCAL), lflag & (termios.ICANON | termios.ECHO), cc[termios.VMIN], cc[termios.VTIME])
)PY";
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out, {mFolder.filePath("ttyUSB7")})) << out.constData();
    // In order: both speeds, two stop bits, receiver on, modem lines ignored, no line mode or
    // echo, then VMIN and VTIME at 0, with which a read returns at once.
    EXPECT_EQ(out.trimmed().toStdString(), "True True True True True 0 0 0");
}

TEST_F(SerialPortTest, ReadWrite) {
    SerialPort port;
    ASSERT_TRUE(port.OpenPort("ttyUSB7"));
    ASSERT_TRUE(port.SetParams(115200, ISerialPort::NoParity, 8, 1));
    // The length is given because the text holds a zero byte: 2 + 5 + 2 = 9 bytes.
    const QByteArray message("\x01\x02hello\x00\xff", 9);
    ASSERT_TRUE(port.WriteData(message.constData(), message.size()));
    EXPECT_EQ(ReadMaster(message.size()), message);

    char buffer[64];
    int count = -1;
    QElapsedTimer timer;
    timer.start();
    // The time-out is twice the limit checked below, so a read that sat it out would fail the
    // test.
    EXPECT_TRUE(port.ReadData(buffer, sizeof buffer, &count, 2 * GenerousWaitMs)); // nothing there: no wait
    EXPECT_EQ(count, 0);
    EXPECT_LT(timer.elapsed(), GenerousWaitMs) << "not the read's time-out";

    ASSERT_EQ(::write(mMaster, "abc", 3), 3);
    QByteArray got;
    // The three bytes may come in several reads, so they are gathered until complete; count is
    // reset each round so that an old value is never appended.
    ASSERT_TRUE(PollUntil([&] {
        count = 0;
        if (port.ReadData(buffer, sizeof buffer, &count, 0) && count > 0)
            got.append(buffer, count);
        return got.size() >= 3;
    }));
    EXPECT_EQ(got, "abc");
    EXPECT_FALSE(port.ReadData(nullptr, 4, &count, 0));
    EXPECT_FALSE(port.WriteData(nullptr, 4));
    EXPECT_FALSE(port.WriteData("x", -1));
}

// The receive thread hands on everything in order; a hang-up ends it with error 1 and a closed port.
TEST_F(SerialPortTest, ReceiveThreadAndHangUp) {
    // Declared before the port, so it is destroyed after it and the receive thread never calls a
    // dead receiver.
    Receiver receiver;
    SerialPort port;
    ASSERT_TRUE(port.OpenPort("ttyUSB7"));
    ASSERT_TRUE(port.SetParams(115200, ISerialPort::NoParity, 8, 1));
    ASSERT_TRUE(port.StartRecvThread(&receiver));
    EXPECT_FALSE(port.StartRecvThread(&receiver)); // one thread at a time
    QByteArray sent;
    // Numbers below 10 give 7 bytes and the rest 14, 630 in all; the differing text exposes a lost
    // or swapped chunk.
    for (int i = 0; i < 50; ++i) {
        const QByteArray chunk = QByteArray::number(i).repeated(7);
        ASSERT_EQ(::write(mMaster, chunk.constData(), chunk.size()), chunk.size());
        sent += chunk;
    }
    ASSERT_TRUE(PollUntil([&] { return receiver.Data().size() >= sent.size(); }));
    EXPECT_EQ(receiver.Data(), sent);
    EXPECT_TRUE(receiver.Errors().empty());

    ::close(mSlave); // only the port holds the terminal now
    // Keeps TearDown from closing the same descriptor number a second time.
    mSlave = -1;
    CloseMaster();
    ASSERT_TRUE(PollUntil([&] { return !receiver.Errors().empty(); }));
    EXPECT_EQ(receiver.Errors(), std::vector<int>{1});
    // Waited for separately, because the error can be seen before the thread has closed the port.
    EXPECT_TRUE(PollUntil([&] { return !port.IsPortOpen(); }));
    EXPECT_TRUE(port.StopRecvThread());
}

TEST_F(SerialPortTest, StopAndDestroyWhileReceiving) {
    Receiver receiver;
    auto port = std::make_unique<SerialPort>();
    ASSERT_TRUE(port->OpenPort("ttyUSB7"));
    ASSERT_TRUE(port->SetParams(115200, ISerialPort::NoParity, 8, 1)); // raw: no waiting for a line
    ASSERT_TRUE(port->StartRecvThread(&receiver));
    ASSERT_EQ(::write(mMaster, "xyz", 3), 3);
    ASSERT_TRUE(PollUntil([&] { return receiver.Data().size() == 3; }));
    QElapsedTimer timer;
    timer.start();
    port.reset(); // stops the thread, then closes
    EXPECT_LT(timer.elapsed(), GenerousWaitMs); // the thread ends, it is not left waiting
    // An ordinary stop is not reported as an error, unlike a hang-up.
    EXPECT_TRUE(receiver.Errors().empty());
}

TEST(SerialPortDiscovery, PortNames) {
    QTemporaryDir folder;
    for (const char *name : {"cu.usbmodem1", "ttyUSB0", "ttyACM1", "rfcomm0", "tty.Bluetooth", "CU.upper", "ttyS0", "null"}) {
        QFile f(folder.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    SerialPort::SetDeviceFolder(folder.path());
    // The entry already in the list must survive both calls: names are appended, and a missing
    // folder adds nothing.
    QStringList names{"kept"};
    SerialPort::GetAvailablePortNames(names);
    SerialPort::SetDeviceFolder(folder.filePath("missing"));
    SerialPort::GetAvailablePortNames(names);
    SerialPort::SetDeviceFolder("/dev");
    EXPECT_EQ(names.takeFirst(), "kept");
    // The order in which a folder is listed is not part of the check.
    names.sort();
    EXPECT_EQ(names, (QStringList{"cu.usbmodem1", "rfcomm0", "ttyACM1", "ttyUSB0"}));
}

TEST(SerialPortDiscovery, BluegigaDongleFromSysfs) {
    QTemporaryDir root;
    auto write = [&](const QString &path, const QByteArray &text) {
        QDir().mkpath(QFileInfo(root.filePath(path)).path());
        QFile f(root.filePath(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    SerialPort::SetSysfsRoot(root.path());
    EXPECT_EQ(SerialPort::GetBluegigaSerialPortName(), "");
    // A decoy with the same product number and a terminal, but another vendor; it must not be
    // picked.
    write("bus/usb/devices/1-1/idVendor", "0945\n");
    write("bus/usb/devices/1-1/idProduct", "0001\n");
    write("bus/usb/devices/1-1/1-1:1.0/tty/ttyACM0/dev", "166:0\n");
    write("bus/usb/devices/1-2/idVendor", "2458\n");
    write("bus/usb/devices/1-2/idProduct", "0001\n");
    EXPECT_EQ(SerialPort::GetBluegigaSerialPortName(), ""); // no terminal yet
    // The result is the name of the folder under "tty", here ttyACM3.
    write("bus/usb/devices/1-2/1-2:1.1/tty/ttyACM3/dev", "166:3\n");
    EXPECT_EQ(SerialPort::GetBluegigaSerialPortName(), "ttyACM3");
    SerialPort::SetSysfsRoot("/sys");
}

TEST_F(SerialPortTest, BluetoothPortByDeviceName) {
    // Another Bluetooth entry, which the search for "Sensor" has to pass over.
    QFile incoming(mFolder.filePath("cu.Bluetooth-Incoming-Port"));
    ASSERT_TRUE(incoming.open(QIODevice::WriteOnly));
    incoming.close();
    ASSERT_TRUE(QFile::link(mSlavePath, mFolder.filePath("cu.Sensor-BluetoothSerial")));
    MacBTSerialPort port;
    ASSERT_TRUE(port.OpenPort("Sensor"));
    // The port reports the device name it was given, not the file name it found.
    EXPECT_EQ(port.GetPortName(), "Sensor");
    ASSERT_TRUE(port.WriteData("hi", 2));
    EXPECT_EQ(ReadMaster(2), "hi");
    port.ClosePort();
    EXPECT_FALSE(port.OpenPort());
    MacBTSerialPort none;
    EXPECT_FALSE(none.OpenPort(""));
    EXPECT_FALSE(none.OpenPort("Missing"));
}
