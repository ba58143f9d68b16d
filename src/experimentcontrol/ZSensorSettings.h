#pragma once

#include "base/events/ZEvent.h"
#include "base/events/ZEventArgs.h"
#include "base/events/ZEventHandlerHost.h"
#include "experimentcontrol/ISensorSettings.h"

#include <QMap>
#include <QVector>

namespace ExperimentControls { class IExperimentControl; }
namespace Conditions { class ZSensorSamplingRateEventArgs; }

namespace ExperimentControls {

class ZExperimentSensorSettingsEventArgs : public ZEventArgs {
public:
    explicit ZExperimentSensorSettingsEventArgs(unsigned settingsId)
        : mSettingsID(settingsId) {}
    unsigned GetSettingsID() const { return mSettingsID; }

private:
    unsigned mSettingsID;
};

} // namespace ExperimentControls

// One sensor's own sampling rate inside a settings set, the table rows the sensor accepts, and
// the sensors whose rates are tied to it (related sensors, always listed on both sides). Owned by
// its settings set's collection, which also links and unlinks the relations; the sensor
// information is the hardware layer's and only looked at. GUI thread.
class ZSensorSettings : public ExperimentControls::ISensorSettings, public ZEventHandlerHost {
public:
    ZSensorSettings(unsigned settingsId, Quorv::ISensorInfo *sensor);
    // Relations are not copied: the set that copies links them again.
    ZSensorSettings(const ZSensorSettings &other);
    ZSensorSettings &operator=(const ZSensorSettings &) = delete;
    // Unlinks every related sensor, so none keeps a pointer to this one.
    ~ZSensorSettings() override;

    // A copy for another settings set; owned by the caller.
    ZSensorSettings *Clone(unsigned settingsId) const;

    // ---- ISavable: the sensor's rates and unique ID ----
    void Save(QDomElement &element) override;
    void Open(QDomElement &element) override;

    // ---- ISensorSettings ----
    bool GetIsConnected() const override;
    SamplingRate GetSamplingRate() const override { return mSamplingRate; }
    // Stores the rate here and in every related sensor, without events and without the hardware.
    // A rate that is no finite period or frequency is refused. The flag has no effect here.
    void SetSamplingRate(SamplingRate rate, bool flag) override;
    bool GetCanZeroSensor() const override;
    void ZeroSensor() override;
    QVector<SamplingRate> &GetValidSamplingRates() override { return mValidSamplingRates; }
    bool CanChangeSamplingRate() const override { return true; }
    // A step goes through the owning settings set, which applies it to the sensor.
    void IncreaseSamplingRate() override;
    void DecreaseSamplingRate() override;
    bool CanIncreaseSamplingRate() override;
    bool CanDecreaseSamplingRate() override;
    // Clamps to the sensor's slowest (when not zero) and fastest periods; always true.
    bool TruncateSamplingRate(SamplingRate &rate) override;
    Quorv::ISensorInfo *GetSensorinfo() override { return mSensorInfo; }
    // The sensor followed; null while the hardware layer has deleted it (the entry put aside).
    void SetSensorInfo(Quorv::ISensorInfo *sensor) { mSensorInfo = sensor; }
    // "[name], SR = 20.000000 Hertz".
    QString toString() const override;
    void SetIsConnected(bool connected) override { mConnected = connected; }

    // Truncates the rate and, with applyToHardware, sets the sensor's period and keeps what the
    // sensor then reports. Neither the related sensors nor the valid list are touched.
    void InternalSetSamplingRate(const SamplingRate &rate, bool applyToHardware);
    // The table rows between the sensor's slowest and fastest periods, both included.
    void UpdateValidSamplingRates();

    // Related sensors: the hardware says which sensors share one rate.
    bool AreSensorsRelated(ZSensorSettings *other) const;
    void AddRelatedSensor(ZSensorSettings *other);
    void RemoveRelatedSensor(ZSensorSettings *other);
    void RemoveRelatedSensors();
    QList<ZSensorSettings *> GetRelatedSensors() const { return mRelatedSensors.values(); }

    unsigned GetSettingsID() const { return mSettingsID; }
    // An entry read from a document learns its set's ID afterwards.
    void SetSettingsID(unsigned settingsId) { mSettingsID = settingsId; }
    ExperimentUID GetSensorUID() const { return mSensorUID; }
    SamplingRate GetTrueSamplingRate() const { return mTrueSamplingRate; }
    bool GetConnectedFlag() const { return mConnected; }

    // Subscribed to by the settings set that holds this object; nothing here raises them.
    ZEvent<ExperimentControls::ISensorSettings &, const ExperimentControls::ZExperimentSensorSettingsEventArgs &>
        SensorSettingsChangedEvent;
    ZEvent<ExperimentControls::IExperimentControl &, Conditions::ZSensorSamplingRateEventArgs &>
        SamplingRateChangingEvent;
    ZEvent<ExperimentControls::IExperimentControl &, Conditions::ZSensorSamplingRateEventArgs &>
        SamplingRateChangedEvent;

private:
    // The hardware layer's sensor of this unique ID; null when the layer no longer knows it.
    Quorv::ISensor *HardwareSensor() const;
    bool CanStep(bool increase);
    void Step(bool increase);

    bool mConnected = false;
    SamplingRate mSamplingRate;
    SamplingRate mTrueSamplingRate{0.0, ZData::UnitType::None};
    QVector<SamplingRate> mValidSamplingRates;
    Quorv::ISensorInfo *mSensorInfo = nullptr; // the hardware layer's
    ExperimentUID mSensorUID;
    unsigned mSettingsID = 0;
    QMap<ExperimentUID, ZSensorSettings *> mRelatedSensors; // not owned
    int mReentrancyCount = 0;
};
