/*
 * Runs the application's main window: it creates the page manager, the controller and the tool
 * bars, and joins them by signals so that events from the controller reach pages and tools.
 * Documents pass through it in both directions: user commands first ask about unsaved changes,
 * then go to the application object, which saves and opens, while the window supplies titles,
 * progress and page resets. Two timers put off work to the event loop, one restoring the page
 * after an open, the other checking the connected spectrometer. Export collects the current page's
 * data and settings into a text file. Firmware events end in a question and a progress dialog
 * here. Several steps depend on order, above all clearing the modified mark after pages were
 * selected.
 */
#include "app/shell/MainWindow.h"

#include "app/controller/IDataParameterHelper.h"
#include "app/controller/ISpectrometerController.h"
#include "app/controller/SpectrometerController.h"
#include "app/dialogs/SpectrometerChooseWirelessDeviceDialog.h"
#include "app/dialogs/SpectrometerConnectionWarningBox.h"
#include "app/dialogs/SpectrometerSaveWarningBox.h"
#include "app/dialogs/SpectrometerWarningBox.h"
#include "app/document/SpectrometerDocumentManager.h"
#include "app/pages/ISpectrometerPage.h"
#include "app/pages/ISpectrometerPageDisplayContainer.h"
#include "app/pages/ISpectrometerPageOwner.h"
#include "app/pages/PageToolServices.h"
#include "app/pages/SpectrometerPageManager.h"
#include "app/shell/SpectrometerApp.h"
#include "app/shell/SpectrometerDisplayTools.h"
#include "app/shell/SpectrometerMainTools.h"
#include "app/shell/SpectrometerShellServices.h"

#include "gui/foundation/ZGestureRecognizers.h"

#include "firmware/OrvekFirmwareMgr.h"
#include "hardware/core/IQuorv.h"
#include "hwresource/ZHWResourceInfo.h"

#include "data/core/IRepository.h"
#include "data/measurements/IDataMeasurement.h"
#include "data/storage/IDataInfo.h"

#include "base/events/ZOneArgDelegate.h"
#include "base/locale/ZNumberFormatter.h"
#include "base/locale/ZResourceManager.h"
#include "base/module/ZSettings.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QThread>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
// String resource numbers, turned into the user's language by Text(). They must match the resource
// table, since a wrong number shows another text without any error at build time.
constexpr unsigned STR_EXPERIMENT_OPEN_DLG_TITLE = 10020;
constexpr unsigned STR_EXPERIMENT_SAVE_AS_DLG_TITLE = 10021;
constexpr unsigned STR_FILE_PROGRESS_OPENING = 10022;
constexpr unsigned STR_FILE_PROGRESS_SAVING = 10023;
constexpr unsigned STR_FILE_PROGRESS_CANCEL = 10024;
constexpr unsigned STR_CONFIRM_FIRMWARE_UPGRADE = 10079;
constexpr unsigned STR_CONFIRM_FIRMWARE_UPGRADE_PROGRESS = 10081;
constexpr unsigned STR_CONFIRM_FIRMWARE_UPGRADE_UPGRADING = 10082;
constexpr unsigned STR_CONFIRM_FIRMWARE_UPGRADE_CANCELLED = 10083;
constexpr unsigned STR_CONFIRM_FIRMWARE_UPGRADE_FAILED = 10084;
constexpr unsigned STR_UPGRADE_FIRMWARE_VERSION_FROM_TO_FORMAT = 10085;
constexpr unsigned STR_UPGRADE_FIRMWARE_VERSION_TO_FORMAT = 10086;
constexpr unsigned STR_ERROR_CONNECTION_VIA_BLUETOOTH_FAILED = 10087;
constexpr unsigned STR_SHARE_DOCUMENT_EXPORT_DATA_MENU_ITEM = 10090;
constexpr unsigned STR_PAGE_TOOLBAR_ANALYSIS_WAVELENGTH_LABEL = 11043;
constexpr unsigned STR_PAGE_TOOLBAR_INTEGRATION_TIME_LABEL = 11045;
constexpr unsigned STR_PAGE_TOOLBAR_NUM_SCANS_TO_AVERAGE_LABEL = 11049;
constexpr unsigned STR_PAGE_TOOLBAR_BOX_CAR_AVERAGE_LABEL = 11050;
constexpr unsigned STR_PAGE_TOOLBAR_SAMPLE_RATE_LABEL = 11051;
constexpr unsigned STR_PAGE_TOOLBAR_BANDWIDTH_LABEL = 11057;
constexpr unsigned STR_PAGE_TOOLBAR_CUSTOM_SLOPE_LABEL = 11059;
constexpr unsigned STR_PAGE_TOOLBAR_CUSTOM_INTERCEPT_LABEL = 11060;
constexpr unsigned STR_FORMAT_SOLUTION_WAVELENGTH_AND_UNIT_LABEL = 11088;
constexpr unsigned STR_APPLICATION_NAME = 11000;
constexpr unsigned STR_ORVEK_EXPERIMENT_FILES = 11001;
constexpr unsigned STR_UNTITLED_APPLICATION_FILENAME = 11002;
constexpr unsigned STR_ERROR_NO_INITIAL_SPECTROMETER = 11099;
constexpr unsigned STR_ERROR_LOST_CONNECTION_TO_SPECTROMETER = 11100;
constexpr unsigned STR_ERROR_CONNECTION_SPECTROMETER_MISMATCH = 11101;
constexpr unsigned STR_ERROR_CONNECTION_SPECTROMETER_MISMATCH_WITH_DATA = 11127;
constexpr unsigned STR_SPECTROMETER_NOT_FOUND = 11142;
constexpr unsigned STR_CONNECT_SPECTROMETER_DEVICE = 11143;
constexpr unsigned STR_CONNECT_WIRELESS_SPECTROMETER_DEVICE = 11144;

// The firmware manager's product id of the spectrometer.
constexpr int kSpectrometerProductId = 32;
// The controller's connection state when the connected device is not the one the data came from.
constexpr int kOtherDeviceThanRecorded = 5;

QString Text(unsigned id) {
    return ZResourceManager::sInstance.LoadStringResource(id);
}

// Timer and firmware handlers open dialogs and touch widgets, which Qt allows on the GUI thread
// alone. qFatal ends the program at the wrong call, where the cause can still be seen.
void AssertGuiThread(const char *where) {
    if (QThread::currentThread() != qApp->thread())
        qFatal("%s: called off the GUI thread", where);
}

QString DocumentsFolder(const QString &saved) {
    return SpectrometerApp::StartFolder(saved, QStandardPaths::DocumentsLocation);
}

