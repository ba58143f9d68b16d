#pragma once

#include "data/core/ZDataDefs.h"
#include "data/core/ZNumberedObjectID.h"

#include <QMap>
#include <QString>

class ZStartStopCondition;

namespace ExperimentControls {

namespace ToolMode {
enum Enum : int { Undefined = -1, Record = 0, Playback = 1, Calibrate = 2, DataLogging = 3 };
} // namespace ToolMode

// One settings set of the experiment: what an activity runs with (recording mode, conditions) and
// where the next playback of each run starts. Owned by experiment control; GUI thread.
class IExperimentSettings {
public:
    virtual ~IExperimentSettings() = default;

    virtual unsigned GetID() const = 0;
    virtual ToolMode::Enum GetToolMode() const = 0;
    virtual void SetToolMode(ToolMode::Enum mode) = 0;
    virtual ZData::RecordingMode::Enum GetRecordingMode() const = 0;
    virtual void SetRecordingMode(ZData::RecordingMode::Enum mode) = 0;
    virtual ZStartStopCondition &GetStartCondition() = 0;
    virtual ZStartStopCondition &GetStopCondition() = 0;

    virtual Namespaces::ZNumberedObjectID GetPlaybackRun() const = 0;
    virtual void SetPlaybackRun(Namespaces::ZNumberedObjectID run) = 0;
    virtual QMap<unsigned, double> GetPlaybackRunPositions() const = 0;
    // Replay position in seconds; +infinity when none is stored (the run starts at its beginning).
    virtual void SetPlaybackPosition(unsigned run, double seconds) = 0;
    virtual double GetPlaybackPosition(unsigned run) const = 0;
    virtual void ClearPlaybackPosition(unsigned run) = 0;

    virtual QString toString() const = 0;
};

} // namespace ExperimentControls
