/*
 * Forwards each request to sSource when one is set, otherwise to the SpectrometerApp instance,
 * looked up anew on every call. Nothing is cached, so replacing sSource takes effect with the next
 * call. An installed source decides alone: a null it returns reaches the caller without falling
 * back to the application.
 */
#include "app/shell/SpectrometerShellServices.h"

#include "app/shell/SpectrometerApp.h"

namespace SpectrometerServices {

// Whoever sets this must clear it before the source is destroyed, since every function below
// dereferences it when non-null.
Source *sSource = nullptr;

ISpectrometerController *Controller() {
    if (sSource)
        return sSource->Controller();
    SpectrometerApp *app = SpectrometerApp::Instance();
    return app ? app->GetSpectrometerController() : nullptr;
}

IDataParameterHelper *ParameterHelper() {
    if (sSource)
        return sSource->ParameterHelper();
    SpectrometerApp *app = SpectrometerApp::Instance();
    return app ? app->GetDataParameterHelper() : nullptr;
}

ISpectrometerPageOwner *PageOwner() {
    if (sSource)
        return sSource->PageOwner();
    SpectrometerApp *app = SpectrometerApp::Instance();
    return app ? app->GetPageOwner() : nullptr;
}

Quorv::ISpectrometerSettings *SpectrometerSettings() {
    if (sSource)
        return sSource->SpectrometerSettings();
    SpectrometerApp *app = SpectrometerApp::Instance();
    return app ? app->GetSpectrometerSettings() : nullptr;
}

// With neither a source nor an application the mark is dropped, not remembered for later.
void SetExperimentModified() {
    if (sSource) {
        sSource->SetExperimentModified();
        return;
    }
    if (SpectrometerApp *app = SpectrometerApp::Instance())
        app->SetExperimentModified();
}

bool IsOpeningDocument() {
    if (sSource)
        return sSource->IsOpeningDocument();
    SpectrometerApp *app = SpectrometerApp::Instance();
    return app && app->IsOpeningDocument();
}

int ScaleFactor() {
    if (sSource)
        return sSource->ScaleFactor();
    SpectrometerApp *app = SpectrometerApp::Instance();
    return app ? app->GetScaleFactor() : 1;
}

}  // namespace SpectrometerServices
