// Recording on each page: the Record action starts or resumes a run through experiment control,
// writes its run parameters and links it to the page's solution run; unchecking it stops the run.
#include "app/controller/SpectrometerController.h"

#include "app/dialogs/SpectrometerCalibrationWarningBox.h"
#include "app/pages/ISpectrometerPage.h"
#include "app/shell/SpectrometerApp.h"

#include "base/core/IExperimentControl.h"
#include "base/locale/ZResourceManager.h"
#include "data/core/IDataParameterControl.h"
#include "data/core/IRepository.h"
#include "data/core/IRepositoryRunControl.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataRepository.h"
#include "data/core/Namespace.h"
#include "data/core/ZDataSymbol.h"
#include "data/core/ZNamespaceFactory.h"
#include "data/measurements/IDataMeasurement.h"
#include "data/measurements/IDataSource.h"
#include "data/storage/IDataInfo.h"
#include "experimentcontrol/IExperimentSettings.h"
#include "hardware/interfaces/IInterface.h"
#include "hardware/interfaces/ISpectrometerSettings.h"

#include <QAction>
#include <QDebug>

namespace {

// Turns toggles of the Record action into a recording run and the bookkeeping around it.
// SlotRecord is the entry point and hands over to StartRun or StopRun; a start that fails goes
// through AbandonStart, which takes the run number, the flag and the button back to idle. A new
// run first gets its own parameters from WriteNewRunParameters and is then linked to its solution
// run by PrepareRunOfPage. mCurrentRunNumber and mRecording carry the run from start to stop.
// mCurrentPage and mCurrentTab choose what is written at both ends, so the page that started a run
// must still be current when it stops.
constexpr unsigned STR_RECORD = 10057;
constexpr unsigned STR_STOP = 10058;
constexpr ZData::DataParameter::DataGroup::Enum RecordedRunGroup = ZData::DataParameter::DataGroup::Enum(1);

QString LoadString(unsigned id) {
    return ZResourceManager::sInstance.LoadStringResource(id);
}

const char *BoolText(bool value) {
    return value ? "true" : "false";
}

}  // namespace

// A press counts as a start only if control exists, the current settings record continuously or
// manually, and the state is Idle. Any other call, including a press while something is running,
// takes the stop branch. StopRun does nothing there unless a run is marked as recording, so a
// refused press on an idle controller only resets the button.
void SpectrometerController::SlotRecord(bool isChecked) {
    ExperimentControls::IExperimentControl *control = ExperimentControls::ExperimentControl();
    ExperimentControls::IExperimentSettings *settings = control ? control->GetCurrentSettings() : nullptr;
    const int mode = settings ? int(settings->GetRecordingMode()) : 0;
    const int state = control ? int(control->GetState()) : -1;
    qDebug().noquote() << QStringLiteral("SlotRecord invoked with isChecked = ") + BoolText(isChecked);

    // The control pointer is tested before StartRun dereferences it. Without it the state would be
    // -1 and the mode 0.
    const bool start = isChecked && control && (mode == ZData::RecordingMode::Continuous ||
                                                mode == ZData::RecordingMode::Manual) &&
                       state == ExperimentControls::State::Idle;
    if (start) {
        if (StartRun(*control))
            SetRecordActionText(true);
    } else {
        StopRun(control);
        // Nothing records: Record must not stay pressed.
        if (isChecked)
            AbandonStart();
    }
    qDebug().noquote() << QStringLiteral("Leaving SlotRecord() with isChecked = ") + BoolText(isChecked);
}

