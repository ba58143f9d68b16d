#pragma once

#include <QApplication>
#include <QDateTime>
#include <QPointer>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class FileException;
class QTextStream;
class QWidget;
class IDataParameterHelper;
class ISpectrometerController;
class ISpectrometerPageOwner;
class SpectrometerController;
class SpectrometerDocumentManager;
class ThreadWithMessageQueue;
namespace Quorv { class ISpectrometerSettings; }

// The application object: starts and stops every service in a fixed order, reads the command line,
// opens and saves documents with the errors the user sees, and hands out the shared objects (main
// window, QML engine, document manager, controller), each null while it does not exist. Owns the
// document manager and the QML engine (a child). GUI thread only.
class SpectrometerApp : public QApplication {
    Q_OBJECT
public:
    struct VersionInfo {
        int major = 0, minor = 0, patch = 0, build = 0;
        bool operator==(const VersionInfo &other) const {
            return major == other.major && minor == other.minor && patch == other.patch && build == other.build;
        }
    };
    // The program's own version.
    static const char *const ProgramVersion;

    SpectrometerApp(int &argc, char **argv);
    ~SpectrometerApp() override;

    struct CommandLine {
        bool showStringIDs = false;
        QString languageCode;
        QString fileToOpen;  // an existing ".pr" path; the last one named wins
        QStringList ignoredFiles;  // named with ".pr" in them, but missing or of another suffix
    };
    static CommandLine ParseCommandLine(const QStringList &arguments);

    // The running application object; null when the process's application is not this class.
    static SpectrometerApp *Instance();

    // Starts every service; 0 (no step fails).
    int Initialize();
    void Shutdown();
    // The names of the start and stop steps, in order, as Initialize and Shutdown run them.
    static QStringList StartupSteps();
    static QStringList ShutdownSteps();
    // Tests see each step before it runs; a false answer skips the step (a fake took its place).
    static std::function<bool(const QString &step)> sStepHook;

    bool OpenDocument(const QString &path);
    bool SaveDocument(const QString &path);
    void NewDocument();
    // The system's text of an error code; a code of 0 shows the damaged-file text.
    void ShowFileError(int code);
    // What the user reads when an open or save of path failed: the file's name and why.
    static QString FileErrorText(const QString &path, const FileException &error, bool saving);

    QWidget *GetMainWindow() const { return mMainWindow; }
    QQmlEngine *GetQmlEngine() const { return mQmlEngine; }
    SpectrometerDocumentManager *GetDocumentManager() const { return mDocumentManager.get(); }
    // The main window registers its controller here (tests too) and clears it before deleting it.
    void SetController(SpectrometerController *controller) { mController = controller; }
    SpectrometerController *GetController() const { return mController; }
    // The controller as pages reach it; null without one.
    IDataParameterHelper *GetDataParameterHelper() const;
    ISpectrometerController *GetSpectrometerController() const;
    // The connected spectrometer's settings; null without controller or spectrometer.
    Quorv::ISpectrometerSettings *GetSpectrometerSettings() const;
    // The controller's experiment settings of the Time page; 0 without controller.
    unsigned GetTimeSettingsID() const;
    // Marks the open experiment modified; nothing without a controller.
    void SetExperimentModified();
    // The default wavelength range of spectrum axes in nm; false without a controller (350 to 1000).
    // shortRange narrows an ordinary spectrometer to 800 nm.
    bool GetWavelengthRange(bool shortRange, double &minimum, double &maximum) const;
    // The main window's page manager; null until it exists.
    void SetPageOwner(ISpectrometerPageOwner *owner) { mPageOwner = owner; }
    ISpectrometerPageOwner *GetPageOwner() const { return mPageOwner; }
    int GetScaleFactor() const { return mScaleFactor; }
    bool IsOpeningDocument() const;
    // While a document opens: whether it was saved in another interface language.
    bool IsOpeningDocumentInOtherLanguage() const;
    bool IsShowingStringIDs() const { return mShowStringIDs; }
    QString GetLanguageCode() const { return mLanguageCode; }
    QString GetFileToOpen() const { return mFileToOpen; }

    // The folder a file dialog starts in: the one used last while it exists, else the user's
    // folder of that kind (documents, pictures), else the home folder. A fresh account may have
    // none of these folders yet; a folder that does not exist would start the dialog at the root,
    // or make its last name the proposed file name.
    static QString StartFolder(const QString &remembered, QStandardPaths::StandardLocation kind);

    // "major.minor.patch" of the application version (the program's own before Initialize).
    static QString GetVersionString();
    static QString FormatFullVersion(const VersionInfo &version);
    static VersionInfo ParseVersion(const QString &text);

    // Language, style sheet and fonts.
    void DetermineScaleFactor();
    void LoadStyleSheet();
    void SetApplicationFont();
    void LoadLanguageResources();
    void LocalizeRepositoryNames();
    QString LoadLocalizedStringResource(unsigned id) const;
    // 1.5 for languages beginning "ch", "th" or "jp", else 1.333.
    static double StyleSheetFontFactor(const QString &language);
    static QString EditStyleSheet(QTextStream &in, double factor, bool rightToLeft);

signals:
    void StartOpenFileTimer();

public slots:
    void SlotApplicationStateChanged(Qt::ApplicationState state);
    void SlotStartOpenFileTimer();
    void SlotDocumentCreated(const QString &imageSource, const QString &name, const QDateTime &creationDate);
    // A signal asked the program to end (logout, Ctrl+C, a closed terminal): the window closes as
    // with Quit but asks nothing, unsaved changes are discarded (the log says so), and every event
    // loop ends, an open dialog's included.
    void SlotQuitRequested(int signalNumber);

protected:
    bool event(QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    void RunStep(const QString &step, const std::function<void()> &run);
    // A code of 0 shows the string-table text noSystemError.
    void ShowFileError(int code, unsigned noSystemError);
    // The error box of a failed open or save, its text logged too.
    void ShowFileMessage(const QString &text);
    void OpenRequestedFile();

    ThreadWithMessageQueue *mMessageQueueThread = nullptr;  // owned; bound to the GUI thread, lives with this object
    QWidget *mMainWindow = nullptr;
    SpectrometerController *mController = nullptr;  // the main window's
    ISpectrometerPageOwner *mPageOwner = nullptr;    // the main window's
    std::unique_ptr<SpectrometerDocumentManager> mDocumentManager;
    QPointer<QQmlEngine> mQmlEngine;  // child
    int mPendingUrlTimer = -1;
    bool mShowStringIDs = false;
    int mScaleFactor = 1;
    int mOpenFileTimer = 0;
    QString mFileToOpen;
    QString mLanguageCode;
    bool mQuitRequested = false;
};
