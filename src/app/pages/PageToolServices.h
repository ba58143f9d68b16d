#pragma once

#include <QString>

#include <functional>

class IDataParameterHelper;
class ISpectrometerController;
class ISpectrometerPageOwner;
namespace Quorv { class ISpectrometerSettings; }
namespace ExperimentControls { class IExperimentSettings; class ISensorSettings; }

// What the page tools reach of the running application: the controller's run parameters, the
// connected spectrometer's settings, the Time page's experiment settings and the unsaved-changes
// flag. Each is null (or does nothing) while the application lacks it; tests put their own in
// place through the sources. GUI thread.
namespace PageToolServices {

IDataParameterHelper *ParameterHelper();
ISpectrometerController *Controller();
Quorv::ISpectrometerSettings *SpectrometerSettings();
ISpectrometerPageOwner *PageOwner();
// The Time page's experiment settings and their active sensor's settings.
ExperimentControls::IExperimentSettings *TimeSettings();
ExperimentControls::ISensorSettings *ActiveSensorSettings();
void SetExperimentModified();
// The application's scale factor for high-resolution screens; 1 without the application.
int ScaleFactor();

QString LoadString(unsigned id);
// With the digits of the user's locale where the application substitutes them.
QString LoadLocalizedString(unsigned id);
// The unit's name in the user's language; empty without a catalogue.
QString UnitName(int unitType);
// "%2 %1" in a right-to-left layout for a unit written in Latin letters, else the given format.
QString ValueUnitFormat(const QString &format, const QString &unit);

extern std::function<IDataParameterHelper *()> sParameterHelperSource;
extern std::function<ISpectrometerController *()> sControllerSource;
extern std::function<Quorv::ISpectrometerSettings *()> sSettingsSource;
extern std::function<ISpectrometerPageOwner *()> sPageOwnerSource;
extern std::function<ExperimentControls::IExperimentSettings *()> sTimeSettingsSource;
extern std::function<ExperimentControls::ISensorSettings *()> sSensorSettingsSource;
extern std::function<void()> sModifiedSink;

}  // namespace PageToolServices
