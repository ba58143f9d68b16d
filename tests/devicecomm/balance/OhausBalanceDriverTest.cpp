/*
 * Tests a balance driver over a scripted port, a pseudo-terminal played by Python and a fake
 * Bluetooth LE device. In each setting the driver sends "P", the reply comes back through
 * OnRecvData, is assembled into a line and is parsed into grams. Connecting starts a polling
 * thread that sends a first command of its own, so the fakes guard their command lists with a
 * mutex and tests wait for that command before they count others. A driver has to let go of its
 * port or device before that object is destroyed.
 */
#include "devicecomm/balance/OhausBalanceDriver.h"

#include "base/PythonRunner.h"
#include "devicecomm/ble/BLEDScanner.h"
#include "devicecomm/ble/ZBLEScanner.h"
#include "devicecomm/serial/SerialPort.h"
#include "devicecomm/wireless/OrvekBLEDriver.h"
#include "support/PollUntil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cmath>
#include <deque>
#include <mutex>
#include <thread>

namespace {

// A port that answers each written "P" with the next scripted bytes, at once, as a balance does.
class ScriptedPort : public ISerialPort {
public:
    explicit ScriptedPort(OhausBalanceDriver &driver) : mDriver(driver) {}
    bool OpenPort() override { return mOpen = true; }
    bool IsPortOpen() const override { return mOpen; }
    bool SetParams(int, Parity, int, int) override { return true; }
    QString GetPortName() override { return QStringLiteral("ttyUSB3"); }
    // No bytes are ever handed out here, because WriteData pushes the answers into the driver
    // itself.
    bool ReadData(void *, int, int *count, int) override {
        *count = 0;
        return true;
    }
    bool WriteData(const void *data, int size) override {
        const QByteArray command(static_cast<const char *>(data), size);
        QByteArray answer;
        {
            // The lock covers only the two lists and is released before the driver is called. If
            // that call led back into WriteData, a mutex still held would deadlock.
            std::scoped_lock lock(mMutex);
            mWritten << command;
            // Each command that starts with "P" uses up one answer, while "0P" uses none. With no
            // answer left the write still succeeds, which is how a silent balance is played.
            if (command.startsWith('P') && !mAnswers.empty()) {
                answer = mAnswers.front();
                mAnswers.pop_front();
            }
        }
        if (!answer.isEmpty())
            mDriver.OnRecvData(answer.constData(), answer.size());
        return true;
    }
    // No thread is started, so replies arrive on whichever thread wrote the command.
    bool StartRecvThread(ISerialPortEvents *) override { return true; }
    bool StopRecvThread() override { return true; }
    void Answer(const QByteArray &bytes) {
        std::scoped_lock lock(mMutex);
        mAnswers.push_back(bytes);
    }

