/*
 * Asks the user to calibrate before a recording and runs the calibrations from inside the dialog.
 * Ask hands the question to sShow when that is set, else it builds the box over the main window
 * and blocks in exec() until a result comes. The scene reaches the data object through the context
 * property CalibrationData, and that object fetches the controller anew on each call, so a flag
 * read after a calibration is the controller's current one.
 */
#include "app/dialogs/SpectrometerCalibrationWarningBox.h"

#include "app/controller/ISpectrometerController.h"
#include "app/dialogs/SpectrometerDialogSupport.h"

#include <QDebug>
#include <QQmlContext>
#include <QQmlEngine>

namespace {
constexpr unsigned STR_FILE_SAVE_WARNING_DIALOG_TITLE = 10025;
constexpr unsigned STR_ERROR_CALIBRATE_BEFORE_RECORDING_SOLUTION_MESSAGE = 11092;
constexpr unsigned STR_DISPLAY_TOOLBAR_CALIBRATE_DARK_BUTTON_TOOLTIP = 11025;
constexpr unsigned STR_DISPLAY_TOOLBAR_CALIBRATE_STANDARD_BUTTON_TOOLTIP = 11026;

// The argument picks the standard: true for the reference, false for dark. A request made during a
// running calibration is dropped, not queued, so it cannot start a second run inside the first.
void Calibrate(bool reference) {
    ISpectrometerController *controller = SpectrometerDialogs::Controller();
    if (controller && !controller->IsCalibratingFromController())
        controller->CalibrateCurrentTab(reference);
}
}  // namespace

bool SpectrometerCalibrationDialogData::IsDarkCalibrated() const {
    ISpectrometerController *controller = SpectrometerDialogs::Controller();
    // Flag 0 is dark and flag 1 the reference; without a controller both read as not calibrated.
    return controller && controller->GetCalibrationFlag(0);
}

bool SpectrometerCalibrationDialogData::IsLightCalibrated() const {
    ISpectrometerController *controller = SpectrometerDialogs::Controller();
    return controller && controller->GetCalibrationFlag(1);
}

void SpectrometerCalibrationDialogData::CalibrateDark() {
    Calibrate(false);
}

void SpectrometerCalibrationDialogData::CalibrateLight() {
    Calibrate(true);
}

std::function<int(SpectrometerCalibrationDialogData &)> SpectrometerCalibrationWarningBox::sShow;

SpectrometerCalibrationWarningBox::SpectrometerCalibrationWarningBox(SpectrometerCalibrationDialogData *data,
                                                                     QQmlEngine *engine, QWidget *parent)
    : ZAppDialog(engine, parent) {
    qmlRegisterAnonymousType<SpectrometerCalibrationDialogData>("", 1);
    // Set before setSource, because bindings evaluated while the scene loads may already read it.
    if (engine)
        engine->rootContext()->setContextProperty(QStringLiteral("CalibrationData"), data);
    setSource(QUrl(QStringLiteral("qrc:/Resources/QML/SpecCalibrationDialog.qml")));
    if (QObject *panel = FindDialogObject()) {
        using SpectrometerDialogs::LoadString;
        SpectrometerDialogs::SetProperties(panel, {
            {"title", LoadString(STR_FILE_SAVE_WARNING_DIALOG_TITLE)},
            {"message", LoadString(STR_ERROR_CALIBRATE_BEFORE_RECORDING_SOLUTION_MESSAGE)},
            {"calDarkText", LoadString(STR_DISPLAY_TOOLBAR_CALIBRATE_DARK_BUTTON_TOOLTIP)},
            {"calLightText", LoadString(STR_DISPLAY_TOOLBAR_CALIBRATE_STANDARD_BUTTON_TOOLTIP)},
        });
        ScaleFontSizesToAppearance();
    }
    ConnectDoneSignalSlot();
}

int SpectrometerCalibrationWarningBox::Ask(SpectrometerCalibrationDialogData &data) {
    // Tested before the window, so a handler set here answers even when a main window exists.
    if (sShow)
        return sShow(data);
    if (QWidget *window = SpectrometerDialogs::MainWindow()) {
        SpectrometerCalibrationWarningBox box(&data, SpectrometerDialogs::Engine(), window);
        return box.exec();
    }
    qInfo() << "SpectrometerCalibrationWarningBox: no window to show it in; closed";
    return -1;
}
