#pragma once

#include "base/events/ZEventArgs.h"
#include "base/numeric/ZPointEx.h"

#include <QtGlobal>

namespace Quorv {

// A block of new points of a hardware measurement: pairs of doubles, the independent value (for
// sensor samples the sample time) then the measured value. The points stay owned by the raiser and
// are valid only while the event runs; subscribers copy what they keep.
class ZNewDataEventArgs : public ZEventArgs {
public:
    ZNewDataEventArgs(ZPointEx<double> *points, qint32 count)
        : mPoints(points)
        , mCount(count) {}

    ZPointEx<double> *GetPoints() const { return mPoints; }
    qint32 GetCount() const { return mCount; }

private:
    ZPointEx<double> *mPoints;
    qint32 mCount;
};

} // namespace Quorv

static_assert(sizeof(ZPointEx<double>) == 2 * sizeof(double), "points are read as interleaved doubles");
