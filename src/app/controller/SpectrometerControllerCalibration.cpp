// Dark and reference calibration, the lamps a tab wants, and what selecting a page and tab changes.
#include "app/controller/ProgressDialogScope.h"
#include "app/controller/SpectrometerController.h"

#include "base/core/IExperimentControl.h"
#include "base/core/ProgressCancelException.h"
#include "base/core/ZProgressTask.h"
#include "base/locale/ZResourceManager.h"
#include "hardware/core/IQuorv.h"
#include "hardware/interfaces/IInterface.h"
#include "hardware/interfaces/ISpectrometerSettings.h"
#include "hardware/sensors/IMeasurement.h"
#include "hardware/sensors/ISensor.h"

#include <QDebug>
#include <QThread>

#include <algorithm>
#include <atomic>

namespace {

constexpr unsigned STR_PERFORMING_CALIBRATION = 11098;
constexpr int DarkIntegrationTime = 10;
constexpr int LampCount = 8;

// Atomic, so the time can be set on one thread and read on another without a lock.
std::atomic<int> sLampSettleTime{1000};

bool IsFluorescenceTab(int tab) {
    return tab == SpectrometerTypes::TabType::Fluorescence405Tab ||
           tab == SpectrometerTypes::TabType::Fluorescence500Tab;
}

} // namespace

// Negative times become 0, because the calibration casts the value to an unsigned sleep time,
// where -1 would turn into an enormous wait.
void SpectrometerController::SetLampSettleTime(int milliseconds) {
    sLampSettleTime.store(std::max(0, milliseconds));
}

int SpectrometerController::GetLampSettleTime() {
    return sLampSettleTime.load();
}

// Leaves out lamps 1 and 2, the fluorescence sources, which UpdateLampStatesForTab switches on its
// own. Without a live spectrometer it does nothing.
void SpectrometerController::SetLampStates(bool on, bool immediately) {
    Quorv::ISpectrometerSettings *settings = LiveSettings();
    if (!settings)
        return;
    for (int lamp : {0, 7, 3, 4, 5, 6, 7})
        settings->SetLampState(lamp, on, immediately);
}

// Works from mCurrentTab, so a caller must store the new tab first. The white lamps, lamp 1 and
// lamp 2 exclude each other here: each belongs to one tab, and a tab outside these three leaves
// them dark.
void SpectrometerController::UpdateLampStatesForTab() {
    Quorv::ISpectrometerSettings *settings = LiveSettings();
    if (!settings)
        return;
    const int tab = mCurrentTab;
    SetLampStates(tab == SpectrometerTypes::TabType::AbsorbanceTransmittanceTab, false);
    settings->SetLampState(1, tab == SpectrometerTypes::TabType::Fluorescence405Tab, false);
    settings->SetLampState(2, tab == SpectrometerTypes::TabType::Fluorescence500Tab, false);
}

// Takes either a reference or a dark and reports the result by signal before it returns. Each
// branch recomputes mCalibrated from both flags, so the two calibrations can be made in either
// order and a failed repeat of one withdraws the whole.
void SpectrometerController::SlotCalibrateSpectrometer(SpectrometerTypes::TabType::Enum tabType,
                                                       bool reference) {
    Quorv::ISpectrometerSettings *settings = LiveSettings();
    if (!settings)
        return;
    bool sampling = false;
    if (mConnectedInterface) {
        // The name ties the calibration to this device: when a device with another name connects
        // later, OnSpectrometerInterface compares the two and clears the flags.
        mCalibratedDeviceName = GetDeviceName(mConnectedInterface);
        const Quorv::SensorCollection sensors = mConnectedInterface->GetSensors();
        sampling = !sensors.isEmpty() && sensors.first() && sensors.first()->IsSampling();
    }
    if (reference) {
        qDebug() << "Reference Calibration triggered!";
        // Lamps are switched and waited for only when nothing is sampling; a running measurement
        // keeps its lamps as they are. The sleep blocks the calling thread for the full settle
        // time.
        if (!sampling) {
            SetLampStates(true, true);
            QThread::msleep(static_cast<unsigned long>(sLampSettleTime.load()));
        }
        // The search removes its progress dialog and answers false however it fails or is cancelled.
        if (!AutoSetIntegrationTime(nullptr, true)) {
            mReferenceCalibrated = false;
        } else {
            mReferenceCalibrated = settings->SaveReference();
            // Read back after the search, which has changed the time. ApplyPage sets it again on
            // page 1 with tab 0, so absorbance is measured at the time of its reference. A failed
            // search leaves the earlier value in place.
            mLastCalibrationIntegrationTime = settings->GetIntegrationTime();
        }
        if (!sampling)
            SetLampStates(false, true);
        mCalibrated = mReferenceCalibrated && mDarkCalibrated;
        emit SignalSpectrometerCalibrated(tabType, true, mReferenceCalibrated);
        qDebug() << "Reference Calibration complete!";
        return;
    }
    qDebug() << "Dark Calibration triggered!";
    ProgressDialogScope progress(ZResourceManager::sInstance.LoadStringResource(STR_PERFORMING_CALIBRATION));
    ZProgressTask task(2);
    task.StartTask();
    // The dark is taken at DarkIntegrationTime, so the time in use is kept here and put back
    // afterwards, whether or not the user cancelled.
    const int integrationTime = settings->GetIntegrationTime();
    // Every source goes dark, the fluorescence ones too: light left on would be subtracted from
    // every later absorbance.
    if (sampling) {
        for (int lamp = 0; lamp < LampCount; ++lamp)
            settings->SetLampState(lamp, false, true);
    }
    settings->SetIntegrationTime(DarkIntegrationTime);
    mDarkCalibrated = settings->SaveDark();
    bool cancelled = false;
    // A cancel arrives as an exception. It is turned into a flag here because the integration time
    // and the lamps still have to be restored below.
    try {
        task.UpdateTask();
    } catch (const ProgressCancelException &) {
        cancelled = true;
    }
    if (cancelled)
        mDarkCalibrated = false;
    settings->SetIntegrationTime(integrationTime);
    // Back to the tab's own wanted states, not to all white lamps.
    if (sampling) {
        for (int lamp = 0; lamp < LampCount; ++lamp)
            settings->SetLampState(lamp, settings->GetLampState(lamp), true);
    }
    task.CompleteTask();
    mCalibrated = mReferenceCalibrated && mDarkCalibrated;
    emit SignalSpectrometerCalibrated(tabType, false, mDarkCalibrated);
    qDebug() << "Dark Calibration complete!";
}

