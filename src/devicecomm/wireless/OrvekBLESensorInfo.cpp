#include "devicecomm/wireless/OrvekBLESensorInfo.h"

#include <QDebug>

#include <algorithm>

Q_LOGGING_CATEGORY(lcWirelessDecode, "prism.wireless.decode", QtInfoMsg)

namespace {

struct Header {
    const char *name;
    int extension;    // bytes that follow the header
    quint32 signMask; // bits a negative delta must have set
};

// By the header byte's top three bits.
constexpr Header sHeaders[8] = {
    {"RLEZ", 0, 0},
    {"Delta32", 4, 0},
    {"Delta29", 3, 0xF0000000u},
    {"Delta21", 2, 0xFFF00000u},
    {"Delta13", 1, 0xFFFFF000u},
    {"Delta5", 0, 0xFFFFFFF0u},
    {"Delta3", 0, 0xFFFFFFFCu},
    {"Delta3", 0, 0xFFFFFFFCu},
};

} // namespace

OrvekBLESensorInfo::OrvekBLESensorInfo() {
    Reset();
}

void OrvekBLESensorInfo::Reset() {
    mTriggerMode = false;
    mBurstEnded = false;
    std::scoped_lock lock(mMutex);
    mPreviousValue = 0;
    mDelta = 0;
    mExtensionNeeded = 0;
    mExtensionReceived = 0;
    mSignMask = 0;
    mLastProcessed = 31;
    mHighestReceived = 31;
    mSinceAck = 0;
    mWindowSize = 32;
    mSequenceMask = 31;
    mBurstValue = -1;
    mPending.clear();
    mPending.resize(mWindowSize);
    mOutput.clear();
}

namespace {

// The decoder's state in locals while a packet is decoded: kept in members, it would be reloaded
// after every byte stored into the output.
struct Decoder {
    qint32 previous;
    quint32 delta;
    quint32 signMask;
    int shift;
    bool debug;
    char *out;

    // Applies the assembled delta and appends one 16-bit sample.
    void Apply() {
        const quint32 raw = delta;
        if (delta & signMask)
            delta |= signMask;
        const qint32 next = qint32(quint32(previous) + (delta << shift));
        if (Q_UNLIKELY(debug))
            qCDebug(lcWirelessDecode, "Delta: noext=%d, ext=%d, data: prev=%d, new=%d", int(raw), int(delta), previous,
                    next);
        out[0] = char(next & 0xFF);
        out[1] = char((next >> 8) & 0xFF);
        out += 2;
        previous = next;
    }
};

// Samples one byte can give at most: a run of fifteen zero deltas.
constexpr int kMaxBytesPerByte = 15 * 2;

} // namespace

void OrvekBLESensorInfo::ProcessData(const quint8 *data, int length) {
    if (length <= 0)
        return;
    if (!mCompressed) {
        mOutput.append(reinterpret_cast<const char *>(data), length);
        return;
    }
    // Room for the packet's samples at most, written in place. Reserved capacity also keeps the
    // buffer when the reader empties it, so a steady stream does not allocate.
    const int start = int(mOutput.size());
    const int most = start + kMaxBytesPerByte * length;
    if (mOutput.capacity() < most)
        mOutput.reserve(std::max(most, 2 * int(mOutput.capacity())));
    mOutput.resize(most);
    // Looked up once a packet: the lines are off unless asked for, and the look-up costs more
    // than a sample.
    Decoder d{mPreviousValue, mDelta, mSignMask, mShift & 31, lcWirelessDecode().isDebugEnabled(),
              mOutput.data() + start};
    char *const first = d.out;
    int needed = mExtensionNeeded, received = mExtensionReceived;
    for (int i = 0; i < length; ++i) {
        const quint8 b = data[i];
        if (received < needed) {
            if (Q_UNLIKELY(d.debug))
                qCDebug(lcWirelessDecode, "Additional delta bits: 0x%02x", b);
            const int shift = 8 * received + 5;
            // The fourth byte of a 32-bit delta loses its top bits.
            d.delta |= shift < 32 ? quint32(b) << shift : 0u;
            if (++received == needed)
                d.Apply();
            continue;
        }
        const int kind = b >> 5;
        const Header &header = sHeaders[kind];
        if (Q_UNLIKELY(d.debug))
            qCDebug(lcWirelessDecode, "Comp Hdr %d (%s): data=0x%02x", kind, header.name, b & 0x1F);
        d.signMask = header.signMask;
        needed = header.extension;
        received = 0;
        switch (kind) {
        case 0:
            d.delta = 0;
            for (int n = b & 0x0F; n > 0; --n) {
                d.delta = 0;
                d.Apply();
            }
            break;
        case 1:
        case 2:
        case 3:
        case 4:
            d.delta = b & 0x1F;
            break;
        case 5:
            d.delta = b & 0x1F;
            d.Apply();
            break;
        default:
            d.delta = (b >> 3) & 7;
            d.Apply();
            d.delta = b & 7;
            d.Apply();
            break;
        }
    }
    mOutput.resize(start + int(d.out - first));
    mPreviousValue = d.previous;
    mDelta = d.delta;
    mSignMask = d.signMask;
    mExtensionNeeded = needed;
    mExtensionReceived = received;
}