// Documents always carry ".pr"; a name the user spelled in capitals keeps them.
QString WithDocumentSuffix(const QString &path) {
    // "Run" becomes "Run.pr", "Run.PR" stays as it is, and "run.txt" becomes "run.txt.pr", because
    // a foreign suffix is not replaced.
    return path.endsWith(QLatin1String(".pr"), Qt::CaseInsensitive) ? path : path + QStringLiteral(".pr");
}

// Units of the export's settings.
constexpr int kNanometreUnit = 1288;
constexpr int kMillisecondUnit = 257;
// Tells the parameter helper's name lookup that the number passed is a solution run.
constexpr int kSolutionRunType = 2;

// A stored setting with its unit, number first; a missing value (stored as a negative) is empty.
QString ValueWithUnit(const QString &number, const QString &unit) {
    return Text(STR_FORMAT_SOLUTION_WAVELENGTH_AND_UNIT_LABEL).arg(number, unit);
}
QString NanometreText(double value) {
    // Written as a negated comparison so that NaN, for which every comparison is false, gives an
    // empty text just like the negative mark of a missing value.
    if (!(value >= 0.0))
        return QString();
    return ValueWithUnit(ZNumberFormatter::DoubleToString(value, false, 3, false, true),
                         PageToolServices::UnitName(kNanometreUnit));
}
// Zero is a real setting and is printed; only negatives count as missing. -1 gives an empty text,
// 0 gives "0".
QString IntegerText(int value) {
    return value < 0 ? QString() : ZNumberFormatter::IntegerToString(value, true, false);
}

// Packs both parts into one number so that versions compare with a plain less-than: 2.5 becomes 2
// * 65536 + 5 = 131077, above 1.9 with 65545. OnFirmwareUpgradeRequest takes it apart again by a
// shift of 16 and a mask, which needs a second part below 65536.
int VersionNumber(const OrvekFirmwareVersion &version) {
    return version[0] * 65536 + version[1];
}
}  // namespace

// These four start empty, and the real dialogs are used then. A function set here replaces its
// dialog, so the code around it can run without a user.
MainWindow::FileChooser MainWindow::sChooseFile;
MainWindow::ExportFileChooser MainWindow::sChooseExportFile;
std::function<int(bool, const QString &)> MainWindow::sShowConnectionWarning;
std::function<int()> MainWindow::sShowWirelessChooser;

// Order matters: the page manager and controller exist and are known to the application before the
// tool bars are built, because the tool bars take them as arguments, and the connection check is
// started when the window is complete.
MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent) {
    // The workspace pointer follows the latest window; the destructor clears it only if it still
    // names the window that is ending.
    IWorkspace::sInstance = this;
    setWindowIcon(QIcon(ZResourceManager::GetPathToIconResource(QStringLiteral("Spectrometer.ico"))));
    resize(1024, 768);
    setMinimumSize(1024, 695);

    mPageManager = new SpectrometerPageManager(this);
    // Created without a parent, so Qt does not delete it; the destructor does. The page manager
    // and the tools belong to the window's widget tree.
    mController = new SpectrometerController;
    mController->SetMainWindow(this);
    SpectrometerApp *app = SpectrometerApp::Instance();
    if (app) {
        app->SetController(mController);
        app->SetPageOwner(mPageManager);
    }

    SpectrometerController *controller = mController;
    SpectrometerPageManager *pages = mPageManager;
    connect(pages, &SpectrometerPageManager::SignalPageTabSelected, controller, &SpectrometerController::SlotPageTabSelected);
    connect(controller, &SpectrometerController::SignalRecordRequested, this, &MainWindow::SlotRecordRequested);
    connect(controller, &SpectrometerController::SignalRecordingStarted, this, &MainWindow::SlotRecordingStarted);
    connect(controller, &SpectrometerController::SignalRecordingStopped, this, &MainWindow::SlotRecordingStopped);
    connect(controller, &SpectrometerController::SignalMeasurementTypeFound, pages,
            &SpectrometerPageManager::SlotMeasurementTypeFound);
    connect(controller, &SpectrometerController::SignalMeasurementPairFound, pages,
            &SpectrometerPageManager::SlotMeasurementPairFound);
    connect(controller, &SpectrometerController::SignalSolutionRunDeleted, pages, &SpectrometerPageManager::SlotSolutionRunDeleted);
    connect(controller, &SpectrometerController::SignalSourceRunDeleted, pages, &SpectrometerPageManager::SlotSourceRunDeleted);
    connect(controller, &SpectrometerController::SignalSolutionRunWavelengthDefined, pages,
            &SpectrometerPageManager::SlotSolutionRunWavelengthDefined);
    connect(controller, &SpectrometerController::SignalSolutionRunWavelengthModified, pages,
            &SpectrometerPageManager::SlotSolutionRunWavelengthModified);
    connect(controller, &SpectrometerController::SignalAssociateSolutionRunWithConcentrationRun, pages,
            &SpectrometerPageManager::SlotAssociateSolutionRunWithConcentrationRun);
    connect(controller, &SpectrometerController::SignalConcentrationCalculationMeasurementAdded, pages,
            &SpectrometerPageManager::SlotConcentrationCalculationMeasurementAdded);
    connect(controller, &SpectrometerController::SignalSolutionRunSlopeAndInterceptChanged, pages,
            &SpectrometerPageManager::SlotSolutionRunSlopeAndInterceptChanged);
    // Qt calls slots in the order of their connection. Pages are connected to this signal before
    // the tool bars below, so pages learn of a new spectrometer first.
    connect(controller, &SpectrometerController::SignalSpectrometerConnected, pages,
            &SpectrometerPageManager::SlotSpectrometerConnected);

    auto *central = new QFrame;
    central->setFrameStyle(QFrame::NoFrame);
    auto *layout = new QVBoxLayout(central);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    mMainTools = new SpectrometerMainTools(this, mPageManager);
    connect(controller, &SpectrometerController::SignalSpectrometerConnected, mMainTools,
            &SpectrometerMainTools::SlotSpectrometerConnected);
    connect(controller, &SpectrometerController::SignalSpectrometerDisconnected, mMainTools,
            &SpectrometerMainTools::SlotSpectrometerDisconnected);
    connect(pages, &SpectrometerPageManager::SignalPageTriggered, mMainTools, &SpectrometerMainTools::SlotPageTriggered);
    connect(pages, &SpectrometerPageManager::SignalPageTabChanged, mMainTools, &SpectrometerMainTools::SlotPageTabChanged);
    connect(pages, &SpectrometerPageManager::SignalSolutionRunSelected, mMainTools,
            &SpectrometerMainTools::SlotSolutionRunSelected);
    connect(controller, &SpectrometerController::SignalSolutionRunWavelengthDefined, mMainTools,
            &SpectrometerMainTools::SlotSolutionRunWavelengthDefined);
    mDisplayTools = new SpectrometerDisplayTools(controller, this);
    connect(controller, &SpectrometerController::SignalSpectrometerConnected, mDisplayTools,
            &SpectrometerDisplayTools::SlotSpectrometerConnected);
    connect(controller, &SpectrometerController::SignalSpectrometerDisconnected, mDisplayTools,
            &SpectrometerDisplayTools::SlotSpectrometerDisconnected);
    // The tool bar keeps this slot protected: reach it through its meta-object.
    connect(controller, SIGNAL(SignalSpectrometerCalibrated(SpectrometerTypes::TabType::Enum, bool, bool)), mDisplayTools,
            SLOT(SlotSpectrometerCalibrated(SpectrometerTypes::TabType::Enum, bool, bool)));
    connect(mDisplayTools, &SpectrometerDisplayTools::SignalCalibrateSpectrometer, controller,
            &SpectrometerController::SlotCalibrateSpectrometer);
    layout->addWidget(mMainTools);
    auto *pagesLayout = new QHBoxLayout;
    pagesLayout->setSpacing(0);
    pagesLayout->setContentsMargins(0, 0, 0, 0);
    pagesLayout->addWidget(mPageManager);
    // The stretch of 1 gives the pages whatever height is left over; both tool bars keep their
    // own.
    layout->addLayout(pagesLayout, 1);
    layout->addWidget(mDisplayTools);
    setCentralWidget(central);

    OrvekFirmwareMgr *firmware = OrvekFirmwareMgr::Instance();
    firmware->UpgradeRequest.AddDelegate(ZOneArgDelegate<MainWindow, MainWindow, OrvekFirmwareUpgradeRequestEventArgs &>(
        this, &MainWindow::OnFirmwareUpgradeRequest));
    firmware->UpgradeStatus.AddDelegate(ZOneArgDelegate<MainWindow, MainWindow, OrvekFirmwareUpgradeStatusEventArgs &>(
        this, &MainWindow::OnFirmwareUpgradeStatus));

    // A direct child of the window outside the layout, so it can cover everything. The price is
    // that its size has to be set by hand, in ShowModalOverlay and resizeEvent.
    mModalOverlay = new QFrame(this);
    mModalOverlay->setObjectName(QStringLiteral("ModalOverlay"));
    mModalOverlay->hide();

    // Has to wait until both exist: the page manager is created first and the display tools need
    // the controller.
    mPageManager->SetDisplayTools(mDisplayTools);

    // Qt keeps recognizers for the whole process and frees unregistered ones only when the
    // application ends: register each once, and a later window takes the same types.
    static const Qt::GestureType swipe = QGestureRecognizer::registerRecognizer(new ZSwipeGestureRecognizer);
    mSwipeGestureType = swipe;
    if (ZTapAndReleaseGestureRecognizer::GestureType == Qt::GestureType(-1))
        ZTapAndReleaseGestureRecognizer::GestureType =
            QGestureRecognizer::registerRecognizer(new ZTapAndReleaseGestureRecognizer);
    if (ZPanGestureRecognizer::GestureType == Qt::GestureType(-1))
        ZPanGestureRecognizer::GestureType = QGestureRecognizer::registerRecognizer(new ZPanGestureRecognizer);

    // Only starts a timer, so the first check and its possible warning box come once the event
    // loop is running, not inside the constructor.
    StartConnectionCheck(FirstConnectionCheckMilliseconds);
    if (IGUIAppearance *appearance = IGUIAppearance::Instance())
        connect(appearance, &IGUIAppearance::UpdateColorAppearance, this, &MainWindow::SlotUpdateColorAppearance);
}

