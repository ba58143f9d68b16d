#pragma once

#include "app/shell/SpectrometerAppearance.h"

#include "gui/foundation/ZProgressDialogHelper.h"

#include "base/core/IWorkspace.h"
#include "base/events/ZEventHandlerHost.h"
#include "data/core/ZRunNumber.h"
#include "data/storage/ZDataExport.h"

#include <QMainWindow>

#include <functional>

class ISpectrometerPage;
class ISpectrometerPageOwner;
class OrvekFirmwareUpgradeRequestEventArgs;
class OrvekFirmwareUpgradeStatusEventArgs;
class QFrame;
class QProgressDialog;
class SpectrometerController;
class SpectrometerDisplayTools;
class SpectrometerMainTools;
class SpectrometerPageManager;

// The program's only top-level window and its workspace: holds the page manager between the main
// tool bar and the display area, owns the spectrometer controller, runs the document commands
// with their prompts, checks the spectrometer connection and answers the firmware manager's
// upgrade questions. Created and deleted by the application object. GUI thread only: every
// handler, the firmware ones included, runs there.
class MainWindow : public QMainWindow, public IWorkspace, public ZEventHandlerHost {
    Q_OBJECT
public:
    // How long after an open the saved page comes back, and the connection checks' delays.
    static constexpr int PageRestoreMilliseconds = 250;
    static constexpr int FirstConnectionCheckMilliseconds = 1000;
    static constexpr int ConnectionCheckMilliseconds = 500;

    // The file chooser every document command asks: a path, or empty when the user cancelled.
    // Tests answer in its place.
    enum class FileChoice { Open, Save };
    using FileChooser = std::function<QString(FileChoice choice, QWidget *parent, const QString &caption,
                                              const QString &folder, const QString &filter)>;
    static FileChooser sChooseFile;
    // The connection warning (with or without the wireless button) and the wireless chooser; tests
    // answer in their place.
    static std::function<int(bool chooseButton, const QString &message)> sShowConnectionWarning;
    static std::function<int()> sShowWirelessChooser;
    // The data export's save dialog: the chosen path (empty when cancelled) and, through
    // selectedFilter, the filter the dialog reports as selected. Tests answer in its place.
    using ExportFileChooser = std::function<QString(QWidget *parent, const QString &caption, const QString &folder,
                                                    const QString &filter, QString *selectedFilter)>;
    static ExportFileChooser sChooseExportFile;

    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    ISpectrometerPageOwner *GetPageOwner() const;
    SpectrometerPageManager *GetPageManager() const { return mPageManager; }
    SpectrometerController *GetController() const { return mController; }
    SpectrometerMainTools *GetMainTools() const { return mMainTools; }
    SpectrometerDisplayTools *GetDisplayTools() const { return mDisplayTools; }
    QFrame *GetModalOverlay() const { return mModalOverlay; }
    void ResetPagesForNewDocument();
    // At start the user meets the spectrometer's own page, whatever page a new experiment keeps.
    void ShowStartPage();
    bool AskToSave();
    // The title names the document at path, also when it is the file the window names already.
    void NameAfterFile(const QString &path);
    // The journal dialog's export: the main tool bar's journal export.
    void ExportSnapshots();

    // The data export of the shown page to path, with header lines and the runs' settings beside
    // the data. False without a shown page, when it has nothing to export or the file was not written.
    static bool ExportData(const QString &path, bool commaSeparated);
    // The runs' stored settings as the export writes them beside the data; false (context
    // untouched) without elements or for an unknown page kind.
    static bool BuildExportContext(ISpectrometerPage *page, int columnsPerRun, const ZDataExportElements &elements,
                                   ZDataExportContextData &context);
    // The file the export writes for the name chosen and the filter the dialog reports (empty when
    // it reports none), and whether it is comma-separated.
    static QString ExportPathForChoice(const QString &chosen, const QString &selectedFilter, bool &commaSeparated);

    // Whether the connection check is waiting to run.
    bool IsConnectionCheckPending() const { return mConnectionCheckTimer != -1; }
    // Whether an opened document's page is still to be restored.
    bool IsPageRestorePending() const { return mPageRestoreTimer != -1; }

    // The firmware manager's events.
    void OnFirmwareUpgradeRequest(OrvekFirmwareUpgradeRequestEventArgs &args);
    void OnFirmwareUpgradeStatus(OrvekFirmwareUpgradeStatusEventArgs &args);
    QProgressDialog *GetFirmwareProgressDialog() const { return mFirmwareProgressDialog; }

    // IWorkspace
    void Save(QDomElement &element) override;
    void Open(QDomElement &element) override;
    void TaskStarted(ZProgressTask *task) override;
    void TaskCompleted(ZProgressTask *task) override;
    void TaskUpdated(ZProgressTask *task) override;
    QWidget *GetProgressDialog(bool opening, QString &label, QString &cancelText) override;
    void RemoveProgressDialog() override;
    void ShowModalOverlay() override;
    void HideModalOverlay() override;
    bool IsOpeningDocument() override;
    bool GetColorAppearance() override { return mColorAppearance; }
    void ResetForNewDocument() override;
    void BeforeResetSubSystems() override;
    void AfterResetSubSystems() override;

public slots:
    void SlotNewExperiment();
    void SlotOpenExperiment();
    bool SlotSaveExperiment();
    bool SlotSaveAsExperiment();
    bool SlotExportExperimentData();
    void QuitExperiment();
    void SlotUpdateColorAppearance(bool flag);
    void SlotShowConnectionWarning();
    void SlotRecordRequested();
    void SlotRecordingStarted(ZData::ZRunNumber run);
    void SlotRecordingStopped(ZData::ZRunNumber run);

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    void SelectControllerPage();
    void RestorePageAfterOpen();
    void SetRecording(bool recording, ZData::ZRunNumber run);
    void StartConnectionCheck(int milliseconds);
    void CheckConnection();
    void ShowSpectrometerNotFoundWarning();
    void ShowSpectrometerMismatchWarning();
    QString BuildConnectionMessage(unsigned id) const;
    int RunConnectionWarning(bool chooseButton, const QString &message);
    QString ChooseFile(FileChoice choice, unsigned caption);
    // Saves under path and names the window after it; a failed save leaves the window's name and
    // the modified mark as they were.
    bool SaveTo(const QString &path);

    SpectrometerPageManager *mPageManager = nullptr;  // child
    SpectrometerController *mController = nullptr;    // owned: deleted by the destructor
    SpectrometerMainTools *mMainTools = nullptr;      // child
    SpectrometerDisplayTools *mDisplayTools = nullptr;  // child
    ZProgressDialogHelper mProgressHelper;
    QProgressDialog *mFirmwareProgressDialog = nullptr;  // the progress helper's
    SpectrometerAppearance mAppearance;
    QFrame *mModalOverlay = nullptr;  // child
    int mConnectionCheckTimer = -1;
    int mPageRestoreTimer = -1;
    bool mForcedConnectionCheck = false;
    bool mColorAppearance = false;
    Qt::GestureType mSwipeGestureType = Qt::CustomGesture;
    bool mConnectionWarningShown = false;
    bool mQuitting = false;
};
