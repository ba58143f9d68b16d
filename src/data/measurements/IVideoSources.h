#pragma once

#include "data/measurements/IDataSource.h"

namespace Quorv {
class ISensor;
} // namespace Quorv

namespace ZData {

class IAnalysisObjectInfo;

// A video of a video sensor, kept as a data source so that runs can show it.
class IVideoDataSource : public IDataSource {
public:
    ~IVideoDataSource() override = default;

    // The video sensor it records from; null when none.
    virtual Quorv::ISensor *GetVideoSensor() const = 0;
};

// Positions of one object the user follows through a video, as a data measurement.
class IVideoAnalysisMeasurement : public IDataSource {
public:
    ~IVideoAnalysisMeasurement() override = default;

    virtual Quorv::ISensor *GetVideoSensor() const = 0;
    // The followed object; several measurements (x, y, speed, ...) share one.
    virtual IAnalysisObjectInfo *GetAnalysisObjectInfo() const = 0;
};

} // namespace ZData
