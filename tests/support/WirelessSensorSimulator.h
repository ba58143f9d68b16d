#pragma once

#include "devicecomm/ble/IBLEDevice.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

// A maker's wireless sensor at the IBLEDevice seam: it takes commands written to characteristic 2
// of a channel and answers them with 0xC0 responses and events on characteristic 3, from a
// notification thread of its own, as the transports do. It keeps NVR records and answers the
// command table; a test scripts errors, silence, stray and repeated responses.
class WirelessSensorSimulator : public IBLEDevice {
public:
    struct Written {
        int characteristic;
        QByteArray bytes;
    };

    WirelessSensorSimulator() {
        mName = QStringLiteral("Temp 123-456");
        mInterfaceType = 1025;
        mThread = std::thread([this] { Run(); });
    }
    ~WirelessSensorSimulator() override {
        {
            std::scoped_lock lock(mMutex);
            mStop = true;
        }
        mWake.notify_all();
        mThread.join();
    }

    bool Connect(int) override { return mConnectWorks; }
    bool Disconnect() override {
        mIsConnected = false;
        return true;
    }
    bool IsConnected() override { return mIsConnected; }
    bool EnableNotifications(int id, bool) override {
        std::scoped_lock lock(mMutex);
        mNotified.push_back(id);
        return !mRefuseNotifications.count(id);
    }
    bool SendData(int id, const void *data, int length, bool) override {
        const QByteArray bytes(static_cast<const char *>(data), length);
        std::scoped_lock lock(mMutex);
        mWritten.push_back({id, bytes});
        if (mRefuseWrites)
            return false;
        if ((id & 0xFF) == 2 && !bytes.isEmpty())
            Answer((id >> 8) & 0xFF, quint8(bytes[0]), bytes.mid(1));
        return true;
    }
    bool RecvData(int, int) override { return false; }

    // Queues a notification for the notification thread.
    void Notify(int channel, int n, const QByteArray &bytes) {
        {
            std::scoped_lock lock(mMutex);
            mOutgoing.push_back({0x4A000000 | channel << 8 | n, bytes});
        }
        mWake.notify_all();
    }
    std::vector<Written> Written_() {
        std::scoped_lock lock(mMutex);
        return mWritten;
    }
    std::vector<int> Notified() {
        std::scoped_lock lock(mMutex);
        return mNotified;
    }
    QByteArray Nvr(int record) {
        std::scoped_lock lock(mMutex);
        return mNvr.value(record);
    }
    // Waits until the notification thread has handed on everything queued.
    void Drain() {
        std::unique_lock lock(mMutex);
        mIdle.wait(lock, [this] { return mOutgoing.empty() && !mBusy; });
    }

    // Scripting, set before the command runs.
    std::map<int, int> mErrorStatus;    // command code -> status answered
    std::set<int> mSilent;              // codes never answered
    std::set<int> mStrayFirst;          // codes answered first as another command
    std::set<int> mAnswerTwice;         // codes answered twice, the second with "again"
    std::set<int> mRefuseNotifications; // ids whose notifications are refused
    bool mRefuseWrites = false;
    bool mConnectWorks = true;
    QByteArray mLinkInfo = QByteArray::fromHex("0112345614f03000ff01"); // recv 20, send 240, 48 units, 511
    QByteArray mOversized;              // when set, every reply carries these bytes

private:
    static int At(const QByteArray &bytes, int i) { return i < bytes.size() ? quint8(bytes[i]) : 0; }
    QByteArray Reply(int channel, int code, const QByteArray &payload) {
        switch (code) {
        case 0x04:
            return At(payload, 0) == 0 ? QByteArray("Temp 123-456\0junk", 17) : QByteArray("Second");
        case 0x05:
            return QByteArray::fromHex("0102030405060708090a0b0c0d0e0f101112").left(quint8(At(payload, 0)));
        case 0x0E:
            return QByteArray::fromHex("0001");
        case 0x0F:
            return QByteArray::fromHex("a1a2a3a4a5a6a7a8a9aaabacadaeafb0").left(quint8(At(payload, 0)));
        case 0x15:
            return QByteArray("\x02\x07" "b123\0x", 8);
        case 0x24:
            mNvr[quint8(At(payload, 0))] = payload.mid(1);
            return {};
        case 0x25:
            return mNvr.value(quint8(At(payload, 0))).left(quint8(At(payload, 1)));
        case 0x26:
            mNvr.remove(quint8(At(payload, 0)));
            return {};
        case 0x27:
            return mLinkInfo;
        case 0x2A:
            return QByteArray(payload.size(), 'r');
        case 0x2B:
            return QByteArray(1, char(At(payload, 0) + 1));
        case 0x37:
            return At(payload, 0) == 1 ? QByteArray::fromHex("3412") : QByteArray();
        default:
            Q_UNUSED(channel);
            return {};
        }
    }
    // Under mMutex.
    void Answer(int channel, int code, const QByteArray &payload) {
        if (code == 0x08) {
            mOutgoing.push_back({0x4A000003 | channel << 8, QByteArray::fromHex("82") + QByteArray::fromHex("3412")});
        } else if (code == 0x18) {
            mOutgoing.push_back({0x4A000003, QByteArray::fromHex("85d00f5a0003")});
        } else if (!mSilent.count(code) && code != 0x00 && code != 0x01 && code != 0x02 && code != 0x06 &&
                   code != 0x07 && code != 0x10 && code != 0x29) {
            const int status = mErrorStatus.count(code) ? mErrorStatus[code] : 0;
            const QByteArray reply = mOversized.isEmpty() ? Reply(channel, code, payload) : mOversized;
            const int answerChannel = code == 0x05 || code == 0x0F || code == 0x28 || code == 0x3A ? channel : 0;
            if (mStrayFirst.count(code))
                mOutgoing.push_back({0x4A000003 | answerChannel << 8, Response(code + 1, 0, "stray")});
            mOutgoing.push_back({0x4A000003 | answerChannel << 8, Response(code, status, reply)});
            if (mAnswerTwice.count(code))
                mOutgoing.push_back({0x4A000003 | answerChannel << 8, Response(code, 0, "again")});
        }
        mWake.notify_all();
    }
    static QByteArray Response(int code, int status, const QByteArray &reply) {
        return QByteArray(1, char(0xC0)) + char(status) + char(code) + reply;
    }
    void Run() {
        std::unique_lock lock(mMutex);
        for (;;) {
            mWake.wait(lock, [this] { return mStop || !mOutgoing.empty(); });
            if (mStop)
                return;
            const auto [id, bytes] = mOutgoing.front();
            mOutgoing.pop_front();
            mBusy = true;
            lock.unlock();
            if (IBLEDeviceEvents *receiver = GetEventHandler())
                receiver->OnRecvData(id, bytes.constData(), bytes.size());
            lock.lock();
            mBusy = false;
            mIdle.notify_all();
        }
    }

    std::mutex mMutex;
    std::condition_variable mWake, mIdle;
    std::deque<std::pair<int, QByteArray>> mOutgoing;
    std::vector<Written> mWritten;
    std::vector<int> mNotified;
    QMap<int, QByteArray> mNvr;
    bool mStop = false;
    bool mBusy = false;
    std::thread mThread;
};
