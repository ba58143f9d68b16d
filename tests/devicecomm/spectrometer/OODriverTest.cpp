/*
 * Checks the spectrometer driver by the exact transfers it causes on a simulated device and by the
 * values it returns, with Python's crcmod and numpy as independent references. A Rig puts the
 * simulated device on the bus or behind a link, finds its USB driver and hands that to an OODriver
 * when Attach is called. Tests empty the simulator's log just before the step they measure, then
 * compare what the log gained with a table. Brolight frames stand in the tables as short tokens,
 * which are expanded by a Python run before the comparison. Faults are set on the device before it
 * is found, so they already apply while the driver attaches.
 */
#include "devicecomm/spectrometer/OODriver.h"

#include "base/PythonRunner.h"
#include "support/SpectrometerSimulator.h"

#include "devicecomm/usb/LibUsbDriverMgr.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

// Keeps the USB drivers a manager reports. The pointers are not owned, so a removed driver has to
// leave the list before anyone uses it again.
class Catcher : public UsbDriverEventHandler {
public:
    void OnDeviceAdded(UsbDriver *driver) override { mDrivers.push_back(driver); }
    void OnDeviceRemoved(UsbDriver *driver) override {
        // Moves the other entries forward and cuts the rest off; a driver that is not in the list
        // changes nothing.
        mDrivers.erase(std::remove(mDrivers.begin(), mDrivers.end(), driver), mDrivers.end());
    }
    std::vector<UsbDriver *> mDrivers;
};

// One simulated spectrometer on the bus (or behind a link) and a driver attached to it.
struct Rig {
    // With a link, product and highSpeed are not used, since the linked model is added without
    // them.
    explicit Rig(int product, bool highSpeed = false, bool link = false,
                 const std::function<void(SpectrometerSimulator::Device &)> &prepare = {}) {
        // The manager takes ownership of the simulator further down. The plain pointer kept here
        // stays good only as long as that manager lives.
        auto owned = std::make_unique<SpectrometerSimulator>();
        simulator = owned.get();
        SpectrometerSimulator::Device &device =
            link ? simulator->AddLinkedModel() : simulator->AddModel(product, highSpeed);
        key = device.key;
        // Runs before any manager looks for devices, so a fault or a special count is in place for
        // the very first exchange.
        if (prepare)
            prepare(device);
        // Needed with a link as well, because it owns the simulator that the link manager works
        // on.
        manager = std::make_unique<LibUsbDriverMgr>(std::move(owned));
        if (link) {
            linkManager = std::make_unique<SpectrometerSimulator::LinkManager>(simulator, key);
            linkManager->CheckDevices(&catcher);
        } else {
            manager->SetRescanCounter(1);
            manager->CheckDevices(&catcher);
        }
        // Null when no driver was reported; attaching is a separate step so that a test can look
        // at this pointer and empty the log first.
        usb = catcher.mDrivers.empty() ? nullptr : catcher.mDrivers.front();
    }
    bool Attach() { return driver.SetUsbDriver(usb); }
    // Copies the chosen fields inside the simulator's Read call, so the test can look at them
    // afterwards without a reference into the simulator. Fields other than these four keep their
    // defaults in the copy.
    SpectrometerSimulator::Device Device() {
        return simulator->Read<SpectrometerSimulator::Device>(
            key, [](const SpectrometerSimulator::Device &d) {
                SpectrometerSimulator::Device copy;
                copy.lastSpectrum = d.lastSpectrum;
                copy.integrationUs = d.integrationUs;
                std::copy(std::begin(d.lamps), std::end(d.lamps), std::begin(copy.lamps));
                copy.initializations = d.initializations;
                return copy;
            });
    }