// Returns true once a run is recording and SignalRecordingStarted has been sent. The checks run in
// a fixed order: calibration, then permission from the control, then the resume or start call
// itself. Each false return has already called AbandonStart, so the caller has nothing to undo.
bool SpectrometerController::StartRun(ExperimentControls::IExperimentControl &control) {
    if (mCurrentPage > SpectrometerTypes::PageType::AnalyzeLightPage &&
        mCurrentTab == SpectrometerTypes::TabType::AbsorbanceTransmittanceTab) {
        // Copied before the signal because directly connected slots run inside the emit and may
        // change mCalibrated. The copy decides whether to warn, while the member is read again
        // after the dialog to decide whether to go on.
        const bool calibrated = mCalibrated;
        emit SignalRecordRequested();
        if (!calibrated) {
            SpectrometerApp *app = SpectrometerApp::Instance();
            SpectrometerCalibrationDialogData data(app ? app->GetMainWindow() : nullptr);
            // The answer is not taken from a return value: only mCalibrated, read on the next
            // line, tells whether the start may continue. Closing the dialog without it becoming
            // true abandons the start.
            SpectrometerCalibrationWarningBox::Ask(data);
            if (!mCalibrated) {
                AbandonStart();
                return false;
            }
        }
    } else {
        emit SignalRecordRequested();
    }
    if (!control.GetCanStartRecording()) {
        // As a start the user has to try again: the run and the action go back to idle.
        AbandonStart();
        return false;
    }
    qDebug().noquote() << "SlotRecord invoked, we can start recording";

    // Resuming continues the concentration run of the Concentration page; elsewhere a Record is
    // a new run of that page's kind.
    if (mResume && mCurrentPage == SpectrometerTypes::PageType::ConcentrationPage) {
        Namespaces::ZNumberedObjectID id = Namespaces::ZNumberedObjectID::FromValue(Namespaces::Namespace::Run,
                                                                                    mResumeRunNumber);
        qDebug().noquote() << QStringLiteral("SlotRecord invoked, resume recording with number %1")
                                  .arg(mResumeRunNumber);
        if (!control.ResumeRecording(id)) {
            AbandonStart();
            return false;
        }
        SetManualSamplingTargets();
        // Set only after ResumeRecording has succeeded, so a refused resume never leaves a run
        // number behind that StopRun would act on.
        mCurrentRunNumber = mResumeRunNumber;
        mRecording = true;
    } else {
        qDebug().noquote() << "SlotRecord invoked, about to call StartRecording()";
        Namespaces::ZNumberedObjectID id;
        // StartRecording fills in the run's ID. Number 0 is rejected even when the call succeeds,
        // because 0 means "no run" throughout this controller, for example in StopRun's first
        // test.
        if (!control.StartRecording(id) || id.GetValue() == 0) {
            AbandonStart();
            return false;
        }
        mCurrentRunNumber = id.GetValue();
        mRecording = true;
        // Must come before PrepareRunOfPage. It creates mSpectrometerRunID and writes the run's
        // kind and number, while PrepareRunOfPage tells other objects about the run through
        // signals.
        WriteNewRunParameters(mCurrentRunNumber);
        PrepareRunOfPage(mCurrentRunNumber);
    }
    qDebug().noquote() << QStringLiteral("SlotRecord invoked, send signal for run number %1").arg(mCurrentRunNumber);
    // Sent last, so receivers find the run number, the recording flag and the run parameters
    // already in place. A resumed run sends it too, with its old number.
    emit SignalRecordingStarted(mCurrentRunNumber);
    return true;
}

// Does the page-specific part of a new start. Light and Solution runs stand alone; Concentration
// and Time runs depend on a selected solution run, and without one the linking steps are skipped
// while the recording itself goes on.
void SpectrometerController::PrepareRunOfPage(unsigned run) {
    static const char *const pageTexts[] = {"Light", "Solution", "Concentration", "Time"};
    // Guards the index into pageTexts, whose four entries must stay in the order of the page
    // values.
    if (mCurrentPage < 0 || mCurrentPage > 3)
        return;
    qDebug().noquote() << QStringLiteral("SlotRecord invoked in %1 page, started recording run number %2")
                              .arg(QString::fromLatin1(pageTexts[mCurrentPage]))
                              .arg(run);
    unsigned solution = 0;
    switch (mCurrentPage) {
    case SpectrometerTypes::PageType::AnalyzeLightPage:
        WriteSpectrometerSettings(run);
        break;
    case SpectrometerTypes::PageType::AnalyzeSolutionPage:
        WriteSpectrometerSettings(run);
        // On this page the run is its own solution run, hence the same number twice.
        ShareDataSetSymbols(run, run, false);
        break;
    case SpectrometerTypes::PageType::ConcentrationPage:
        if (GetSelectedSolutionRun(solution)) {
            SetUpConcentrationRun(run, solution);
            emit SignalAssociateSolutionRunWithConcentrationRun(solution, run);
            // From here on the next Record on the Concentration page continues this run instead of
            // starting another, until CheckResumeRun finds that it holds no data.
            SetResumeRun(true, run);
            ShareDataSetSymbols(solution, run, false);
            // Written to the solution run, not to the new one. The value 2 differs from the 0 and
            // 1 that WriteSpectrometerSettings stores for the same parameter, so it replaces the
            // state saved with the solution run.
            WriteRunParameter(solution, SGSmoothLock, 2);
        }
        break;
    case SpectrometerTypes::PageType::TimePage:
        WriteSpectrometerSettings(run);
        if (GetSelectedSolutionRun(solution)) {
            const ExperimentUID calculation = CreateConcentrationCalculation(solution, run);
            ZDataRepository *repository = ZDataRepository::Instance();
            // The token stays empty if the calculation could not be created. The signal is still
            // sent, so receivers have to expect an empty token along with valid run numbers.
            const ZDataToken token = repository && !calculation.IsNull()
                                         ? repository->GetDataToken(calculation, ZData::NullSetID)
                                         : ZDataToken::EMPTY_TOKEN;
            emit SignalConcentrationCalculationMeasurementAdded(token, run, solution);
            ShareDataSetSymbols(solution, run, true);
            WriteRunParameter(solution, SGSmoothLock, 2);
        }
        break;
    default:
        break;
    }
}

