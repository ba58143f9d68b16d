#pragma once

#include "base/numeric/ZPointEx.h"

#include <vector>

class OrvekMeasurement;
class OrvekTriggerState;

// The points one macro computed, on their way to its measurement's data stream. Without a trigger it
// only batches points into blocks; with one it is a ring that keeps the latest points while the
// run waits, detects a software trigger on the trigger source, rebases the held points to the
// trigger time and lets points through until the post-trigger window is full. Owned by its macro
// and used only on the thread that processes its sensor's samples; no lock.
class OrvekDataQueue {
public:
    OrvekDataQueue() = default;
    OrvekDataQueue(const OrvekDataQueue &) = delete;
    OrvekDataQueue &operator=(const OrvekDataQueue &) = delete;

    // Where points go, and the trigger settings read while filling; neither is owned.
    void SetReceiver(OrvekMeasurement *receiver, OrvekTriggerState *trigger) {
        mReceiver = receiver;
        mTrigger = trigger;
    }
    OrvekMeasurement *GetReceiver() const { return mReceiver; }
    // The ring's capacity; 0 or less passes every point straight on. Empties the queue.
    void SetSize(int size);
    void SetFastQueueMode(bool fast) { mFastMode = fast; }
    bool IsFastQueueMode() const { return mFastMode; }
    int GetCapacity() const { return mCapacity; }
    int GetCount() const { return mCount; }

    void AddData(const ZPointEx<double> &point);
    // Whether count points can be added by AddBlock: what AddData would do for each, with no
    // delivery and no trigger to look for on the way.
    bool CanTakeBlock(int count) const {
        return mCapacity > 0 && (mFastMode || !mTrigger) && count < mCapacity - mCount;
    }
    // AddData of each point (x[i], y[i]) whose valid[i] is set; only when CanTakeBlock(count).
    void AddBlock(const double *x, const double *y, const unsigned char *valid, int count);
    // Delivers the held points when the ring is full or when forced; waiting for a trigger,
    // nothing is delivered.
    void CheckQueue(bool force);
    // At the start of a frame: rebases the held points to the trigger time, keeps the pre-trigger
    // window and what falls in the post-trigger window, and delivers them.
    void OnTrigger();

private:
    void Deliver(ZPointEx<double> *points, int count);
    void MarkBurstComplete();
    int Oldest() const { return (mWrite - mCount + mCapacity) % mCapacity; }

    OrvekMeasurement *mReceiver = nullptr; // not owned
    OrvekTriggerState *mTrigger = nullptr; // not owned
    bool mFastMode = false;
    std::vector<ZPointEx<double>> mBuffer; // the ring, allocated once per run
    int mWrite = 0;
    int mCapacity = 0;
    int mCount = 0;
};
