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

// The sensor settings of a set by the sensor's unique ID, in ID order. The map never deletes its
// entries: the set that owns them does.
class SensorSettingsCollection : public QMap<ExperimentUID, ISensorSettings *>, public ISavable {
public:
    using QMap<ExperimentUID, ISensorSettings *>::QMap;

    // A "SensorSettings" child per entry.
    void Save(QDomElement &element) override;
    // Deletes every entry, then makes one (of settings ID 0) per "SensorSettings" child whose sensor
    // the hardware layer has; a later child for the same sensor wins.
    void Open(QDomElement &element) override;
    // Each entry's text on a line.
    QString toString() const;
};

} // namespace ExperimentControls
