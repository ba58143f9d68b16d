/*
 * Gives the page tools one way to reach the running application. Each function that has a source
 * or sink asks it first and turns to the application instance only when none is set, so a source
 * that returns null still hides the application. ActiveSensorSettings goes through TimeSettings
 * unless it has its own source, so replacing the time settings also changes which sensor is found.
 * Pointers are looked up again on each call and not cached here.
 */
#include "app/pages/PageToolServices.h"

#include "app/controller/SpectrometerController.h"
#include "app/shell/SpectrometerApp.h"

#include "experimentcontrol/IExperimentSettings.h"

#include "data/core/IUnitCatalogue.h"
#include "data/core/ZUnitManager.h"

#include "base/core/IExperimentControl.h"
#include "base/locale/ZResourceManager.h"

#include <QGuiApplication>

namespace PageToolServices {

// An empty function selects the application. These are shared by the whole process, so whoever
// sets one has to empty it again to give access back to the application.
std::function<IDataParameterHelper *()> sParameterHelperSource;
std::function<ISpectrometerController *()> sControllerSource;
std::function<Quorv::ISpectrometerSettings *()> sSettingsSource;
std::function<ISpectrometerPageOwner *()> sPageOwnerSource;
std::function<ExperimentControls::IExperimentSettings *()> sTimeSettingsSource;
std::function<ExperimentControls::ISensorSettings *()> sSensorSettingsSource;
std::function<void()> sModifiedSink;

IDataParameterHelper *ParameterHelper() {
    if (sParameterHelperSource)
        return sParameterHelperSource();
    SpectrometerApp *app = SpectrometerApp::Instance();
    return app ? app->GetDataParameterHelper() : nullptr;
}

ISpectrometerController *Controller() {
    if (sControllerSource)
        return sControllerSource();
    SpectrometerApp *app = SpectrometerApp::Instance();
    return app ? app->GetSpectrometerController() : nullptr;
}

Quorv::ISpectrometerSettings *SpectrometerSettings() {
    if (sSettingsSource)
        return sSettingsSource();
    SpectrometerApp *app = SpectrometerApp::Instance();
    return app ? app->GetSpectrometerSettings() : nullptr;
}

ISpectrometerPageOwner *PageOwner() {
    if (sPageOwnerSource)
        return sPageOwnerSource();
    SpectrometerApp *app = SpectrometerApp::Instance();
    return app ? app->GetPageOwner() : nullptr;
}

ExperimentControls::IExperimentSettings *TimeSettings() {
    if (sTimeSettingsSource)
        return sTimeSettingsSource();
    SpectrometerApp *app = SpectrometerApp::Instance();
    ExperimentControls::IExperimentControl *control = ExperimentControls::ExperimentControl();
    // Both are needed: the application knows only the ID, and the experiment control turns it into
    // settings.
    if (!app || !control)
        return nullptr;
    const unsigned id = app->GetTimeSettingsID();
    // ID 0 means no time settings, and no lookup is made for it.
    return id ? control->GetSettings(id) : nullptr;
}

ExperimentControls::ISensorSettings *ActiveSensorSettings() {
    if (sSensorSettingsSource)
        return sSensorSettingsSource();
    ExperimentControls::IExperimentSettings *settings = TimeSettings();
    return settings ? settings->GetActiveSensorSettings() : nullptr;
}

void SetExperimentModified() {
    if (sModifiedSink) {
        sModifiedSink();
        return;
    }
    if (SpectrometerApp *app = SpectrometerApp::Instance())
        app->SetExperimentModified();
}

int ScaleFactor() {
    SpectrometerApp *app = SpectrometerApp::Instance();
    return app ? app->GetScaleFactor() : 1;
}

QString LoadString(unsigned id) {
    // Goes straight to the resource manager, so it needs no application instance and
    // LoadLocalizedString can fall back on it.
    return ZResourceManager::sInstance.LoadStringResource(id);
}

QString LoadLocalizedString(unsigned id) {
    SpectrometerApp *app = SpectrometerApp::Instance();
    return app ? app->LoadLocalizedStringResource(id) : LoadString(id);
}

QString UnitName(int unitType) {
    const ZData::IUnitCatalogue *units = ZUnitManager::GetUnitCatalogue();
    // The argument is cast back to the enumeration, so callers must pass a ZData::UnitType value.
    return units ? units->GetLocalizedUnitName(static_cast<ZData::UnitType::Enum>(unitType)) : QString();
}

QString ValueUnitFormat(const QString &format, const QString &unit) {
    // Only the unit's first character is examined. "nm" starts below U+0100 and is moved in front
    // of the number, while a unit name in Hebrew or Arabic letters keeps the given format. The
    // empty test comes first because at(0) needs a character.
    if (QGuiApplication::isRightToLeft() && !unit.isEmpty() && unit.at(0).unicode() <= 0x100)
        return QStringLiteral("%2 %1");
    return format;
}

}  // namespace PageToolServices