// Takes the application's pointers away before the controller is deleted, so nothing can reach a
// deleted controller through them. The child widgets are destroyed later still, by the base class,
// when mController is already null.
MainWindow::~MainWindow() {
    if (IWorkspace::sInstance == this)
        IWorkspace::sInstance = nullptr;
    SpectrometerApp *app = SpectrometerApp::Instance();
    if (app) {
        app->SetController(nullptr);
        app->SetPageOwner(nullptr);
    }
    delete mController;
    mController = nullptr;
    // The firmware handlers end with this ZEventHandlerHost.
}

ISpectrometerPageOwner *MainWindow::GetPageOwner() const {
    return mPageManager;
}

void MainWindow::ResetPagesForNewDocument() {
    if (mPageManager)
        mPageManager->ResetForNewDocument();
}

void MainWindow::ShowStartPage() {
    // The program's own choice of page is no change of the user's: an untouched experiment stays
    // unmodified, and New, Open and Quit ask nothing.
    const bool changed = mController->IsExperimentChanged();
    // The page button is checked separately below, as in SelectControllerPage and
    // RestorePageAfterOpen.
    mPageManager->SelectPageAndTab(SpectrometerTypes::PageType::AnalyzeLightPage, SpectrometerTypes::TabType::LightTab);
    mMainTools->CheckPageButton(SpectrometerTypes::PageType::AnalyzeLightPage);
    if (!changed)
        mController->ClearExperimentChanged();
}

// True means that the caller may go on and lose the current experiment: nothing changed, it was
// saved, or the user chose not to save. False means stop, and New, Open, Quit and closing the
// window obey it.
bool MainWindow::AskToSave() {
    if (!mController || !mController->IsExperimentChanged())
        return true;
    switch (SpectrometerSaveWarningBox::Ask()) {
    case -1:
        return false;
    case 1:
        // The result of saving is passed on, so a failed save, or a file dialog cancelled on the
        // way, also stops the action that asked.
        return SlotSaveExperiment();
    default:
        return true;
    }
}

// Opening and saving share one remembered folder. An empty result means that the user cancelled,
// and callers change nothing then.
QString MainWindow::ChooseFile(FileChoice choice, unsigned caption) {
    ZSettings settings(QSettings::UserScope);
    const QString folder = DocumentsFolder(settings.value(QStringLiteral("SaveToFolder"), QString()).toString());
    const QString filter = Text(STR_ORVEK_EXPERIMENT_FILES);
    if (sChooseFile)
        return sChooseFile(choice, this, Text(caption), folder, filter);
    return choice == FileChoice::Open ? QFileDialog::getOpenFileName(this, Text(caption), folder, filter)
                                      : QFileDialog::getSaveFileName(this, Text(caption), folder, filter);
}