    OhausBalanceDriver &mDriver;
    std::mutex mMutex;
    std::deque<QByteArray> mAnswers;
    QList<QByteArray> mWritten;
    bool mOpen = false;
};

// Keeps the error and disconnection events as text, in order, and ignores the rest. The two error
// overloads give different texts, "error 1" and "error 3 4", so a test can tell which one was
// called.
class Receiver : public IOrvekBLEDriverEvents {
public:
    void OnRecvBatteryInfo(int, int, bool, bool, bool) override {}
    void OnRecvSensorID(int, int) override {}
    void OnSyncDone() override {}
    void OnInterfaceConnected() override {}
    void OnInterfaceDisconnected(int reason) override { mEvents << QStringLiteral("disconnected %1").arg(reason); }
    void OnInterfaceRemoved() override {}
    void OnAccessoryDetected(bool) override {}
    void OnError(int source, int code) override { mEvents << QStringLiteral("error %1 %2").arg(source).arg(code); }
    void OnError(int code) override { mEvents << QStringLiteral("error %1").arg(code); }
    QStringList mEvents;
};

// Reply lines against Python's float() and the unit factors; lines arrive lower-cased.
TEST(OhausBalanceDriver, ParseValueMatchesPython) {
    // Besides plain units the list has a blank after the sign, text after the unit, an exponent, a
    // missing blank and "nan", which float() accepts but which must still count as no reading.
    const QStringList lines = {QStringLiteral("   12.3456 g"), QStringLiteral("-0.50 oz"), QStringLiteral("1.000 lb"),
                               QStringLiteral("2 ozt"), QStringLiteral("10 dwt"), QStringLiteral("5.0 kg"),
                               QStringLiteral("250 mg"), QStringLiteral("- 3.5 g"), QStringLiteral("12.0 oz ?"),
                               QStringLiteral("1e3 g"), QStringLiteral("12.3g"), QStringLiteral("-"),
                               QStringLiteral("abc g"), QStringLiteral("nan g"), QStringLiteral(""), QStringLiteral(" g")};
    // "ozt" has to come before "oz", as units are found by substring: "2 ozt" is 62.2068 g, but
    // would give 56.699 g if "oz" matched first. A unit without a factor, such as "g", counts as
    // 1. Results are printed with hex(), which loses no digits.
    const char *script = R"PY(
import sys, math
factors = [("ozt", 31.1034), ("oz", 28.3495), ("lb", 453.5923), ("dwt", 1.55517384), ("kg", 1000.0), ("mg", 0.001)]
for line in sys.argv[1:]:
    s = line.strip()
    neg = s.startswith("-")
    if neg:
        s = s[1:].strip()
    p = s.find(" ")
    try:
        v = float(s[:p]) if p > 0 else None
    except ValueError:
        v = None
    if v is None or not math.isfinite(v):
        print("none")
        continue
    v = -v if neg else v
    unit = s[p:].strip()
    f = next((f for k, f in factors if k in unit), 1.0)
    print((v * f).hex())
)PY";
    QByteArray out;
    ASSERT_TRUE(RunPython(QString::fromLatin1(script), &out, lines)) << out.constData();
    const QList<QByteArray> expected = out.trimmed().split('\n');
    ASSERT_EQ(expected.size(), lines.size());
    for (int i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i].toStdString());
        // A value that no line yields, so that a failed parse which still wrote to the result
        // would show.
        double grams = -999.0;
        const bool parsed = OhausBalanceDriver::ParseValue(lines[i], grams);
        if (expected[i] == "none") {
            EXPECT_FALSE(parsed);
            EXPECT_EQ(grams, -999.0); // left untouched
        } else {
            ASSERT_TRUE(parsed);
            // Exact equality is fair here: strtod reads Python's hexadecimal form back to the same
            // double, and both sides do a single multiplication.
            EXPECT_EQ(grams, std::strtod(expected[i].constData(), nullptr));
        }
    }
    double grams = 0.0;
    // These two results are worked out by hand, 0.5 * 28.3495 and 10 * 1.55517384, and so do not
    // depend on the script's table.
    ASSERT_TRUE(OhausBalanceDriver::ParseValue(QStringLiteral("-0.50 oz"), grams));
    EXPECT_NEAR(grams, -14.17475, 1e-12);
    ASSERT_TRUE(OhausBalanceDriver::ParseValue(QStringLiteral("10 dwt"), grams));
    EXPECT_NEAR(grams, 15.5517384, 1e-12);
}