// Ends the current run and then decides from the data whether to keep its links. mCurrentRunNumber
// is left as it is, and it is mRecording that makes a second call return early. With a null
// control the activity is not stopped, but the bookkeeping is still completed.
void SpectrometerController::StopRun(ExperimentControls::IExperimentControl *control) {
    // A run already stopped (or never started) has nothing more to finish.
    if (mCurrentRunNumber == 0 || !mRecording)
        return;
    qDebug().noquote() << "SlotRecord invoked, and we will stop the activity";
    if (control)
        control->StopActivity();
    // Cleared before the rest, so a call that comes back in while the run is being finished
    // returns at the first test.
    mRecording = false;
    // The device is noted once: as soon as mRecordedDeviceID is nonzero, later stops leave the
    // name and the ID alone.
    if (mRecordedDeviceID == 0 && mConnectedInterface) {
        mRecordedDeviceName = GetDeviceName(mConnectedInterface);
        mRecordedDeviceID = int(mConnectedInterface->GetInterfaceType());
    }
    ZData::IRepositoryRunControl *runs = ZData::RepositoryRunControl();
    if (mCurrentPage == SpectrometerTypes::PageType::ConcentrationPage) {
        unsigned solution = 0;
        ISpectrometerPage *page = nullptr;
        // CheckResumeRun comes first because it returns false only for a concentration run without
        // data, and then also cancels the pending resume. In that case the solution run's link
        // goes back to 0 and the page drops the run. A run with data keeps its link and can be
        // resumed.
        if (!CheckResumeRun() && GetSelectedSolutionRun(solution, &page) && page) {
            WriteRunParameter(solution, ConcRunNum, 0u);
            page->ClearConcentrationRun(mCurrentRunNumber);
        }
    } else if (runs && runs->DoesRunDataSetExist(RecordedRunGroup, mCurrentRunNumber)) {
        // The same parameters were written at the start; writing them again stores the settings in
        // force at the end of the run.
        WriteSpectrometerSettings(mCurrentRunNumber);
        if (mCurrentPage == SpectrometerTypes::PageType::AnalyzeSolutionPage)
            CreateConcentrationSets(mCurrentRunNumber);
    } else {
        // Nothing recorded: the page's next run takes the same number.
        mSpectrometerRunID.Delete(true);
    }
    // Sent for empty runs as well, after their links have been removed.
    emit SignalRecordingStopped(mCurrentRunNumber);
    SetRecordActionText(false);
}

// Puts the controller back to idle after a failed or refused start. The run number and the flag
// must be cleared before the action is unchecked, because unchecking re-enters SlotRecord and
// StopRun would otherwise treat the attempt as a live run.
void SpectrometerController::AbandonStart() {
    mCurrentRunNumber = 0;
    mRecording = false;
    if (mRecordAction && mRecordAction->isChecked())
        mRecordAction->setChecked(false);  // its toggle finds run 0 and does nothing
    SetRecordActionText(false);
}

// Text and tooltip change together: Stop while a run is recording, Record otherwise.
void SpectrometerController::SetRecordActionText(bool recording) {
    if (!mRecordAction)
        return;
    const QString text = LoadString(recording ? STR_STOP : STR_RECORD);
    mRecordAction->setText(text);
    mRecordAction->setToolTip(text);
}

