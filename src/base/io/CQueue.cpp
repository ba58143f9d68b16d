/*
 * Holds bytes in a fixed ring of storage, first in, first out. Adding writes at mWrite and
 * removing reads at mRead, and each pointer returns to the front when it reaches mEnd. The two
 * pointers are equal both when the queue is empty and when it is full, so mCount is what tells
 * these states apart and must change with every transfer.
 */
#include "base/io/CQueue.h"

#include <algorithm>
#include <cstring>

CQueue::CQueue(long capacity)
    : mCapacity(capacity > 0 ? capacity : 0)
    , mCount(0) {
    mBuffer = new char[size_t(mCapacity > 0 ? mCapacity : 1)];
    mEnd = mBuffer + mCapacity;
    mWrite = mBuffer;
    mRead = mBuffer;
}

CQueue::~CQueue() {
    delete[] mBuffer;
}

void CQueue::Clear() {
    mWrite = mBuffer;
    mRead = mBuffer;
    mCount = 0;
}

long CQueue::GetCount() const {
    return long(mCount);
}

bool CQueue::Add(void *data, long length, long *added) {
    long local = 0;
    long &counter = added ? *added : local;
    // Zeroed before the checks, so a refused call reports 0.
    counter = 0;
    if (length < 0 || (length > 0 && !data))
        return false;

    const char *in = static_cast<const char *>(data);
    // Takes what fits: with capacity 10 and 7 bytes held, adding 5 stores 3, reports 3 and returns
    // false.
    const long long n = std::min<long long>(length, mCapacity - mCount);
    // At most two copies: up to the end of the storage, then from its start.
    long long done = 0;
    while (done < n) {
        const long long chunk = std::min<long long>(n - done, mEnd - mWrite);
        std::memcpy(mWrite, in + done, size_t(chunk));
        mWrite += chunk;
        if (mWrite == mEnd)
            mWrite = mBuffer;
        done += chunk;
    }
    mCount += n;
    counter = long(n);
    return n == length;
}

bool CQueue::Add(unsigned char byte) {
    // Also refuses every byte at capacity 0, where mWrite equals mEnd from the start.
    if (mCount >= mCapacity)
        return false;
    *mWrite++ = char(byte);
    if (mWrite == mEnd)
        mWrite = mBuffer;
    ++mCount;
    return true;
}

bool CQueue::Remove(void *out, long length, long *removed, int unit) {
    long local = 0;
    long &counter = removed ? *removed : local;
    counter = 0;
    if (unit < 1 || length < 0)
        return false;

    long long n = std::min<long long>(length, mCount);
    // Hands out whole units only: with 10 bytes held and a unit of 4, a request for 10 removes 8
    // and leaves 2.
    n -= n % unit;
    // Having less than one whole unit to give is a success with 0 removed, and out may then be
    // null.
    if (n == 0)
        return true;
    if (!out)
        return false;

    char *dst = static_cast<char *>(out);
    long long done = 0;
    while (done < n) {
        // With capacity 10, mRead at offset 8 and 5 bytes to take, this copies 2 and then 3 from
        // the front.
        const long long chunk = std::min<long long>(n - done, mEnd - mRead);
        std::memcpy(dst + done, mRead, size_t(chunk));
        mRead += chunk;
        if (mRead == mEnd)
            mRead = mBuffer;
        done += chunk;
    }
    mCount -= n;
    // An emptied queue starts again at the front of its storage: a stream drained as fast as it
    // arrives then stays in the few cache lines it already uses.
    if (mCount == 0)
        Clear();
    counter = long(n);
    return true;
}

bool CQueue::Remove(unsigned char *out) {
    if (!out || mCount == 0)
        return false;
    *out = static_cast<unsigned char>(*mRead++);
    if (mRead == mEnd)
        mRead = mBuffer;
    if (--mCount == 0)
        Clear();
    return true;
}