// What a balance sends back, through the line assembler, as one reading each.
TEST(OhausBalanceDriver, RepliesBecomeReadingsOrNone) {
    struct Case {
        const char *name;
        QByteArray answer;
        bool read;
        double grams;
    };
    // The long line is 6 + 31 + 3 = 40 characters before its CR, so the cut at 31 leaves "12.5 g"
    // and 25 blanks. In the last case the empty lines between line ends must not count as replies,
    // or the reading would fail before "5 g" arrives.
    const Case cases[] = {
        {"plain", "  12.50 g\r\n", true, 12.5},
        {"capitals are read lower-cased", "12.0 OZ\r", true, 12.0 * 28.3495},
        {"kilograms", "0.250 KG\r\n", true, 250.0},
        {"line of 40 characters keeps 31", QByteArray("12.5 g") + QByteArray(31, ' ') + "xyz\r", true, 12.5},
        {"no blank", "12.3g\r", false, 0.0},
        {"lone minus", "-\r\n", false, 0.0},
        {"no number", "abc g\r\n", false, 0.0},
        {"CR and LF flood, then a line", "\r\n\r\r\n\n\r5 g\r\n", true, 5.0},
    };
    // One driver serves every case, so anything left over from one reply would spoil the next.
    // Connect() is not called, so no polling thread competes for the scripted answers.
    OhausBalanceDriver driver;
    ScriptedPort port(driver);
    driver.SetSerialPort(&port);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        port.Answer(c.answer);
        double grams = -1.0;
        EXPECT_EQ(driver.ReadOneSample(&grams, sizeof grams), c.read);
        // A failed read sets the result to 0, so the -1 from above must not survive; ParseValue,
        // in contrast, leaves its argument untouched.
        EXPECT_DOUBLE_EQ(grams, c.grams);
    }
    // The reply line itself is cut at 31 characters.
    port.Answer(QByteArray(40, '7') + "\r");
    QString reply;
    ASSERT_TRUE(driver.TakeOneReading(reply));
    EXPECT_EQ(reply, QString(31, QLatin1Char('7')));
    // Lines nobody asked for are dropped; a silent balance gives no reading after 2 s.
    driver.OnRecvData("99 g\r\n", 6);
    QElapsedTimer timer;
    timer.start();
    double grams = -1.0;
    EXPECT_FALSE(driver.ReadOneSample(&grams, sizeof grams));
    EXPECT_EQ(grams, 0.0);
    // The lower bound allows 50 ms for differences between the clocks and still shows that the
    // driver waited.
    EXPECT_GE(timer.elapsed(), OhausBalanceDriver::ReplyTimeoutMs - 50);
    EXPECT_LT(timer.elapsed(), OhausBalanceDriver::ReplyTimeoutMs + GenerousWaitMs); // it ends on the time-out
    driver.Disconnect(); // before the port goes
}

TEST(OhausBalanceDriver, CommandsAreSpacedAndErrorsReported) {
    OhausBalanceDriver driver;
    ScriptedPort port(driver);
    Receiver receiver;
    driver.SetSerialPort(&port);
    driver.SetEventHandler(&receiver);
    // No FTDI cable: the polling thread switches interval printing off, with CR LF endings.
    ASSERT_TRUE(driver.Connect(port.GetPortName()));
    EXPECT_FALSE(driver.IsCarriageReturnMode());
    // Without this wait the thread's "0P" could fall among the commands sent below, and both the
    // timing and the order of the list would vary.
    EXPECT_TRUE(PollUntil([&] { // the polling thread's first command
        std::scoped_lock lock(port.mMutex);
        return !port.mWritten.isEmpty();
    }));
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < 3; ++i)
        driver.SendCommand(QStringLiteral("P"), nullptr);
    // Three commands have two full gaps between them. Any wait before the first depends on when
    // "0P" went out, so it is not counted.
    EXPECT_GE(timer.elapsed(), 2 * OhausBalanceDriver::CommandSpacingMs - 5);
    {
        std::scoped_lock lock(port.mMutex);
        // Sampling has not been started, so the polling thread adds no "P" of its own and the list
        // can be compared exactly.
        EXPECT_EQ(port.mWritten, (QList<QByteArray>{"0P\r\n", "P\r\n", "P\r\n", "P\r\n"}));
    }

    // These calls are made directly, in the place of the port or device, to show that each is
    // passed on to the receiver with its numbers unchanged.
    driver.OnRecvError(1);
    driver.OnError(3, 4);
    driver.OnDisconnected(19);
    EXPECT_EQ(receiver.mEvents, (QStringList{QStringLiteral("error 1"), QStringLiteral("error 3 4"),
                                             QStringLiteral("disconnected 19")}));
    // The port and the receiver are declared after the driver and so destroyed before it; the
    // driver has to release them first.
    driver.Disconnect();
}