void MainWindow::SlotNewExperiment() {
    if (!AskToSave())
        return;
    // Stopped only after the question, so a user who cancels keeps the running recording.
    mController->StopRecording();
    StartConnectionCheck(ConnectionCheckMilliseconds);
    if (SpectrometerApp *app = SpectrometerApp::Instance())
        app->NewDocument();
}

void MainWindow::SlotOpenExperiment() {
    if (!AskToSave())
        return;
    mController->StopRecording();
    const QString chosen = ChooseFile(FileChoice::Open, STR_EXPERIMENT_OPEN_DLG_TITLE);
    // Lets waiting events run, such as repaints of the area the file dialog covered, before
    // opening the document keeps the GUI thread busy.
    QCoreApplication::processEvents();
    if (chosen.isEmpty())
        return;
    const QFileInfo file(chosen);
    ZSettings settings(QSettings::UserScope);
    // The folder is remembered even if the file then fails to open, so the next dialog starts
    // where the user was last. SaveTo, by contrast, remembers it after success alone.
    settings.setValue(QStringLiteral("SaveToFolder"), file.absolutePath());
    SpectrometerApp *app = SpectrometerApp::Instance();
    // The title names the file only once it is open: a failed open keeps the experiment on screen.
    if (app && app->OpenDocument(chosen))
        NameAfterFile(chosen);
}

// Called after a successful open or save. Qt replaces the "[*]" in the title by a mark while the
// window counts as modified and hides it otherwise, so the placeholder must stay in the text.
void MainWindow::NameAfterFile(const QString &path) {
    const QFileInfo file(path);
    setWindowFilePath(file.absoluteFilePath());
    // Set here rather than left to Qt, which shows a title made from the file path only when the
    // path changes: the open file opened again kept the application's name the reset left.
    setWindowTitle(file.fileName() + QStringLiteral("[*]"));
}

// An experiment that never had a file goes to Save As. The result tells AskToSave whether the data
// is really on disk, so a cancelled dialog must come back as false.
bool MainWindow::SlotSaveExperiment() {
    SpectrometerApp *app = SpectrometerApp::Instance();
    SpectrometerDocumentManager *documents = app ? app->GetDocumentManager() : nullptr;
    const QString current = documents ? documents->GetCurrentFilePath() : QString();
    if (current.isEmpty())
        return SlotSaveAsExperiment();
    return SaveTo(WithDocumentSuffix(current));
}

bool MainWindow::SaveTo(const QString &path) {
    SpectrometerApp *app = SpectrometerApp::Instance();
    const QFileInfo file(path);
    // Writing the document clears the modified mark before the archive is packed: a save that
    // then fails must leave the experiment marked, or quitting would lose it without a question.
    const bool changed = mController && mController->IsExperimentChanged();
    // A missing application object counts as a failed save and takes the same way back as an error
    // while writing.
    const bool saved = app && app->SaveDocument(file.filePath());
    if (!saved) {
        // The window keeps the name it had: the file that failed is not the experiment's.
        if (changed)
            mController->SetExperimentChanged();
        return false;
    }
    NameAfterFile(file.filePath());
    // Reached after success only, so a folder that could not be written to is not offered again as
    // the start folder.
    ZSettings settings(QSettings::UserScope);
    settings.setValue(QStringLiteral("SaveToFolder"), file.absolutePath());
    return true;
}

bool MainWindow::SlotSaveAsExperiment() {
    const QString chosen = ChooseFile(FileChoice::Save, STR_EXPERIMENT_SAVE_AS_DLG_TITLE);
    if (chosen.isEmpty())
        return false;
    return SaveTo(WithDocumentSuffix(chosen));
}

// Settles file name and separator together. "data.csv" stays and is comma separated; "data"
// without a filter becomes "data.csv"; "data" with the filter "*.txt" becomes "data.txt" and is
// tab separated.
QString MainWindow::ExportPathForChoice(const QString &chosen, const QString &selectedFilter, bool &commaSeparated) {
    if (chosen.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)) {
        commaSeparated = true;
        return chosen;
    }
    if (selectedFilter.isEmpty()) {
        commaSeparated = true;
        return chosen + QStringLiteral(".csv");
    }
    // Expects the filter to be a bare pattern such as "*.csv": after the star is taken off, the
    // rest is appended to the name as it stands.
    QString suffix = selectedFilter;
    if (suffix.startsWith(QLatin1Char('*')))
        suffix.remove(0, 1);
    commaSeparated = suffix == QLatin1String(".csv");
    return chosen + suffix;
}

bool MainWindow::SlotExportExperimentData() {
    ZSettings settings(QSettings::UserScope);
    const QString folder = DocumentsFolder(settings.value(QStringLiteral("ExportDataFolder"), QString()).toString());
    const QString caption = Text(STR_SHARE_DOCUMENT_EXPORT_DATA_MENU_ITEM);
    const QString filter = QStringLiteral("*.csv");
    QString selectedFilter;
    const QString chosen = sChooseExportFile
                               ? sChooseExportFile(this, caption, folder, filter, &selectedFilter)
                               : QFileDialog::getSaveFileName(this, caption, folder, filter, &selectedFilter);
    if (chosen.isEmpty())
        return false;
    // What is stored is the folder of the name as chosen, before a suffix is added, and it is kept
    // even if the export fails. It is separate from the folder used for experiments.
    settings.setValue(QStringLiteral("ExportDataFolder"), QFileInfo(chosen).absolutePath());
    bool commaSeparated = true;
    const QString path = ExportPathForChoice(chosen, selectedFilter, commaSeparated);
    return ExportData(path, commaSeparated);
}

