/*
 * Sets up and tears down the object that holds an experiment's shared spectrometer state, and
 * answers small questions about it. Construction builds the Record action, then attaches to the
 * hardware relay; destruction detaches first, then releases the pages' settings and the action.
 * The two reset methods return the experiment's and the calibration's fields to starting values
 * without rebuilding the object. The current page and tab kept here decide which page is asked for
 * its solution run, and the Record action's checked state is the switch through which a recording
 * is stopped.
 */
#include "app/controller/SpectrometerController.h"
#include "app/controller/SpectrometerHardwareRelay.h"

#include "app/pages/ISpectrometerPage.h"
#include "app/pages/ISpectrometerPageOwner.h"
#include "app/shell/SpectrometerApp.h"

#include "base/core/IExperimentControl.h"
#include "base/locale/ZResourceManager.h"
#include "base/numeric/ZColor.h"
#include "data/core/IRepository.h"
#include "data/measurements/IDataSource.h"
#include "hardware/interfaces/IInterface.h"

#include <QAction>
#include <QIcon>

namespace {

constexpr unsigned STR_RECORD = 10057;
constexpr unsigned STR_STOP = 10058;
constexpr unsigned STR_INTENSITY = 11010;
constexpr unsigned STR_ABSORBANCE = 11011;
constexpr unsigned STR_TRANSMITTANCE = 11012;

QString LoadString(unsigned id) {
    return ZResourceManager::sInstance.LoadStringResource(id);
}

// The signals' argument types by the names they are declared with, for queued connections and
// signal spies.
void RegisterSignalTypes() {
    // The initializer of a function-local static runs once per process, so further controllers
    // skip the registration.
    static const bool registered = [] {
        qRegisterMetaType<ZData::ZRunNumber>("ZData::ZRunNumber");
        qRegisterMetaType<ExperimentUID>("ExperimentUID");
        qRegisterMetaType<SpectrometerTypes::SolutionRunNumber>("SpectrometerTypes::SolutionRunNumber");
        qRegisterMetaType<SpectrometerTypes::ConcentrationRunNumber>("SpectrometerTypes::ConcentrationRunNumber");
        qRegisterMetaType<SpectrometerTypes::SlopeInterceptSource>("SpectrometerTypes::SlopeInterceptSource");
        qRegisterMetaType<SpectrometerTypes::MeasurementType>("SpectrometerTypes::MeasurementType");
        qRegisterMetaType<SpectrometerTypes::TabType::Enum>("SpectrometerTypes::TabType::Enum");
        return true;
    }();
    Q_UNUSED(registered);
}

}  // namespace

SpectrometerController::SpectrometerController(QObject *parent) : QObject(parent) {
    RegisterSignalTypes();
    const unsigned null = Namespaces::ZNumberedObjectID::Null.GetValue();
    // Null marks a slot without settings; the destructor relies on it to tell which IDs it has to
    // delete.
    mSettingsIDs = {null, null, null};
    QIcon icon;
    icon.addFile(QStringLiteral(":/Resources/Images/AppRecord.ico"), QSize(), QIcon::Normal, QIcon::Off);
    icon.addFile(QStringLiteral(":/Resources/Images/AppRecordStop.ico"), QSize(), QIcon::Normal, QIcon::On);
    icon.addFile(QStringLiteral(":/Resources/Images/AppRecordDisabled.ico"), QSize(), QIcon::Disabled, QIcon::Off);
    mRecordAction = new QAction;  // no parent: the main tool bar shows it, this object deletes it
    mRecordAction->setIcon(icon);
    mRecordAction->setCheckable(true);
    mRecordAction->setEnabled(false);
    mRecordAction->setToolTip(LoadString(STR_RECORD));
    // toggled also fires when code changes the checked state, not just on a click; StopRecording
    // depends on that.
    connect(mRecordAction, &QAction::toggled, this, &SpectrometerController::SlotRecord);
    // The hardware's events come on its polling thread: they reach this object through the relay's
    // hand-over, on this thread.
    SubscribeStateHandler();
    SpectrometerHardwareRelay::Instance().Attach(this);
}

