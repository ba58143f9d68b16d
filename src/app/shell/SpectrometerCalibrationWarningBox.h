#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QQmlEngine;
class QWidget;

// What the calibration warning shows: its texts, the controller's dark and reference flags, and
// the two buttons, each of which runs the current tab's calibration unless a recording is going on.
class SpectrometerCalibrationDialogData : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ GetTitle CONSTANT)
    Q_PROPERTY(QString message READ GetMessage CONSTANT)
    Q_PROPERTY(QString darkButtonText READ GetDarkButtonText CONSTANT)
    Q_PROPERTY(QString referenceButtonText READ GetReferenceButtonText CONSTANT)
public:
    SpectrometerCalibrationDialogData(QWidget *parentWidget, QQmlEngine *engine);

    QString GetTitle() const { return mTitle; }
    QString GetMessage() const { return mMessage; }
    QString GetDarkButtonText() const { return mDarkButtonText; }
    QString GetReferenceButtonText() const { return mReferenceButtonText; }
    QWidget *GetParentWidget() const { return mParentWidget; }
    QQmlEngine *GetEngine() const { return mEngine; }
    // The controller's flags as the dialog shows them.
    Q_INVOKABLE bool IsDarkCalibrated() const;
    Q_INVOKABLE bool IsReferenceCalibrated() const;

public slots:
    // Dark (false) or reference (true) calibration of the current tab; nothing while recording.
    void Calibrate(bool reference);

private:
    QWidget *mParentWidget;
    QQmlEngine *mEngine;
    QString mTitle;
    QString mMessage;
    QString mDarkButtonText;
    QString mReferenceButtonText;
};

// The modal warning that the absorbance tab is not calibrated before a recording. Until the QML
// dialog exists a shell installs sShow; without one the warning is logged and answered closed.
class SpectrometerCalibrationWarningBox {
public:
    SpectrometerCalibrationWarningBox(SpectrometerCalibrationDialogData &data, QWidget *parentWidget,
                                      QQmlEngine *engine)
        : mData(data), mParentWidget(parentWidget), mEngine(engine) {}
    // 0 once the dialog is closed.
    int exec();

    static std::function<int(SpectrometerCalibrationDialogData &data)> sShow;

private:
    SpectrometerCalibrationDialogData &mData;
    QWidget *mParentWidget;
    QQmlEngine *mEngine;
};