// Collects three things before writing: the page's data elements, a few header lines, and the
// table of run settings. Without a path, a page or elements nothing is written and the result is
// false.
bool MainWindow::ExportData(const QString &path, bool commaSeparated) {
    ISpectrometerPageOwner *owner = SpectrometerServices::PageOwner();
    ISpectrometerPage *page = owner ? owner->GetCurrentPage() : nullptr;
    if (path.isEmpty() || !page)
        return false;
    ZData::ZAlignmentMode::Enum alignment = ZData::ZAlignmentMode::Index;
    int columnsPerRun = 1;
    ZDataExportElements elements;
    if (!page->GetExportElements(alignment, columnsPerRun, elements))
        return false;

    // The header has two to four lines: file name and time stand in each export, the page title is
    // added if the page gives titles, and the tab title if it is not empty.
    QStringList header;
    SpectrometerApp *app = SpectrometerApp::Instance();
    const QString document = app && app->GetDocumentManager() ? app->GetDocumentManager()->GetCurrentFilePath() : QString();
    header << (document.isEmpty() ? Text(STR_UNTITLED_APPLICATION_FILENAME) : document);
    header << QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    QString pageTitle, tabTitle;
    if (page->GetTitles(pageTitle, tabTitle)) {
        header << pageTitle;
        if (!tabTitle.isEmpty())
            header << tabTitle;
    }

    // Marked empty until BuildExportContext has filled it. That is why its result is not tested
    // here: on an early return the mark stays, and the export is made with a context that says it
    // holds nothing.
    ZDataExportContextData context;
    context.mIsEmpty = true;
    BuildExportContext(page, columnsPerRun, elements, context);
    const int result = ZDataExport().ExportAllDataToFile(path, commaSeparated ? ZDataExport::Comma : ZDataExport::Tab,
                                                         alignment, elements, header, context);
    if (result != ZDataExport::Ok)
        qWarning() << "MainWindow::ExportData: nothing written to" << path << "result" << result;
    return result == ZDataExport::Ok;
}

// Builds a table of settings with one row per setting and one column per run. Names and values are
// added in separate passes, so both must test the same conditions in the same order, or values
// would stand beside the wrong names.
bool MainWindow::BuildExportContext(ISpectrometerPage *page, int columnsPerRun, const ZDataExportElements &elements,
                                    ZDataExportContextData &context) {
    if (!page || elements.isEmpty())
        return false;
    const int kind = page->GetPageType();
    // The flags below compare page numbers by size, so a number outside the known range would get
    // rows that do not fit it.
    if (kind < SpectrometerTypes::PageType::AnalyzeLightPage || kind > SpectrometerTypes::PageType::TimePage)
        return false;
    ZData::ZRunNumber solutionRun = 0;
    page->GetSolutionRun(solutionRun);
    // These flags rely on the order of the page types. The Light page gets 3 rows, Solution 1 + 3
    // = 4, Concentration 1 + 2 = 3, and Time 1 + 2 + 2 = 5.
    const bool wavelength = kind != SpectrometerTypes::PageType::AnalyzeLightPage;
    const bool spectrum = kind <= SpectrometerTypes::PageType::AnalyzeSolutionPage;
    const bool slope = kind >= SpectrometerTypes::PageType::ConcentrationPage;
    const bool rate = kind == SpectrometerTypes::PageType::TimePage;
    const bool concentration = kind == SpectrometerTypes::PageType::ConcentrationPage;

    if (wavelength)
        context.mRowNames << Text(STR_PAGE_TOOLBAR_ANALYSIS_WAVELENGTH_LABEL);
    if (spectrum)
        context.mRowNames << Text(STR_PAGE_TOOLBAR_INTEGRATION_TIME_LABEL)
                          << Text(STR_PAGE_TOOLBAR_NUM_SCANS_TO_AVERAGE_LABEL)
                          << Text(STR_PAGE_TOOLBAR_BOX_CAR_AVERAGE_LABEL);
    if (slope)
        context.mRowNames << Text(STR_PAGE_TOOLBAR_CUSTOM_SLOPE_LABEL) << Text(STR_PAGE_TOOLBAR_CUSTOM_INTERCEPT_LABEL);
    if (rate)
        context.mRowNames << Text(STR_PAGE_TOOLBAR_SAMPLE_RATE_LABEL) << Text(STR_PAGE_TOOLBAR_BANDWIDTH_LABEL);

    IDataParameterHelper *helper = SpectrometerServices::ParameterHelper();
    ISpectrometerController *controller = SpectrometerServices::Controller();
    ZData::IRepository *repository = ZData::Repository();
    // A count below one would never move past the first element.
    const int step = std::max(1, columnsPerRun);
    // Visits the first element of each run: with 6 elements and 2 columns per run these are 0, 2
    // and 4, which gives three columns of settings.
    for (int index = 0; index < elements.size(); index += step) {
        ZData::ZRunNumber run = 0;
        QString name;
        if (concentration) {
            run = solutionRun;
            SpectrometerTypes::MeasurementType type = SpectrometerTypes::MeasurementType(0);
            // A failed lookup may have left something in the name, so it is emptied to keep a
            // stray text out of the column heading.
            if (helper && SpectrometerTypes::GetMeasurementTypeForTab(0, false, type) &&
                !helper->GetRunName(solutionRun, type, kSolutionRunType, name))
                name.clear();
        } else {
            const ZDataExportElement &element = elements.at(index);
            // The run's number and name come from the element's data set. If the measurement or
            // the set is gone, the run stays 0 and the name empty, and the loop goes on with the
            // next element.
            ZData::IDataMeasurement *source = repository ? repository->GetDataMeasurement(element.mMeasurementID) : nullptr;
            if (ZData::IDataInfo *set = source ? source->GetDataInfo(element.mDataSetID) : nullptr) {
                run = set->GetDataGroupNumber();
                name = set->GetName();
            }
            // On this page a run is its own solution run, so its wavelength must be looked up
            // under its own number. On the Time page solutionRun stays the one the page reported.
            if (kind == SpectrometerTypes::PageType::AnalyzeSolutionPage)
                solutionRun = run;
        }
        // Added even without a name, because column names and columns are matched by position.
        context.mColumnNames << name;

        QStringList values;
        // A run that was not found gets a column with no values at all. For a found run, each
        // branch below adds as many values as it has row names, empty ones included.
        if (run != 0) {
            if (wavelength) {
                // Starts as the mark for missing, so a lookup that succeeds without setting a
                // wavelength still prints as empty.
                double nm = -1.0;
                values << (helper && helper->GetRunWavelength(solutionRun, nm) ? NanometreText(nm) : QString());
            }
            if (spectrum) {
                double unused = -1.0;
                int integration = -1, scans = -1, smoothing = -1, sgSmoothing = -1;
                // If the lookup fails, three empty texts take the place of the values. Adding none
                // would move the rows that follow up by three.
                if (helper && helper->GetRunSpectrumSettings(run, unused, integration, scans, smoothing, sgSmoothing)) {
                    values << (integration < 0 ? QString()
                                               : ValueWithUnit(IntegerText(integration),
                                                               PageToolServices::UnitName(kMillisecondUnit)))
                           << IntegerText(scans) << IntegerText(smoothing);
                } else {
                    values << QString() << QString() << QString();
                }
            }
            if (slope) {
                double m = 0.0, b = 0.0;
                int source = -1;
                // The slope belongs to the solution run, not to the element's run, so on the Time
                // page the columns can repeat the same pair.
                if (controller && controller->GetSolutionRunSlopeAndIntercept(solutionRun, m, b, source))
                    values << ZNumberFormatter::DoubleToString(m, false, 3, false, true)
                           << ZNumberFormatter::DoubleToString(b, false, 3, false, true);
                else
                    values << QString() << QString();
            }
            if (rate) {
                // The helper leaves the period alone when the run stored none.
                double period = std::numeric_limits<double>::quiet_NaN(), bandwidth = -1.0;
                // NaN is tested besides the result because a successful lookup may bring a
                // bandwidth and no period. The helper then turns the period into a whole number
                // with a fitting unit.
                if (helper && helper->GetRunSampleRateAndBandwidth(run, period, bandwidth) && !std::isnan(period)) {
                    int count = 0;
                    QString unit;
                    helper->GetSamplePeriodDisplay(count, unit, period);
                    values << ValueWithUnit(ZNumberFormatter::IntegerToString(count, true, false), unit);
                } else {
                    values << QString();
                }
                // Outside the period's test, since a bandwidth can be known when the period is
                // not; the start value of -1 prints as empty.
                values << NanometreText(bandwidth);
            }
        }
        context.mColumns << values;
        if (concentration)
            break;  // the Concentration page's elements all belong to its one solution run
    }
    // Set last, so a context counts as filled only when its rows and columns are complete.
    context.mIsEmpty = false;
    return true;
}

