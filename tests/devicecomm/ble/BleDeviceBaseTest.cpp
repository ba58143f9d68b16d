/*
 * Tests the device and scanner base classes without a radio: splitting advertised names into type,
 * subtype and flags, turning UUIDs into ints, averaging signal strength, estimating distance and
 * ageing the device list. Expected UUID ids and distances are worked out by Python, apart from a
 * few fixed values. The scanner tests use a bare subclass and a clock that the fixture installs
 * before each test and removes after it, so devices expire when a test adds milliseconds to sNow
 * and nothing has to wait.
 */
#include "devicecomm/ble/IBLEDevice.h"
#include "devicecomm/ble/ZBLEScanner.h"

#include "base/PythonRunner.h"

#include <gtest/gtest.h>

#include <QUuid>

#include <atomic>
#include <cmath>

namespace {

// One advertised name and the results expected from it. In refused rows the values are the
// starting ones, because the parser must leave its outputs alone when it returns false.
struct NameCase {
    const char *advertised;
    bool accepted;
    const char *name;
    int type, subtype;
    bool logged, bit1;
};

// Outputs start at sentinels so that "left untouched" shows.
TEST(BleDeviceName, ProcessName) {
    // The character after '>' gives the type as 1024 plus its value, and a second one carries flag
    // bits. In ">1B" the type is 1025 and B is 11, binary 1011: bit 1 sets bit1, and logged comes
    // out false. In ">11" the flags are 0001, so logged is true and bit1 false. A character that
    // is no digit counts as -1: ">!" gives type 1023, and as flags it is 255.
    const NameCase cases[] = {
        {"Temperature 123-456>1", true, "Temperature 123-456", 1025, 0, true, true}, // flags untouched
        {"Temp 123-456>1B", true, "Temp 123-456", 1025, 0, false, true},
        {"Temp 123-456>19", true, "Temp 123-456", 1025, 0, false, false},
        {"Temp 123-456>11", true, "Temp 123-456", 1025, 0, true, false},
        {"Cart 123-456>5", true, "Cart 123-456", 1029, 2, true, true},
        {"Cart 123-456>54", true, "Cart 123-456", 1029, 2, false, false},
        {"Cart 123-456>51", true, "Cart 123-456", 1029, 1, true, false},
        {"Odd 123-456>!", true, "Odd 123-456", 1023, 0, true, true},
        {"Odd 123-456>1!", true, "Odd 123-456", 1025, 0, false, true}, // 255: bits 0, 1, 3
        {"Polar H7 OHBT_1", true, "Polar H7 OHBT_1", 24, 0, false, false},
        {"OHBT_1", true, "OHBT_1", 18, 0, false, false},
        {"X-123>1", false, "", -7, -7, true, true},
        {"A 123-456>", false, "", -7, -7, true, true},
        {"Sensor X23-456>1", false, "", -7, -7, true, true},
        {"Sensor 123-45X>1", false, "", -7, -7, true, true},
        {"Sensor 123456>1", false, "", -7, -7, true, true},
        {"polar", false, "", -7, -7, true, true},
    };
    for (const NameCase &c : cases) {
        SCOPED_TRACE(c.advertised);
        QString name;
        int type = -7, subtype = -7;
        // A bool has no spare value to serve as a sentinel, so true in a row can mean set or left
        // alone, while false shows that the parser wrote it.
        bool logged = true, bit1 = true;
        EXPECT_EQ(IBLEDevice::ProcessName(QString::fromLatin1(c.advertised), name, type, subtype, logged, bit1), c.accepted);
        EXPECT_EQ(name, QString::fromLatin1(c.name));
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(subtype, c.subtype);
        EXPECT_EQ(logged, c.logged);
        EXPECT_EQ(bit1, c.bit1);
    }
    // A digit of another script counts where the code is 128 or above.
    QString name;
    int type = 0, subtype = 0;
    bool logged = false, bit1 = false;
    EXPECT_TRUE(IBLEDevice::ProcessName(QStringLiteral("T \u0661\u0662\u0663-\u0664\u0665\u0666>2"), name, type, subtype,
                                        logged, bit1));
    // The type comes from ">2" alone, 1024 + 2. The Arabic-Indic digits merely have to satisfy the
    // three-dash-three pattern in front of it.
    EXPECT_EQ(type, 1026);
}

// Ids against Python's uuid and struct: 16-bit, base-UUID and folded forms, and the maker's.
TEST(BleDeviceUuid, ConvertUuidAgainstPython) {
    const QStringList uuids = {"00002A37-0000-1000-8000-00805F9B34FB", "0000180D-0000-1000-8000-00805F9B34FB",
                               "6E400001-B5A3-F393-E0A9-E50E24DCCA9E", "1B7E8251-2877-41C3-B46E-CF057C562023",
                               "4A5C0003-0002-0004-0000-000000000000"};
    QByteArray out;
    // The script restates the three rules. A UUID starting with 4A gives 0x4A000000 plus bytes 3
    // and 5, so 4A5C0003-0002 becomes 0x4A000302. One that ends like the Bluetooth base UUID gives
    // bytes 2 and 3 read little-endian. Others give the complement of the sum of their four
    // little-endian words. The value is printed as signed, since toInt would fail on numbers above
    // 0x7FFFFFFF.
    ASSERT_TRUE(RunPython(QStringLiteral(R"PY(
import sys, struct, uuid
for text in sys.argv[1:]:
    b = uuid.UUID(text).bytes
    w = struct.unpack('<4I', b)
    if b[0] == 0x4A: v = 0x4A000000 + (b[3] << 8) + b[5]
    elif w[3] == 0xFB349B5F: v = struct.unpack('<H', b[2:4])[0]
    else: v = (~sum(w)) & 0xFFFFFFFF
    print(struct.unpack('<i', struct.pack('<I', v))[0])
)PY"),
                          &out, uuids))
        << out.constData();
    const QList<QByteArray> expected = out.trimmed().split('\n');
    ASSERT_EQ(expected.size(), uuids.size());
    for (int i = 0; i < uuids.size(); ++i) {
        // RFC 4122 order is the byte order of Python's uuid.bytes; the fields of a QUuid in memory
        // would depend on the host.
        const QByteArray bytes = QUuid(uuids[i]).toRfc4122();
        EXPECT_EQ(IBLEDevice::ConvertUuid(reinterpret_cast<const unsigned char *>(bytes.constData()), 16),
                  expected[i].toInt())
            << uuids[i].toStdString();
    }
    const unsigned char shortForm[2] = {0x2A, 0x37};
    // The two-byte form and the full base form must give the same id, here 2A 37 read
    // little-endian, so that either can name the same characteristic.
    EXPECT_EQ(IBLEDevice::ConvertUuid(shortForm, 2), 0x372A);
    const QByteArray baseForm = QUuid(uuids[0]).toRfc4122();
    EXPECT_EQ(IBLEDevice::ConvertUuid(reinterpret_cast<const unsigned char *>(baseForm.constData()), 16), 0x372A);
    const unsigned char maker[6] = {0x4A, 0x5C, 0x00, 0x02, 0x00, 0x03};
    // Six bytes are just enough, because byte 5 is the last one used: 02 from byte 3 and 03 from
    // byte 5 give 0x4A000203.
    EXPECT_EQ(IBLEDevice::ConvertUuid(maker, 6), 0x4A000203);
    EXPECT_EQ(IBLEDevice::ConvertUuid(maker, 5), 0); // too short to name a channel
    const unsigned char long17[17] = {1, 2, 3};
    for (int length : {0, 1, 17})
        EXPECT_EQ(IBLEDevice::ConvertUuid(long17, length), 0) << length;
}

TEST(BleDeviceRssi, AveragingBuffer) {
    RSSIAveragingBuffer buffer;
    EXPECT_EQ(buffer.GetAverageRSSI(), -64);
    EXPECT_EQ(buffer.GetAverageTXPower(), -1);
    auto stats = buffer.GetBufferStats();
    EXPECT_EQ(stats.count, 0);
    EXPECT_EQ(stats.minimum, -64);
    buffer.Clear(); // empty: nothing to keep
    // A reading of 127 is refused together with its TX power. Had the 4 been kept, the later power
    // average would be (4 + 0 - 3) / 3 = 0 instead of -1.
    buffer.PushValue(127, 4);
    EXPECT_EQ(buffer.GetBufferStats().count, 0);
    buffer.PushValue(-60, 0);
    buffer.PushValue(-61, -3);
    EXPECT_EQ(buffer.GetAverageRSSI(), -60); // -60.5 truncated toward zero
    EXPECT_EQ(buffer.GetAverageTXPower(), -1);
    for (int rssi : {-70, -80, -90, -50}) // six pushes: -60 is gone
        buffer.PushValue(rssi, 2);
    stats = buffer.GetBufferStats();
    EXPECT_EQ(stats.count, 5);
    EXPECT_EQ(stats.minimum, -90);
    EXPECT_EQ(stats.maximum, -50);
    // The sum is -351, and -70.2 is truncated to -70.
    EXPECT_EQ(stats.average, (-61 - 70 - 80 - 90 - 50) / 5);
    buffer.Clear(); // the newest, -50, stays
    stats = buffer.GetBufferStats();
    EXPECT_EQ(stats.count, 1);
    EXPECT_EQ(stats.average, -50);
    buffer.PushValue(-40, 2);
    // The reading kept by Clear still counts: (-50 - 40) / 2.
    EXPECT_EQ(buffer.GetAverageRSSI(), -45);
}

TEST(BleDeviceRssi, DistanceAgainstPython) {
    struct Case {
        QVector<QPair<int, int>> pushes;
    };
    const Case cases[] = {{{}}, {{{-60, -8}}}, {{{-71, 4}, {-72, 3}}}, {{{-40, -20}, {-90, 0}, {-65, -12}}}};
    for (const Case &c : cases) {
        IBLEDevice device;
        for (const auto &p : c.pushes)
            device.SetRSSI(p.first, p.second);
        // Python gets the device's own averages, so only the distance formula is compared. They
        // are already whole numbers: TX powers 4 and 3 average to 3, not 3.5.
        const int tx = device.mRSSIBuffer.GetAverageTXPower(), rssi = device.GetRSSI();
        QByteArray out;
        ASSERT_TRUE(RunPython(QStringLiteral("import sys; print(repr(10 ** ((int(sys.argv[1]) - int(sys.argv[2])) / 20)))"),
                              &out, {QString::number(tx), QString::number(rssi)}));
        EXPECT_DOUBLE_EQ(device.GetDistance(), out.trimmed().toDouble()) << tx << " " << rssi;
    }
    // With no readings the defaults apply: TX power -1 less RSSI -64 makes the 63.
    EXPECT_DOUBLE_EQ(IBLEDevice().GetDistance(), std::pow(10.0, 63.0 / 20.0));
}

// The fake time in milliseconds. It is global because SetClock takes a plain function, which
// cannot carry state.
std::atomic<quint64> sNow{1000000};
quint64 TestClock() {
    return sNow.load();
}

// The base's list, ageing and lookups over plain devices.
class ListScanner : public ZBLEScanner {
public:
    bool DoSyncAdvert(const QString &) override { return true; }
    // Appends to whatever the caller's vector already holds and then sorts all of it, so one
    // vector passed to two scanners yields a merged list. A caller that wants a fresh list must
    // clear the vector first. Expired devices are removed here, under the list lock, before
    // anything is described.
    void GetAvailableDevices(QVector<BLEDeviceInfo> &devices) override {
        std::scoped_lock locker(mListMutex);
        RemoveExpiredDevices();
        for (int i = mDeviceList.size() - 1; i >= 0; --i)
            devices.append(DescribeDevice(mDeviceList[i], mDeviceList[i]->mIsConnected, {}, {}));
        SortByName(devices);
    }
    // The list keeps the device and the caller merely borrows the pointer, which must not be used
    // after the device has expired or been cleared. The expiry tests count on DeviceExpiryMs being
    // 5000.
    IBLEDevice *Add(const QString &name) {
        auto *device = new IBLEDevice;
        device->mName = name;
        device->mExpiryTime = DeviceExpiryMs;
        std::scoped_lock locker(mListMutex);
        mDeviceList.append(device);
        return device;
    }
    int Count() {
        std::scoped_lock locker(mListMutex);
        return mDeviceList.size();
    }
};

class BleScannerBase : public testing::Test {
protected:
    void SetUp() override { IBLEDevice::SetClock(&TestClock); }
    void TearDown() override { IBLEDevice::SetClock(nullptr); }
    static QStringList Names(const QVector<BLEDeviceInfo> &devices) {
        QStringList names;
        for (const BLEDeviceInfo &d : devices)
            names << d.mName;
        return names;
    }
    ListScanner mScanner;
};

TEST_F(BleScannerBase, ExpiryKeepsConnectedAndInUseDevices) {
    mScanner.Add("quiet");
    mScanner.Add("linked")->mIsConnected = true;
    mScanner.Add("held");
    QVector<BLEDeviceInfo> devices;
    // Looking a device up marks it as in use, and that mark is what keeps "held" in the list
    // below.
    ASSERT_EQ(mScanner.GetBLEDevice("held")->mInUse, true);
    sNow += 5000; // not more than the expiry time
    mScanner.GetAvailableDevices(devices);
    EXPECT_EQ(Names(devices), QStringList({"held", "linked", "quiet"}));
    sNow += 1; // 5001 ms
    devices.clear();
    mScanner.GetAvailableDevices(devices);
    EXPECT_EQ(Names(devices), QStringList({"held", "linked"}));
    // The connected device was brought up to date, so it lasts 5000 ms past its disconnection.
    IBLEDevice *linked = mScanner.GetBLEDevice("linked");
    // The lookup just above has set the in-use mark again, so both marks must be cleared before
    // the device can age.
    linked->mInUse = false;
    linked->mIsConnected = false;
    mScanner.GetBLEDevice("held")->mInUse = false;
    // "linked" was refreshed by the listing at 5001 ms and is now 5000 ms old, which is not over
    // the limit. "held" was spared while in use but not refreshed, so at 10001 ms it goes.
    sNow += 5000;
    devices.clear();
    mScanner.GetAvailableDevices(devices);
    EXPECT_EQ(Names(devices), QStringList({"linked"}));
    EXPECT_EQ(mScanner.Count(), 1);
}

TEST_F(BleScannerBase, ListingLookupAndClearing) {
    QVector<BLEDeviceInfo> devices(1);
    devices[0].mName = "m from the other scanner";
    mScanner.GetAvailableDevices(devices); // empty list: still sorted
    EXPECT_EQ(devices.size(), 1);
    IBLEDevice *abc = mScanner.Add("abc");
    mScanner.Add("zed");
    mScanner.Add("ABC");
    mScanner.GetAvailableDevices(devices);
    // The entry from before the call is sorted in with the three new ones, and capitals come
    // first.
    EXPECT_EQ(Names(devices), QStringList({"ABC", "abc", "m from the other scanner", "zed"}));
    EXPECT_EQ(mScanner.GetBLEDevice("abc"), abc);
    EXPECT_EQ(mScanner.GetBLEDevice("Abc"), nullptr);

    // ClearDeviceList ignores a device it does not hold, removes one it does, and takes nullptr to
    // mean all of them. The earlier lookup marked "abc" as in use, which does not protect it from
    // being cleared by name.
    IBLEDevice stranger;
    mScanner.ClearDeviceList(&stranger);
    EXPECT_EQ(mScanner.Count(), 3);
    mScanner.ClearDeviceList(abc);
    EXPECT_EQ(mScanner.Count(), 2);
    EXPECT_EQ(mScanner.GetBLEDevice("abc"), nullptr);
    mScanner.ClearDeviceList(nullptr);
    EXPECT_EQ(mScanner.Count(), 0);
    mScanner.ClearDeviceList(nullptr);
}

TEST_F(BleScannerBase, ScanFlagsSleepAndRefresh) {
    IBLEDevice *device = mScanner.Add("quiet");
    device->SetRSSI(-50, 0);
    device->SetRSSI(-70, 0);
    mScanner.Resume(); // no Sleep before: nothing
    EXPECT_FALSE(mScanner.IsScanning());
    mScanner.Sleep(); // not scanning: nothing to remember
    mScanner.Resume();
    EXPECT_FALSE(mScanner.IsScanning());
    sNow += 4000;
    EXPECT_TRUE(mScanner.StartScan());
    // Starting a scan brings the last-seen time up to now, so the time without scanning does not
    // count towards expiry. Old readings are dropped as well; otherwise the average would be -60.
    EXPECT_EQ(device->mLastSeenTime.load(), sNow.load());
    EXPECT_EQ(device->GetRSSI(), -70); // only the newest reading stays
    // Sleep during a scan stops it and remembers that it ran, so that Resume starts it again.
    mScanner.Sleep();
    EXPECT_FALSE(mScanner.IsScanning());
    mScanner.Resume();
    EXPECT_TRUE(mScanner.IsScanning());
    EXPECT_TRUE(mScanner.StopScan());
    EXPECT_FALSE(mScanner.IsScanning());
}

// The handlers do nothing, since the test compares just the receiver's address.
struct CountingReceiver : IBLEDeviceEvents {
    void OnRecvData(int, const void *, int) override {}
    void OnError(int, int) override {}
    void OnError(int) override {}
    void OnConnected() override {}
    void OnDisconnected(int) override {}
};

TEST_F(BleScannerBase, ResetDetachesConnectedDevicesOnly) {
    CountingReceiver receiver;
    QVector<BLEDeviceInfo> devices;
    IBLEDevice *idle = mScanner.Add("idle");
    idle->SetEventHandler(&receiver);
    mScanner.GetAvailableDevices(devices);
    EXPECT_TRUE(devices[0].mIsAttached);
    mScanner.Reset(); // the base's IsConnected is false: it keeps its receiver
    EXPECT_EQ(idle->GetEventHandler(), &receiver);
}

} // namespace
