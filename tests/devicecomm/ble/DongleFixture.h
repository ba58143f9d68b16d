#pragma once

#include "DonglePeer.h"

#include "devicecomm/ble/BLEDScanner.h"
#include "devicecomm/serial/SerialPort.h"

#include "support/PollUntil.h"

#include "../serial/PtyFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <mutex>
#include <vector>

// Records what a device tells its receiver, from whichever thread.
class BleRecorder : public IBLEDeviceEvents {
public:
    void OnRecvData(int id, const void *data, int length) override {
        std::scoped_lock lock(mMutex);
        mData.push_back({id, QByteArray(static_cast<const char *>(data), length)});
    }
    void OnError(int id, int error) override {
        std::scoped_lock lock(mMutex);
        mErrors.push_back({id, error});
    }
    void OnError(int error) override {
        std::scoped_lock lock(mMutex);
        mErrors.push_back({-2, error});
    }
    void OnConnected() override {
        std::scoped_lock lock(mMutex);
        ++mConnected;
    }
    void OnDisconnected(int reason) override {
        std::scoped_lock lock(mMutex);
        mDisconnected.push_back(reason);
    }
    std::vector<std::pair<int, QByteArray>> Data() {
        std::scoped_lock lock(mMutex);
        return mData;
    }
    std::vector<std::pair<int, int>> Errors() {
        std::scoped_lock lock(mMutex);
        return mErrors;
    }
    std::vector<int> Disconnected() {
        std::scoped_lock lock(mMutex);
        return mDisconnected;
    }
    int Connected() {
        std::scoped_lock lock(mMutex);
        return mConnected;
    }

private:
    std::mutex mMutex;
    std::vector<std::pair<int, QByteArray>> mData;
    std::vector<std::pair<int, int>> mErrors;
    std::vector<int> mDisconnected;
    int mConnected = 0;
};

// The maker's UUIDs in written order: 4A 5C, channel at byte 3, role at byte 5.
inline QByteArray MakerUuid(int channel, int role) {
    QByteArray uuid(16, 0);
    uuid[0] = char(0x4A);
    uuid[1] = char(0x5C);
    uuid[3] = char(channel);
    uuid[5] = char(role);
    return uuid;
}
// A 128-bit UUID that folds to the given id (all words zero but the last).
inline QByteArray FoldedUuid(quint32 id) {
    QByteArray uuid(16, 0);
    const quint32 w3 = ~id;
    for (int i = 0; i < 4; ++i)
        uuid[12 + i] = char(w3 >> (8 * i));
    return uuid;
}
// As the dongle reports a UUID: least significant byte first.
inline QString Lsb(const QByteArray &written) {
    QByteArray bytes = written;
    std::reverse(bytes.begin(), bytes.end());
    return QString::fromLatin1(bytes.toHex());
}

// The three devices both scanners show: a wireless sensor, a heart-rate strap that names itself
// only in its scan response, and a balance.
inline QJsonArray StandardDongleDevices() {
    QJsonArray devices;
    devices.append(QJsonObject{
        {"addr", "0a0b0c0d0e01"},
        {"rssi", -58},
        {"adv", AdvStructure(0x01, QByteArray(1, 6)) + AdvStructure(0x0A, QByteArray(1, char(-8))) +
                    AdvStructure(0x09, "Temp 123-456>1")},
        {"services", QJsonArray{QJsonArray{0x10, 0x1F, Lsb(MakerUuid(0, 0))}, QJsonArray{0x20, 0x2F, "0018"}}},
        {"chars", QJsonArray{QJsonArray{0x12, Lsb(MakerUuid(0, 2))}, QJsonArray{0x15, Lsb(MakerUuid(0, 3))},
                             QJsonArray{0x22, "002a"}}},
        {"write", 0x12},
        {"notify", 0x15},
        {"error", 0x17}});
    devices.append(QJsonObject{
        {"addr", "0a0b0c0d0e02"},
        {"rssi", -70},
        {"type", 1},
        {"adv", AdvStructure(0xFF, QByteArray::fromHex("6b000102"))},
        {"scan", AdvStructure(0x09, "Polar H7 1A2B3C4D")},
        {"services", QJsonArray{QJsonArray{0x30, 0x3F, "0d18"}}},
        {"chars", QJsonArray{QJsonArray{0x32, "372a"}}}});
    devices.append(QJsonObject{
        {"addr", "0a0b0c0d0e03"},
        {"rssi", -66},
        {"adv", AdvStructure(0x0A, QByteArray(1, 4)) + AdvStructure(0x09, "OHBT_1")},
        {"services", QJsonArray{QJsonArray{0x40, 0x4F, Lsb(FoldedUuid(0x70C399CD))}}},
        {"chars", QJsonArray{QJsonArray{0x42, Lsb(FoldedUuid(0x6EC399CD))}}}});
    return devices;
}

