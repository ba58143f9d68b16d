#pragma once

#include "hardware/core/QuorvTypes.h"

#include <QString>

#include <vector>

namespace Quorv {

class ICustomTimer;

// The hardware layer's timing services: user timers, custom timers and photogates over all
// interfaces. Owned by the hardware layer.
class IDigitalInterface {
public:
    virtual ~IDigitalInterface() = default;

    // The sensors that count digital events or time photogates, without the custom-timer sensor.
    virtual SensorCollection GetUserTimers() = 0;
    // Removed timers kept for undo included.
    virtual std::vector<ICustomTimer *> GetCustomTimers() = 0;
    // Null when the timer cannot be created; an empty name gives "Custom Timer #<ID>".
    virtual ICustomTimer *CreateCustomTimer(const QString &name) = 0;
    virtual bool RemoveCustomTimer(ICustomTimer *timer, bool keepForUndo) = 0;
    virtual bool RestoreCustomTimer(ICustomTimer *timer) = 0;
    virtual bool DeleteRemovedCustomTimer(ICustomTimer *timer) = 0;
    virtual InterfaceChannelCollection GetAllDigitalChannels() = 0;
    virtual bool HasPhotogates() = 0;
    virtual int NumPhotogates() = 0;
    virtual int NumInterfacePhotogates(IInterface *interface, bool includeDigitalAdapters) = 0;
};

} // namespace Quorv
