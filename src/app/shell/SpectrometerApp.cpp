/*
 * Starts the program and takes it down in named steps, and carries its documents in and out. The
 * constructor settles names, folders and the command line; Initialize then brings up language,
 * appearance, engines, texts, window and document manager in an order where later steps build on
 * earlier ones, and Shutdown ends them. Opening, saving and creating go through the document
 * manager, and the current file path is changed after the outcome is known. A file from the
 * command line and one from a file-open event take the same path through OpenRequestedFile. The
 * controller belongs to the main window, so the getters that use it cope with its absence.
 */
#include "app/shell/SpectrometerApp.h"

#include "app/shell/MainWindow.h"

#include "app/controller/SpectrometerController.h"
#include "app/document/SpectrometerDocument.h"
#include "app/document/SpectrometerDocumentManager.h"
#include "app/document/SpectrometerNameSpaceFactory.h"

#include "documents/FileException.h"
#include "calculator/expressions/ICalculationManager.h"
#include "experimentcontrol/ZExperimentControl.h"
#include "firmware/OrvekFirmwareMgr.h"
#include "gui/foundation/ZUndoStack.h"
#include "gui/graph/ZDataSelectorGraphicsItem.h"
#include "hardware/core/OrvekHardware.h"
#include "hardware/interfaces/IInterface.h"
#include "hwresource/DatasheetManager.h"
#include "hwresource/ZHWResourceInfo.h"
#include "data/bundles/ZQuickCalcAdapter.h"
#include "data/core/IDataParameterControl.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/IRepository.h"
#include "data/core/ZDataToken.h"
#include "data/measurements/IDataSource.h"

#include "base/core/ProgressCancelException.h"
#include "base/locale/ZLocaleSettings.h"
#include "base/locale/ZNumberFormatter.h"
#include "base/locale/ZResourceManager.h"
#include "base/module/ZModuleInstance.h"
#include "base/module/ZSettings.h"
#include "base/module/ZSystemFolders.h"
#include "base/strings/QStringHelper.h"
#include "base/threads/ThreadWithMessageQueue.h"
#include "base/threads/_ThreadWithMessageQueueQT.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QFont>
#include <QMessageBox>
#include <QQmlEngine>
#include <QScreen>
#include <QStandardPaths>
#include <QTextStream>
#include <QTimerEvent>

#include <cerrno>
#include <cstring>

const char *const SpectrometerApp::ProgramVersion = PRISM_VERSION;  // project() in CMakeLists.txt
std::function<bool(const QString &)> SpectrometerApp::sStepHook;

namespace {

constexpr unsigned STR_ERROR_DIALOG_TITLE = 11091;
constexpr unsigned STR_ERROR_FILE_DAMAGED = 11240;
// This text and the one for a failed save are filled with the file's path first and the reason
// second.
constexpr unsigned STR_ERROR_FILE_NOT_OPENED_FORMAT = 11242;
constexpr unsigned STR_ERROR_FILE_NOT_SAVED_FORMAT = 11243;
constexpr unsigned STR_FILE_REASON_NOT_FOUND = 11244;
constexpr unsigned STR_FILE_REASON_FOLDER = 11245;
constexpr unsigned STR_FILE_REASON_DAMAGED = 11246;
constexpr unsigned STR_FILE_REASON_NOT_READABLE = 11247;
constexpr unsigned STR_FILE_REASON_WRONG_SUFFIX = 11248;
constexpr unsigned STR_FILE_REASON_FOLDER_MISSING = 11249;
constexpr unsigned STR_FILE_REASON_FOLDER_NOT_WRITABLE = 11250;
constexpr unsigned STR_FILE_REASON_DISK_FULL = 11251;
constexpr unsigned STR_FILE_REASON_NOT_WRITTEN = 11252;
constexpr unsigned STR_FILE_REASON_NOT_WRITABLE = 11257;
const QString StyleSheetResource = QStringLiteral(":/Resources/SpectrometerStyleSheet.css");

}  // namespace

// Settles what can be known before anything is started: names, folders and the wishes on the
// command line. The engines, the window and the document manager wait for Initialize, so nothing
// here may use them.
SpectrometerApp::SpectrometerApp(int &argc, char **argv) : QApplication(argc, argv) {
    mQmlEngine = new QQmlEngine(this);
    setOrganizationDomain(QStringLiteral("com.orvek-scientific"));
    setOrganizationName(QStringLiteral("ORVEK scientific"));
    setApplicationName(QStringLiteral("Prismalytica"));
    // Must come before the folder below is worked out, which reads the module name back.
    ZModuleInstance::SetModuleName(QStringLiteral("Prismalytica"));
    // All-users folders are not writable on Linux: the per-user application data folder serves. It
    // is the log's folder too, inside the organisation's folder that also holds the staging folders.
    const QDir commonDir(ZSystemFolders::GetMakerApplicationPath(ZModuleInstance::GetModuleName()));
    ZModuleInstance::SetCommonAppPath(commonDir);
    if (!commonDir.exists())
        QDir().mkpath(commonDir.absolutePath());
    ZModuleInstance::SetResourcePath(QDir(QStringLiteral(":/Resources")));
    ZModuleInstance::SetCommonResourcePath(applicationDirPath() + QStringLiteral("/../Resources"));
    if (argc > 1) {
        const CommandLine line = ParseCommandLine(arguments());
        mShowStringIDs = line.showStringIDs;
        mLanguageCode = line.languageCode;
        mFileToOpen = line.fileToOpen;
        for (const QString &ignored : std::as_const(line.ignoredFiles)) {
            // Either way the program starts as if the file had not been named; the log is the one
            // place that tells why.
            if (!QFileInfo::exists(ignored))
                qInfo().noquote() << "SpectrometerApp: the document named on the command line does not exist, ignored:"
                                  << QDir::toNativeSeparators(QFileInfo(ignored).absoluteFilePath());
            else
                qInfo().noquote() << "SpectrometerApp: the file named on the command line is no \".pr\" document, ignored:"
                                  << QDir::toNativeSeparators(QFileInfo(ignored).absoluteFilePath());
        }
        // The timer fires from an event loop and not from here, so the open comes after the
        // start-up that creates the document manager. Without a manager OpenDocument would return
        // false and the request would be lost.
        if (!mFileToOpen.isEmpty())
            mOpenFileTimer = startTimer(1000, Qt::CoarseTimer);
    }
    connect(this, &QGuiApplication::applicationStateChanged, this, &SpectrometerApp::SlotApplicationStateChanged);
    connect(this, &SpectrometerApp::StartOpenFileTimer, this, &SpectrometerApp::SlotStartOpenFileTimer,
            Qt::QueuedConnection);
}