// A balance played by Python on a pseudo-terminal of its own: the line settings the port gets, the
// first command, the line ends and the spacing of commands, by the peer's own clock.
TEST(OhausBalanceDriver, BalanceOnAPseudoTerminal) {
    // The peer links its terminal under the expected port name, then answers each "P" until it
    // reads "Q" or 15 seconds have passed. It keeps the slave end open itself, so it can still
    // read the line settings the driver chose after the driver has closed the port.
    const char *script = R"PY(
import os, sys, time, select, termios, json
folder, name = sys.argv[1], sys.argv[2]
master, slave = os.openpty()
os.symlink(os.ttyname(slave), os.path.join(folder, name))
commands, buf, deadline = [], b"", time.monotonic() + 15
while time.monotonic() < deadline and not (commands and commands[-1][1] == "Q"):
    r, _, _ = select.select([master], [], [], 0.1)
    if not r:
        continue
    buf += os.read(master, 256)
    while b"\r" in buf:
        i = buf.index(b"\r")
        end = b"\r\n" if buf[i:i + 2] == b"\r\n" else b"\r"
        line, buf = buf[:i].decode(), buf[i + len(end):]
        commands.append((time.monotonic(), line, end.decode()))
        if line == "P":
            os.write(master, b"  12.50 g\r\n")
iflag, oflag, cflag, lflag, ispeed, ospeed, cc = termios.tcgetattr(slave)
gaps = [b[0] - a[0] for a, b in zip(commands, commands[1:])]
print(json.dumps({"commands": [c[1] for c in commands], "ends": sorted({c[2] for c in commands}),
                  "speed": ospeed, "b2400": termios.B2400, "b9600": termios.B9600,
                  "cs7": (cflag & termios.CSIZE) == termios.CS7, "cs8": (cflag & termios.CSIZE) == termios.CS8,
                  "cstopb": bool(cflag & termios.CSTOPB), "parenb": bool(cflag & termios.PARENB),
                  "mingap": min(gaps) if gaps else 0}))
)PY";
    for (const bool ftdi : {true, false}) {
        SCOPED_TRACE(ftdi ? "FTDI cable" : "other cable");
        QTemporaryDir devices, sysfs;
        ASSERT_TRUE(devices.isValid() && sysfs.isValid());
        // Port lookup is pointed at temporary folders, so the test finds its own terminal and no
        // real device.
        SerialPort::SetDeviceFolder(devices.path());
        SerialPort::SetSysfsRoot(sysfs.path());
        if (ftdi) {
            // The port's folder sits below the interface "1-4:1.0", while the ID files lie one
            // level up in "1-4", so identification has to climb from the port to its USB device.
            QDir(sysfs.path()).mkpath(QStringLiteral("bus/usb/devices/1-4/1-4:1.0/ttyUSB5"));
            for (const auto &[file, text] : {std::pair{"idVendor", "0403\n"}, std::pair{"idProduct", "6001\n"}}) {
                QFile f(sysfs.filePath(QStringLiteral("bus/usb/devices/1-4/") + file));
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write(text);
            }
        }
        bool peerOk = false;
        QByteArray out;
        // RunPython returns only when the script ends, so it needs its own thread. That thread
        // writes peerOk and out, which may be read only after join().
        std::thread peer([&] { peerOk = RunPython(QString::fromLatin1(script), &out, {devices.path(), QStringLiteral("ttyUSB5")}); });
        const QString link = devices.filePath(QStringLiteral("ttyUSB5"));
        // The link appears only once Python is running, and opening the port before that would
        // fail.
        EXPECT_TRUE(PollUntil([&] { return QFileInfo::exists(link); }));
        {
            SerialPort port;
            port.Identify(QStringLiteral("ttyUSB5"));
            EXPECT_EQ(port.GetHardwareID(), ftdi ? OhausBalanceDriver::FtdiCableID : QString());
            // Declared after the port, the driver is destroyed before it, also when an ASSERT
            // leaves the block early.
            OhausBalanceDriver driver;
            driver.SetSerialPort(&port);
            ASSERT_TRUE(driver.Connect(port.GetPortName()));
            EXPECT_EQ(driver.IsCarriageReturnMode(), ftdi);
            driver.StartSampling(1);
            QVector<double> readings, all;
            // One call may return fewer than three readings, so they are added up over several
            // polls.
            EXPECT_TRUE(PollUntil([&] {
                driver.GetSampleData(readings);
                all += readings;
                return all.size() >= 3;
            }));
            EXPECT_EQ(all, QVector<double>(3, 12.5));
            double one = 0.0;
            // A single reading is requested while sampling is still on, so both have to share the
            // line without taking each other's reply.
            EXPECT_TRUE(driver.ReadOneSample(&one, sizeof one));
            EXPECT_EQ(one, 12.5);
            driver.StopSampling();
            driver.SendCommand(QStringLiteral("Q"), nullptr); // tells the peer to report
            driver.Disconnect();
        }
        peer.join();
        ASSERT_TRUE(peerOk) << out.constData();
        const QJsonObject report = QJsonDocument::fromJson(out).object();
        const QJsonArray commands = report.value(QStringLiteral("commands")).toArray();
        // Five is the least that can arrive before the "Q": the first command, one "P" for each of
        // three samples and one for the single reading.
        ASSERT_GE(commands.size(), 5) << out.constData();
        EXPECT_EQ(commands.at(0).toString(), ftdi ? QStringLiteral("0A") : QStringLiteral("0P"));
        EXPECT_EQ(commands.at(1).toString(), QStringLiteral("P"));
        // The peer reports the set of endings it saw, so a list with one entry proves that no
        // command used the other ending.
        EXPECT_EQ(report.value(QStringLiteral("ends")).toArray(),
                  QJsonArray({ftdi ? QStringLiteral("\r") : QStringLiteral("\r\n")}));
        // The speed is compared with the peer's own termios constants, because their numeric
        // values depend on the platform.
        EXPECT_EQ(report.value(QStringLiteral("speed")).toInt(),
                  report.value(ftdi ? QStringLiteral("b2400") : QStringLiteral("b9600")).toInt());
        // A pseudo-terminal always reads back 8 data bits; the 7 bits are checked on the settings
        // the port builds (the serial port's own tests).
        EXPECT_TRUE(report.value(QStringLiteral("cs8")).toBool());
        EXPECT_EQ(report.value(QStringLiteral("cstopb")).toBool(), ftdi);
        EXPECT_FALSE(report.value(QStringLiteral("parenb")).toBool());
        // The peer stamps a command when it reads it, which a loaded machine delays by some
        // milliseconds; the driver's own spacing is checked exactly above.
        EXPECT_GE(report.value(QStringLiteral("mingap")).toDouble(), 0.15);
        // Both folders are static settings shared by the whole process, so they are put back
        // before the next pass or test.
        SerialPort::SetDeviceFolder(QStringLiteral("/dev"));
        SerialPort::SetSysfsRoot(QStringLiteral("/sys"));
    }
}

} // namespace