void MainWindow::ExportSnapshots() {
    if (mMainTools)
        mMainTools->SlotExportSnapshots();
}

void MainWindow::QuitExperiment() {
    // The modified mark can only be trusted while the controller still holds the experiment, so
    // the question comes before recording ends and the event loop is told to quit.
    if (!AskToSave())
        return;
    mController->StopRecording();
    QCoreApplication::quit();
}

// Asks once. Ignoring the event keeps the window open if the user cancels or a save fails.
void MainWindow::closeEvent(QCloseEvent *event) {
    if (mQuitting) {
        event->accept();
        return;
    }
    if (!AskToSave()) {
        event->ignore();
        return;
    }
    // Set once the answer is in, so a further close event while the program is ending is accepted
    // without asking again.
    mQuitting = true;
    mController->StopRecording();
    event->accept();
}

void MainWindow::resizeEvent(QResizeEvent *event) {
    QMainWindow::resizeEvent(event);
    // A hidden overlay need not follow the window, because ShowModalOverlay sets its size before
    // it appears.
    if (mModalOverlay && mModalOverlay->isVisible())
        mModalOverlay->setGeometry(0, 0, width(), height());
}

void MainWindow::SlotUpdateColorAppearance(bool flag) {
    mColorAppearance = flag;
}

void MainWindow::SlotRecordRequested() {
    // A run name still being typed in the legend is taken before the new run starts.
    ISpectrometerPage *page = mPageManager ? mPageManager->GetCurrentPage() : nullptr;
    if (ISpectrometerPageDisplayContainer *display = page ? page->GetDisplayContainer() : nullptr)
        display->AcceptRunLegendEditing();
}

// One place for both directions, so whatever a start disables a stop enables again. Document, page
// and tab controls are off while recording, since changing any of them would take the experiment
// away from under the running run.
void MainWindow::SetRecording(bool recording, ZData::ZRunNumber run) {
    mMainTools->SetDocumentButtonEnabled(!recording);
    mMainTools->SetPageButtonsEnabled(!recording);
    mDisplayTools->SetRecording(recording);
    mPageManager->SetTabsEnabledForRecording(recording);
    // The pages are told last, when the controls already match the new state. The final false
    // separates this from ResetForNewDocument, which passes true.
    mPageManager->NotifyRecordingState(recording, run, false);
}

void MainWindow::SlotRecordingStarted(ZData::ZRunNumber run) {
    SetRecording(true, run);
}

void MainWindow::SlotRecordingStopped(ZData::ZRunNumber run) {
    SetRecording(false, run);
}

// Controller and page manager write into the same element. Open reads them back in the same order,
// controller first.
void MainWindow::Save(QDomElement &element) {
    if (mController)
        mController->Save(element);
    if (mPageManager)
        mPageManager->Save(element);
}

void MainWindow::Open(QDomElement &element) {
    if (mController)
        mController->Open(element);
    if (mPageManager)
        mPageManager->Open(element);
    mMainTools->RefreshSnapshotCount();
    // The page is not restored here but from the timer, once control is back in the event loop.
    // The test for -1 keeps a second call from starting another timer and losing the first one's
    // ID.
    if (mPageRestoreTimer == -1)
        mPageRestoreTimer = startTimer(PageRestoreMilliseconds);
    StartConnectionCheck(ConnectionCheckMilliseconds);
}

void MainWindow::TaskStarted(ZProgressTask *task) {
    mProgressHelper.TaskStarted(task);
}

void MainWindow::TaskCompleted(ZProgressTask *task) {
    mProgressHelper.TaskCompleted(task);
}

void MainWindow::TaskUpdated(ZProgressTask *task) {
    mProgressHelper.TaskUpdated(task);
}

// The texts are passed by reference, so the defaults filled in here also reach the caller. An
// unnamed first argument is accepted for the interface but has no effect; the helper gets false in
// its place.
QWidget *MainWindow::GetProgressDialog(bool, QString &label, QString &cancelText) {
    if (label.isEmpty())
        label = Text(IsOpeningDocument() ? STR_FILE_PROGRESS_OPENING : STR_FILE_PROGRESS_SAVING);
    if (cancelText.isEmpty())
        cancelText = Text(STR_FILE_PROGRESS_CANCEL);
    QWidget *dialog = mProgressHelper.GetProgressDialog(false, Text(STR_APPLICATION_NAME), label, cancelText, this);
    // The helper may return no dialog, which callers have to expect as well.
    if (dialog)
        dialog->move(width() / 2 - dialog->width() / 2, 30);
    return dialog;
}

void MainWindow::RemoveProgressDialog() {
    mProgressHelper.RemoveProgressDialog();
}

void MainWindow::ShowModalOverlay() {
    mModalOverlay->setGeometry(0, 0, width(), height());
    mModalOverlay->show();
}

void MainWindow::HideModalOverlay() {
    mModalOverlay->hide();
}

bool MainWindow::IsOpeningDocument() {
    SpectrometerApp *app = SpectrometerApp::Instance();
    return app && app->IsOpeningDocument();
}

