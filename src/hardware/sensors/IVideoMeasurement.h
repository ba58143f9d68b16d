#pragma once

#include "base/core/ExperimentUID.h"
#include "data/core/ZDataDefs.h"

#include <QString>

namespace Quorv {

class IVideoSensor;

// The video stream of a video sensor as a measurement of the hardware layer: what a video data
// source of the repository stands for. Nothing in this system implements it.
class IVideoMeasurement {
public:
    virtual ~IVideoMeasurement() = default;

    virtual QString GetName() const = 0;
    virtual ZData::GenericMeasurementType::Enum GetGenericMeasurementType() const = 0;
    virtual ZData::UnitType::Enum GetUnit() const = 0;
    // The "_mID_" part of video file names.
    virtual ExperimentUID GetEUID() const = 0;
    // May be null.
    virtual IVideoSensor *GetVideoSensor() const = 0;
};

} // namespace Quorv
