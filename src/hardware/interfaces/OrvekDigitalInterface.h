#pragma once

#include "hardware/core/QuorvTypes.h"
#include "hardware/interfaces/IDigitalInterface.h"

#include <QMap>

#include <memory>

struct DigitalEventRecord;
class OrvekMeasurement;
class OrvekSensor;
class QDomElement;

// The channels of user timers whose interface is absent, kept by the hardware layer.
struct UnconnectedDigitalTimerChannels {
    Quorv::InterfaceChannelCollection mChannels;
};

// The virtual interface for timing work: owns the custom timers (the measurements of the
// custom-timer sensor), routes the digital events of every interface to the sensors that test
// them, answers photogate questions over all interfaces and keeps the custom timers in documents.
// It never enters the interface list and has no device or channels of its own. Created on first use
// and owned by the hardware layer; its operations run on the caller's thread without a lock.
class OrvekDigitalInterface : public Quorv::IDigitalInterface {
public:
    static constexpr int sCustomTimerSensorID = 21000;
    static constexpr int sDocumentInterfaceType = 15;

    OrvekDigitalInterface();
    OrvekDigitalInterface(const OrvekDigitalInterface &) = delete;
    OrvekDigitalInterface &operator=(const OrvekDigitalInterface &) = delete;
    // Deletes the custom-timer sensor and with it the custom timers.
    ~OrvekDigitalInterface() override;

    // Quorv::IDigitalInterface
    Quorv::SensorCollection GetUserTimers() override;
    std::vector<Quorv::ICustomTimer *> GetCustomTimers() override;
    Quorv::ICustomTimer *CreateCustomTimer(const QString &name) override;
    bool RemoveCustomTimer(Quorv::ICustomTimer *timer, bool keepForUndo) override;
    bool RestoreCustomTimer(Quorv::ICustomTimer *timer) override;
    // Removed timers stay with the sensor until it goes. Always true.
    bool DeleteRemovedCustomTimer(Quorv::ICustomTimer *timer) override;
    Quorv::InterfaceChannelCollection GetAllDigitalChannels() override;
    bool HasPhotogates() override;
    int NumPhotogates() override;
    int NumInterfacePhotogates(Quorv::IInterface *interface, bool includeDigitalAdapters) override;

    // One digital event an interface decoded: the sensor on its channel tests it first, then every
    // custom timer. Always true.
    bool ProcessData(DigitalEventRecord &record);
    // Creates the custom-timer sensor (announced when raiseEvent); false when it cannot be built.
    bool CreateCustomTimer(bool raiseEvent);
    OrvekSensor *GetCustomTimerSensor() const { return mCustomTimerSensor.get(); }
    // Channel ID -> digital channel over all interfaces; true when not empty.
    bool ConstructIndexToChannelMap(QMap<int, Quorv::IInterfaceChannel *> &map);
    // A custom timer is valid while every channel of its events is plugged in (where the channel
    // detects plugs) on a connected interface; MeasurementValid or MeasurementInvalid is raised for
    // each timer on every call.
    void UpdateCustomTimerMeasurementValidity();
    bool IsChannelUsedByCustomTimer(Quorv::IInterfaceChannel *channel);
    // The document's "Interface" element of type 15.
    bool Open(QDomElement &element);
    void Save(QDomElement &element);
    // The event list of one custom timer; false when there is none to read or write, or (opening)
    // an event names no current digital channel.
    static bool OpenMeasurementEvents(OrvekMeasurement *measurement, QDomElement &element,
                                      const QMap<int, Quorv::IInterfaceChannel *> &map);
    static bool SaveMeasurementEvents(OrvekMeasurement *measurement, QDomElement &element);

    // Every channel of the interfaces that exist now, the digital adapters' included: the only
    // channel pointers safe to look into (an event may name the channel of a deleted interface).
    static Quorv::InterfaceChannelCollection GetLiveChannels();

private:
    // The measurement of the sensor that the timer measures; null when the sensor has none.
    OrvekMeasurement *FindTimerMeasurement(Quorv::ICustomTimer *timer) const;

    std::unique_ptr<OrvekSensor> mCustomTimerSensor;
};