    // The order matters on destruction, which runs from the bottom up: the driver goes first,
    // while the USB driver it uses still exists, then the managers, and the catcher only after the
    // managers that report to it.
    SpectrometerSimulator *simulator = nullptr;
    quint32 key = 0;
    Catcher catcher;
    std::unique_ptr<LibUsbDriverMgr> manager;
    std::unique_ptr<SpectrometerSimulator::LinkManager> linkManager;
    UsbDriver *usb = nullptr;
    OODriver driver;
};

QStringList Strings(const std::vector<std::string> &log) {
    QStringList list;
    for (const std::string &entry : log)
        list << QString::fromStdString(entry);
    return list;
}

// Brolight frames written "{command:datahex}" in the tables, built by Python's crcmod.
QMap<QString, QString> BrolightFrames(const QStringList &tokens) {
    // The length field counts the whole frame, high byte first: command 04 without data has a
    // 5-byte body, plus 3 for CRC and end byte, so it holds 00 08. The body is rebuilt with that
    // length before the CRC is taken, because the CRC covers it; the CRC goes out low byte first.
    // Frames are shown as the simulator logs them, at most 32 bytes and then " ...".
    const QString script = QStringLiteral(R"(
import sys, crcmod.predefined
crc = crcmod.predefined.mkCrcFun('modbus')
assert crc(b'123456789') == 0x4B37
for token in sys.argv[1:]:
    command, data = token.split(':')
    body = bytes([0xAA, 0x00, 0, 0, int(command, 16)]) + bytes.fromhex(data)
    n = len(body) + 3
    body = body[:2] + bytes([n >> 8, n & 0xFF]) + body[4:]
    c = crc(body)
    frame = body + bytes([c & 0xFF, c >> 8, 0x7E])
    shown = ' '.join('%02x' % b for b in frame[:32]) + (' ...' if len(frame) > 32 else '')
    print(token + '=' + shown)
)");
    QByteArray out;
    EXPECT_TRUE(RunPython(script, &out, tokens)) << out.constData();
    QMap<QString, QString> frames;
    for (const QByteArray &line : out.split('\n')) {
        const int eq = line.indexOf('=');
        // Skips the empty piece after the last newline.
        if (eq > 0)
            frames.insert(QString::fromLatin1(line.left(eq)), QString::fromLatin1(line.mid(eq + 1)));
    }
    return frames;
}

// Gathers the tokens of all lines first, so that a single Python run serves the whole list, then
// puts each frame in place of its token. "write 0x03 [{01:}]" becomes "write 0x03 [aa 00 00 08 01
// .. .. 7e]", with the two CRC bytes in the gap.
QStringList ExpandFrames(const QStringList &expected) {
    // A hex command, a colon and data that may be empty; the braces stay outside the captured part
    // and are added again for the replacement.
    static const QRegularExpression token(QStringLiteral("\\{([0-9a-f]+:[0-9a-f]*)\\}"));
    QStringList tokens;
    for (const QString &line : expected) {
        auto it = token.globalMatch(line);
        while (it.hasNext())
            tokens << it.next().captured(1);
    }
    // Rows for the other models hold no frames and need no Python process.
    if (tokens.isEmpty())
        return expected;
    const QMap<QString, QString> frames = BrolightFrames(tokens);
    QStringList result;
    for (QString line : expected) {
        // A token that occurs twice does no harm, as the second pass finds nothing to replace. A
        // frame Python did not return becomes empty text and fails the comparison.
        for (const QString &t : tokens)
            line.replace(QLatin1Char('{') + t + QLatin1Char('}'), frames.value(t));
        result << line;
    }
    return result;
}

} // namespace