// After a Shutdown the window pointer is null and the delete does nothing; it matters when the
// program ends without that step having run.
SpectrometerApp::~SpectrometerApp() {
    delete mMainWindow;
    // Kept from the first start to the last shutdown; freed with the application object, while the
    // GUI thread it serves still runs.
    delete mMessageQueueThread;
}

// Null when there is no application object or when it is of another class, so callers must test
// the result.
SpectrometerApp *SpectrometerApp::Instance() {
    return qobject_cast<SpectrometerApp *>(QCoreApplication::instance());
}

// Sorts the arguments into switches and files by whether ".pr" occurs in them. When several
// existing documents are named the last one wins. For example "-Open:/data/a.pr" yields the file
// "/data/a.pr", while "/data/a.project" also counts as a file name but lands among the ignored
// ones because of its ending.
SpectrometerApp::CommandLine SpectrometerApp::ParseCommandLine(const QStringList &arguments) {
    static const QString openPrefix = QStringLiteral("-open:");
    CommandLine line;
    for (const QString &argument : arguments) {
        if (!argument.toLower().contains(QLatin1String(".pr"))) {
            if (argument == QLatin1String("StringID")) {
                line.showStringIDs = true;
            } else if (argument.contains(QLatin1String("lang-"))) {
                // The code is what follows the last "lang-" and must be three characters long:
                // "lang-abc" gives "abc", while "lang-ab" is passed over and leaves the choice to
                // the saved setting.
                const QString code = argument.mid(argument.lastIndexOf(QLatin1String("lang-")) + 5);
                if (code.size() == 3)
                    line.languageCode = code;
            }
            continue;
        }
        // Only a leading "-Open:" (any case) is a request; elsewhere it is part of the path.
        QString path = argument;
        if (path.startsWith(openPrefix, Qt::CaseInsensitive))
            path = path.mid(openPrefix.size());
        // A folder or an unreadable file is opened all the same: the open then says what is wrong.
        if (path.endsWith(QLatin1String(".pr"), Qt::CaseInsensitive) && QFileInfo::exists(path))
            line.fileToOpen = path;
        else
            line.ignoredFiles << path;
    }
    return line;
}

QStringList SpectrometerApp::StartupSteps() {
    return {QStringLiteral("AdoptGuiThread"),      QStringLiteral("ReadLanguageSetting"),
            QStringLiteral("ZLocaleSettings::Initialize"), QStringLiteral("DetermineScaleFactor"),
            QStringLiteral("LoadStyleSheet"),      QStringLiteral("SetApplicationFont"),
            QStringLiteral("ZUndoStack::InitInstance"), QStringLiteral("setApplicationVersion"),
            QStringLiteral("SpectrometerNameSpaceFactory::CreateInstance"),
            QStringLiteral("DatasheetManager::SummarizeSensors"), QStringLiteral("OrvekHardware::Start"),
            QStringLiteral("ZData::StartRepository"), QStringLiteral("ZCalcParserLib::StartCalculationManager"),
            QStringLiteral("ZExperimentControl::Startup"),
            QStringLiteral("LoadLanguageResources"), QStringLiteral("CreateMainWindow"),
            QStringLiteral("CreateDocumentManager"), QStringLiteral("ZAppDocumentManager::Initialize"),
            QStringLiteral("ShowMainWindow")};
}

// The names, in order, that Shutdown hands to RunStep. The list is kept by hand: a step added,
// renamed or moved there must be changed here too.
QStringList SpectrometerApp::ShutdownSteps() {
    return {QStringLiteral("DeleteMainWindow"),          QStringLiteral("DeleteQmlEngine"),
            QStringLiteral("ZExperimentControl::StopActivity"), QStringLiteral("ZExperimentControl::Shutdown"),
            QStringLiteral("OrvekHardware::Stop"),       QStringLiteral("OrvekFirmwareMgr::ExitInstance"),
            QStringLiteral("ZCalcParserLib::StopCalculationManager"),
            QStringLiteral("ZData::StopRepository"),     QStringLiteral("DeleteDocumentManager"),
            QStringLiteral("ZUndoStack::ExitInstance")};
}