// A pty that sysfs shows as the dongle's terminal "ttyACM7" (USB 2458:0001), with the dongle
// played by DonglePeer on its master.
class DongleFixture : public PtyFixture {
protected:
    void SetUp() override {
        PtyFixture::SetUp();
        ASSERT_TRUE(mSysfs.isValid());
        const QString tty = mSysfs.filePath("bus/usb/devices/1-2/1-2:1.0/tty/ttyACM7");
        ASSERT_TRUE(QDir().mkpath(tty));
        Write("bus/usb/devices/1-2/idVendor", "2458\n");
        Write("bus/usb/devices/1-2/idProduct", "0001\n");
        Write("bus/usb/devices/1-2/1-2:1.0/tty/ttyACM7/dev", "166:7\n");
        ASSERT_TRUE(QFile::link(mSlavePath, mFolder.filePath("ttyACM7")));
        SerialPort::SetSysfsRoot(mSysfs.path());
        BLEDDevice::SetProcedureTimeout(1500);
    }
    void TearDown() override {
        BLEDScanner::FreeInstance();
        mPeer.reset();
        BLEDScanner::SetResponseTimeout(5000);
        BLEDDevice::SetProcedureTimeout(3000);
        SerialPort::SetSysfsRoot(QStringLiteral("/sys"));
        PtyFixture::TearDown();
    }
    void Write(const QString &path, const QByteArray &text) {
        QFile file(mSysfs.filePath(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // The peer holds the master from here on, so that its closing hangs up the line.
    void StartPeer(const QJsonArray &devices) {
        mPeer = std::make_unique<DonglePeer>(mMaster, mSlavePath, devices);
        ASSERT_TRUE(mPeer->IsStarted());
        CloseMaster();
    }
    // A fresh pty behind the same terminal name: the dongle plugged in again.
    void Replug(const QJsonArray &devices) {
        ASSERT_GE(mSlave, 0);
        ::close(mSlave);
        char name[128] = {};
        ASSERT_EQ(openpty(&mMaster, &mSlave, name, nullptr, nullptr), 0);
        fcntl(mMaster, F_SETFL, fcntl(mMaster, F_GETFL) | O_NONBLOCK);
        mSlavePath = QString::fromLatin1(name);
        QFile::remove(mFolder.filePath("ttyACM7"));
        ASSERT_TRUE(QFile::link(mSlavePath, mFolder.filePath("ttyACM7")));
        mPeer.reset();
        StartPeer(devices);
    }
    static QStringList Names(const QVector<BLEDeviceInfo> &devices) {
        QStringList names;
        for (const BLEDeviceInfo &device : devices)
            names << device.mName;
        return names;
    }
    QVector<BLEDeviceInfo> List(IBLEScanner *scanner) {
        QVector<BLEDeviceInfo> devices;
        scanner->GetAvailableDevices(devices);
        return devices;
    }

    QTemporaryDir mSysfs;
    std::unique_ptr<DonglePeer> mPeer;
};