// Every model's operations as exact transfers, Brolight frames as Python's crcmod builds them.
TEST(OODriver, TransfersByModel) {
    using Op = std::function<bool(OODriver &)>;
    // Each operation returns true only if the driver succeeded and, where it is checked, the
    // answer has content: a non-empty serial number, or a block of exactly 256 bytes.
    const std::map<std::string, Op> ops = {
        {"serial", [](OODriver &d) { return !d.GetSerialNumber().isEmpty(); }},
        {"info1",
         [](OODriver &d) {
             QString t;
             return d.GetInfo(1, t);
         }},
        {"time50000", [](OODriver &d) { return d.SetIntegrationTime(50000); }},
        {"time2000", [](OODriver &d) { return d.SetIntegrationTime(2000); }},
        {"lamp0on", [](OODriver &d) { return d.SetLampState(0, true); }},
        {"lamp1on", [](OODriver &d) { return d.SetLampState(1, true); }},
        {"lamp7off", [](OODriver &d) { return d.SetLampState(7, false); }},
        {"gain", [](OODriver &d) { return d.SetAdcGain(3); }},
        {"intensity", [](OODriver &d) { return d.SetLampIntensity(2, 700); }},
        {"spectrum",
         [](OODriver &d) {
             QVector<double> s;
             return d.ReadSpectrum(s);
         }},
        {"block",
         [](OODriver &d) {
             char b[256];
             int n = 0;
             return d.GetInfo(b, 256, &n) && n == 256;
         }},
    };
    struct Row {
        int product;
        bool highSpeed;
        bool link;
        const char *op; // empty: attaching
        bool result;
        QStringList transfers;
    };
    // The same 50000 us is sent in different forms: as the value 50000 for 0x0020, as 50 ms (32
    // 00) for 0x1014, and as four bytes, low byte first (50 c3 00 00), for 0x1012. Spectrum reads
    // are two bytes a pixel, with one more byte on the bulk models from 0x1002 to 0x1030: 2048
    // pixels give 4097. At high speed 0x1012 and 0x101E split this over two endpoints, 2048 + 5633
    // = 7681 for 3840 pixels, while 0x1030 still reads once. An empty list with false means
    // refused without any transfer.
    const Row rows[] = {
        {0x0020, false, false, "", true, {"in 0xfe v0 i0 16", "out 0x01 v0 i0 0"}},
        {0x0020, false, false, "serial", true, {"in 0x08 v0 i0 64"}},
        {0x0020, false, false, "info1", true, {"in 0x05 v1 i0 128"}},
        {0x0020, false, false, "block", true, {"in 0x05 v0 i42240 256"}},
        {0x0020, false, false, "time50000", true, {"out 0x02 v50000 i0 0"}},
        {0x0020, false, false, "lamp1on", true, {"out 0x03 v1 i1 0"}},
        {0x0020, false, false, "gain", true, {"out 0x20 v3 i0 0"}},
        {0x0020, false, false, "intensity", true, {"out 0x22 v700 i2 0"}},
        {0x0020, false, false, "spectrum", true, {"out 0x09 v0 i0 0", "read 0x82 7388"}},
        {0x0020, false, true, "", true, {"in 0xfe v0 i0 16", "out 0x01 v0 i0 0"}},
        {0x0020, false, true, "spectrum", true, {"in 0x09 v0 i0 7388"}},
        {0x1014, false, false, "", true, {"write 0x02 [fe]", "read 0x87 16", "write 0x02 [01]"}},
        {0x1014, false, false, "serial", true, {"write 0x02 [08]", "read 0x87 64"}},
        {0x1014, false, false, "time50000", true, {"write 0x02 [02 32 00]"}},
        {0x1002, false, false, "time50000", true, {"write 0x02 [02 32 00]"}},
        {0x1014, false, false, "lamp0on", true, {"write 0x02 [03 02]"}},
        {0x1014, false, false, "spectrum", true, {"write 0x02 [09 00]", "read 0x82 4097"}},
        {0x1014, false, false, "gain", false, {}},
        {0x1014, false, false, "block", false, {}},
        {0x1012, true, false, "", true, {"write 0x01 [fe]", "read 0x81 16", "write 0x01 [01]"}},
        {0x1012, true, false, "info1", true, {"write 0x01 [05 01]", "read 0x81 128"}},
        {0x1012, true, false, "time50000", true, {"write 0x01 [02 50 c3 00 00]"}},
        {0x1012, true, false, "lamp1on", true, {"write 0x01 [03 02 01]"}},
        {0x1012, true, false, "spectrum", true, {"write 0x01 [09 00]", "read 0x86 2048", "read 0x82 5633"}},
        {0x1022, false, false, "spectrum", true, {"write 0x01 [09 00]", "read 0x82 7681"}},
        {0x101E, true, false, "spectrum", true, {"write 0x01 [09 00]", "read 0x86 2048", "read 0x82 2049"}},
        {0x1030, true, false, "spectrum", true, {"write 0x01 [09 00]", "read 0x82 4097"}},
        {0x8866, false, false, "", true, {}},
        {0x8866, false, false, "serial", true, {"write 0x03 [{01:}]", "read 0x81 4352"}},
        {0x8866, false, false, "info1", true, {"write 0x03 [{07:}]", "read 0x81 4352"}},
        {0x8866, false, false, "time50000", true, {"write 0x03 [{03:80c3500111}]", "read 0x81 4352"}},
        {0x8866, false, false, "time2000", true, {"write 0x03 [{03:800fa00111}]", "read 0x81 4352"}},
        {0x8866, false, false, "lamp7off", true, {"write 0x03 [{31:01}]", "read 0x81 4352"}},
        {0x8866, false, false, "lamp0on", false, {}},
        {0x8866, false, false, "spectrum", true, {"write 0x03 [{04:}]", "read 0x81 4352"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.product << (row.link ? " link " : " ") << row.op);
        // A new device and driver for every row, so no lamp, time or log entry carries over from
        // the row before.
        Rig rig(row.product, row.highSpeed, row.link);
        ASSERT_NE(rig.usb, nullptr);
        if (*row.op) {
            ASSERT_TRUE(rig.Attach());
            // Drops the transfers made by attaching, which have rows of their own.
            rig.simulator->TakeLog();
            EXPECT_EQ(ops.at(row.op)(rig.driver), row.result);
        } else {
            // Here attaching is what is measured, so only the traffic from finding the device is
            // dropped.
            rig.simulator->TakeLog();
            EXPECT_EQ(rig.Attach(), row.result);
        }
        // The whole list is compared, so an extra, missing or reordered transfer fails the row
        // too.
        EXPECT_EQ(Strings(rig.simulator->TakeLog()), ExpandFrames(row.transfers));
    }
}

// The packet builder against crcmod over random commands and data lengths up to the limit.
TEST(OODriver, BrolightPacketsMatchCrcmod) {
    QStringList tokens;
    std::vector<std::pair<int, QByteArray>> packets;
    // A fixed seed gives the same packets in every run, so a failure can be repeated.
    quint32 seed = 12345;
    // The unsigned product wraps at 32 bits by definition. The upper half is used because the low
    // bits of such a generator repeat after short periods.
    auto next = [&seed]() { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int i = 0; i < 40; ++i) {
        const int command = next() & 0xFF;
        // The first packet has the largest data allowed; the others have 0 to 39 bytes, so empty
        // data can occur as well.
        QByteArray data(i == 0 ? OODriver::MaxBrolightData : static_cast<int>(next() % 40), '\0');
        for (char &c : data)
            c = static_cast<char>(next());
        packets.emplace_back(command, data);
        tokens << QString::asprintf("%02x:", command) + QString::fromLatin1(data.toHex());
    }
    // Two hex digits make a byte, and a frame adds 8 bytes to its data: 3 data bytes are 6 digits,
    // 6 // 2 + 8 = 11, sent as 00 0b.
    const QString script = QStringLiteral(R"(
import sys, crcmod.predefined
crc = crcmod.predefined.mkCrcFun('modbus')
for token in sys.argv[1:]:
    command, data = token.split(':')
    body = bytes([0xAA, 0x00]) + (len(data) // 2 + 8).to_bytes(2, 'big') + bytes([int(command, 16)]) + bytes.fromhex(data)
    c = crc(body)
    print((body + bytes([c & 0xFF, c >> 8, 0x7E])).hex())
)");
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out, tokens)) << out.constData();
    const QList<QByteArray> lines = out.trimmed().split('\n');
    // Must hold before the loop below indexes the lines; trimming has removed the last newline,
    // which would otherwise count as one line more.
    ASSERT_EQ(lines.size(), static_cast<int>(packets.size()));
    for (size_t i = 0; i < packets.size(); ++i)
        EXPECT_EQ(OODriver::BuildBrolightPacket(packets[i].first, packets[i].second.constData(),
                                                packets[i].second.size())
                      .toHex(),
                  lines[static_cast<int>(i)]);
    // 0x4B37 is the well-known check value of CRC-16/MODBUS for these nine digits, so this holds
    // without Python.
    EXPECT_EQ(OODriver::Crc16Modbus(reinterpret_cast<const unsigned char *>("123456789"), 9), 0x4B37);
    // One byte over the limit gives an empty packet, not a shortened one.
    const QByteArray tooLong(OODriver::MaxBrolightData + 1, 'x');
    EXPECT_TRUE(OODriver::BuildBrolightPacket(1, tooLong.constData(), tooLong.size()).isEmpty());
}