// The hook sees each name before its step and can skip the step by returning false; without a hook
// the step runs. A skipped step leaves its members as they were, which is why later steps test the
// window and the document manager before they use them.
void SpectrometerApp::RunStep(const QString &step, const std::function<void()> &run) {
    if (sStepHook && !sStepHook(step))
        return;
    run();
}

// The order matters. The locale must be known before the style sheet and font are chosen, the
// repository must run before the language texts are put into it, and the texts and layout
// direction must be in place before the window builds its controls. The document manager comes
// after the window, which it is given.
int SpectrometerApp::Initialize() {
    // Lets a second start after a shutdown react to a quit signal again; otherwise
    // SlotQuitRequested would skip the closing.
    mQuitRequested = false;
    RunStep(QStringLiteral("AdoptGuiThread"), [this] {
        // Lives with the application object: a second start (after a shutdown) keeps the one it has.
        if (mMessageQueueThread)
            return;
        mMessageQueueThread = new ThreadWithMessageQueue;
        mMessageQueueThread->Get()->AdoptThread(thread());
    });
    RunStep(QStringLiteral("ReadLanguageSetting"), [this] {
        ZSettings settings(QSettings::UserScope);
        // A language from the command line takes precedence; the saved one fills in when there was
        // none.
        if (mLanguageCode.isEmpty())
            mLanguageCode = settings.value(QStringLiteral("Language"), QString()).toString();
    });
    // The code may still be empty here. LoadLanguageResources then takes the abbreviation the
    // locale settings report and initializes them once more with it.
    RunStep(QStringLiteral("ZLocaleSettings::Initialize"),
            [this] { ZLocaleSettings::sLocaleSettingsInstance.Initialize(mLanguageCode, true); });
    RunStep(QStringLiteral("DetermineScaleFactor"), [this] { DetermineScaleFactor(); });
    RunStep(QStringLiteral("LoadStyleSheet"), [this] { LoadStyleSheet(); });
    RunStep(QStringLiteral("SetApplicationFont"), [this] { SetApplicationFont(); });
    RunStep(QStringLiteral("ZUndoStack::InitInstance"), [] { ZUndoStack::InitInstance(false); });
    // Passes the version through the parser so that it is set as four plain numbers.
    RunStep(QStringLiteral("setApplicationVersion"),
            [] { setApplicationVersion(FormatFullVersion(ParseVersion(QString::fromLatin1(ProgramVersion)))); });
    RunStep(QStringLiteral("SpectrometerNameSpaceFactory::CreateInstance"), [] { SpectrometerNameSpaceFactory::CreateInstance(); });
    RunStep(QStringLiteral("DatasheetManager::SummarizeSensors"), [] { DatasheetManager::instance()->SummarizeSensors(); });
    // Timer mode: the hardware layer polls on this thread's timers.
    RunStep(QStringLiteral("OrvekHardware::Start"), [] { OrvekHardware::Start(true); });
    RunStep(QStringLiteral("ZData::StartRepository"), [] { ZData::StartRepository(); });
    // Only the reset puts the standard functions into the new calculator's parser.
    RunStep(QStringLiteral("ZCalcParserLib::StartCalculationManager"), [] {
        ZCalcParserLib::StartCalculationManager();
        ZCalcParserLib::CalculationManager()->Reset();
    });
    RunStep(QStringLiteral("ZExperimentControl::Startup"), [] { ZExperimentControl::Instance()->Startup(); });
    // Placed after the repository and the parameter control have been started, because it writes
    // names into both, and before the window, whose controls read their texts as they are built.
    RunStep(QStringLiteral("LoadLanguageResources"), [this] { LoadLanguageResources(); });
    // Empty texts keep the selectors' unit and measurement zones and in-place editing off.
    RunStep(QStringLiteral("SetDataSelectorTexts"), [] {
        const QString choose = QStringLiteral("!Choose!");
        ZDataSelectorGraphicsItem::kDefualtMeasurementPickerString = choose;
        ZDataSelectorGraphicsItem::kDefualtRunPickerString = choose;
        ZDataSelectorGraphicsItem::kDelimitedUnitFormatString = choose;
    });
    // The window's constructor creates the controller and registers it here.
    RunStep(QStringLiteral("CreateMainWindow"), [this] { mMainWindow = new MainWindow; });
    RunStep(QStringLiteral("CreateDocumentManager"), [this] {
        mDocumentManager = std::make_unique<SpectrometerDocumentManager>(false, false, mMainWindow);
        // Connected before the Initialize step below, so that a document created during it already
        // reaches the slot.
        connect(mDocumentManager.get(), &ZAppDocumentManager::DocumentCreated, this, &SpectrometerApp::SlotDocumentCreated);
    });
    RunStep(QStringLiteral("ZAppDocumentManager::Initialize"), [this] {
        if (mDocumentManager)
            mDocumentManager->Initialize();
    });
    RunStep(QStringLiteral("ShowMainWindow"), [this] {
        // The page is chosen before the window is shown, so the window does not first appear with
        // another one.
        if (auto *window = qobject_cast<MainWindow *>(mMainWindow))
            window->ShowStartPage();
        if (mMainWindow)
            mMainWindow->show();
    });
    return 0;
}