// Order matters: the controller is initialised first because the page to show is read from it, and
// the modified mark is cleared after the pages were selected, since choosing a page can set it.
void MainWindow::ResetForNewDocument() {
    mController->InitializeExperiment();
    mPageManager->SlotPageSelected(mController->GetCurrentPage());
    mPageManager->NotifyRecordingState(false, 0, true);
    mPageManager->ResetTabbedPages(true);
    SelectControllerPage();
    mController->ClearExperimentChanged();
    // The plain title replaces the name of the former file; NameAfterFile sets a new one when a
    // document was opened or saved.
    setWindowTitle(Text(STR_UNTITLED_APPLICATION_FILENAME));
}

// First half of a pair with AfterResetSubSystems. Experiment state, pages and tools let go of the
// old document's data before the systems beneath them are reset.
void MainWindow::BeforeResetSubSystems() {
    mController->ResetExperimentState();
    mPageManager->ClearPages();
    mDisplayTools->ResetForDocument();
    // Hidden until AfterResetSubSystems shows it again, so that the user does not see half-emptied
    // pages in between.
    centralWidget()->hide();
    mAppearance.UseLegacyFonts(false, false);
}

void MainWindow::AfterResetSubSystems() {
    mController->ResetCalibrationState();
    // The pages are refreshed while still hidden, so they come back on screen with their new
    // contents.
    mPageManager->RefreshPagesAfterOpen();
    centralWidget()->show();
    mMainTools->ResetJournal();
}

void MainWindow::SelectControllerPage() {
    if (!mController || !mPageManager)
        return;
    int page = 0, tab = 0;
    mController->GetCurrentPageAndTab(page, tab, true);
    mPageManager->SelectPageAndTab(page, tab);
    mMainTools->CheckPageButton(page);
}

// Runs from the timer that Open started. Tabbed pages are reset before the stored page is
// selected, because the selection would otherwise be lost again.
void MainWindow::RestorePageAfterOpen() {
    int page = 0, tab = 0;
    mController->GetCurrentPageAndTab(page, tab, false);
    if (mPageManager) {
        mPageManager->ResetTabbedPages(false);
        mPageManager->SelectPageAndTab(page, tab);
        mMainTools->CheckPageButton(page);
        ISpectrometerPage *shown = mPageManager->GetCurrentPage();
        ZData::ZRunNumber run = 0;
        // On this page the active run of the legend is also the solution run. Selecting the page
        // does not by itself tell the manager which run that is, so it is passed on here.
        if (page == SpectrometerTypes::PageType::AnalyzeSolutionPage && shown && shown->GetActiveRun(run))
            mPageManager->SetSolutionRun(page, tab, run);
    }
    // Everything above was the program's doing; without this a freshly opened experiment would ask
    // to be saved.
    mController->ClearExperimentChanged();
}

// Qt timers repeat, so each of the two is killed by hand when its work is due and behaves as a
// single shot.
void MainWindow::timerEvent(QTimerEvent *event) {
    AssertGuiThread("MainWindow::timerEvent");
    if (event->timerId() == mPageRestoreTimer) {
        // Timer and ID are cleared before the work starts, so an Open that arrives during the
        // restoring can start a fresh timer.
        killTimer(mPageRestoreTimer);
        mPageRestoreTimer = -1;
        RestorePageAfterOpen();
        return;
    }
    if (event->timerId() == mConnectionCheckTimer) {
        // The timer is left running here: it fires again after the same interval and tries until
        // the document is open.
        if (IsOpeningDocument())
            return;  // checked once the document is open
        // Killed before the check because the warning box runs its own event loop, in which a live
        // timer would go on firing.
        killTimer(mConnectionCheckTimer);
        mConnectionCheckTimer = -1;
        if (mMainTools)
            mMainTools->SettleConnectionMark();
        CheckConnection();
    }
}

// At most one check waits at a time. A second request is dropped and the waiting one keeps its own
// delay, so a short delay asked for later does not bring a long one forward.
void MainWindow::StartConnectionCheck(int milliseconds) {
    if (mConnectionCheckTimer == -1)
        mConnectionCheckTimer = startTimer(milliseconds);
}

void MainWindow::SlotShowConnectionWarning() {
    // If a check is already waiting, that one will give the warning, and it stays an ordinary
    // check: the forced mark is set only together with a new timer.
    if (mConnectionCheckTimer != -1)
        return;
    mForcedConnectionCheck = true;
    StartConnectionCheck(ConnectionCheckMilliseconds);
}

// While a warning is on screen the check ends at once and leaves the forced mark as it is.
// Otherwise the controller's two answers choose between no spectrometer, a different one, and
// nothing to report.
void MainWindow::CheckConnection() {
    if (!mController || mConnectionWarningShown)
        return;
    // An ordinary check first makes the hardware look for devices; a forced one judges the
    // connections as they are known now.
    if (!mForcedConnectionCheck) {
        if (Quorv::IQuorv *hardware = Quorv::Hardware())
            hardware->PollForConnections();
    }
    // The mark holds for one check, so the next one polls again.
    mForcedConnectionCheck = false;
    bool inUse = false, expectedType = false;
    mController->CheckConnectedSpectrometer(inUse, expectedType);
    // The type means something only with a spectrometer in use, hence the order. In use and of the
    // expected type passes without a message.
    if (!inUse)
        ShowSpectrometerNotFoundWarning();
    else if (!expectedType)
        ShowSpectrometerMismatchWarning();
}

// One message is put together from three resources: nothing was found, connect a device, or
// connect a wireless one. Other numbers give their text unchanged.
QString MainWindow::BuildConnectionMessage(unsigned id) const {
    if (id != STR_ERROR_NO_INITIAL_SPECTROMETER)
        return Text(id);
    return Text(STR_SPECTROMETER_NOT_FOUND) + QLatin1Char(' ') + Text(STR_CONNECT_SPECTROMETER_DEVICE) +
           QLatin1Char(' ') + Text(STR_CONNECT_WIRELESS_SPECTROMETER_DEVICE);
}

int MainWindow::RunConnectionWarning(bool chooseButton, const QString &message) {
    // A check firing inside the warning's event loop must not open a second one.
    mConnectionWarningShown = true;
    // This start value is overwritten on both ways below, by the replacement function or by the
    // real box, so callers see the same result codes from either.
    int result = -1;
    if (sShowConnectionWarning) {
        result = sShowConnectionWarning(chooseButton, message);
    } else {
        SpectrometerApp *app = SpectrometerApp::Instance();
        SpectrometerConnectionWarningBox box(chooseButton, message, app ? app->GetQmlEngine() : nullptr, this);
        result = box.exec();
    }
    // Cleared after the box has closed, whichever way was taken; if it stayed set, CheckConnection
    // would return early from then on.
    mConnectionWarningShown = false;
    return result;
}

