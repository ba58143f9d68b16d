/*
 * Collects computed points and hands them to the receiving measurement in blocks. AddData passes a
 * point straight through when there is no capacity, batches from slot 0 in fast mode, and
 * otherwise fills a ring. CheckQueue empties the queue oldest point first, and OnTrigger trims the
 * ring once a frame starts. The write position, count and capacity together say which slots hold
 * points, so they must stay consistent. SetSize has to come first, as a new queue has no capacity.
 */
#include "hardware/sensors/OrvekDataQueue.h"

#include "hardware/core/OrvekTriggerState.h"
#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekSensor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void OrvekDataQueue::SetSize(int size) {
    if (size <= 0) {
        mBuffer.clear();
        mBuffer.shrink_to_fit();
        size = 0;
    } else if (size > int(mBuffer.size())) {
        // Storage only grows: a smaller size keeps the larger buffer and uses its first slots, so
        // code must go by mCapacity and not by the buffer's size.
        mBuffer.assign(size_t(size), ZPointEx<double>());
    }
    mWrite = 0;
    mCapacity = size;
    mCount = 0;
}

void OrvekDataQueue::Deliver(ZPointEx<double> *points, int count) {
    if (mReceiver && count > 0)
        mReceiver->OnReceiveData(points, count);
}

void OrvekDataQueue::MarkBurstComplete() {
    if (OrvekSensor *sensor = mReceiver ? mReceiver->GetOrvekSensor() : nullptr)
        sensor->SetBurstComplete(true);
}

void OrvekDataQueue::AddData(const ZPointEx<double> &point) {
    // Deliver takes a mutable pointer, hence the copy. The trigger is not consulted on this path,
    // so the time is not rebased.
    if (mCapacity == 0) {
        ZPointEx<double> single = point;
        Deliver(&single, 1);
        return;
    }
    if (mFastMode) {
        mBuffer[size_t(mWrite)] = point;
        ++mWrite;
        ++mCount;
        if (mWrite == mCapacity) {
            Deliver(mBuffer.data(), mCount);
            mWrite = 0;
            mCount = 0;
        }
        return;
    }

    ZPointEx<double> &slot = mBuffer[size_t(mWrite)];
    slot = point;
    if (mTrigger && mTrigger->IsFrameStarted()) {
        slot.x = point.x - mTrigger->GetTriggerTime();
        // A time that is not a number is neither kept nor delivered.
        if (std::isnan(slot.x))
            return;
        // The point past the window is not counted: returning before mWrite advances leaves its
        // slot free, and only the points before it are delivered.
        if (slot.x > mTrigger->GetPostTriggerSize()) {
            MarkBurstComplete();
            CheckQueue(true);
            return;
        }
    }
    mWrite = (mWrite + 1) % mCapacity;
    if (mCount < mCapacity)
        ++mCount;

    // Only the queue of the trigger's source looks for a crossing. It needs two points to compare,
    // and a time late enough for a full pre-trigger window to have passed.
    if (mTrigger && !mTrigger->IsUsingHardwareTrigger() && mTrigger->GetSource() == mReceiver && mReceiver &&
        !mTrigger->IsTriggered() && mCount >= 2 && point.x >= mTrigger->GetPreTriggerSize()) {
        // mWrite has already moved on, so the newest point is at mWrite - 1 and the one before it
        // at mWrite - 2. With capacity 8 and mWrite 1 that is slot 7.
        const ZPointEx<double> &previous = mBuffer[size_t((mWrite - 2 + mCapacity) % mCapacity)];
        const double level = mTrigger->GetLevel();
        bool triggered = true;
        // Mode 2 is a rising crossing, mode 3 a falling one; another mode triggers on the first
        // point to get here. At level 5 in mode 2, 5.0 then 5.1 triggers, but 5.1 then 5.2 does
        // not.
        switch (int(mTrigger->GetMode())) {
        case 2:
            triggered = previous.y <= level && level < point.y;
            break;
        case 3:
            triggered = previous.y >= level && level > point.y;
            break;
        default:
            break;
        }
        if (triggered) {
            mTrigger->SetTriggerTime(point.x);
            mTrigger->SetTriggered(true);
        }
    }
    CheckQueue(false);
}

void OrvekDataQueue::AddBlock(const double *x, const double *y, const unsigned char *valid, int count) {
    ZPointEx<double> *buffer = mBuffer.data();
    int write = mWrite;
    int added = 0;
    int i = 0;
    // Valid samples up to the ring's end, the usual block, go in one loop without tests.
    const int stretch = std::min(count, mCapacity - write);
    if (stretch > 0 && !std::memchr(valid, 0, size_t(stretch))) {
        for (int k = 0; k < stretch; ++k)
            buffer[write + k] = ZPointEx<double>(x[k], y[k]);
        write += stretch;
        if (write == mCapacity)
            write = 0;
        added = stretch;
        i = stretch;
    }
    for (; i < count; ++i) {
        if (!valid[i])
            continue;
        buffer[write] = ZPointEx<double>(x[i], y[i]);
        if (++write == mCapacity)
            write = 0; // only a ring that does not start at its first slot wraps
        ++added;
    }
    mWrite = write;
    // Needs no cap, because CanTakeBlock has required count to be below the free space.
    mCount += added;
}

void OrvekDataQueue::CheckQueue(bool force) {
    if (mCapacity == 0 || mCount == 0)
        return;
    if (mFastMode) {
        Deliver(mBuffer.data(), mCount);
        mWrite = 0;
        mCount = 0;
        return;
    }
    if (mCount < mCapacity && !force)
        return;
    // The ring keeps collecting while the run waits for its trigger.
    if (mTrigger && mTrigger->GetSource() && !mTrigger->IsFrameStarted())
        return;
    const int oldest = Oldest();
    // A wrapped ring goes out in two pieces to keep time order: with capacity 8, oldest 6 and 5
    // held, slots 6 and 7 go first, then 0 to 2.
    const int first = std::min(mCount, mCapacity - oldest);
    Deliver(mBuffer.data() + oldest, first);
    if (first < mCount)
        Deliver(mBuffer.data(), mCount - first);
    mWrite = 0;
    mCount = 0;
}

void OrvekDataQueue::OnTrigger() {
    if (mCapacity == 0 || !mTrigger) {
        CheckQueue(true);
        return;
    }
    const double triggerTime = mTrigger->GetTriggerTime();
    const double pre = mTrigger->GetPreTriggerSize();
    const double post = mTrigger->GetPostTriggerSize();
    int index = Oldest();
    const int held = mCount;
    bool kept = false;
    // With trigger time 10, pre 2, post 5 and points at 7 to 18, the point at 7 becomes -3 and is
    // dropped. The one at 16 becomes 6 and is the last kept, the 2 newer ones are discarded, and 9
    // remain.
    for (int walked = 0; walked < held; ++walked, index = (index + 1) % mCapacity) {
        ZPointEx<double> &point = mBuffer[size_t(index)];
        point.x -= triggerTime;
        if (!kept && point.x < -pre) {
            --mCount; // dropped from the front
            continue;
        }
        kept = true;
        if (point.x > post) {
            // The last point kept; every newer one is discarded.
            const int newer = held - walked - 1;
            mCount -= newer;
            // Stepping back by the discarded points keeps Oldest() on the first kept point, since
            // it is worked out from mWrite and mCount.
            mWrite = (mWrite - newer + mCapacity) % mCapacity;
            MarkBurstComplete();
            break;
        }
    }
    CheckQueue(true);
}
