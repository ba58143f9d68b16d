#pragma once

#include "app/pages/SpectrometerTypes.h"

#include <QFrame>
#include <QPixmap>
#include <QPointer>
#include <QPropertyAnimation>
#include <QRect>

#include <functional>

class MainWindow;
class QAction;
class QButtonGroup;
class QLabel;
class QToolButton;
class SpectrometerPageManager;
class ZMenu;
class ZToolButton;

// The tool bar along the top of the main window: the document menu, the four page buttons, the
// connection status (a warning or a connected icon that slide in and out of one place) and the
// journal, share and info buttons. Created once by the main window, which owns it as its Qt child
// and receives the document commands. GUI thread.
class SpectrometerMainTools : public QFrame {
    Q_OBJECT
public:
    static constexpr int SlideMilliseconds = 250;

    SpectrometerMainTools(MainWindow *mainWindow, SpectrometerPageManager *pageManager);
    ~SpectrometerMainTools() override;

    void CheckPageButton(int page);
    void SetDocumentButtonEnabled(bool enabled);
    // Disabled: every page button but the checked one, and the share button.
    void SetPageButtonsEnabled(bool enabled);
    void RefreshSnapshotCount();
    void ResetJournal();

    // For the window's own checks and its tests.
    QToolButton *GetPageButton(int page) const;
    QToolButton *GetDocumentButton() const;
    QToolButton *GetShareButton() const;
    ZToolButton *GetInfoButton() const { return mInfoButton; }
    ZToolButton *GetJournalButton() const { return mJournalButton; }
    ZToolButton *GetSnapshotButton() const { return mSnapshotButton; }
    QToolButton *GetWarningButton() const { return mWarningButton; }
    QToolButton *GetConnectedButton() const { return mConnectedButton; }
    QFrame *GetStatusPlace() const { return mStatusPlace; }
    QFrame *GetConcentrationAndTimeFrame() const { return mConcentrationAndTimeFrame; }
    QLabel *GetWavelengthMark(int which) const { return which == 0 ? mConcentrationMark : mTimeMark; }
    QLabel *GetCountBadge() const { return mCountBadge; }
    QPropertyAnimation *GetSlideAnimation() const { return mSlideAnimation; }
    // Once an Open has ended: a spectrometer let go while the document was read and not taken up
    // again now slides its mark away.
    void SettleConnectionMark();
    QList<QAction *> GetDocumentActions() const;
    QAction *GetHelpAction() const { return mHelpAction; }
    QAction *GetLanguageAction() const { return mLanguageAction; }
    QAction *GetAboutAction() const { return mAboutAction; }
    QAction *GetExportDataAction() const { return mExportDataAction; }

    // The online help page SlotHelp opens.
    static const char *const HelpAddress;

    // ---- the journal ----
    // The size of every snapshot picture.
    static constexpr int SnapshotWidth = 1024;
    static constexpr int SnapshotHeight = 768;
    // The shown page's display drawn at the snapshot size, its scene given its own size back after;
    // a null pixmap without page owner, shown page or display.
    static QPixmap GrabPageImage();
    // The lines under a snapshot: the runs' names and settings, joined by "<br>".
    static QString BuildSnapshotAnnotation();
    static QString FormatDoubleParameter(const QString &format, const QString &label, double value, const QString &unit);
    static QString FormatIntegerParameter(const QString &format, const QString &label, int value, const QString &unit);
    // The whole journal as one HTML page with the pictures inline, written all or nothing. False
    // (and the old file kept) when it could not be written.
    static bool WriteJournalHtml(const QString &path);
    // The HTML of the journal's first count snapshots; an annotation goes in as text, its line
    // breaks kept, so nothing stored in a document can add markup to the page.
    static QByteArray BuildJournalHtml(int count);

    // The journal export's save dialog (empty when cancelled); tests answer in its place.
    static std::function<QString(const QString &caption, const QString &folder, const QString &filter)> sChooseHtmlFile;
    // Runs the journal dialog; tests answer in its place.
    static std::function<void(SpectrometerMainTools *tools)> sShowJournal;

signals:
    void SignalShowConnectionWarning();

public slots:
    void SlotPageTriggered(int pageType);
    void SlotPageTabChanged();
    void SlotSolutionRunSelected(SpectrometerTypes::SolutionRunNumber solnRunNumber);
    void SlotSolutionRunWavelengthDefined(ZData::ZRunNumber solnRunNumber);
    void SlotSnapshotDeleted(int index);
    void SlotUpdateSnapshotCount();
    void SlotExportSnapshots();
    void SlotShowJournal();
    void SlideOffAnimationFinished();
    void SlideOnAnimationFinished();

    void SlotSpectrometerConnected();
    void SlotSpectrometerDisconnected(bool hadConnection);
    void SlotShowPickLanguageDialog();
    void SlotShowAboutDialog();
    void SlotShowAboutHardwareDialog();
    void SlotAboutToShowShareMenu();
    void SlotHelp();

protected slots:
    void SlotTakeSnapshot();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    ZToolButton *CreatePageButton(const QString &icon, const QString &text, const QString &toolTip, int iconSize);
    QFrame *CreateButtonFrame(const QString &name, std::initializer_list<QWidget *> buttons);
    QToolButton *CreateStatusButton(const QString &icon, const QString &toolTip, int iconSize);
    void UpdateWavelengthMarks(ZData::ZRunNumber run);
    void StartSlide(QToolButton *button, const QRect &rectangle, bool off, void (SpectrometerMainTools::*slot)());
    bool IsSpectrometerReady() const;

    MainWindow *mMainWindow = nullptr;                 // our parent
    SpectrometerPageManager *mPageManager = nullptr;  // the window's; not owned
    QAction *mNewAction = nullptr;
    QAction *mOpenAction = nullptr;
    QAction *mSaveAction = nullptr;
    QAction *mSaveAsAction = nullptr;
    QAction *mQuitAction = nullptr;
    QAction *mAboutAction = nullptr;
    QAction *mLanguageAction = nullptr;
    QAction *mExportDataAction = nullptr;
    QAction *mHelpAction = nullptr;
    ZToolButton *mTimeButton = nullptr;
    ZToolButton *mConcentrationButton = nullptr;
    ZToolButton *mSolutionButton = nullptr;
    ZToolButton *mLightButton = nullptr;
    ZToolButton *mDocumentButton = nullptr;
    ZToolButton *mJournalButton = nullptr;
    ZToolButton *mSnapshotButton = nullptr;
    ZToolButton *mShareButton = nullptr;
    ZToolButton *mInfoButton = nullptr;
    ZMenu *mDocumentMenu = nullptr;  // parentless: deleted by the destructor
    QButtonGroup *mPageButtonGroup = nullptr;
    QFrame *mConcentrationAndTimeFrame = nullptr;
    QLabel *mConcentrationMark = nullptr;
    QLabel *mTimeMark = nullptr;
    QFrame *mStatusPlace = nullptr;
    QToolButton *mWarningButton = nullptr;
    QToolButton *mConnectedButton = nullptr;
    QLabel *mCountBadge = nullptr;
    int mSnapshotCount = 0;
    int mFirstTabTimer = 0;
    QPointer<QPropertyAnimation> mSlideAnimation;  // deletes itself when stopped
    bool mDisconnectWhileOpening = false;
};
