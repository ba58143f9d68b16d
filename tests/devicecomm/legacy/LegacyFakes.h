/*
 * Replaces the two transports under the legacy drivers, a USB device and a serial port, so that
 * tests can script the far end and inspect the traffic. Both classes list what was sent and serve
 * reads from queued bytes, under a mutex that lets driver threads and the test share them. They
 * differ in how their hooks run: RecordingUsb calls them with its mutex released, PeerPort with it
 * held.
 */
#pragma once

#include "devicecomm/serial/ISerialPort.h"
#include "devicecomm/usb/UsbDriver.h"

#include <QByteArray>
#include <QList>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>

// A USB device that records every vendor request and bulk write, answers IN requests through a
// hook and serves bulk reads of its IN endpoint from queued blocks (an empty read when none).
class RecordingUsb : public UsbDriver {
public:
    struct Request {
        bool in;
        int request, value, index;
        QByteArray data;
        bool operator==(const Request &o) const {
            return in == o.in && request == o.request && value == o.value && index == o.index && data == o.data;
        }
    };

    int GetVendorID() override { return 0x0945; }
    int GetProductID() override { return mProduct; }
    bool VendorRequestIn(int request, int value, int index, void *data, int length, int *transferred) override {
        // Copied under the lock and called outside it, so the hook may use Queue or Requests; both
        // lock this non-recursive mutex and would otherwise deadlock.
        std::function<QByteArray(int, int, int)> answer;
        {
            std::scoped_lock lock(mMutex);
            mRequests.append({true, request, value, index, {}});
            answer = mAnswerIn;
        }
        const QByteArray reply = answer ? answer(request, value, index) : QByteArray();
        // The answer is cut to the caller's buffer. A short or empty one is not a failure in
        // itself; its size shows in transferred.
        const int n = qMin(length, int(reply.size()));
        if (n > 0)
            memcpy(data, reply.constData(), n);
        if (transferred)
            *transferred = n;
        return !mFail.load();
    }
    bool VendorRequestOut(int request, int value, int index, const void *data, int length) override {
        std::scoped_lock lock(mMutex);
        mRequests.append({false, request, value, index, QByteArray(static_cast<const char *>(data), data ? length : 0)});
        // A refused request has already been recorded. mFailingRequest singles out one OUT request
        // and leaves IN requests alone; its default of -1 matches no real request number.
        return !mFail.load() && request != mFailingRequest;
    }
    bool BulkReadRequest(int endpoint, void *data, int length, int *transferred) override {
        ++mReads;
        if (transferred)
            *transferred = 0;
        std::scoped_lock lock(mMutex);
        mEndpoints.append(endpoint);
        if (mUnplugged.load())
            return false;
        if (mBlocks.empty())
            return true;
        // A read takes from one block at most and leaves the remainder in front: a 2,048-byte
        // block read 512 bytes at a time lasts four reads.
        QByteArray &front = mBlocks.front();
        const int n = qMin(length, int(front.size()));
        memcpy(data, front.constData(), n);
        front.remove(0, n);
        if (front.isEmpty())
            mBlocks.pop_front();
        if (transferred)
            *transferred = n;
        return true;
    }
    bool BulkWriteRequest(int endpoint, const void *data, int length, int *transferred) override {
        std::function<void(const QByteArray &)> peer;
        {
            std::scoped_lock lock(mMutex);
            mWrites.append(QByteArray(static_cast<const char *>(data), length));
            mWriteEndpoints.append(endpoint);
            peer = mOnWrite;
        }
        // The hook runs before the write returns, so a reply it queues is ready for the next bulk
        // read.
        if (peer)
            peer(QByteArray(static_cast<const char *>(data), length));
        if (transferred)
            *transferred = length;
        return !mFail.load();
    }
    bool ClearEpStall(int endpoint) override {
        std::scoped_lock lock(mMutex);
        mStallsCleared.append(endpoint);
        return true;
    }

    void Queue(const QByteArray &block) {
        std::scoped_lock lock(mMutex);
        mBlocks.push_back(block);
    }
    QList<Request> Requests() {
        std::scoped_lock lock(mMutex);
        return mRequests;
    }
    void ClearRequests() {
        std::scoped_lock lock(mMutex);
        mRequests.clear();
    }
    bool BlocksDrained() {
        std::scoped_lock lock(mMutex);
        return mBlocks.empty();
    }

    std::mutex mMutex;
    QList<Request> mRequests;
    QList<QByteArray> mWrites;
    QList<int> mWriteEndpoints;
    QList<int> mEndpoints;
    QList<int> mStallsCleared;
    std::deque<QByteArray> mBlocks;
    std::function<QByteArray(int, int, int)> mAnswerIn;
    std::function<void(const QByteArray &)> mOnWrite;
    // Makes vendor requests and bulk writes report failure, although they are still recorded and
    // their hooks still run. Bulk reads ignore it and follow mUnplugged.
    std::atomic<bool> mFail{false};
    std::atomic<bool> mUnplugged{false};
    std::atomic<long> mReads{0};
    int mFailingRequest = -1;
    int mProduct = 256;
};

// A serial line whose far end is a function: every write goes to it, and what it answers is
// queued for reads. Records line settings, purges and writes.
class PeerPort : public ISerialPort {
public:
    using Peer = std::function<QByteArray(const QByteArray &written, int baud)>;
    explicit PeerPort(Peer peer = {}) : mPeer(std::move(peer)) {}

    bool IsPortOpen() const override { return true; }
    // Of the settings only the rate is kept. It is handed to the peer with each write, which lets
    // a simulator stay silent at the wrong speed.
    bool SetParams(int baud, Parity, int, int) override {
        std::scoped_lock lock(mMutex);
        mBauds.append(baud);
        mBaud = baud;
        return true;
    }
    void PurgeInput() override {
        std::scoped_lock lock(mMutex);
        ++mPurges;
        mInput.clear();
    }
    // Never waits: the last argument is ignored and whatever is queued comes back at once,
    // possibly 0 bytes with a true result. mReadFails changes the result, not the bytes delivered.
    bool ReadData(void *buffer, int size, int *count, int) override {
        std::scoped_lock lock(mMutex);
        const int n = qMin(size, int(mInput.size()));
        memcpy(buffer, mInput.constData(), n);
        mInput.remove(0, n);
        if (count)
            *count = n;
        return !mReadFails;
    }
    // The peer is called with mMutex held, so it must not call back into this port. Its answer is
    // queued before the write returns, and mWriteFails changes only the result: the bytes are
    // still recorded and answered.
    bool WriteData(const void *data, int size) override {
        const QByteArray bytes(static_cast<const char *>(data), size);
        std::scoped_lock lock(mMutex);
        mWritten.append(bytes);
        if (mPeer)
            mInput.append(mPeer(bytes, mBaud));
        return !mWriteFails;
    }
    void Feed(const QByteArray &bytes) {
        std::scoped_lock lock(mMutex);
        mInput.append(bytes);
    }
    // Joins the writes, so a check on the byte stream does not depend on how a driver splits its
    // output.
    QByteArray AllWritten() {
        std::scoped_lock lock(mMutex);
        QByteArray all;
        for (const QByteArray &w : std::as_const(mWritten))
            all += w;
        return all;
    }

    std::mutex mMutex;
    Peer mPeer;
    QByteArray mInput;
    QList<QByteArray> mWritten;
    QList<int> mBauds;
    // Stays 0 until SetParams runs or a test assigns it.
    int mBaud = 0;
    int mPurges = 0;
    bool mReadFails = false;
    bool mWriteFails = false;
};
