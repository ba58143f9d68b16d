/*
 * Supplies the calibration warning with its texts and with live access to the controller, and
 * passes the request to show it on to sShow. The controller is looked up afresh on each call, so
 * the data object keeps no pointer to it and answers not calibrated while there is no application
 * or controller.
 */
#include "app/shell/SpectrometerCalibrationWarningBox.h"

#include "app/controller/ISpectrometerController.h"
#include "app/shell/SpectrometerApp.h"

#include "base/locale/ZResourceManager.h"

#include <QDebug>

std::function<int(SpectrometerCalibrationDialogData &)> SpectrometerCalibrationWarningBox::sShow;

namespace {

constexpr unsigned STR_TITLE = 10025;
constexpr unsigned STR_MESSAGE = 11092;
constexpr unsigned STR_DARK_BUTTON = 11025;
constexpr unsigned STR_REFERENCE_BUTTON = 11026;

QString LoadString(unsigned id) {
    return ZResourceManager::sInstance.LoadStringResource(id);
}

ISpectrometerController *Controller() {
    SpectrometerApp *app = SpectrometerApp::Instance();
    return app ? app->GetSpectrometerController() : nullptr;
}

}  // namespace

SpectrometerCalibrationDialogData::SpectrometerCalibrationDialogData(QWidget *parentWidget, QQmlEngine *engine)
    : mParentWidget(parentWidget),
      mEngine(engine),
      mTitle(LoadString(STR_TITLE)),
      mMessage(LoadString(STR_MESSAGE)),
      mDarkButtonText(LoadString(STR_DARK_BUTTON)),
      mReferenceButtonText(LoadString(STR_REFERENCE_BUTTON)) {}

bool SpectrometerCalibrationDialogData::IsDarkCalibrated() const {
    ISpectrometerController *controller = Controller();
    return controller && controller->GetCalibrationFlag(0);
}

bool SpectrometerCalibrationDialogData::IsReferenceCalibrated() const {
    ISpectrometerController *controller = Controller();
    return controller && controller->GetCalibrationFlag(1);
}

void SpectrometerCalibrationDialogData::Calibrate(bool reference) {
    ISpectrometerController *controller = Controller();
    unsigned run = 0;
    // GetRecordingRun answers whether a recording is going on; run is needed for the call and its
    // value is not used here.
    if (controller && !controller->GetRecordingRun(run))
        controller->CalibrateCurrentTab(reference);
}

int SpectrometerCalibrationWarningBox::exec() {
    // Calling an empty std::function throws std::bad_function_call, hence the test before the
    // call.
    if (sShow)
        return sShow(mData);
    qInfo().noquote() << "SpectrometerCalibrationWarningBox: no shell to show it; closed:" << mData.GetMessage();
    return 0;
}