// The values of every model equal numpy's conversion of the words the device sent.
TEST(OODriver, SpectraEqualNumpyConversion) {
    // Models 0x1014 and 0x1002 send blocks of 64 low bytes followed by their 64 high bytes; the
    // others send words, low byte first. Incomplete blocks or words are cut off, so 4097 bytes
    // give 32 blocks of 64 values, 2048 in all. For 0x1012 bit 13 is turned over within 14 bits.
    // Each divisor maps the model's full scale to 100, as 4095 / 40.95 does. Printing with repr
    // keeps every digit needed to read the same double back.
    const QString script = QStringLiteral(R"(
import sys, numpy as np
product = int(sys.argv[1], 16)
raw = bytes.fromhex(sys.stdin.read() if False else sys.argv[2])
if product in (0x1014, 0x1002):
    b = np.frombuffer(raw[: (len(raw) // 128) * 128], np.uint8).reshape(-1, 128).astype(np.float64)
    v = (b[:, 64:] * 256 + b[:, :64]).reshape(-1) / 40.96
else:
    w = np.frombuffer(raw[: (len(raw) // 2) * 2], '<u2').astype(np.int64)
    if product == 0x1012:
        v = ((w + 0x2000) & 0x3FFF) / 163.83
    elif product in (0x0020, 0x8866):
        v = w / 40.95
    else:
        v = w / 327.67
print(len(v))
print(' '.join(repr(float(x)) for x in v))
)");
    struct Case {
        int product;
        bool highSpeed;
        int values;
    };
    const Case cases[] = {{0x1014, false, 2048}, {0x1002, false, 2048}, {0x1012, true, 3840},
                          {0x101E, false, 2048}, {0x1022, true, 3840},  {0x1030, false, 2048},
                          {0x0020, false, 3694}, {0x8866, false, 2048}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.product);
        Rig rig(c.product, c.highSpeed);
        ASSERT_TRUE(rig.Attach());
        rig.driver.SetIntegrationTime(120000);
        QVector<double> spectrum;
        ASSERT_TRUE(rig.driver.ReadSpectrum(spectrum));
        EXPECT_EQ(spectrum.size(), c.values);
        QByteArray out;
        ASSERT_TRUE(RunPython(
            script, &out,
            {QString::number(c.product, 16), QString::fromLatin1(rig.Device().lastSpectrum.toHex())}))
            << out.constData();
        const QList<QByteArray> lines = out.split('\n');
        // The first line holds the number of values and the second the values themselves; both are
        // needed before indexing.
        ASSERT_GE(lines.size(), 2);
        const QList<QByteArray> numbers = lines[1].split(' ');
        ASSERT_EQ(lines[0].toInt(), c.values);
        ASSERT_EQ(numbers.size(), spectrum.size());
        // Compared for exact equality, which the digits printed by repr allow. ASSERT stops at the
        // first wrong pixel instead of reporting thousands.
        for (int i = 0; i < spectrum.size(); ++i)
            ASSERT_EQ(spectrum[i], numbers[i].toDouble()) << "pixel " << i;
    }
}

// The conversions' end points and the packet model's serial-number text.
TEST(OODriver, ConversionEndsAndSerialText) {
    struct Case {
        int product;
        int counts;
        double value;
    };
    // Counts at the ends of each scale: 4096 / 40.96 and 4095 / 40.95 are both 100. For 0x1012,
    // 8192 counts travel as the word 0, and 16383 counts as (16383 + 8192) & 0x3FFF = 8191, which
    // the driver must turn back.
    const Case cases[] = {{0x1002, 0, 0.0},
                          {0x1002, 4096, 100.0},
                          {0x1012, 0x0000 ^ 0x2000, 8192 / 163.83},
                          {0x1012, 0x3FFF, 16383 / 163.83},
                          {0x0020, 4095, 100.0},
                          {0x1030, 32767, 100.0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.product << " counts " << std::dec << c.counts);
        // The HR4000 sends (counts + 0x2000) & 0x3FFF: the word 0 stands for 8192 counts.
        Rig rig(c.product, false, false, [&c](SpectrometerSimulator::Device &d) {
            d.fullScale = 1 << 16;
            // Every pixel gets the same count, so the first and the last value must both equal the
            // expected one.
            d.counts = [counts = c.counts](int, int, int) { return counts; };
        });
        ASSERT_TRUE(rig.Attach());
        QVector<double> spectrum;
        ASSERT_TRUE(rig.driver.ReadSpectrum(spectrum));
        EXPECT_DOUBLE_EQ(spectrum.first(), c.value);
        EXPECT_DOUBLE_EQ(spectrum.last(), c.value);
    }

    struct Serial {
        QByteArray text;
        QString serial;
    };
    // The serial number ends at a carriage return if there is one, and otherwise at the end of the
    // text.
    const Serial serials[] = {{"ABC", "ABC"}, {"ABC\rFW", "ABC"}};
    for (const Serial &s : serials) {
        Rig rig(0x8866, false, false, [&s](SpectrometerSimulator::Device &d) { d.serial = s.text; });
        ASSERT_TRUE(rig.Attach());
        EXPECT_EQ(rig.driver.GetSerialNumber(), s.serial);
    }
    // "SN:" with no carriage return after it.
    Rig bare(0x8866, false, false, [](SpectrometerSimulator::Device &d) { d.packetAnswerLength = 8 + 13; });
    // The answer is cut to 21 bytes: 8 of frame and the 13 characters up to and including "SN:".
    ASSERT_TRUE(bare.Attach());
    EXPECT_EQ(bare.driver.GetSerialNumber(), QString()); // "Model:KV1\rSN:" cut before the number
}

// Hostile devices: every failure is false (or empty), no value comes from bytes that never
// arrived, and a failed read leaves the caller's spectrum alone.
TEST(OODriver, HostileDevices) {
    struct Case {
        const char *name;
        int product;
        bool highSpeed;
        std::function<void(SpectrometerSimulator::Device &)> fault;
        bool attaches;
        int values; // -1: the read fails
    };
    // Partial data counts only in whole units: 1001 bytes hold 500 words, 300 bytes hold 2 blocks
    // of 128 and so 128 values, and 127 bytes hold none. In the cut packet the last 41 bytes give
    // 20 words. A high-speed first read of 1000 bytes instead of 2048 fails the whole spectrum.
    // The two short-status devices are refused on attaching, yet a spectrum can still be read from
    // them afterwards.
    const Case cases[] = {
        {"short status", 0x0020, false, [](SpectrometerSimulator::Device &d) { d.statusLength = 15; }, false,
         3694},
        {"short bulk status", 0x1022, false, [](SpectrometerSimulator::Device &d) { d.statusLength = 4; },
         false, 3840},
        {"short spectrum", 0x1030, false, [](SpectrometerSimulator::Device &d) { d.spectrumBytes = 1001; },
         true, 500},
        {"short old spectrum", 0x1002, false, [](SpectrometerSimulator::Device &d) { d.spectrumBytes = 300; },
         true, 128},
        {"old spectrum under a block", 0x1002, false,
         [](SpectrometerSimulator::Device &d) { d.spectrumBytes = 127; }, true, -1},
        {"empty spectrum", 0x0020, false, [](SpectrometerSimulator::Device &d) { d.spectrumBytes = 1; }, true,
         -1},
        {"short high-speed first read", 0x1022, true,
         [](SpectrometerSimulator::Device &d) { d.firstReadBytes = 1000; }, true, -1},
        {"packet answer under 8", 0x8866, false,
         [](SpectrometerSimulator::Device &d) { d.packetAnswerLength = 7; }, true, -1},
        {"packet spectrum cut", 0x8866, false,
         [](SpectrometerSimulator::Device &d) { d.packetAnswerLength = 8 + 5 + 41; }, true, 20},
        {"silent", 0x1012, false, [](SpectrometerSimulator::Device &d) { d.silent = true; }, false, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(c.product, c.highSpeed, false, c.fault);
        EXPECT_EQ(rig.Attach(), c.attaches);
        // Three values no conversion here yields, so a spectrum that was cleared or partly filled
        // by a failed read would show.
        QVector<double> spectrum(3, -1.0);
        const bool read = rig.driver.ReadSpectrum(spectrum);
        EXPECT_EQ(read, c.values >= 0);
        if (c.values >= 0) {
            EXPECT_EQ(spectrum.size(), c.values);
        } else {
            EXPECT_EQ(spectrum, QVector<double>(3, -1.0));
        }
    }

    // An unknown product: refused, and nothing is sent to it afterwards.
    Rig unknown(0x1099);
    // The USB manager does report this product; it is the spectrometer driver that turns it down.
    ASSERT_NE(unknown.usb, nullptr);
    unknown.simulator->TakeLog();
    EXPECT_FALSE(unknown.Attach());
    QVector<double> spectrum;
    QString text;
    EXPECT_FALSE(unknown.driver.ReadSpectrum(spectrum));
    EXPECT_FALSE(unknown.driver.GetInfo(1, text));
    EXPECT_FALSE(unknown.driver.SetIntegrationTime(1000));
    EXPECT_EQ(unknown.driver.GetPixelCount(), 0);
    // The log was last emptied before attaching, so this covers the refused attach as well as the
    // calls after it.
    EXPECT_TRUE(unknown.simulator->TakeLog().empty());

    // Integration times outside 1 us .. 65,535 ms are refused before anything is sent.
    Rig ocean(0x1002);
    ASSERT_TRUE(ocean.Attach());
    // Drops the attach traffic, so the empty log below speaks for the refused times alone.
    ocean.simulator->TakeLog();
    for (int t : {0, -5, OODriver::MaxIntegrationTime + 1})
        EXPECT_FALSE(ocean.driver.SetIntegrationTime(t)) << t;
    EXPECT_TRUE(ocean.simulator->TakeLog().empty());
    EXPECT_TRUE(ocean.driver.SetIntegrationTime(OODriver::MaxIntegrationTime));
    // This model takes milliseconds, low byte first: the limit of 65,535 ms is 0xFFFF and just
    // fills the two bytes.
    EXPECT_EQ(Strings(ocean.simulator->TakeLog()), QStringList{"write 0x02 [02 ff ff]"});
}
