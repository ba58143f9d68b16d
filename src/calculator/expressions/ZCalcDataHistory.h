#pragma once

#include "data/core/ZDataPoint2D.h"

#include <deque>

// One remembered row: x, y and the row's independent value.
struct HistoryPoint {
    HistoryPoint() = default;
    explicit HistoryPoint(const ZDataPoint2D &point)
        : x(point.x)
        , y(point.y)
        , independent(point.x) {}
    HistoryPoint(const ZDataPoint2D &point, const ZDataValue &independentValue)
        : x(point.x)
        , y(point.y)
        , independent(independentValue) {}

    ZDataValue x{0.0};
    ZDataValue y{0.0};
    ZDataValue independent{0.0};
};

// The latest rows a history-based transform looks back over, oldest first, at most span of them
// when added with trimming. Owned by its transform.
class ZCalcDataHistory {
public:
    // A deque: points enter at one end and leave at the other, without a heap block per point.
    using Iterator = std::deque<HistoryPoint>::iterator;

    ZCalcDataHistory() = default;
    ~ZCalcDataHistory() = default;

    void SetHistorySpan(unsigned long span);
    unsigned long GetHistorySpan() const { return mSpan; }
    void ClearHistory() { mPoints.clear(); }
    int GetNumPoints() const { return static_cast<int>(mPoints.size()); }
    const std::deque<HistoryPoint> &GetPoints() const { return mPoints; }

    // Appends, dropping the oldest point when over the span; true when the history is then full.
    bool AddHistoryPoint(const ZDataPoint2D &point);
    bool AddHistoryPoint(const ZDataPoint2D &point, const ZDataValue &independent);
    bool AddHistoryPoint(const HistoryPoint &point);
    // Appends without dropping; the span grows to the number of points.
    bool AddHistoryPointUnconditionally(const ZDataPoint2D &point);
    // The point back positions before the newest (0 the newest); false past the span or the points.
    bool GetPreviousPoint(unsigned long back, HistoryPoint &point) const;
    // The attribute bits of every point's y merged; 0 for an empty history.
    unsigned int CompositeHistoryAttributes() const;

    Iterator Get1stHistoryPointIterator() { return mPoints.begin(); }
    Iterator GetEndHistoryPointIterator() { return mPoints.end(); }
    // Removes the points before upTo, which then points at the oldest point.
    void EraseIteratedPoints(Iterator &upTo);

private:
    quint64 mSpan = 0;
    std::deque<HistoryPoint> mPoints;
};