// The window goes first, while the engines that it and its controller work with are still running.
// Activity of the experiment control is stopped before the control itself and before the hardware.
// The undo stack, set up early in Initialize, is released last.
void SpectrometerApp::Shutdown() {
    RunStep(QStringLiteral("DeleteMainWindow"), [this] {
        delete mMainWindow;
        mMainWindow = nullptr;
    });
    // The engine is a child of the application object. Deleting it here takes it off the list of
    // children, so it is not deleted a second time with the application.
    RunStep(QStringLiteral("DeleteQmlEngine"), [this] {
        delete mQmlEngine;
        mQmlEngine = nullptr;
    });
    RunStep(QStringLiteral("ZExperimentControl::StopActivity"), [] { ZExperimentControl::Instance()->StopActivity(); });
    RunStep(QStringLiteral("ZExperimentControl::Shutdown"), [] { ZExperimentControl::Instance()->Shutdown(); });
    RunStep(QStringLiteral("OrvekHardware::Stop"), [] { OrvekHardware::Stop(); });
    RunStep(QStringLiteral("OrvekFirmwareMgr::ExitInstance"), [] { OrvekFirmwareMgr::ExitInstance(); });
    RunStep(QStringLiteral("ZCalcParserLib::StopCalculationManager"), [] { ZCalcParserLib::StopCalculationManager(); });
    RunStep(QStringLiteral("ZData::StopRepository"), [] { ZData::StopRepository(); });
    RunStep(QStringLiteral("DeleteDocumentManager"), [this] { mDocumentManager.reset(); });
    RunStep(QStringLiteral("ZUndoStack::ExitInstance"), [] { ZUndoStack::ExitInstance(); });
}

// Returns true when the document is on screen. A cancelled open is silent, a FileException is
// shown to the user, and an exception of another kind passes on to the caller. The window's title
// is not touched: the caller names the window after a true result, as OpenRequestedFile does.
bool SpectrometerApp::OpenDocument(const QString &path) {
    if (!mDocumentManager)
        return false;
    bool opened = false;
    try {
        opened = mDocumentManager->OpenDocument(path);
        // A document of an older program names its calculations' data sets differently and
        // keeps no number formats.
        SpectrometerDocument *document = mDocumentManager->GetCurrentSpectrometerDocument();
        // The missing program version is taken as the mark of such an old document. One that
        // states its version keeps its own names and number formats.
        if (opened && document && document->GetAppVersion().isEmpty() && mController) {
            mController->UpdateLegacyRunNames();
            mController->ApplyDefaultNumberFormats(true);
        }
    } catch (const ProgressCancelException &) {
        opened = false;
    } catch (const FileException &e) {
        ShowFileMessage(FileErrorText(path, e, false));
        opened = false;
    }
    // A refused open keeps the experiment on screen, and with it its file; only one the open had
    // already reset is no longer that file's.
    if (opened)
        mDocumentManager->SetCurrentFilePath(path);
    else if (mDocumentManager->IsResetByLastOpen())
        mDocumentManager->SetCurrentFilePath(QString());
    return opened;
}

// Handles cancel and file errors as OpenDocument does. When the manager returns false without
// throwing, no message is shown here, so the return value is the caller's one sign of the failure.
bool SpectrometerApp::SaveDocument(const QString &path) {
    if (!mDocumentManager)
        return false;
    bool saved = false;
    try {
        saved = mDocumentManager->SaveDocument(path);
    } catch (const ProgressCancelException &) {
        saved = false;
    } catch (const FileException &e) {
        ShowFileMessage(FileErrorText(path, e, true));
        saved = false;
    }
    // A failed save leaves the experiment the file it was: the next Save aims where the last
    // good one went, or asks for a name when there was none.
    if (saved)
        mDocumentManager->SetCurrentFilePath(path);
    return saved;
}

// The path is cleared after the manager has made the document, so the next save asks for a name
// instead of writing over the previous file. The pages are reset last, when the new document is in
// place.
void SpectrometerApp::NewDocument() {
    if (!mDocumentManager)
        return;
    mDocumentManager->NewDocument();
    mDocumentManager->SetCurrentFilePath(QString());
    if (auto *window = qobject_cast<MainWindow *>(mMainWindow))
        window->ResetPagesForNewDocument();
}

// For callers with no text of their own for code 0: the file is then reported as damaged.
void SpectrometerApp::ShowFileError(int code) {
    ShowFileError(code, STR_ERROR_FILE_DAMAGED);
}

void SpectrometerApp::ShowFileError(int code, unsigned noSystemError) {
    // Code 0 is a fault of the file itself, where the system's text would read "Success".
    ShowFileMessage(code == 0 ? ZResourceManager::sInstance.LoadStringResource(noSystemError)
                              : QString::fromLocal8Bit(std::strerror(code)));
}

// Logs before it asks for attention: the message box blocks until the user closes it, and the log
// entry should not wait for that. The box runs its own event loop, so timers and events are still
// handled meanwhile.
void SpectrometerApp::ShowFileMessage(const QString &text) {
    qWarning().noquote() << "SpectrometerApp:" << text;
    QMessageBox::critical(mMainWindow, ZResourceManager::sInstance.LoadStringResource(STR_ERROR_DIALOG_TITLE), text,
                          QMessageBox::Ok, QMessageBox::NoButton);
}

