/*
 * Stands in for the USB bus so that code using UsbBackend can be tested without hardware. A test
 * fills mDevices and queues transfers with Expect; control and bulk transfers then take them from
 * the front through Next, compare, and answer with the scripted reply or result. Remaining tells
 * whether the script was used up, while mLog and OpenCount show how handles and interfaces were
 * treated. One mutex guards the queue, and as it is not recursive, a method holding it must not
 * call Next or Expect.
 */
#pragma once

#include "devicecomm/usb/UsbBackend.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <set>
#include <string>
#include <functional>
#include <mutex>

// Holds the key given to Open, which the log entries and the claim refusals are looked up by.
struct UsbHandle {
    quint32 key;
};

// A bus of scripted devices that replays recorded transfers: each transfer must match the next
// expected one (type, request, value, index, length and the bytes sent), else the test fails and
// the transfer errors out.
class FakeUsbBackend : public UsbBackend {
public:
    struct Transfer {
        quint8 requestType = 0; // 0x42, 0xC2; 0 for a bulk transfer
        quint8 request = 0;     // the endpoint for a bulk transfer
        quint16 value = 0, index = 0;
        int length = 0;
        // Must stay empty for a control transfer with bit 0x80 set in its type, as those are
        // compared against an empty array.
        QByteArray sent;     // expected bytes of an out transfer
        QByteArray reply;    // bytes an in transfer receives
        int result = 0;      // negative: the error the transfer reports
    };

    bool IsInitialized() const override { return true; }
    bool GetDevices(std::vector<UsbDeviceInfo> &devices) override {
        std::scoped_lock lock(mMutex);
        ++mScans;
        // The list is filled in and the scan counted even when mListWorks makes the call report
        // failure.
        devices = mDevices;
        return mListWorks;
    }
    UsbHandle *Open(quint32 key) override {
        std::scoped_lock lock(mMutex);
        // A refused open returns before the count goes up, so OpenCount covers just the handles
        // that need a Close.
        if (mRefuseOpen.count(key))
            return nullptr;
        ++mOpen;
        return new UsbHandle{key};
    }
    void Close(UsbHandle *handle) override {
        std::scoped_lock lock(mMutex);
        --mOpen;
        mLog.push_back("close " + std::to_string(handle->key));
        delete handle;
    }
    bool ClaimInterface(UsbHandle *handle, int number) override {
        std::scoped_lock lock(mMutex);
        // Logged before the refusal is decided, so a failed claim leaves an entry too, such as
        // "claim 5:0" for key 5 and interface 0.
        mLog.push_back("claim " + std::to_string(handle->key) + ":" + std::to_string(number));
        return !mRefuseClaim.count(handle->key);
    }
    void ReleaseInterface(UsbHandle *handle, int number) override {
        std::scoped_lock lock(mMutex);
        mLog.push_back("release " + std::to_string(handle->key) + ":" + std::to_string(number));
    }
    int ControlTransfer(UsbHandle *, quint8 type, quint8 request, quint16 value, quint16 index, unsigned char *data,
                        quint16 length, unsigned int) override {
        // The expected entry is used up even if it does not match, so later transfers are compared
        // with the entries after it.
        Transfer t = Next();
        const QByteArray sent = type & 0x80 ? QByteArray() : QByteArray(reinterpret_cast<const char *>(data), length);
        if (t.requestType != type || t.request != request || t.value != value || t.index != index ||
            t.length != length || t.sent != sent) {
            ADD_FAILURE() << "unexpected control transfer " << int(type) << "/" << int(request) << " value "
                          << value << " index " << index << " length " << length;
            return -1;
        }
        if (t.result < 0)
            return t.result;
        if (type & 0x80) {
            memcpy(data, t.reply.constData(), static_cast<size_t>(std::min<int>(t.reply.size(), length)));
            // A reply of 4 bytes to a request for 8 returns 4, a short read; a longer reply is cut
            // to the caller's buffer.
            return std::min<int>(t.reply.size(), length);
        }
        // The default result of 0 means everything was sent; a positive result reports that count
        // instead.
        return t.result ? t.result : length;
    }
    int BulkTransfer(UsbHandle *, quint8 endpoint, unsigned char *data, int length, int *transferred,
                     unsigned int timeoutMs) override {
        // Runs before Next and without the mutex held, so the hook may itself call Expect to
        // supply the transfer about to be taken.
        if (mBulkHook)
            mBulkHook();
        Transfer t = Next();
        mLastBulkTimeout = timeoutMs;
        if (t.requestType != 0 || t.request != endpoint || t.length != length) {
            ADD_FAILURE() << "unexpected bulk transfer on " << int(endpoint) << " length " << length;
            *transferred = 0;
            return -1;
        }
        const int n = std::min<int>(t.reply.size(), length);
        memcpy(data, t.reply.constData(), static_cast<size_t>(n));
        *transferred = n;
        // The reply is copied out before the result is returned, so a negative result can come
        // with partial data.
        return t.result;
    }
    int ClearHalt(UsbHandle *, quint8) override { return 0; }
    bool HasHotplug() const override { return false; }
    // With hotplug refused, changes to the bus show up through GetDevices.
    bool RegisterHotplug(std::function<void(int, int)>) override { return false; }
    void DeregisterHotplug() override {}
    void HandleEvents(int) override {}

    void Expect(const Transfer &t) {
        std::scoped_lock lock(mMutex);
        mExpected.push_back(t);
    }
    int OpenCount() {
        std::scoped_lock lock(mMutex);
        return mOpen;
    }
    int Remaining() {
        std::scoped_lock lock(mMutex);
        return static_cast<int>(mExpected.size());
    }

    std::vector<UsbDeviceInfo> mDevices;
    std::set<quint32> mRefuseOpen, mRefuseClaim;
    std::vector<std::string> mLog;
    bool mListWorks = true;
    int mScans = 0;
    int mOpen = 0;
    unsigned int mLastBulkTimeout = 0;
    std::function<void()> mBulkHook;

private:
    Transfer Next() {
        std::scoped_lock lock(mMutex);
        if (mExpected.empty()) {
            ADD_FAILURE() << "a transfer nobody expected";
            // The length of -1 cannot equal a control transfer's unsigned length, and type 0xFF is
            // not the 0 of a bulk transfer. The caller therefore takes its mismatch path, adds a
            // second failure and returns -1.
            return Transfer{0xFF, 0xFF, 0, 0, -1, {}, {}, -1};
        }
        Transfer t = mExpected.front();
        mExpected.pop_front();
        return t;
    }

    std::mutex mMutex;
    std::deque<Transfer> mExpected;
};
