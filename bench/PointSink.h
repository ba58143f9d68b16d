#pragma once

#include "hardware/sensors/IDataStreamProvider.h"

#include "base/events/ZEventHandlerHost.h"
#include "base/events/ZTwoArgDelegate.h"

// Counts the points a measurement's stream hands on, as a data set would take them, and keeps the
// last value so that the work cannot be optimised away.
class PointSink : public ZEventHandlerHost {
public:
    void Listen(Quorv::IDataStreamProvider &stream) {
        stream.NewData.AddDelegate(
            ZTwoArgDelegate<PointSink, PointSink, Quorv::IDataStreamProvider &, Quorv::ZNewDataEventArgs &>(
                this, &PointSink::OnNewData));
    }
    void OnNewData(Quorv::IDataStreamProvider &, Quorv::ZNewDataEventArgs &args) {
        mPoints += args.GetCount();
        mLast = args.GetPoints()[args.GetCount() - 1].y;
    }
    long mPoints = 0;
    double mLast = 0;
};