// Builds the message for a failed open or save; the first test that fits decides the reason, so
// the order of the tests is part of the result. An example: saving into a folder that has been
// removed reports the missing folder, whatever number the error carries, unless the error is
// NotWritable.
QString SpectrometerApp::FileErrorText(const QString &path, const FileException &error, bool saving) {
    const ZResourceManager &strings = ZResourceManager::sInstance;
    const QFileInfo file(path);
    const QString name = QDir::toNativeSeparators(file.absoluteFilePath());
    const QString folder = QDir::toNativeSeparators(file.absolutePath());
    const QFileInfo folderInfo(file.absolutePath());
    const int code = error.GetCode();
    // The reason is read from the file and its folder as they are now: the error number the zip
    // library kept may be a stale one ("No such file or directory" for an empty file).
    QString reason;
    // Tested first for both directions, since a folder exists and may well be readable, and the
    // later tests would then blame something else.
    if (file.isDir()) {
        reason = strings.LoadStringResource(STR_FILE_REASON_FOLDER);
    } else if (!saving) {
        // What can be seen of the file comes before the error number. Of the system's numbers just
        // those for lack of space, memory or file handles and for a device error are passed on in
        // the system's words; otherwise the error's own reason is used, and without one the file
        // is called damaged.
        if (!file.exists())
            reason = strings.LoadStringResource(STR_FILE_REASON_NOT_FOUND);
        else if (code == FileException::WrongSuffix)
            reason = strings.LoadStringResource(STR_FILE_REASON_WRONG_SUFFIX);
        else if (!file.isReadable())
            reason = strings.LoadStringResource(STR_FILE_REASON_NOT_READABLE);
        else if (code == ENOSPC || code == ENOMEM || code == EMFILE || code == ENFILE || code == EIO)
            reason = QString::fromLocal8Bit(std::strerror(code));
        else if (!error.GetReason().isEmpty())
            reason = error.GetReason();  // what of the file is damaged
        else
            reason = strings.LoadStringResource(STR_FILE_REASON_DAMAGED);
        return strings.LoadStringResource(STR_ERROR_FILE_NOT_OPENED_FORMAT).arg(name, reason);
    } else if (code == FileException::NotWritable) {
        // Decided before the folder is looked at, so that a target which cannot be written is not
        // reported as a problem of its folder.
        reason = strings.LoadStringResource(STR_FILE_REASON_NOT_WRITABLE);
    } else if (!folderInfo.isDir()) {
        reason = strings.LoadStringResource(STR_FILE_REASON_FOLDER_MISSING).arg(folder);
    } else if (code == ENOSPC || code == EDQUOT) {
        // A used-up quota is reported like a full disk.
        reason = strings.LoadStringResource(STR_FILE_REASON_DISK_FULL);
    } else if (code == EACCES || code == EPERM || code == EROFS || code == ENOENT || code == ENOTDIR ||
               !folderInfo.isWritable()) {
        // A folder that exists but takes no new file (read-only, or a system folder such as /proc).
        reason = strings.LoadStringResource(STR_FILE_REASON_FOLDER_NOT_WRITABLE).arg(folder);
    } else if (code != 0) {
        // Other numbers are given in the system's words, for instance a device error while writing
        // into a folder that is there and writable.
        reason = QString::fromLocal8Bit(std::strerror(code));
    } else {
        reason = strings.LoadStringResource(STR_FILE_REASON_NOT_WRITTEN);
    }
    // Reached for a folder in either direction and for failed saves; the other failed opens have
    // returned above.
    return strings.LoadStringResource(saving ? STR_ERROR_FILE_NOT_SAVED_FORMAT : STR_ERROR_FILE_NOT_OPENED_FORMAT)
        .arg(name, reason);
}

IDataParameterHelper *SpectrometerApp::GetDataParameterHelper() const {
    return mController;
}

ISpectrometerController *SpectrometerApp::GetSpectrometerController() const {
    return mController;
}

Quorv::ISpectrometerSettings *SpectrometerApp::GetSpectrometerSettings() const {
    return mController ? mController->GetSpectrometerSettings() : nullptr;
}

unsigned SpectrometerApp::GetTimeSettingsID() const {
    return mController ? mController->GetExperimentSettingsID(2) : 0;
}

// Both limits are filled in even without a controller; the false result then tells the caller that
// 350 to 1000 is a default and not read from an instrument. With a controller the wide-range
// interface gives 175 to 1040 and pays no heed to shortRange. Other interfaces give 350 to 800
// when shortRange is set and 350 to 1000 when it is not.
bool SpectrometerApp::GetWavelengthRange(bool shortRange, double &minimum, double &maximum) const {
    // The wide-range instrument reads from the near ultraviolet into the infrared.
    constexpr int kWideRangeInterfaceType = 27;
    minimum = 350;
    maximum = 1000;
    if (!mController)
        return false;
    if (mController->GetConnectedInterfaceType() == kWideRangeInterfaceType) {
        minimum = 175;
        maximum = 1040;
    } else if (shortRange) {
        maximum = 800;
    }
    return true;
}

// Does nothing while there is no controller, so early changes from controls neither fail nor mark
// the experiment.
void SpectrometerApp::SetExperimentModified() {
    if (mController)
        mController->SetExperimentChanged();
}

bool SpectrometerApp::IsOpeningDocument() const {
    return mDocumentManager && mDocumentManager->IsOpening();
}

bool SpectrometerApp::IsOpeningDocumentInOtherLanguage() const {
    if (!IsOpeningDocument())
        return false;
    // No test of the manager is needed: IsOpeningDocument is true only when there is one. The
    // document may still be null at this stage of an open.
    const SpectrometerDocument *document = mDocumentManager->GetCurrentSpectrometerDocument();
    return document && document->IsOpeningInOtherLanguage();
}

void SpectrometerApp::OpenRequestedFile() {
    // The window names the file only once it is open: a refused one keeps the experiment and its name.
    if (OpenDocument(mFileToOpen)) {
        if (auto *window = qobject_cast<MainWindow *>(mMainWindow))
            window->NameAfterFile(mFileToOpen);
    }
    // Cleared after a refused open too: a request is tried once.
    mFileToOpen.clear();
}

