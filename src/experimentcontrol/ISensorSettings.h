#pragma once

#include "base/core/ExperimentUID.h"
#include "base/core/ISavable.h"
#include "data/core/SamplingRate.h"
#include "hardware/sensors/ISensor.h"

#include <QMap>
#include <QString>
#include <QVector>

namespace ExperimentControls {

// One sensor's own sampling settings inside a settings set: its rate, the table rows it accepts,
// zeroing. Owned by the settings set's collection; GUI thread.
class ISensorSettings : public ISavable {
public:
    ~ISensorSettings() override = default;

    virtual bool GetIsConnected() const = 0;
    virtual SamplingRate GetSamplingRate() const = 0;
    virtual void SetSamplingRate(SamplingRate rate, bool flag) = 0;
    virtual bool GetCanZeroSensor() const = 0;
    virtual void ZeroSensor() = 0;
    virtual QVector<SamplingRate> &GetValidSamplingRates() = 0;
    virtual bool CanChangeSamplingRate() const = 0;
    virtual void IncreaseSamplingRate() = 0;
    virtual void DecreaseSamplingRate() = 0;
    virtual bool CanIncreaseSamplingRate() = 0;
    virtual bool CanDecreaseSamplingRate() = 0;
    virtual bool TruncateSamplingRate(SamplingRate &rate) = 0;
    virtual Quorv::ISensorInfo *GetSensorinfo() = 0;
    virtual QString toString() const = 0;
    virtual void SetIsConnected(bool connected) = 0;
};

// The sensor settings of a set by the sensor's unique ID; the set owns the entries.
using SensorSettingsCollection = QMap<ExperimentUID, ISensorSettings *>;

} // namespace ExperimentControls
