#pragma once

#include "base/core/ExperimentUID.h"
#include "hardware/sensors/ISensor.h"

#include <QString>

namespace Quorv {

// A camera or other video device of the hardware layer: a sensor of its model, which the layer
// lists apart (GetAllVideoSensors). This system has no video device type of its own, so nothing
// here implements it. Video data sources drive it on the GUI thread.
class IVideoSensor : public ISensor {
public:
    ~IVideoSensor() override = default;

    // The first part of the names of its video files.
    QString GetName() const override = 0;
    virtual bool IsConnected() const = 0;
    virtual void SetPaused(bool paused) = 0;
    virtual void SetBuffering(bool buffering) = 0;
    virtual bool CanRecord() const = 0;
    // Appended to a video file's name, such as ".mp4".
    virtual QString GetFileSuffix() const = 0;
    virtual void RecordToFile(const QString &fileName) = 0;
    // Keeps what was buffered before a pre-start recording was kept.
    virtual void KeepBufferedVideo() = 0;
    // Seconds between the start of the video and the run's time zero.
    virtual double GetSyncOffset() const = 0;
};

} // namespace Quorv