// Tells a lost connection from one that never existed, then offers the choice of a wireless
// device. Leaving the box by another way than that button ends here.
void MainWindow::ShowSpectrometerNotFoundWarning() {
    const QString message = mController->WasSpectrometerConnected()
                                ? Text(STR_ERROR_LOST_CONNECTION_TO_SPECTROMETER)
                                : BuildConnectionMessage(STR_ERROR_NO_INITIAL_SPECTROMETER);
    if (RunConnectionWarning(true, message) != SpectrometerConnectionWarningBox::ChooseResult)
        return;
    int chosen = -1;
    if (sShowWirelessChooser) {
        chosen = sShowWirelessChooser();
    } else {
        SpectrometerApp *app = SpectrometerApp::Instance();
        SpectrometerChooseWirelessDeviceDialog chooser(app ? app->GetQmlEngine() : nullptr, this);
        chosen = chooser.exec();
    }
    // Only a failed connection needs a further message; closing the chooser without a choice stays
    // silent.
    if (chosen == SpectrometerConnectionWarningBoxData::ConnectionFailed)
        SpectrometerWarningBox::Ask(Text(STR_ERROR_CONNECTION_VIA_BLUETOOTH_FAILED), false);
}

void MainWindow::ShowSpectrometerMismatchWarning() {
    // Without a connected interface there is no device name to put into the message.
    if (!mController || !mController->GetConnectedInterface())
        return;
    const unsigned id = mController->GetConnectionState() == kOtherDeviceThanRecorded
                            ? STR_ERROR_CONNECTION_SPECTROMETER_MISMATCH_WITH_DATA
                            : STR_ERROR_CONNECTION_SPECTROMETER_MISMATCH;
    const QString connected = ZHWResourceInfo::Instance()->GetLocalizedInterfaceName(
        static_cast<ZData::InterfaceType::Enum>(mController->GetConnectedInterfaceType()));
    // Both names go into a single arg() call. Qt replaces them in one pass, so a "%" followed by a
    // digit inside the first name is not taken for a placeholder. The box has no button for
    // choosing a device here.
    RunConnectionWarning(false, Text(id).arg(connected, mController->GetSpectrometerName()));
}

void MainWindow::OnFirmwareUpgradeRequest(OrvekFirmwareUpgradeRequestEventArgs &args) {
    AssertGuiThread("MainWindow::OnFirmwareUpgradeRequest");
    // Requests for other products, or without any firmware listed, are left untouched for whoever
    // else handles the event.
    if (args.mFirmwareInfo.mInfos.isEmpty() || args.mProductId != kSpectrometerProductId)
        return;
    QString text = Text(STR_CONFIRM_FIRMWARE_UPGRADE) + QStringLiteral(" --> ");
    for (const OrvekFirmwareInfo &info : std::as_const(args.mFirmwareInfo.mInfos)) {
        const int device = VersionNumber(info.mDeviceVersion);
        const int file = VersionNumber(info.mFileVersion);
        // Firmware that is not newer is left out of the question unless the upgrade is forced:
        // device 1.4 is 65540 and file 1.3 is 65539, so that line is skipped.
        if (file <= device && !args.mForced)
            continue;
        if (file != 0)
            text += Text(STR_UPGRADE_FIRMWARE_VERSION_FROM_TO_FORMAT)
                        .arg(info.mName)
                        .arg(device >> 16)
                        .arg(device & 0xffff)
                        .arg(file >> 16)
                        .arg(file & 0xffff);
        else
            text += Text(STR_UPGRADE_FIRMWARE_VERSION_TO_FORMAT).arg(info.mName).arg(0).arg(0);
    }
    // The event object carries the answer back. mAccepted is only ever set to true here, so any
    // other answer leaves the sender's value standing.
    if (SpectrometerWarningBox::Ask(text, true) == 1)
        args.mAccepted = true;
}

// Called again and again during an upgrade. The first report with progress creates the dialog,
// later ones move it, and the completed one removes it; the user's cancel travels back in
// args.mCancel.
void MainWindow::OnFirmwareUpgradeStatus(OrvekFirmwareUpgradeStatusEventArgs &args) {
    AssertGuiThread("MainWindow::OnFirmwareUpgradeStatus");
    if (!mFirmwareProgressDialog) {
        // With no dialog open, a finished or negative report has no progress to show, and opening
        // a dialog for it would only make it flash up.
        if (args.mCompleted || args.mPercent < 0)
            return;
        QString label = Text(STR_CONFIRM_FIRMWARE_UPGRADE_PROGRESS);
        QString cancelText;
        // GetProgressDialog promises just a QWidget, while the code below needs a QProgressDialog.
        // If the cast fails the pointer stays null and the next report tries again.
        mFirmwareProgressDialog = qobject_cast<QProgressDialog *>(GetProgressDialog(false, label, cancelText));
        if (!mFirmwareProgressDialog)
            return;
        mFirmwareProgressDialog->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        mFirmwareProgressDialog->setRange(0, 100);
        // By default a QProgressDialog resets and closes itself at its maximum. Both are switched
        // off so that it stays until the completed report, even if 100 percent comes earlier.
        mFirmwareProgressDialog->setAutoClose(false);
        mFirmwareProgressDialog->setAutoReset(false);
        // Shows the dialog without the waiting time that Qt otherwise puts before it.
        mFirmwareProgressDialog->setMinimumDuration(0);
    }
    if (args.mPercent >= 0) {
        // A device reporting beyond its range must not stall the bar outside it.
        mFirmwareProgressDialog->setValue(std::clamp(args.mPercent, 0, 100));
        mFirmwareProgressDialog->setLabelText(Text(STR_CONFIRM_FIRMWARE_UPGRADE_UPGRADING) + args.mFirmwareName);
        // The dialog repaints and takes clicks only if events run during the upgrade. It stands
        // before wasCanceled(), so a click on Cancel already counts in this report.
        QCoreApplication::processEvents();
    }
    const bool cancelled = mFirmwareProgressDialog->wasCanceled();
    args.mCancel = cancelled;
    // An error after a cancel is the expected end of it, so it gets its own text instead of the
    // one for a failure.
    if (args.mError)
        SpectrometerWarningBox::Ask(
            Text(cancelled ? STR_CONFIRM_FIRMWARE_UPGRADE_CANCELLED : STR_CONFIRM_FIRMWARE_UPGRADE_FAILED), false);
    // The pointer is cleared along with the dialog, so the next upgrade creates its own and does
    // not touch one that was removed.
    if (args.mCompleted) {
        RemoveProgressDialog();
        mFirmwareProgressDialog = nullptr;
    }
}
