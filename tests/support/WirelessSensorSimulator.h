#pragma once

#include "devicecomm/ble/IBLEDevice.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <map>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

// A maker's wireless sensor at the IBLEDevice seam: it takes commands written to characteristic 2
// of a channel and answers them with 0xC0 responses and events on characteristic 3, from a
// notification thread of its own, as the transports do. It keeps NVR records, a RAM burst buffer
// and flash regions, streams the packets a test loads on four channels once sampling starts
// (resending what the host's acknowledgements name), and sends synchronisation events; a test
// scripts errors, silence, stray and repeated responses, lost, reordered and repeated packets and
// lost burst blocks.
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
        std::vector<Outgoing> answer;
        {
            std::scoped_lock lock(mMutex);
            mWritten.push_back({id, bytes});
            if (mRefuseWrites)
                return false;
            if ((id & 0xFF) == 5 && bytes.size() == 5)
                Acknowledged(((id >> 8) & 0xFF) - 1, bytes);
            if ((id & 0xFF) != 2 || bytes.isEmpty())
                return true;
            const bool idle = mOutgoing.empty() && !mBusy;
            Answer((id >> 8) & 0xFF, quint8(bytes[0]), bytes.mid(1));
            if (mAnswerOnWriter && idle) {
                answer = TakeBatch();
                mBusy = !answer.empty();
            }
        }
        if (!answer.empty()) {
            HandOver(answer);
            bool more;
            {
                std::scoped_lock lock(mMutex);
                mBusy = false;
                more = !mOutgoing.empty() || mStreaming;
            }
            mIdle.notify_all();
            if (more) // queued meanwhile: the notification thread held back while this went over
                mWake.notify_all();
            return true;
        }
        // After unlocking: woken under the lock, the notification thread would only wait for it.
        mWake.notify_all();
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
    void ClearWritten_() {
        std::scoped_lock lock(mMutex);
        mWritten.clear();
    }
    std::vector<int> Notified() {
        std::scoped_lock lock(mMutex);
        return mNotified;
    }
    QByteArray Nvr(int record) {
        std::scoped_lock lock(mMutex);
        return mNvr.value(record);
    }
    QByteArray Flash(int region, int offset, int size) {
        std::scoped_lock lock(mMutex);
        return mFlash[region].mid(offset, size);
    }
    void SetFlash(int region, int offset, const QByteArray &bytes) {
        std::scoped_lock lock(mMutex);
        QByteArray &flash = mFlash[region];
        if (flash.size() < offset + bytes.size())
            flash.append(QByteArray(offset + bytes.size() - flash.size(), char(0xFF)));
        flash.replace(offset, bytes.size(), bytes);
    }
    QByteArray Ram(int size) {
        std::scoped_lock lock(mMutex);
        return mRam.left(size);
    }
    void SetRam(const QByteArray &bytes) {
        std::scoped_lock lock(mMutex);
        mRam.replace(0, bytes.size(), bytes);
    }

    // The packet payloads a sensor channel (index 0-3) streams from the next StartSampling, with
    // the packets (by their place in the stream) lost, repeated or swapped with their successor
    // the first time they are sent.
    struct Schedule {
        std::set<int> lose, repeat, swap;
    };
    void LoadStream(int index, std::vector<QByteArray> payloads, Schedule schedule = {}) {
        std::scoped_lock lock(mMutex);
        mStreaming = false; // until the next StartSampling
        Stream &stream = mStreams[size_t(index)];
        stream = Stream();
        stream.payloads = std::move(payloads);
        stream.schedule = std::move(schedule);
    }
    // True once every loaded packet of every channel has been acknowledged.
    bool StreamsDone() {
        std::scoped_lock lock(mMutex);
        return std::all_of(mStreams.begin(), mStreams.end(),
                           [](const Stream &stream) { return stream.base >= int(stream.payloads.size()); });
    }
    void StopStreams() {
        std::scoped_lock lock(mMutex);
        mStreaming = false;
    }
    // Acknowledgements that named a packet the host had already been given, and all of them.
    int AckFaults() {
        std::scoped_lock lock(mMutex);
        return mAckFaults;
    }
    int Acks() {
        std::scoped_lock lock(mMutex);
        return mAcks;
    }
    // Codes answered no more (or again), while commands run.
    void SetSilent(int code, bool silent) {
        std::scoped_lock lock(mMutex);
        if (silent)
            mSilent.insert(code);
        else
            mSilent.erase(code);
    }
    // A synchronisation (command 48) answers with these device times, one event each.
    void SetSyncTimes(std::vector<quint32> times) {
        std::scoped_lock lock(mMutex);
        mSyncTimes = std::move(times);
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
    QByteArray mLogStatus = QByteArray::fromHex("01002001"); // logging, 0x012000 bytes logged
    std::set<int> mLoseBlocks;          // burst blocks lost the first time they pass
    int mChecksumOverride = -1;         // when set, a burst write's status carries this checksum
    std::vector<QByteArray> mStrayBlocks; // 0x0A packets sent ahead of a burst read's blocks
    bool mStatusUnasked = false;        // a burst write's status follows its last block unasked
    int mInstalled = 0;                 // firmware installations asked for
    bool mRecordRegion = false;         // region 3 holds numbered records, as a device's NVR does
    QByteArray mOneSample;              // when set, what a one-sample read (command 5) answers
    std::map<int, QByteArray> mSpiReplies; // an SPI transfer's answer by its first byte written
    QByteArray mAccessoryReply;          // when set, what an accessory command (42) answers
    // A write's replies and burst blocks go to the host on the writing thread, when nothing else
    // is on its way: a benchmark then times the host's own work rather than the thread hand-offs
    // of a device that answers at once. Only for hosts whose replies take no lock held by the
    // writer (the driver's responses and bursts do not).
    bool mAnswerOnWriter = false;

    QByteArray Record(int record) {
        std::scoped_lock lock(mMutex);
        return mRecords.count(record) ? mRecords[record] : QByteArray();
    }
    void SetRecord(int record, const QByteArray &bytes) {
        std::scoped_lock lock(mMutex);
        mRecords[record] = bytes;
    }

private:
    struct Outgoing {
        int id = 0;
        QByteArray bytes;
        int place = -1;    // a sample packet's place in its stream
        bool poll = false; // a request for an acknowledgement
    };
    static bool IsStreamPacket(const Outgoing &packet) { return packet.place >= 0 || packet.poll; }

    static int At(const QByteArray &bytes, int i) { return i < bytes.size() ? quint8(bytes[i]) : 0; }
    static quint32 U32(const QByteArray &bytes, int i) {
        return quint32(At(bytes, i)) | quint32(At(bytes, i + 1)) << 8 | quint32(At(bytes, i + 2)) << 16 |
               quint32(At(bytes, i + 3)) << 24;
    }
    static QByteArray Le(quint32 v, int size) {
        QByteArray bytes;
        for (int i = 0; i < size; ++i)
            bytes.append(char((v >> (8 * i)) & 0xFF));
        return bytes;
    }
    QByteArray Reply(int channel, int code, const QByteArray &payload) {
        switch (code) {
        case 0x04:
            return At(payload, 0) == 0 ? QByteArray("Temp 123-456\0junk", 17) : QByteArray("Second");
        case 0x05:
            if (!mOneSample.isEmpty())
                return mOneSample.left(quint8(At(payload, 0)));
            return QByteArray::fromHex("0102030405060708090a0b0c0d0e0f101112").left(quint8(At(payload, 0)));
        case 0x0D: {
            QByteArray &image = mFlash[1];
            const int address = int(U32(payload, 0)), length = At(payload, 4) | At(payload, 5) << 8;
            if (image.size() < address + length)
                image.append(QByteArray(address + length - image.size(), char(0xFF)));
            image.replace(address, length, QByteArray(length, char(0xFF)));
            return {};
        }
        case 0x0E: {
            const int region = At(payload, 0) & 0x7F, offset = int(U32(payload, 1));
            const int size = std::min(At(payload, 5) | At(payload, 6) << 8, int(mRam.size()));
            if (mRecordRegion && region == 3) {
                // Records by number: a read gives the record's own size (0 when there is none).
                if (At(payload, 0) & 0x80) {
                    const QByteArray record = mRecords.count(offset) ? mRecords[offset] : QByteArray();
                    const int n = std::min(int(record.size()), size);
                    mRam.replace(0, n, record.left(n));
                    return QByteArray(1, char(n & 0xFF)) + char(n >> 8);
                }
                mRecords[offset] = mRam.left(size);
                return QByteArray(1, char(size & 0xFF)) + char(size >> 8);
            }
            QByteArray &flash = mFlash[region];
            if (At(payload, 0) & 0x80) {
                QByteArray bytes = flash.mid(offset, size);
                bytes.append(QByteArray(size - bytes.size(), char(0xFF)));
                mRam.replace(0, size, bytes);
            } else {
                if (flash.size() < offset + size)
                    flash.append(QByteArray(offset + size - flash.size(), char(0xFF)));
                flash.replace(offset, size, mRam.left(size));
            }
            return QByteArray(1, char(size & 0xFF)) + char(size >> 8);
        }
        case 0x0F:
            if (payload.size() > 1 && mSpiReplies.count(At(payload, 1)))
                return mSpiReplies[At(payload, 1)].left(At(payload, 0));
            return QByteArray::fromHex("a1a2a3a4a5a6a7a8a9aaabacadaeafb0").left(quint8(At(payload, 0)));
        case 0x15:
            return QByteArray("\x02\x07" "b123\0x", 8);
        case 0x22:
            return mLogStatus;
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
            if (!mAccessoryReply.isEmpty())
                return mAccessoryReply.left(payload.size());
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
    // Under mMutex; the caller wakes the notification thread.
    void Answer(int channel, int code, const QByteArray &payload) {
        if (code == 0x06) {
            for (Stream &stream : mStreams) {
                const auto payloads = std::move(stream.payloads);
                const auto schedule = std::move(stream.schedule);
                stream = Stream();
                stream.payloads = payloads;
                stream.schedule = schedule;
            }
            mStreaming = true;
        } else if (code == 0x07) {
            mStreaming = false;
        } else if (code >= 0x09 && code <= 0x0B) {
            Burst(code, payload);
        } else if (code == 0x10) {
            ++mInstalled;
        } else if (code == 0x08) {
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
            if (code == 0x30)
                for (size_t i = 0; i < mSyncTimes.size(); ++i)
                    mOutgoing.push_back({0x4A000003, QByteArray(1, char(0x81)) + char(i + 1 < mSyncTimes.size()) +
                                                         Le(mSyncTimes[i], 4)});
        }
    }
    static QByteArray Response(int code, int status, const QByteArray &reply) {
        return QByteArray(1, char(0xC0)) + char(status) + char(code) + reply;
    }
    // Under mMutex: burst begin, data and status request.
    void Burst(int code, const QByteArray &payload) {
        const int blocks = mBurstBlockSize ? (mBurstCount + mBurstBlockSize - 1) / mBurstBlockSize : 0;
        const auto checksum = [this] {
            quint32 sum = 0;
            for (int i = 0; i < mBurstCount; ++i)
                sum += quint8(mRam[i]);
            return Le(mChecksumOverride >= 0 && mBurstDirection == 0 ? quint32(mChecksumOverride) : ~sum, 2);
        };
        const auto sendBlock = [this, blocks](int k) {
            const int size = std::min(mBurstBlockSize, mBurstCount - k * mBurstBlockSize);
            QByteArray block;
            block.reserve(2 + size);
            block.append(char(0x0A)).append(char(k)).append(mRam.constData() + k * mBurstBlockSize, size);
            mOutgoing.push_back({0x4A000003, std::move(block)});
            Q_UNUSED(blocks);
        };
        if (code == 0x09) {
            mBurstDirection = At(payload, 0);
            mBurstCount = std::min(At(payload, 1) | At(payload, 2) << 8, int(mRam.size()));
            mBurstBlockSize = std::max(1, At(payload, 3));
            mBurstReceived = 0;
            mBurstDropped.clear();
            const int count = (mBurstCount + mBurstBlockSize - 1) / mBurstBlockSize;
            if (mBurstDirection == 1) {
                for (const QByteArray &stray : mStrayBlocks)
                    mOutgoing.push_back({0x4A000003, stray});
                for (int k = 0; k < count; ++k) {
                    if (mLoseBlocks.count(k))
                        mBurstDropped.insert(k);
                    else
                        sendBlock(k);
                }
                mOutgoing.push_back({0x4A000003, QByteArray(1, char(0x0B)) + Le(0, 4) + checksum()});
            }
        } else if (code == 0x0A && mBurstDirection == 0) {
            const int k = At(payload, 0);
            if (mLoseBlocks.count(k) && !mBurstDropped.count(k)) {
                mBurstDropped.insert(k);
                return;
            }
            mRam.replace(k * mBurstBlockSize, payload.size() - 1, payload.mid(1));
            mBurstReceived |= 1u << k;
            const quint32 full = blocks >= 32 ? 0xFFFFFFFFu : (1u << blocks) - 1;
            if (mStatusUnasked && k == blocks - 1)
                mOutgoing.push_back({0x4A000003, QByteArray(1, char(0x0B)) + Le(full & ~mBurstReceived, 4) + checksum()});
        } else if (code == 0x0B && mBurstDirection == 0) {
            const quint32 full = blocks >= 32 ? 0xFFFFFFFFu : (1u << blocks) - 1;
            mOutgoing.push_back({0x4A000003, QByteArray(1, char(0x0B)) + Le(full & ~mBurstReceived, 4) + checksum()});
        } else if (code == 0x0B && mBurstDirection == 1) {
            for (int k : std::exchange(mBurstDropped, {}))
                sendBlock(k);
            mOutgoing.push_back({0x4A000003, QByteArray(1, char(0x0B)) + Le(0, 4) + checksum()});
        }
    }

    struct Stream {
        std::vector<QByteArray> payloads;
        Schedule schedule;
        int next = 0;           // the next packet not yet sent
        int base = 0;           // the oldest packet not acknowledged
        std::deque<int> resend; // packets an acknowledgement named missing
        std::set<int> sent;     // sent at least once
        std::set<int> delivered; // handed to the host
        bool polled = false;    // a one-byte request for an acknowledgement is out
    };
    static constexpr int sWindow = 16; // packets sent ahead of the last acknowledgement

    // Under mMutex: queues the next packet (or request) of a channel; false when it has none.
    bool StreamStep(int index) {
        Stream &stream = mStreams[size_t(index)];
        const int id = 0x4A000004 | (index + 1) << 8;
        const auto packet = [&](int n, bool retry) {
            return QByteArray(1, char((n & 31) | (retry ? 0x80 : 0))) + stream.payloads[size_t(n)];
        };
        const auto first = [&](int n) {
            const bool firstTime = stream.sent.insert(n).second;
            if (firstTime && stream.schedule.lose.count(n))
                return;
            mOutgoing.push_back({id, packet(n, false), n});
            if (firstTime && stream.schedule.repeat.count(n))
                mOutgoing.push_back({id, packet(n, false), n});
        };
        while (!stream.resend.empty()) {
            const int n = stream.resend.front();
            stream.resend.pop_front();
            if (n >= stream.base && n < stream.next) {
                mOutgoing.push_back({id, packet(n, true), n});
                return true;
            }
        }
        const int total = int(stream.payloads.size());
        if (stream.next < total && stream.next - stream.base < sWindow) {
            const int n = stream.next;
            if (stream.schedule.swap.count(n) && !stream.sent.count(n) && n + 1 < total && n + 1 - stream.base < sWindow) {
                first(n + 1);
                first(n);
                stream.next += 2;
            } else {
                first(n);
                stream.next += 1;
            }
            return true;
        }
        if (stream.base < stream.next && !stream.polled) {
            stream.polled = true;
            mOutgoing.push_back({id, QByteArray(1, char(stream.next & 31)), -1, true});
            return true;
        }
        return false;
    }

    // Under mMutex: the host's acknowledgement of a channel.
    void Acknowledged(int index, const QByteArray &ack) {
        if (index < 0 || index >= 4)
            return;
        Stream &stream = mStreams[size_t(index)];
        ++mAcks;
        const quint32 missing = U32(ack, 0);
        const int number = At(ack, 4) & 31;
        int upTo = stream.base - 1; // the packet the acknowledgement names, by its place
        for (int n = stream.base; n < stream.next; ++n)
            if ((n & 31) == number)
                upTo = n;
        int base = upTo + 1;
        for (int n = upTo; n >= stream.base; --n) {
            if (!(missing & (1u << (n & 31))))
                continue;
            if (stream.delivered.count(n))
                ++mAckFaults;
            base = n;
            if (std::find(stream.resend.begin(), stream.resend.end(), n) == stream.resend.end())
                stream.resend.push_back(n);
        }
        std::sort(stream.resend.begin(), stream.resend.end());
        stream.base = std::max(stream.base, base);
        // The answer to a request: the host holds nothing after the packet it names, so what
        // followed it was lost on its way and goes out again.
        if (mCurrent.poll && mCurrent.id == (0x4A000004 | (index + 1) << 8)) {
            stream.polled = false;
            stream.next = std::max(upTo + 1, stream.base);
        }
    }

    // Under mMutex: the next channel with a packet to send queues it.
    bool StreamPacketQueued() {
        for (int i = 0; i < 4; ++i) {
            mNextChannel = (mNextChannel + 1) % 4;
            if (StreamStep(mNextChannel))
                return true;
        }
        return false;
    }
    void Run() {
        std::unique_lock lock(mMutex);
        for (;;) {
            // Not while a writer hands its answer over itself: deliveries never overlap.
            mWake.wait(lock, [this] {
                return mStop || (!mBusy && (!mOutgoing.empty() || (mStreaming && StreamPacketQueued())));
            });
            if (mStop)
                return;
            if (mOutgoing.empty()) // the packet was lost on its way
                continue;
            // Replies, events and burst blocks queued together go over in one hand-over, as a
            // link's notification batch does. Stream packets go one at a time: the host's
            // acknowledgement of one may arrive while it is delivered, and must find it current.
            std::vector<Outgoing> batch;
            if (IsStreamPacket(mOutgoing.front())) {
                mCurrent = mOutgoing.front();
                mOutgoing.pop_front();
                if (mCurrent.place >= 0)
                    mStreams[size_t(((mCurrent.id >> 8) & 0xFF) - 1)].delivered.insert(mCurrent.place);
                batch.push_back(mCurrent);
            } else {
                batch = TakeBatch();
            }
            mBusy = true;
            lock.unlock();
            HandOver(batch);
            lock.lock();
            mCurrent = Outgoing();
            mBusy = false;
            mIdle.notify_all();
        }
    }
    // Under mMutex: the replies, events and burst blocks at the head of the queue.
    std::vector<Outgoing> TakeBatch() {
        std::vector<Outgoing> batch;
        while (!mOutgoing.empty() && !IsStreamPacket(mOutgoing.front())) {
            batch.push_back(std::move(mOutgoing.front()));
            mOutgoing.pop_front();
        }
        return batch;
    }
    void HandOver(const std::vector<Outgoing> &batch) {
        for (const Outgoing &packet : batch) {
            if (auto receiver = Receiver())
                receiver->OnRecvData(packet.id, packet.bytes.constData(), packet.bytes.size());
        }
    }

    std::mutex mMutex;
    std::condition_variable mWake, mIdle;
    std::deque<Outgoing> mOutgoing;
    Outgoing mCurrent; // being handed to the host
    std::array<Stream, 4> mStreams;
    bool mStreaming = false;
    int mNextChannel = 0;
    int mAcks = 0;
    int mAckFaults = 0;
    std::vector<quint32> mSyncTimes;
    QByteArray mRam = QByteArray(1024, char(0xFF));
    std::map<int, QByteArray> mFlash;
    std::map<int, QByteArray> mRecords; // region 3 by record number, with mRecordRegion
    int mBurstDirection = -1;
    int mBurstCount = 0;
    int mBurstBlockSize = 0;
    quint32 mBurstReceived = 0;
    std::set<int> mBurstDropped;
    std::vector<Written> mWritten;
    std::vector<int> mNotified;
    QMap<int, QByteArray> mNvr;
    bool mStop = false;
    bool mBusy = false;
    std::thread mThread;
};