SpectrometerController::~SpectrometerController() {
    // Detached before the teardown below, so the relay no longer has this object as its receiver
    // while its members go.
    SpectrometerHardwareRelay::Instance().Detach(this);
    // The main window goes before experiment control stops, so the pages' settings can still go.
    if (ExperimentControls::IExperimentControl *control = ExperimentControls::ExperimentControl()) {
        const unsigned null = Namespaces::ZNumberedObjectID::Null.GetValue();
        for (unsigned id : mSettingsIDs) {
            if (id != null)
                control->DeleteSettings(id, false);
        }
    }
    if (mRecordAction) {
        // An action does not own its menu, so the menu is only unhooked here. Deleting the action
        // then takes it off the widgets that show it.
        mRecordAction->setMenu(nullptr);
        delete mRecordAction;
        mRecordAction = nullptr;
    }
}

QString SpectrometerController::GetRunParameterName(RunParameter parameter) {
    // Indexed by RunParameter, so the order must match the enum: SolnRunNum is 3 and picks the
    // fourth name. A new parameter needs its name at the same position.
    static const char *const names[RunParameterCount] = {
        "SpecMeasType",  "SpecRunType",     "SpecRunNum",  "SolnRunNum", "ConcRunNum",  "ConcGroupNum", "Wavelength",
        "WavelengthStr", "IntegrationTime", "NumScansAvg", "SmoothAmt",  "SGSmoothing", "SGSmoothLock", "Bandwidth"};
    // RunParameterCount itself is out of range and gives a null string, as a negative value does.
    return parameter >= 0 && parameter < RunParameterCount ? QString::fromLatin1(names[parameter]) : QString();
}

ZColor SpectrometerController::RunColor(int index) {
    static const quint32 palette[RunColorCount] = {
        0x5F3F80, 0x508080, 0x805F3F, 0xB00000, 0x60B000, 0xB04000, 0x0055FF, 0xB08000,
        0x800050, 0x00B07B, 0xD07300, 0x7457B1, 0x00AAFF, 0x700000, 0x82B58F, 0x240080,
        0xB0B000, 0x009CB0, 0x800080, 0x607000, 0x004080, 0x704000, 0xAAAAFF, 0xD5A6A2};
    // In C++ the remainder of a negative number is negative or zero, hence the second step: -1
    // gives -1, then 23, the last colour. Index 24 wraps to 0 and 25 to 1.
    const int wrapped = ((index % RunColorCount) + RunColorCount) % RunColorCount;
    // Palette entries leave the top byte zero; it is filled here, so 0x5F3F80 becomes 0xFF5F3F80.
    return ZColor(0xFF000000u | palette[wrapped]);
}

// Leaves the settings IDs, the run parameter IDs and the standard measurement IDs as they are. The
// calibrated flags and the calibrated device's name are left to ResetCalibrationState.
void SpectrometerController::ResetExperimentState() {
    mCurrentPage = SpectrometerTypes::PageType::AnalyzeSolutionPage;
    mCurrentTab = SpectrometerTypes::TabType::AbsorbanceTransmittanceTab;
    mCurrentRunNumber = 0;
    mResumeRunNumber = 0;
    mAnalysingConcentrationRun = false;
    mAnalysedConcentrationRun = 0;
    // These pointers are only forgotten, not deleted: the controller does not own the interfaces
    // or their settings.
    mSpectrometerSettings = nullptr;
    mConnectedInterface = nullptr;
    mOtherTypeInterface = nullptr;
    mPendingInterface = nullptr;
    mKnownConcentrationID = ExperimentUID();
    mUnknownConcentrationID = ExperimentUID();
    mReferenceSpectraSourceID = ExperimentUID();
    mReferenceSpectra.clear();
    mSolutionRunDeletionRecords.clear();
    mSolutionRunInfo.clear();
    mGraphAxisScales.clear();
    mLinearFitShown.clear();
    mExperimentChanged = false;
    mRecording = false;
    mResume = false;
    mStartingDeviceID = 0;
    mRecordedDeviceID = 0;
    mRecordedDeviceName.clear();
    mNextRunColorIndex = 0;
    mHadConnection = false;
    // 1 counts as not connected; IsSpectrometerConnected accepts only 0.
    mConnectionState = 1;
    mCalibratingFromController = false;
    mRecentDeviceName.clear();
}