namespace {

// A balance over Bluetooth LE: answers each "P" written to its data characteristic with a
// notification, on the caller's thread as a fast link would.
class BalanceDevice : public IBLEDevice {
public:
    BalanceDevice() { mName = QStringLiteral("OHBT_7"); }
    // Keeps the time-out it was given, so the test can check what the driver asked for.
    bool Connect(int timeoutMs) override {
        mTimeout = timeoutMs;
        mIsConnected = true;
        return true;
    }
    bool Disconnect() override {
        mIsConnected = false;
        return true;
    }
    bool IsConnected() override { return mIsConnected.load(); }
    bool EnableNotifications(int id, bool) override {
        mNotified = id;
        return true;
    }
    bool SendData(int id, const void *data, int length, bool withResponse) override {
        const QByteArray command(static_cast<const char *>(data), length);
        {
            // As in the scripted port, the lock ends before the handler is called, so a callback
            // that writes again does not block itself.
            std::scoped_lock lock(mMutex);
            mWritten << command;
            mWrittenTo = id;
            mWithResponse = withResponse;
        }
        if (command == "P\r\n") {
            // Receiver() is the base class's accessor here, as class scope hides the event class
            // of that name. It is tested for null because the driver detaches itself when the link
            // is lost.
            if (auto handler = Receiver())
                handler->OnRecvData(0x2A19, "-0.50 oz\r\n", 10); // any characteristic carries lines
        }
        return true;
    }
    std::mutex mMutex;
    QList<QByteArray> mWritten;
    int mWrittenTo = 0, mNotified = 0, mTimeout = 0;
    // Starts out true so that the later check for false can pass only if SendData was called with
    // false.
    bool mWithResponse = true;
};

class BalanceScanner : public ZBLEScanner {
public:
    bool DoSyncAdvert(const QString &) override { return true; }
    void GetAvailableDevices(QVector<BLEDeviceInfo> &) override {}
    // The device is listed from the start, so the driver finds it by name without a real scan.
    BalanceScanner() {
        std::scoped_lock lock(mListMutex);
        mDeviceList.append(sDevice);
    }
    ~BalanceScanner() override {
        std::scoped_lock lock(mListMutex);
        mDeviceList.clear(); // the test owns the device
    }
    // The factory lambda captures nothing, so the device reaches the scanner through this static.
    // It must be set before the first scanner is created, since the constructor copies the pointer
    // into the list.
    static inline BalanceDevice *sDevice = nullptr;
};

TEST(OhausBalanceDriver, OverBluetoothLE) {
    BalanceDevice device;
    BalanceScanner::sDevice = &device;
    // Any scanner left from earlier is dropped first, so that the next one comes from the factory
    // set below.
    IBLEScanner::FreeInstance();
    IBLEScanner::SetFactory([]() -> IBLEScanner * { return new BalanceScanner; });
    BLEDScanner::SetFactory([]() -> BLEDScanner * { return nullptr; });
    {
        OhausBalanceDriver driver;
        Receiver receiver;
        driver.SetEventHandler(&receiver);
        EXPECT_FALSE(driver.Connect(QStringLiteral("OHBT_8"))); // nobody of that name
        OhausBalanceDriver balance;
        balance.SetEventHandler(&receiver);
        ASSERT_TRUE(balance.Connect(QStringLiteral("OHBT_7")));
        EXPECT_EQ(device.mTimeout, 10000);
        EXPECT_EQ(device.mNotified, OhausBalanceDriver::DataCharacteristic);
        EXPECT_FALSE(device.mInUse.load());
        EXPECT_FALSE(balance.IsCarriageReturnMode());
        EXPECT_EQ(balance.GetPortName(), QStringLiteral("OHBT_7"));
        // The wait makes sure "0P" is written before the read below sends its "P", so the list
        // further down has a fixed order.
        EXPECT_TRUE(PollUntil([&] { // the polling thread's first command
            std::scoped_lock lock(device.mMutex);
            return !device.mWritten.isEmpty();
        }));
        double grams = 0.0;
        ASSERT_TRUE(balance.ReadOneSample(&grams, sizeof grams));
        // The device always answers "-0.50 oz", and -0.5 * 28.3495 is -14.17475 g.
        EXPECT_NEAR(grams, -14.17475, 1e-12);
        {
            std::scoped_lock lock(device.mMutex);
            EXPECT_EQ(device.mWritten, (QList<QByteArray>{"0P\r\n", "P\r\n"}));
            EXPECT_EQ(device.mWrittenTo, OhausBalanceDriver::DataCharacteristic);
            EXPECT_FALSE(device.mWithResponse);
        }
        // A lost link: the driver lets go of the device and tells its receiver.
        device.GetEventHandler()->OnDisconnected(19);
        EXPECT_FALSE(balance.HasDevice());
        // The device must no longer hold the driver as its handler, or a later event would reach a
        // driver that has already let go.
        EXPECT_EQ(device.GetEventHandler(), nullptr);
        EXPECT_EQ(receiver.mEvents, QStringList{QStringLiteral("disconnected 19")});
        EXPECT_FALSE(balance.ReadOneSample(&grams, sizeof grams));
    }
    // The scanner is freed after both drivers are gone but while the device still exists, since
    // its list points to that device. Resetting the factories keeps later tests from getting these
    // fakes.
    IBLEScanner::FreeInstance();
    IBLEScanner::SetFactory(nullptr);
    BLEDScanner::SetFactory(nullptr);
}

} // namespace