// Gives a new run its measurement type, its kind and a number counted separately for each kind. A
// Concentration run gets only its solution run's number here, since SetUpConcentrationRun writes
// its name, type and number later.
void SpectrometerController::WriteNewRunParameters(unsigned run) {
    // These two defaults are what a Light run keeps; the Solution and Time cases replace the run
    // kind and look up the measurement type by tab.
    MeasurementType type = SpectrometerTypes::IntensityMeasurement;
    int runType = SourceRun;
    switch (mCurrentPage) {
    case SpectrometerTypes::PageType::ConcentrationPage:
        WriteSolutionRunNumber(run);
        return;
    case SpectrometerTypes::PageType::TimePage:
        // The new ID is kept in a member because StopRun deletes it if the run turns out to be
        // empty, which frees the number.
        mSpectrometerRunID = Namespaces::ZNumberedObjectID::Create(QStringLiteral("StandardRun"));
        WriteSolutionRunNumber(run);
        runType = TimeRun;
        SpectrometerTypes::GetMeasurementTypeForTab(mCurrentTab, true, type);
        break;
    case SpectrometerTypes::PageType::AnalyzeSolutionPage:
        mSpectrometerRunID = Namespaces::ZNumberedObjectID::Create(QStringLiteral("SolutionRun"));
        runType = SolutionRun;
        SpectrometerTypes::GetMeasurementTypeForTab(mCurrentTab, false, type);
        break;
    case SpectrometerTypes::PageType::AnalyzeLightPage:
        mSpectrometerRunID = Namespaces::ZNumberedObjectID::Create(QStringLiteral("SourceRun"));
        break;
    default:
        return;
    }
    ZData::IDataParameterControl *parameters = ZData::RunParameterControl();
    Namespaces::ZNamespaceFactory *names = Namespaces::ZNamespaceFactory::Instance();
    if (parameters && names) {
        QVariant name = names->GetDefaultName(mSpectrometerRunID);
        parameters->SetRunParameterValue(run, ZData::DataParameter::RunName, name);
    }
    WriteRunParameter(run, SpecMeasType, int(type));
    WriteRunParameter(run, SpecRunType, runType);
    // This is the number that SetUpConcentrationRun later reads back from a solution run to build
    // the name of a concentration run.
    WriteRunParameter(run, SpecRunNum, mSpectrometerRunID.GetValue());
}

// With no solution run selected the parameter is not written at all, rather than being set to 0.
void SpectrometerController::WriteSolutionRunNumber(unsigned run) {
    unsigned solution = 0;
    if (GetSelectedSolutionRun(solution))
        WriteRunParameter(run, SolnRunNum, solution);
}

// Copies the live instrument settings into the run. What is stored depends on mCurrentPage, not on
// the kind of run passed in. Without live settings nothing is written, and a Concentration run
// stores none.
void SpectrometerController::WriteSpectrometerSettings(unsigned run) {
    Quorv::ISpectrometerSettings *settings = LiveSettings();
    if (!settings)
        return;
    switch (mCurrentPage) {
    case SpectrometerTypes::PageType::AnalyzeLightPage:
    case SpectrometerTypes::PageType::AnalyzeSolutionPage:
        WriteRunParameter(run, IntegrationTime, settings->GetIntegrationTime());
        WriteRunParameter(run, NumScansAvg, settings->GetAveraging());
        WriteRunParameter(run, SmoothAmt, settings->GetSmoothingSpan());
        WriteRunParameter(run, SGSmoothing, settings->GetTimeAcquisitionSmoothingSpan());
        WriteRunParameter(run, SGSmoothLock, IsSmoothingLocked(mCurrentPage) ? 1 : 0);
        break;
    case SpectrometerTypes::PageType::TimePage:
        WriteRunParameter(run, Bandwidth, settings->GetTimeAcquisitionBandwidth());
        break;
    default:
        break;
    }
}

