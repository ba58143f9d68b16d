#pragma once

#include <QByteArray>
#include <QLoggingCategory>
#include <QVector>

#include <atomic>
#include <cstdint>
#include <mutex>

// The decoder's per-header and per-delta lines: off unless switched on ("prism.wireless.decode.debug=true").
Q_DECLARE_LOGGING_CATEGORY(lcWirelessDecode)

// The stream state of one sensor channel of a wireless sensor: its receive window, its decoder and
// the decoded bytes waiting for the interface. Everything but the two flags is guarded by mMutex:
// the window is stepped on the notification thread, but StartSampling resets it from a command
// thread.
class OrvekBLESensorInfo {
public:
    OrvekBLESensorInfo();

    // Back to the state of a fresh stream; compression settings stay.
    void Reset();
    // Appends a payload to the output, decompressing it on a compressed channel; a delta cut off
    // at the packet's end is carried into the next. Under mMutex.
    void ProcessData(const quint8 *data, int length);

    bool mCompressed = false;
    int mShift = 0;
    qint32 mPreviousValue = 0;
    quint32 mDelta = 0;
    int mExtensionNeeded = 0;
    int mExtensionReceived = 0;
    quint32 mSignMask = 0;
    // Read by the idle thread while the notification thread and commands set them.
    std::atomic<bool> mTriggerMode{false};
    std::atomic<bool> mBurstEnded{false};

    std::mutex mMutex;
    QByteArray mOutput;
    qint32 mBurstValue = -1;

    // The receive window.
    int mLastProcessed = 31;  // L
    int mHighestReceived = 31; // H
    int mSinceAck = 0;        // C
    int mWindowSize = 32;     // N
    int mSequenceMask = 31;   // M
    QVector<QByteArray> mPending; // whole packets, indexed by sequence number
};