// The lamps change only with the tab, but the page is applied on every call, since the same tab
// can be chosen on another page.
void SpectrometerController::SlotPageTabSelected(int page, int tab) {
    if (tab != mCurrentTab) {
        // Both the tab being left and the one being entered count: leaving a fluorescence tab must
        // also put its source out, which SetLampStates alone would not do.
        const bool fluorescence = IsFluorescenceTab(mCurrentTab) || IsFluorescenceTab(tab);
        mCurrentTab = tab;
        if (fluorescence)
            UpdateLampStatesForTab();
        else if (LiveSettings())
            SetLampStates(page != SpectrometerTypes::PageType::AnalyzeLightPage, false);
        // A tab looked at is no change of the experiment: New and Quit would ask to save nothing.
    }
    ApplyPage(page, false);
}

// Selects the page's experiment settings and decides which standard measurements record. With
// opening set nothing is suppressed, whatever the page.
void SpectrometerController::ApplyPage(int page, bool opening) {
    mCurrentPage = page;
    ExperimentControls::IExperimentControl *control = ExperimentControls::ExperimentControl();
    if (control && page >= 0 && page <= 3) {
        // Pages 0 and 1 share the first settings, page 2 takes index 1 and page 3 index 2. The
        // range check above keeps the index within these three.
        const unsigned settings = mSettingsIDs[page <= 1 ? 0 : page - 1];
        if (settings != Namespaces::ZNumberedObjectID::Null.GetValue())
            control->SetCurrentSettings(settings);
    }
    const bool spectrumPage = page == 0 || page == 1;
    // Page 0 shows intensity whatever the tab. Page 2 with tab 0, for example, records the
    // spectrum and wavelength ratios, while page 2 with tab 1 records both intensities.
    const bool absorbanceTab = page > 3 || (page >= 1 && mCurrentTab == 0);
    // Zero means there is nothing to restore, which also covers the case that no reference time is
    // known yet.
    const int restoreTime = (page == 1 && mCurrentTab == 0) ? mLastCalibrationIntegrationTime : 0;
    Quorv::IQuorv *hardware = Quorv::Hardware();
    Quorv::ISensor *sensor =
        hardware && !mSpectrometerSensorID.IsNull() ? hardware->GetSensor(mSpectrometerSensorID) : nullptr;
    if (sensor) {
        // Which standard measurements the page and tab record; everything else records nothing.
        const bool spectrumIntensity = !absorbanceTab;
        // The Concentration and Time pages' absorbance tabs record the spectra too: their inset
        // draws the run's spectrum, which was suppressed there and left it empty.
        const bool spectrumRatios = absorbanceTab;
        const bool wavelengthIntensity = !spectrumPage && !absorbanceTab;
        const bool wavelengthRatios = !spectrumPage && absorbanceTab;
        for (Quorv::IMeasurement *measurement : sensor->Measurements()) {
            if (!measurement)
                continue;
            const ExperimentUID id = measurement->GetEUID();
            bool through = false;
            if (id == mMeasurementIDs[SpectrumIntensity])
                through = spectrumIntensity;
            else if (id == mMeasurementIDs[SpectrumAbsorbance] ||
                     id == mMeasurementIDs[SpectrumTransmittance])
                through = spectrumRatios;
            else if (id == mMeasurementIDs[WavelengthIntensity])
                through = wavelengthIntensity;
            else if (id == mMeasurementIDs[WavelengthAbsorbance] ||
                     id == mMeasurementIDs[WavelengthTransmittance])
                through = wavelengthRatios;
            measurement->SetDataSuppressed(!(opening || through));
        }
    }
    if (restoreTime != 0) {
        if (Quorv::ISpectrometerSettings *settings = LiveSettings())
            settings->SetIntegrationTime(restoreTime);
    }
}
