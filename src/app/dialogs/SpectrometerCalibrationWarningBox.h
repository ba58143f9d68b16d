#pragma once

#include "gui/foundation/ZAppDialog.h"

#include <QObject>

#include <functional>

// What the calibration scene asks and does (context property "CalibrationData"): the controller's
// dark and reference flags and the two calibrations, run at once through the controller. Holds no
// state: every answer comes from the controller, and nothing happens without one. Created by the
// caller before the dialog and destroyed after it; GUI thread.
class SpectrometerCalibrationDialogData : public QObject {
    Q_OBJECT
public:
    explicit SpectrometerCalibrationDialogData(QObject *parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE bool IsDarkCalibrated() const;
    Q_INVOKABLE bool IsLightCalibrated() const;
    // Each calibration runs to its end inside the call; a press during a running one does nothing.
    Q_INVOKABLE void CalibrateDark();
    Q_INVOKABLE void CalibrateLight();
};

// "Calibrate first": offers the dark and then the reference calibration and closes by itself with
// 1 once both are done; the close button and Escape give -1. The controller's record action shows
// it when a recording needs a calibrated spectrometer. GUI thread.
class SpectrometerCalibrationWarningBox : public ZAppDialog {
    Q_OBJECT
public:
    SpectrometerCalibrationWarningBox(SpectrometerCalibrationDialogData *data, QQmlEngine *engine, QWidget *parent);

    // Shows the dialog over the main window. Without one sShow answers when set; otherwise the
    // request is logged and answered as closed (-1), leaving the spectrometer uncalibrated.
    static int Ask(SpectrometerCalibrationDialogData &data);
    static std::function<int(SpectrometerCalibrationDialogData &data)> sShow;
};
