#pragma once

#include "base/events/ZEventArgs.h"

namespace ZData {

// The answer to a nearest-point search: the aligned index and the point found, whether a point was
// found or the search was skipped, the point's x and y again (a stacked histogram's first y is the
// bar's own top), two spare values, and whether the data reaches below (before) and above (after)
// the found x.
class ZFindNearestPointEventArgs : public ZEventArgs {
public:
    ZFindNearestPointEventArgs(int index, double x, double y, bool found, bool skipped, double foundX, double foundY,
                               double spare1, double spare2, bool before, bool after)
        : mIndex(index)
        , mX(x)
        , mY(y)
        , mFound(found)
        , mSkipped(skipped)
        , mFoundX(foundX)
        , mFoundY(foundY)
        , mSpare1(spare1)
        , mSpare2(spare2)
        , mBefore(before)
        , mAfter(after) {}

    int GetIndex() const { return mIndex; }
    double GetX() const { return mX; }
    double GetY() const { return mY; }
    bool IsFound() const { return mFound; }
    bool IsSkipped() const { return mSkipped; }
    double GetFoundX() const { return mFoundX; }
    double GetFoundY() const { return mFoundY; }
    double GetSpare1() const { return mSpare1; }
    double GetSpare2() const { return mSpare2; }
    bool HasPointsBefore() const { return mBefore; }
    bool HasPointsAfter() const { return mAfter; }

private:
    int mIndex;
    double mX, mY;
    bool mFound, mSkipped;
    double mFoundX, mFoundY;
    double mSpare1, mSpare2;
    bool mBefore, mAfter;
};

} // namespace ZData
