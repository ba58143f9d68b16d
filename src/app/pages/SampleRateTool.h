#pragma once

#include "data/core/SamplingRate.h"

#include <QFrame>

class QAction;
class QLabel;
class QTimer;
class ZMenu;
class ZToolButton;
namespace ExperimentControls { class ISensorSettings; }

// The Time page's sample rate: a menu of the active sensor's valid rates between "-" and "+"
// buttons that step through them. Keeps its own rate, which reaches the experiment settings when
// the user picks one and when the Time page becomes active. GUI thread.
class SampleRateTool : public QFrame {
    Q_OBJECT
public:
    explicit SampleRateTool(QWidget *parent = nullptr);
    ~SampleRateTool() override;

    void ApplyToSettings();
    // Takes the time settings' common rate, as an opened document left it: the tool applies its
    // own rate whenever the Time page becomes active, and its rate of before would overwrite the
    // document's. A rate that is no positive number is left aside.
    void TakeSettingsRate();
    void UpdateLanguage();
    // Enables the step buttons and the menu as the active sensor allows: all three are disabled
    // while there is none (no spectrometer), since they could not change the rate. While shown
    // without one the tool looks again twice a second, so a spectrometer plugged in meanwhile
    // brings them back.
    void RefreshButtons();

    // Hertz from 1 Hz up; slower rates as the period in seconds, minutes, hours or days.
    static QString FormatRate(const SamplingRate &rate);

    SamplingRate GetRate() const { return mRate; }
    ZMenu *GetMenu() const { return mMenu; }
    ZToolButton *GetRateButton() const { return mRateButton; }
    ZToolButton *GetIncrementButton() const { return mIncrementButton; }
    ZToolButton *GetDecrementButton() const { return mDecrementButton; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

protected slots:
    void SlotAboutToShowMenu();
    void SlotMenuTriggered(QAction *action);
    void SlotDecrementClicked();
    void SlotIncrementClicked();

private:
    void SetRate(ExperimentControls::ISensorSettings *sensor, const SamplingRate &rate, const QString &text);
    void Step(bool up);
    void UpdateButtons(ExperimentControls::ISensorSettings *sensor);
    static ExperimentControls::ISensorSettings *GetActiveSensorSettings();

    QLabel *mCaption;                 // child
    ZMenu *mMenu;                     // owned, no parent
    ZToolButton *mRateButton;         // child
    ZToolButton *mIncrementButton;    // child
    ZToolButton *mDecrementButton;    // child
    QTimer *mSensorCheck;             // child; runs while shown without an active sensor
    SamplingRate mRate{1.0, ZData::UnitType::Hertz};
};
