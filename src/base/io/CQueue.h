#pragma once

// Fixed-capacity byte ring buffer (first in, first out) between a driver's receive thread and the
// hardware layer's polling. It never blocks, grows or overwrites: a full queue refuses bytes. It does
// not lock; its users guard every call with a mutex of their own.
class CQueue {
public:
    explicit CQueue(long capacity);
    ~CQueue();
    CQueue(const CQueue &) = delete;
    CQueue &operator=(const CQueue &) = delete;

    void Clear();
    long GetCount() const;

    // Appends bytes in order until all are in or the queue is full; added (may be null) tells how
    // many went in. False when some did not fit, or for a negative length or null data.
    bool Add(void *data, long length, long *added);
    bool Add(unsigned char byte);

    // Takes the smaller of length and the count, cut down to whole units of unit bytes; fewer bytes
    // than one unit take nothing and succeed. False for a null out, a unit below 1 or a negative
    // length, with nothing taken.
    bool Remove(void *out, long length, long *removed, int unit);
    bool Remove(unsigned char *out);

private:
    char *mBuffer;
    char *mWrite;
    char *mRead;
    char *mEnd;
    long long mCapacity;
    long long mCount;
};
