#include "devicecomm/wireless/OrvekBLESensorInfo.h"

#include <QDebug>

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

void OrvekBLESensorInfo::ApplyDelta() {
    const quint32 raw = mDelta;
    if (mDelta & mSignMask)
        mDelta |= mSignMask;
    const qint32 next = qint32(quint32(mPreviousValue) + (mDelta << (mShift & 31)));
    if (mDebug)
        qCDebug(lcWirelessDecode, "Delta: noext=%d, ext=%d, data: prev=%d, new=%d", int(raw), int(mDelta),
                mPreviousValue, next);
    // Staged while a packet is decoded: one append a packet instead of one a sample.
    mStage[mStaged++] = char(next & 0xFF);
    mStage[mStaged++] = char((next >> 8) & 0xFF);
    if (!mInPacket || mStaged > int(sizeof mStage) - 2)
        FlushStage();
    mPreviousValue = next;
}

void OrvekBLESensorInfo::ProcessData(const quint8 *data, int length) {
    if (length <= 0)
        return;
    if (!mCompressed) {
        mOutput.append(reinterpret_cast<const char *>(data), length);
        return;
    }
    // Looked up once a packet: the lines are off unless asked for, and the look-up costs more
    // than a sample.
    mDebug = lcWirelessDecode().isDebugEnabled();
    mInPacket = true;
    for (int i = 0; i < length; ++i) {
        const quint8 b = data[i];
        if (mExtensionReceived < mExtensionNeeded) {
            if (mDebug)
                qCDebug(lcWirelessDecode, "Additional delta bits: 0x%02x", b);
            const int shift = 8 * mExtensionReceived + 5;
            // The fourth byte of a 32-bit delta loses its top bits.
            mDelta |= shift < 32 ? quint32(b) << shift : 0u;
            if (++mExtensionReceived == mExtensionNeeded)
                ApplyDelta();
            continue;
        }
        const int kind = b >> 5;
        const Header &header = sHeaders[kind];
        if (mDebug)
            qCDebug(lcWirelessDecode, "Comp Hdr %d (%s): data=0x%02x", kind, header.name, b & 0x1F);
        mSignMask = header.signMask;
        mExtensionNeeded = header.extension;
        mExtensionReceived = 0;
        switch (kind) {
        case 0:
            mDelta = 0;
            for (int n = b & 0x0F; n > 0; --n) {
                mDelta = 0;
                ApplyDelta();
            }
            break;
        case 1:
        case 2:
        case 3:
        case 4:
            mDelta = b & 0x1F;
            break;
        case 5:
            mDelta = b & 0x1F;
            ApplyDelta();
            break;
        default:
            mDelta = (b >> 3) & 7;
            ApplyDelta();
            mDelta = b & 7;
            ApplyDelta();
            break;
        }
    }
    mInPacket = false;
    FlushStage();
}

void OrvekBLESensorInfo::FlushStage() {
    mOutput.append(mStage, mStaged);
    mStaged = 0;
}