void SpectrometerController::ResetCalibrationState() {
    SubscribeStateHandler();
    mCalibratingFromController = false;
    mDarkCalibrated = false;
    mReferenceCalibrated = false;
    mCalibrated = false;
    mCalibratedDeviceName.clear();
    mLastCalibrationIntegrationTime = 0;
}

void SpectrometerController::UpdateLocalizedNames() {
    if (mRecordAction)
        mRecordAction->setToolTip(LoadString(mRecording ? STR_STOP : STR_RECORD));
    ZData::IRepository *repository = ZData::Repository();
    if (!repository)
        return;
    // A spectrum measurement and its wavelength counterpart share one text. The three measurements
    // of unknowns are not in this table, so their names stay unchanged.
    const std::pair<StandardMeasurement, unsigned> names[] = {
        {SpectrumIntensity, STR_INTENSITY},   {SpectrumAbsorbance, STR_ABSORBANCE},
        {SpectrumTransmittance, STR_TRANSMITTANCE}, {WavelengthIntensity, STR_INTENSITY},
        {WavelengthAbsorbance, STR_ABSORBANCE}, {WavelengthTransmittance, STR_TRANSMITTANCE}};
    for (const auto &name : names) {
        const ExperimentUID &id = mMeasurementIDs[name.first];
        // An ID stays null until a spectrometer's measurement is adopted, and the repository may
        // not find a source for one that is set; both cases are skipped.
        if (ZData::IDataSource *source = id.IsNull() ? nullptr : repository->GetDataSource(id))
            source->SetShortName(LoadString(name.second));
    }
}

bool SpectrometerController::GetCurrentPageAndTab(int &page, int &tab, bool reset) {
    page = mCurrentPage;
    tab = mCurrentTab;
    // The values are copied out before this, so the caller still gets the old page and tab while
    // the members become -1.
    if (reset) {
        mCurrentPage = -1;
        mCurrentTab = -1;
    }
    return true;
}

int SpectrometerController::GetConnectedInterfaceType() const {
    // The interface of the other type wins when both are set; 0 means there is neither.
    if (mOtherTypeInterface)
        return int(mOtherTypeInterface->GetInterfaceType());
    return mConnectedInterface ? int(mConnectedInterface->GetInterfaceType()) : 0;
}

void SpectrometerController::StopRecording() {
    if (mRecordAction) {
        // Unchecking emits toggled, which runs SlotRecord and stops the run. If the action is
        // already unchecked, Qt emits nothing and the call has no effect.
        mRecordAction->setChecked(false);
        return;
    }
    if (ExperimentControls::IExperimentControl *control = ExperimentControls::ExperimentControl())
        control->StopActivity();
}

// Returns false without touching either output when there is no application, page owner or page.
// Once a page is found, both outputs are written even if it reports no selection, so callers must
// check the result before using the run.
bool SpectrometerController::GetSelectedSolutionRun(unsigned &solutionRun, ISpectrometerPage **pageOut) {
    SpectrometerApp *app = SpectrometerApp::Instance();
    ISpectrometerPageOwner *owner = app ? app->GetPageOwner() : nullptr;
    if (!owner)
        return false;
    // The tab's own page is asked for first; the page as a whole stands in when the tab has none.
    ISpectrometerPage *page = owner->GetTabPage(mCurrentPage, mCurrentTab);
    if (!page)
        page = owner->GetPage(mCurrentPage);
    if (!page)
        return false;
    if (pageOut)
        *pageOut = page;
    ZData::ZRunNumber run = 0;
    const bool selected = page->GetSolutionRun(run);
    solutionRun = run;
    return selected;
}