// Links the two runs and names the new one after its solution. For example, concentration run 7
// started from a solution whose SpecRunNum is 3 is called "ConcRun7 for Solution 3". If that
// number cannot be read, the generic name is used.
void SpectrometerController::SetUpConcentrationRun(unsigned concentrationRun, unsigned solutionRun) {
    if (concentrationRun == 0)
        return;
    int number = -1;
    const bool numbered = ReadInt(solutionRun, SpecRunNum, number);
    // This is the solution's side of the link, the one StopRun sets back to 0 when the
    // concentration run stays empty.
    WriteRunParameter(solutionRun, ConcRunNum, concentrationRun);
    QVariant name = numbered ? QStringLiteral("ConcRun%1 for Solution %2").arg(concentrationRun).arg(number)
                             : QStringLiteral("Concentration Run");
    if (ZData::IDataParameterControl *parameters = ZData::RunParameterControl())
        parameters->SetRunParameterValue(concentrationRun, ZData::DataParameter::RunName, name);
    MeasurementType type = SpectrometerTypes::TimeAbsorbanceMeasurement;
    SpectrometerTypes::GetMeasurementTypeForTab(mCurrentTab, true, type);
    WriteRunParameter(concentrationRun, SpecMeasType, int(type));
    WriteRunParameter(concentrationRun, SpecRunType, int(ConcentrationRun));
    // The concentration run carries its solution's number here, not one of its own.
    WriteRunParameter(concentrationRun, SpecRunNum, number);
}

// Gives the data sets of one run the same plot symbol as a leading data set, which depends on tab
// and page. Returns true if at least one target was changed, and false if the combination has
// nothing to share or the leading set has no symbol. solutionRun is used only when timeRun is set,
// to find the calculated concentration.
bool SpectrometerController::ShareDataSetSymbols(unsigned solutionRun, unsigned run, bool timeRun) {
    StandardMeasurement source;
    QList<StandardMeasurement> targets;
    const bool concentrationPages = mCurrentPage == SpectrometerTypes::PageType::ConcentrationPage ||
                                    mCurrentPage == SpectrometerTypes::PageType::TimePage;
    if (mCurrentTab == 1 || mCurrentTab == 2) {
        if (!concentrationPages)
            return false;
        source = WavelengthIntensity;
        targets = {SpectrumIntensity};
    } else if (mCurrentTab == 0 && mCurrentPage == SpectrometerTypes::PageType::AnalyzeSolutionPage) {
        source = SpectrumAbsorbance;
        targets = {WavelengthTransmittance, SpectrumTransmittance};
    } else if (mCurrentTab == 0 && concentrationPages) {
        source = WavelengthAbsorbance;
        targets = {WavelengthTransmittance, SpectrumTransmittance, SpectrumAbsorbance};
    } else {
        return false;
    }
    ZData::IDataInfo *leading = RunDataSet(source, run);
    ZDataSymbol *symbol = leading ? leading->GetDataSetSymbol() : nullptr;
    if (!symbol)
        return false;
    // Taken by value, so the writes below do not depend on a pointer owned by the leading data
    // set.
    const ZDataSymbol copy = *symbol;
    bool written = false;
    // std::as_const keeps the loop from detaching the shared Qt list.
    for (StandardMeasurement target : std::as_const(targets)) {
        if (ZData::IDataInfo *info = RunDataSet(target, run)) {
            info->SetDataSetSymbol(copy);
            written = true;
        }
    }
    if (timeRun) {
        if (ZData::IDataInfo *info = GetConcentrationCalculationInfo(solutionRun, run)) {
            info->SetDataSetSymbol(copy);
            written = true;
        }
    }
    return written;
}

// Returns null if any step is missing: repository, measurement ID, data source, or a source that
// is not an IDataMeasurement. The dynamic_cast accepts the null pointer from the conditional, so
// one check at the end is enough.
ZData::IDataInfo *SpectrometerController::RunDataSet(StandardMeasurement which, unsigned run) const {
    ZData::IRepository *repository = ZData::Repository();
    const ExperimentUID &id = mMeasurementIDs[which];
    auto *measurement =
        dynamic_cast<ZData::IDataMeasurement *>(repository && !id.IsNull() ? repository->GetDataSource(id) : nullptr);
    return measurement ? measurement->GetDataInfo(RecordedRunGroup, run) : nullptr;
}

// Returns false only if a resume is pending and its run holds no data, and then cancels the
// resume. True therefore does not mean that there is a run to resume: it is also the answer when
// nothing is pending or the run control is missing.
bool SpectrometerController::CheckResumeRun() {
    ZData::IRepositoryRunControl *runs = ZData::RepositoryRunControl();
    if (mResume && mResumeRunNumber != 0 && runs && !runs->DoesRunDataSetExist(RecordedRunGroup, mResumeRunNumber)) {
        SetResumeRun(false, 0);
        return false;
    }
    return true;
}