// A file-open event is acted on at once, without the delay used for the command line, and is still
// handed to the base class afterwards.
bool SpectrometerApp::event(QEvent *event) {
    if (event->type() == QEvent::FileOpen) {
        mFileToOpen = static_cast<QFileOpenEvent *>(event)->file();
        OpenRequestedFile();
    }
    return QApplication::event(event);
}

void SpectrometerApp::timerEvent(QTimerEvent *event) {
    if (mOpenFileTimer && event->timerId() == mOpenFileTimer) {
        // Stopped before the open, because an open may show a message box with its own event loop.
        // A timer still running would fire there and start the same open again. Zero means that no
        // timer is running.
        killTimer(mOpenFileTimer);
        mOpenFileTimer = 0;
        OpenRequestedFile();
        return;
    }
    QApplication::timerEvent(event);
}

void SpectrometerApp::SlotApplicationStateChanged(Qt::ApplicationState) {
    // Nothing fills a pending URL on this platform: documents come through the command line and
    // file-open events.
}

void SpectrometerApp::SlotStartOpenFileTimer() {}

void SpectrometerApp::SlotQuitRequested(int signalNumber) {
    qInfo() << "SpectrometerApp: quit requested by signal" << signalNumber;
    // Nobody may be there to answer (a logout, a closed terminal): nothing is asked, unsaved
    // changes are given up and the log says so, and every event loop ends, a dialog's too. A loop
    // started while these unwind ends at once: Qt refuses new loops until the main one has ended.
    if (!mQuitRequested) {
        // Set before the window is closed, so that a second signal arriving meanwhile does not
        // discard and close again.
        mQuitRequested = true;
        const QString path = mDocumentManager ? mDocumentManager->GetCurrentFilePath() : QString();
        const QString document = path.isEmpty() ? QStringLiteral("the untitled experiment") : path;
        if (mController && mController->IsExperimentChanged()) {
            qWarning().noquote() << QStringLiteral("SpectrometerApp: quit by signal %1 without saving: the unsaved "
                                                   "changes of %2 are discarded")
                                        .arg(signalNumber)
                                        .arg(document);
            // Cleared after the log entry, which depends on the mark, and before the window
            // closes, which would otherwise find changes to ask about.
            mController->ClearExperimentChanged();
        } else {
            qInfo().noquote() << QStringLiteral("SpectrometerApp: quit by signal %1: %2 has no unsaved changes")
                                     .arg(signalNumber)
                                     .arg(document);
        }
        // Closes as Quit does (a recording stops), asking nothing now.
        if (mMainWindow)
            mMainWindow->close();
    }
    // Runs for repeated signals too, not just the first.
    QCoreApplication::exit(0);
}

void SpectrometerApp::SlotDocumentCreated(const QString &, const QString &, const QDateTime &) {
    if (auto *window = qobject_cast<MainWindow *>(mMainWindow))
        window->ResetPagesForNewDocument();
}

