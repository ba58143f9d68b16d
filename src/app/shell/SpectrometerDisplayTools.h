#pragma once

#include "app/pages/SpectrometerTypes.h"

#include <QFrame>

class ISpectrometerController;
class QAction;
class QHBoxLayout;
class QLabel;
class QPropertyAnimation;
class ReferenceSpectraTool;
class SpectrometerCalibrationDoneWidget;
class SpectrometerController;
class SpectrometerRunItemPickerTool;
class ZToolButton;

// The blue tool bar under the pages: the record button, the calibrate buttons with their check
// marks, the commands and toggles of the shown page's display, the solution-run picker, the
// reference-spectrum picker and the logo. It does not act on pages: it announces the user's choices
// and the page manager tells it which controls the shown tab has. Created once by the main window,
// which owns it through parenting. GUI thread.
class SpectrometerDisplayTools : public QFrame {
    Q_OBJECT
public:
    SpectrometerDisplayTools(SpectrometerController *controller, QWidget *parent = nullptr);
    // The record button shows recordAction (may be null); controller (may be null) says whether a
    // spectrometer is connected.
    SpectrometerDisplayTools(QAction *recordAction, ISpectrometerController *controller, QWidget *parent = nullptr);

    void SetVisibleTools(int mask);
    void SetToolsEnabled(bool enabled, bool runPickerEnabled);
    void SetDisplayToggleStates(bool comparison, bool colourSpectrum, bool dualAxes, bool liveScan);
    void UpdateRunPicker(ZData::ZRunNumber run);
    bool SetSelectedRun(ZData::ZRunNumber run);
    void SetLinearFitChecked(bool checked);
    void SetSelectionChecked(bool checked);
    void SetMonitorChecked(bool checked);
    void SetToolChecked(SpectrometerTypes::DisplayToolsType type, bool checked);
    bool IsToolChecked(SpectrometerTypes::DisplayToolsType type) const;
    int GetReferenceSpectrum() const;
    void SetReferenceSpectrum(int index);
    void SetRecording(bool recording);
    void ResetForDocument();

    ZToolButton *GetRecordButton() const { return mRecordButton; }
    ZToolButton *GetCalibrateDarkButton() const { return mCalibrateDarkButton; }
    ZToolButton *GetCalibrateButton() const { return mCalibrateButton; }
    SpectrometerCalibrationDoneWidget *GetDarkCheckMark() const { return mDarkCheckMark; }
    SpectrometerCalibrationDoneWidget *GetReferenceCheckMark() const { return mReferenceCheckMark; }
    // The button of a tool value 4 to 14, null for the others (the calibrate buttons have their own).
    ZToolButton *GetToolButton(SpectrometerTypes::DisplayToolsType type) const;
    SpectrometerRunItemPickerTool *GetRunPicker() const { return mRunPicker; }
    ReferenceSpectraTool *GetReferenceSpectraTool() const { return mReferenceSpectraTool; }
    QFrame *GetCalibrateFrame() const { return mCalibrateFrame; }
    QLabel *GetLogo() const { return mLogo; }

signals:
    void SignalPageToolVisibilityTriggered(bool shown);
    void SignalDisplayToolTriggered(SpectrometerTypes::DisplayToolsType displayTool);
    void SignalDisplayToolToggled(SpectrometerTypes::DisplayToolsType displayTool, bool state);
    void SignalReferenceSpectrumChanged(SpectrometerTypes::ReferenceSpectrumType spectrumType);
    void SignalCalibrateSpectrometer(SpectrometerTypes::TabType::Enum tabType, bool reference);

public slots:
    void SlotSpectrometerConnected();
    void SlotSpectrometerDisconnected(bool hadConnection);
    void SlotRunItemSelected(ZData::ZRunNumber runNumber);

protected slots:
    void SlotShowPageTools(bool checked);
    void SlotCalibrateDark();
    void SlotCalibrate();
    void SlotScaleToFit();
    void SlotCreateCurveFit();
    void SlotCreateSmartTool();
    void SlotCreateAnnotation();
    void SlotToggleComparisonMode(bool checked);
    void SlotToggleColorSpectrumBackground(bool checked);
    void SlotToggleDualYAxes(bool checked);
    void SlotCreateSelection();
    void SlotToggleMonitorDisplay(bool checked);
    void SlotToggleLiveScanDisplay(bool checked);
    void SlotSpectrometerCalibrated(SpectrometerTypes::TabType::Enum tabType, bool reference, bool calibrated);

private:
    ZToolButton *MakeClickableButton(QWidget *frame, const QString &icon, unsigned toolTip, void (SpectrometerDisplayTools::*slot)());
    ZToolButton *MakeCheckableButton(QWidget *frame, const QString &icon, unsigned toolTip,
                                     void (SpectrometerDisplayTools::*slot)(bool));
    // A checkable one-shot command: the page manager sets its checked state back afterwards.
    ZToolButton *MakeCheckableButton(QWidget *frame, const QString &icon, unsigned toolTip,
                                     void (SpectrometerDisplayTools::*slot)());
    ZToolButton *MakeButton(QWidget *frame, const QString &icon, unsigned toolTip, const QString &objectName);
    void Blink(ZToolButton *button);
    void EmitTriggered(SpectrometerTypes::DisplayToolsType tool);
    void EmitToggled(SpectrometerTypes::DisplayToolsType tool, bool state);
    int CurrentTabForCalibration() const;

    ISpectrometerController *mController = nullptr;  // not owned
    int mScale = 1;
    bool mRecording = false;
    QHBoxLayout *mMainLayout = nullptr;                                // owned by this frame
    ZToolButton *mRecordButton = nullptr;                              // child
    ZToolButton *mCalibrateDarkButton = nullptr;                       // child of the calibrate frame
    ZToolButton *mCalibrateButton = nullptr;                           // child of the calibrate frame
    ZToolButton *mScaleToFitButton = nullptr;                          // child
    ZToolButton *mLinearFitButton = nullptr;                           // child
    ZToolButton *mCoordinatesButton = nullptr;                         // child
    ZToolButton *mAnnotationButton = nullptr;                          // child
    ZToolButton *mComparisonButton = nullptr;                          // child
    ZToolButton *mColorSpectrumButton = nullptr;                       // child
    ZToolButton *mDualAxesButton = nullptr;                            // child
    ZToolButton *mSelectionButton = nullptr;                           // child
    ZToolButton *mLiveScanButton = nullptr;                            // child
    ZToolButton *mMonitorButton = nullptr;                             // child
    QFrame *mCalibrateFrame = nullptr;                                 // child
    SpectrometerRunItemPickerTool *mRunPicker = nullptr;               // child
    ReferenceSpectraTool *mReferenceSpectraTool = nullptr;             // child
    SpectrometerCalibrationDoneWidget *mDarkCheckMark = nullptr;       // child of its button
    SpectrometerCalibrationDoneWidget *mReferenceCheckMark = nullptr;  // child of its button
    QLabel *mLogo = nullptr;                                           // child
};
