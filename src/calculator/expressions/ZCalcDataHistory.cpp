/*
 * Holds a sliding window of rows: points enter at the back of a deque, and the oldest leave at the
 * front once the span is passed.
 */
#include "calculator/expressions/ZCalcDataHistory.h"

void ZCalcDataHistory::SetHistorySpan(unsigned long span) {
    mPoints.clear();
    mSpan = span;
}

bool ZCalcDataHistory::AddHistoryPoint(const ZDataPoint2D &point) {
    return AddHistoryPoint(HistoryPoint(point));
}

bool ZCalcDataHistory::AddHistoryPoint(const ZDataPoint2D &point, const ZDataValue &independent) {
    return AddHistoryPoint(HistoryPoint(point, independent));
}

// With a span of 3 the first two calls return false and the third true; a fourth drops the oldest
// point and returns true again.
bool ZCalcDataHistory::AddHistoryPoint(const HistoryPoint &point) {
    mPoints.push_back(point);
    if (static_cast<quint64>(mPoints.size()) > mSpan)
        mPoints.pop_front();
    return static_cast<quint64>(mPoints.size()) == mSpan;
}

bool ZCalcDataHistory::AddHistoryPointUnconditionally(const ZDataPoint2D &point) {
    mPoints.push_back(HistoryPoint(point));
    if (static_cast<quint64>(mPoints.size()) > mSpan)
        mSpan = static_cast<quint64>(mPoints.size());
    return true;
}

// Counts back from the newest end: with three points stored and back 2, the index is 3 - 1 - 2 =
// 0, the oldest.
bool ZCalcDataHistory::GetPreviousPoint(unsigned long back, HistoryPoint &point) const {
    if (back >= mSpan || back >= static_cast<unsigned long>(mPoints.size()))
        return false;
    point = mPoints[mPoints.size() - 1 - back];
    return true;
}

unsigned int ZCalcDataHistory::CompositeHistoryAttributes() const {
    unsigned int bits = 0;
    for (const HistoryPoint &p : mPoints)
        bits |= p.y.GetAttributes();
    return bits;
}

void ZCalcDataHistory::EraseIteratedPoints(Iterator &upTo) {
    upTo = mPoints.erase(mPoints.begin(), upTo);
}
