/*
 * Plays the device side of a KT220 serial line for driver tests. Take receives each write, gathers
 * bytes until a command is complete, acts on it and returns the answer. Download records fill a
 * memory map, and execute commands move the state from Rom through Patch to Ram depending on how
 * much that map holds. Tests steer failures through the flags and read the counters and lists
 * afterwards.
 */
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>

#include <mutex>

// A KT220 at the far end of a serial line: its ROM loader takes download records (checking and
// echoing their checksums) and runs what they loaded; the patch brings the line to the speed its
// byte 35 names (3: 125,000 baud, 25: 19,200), the main firmware makes it identify as "RAM".
// It answers only at its own line speed. Commands of the running firmware are recorded.
class KT220Simulator {
public:
    enum State { Rom, Patch, Ram };

    explicit KT220Simulator(State state = Rom, int speed = 19200) : mState(state), mSpeed(speed) {}

    // Bytes of an unfinished command stay in mPending for the next call, and one call may complete
    // several commands. hostBaud matters to identification alone; the other commands are taken at
    // any rate.
    QByteArray Take(const QByteArray &written, int hostBaud) {
        std::scoped_lock lock(mMutex);
        mPending += written;
        QByteArray reply;
        while (!mPending.isEmpty()) {
            const auto code = static_cast<unsigned char>(mPending.at(0));
            int length = 1;
            switch (code) {
            case 0x01:
                ++mIdentifies;
                if (hostBaud == mSpeed && mAnswers)
                    reply += QByteArray("KT220i  1.1 ") + (mState == Ram ? "RAM" : "ROM");
                break;
            case 0x02: {
                if (mPending.size() < 2)
                    return reply;
                // A length byte of 0x7A (122) means 118 data bytes and a record of 124 bytes in
                // all.
                const int n = static_cast<unsigned char>(mPending.at(1)) - 4;
                length = 5 + n + 1;
                if (mPending.size() < length)
                    return reply;
                unsigned int sum = 0;
                for (int i = 1; i < 5 + n; ++i)
                    sum += static_cast<unsigned char>(mPending.at(i));
                const auto checksum = static_cast<unsigned char>(~sum & 0xFF);
                const int address = static_cast<unsigned char>(mPending.at(2)) << 16
                                    | static_cast<unsigned char>(mPending.at(3)) << 8
                                    | static_cast<unsigned char>(mPending.at(4));
                // Listed before the checksum is compared, so refused and unacknowledged records
                // count too.
                mRecords.append({address, n});
                if (checksum == static_cast<unsigned char>(mPending.at(5 + n))) {
                    for (int i = 0; i < n; ++i)
                        mMemory[address + i] = mPending.at(5 + i);
                    if (mAcknowledges)
                        reply += char(mCorruptAcks ? checksum ^ 0xFF : checksum);
                }
                break;
            }
            case 0x03:
                ++mExecutes;
                // The map counts distinct addresses and is not cleared between downloads: firmware
                // loaded over a 118-byte patch must extend it past 128 before a second execute
                // reaches Ram.
                if (mState == Rom && mMemory.size() >= 118) {
                    mState = Patch;
                    mSpeed = mMemory.value(0x200 + 35) == 3 ? 125000 : 19200;
                } else if (mState == Patch && mMemory.size() > 128) {
                    mState = Ram;
                }
                break;
            case 0x11: length = 3; break;
            case 0x12: length = 12; break;
            case 0x13: length = 5; break;
            case 0x14: length = 2; break;
            default: break;
            }
            // Nothing has been removed from mPending yet, so the command is parsed again from its
            // first byte once the rest arrives.
            if (mPending.size() < length)
                return reply;
            if (code >= 0x11)
                mCommands.append(mPending.left(length));
            mPending.remove(0, length);
        }
        return reply;
    }

    std::mutex mMutex;
    State mState;
    int mSpeed;
    QByteArray mPending;
    QMap<int, char> mMemory;
    QList<QPair<int, int>> mRecords;
    QList<QByteArray> mCommands;
    int mIdentifies = 0;
    int mExecutes = 0;
    bool mAnswers = true;
    bool mAcknowledges = true;
    bool mCorruptAcks = false;
};