// Picks the folder a file dialog starts in: the remembered one, then the standard one for the
// kind, then the documents folder, then the home folder. The first three must exist as folders, so
// a remembered folder on a drive that is no longer mounted is passed over.
QString SpectrometerApp::StartFolder(const QString &remembered, QStandardPaths::StandardLocation kind) {
    if (!remembered.isEmpty() && QFileInfo(remembered).isDir())
        return remembered;
    const QString folder = QStandardPaths::writableLocation(kind);
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        return folder;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

// Reads up to four numbers between the dots and ignores further parts: "3.12.4.7.9" gives 3, 12, 4
// and 7. A part that is not a plain number counts as 0, so "3.2.1-beta" has patch 0. Parts that
// are not there leave the structure's initial values.
SpectrometerApp::VersionInfo SpectrometerApp::ParseVersion(const QString &text) {
    const QStringList parts = text.split(QLatin1Char('.'));
    VersionInfo version;
    int *fields[] = {&version.major, &version.minor, &version.patch, &version.build};
    for (int i = 0; i < 4 && i < parts.size(); ++i)
        *fields[i] = parts[i].toInt(nullptr, 10);
    return version;
}

QString SpectrometerApp::FormatFullVersion(const VersionInfo &version) {
    return QStringLiteral("%1.%2.%3.%4").arg(version.major).arg(version.minor).arg(version.patch).arg(version.build);
}

QString SpectrometerApp::GetVersionString() {
    // Before Initialize (tools, tests) the program's own version stands in for the application's.
    QString text = QCoreApplication::applicationVersion();
    if (text.isEmpty())
        text = QString::fromLatin1(ProgramVersion);
    const VersionInfo version = ParseVersion(text);
    return QStringLiteral("%1.%2.%3").arg(version.major).arg(version.minor).arg(version.patch);
}

void SpectrometerApp::DetermineScaleFactor() {
    if (QScreen *screen = QGuiApplication::primaryScreen())
        qDebug() << "The app's geometry is " << screen->geometry() << ", the app's dpi is "
                 << screen->logicalDotsPerInch();
    qDebug() << "mScaleFactor is " << mScaleFactor;
}

double SpectrometerApp::StyleSheetFontFactor(const QString &language) {
    const QString prefix = language.left(2);
    return prefix == QLatin1String("ch") || prefix == QLatin1String("th") || prefix == QLatin1String("jp") ? 1.5 : 1.333;
}

// Copies the sheet line by line, scaling font sizes and, for right-to-left layouts, turning the
// marked lines round. It works on plain text and not on parsed rules, so the sheet has to keep a
// font size and its value on one line and at most one font size per line to have them all scaled.
QString SpectrometerApp::EditStyleSheet(QTextStream &in, double factor, bool rightToLeft) {
    static const QString fontSize = QStringLiteral("font-size:");
    QString out;
    bool menuPart = false;
    while (true) {
        QString line = in.readLine();
        // Once set, this stays set to the end of the sheet. The menu rules therefore have to come
        // last: each font size after the first "QMenu" is worked out from 12 instead of its own
        // value.
        if (!menuPart && line.contains(QLatin1String("QMenu")))
            menuPart = true;
        const int at = line.indexOf(fontSize);
        if (at >= 0) {
            // The value is the number right after "font-size:"; only it changes, so other numbers
            // on the line ("width:120px") stay as they are.
            int start = at + fontSize.size();
            // Spaces between the colon and the number are allowed, as in "font-size: 9px".
            while (start < line.size() && line.at(start).isSpace())
                ++start;
            int end = start;
            while (end < line.size() && line.at(end).isDigit())
                ++end;
            const QString value = line.mid(start, end - start);
            // With a factor of 1.333, "font-size:9px" becomes 11px before the menu part and 15px
            // inside it, where 12 is the base.
            const int base = menuPart ? 12 : value.toInt(nullptr, 10);
            const QString size = QString::number(int(base * factor));
            // A size given as a word, such as "font-size:large", has no digits and stays as it is.
            // The unit behind the digits is not touched.
            if (!value.isEmpty() && size != value)
                line.replace(start, end - start, size);
        }
        if (line.contains(QLatin1String("PAD_FIX")) && rightToLeft) {
            // A marker on the last line has nothing after it to edit: it is dropped.
            if (in.atEnd())
                break;
            // The marker line is replaced by the line after it, in which "padding-right" becomes
            // "padding-left". That line has passed by the tests above, so a font size on it is not
            // scaled and a "QMenu" on it does not start the menu part. In left-to-right layouts
            // the marker line is copied like the others.
            line = in.readLine();
            line.replace(QLatin1String("right"), QLatin1String("left"));
        }
        // A null line means the end of the text. Blank lines are empty but not null and are kept.
        if (line.isNull())
            break;
        out += line + QLatin1Char('\n');
    }
    return out;
}

void SpectrometerApp::LoadStyleSheet() {
    QFile file(StyleSheetResource);
    // Without the resource the program runs on with Qt's own look.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    QTextStream in(&file);
    // Set explicitly, since the stream would otherwise decode with the codec of the system's
    // locale.
    in.setCodec("UTF-8");
    const ZLocaleSettings &locale = ZLocaleSettings::sLocaleSettingsInstance;
    setStyleSheet(EditStyleSheet(in, StyleSheetFontFactor(locale.GetApplicationLanguageAbbreviation()),
                                 locale.GetApplicationUsesRightToLeftLayout()));
}

// Changes the family and kerning for Arabic; in other languages the default font is set again as
// it was. Like the style sheet, it needs the locale settings to be initialized.
void SpectrometerApp::SetApplicationFont() {
    QFont font = QApplication::font();
    if (ZLocaleSettings::sLocaleSettingsInstance.GetApplicationLanguageAbbreviation().left(2) == QLatin1String("ar")) {
        font.setFamily(QStringLiteral("DejaVu Sans"));
        font.setKerning(false);
    }
    QApplication::setFont(font);
}

// Returns the text for id, with the wavelength number in four of the texts rewritten in
// Arabic-Indic digits when the locale does not use European numerals. These texts must contain
// "405" or "500" in European digits for that; if the number is not found, or for another id, the
// text comes back as loaded.
QString SpectrometerApp::LoadLocalizedStringResource(unsigned id) const {
    QString text = ZResourceManager::sInstance.LoadStringResource(id);
    if (ZLocaleSettings::sLocaleSettingsInstance.GetApplicationUsesEuropeanNumerals())
        return text;
    static const QString indic405 = QString(QChar(0x664)) + QChar(0x660) + QChar(0x665);
    static const QString indic500 = QString(QChar(0x665)) + QChar(0x660) + QChar(0x660);
    switch (id) {
    case 11063:
    case 11068:
        return text.replace(QLatin1String("405"), indic405);
    case 11064:
    case 11067:
        return text.replace(QLatin1String("500"), indic500);
    default:
        return text;
    }
}

// Loads the texts of the chosen language and hands them to the classes that keep their own. The
// loading has to come first, because what follows looks its texts up by number. A later change of
// language does not reach those classes until this has run again.
void SpectrometerApp::LoadLanguageResources() {
    ZLocaleSettings &locale = ZLocaleSettings::sLocaleSettingsInstance;
    ZResourceManager &strings = ZResourceManager::sInstance;
    {
        ZSettings settings(QSettings::UserScope);
        QString language = settings.value(QStringLiteral("Language"), QString()).toString();
        if (language.isEmpty())
            language = locale.GetApplicationLanguageAbbreviation();
        // True when neither the command line nor the setting named a language at start. The
        // setting is read once more, and if it is still empty the locale's own abbreviation is
        // used; the locale is then initialized again with the result.
        if (mLanguageCode.isEmpty()) {
            mLanguageCode = language;
            locale.Initialize(mLanguageCode, true);
        }
    }
    // Set from the "StringID" argument ahead of the loading, so the lookups below already run with
    // it.
    strings.mDebug = mShowStringIDs;
    strings.LoadLanguageResources(QStringLiteral("Prismalytica"));
    strings.LoadCalculatorTokenResources(QStringLiteral("Prismalytica"));
    ZHWResourceInfo::Instance()->Initialize();
    if (SpectrometerNameSpaceFactory *factory = SpectrometerNameSpaceFactory::Instance())
        factory->InitializeNamespaceNames();
    // Goes back to left to right when an earlier start in the same process had switched the
    // direction. It must be settled before the window exists: ReferenceSpectraTool, for one, reads
    // the direction once, in its constructor, to choose its arrow pictures.
    if (locale.GetApplicationUsesRightToLeftLayout())
        QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    else if (QGuiApplication::layoutDirection() == Qt::RightToLeft)
        QGuiApplication::setLayoutDirection(Qt::LeftToRight);

    QStringHelper::mNameUnitsFormat = strings.LoadStringResource(10010);
    QStringHelper::mMLNameUnitsFormat = strings.LoadStringResource(10011);
    // This format is the same in all languages: a unit "s" is shown as "(s)".
    QStringHelper::mDelimitedUnitFormat = QStringLiteral("(%1)");

    // Called before the signs are assigned, so the texts from the resources have the last word.
    ZNumberFormatter::UpdateCurrentLocaleSettings();
    // The same three texts, for positive infinity, negative infinity and not a number, are
    // assigned to members further down; a change of number has to be made in both places.
    ZNumberFormatter::SetNonNumericResultStrings(strings.LoadStringResource(9070), strings.LoadStringResource(9071),
                                                 strings.LoadStringResource(9072));
    ZNumberFormatter::mPositiveSign = strings.LoadStringResource(9054);
    ZNumberFormatter::mNegativeSign = strings.LoadStringResource(9055);
    ZNumberFormatter::mScientificExponentSign = strings.LoadStringResource(9064);
    ZNumberFormatter::mMultiplicationXSign = strings.LoadStringResource(9057);
    ZNumberFormatter::mMultiplicationStarSign = strings.LoadStringResource(9056);
    ZNumberFormatter::mPositiveInfinity = strings.LoadStringResource(9070);
    ZNumberFormatter::mNegativeInfinity = strings.LoadStringResource(9071);
    ZNumberFormatter::mNotANumber = strings.LoadStringResource(9072);
    const bool european = locale.GetApplicationUsesEuropeanNumerals();
    // The two formats that write out a power of ten come in two versions, chosen by the numerals
    // of the locale; the E notation has one for both.
    ZNumberFormatter::mScientificStar10ToTheFormat = strings.LoadStringResource(european ? 9098 : 9105);
    ZNumberFormatter::mScientificX10ToTheFormat = strings.LoadStringResource(european ? 9097 : 9104);
    ZNumberFormatter::mScientificENotationFormat = strings.LoadStringResource(9100);
    ZNumberFormatter::mExponentionSign = strings.LoadStringResource(9060);

    if (ZData::IDataParameterControl *parameters = ZData::RunParameterControl()) {
        using namespace ZData::DataParameter;
        // Each pair ties a run parameter to the number of its name, so another parameter needs
        // just another pair.
        const std::pair<ExperimentUID, unsigned> names[] = {
            {RunNumber, 10000}, {RunName, 10001}, {RunStartTime, 10002}, {RunStopTime, 10003},
            {RecordingStartTime, 10004}, {SampleRates, 10005}, {RecordingMode, 10006}};
        for (const auto &name : names)
            parameters->SetSystemParameterName(name.first, strings.LoadStringResource(name.second));
    }

    ZQuickCalcAdapter::SetQuickCalcFormat(ZData::QuickCalcType::Inverse, strings.LoadStringResource(11111));
    ZQuickCalcAdapter::SetQuickCalcFormat(ZData::QuickCalcType::NaturalLog, strings.LoadStringResource(11112));
    ZQuickCalcAdapter::SetUnitCharsRequiringDelimiter(strings.LoadStringResource(11114));
    ZQuickCalcAdapter::SetUnitDelimiterFormatString(strings.LoadStringResource(11115));

    LocalizeRepositoryNames();
}

// Puts the translated names of time into the repository; without a repository there is nothing to
// name. One text serves as long, short, measurement and generic name, and the symbol has its own.
void SpectrometerApp::LocalizeRepositoryNames() {
    ZData::IRepository *repository = ZData::Repository();
    if (!repository)
        return;
    const QString time = ZResourceManager::sInstance.LoadStringResource(10007);
    const QString symbol = ZResourceManager::sInstance.LoadStringResource(11005);
    repository->SetTimeDefaultLongName(time);
    repository->SetTimeDefaultShortName(time);
    repository->SetTimeDefaultMeasurementName(time);
    repository->SetTimeDefaultGenericName(time);
    repository->SetTimeDefaultSymbolName(symbol);
    const ZDataToken timeToken = repository->GetTimeDataToken();
    // The data source that already stands for time is renamed directly as well, without counting
    // on the new defaults to reach it. It is skipped when the repository finds no source for the
    // token.
    if (ZData::IDataSource *source = repository->GetDataSource(timeToken.GetDataSourceID())) {
        source->SetLongName(time);
        source->SetShortName(time);
        source->SetSymbolName(symbol);
    }
    repository->SetCalculationSetDataSetDefaultName(ZResourceManager::sInstance.LoadStringResource(10091));
}
