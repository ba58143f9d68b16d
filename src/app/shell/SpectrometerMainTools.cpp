/*
 * Builds the window's main tool bar and keeps it in step with the program. Clicks go out to the
 * main window or the page manager, or are handled here; page, run, snapshot and device changes
 * come back in as slots. The missing-wavelength marks follow the selected solution run through
 * UpdateWavelengthMarks(). The connection mark is a pair of overlapping buttons: one slides out,
 * SlideOffAnimationFinished() asks the controller which belongs there, and that one slides in.
 * Those steps share mSlideAnimation, so a new device event has to take a slide still running into
 * account.
 */
#include "app/shell/SpectrometerMainTools.h"

#include "app/controller/IDataParameterHelper.h"
#include "app/controller/ISpectrometerController.h"
#include "app/dialogs/SpectrometerAboutDialog.h"
#include "app/dialogs/SpectrometerLanguagePicker.h"
#include "app/dialogs/SpectrometerWarningBox.h"
#include "app/pages/ISpectrometerPage.h"
#include "app/pages/ISpectrometerPageOwner.h"
#include "app/pages/SpectrometerPageManager.h"
#include "app/shell/MainWindow.h"
#include "app/shell/SpectrometerApp.h"
#include "app/shell/SpectrometerShellServices.h"

#include "gui/foundation/ZMenu.h"
#include "gui/foundation/ZSnapshotManager.h"
#include "gui/foundation/ZToolButton.h"

#include "base/locale/ZLocaleSettings.h"
#include "base/locale/ZResourceManager.h"
#include "base/module/ZSettings.h"

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QDebug>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QSpacerItem>
#include <QTimerEvent>
#include <QUrl>

namespace {
constexpr unsigned STR_WIZARD_HELP = 5026;
constexpr unsigned STR_FILE_TOOL_BUTTON_TOOLTIP = 10014;
constexpr unsigned STR_FILE_MENU_NEW = 10015;
constexpr unsigned STR_FILE_MENU_OPEN = 10016;
constexpr unsigned STR_FILE_MENU_SAVE = 10017;
constexpr unsigned STR_FILE_MENU_SAVE_AS = 10018;
constexpr unsigned STR_FILE_MENU_QUIT = 10019;
constexpr unsigned STR_SNAPSHOT_TOOL_BUTTON_TOOLTIP = 10037;
constexpr unsigned STR_JOURNAL_TOOL_BUTTON_TOOLTIP = 10038;
constexpr unsigned STR_SHARE_TOOL_BUTTON_TOOLTIP = 10048;
constexpr unsigned STR_INFO_TOOL_BUTTON_TOOLTIP = 10051;
// Filled in with arg(), so a translation has to keep the place marker for the application name.
constexpr unsigned STR_INFO_ABOUT_APPLICATION_FORMAT = 10052;
constexpr unsigned STR_SETTINGS_SELECT_LANGUAGE = 10053;
constexpr unsigned STR_SHARE_DOCUMENT_EXPORT_DATA_MENU_ITEM = 10090;
constexpr unsigned STR_APPLICATION_NAME = 11000;
constexpr unsigned STR_MAIN_TOOLBAR_CHOOSE_PAGE1_BUTTON_TITLE = 11014;
constexpr unsigned STR_MAIN_TOOLBAR_CHOOSE_PAGE2_BUTTON_TITLE = 11015;
constexpr unsigned STR_MAIN_TOOLBAR_CHOOSE_PAGE3_BUTTON_TITLE = 11016;
constexpr unsigned STR_MAIN_TOOLBAR_CHOOSE_PAGE4_BUTTON_TITLE = 11017;
constexpr unsigned STR_MAIN_TOOLBAR_CHOOSE_PAGE1_BUTTON_TOOLTIP = 11018;
constexpr unsigned STR_MAIN_TOOLBAR_CHOOSE_PAGE2_BUTTON_TOOLTIP = 11019;
constexpr unsigned STR_MAIN_TOOLBAR_CHOOSE_PAGE3_BUTTON_TOOLTIP = 11020;
constexpr unsigned STR_MAIN_TOOLBAR_CHOOSE_PAGE4_BUTTON_TOOLTIP = 11021;
constexpr unsigned STR_CONNECTION_STATUS_TOOL_BUTTON_TOOLTIP = 11102;
// Filled in with arg() too: the marker takes the help address in SlotHelp().
constexpr unsigned STR_ERROR_NO_WEB_BROWSER = 11253;

QString Text(unsigned id) {
    return ZResourceManager::sInstance.LoadStringResource(id);
}

// A stretch with no width of its own: the ones in the main layout share the spare width between
// the button groups. The ignored vertical policy keeps it from affecting the bar's height. The
// layout it is added to owns it.
QSpacerItem *Spacer() {
    return new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Ignored);
}
}  // namespace

const char *const SpectrometerMainTools::HelpAddress = "https://www.orvek-scientific.com/support/prismalytica/help";

// Either argument may be null; the connections to that object are then left out and the buttons
// are still built. The order matters in places: mStatusPlace has to exist before
// CreateStatusButton() runs, and the page buttons before the frames and marks that use them.
SpectrometerMainTools::SpectrometerMainTools(MainWindow *mainWindow, SpectrometerPageManager *pageManager)
    : QFrame(mainWindow), mMainWindow(mainWindow), mPageManager(pageManager) {
    // Plain pixels, so 36 at a scale of 1 and 72 at a scale of 2. The same size is used for the
    // icons throughout the bar, which keeps the buttons level.
    const int iconSize = 36 * SpectrometerServices::ScaleFactor();
    setObjectName(QStringLiteral("MainToolBarFrame"));
    setFrameStyle(QFrame::NoFrame);
    setAutoFillBackground(true);
    auto *layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(3, 3, 3, 3);

    // Has no parent, and QToolButton::setMenu() does not take ownership, so the destructor deletes
    // it. The actions are its children and go with it.
    mDocumentMenu = new ZMenu;
    mNewAction = new QAction(Text(STR_FILE_MENU_NEW), mDocumentMenu);
    mOpenAction = new QAction(Text(STR_FILE_MENU_OPEN), mDocumentMenu);
    mSaveAction = new QAction(Text(STR_FILE_MENU_SAVE), mDocumentMenu);
    mSaveAsAction = new QAction(Text(STR_FILE_MENU_SAVE_AS), mDocumentMenu);
    mQuitAction = new QAction(Text(STR_FILE_MENU_QUIT), mDocumentMenu);
    mDocumentMenu->addActions({mNewAction, mOpenAction, mSaveAction, mSaveAsAction, mQuitAction});
    if (mMainWindow) {
        // The main window is the context object of these lambdas, so Qt drops the connections when
        // it is destroyed and mMainWindow is not used after that.
        connect(mNewAction, &QAction::triggered, mMainWindow, [this] { mMainWindow->SlotNewExperiment(); });
        connect(mOpenAction, &QAction::triggered, mMainWindow, [this] { mMainWindow->SlotOpenExperiment(); });
        connect(mSaveAction, &QAction::triggered, mMainWindow, [this] { mMainWindow->SlotSaveExperiment(); });
        connect(mSaveAsAction, &QAction::triggered, mMainWindow, [this] { mMainWindow->SlotSaveAsExperiment(); });
        connect(mQuitAction, &QAction::triggered, mMainWindow, [this] { mMainWindow->QuitExperiment(); });
    }

    mDocumentButton = new ZToolButton;
    mDocumentButton->setObjectName(QStringLiteral("MainToolBarTool"));
    QIcon documentIcon(QStringLiteral(":/Resources/Images/AppDocument.ico"));
    documentIcon.addFile(QStringLiteral(":/Resources/Images/AppDocument_Disabled.ico"), QSize(), QIcon::Disabled, QIcon::Off);
    mDocumentButton->setIcon(documentIcon);
    mDocumentButton->setIconSize(QSize(iconSize, iconSize));
    mDocumentButton->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    mDocumentButton->setPopupMode(QToolButton::InstantPopup);
    mDocumentButton->setToolTip(Text(STR_FILE_TOOL_BUTTON_TOOLTIP));
    mDocumentButton->setMenu(mDocumentMenu);

    mLightButton = CreatePageButton(QStringLiteral(":/Resources/Images/AnalyzeLight.ico"),
                                    Text(STR_MAIN_TOOLBAR_CHOOSE_PAGE1_BUTTON_TITLE),
                                    Text(STR_MAIN_TOOLBAR_CHOOSE_PAGE1_BUTTON_TOOLTIP), iconSize);
    mSolutionButton = CreatePageButton(QStringLiteral(":/Resources/Images/AnalyzeSolution.ico"),
                                       Text(STR_MAIN_TOOLBAR_CHOOSE_PAGE2_BUTTON_TITLE),
                                       Text(STR_MAIN_TOOLBAR_CHOOSE_PAGE2_BUTTON_TOOLTIP), iconSize);
    mConcentrationButton = CreatePageButton(QStringLiteral(":/Resources/Images/AnalyzeConcentration.ico"),
                                            Text(STR_MAIN_TOOLBAR_CHOOSE_PAGE3_BUTTON_TITLE),
                                            Text(STR_MAIN_TOOLBAR_CHOOSE_PAGE3_BUTTON_TOOLTIP), iconSize);
    mTimeButton = CreatePageButton(QStringLiteral(":/Resources/Images/AnalyzeTime.ico"),
                                   Text(STR_MAIN_TOOLBAR_CHOOSE_PAGE4_BUTTON_TITLE),
                                   Text(STR_MAIN_TOOLBAR_CHOOSE_PAGE4_BUTTON_TOOLTIP), iconSize);
    // Checked before it joins the exclusive group, so the group starts with a checked button and
    // checkedId() is valid from the beginning.
    mLightButton->setChecked(true);
    mPageButtonGroup = new QButtonGroup(this);
    mPageButtonGroup->setExclusive(true);
    // The ids are the page types themselves: idClicked hands the page manager a page type without
    // any translation, and CheckPageButton() and GetPageButton() look buttons up by it.
    mPageButtonGroup->addButton(mLightButton, SpectrometerTypes::PageType::AnalyzeLightPage);
    mPageButtonGroup->addButton(mSolutionButton, SpectrometerTypes::PageType::AnalyzeSolutionPage);
    mPageButtonGroup->addButton(mConcentrationButton, SpectrometerTypes::PageType::ConcentrationPage);
    mPageButtonGroup->addButton(mTimeButton, SpectrometerTypes::PageType::TimePage);
    if (mPageManager)
        connect(mPageButtonGroup, &QButtonGroup::idClicked, mPageManager, &SpectrometerPageManager::SlotPageSelected);

    // This frame has no layout. The status buttons are placed in it by hand, and because a child
    // widget is clipped to its parent, a button moved above the top edge disappears. The slides
    // depend on that.
    mStatusPlace = new QFrame(this);
    mStatusPlace->setObjectName(QStringLiteral("PlaceHolder"));
    mStatusPlace->setFrameStyle(QFrame::NoFrame);
    mWarningButton = CreateStatusButton(QStringLiteral(":/Resources/Images/AppWarning.ico"),
                                        Text(STR_CONNECTION_STATUS_TOOL_BUTTON_TOOLTIP), iconSize);
    mConnectedButton = CreateStatusButton(QStringLiteral(":/Resources/Images/ConnectedStatus.ico"),
                                          Text(STR_CONNECTION_STATUS_TOOL_BUTTON_TOOLTIP), iconSize);
    // Both status buttons lie at (0, 0), so one has to be hidden. The bar starts out with the
    // warning, and SlotSpectrometerConnected() exchanges it.
    mConnectedButton->hide();
    // Without a layout the frame has no useful size hint. Equal minimum and maximum sizes fix it
    // to one button, so the bar does not shift when the marks change.
    mStatusPlace->setMinimumSize(mConnectedButton->sizeHint());
    mStatusPlace->setMaximumSize(mConnectedButton->sizeHint());
    if (mMainWindow) {
        connect(mWarningButton, &QToolButton::clicked, mMainWindow, &MainWindow::SlotShowConnectionWarning,
                Qt::UniqueConnection);
        connect(this, &SpectrometerMainTools::SignalShowConnectionWarning, mMainWindow,
                &MainWindow::SlotShowConnectionWarning, Qt::UniqueConnection);
    }
    connect(mConnectedButton, &QToolButton::clicked, this, &SpectrometerMainTools::SlotShowAboutHardwareDialog);

    mSnapshotButton = new ZToolButton;
    mSnapshotButton->setObjectName(QStringLiteral("MainToolBarTool"));
    mSnapshotButton->setIconSize(QSize(iconSize, iconSize));
    mSnapshotButton->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    mSnapshotButton->setIcon(QIcon(QStringLiteral(":/Resources/Images/AppSnapshot.ico")));
    mSnapshotButton->setToolTip(Text(STR_SNAPSHOT_TOOL_BUTTON_TOOLTIP));
    mJournalButton = new ZToolButton;
    mJournalButton->setObjectName(QStringLiteral("MainToolBarTool"));
    mJournalButton->setIconSize(QSize(iconSize, iconSize));
    mJournalButton->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    mJournalButton->setIcon(QIcon(QStringLiteral(":/Resources/Images/AppShowJournal.ico")));
    mJournalButton->setToolTip(Text(STR_JOURNAL_TOOL_BUTTON_TOOLTIP));

    connect(mSnapshotButton, &QToolButton::clicked, this, &SpectrometerMainTools::SlotTakeSnapshot);
    connect(mJournalButton, &QToolButton::clicked, this, &SpectrometerMainTools::SlotShowJournal);

    // A child of the button but in no layout, so it lies over the icon at a fixed place. The size
    // comes from the size hint because the button has not been laid out yet; a hint 50 pixels wide
    // gives a badge of int(17.5) = 17.
    mCountBadge = new QLabel(mSnapshotButton);
    mCountBadge->setObjectName(QStringLiteral("SnapshotCount"));
    mCountBadge->setAlignment(Qt::AlignCenter);
    const QSize snapshotSize = mSnapshotButton->sizeHint();
    mCountBadge->setGeometry(2, 2, int(0.35 * snapshotSize.width()), int(0.35 * snapshotSize.height()));
    mCountBadge->hide();

    mShareButton = new ZToolButton;
    mShareButton->setObjectName(QStringLiteral("ShareButton"));
    mShareButton->setIconSize(QSize(iconSize, iconSize));
    mShareButton->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    QIcon shareIcon(QStringLiteral(":/Resources/Images/AppShare.ico"));
    shareIcon.addFile(QStringLiteral(":/Resources/Images/AppShare_Disabled.ico"), QSize(), QIcon::Disabled, QIcon::Off);
    mShareButton->setIcon(shareIcon);
    mShareButton->setToolTip(Text(STR_SHARE_TOOL_BUTTON_TOOLTIP));
    mShareButton->setPopupMode(QToolButton::InstantPopup);
    auto *shareMenu = new ZMenu(mShareButton);
    mExportDataAction = shareMenu->addAction(Text(STR_SHARE_DOCUMENT_EXPORT_DATA_MENU_ITEM));
    mShareButton->setMenu(shareMenu);
    if (mMainWindow)
        connect(mExportDataAction, &QAction::triggered, mMainWindow, [this] { mMainWindow->SlotExportExperimentData(); });
    // Whether there is data to export depends on the page shown at that moment, so the export
    // entry is enabled or disabled each time the menu opens rather than on page changes.
    connect(shareMenu, &QMenu::aboutToShow, this, &SpectrometerMainTools::SlotAboutToShowShareMenu);

    mInfoButton = new ZToolButton;
    mInfoButton->setObjectName(QStringLiteral("MainToolBarTool"));
    mInfoButton->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    mInfoButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    mInfoButton->setIcon(QIcon(QStringLiteral(":/Resources/Images/AppAbout.ico")));
    mInfoButton->setIconSize(QSize(iconSize, iconSize));
    mInfoButton->setPopupMode(QToolButton::InstantPopup);
    mInfoButton->setToolTip(Text(STR_INFO_TOOL_BUTTON_TOOLTIP));
    auto *infoMenu = new ZMenu(mInfoButton);
    mLanguageAction = infoMenu->addAction(Text(STR_SETTINGS_SELECT_LANGUAGE));
    mAboutAction = infoMenu->addAction(Text(STR_INFO_ABOUT_APPLICATION_FORMAT).arg(Text(STR_APPLICATION_NAME)));
    // Parented to the tool bar because adding an existing action to a menu does not give the menu
    // ownership of it.
    mHelpAction = new QAction(Text(STR_WIZARD_HELP), this);
    mHelpAction->setObjectName(QStringLiteral("mActionHelp"));
    infoMenu->addAction(mHelpAction);
    mInfoButton->setMenu(infoMenu);
    connect(mHelpAction, &QAction::triggered, this, &SpectrometerMainTools::SlotHelp);
    connect(mLanguageAction, &QAction::triggered, this, &SpectrometerMainTools::SlotShowPickLanguageDialog);
    connect(mAboutAction, &QAction::triggered, this, &SpectrometerMainTools::SlotShowAboutDialog);

    // QHBoxLayout mirrors its order in a right-to-left layout. The solution frame then lies on the
    // right, so it swaps object names, and with them any style selected by name, with its
    // neighbour.
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    QFrame *solutionFrame = CreateButtonFrame(
        rightToLeft ? QStringLiteral("PageButtonFrameRight") : QStringLiteral("PageButtonFrameLeft"), {mSolutionButton});
    mConcentrationAndTimeFrame =
        CreateButtonFrame(rightToLeft ? QStringLiteral("PageButtonFrameLeft") : QStringLiteral("PageButtonFrameRight"),
                          {mConcentrationButton, mTimeButton});
    QFrame *lightFrame = CreateButtonFrame(QStringLiteral("PageButtonFrameLight"), {mLightButton});

    const QPixmap missing(QStringLiteral(":/Resources/Images/AppWavelengthMissing.ico"));
    // The marks are children of their buttons and in no layout, so adjustSize() has to give them
    // the size of the picture. Their position is set in UpdateWavelengthMarks(), when the button
    // widths are known.
    mConcentrationMark = new QLabel(mConcentrationButton);
    mTimeMark = new QLabel(mTimeButton);
    for (QLabel *mark : {mConcentrationMark, mTimeMark}) {
        mark->setPixmap(missing);
        mark->adjustSize();
        mark->hide();
    }

    auto *buttonFrame = new QFrame(this);
    buttonFrame->setObjectName(QStringLiteral("MainToolButtonFrame"));
    auto *buttonLayout = new QHBoxLayout(buttonFrame);
    buttonLayout->setSpacing(2);
    buttonLayout->setContentsMargins(2, 2, 2, 2);
    for (QWidget *button : {static_cast<QWidget *>(mSnapshotButton), static_cast<QWidget *>(mJournalButton),
                            static_cast<QWidget *>(mShareButton), static_cast<QWidget *>(mInfoButton)})
        buttonLayout->addWidget(button);

    // Adding the parentless buttons to the layouts makes them descendants of this frame.
    // findChildren() below finds only descendants, so it has to come after this.
    layout->addWidget(mDocumentButton);
    layout->addItem(Spacer());
    layout->addWidget(solutionFrame);
    layout->addWidget(mConcentrationAndTimeFrame);
    layout->addItem(Spacer());
    layout->addWidget(lightFrame);
    layout->addItem(Spacer());
    layout->addWidget(mStatusPlace);
    layout->addItem(Spacer());
    layout->addWidget(buttonFrame);

    // Clicked, never typed at, as Qt's own tool bars: a button holding the keyboard focus, which
    // its flat look does not show, took a space typed for a graph as a click.
    for (QAbstractButton *button : findChildren<QAbstractButton *>())
        button->setFocusPolicy(Qt::NoFocus);

    // The pages exist only after the window is built: set the marks once they do.
    mFirstTabTimer = startTimer(500);
}

SpectrometerMainTools::~SpectrometerMainTools() {
    if (mSlideAnimation)
        mSlideAnimation->stop();  // it animates one of our buttons
    delete mDocumentMenu;
}

// Expects two more pictures beside the given one: "AnalyzeLight.ico" also needs
// "AnalyzeLight_Active.ico", shown while the button is checked, and "AnalyzeLight_Disabled.ico".
// The stem ends at the first dot of the whole path, so a folder name with a dot in it would cut it
// short.
ZToolButton *SpectrometerMainTools::CreatePageButton(const QString &icon, const QString &text, const QString &toolTip,
                                                     int iconSize) {
    auto *button = new ZToolButton;
    button->setObjectName(QStringLiteral("MainToolBarPageTool"));
    button->setIconSize(QSize(iconSize, iconSize));
    button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setCheckable(true);
    button->setAutoRaise(false);
    const QString stem = icon.left(icon.indexOf(QLatin1Char('.')));
    QIcon pictures(icon);
    pictures.addFile(stem + QStringLiteral("_Active.ico"), QSize(), QIcon::Normal, QIcon::On);
    pictures.addFile(stem + QStringLiteral("_Disabled.ico"), QSize(), QIcon::Disabled, QIcon::Off);
    button->setIcon(pictures);
    button->setText(text);
    button->setToolTip(toolTip);
    button->setMinimumWidth(100);
    return button;
}

// The buttons become children of the new frame through its layout, and the frame belongs to the
// tool bar. The object name is what a style sheet can select the frame by.
QFrame *SpectrometerMainTools::CreateButtonFrame(const QString &name, std::initializer_list<QWidget *> buttons) {
    auto *frame = new QFrame(this);
    frame->setObjectName(name);
    auto *layout = new QHBoxLayout(frame);
    layout->setSpacing(10);
    layout->setContentsMargins(2, 2, 2, 2);
    for (QWidget *button : buttons)
        layout->addWidget(button);
    return frame;
}

// Needs mStatusPlace as the parent. No layout will size the button, so it takes its own size hint,
// and that is read only after the icon size is set because the hint depends on it.
QToolButton *SpectrometerMainTools::CreateStatusButton(const QString &icon, const QString &toolTip, int iconSize) {
    auto *button = new QToolButton(mStatusPlace);
    button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setToolTip(toolTip);
    button->setIcon(QIcon(icon));
    button->setIconSize(QSize(iconSize, iconSize));
    button->setGeometry(QRect(QPoint(0, 0), button->sizeHint()));
    return button;
}

// Returns null for a page type that has no button in the group.
QToolButton *SpectrometerMainTools::GetPageButton(int page) const {
    return qobject_cast<QToolButton *>(mPageButtonGroup->button(page));
}

QToolButton *SpectrometerMainTools::GetDocumentButton() const {
    return mDocumentButton;
}

QToolButton *SpectrometerMainTools::GetShareButton() const {
    return mShareButton;
}

QList<QAction *> SpectrometerMainTools::GetDocumentActions() const {
    return {mNewAction, mOpenAction, mSaveAction, mSaveAsAction, mQuitAction};
}

// Only moves the check mark. setChecked() does not make the group emit idClicked, so the page
// manager can report a page change through SlotPageTriggered() without being asked to select the
// page again. A page without a button is ignored.
void SpectrometerMainTools::CheckPageButton(int page) {
    if (mPageButtonGroup->checkedId() == page)
        return;
    if (QAbstractButton *button = mPageButtonGroup->button(page))
        button->setChecked(true);
}

void SpectrometerMainTools::SetDocumentButtonEnabled(bool enabled) {
    mDocumentButton->setEnabled(enabled);
}

// Disabling spares the checked page: with the solution page checked, false leaves that button
// enabled and disables the other three. The exception is worked out at the time of the call, so a
// page change made while the buttons are disabled does not move it. The share button follows the
// flag alone.
void SpectrometerMainTools::SetPageButtonsEnabled(bool enabled) {
    const QList<QAbstractButton *> buttons = mPageButtonGroup->buttons();
    for (QAbstractButton *button : buttons)
        button->setEnabled(enabled || button->isChecked());
    mShareButton->setEnabled(enabled);
}

void SpectrometerMainTools::RefreshSnapshotCount() {
    mSnapshotCount = ZSnapshotManager::Instance()->GetSnapshotCount();
    mCountBadge->setText(QString::number(mSnapshotCount));
    mCountBadge->setVisible(mSnapshotCount > 0);
}

// Empties the snapshot manager first and then the badge, so the two agree. Unlike
// SlotSnapshotDeleted(), it does not itself mark the experiment as modified. The badge keeps its
// old text while hidden; the refresh methods set a new one.
void SpectrometerMainTools::ResetJournal() {
    ZSnapshotManager::Instance()->ClearSnapshots();
    mSnapshotCount = 0;
    mCountBadge->hide();
}

void SpectrometerMainTools::timerEvent(QTimerEvent *event) {
    if (event->timerId() != mFirstTabTimer) {
        QFrame::timerEvent(event);
        return;
    }
    // Makes the repeating timer fire just once. Timer ids are above zero, so with 0 stored here
    // later timer events go to the base class.
    killTimer(mFirstTabTimer);
    mFirstTabTimer = 0;
    SlotPageTabChanged();
}

void SpectrometerMainTools::SlotPageTriggered(int pageType) {
    CheckPageButton(pageType);
}

// Finds the run that the wavelength marks speak about. 0 stands for no run and is what remains
// when there is no page owner, no current page or no selection, so the marks are then shown.
void SpectrometerMainTools::SlotPageTabChanged() {
    ZData::ZRunNumber run = 0;
    ISpectrometerPageOwner *owner = SpectrometerServices::PageOwner();
    ISpectrometerPage *page = owner ? owner->GetCurrentPage() : nullptr;
    if (page) {
        // Kept apart from run, so that whatever a failed GetSelectedRun() leaves here is not used.
        // A page type above 0 answers for itself; otherwise the last used tab of page 1 is asked,
        // so the marks still reflect the solution run while a page without one is shown.
        ZData::ZRunNumber selected = 0;
        if (page->GetPageType() > 0) {
            if (page->GetSelectedRun(selected))
                run = selected;
        } else if (ISpectrometerPage *solution = owner->GetTabPage(1, owner->GetLastSolutionTab())) {
            if (solution->GetSelectedRun(selected))
                run = selected;
        }
    }
    UpdateWavelengthMarks(run);
}

void SpectrometerMainTools::SlotSolutionRunSelected(SpectrometerTypes::SolutionRunNumber solnRunNumber) {
    UpdateWavelengthMarks(solnRunNumber);
}

void SpectrometerMainTools::SlotSolutionRunWavelengthDefined(ZData::ZRunNumber solnRunNumber) {
    UpdateWavelengthMarks(solnRunNumber);
}

// The marks are hidden only for a real run whose wavelength the helper confirms. Run 0 and a
// missing helper count as undefined, so in doubt the user sees the marks.
void SpectrometerMainTools::UpdateWavelengthMarks(ZData::ZRunNumber run) {
    IDataParameterHelper *helper = SpectrometerServices::ParameterHelper();
    if (run != 0 && helper && helper->HasRunWavelength(run)) {
        mConcentrationAndTimeFrame->setStyleSheet(QStringLiteral("background-color:#0066B0;"));
        mConcentrationMark->hide();
        mTimeMark->hide();
        return;
    }
    mConcentrationAndTimeFrame->setStyleSheet(QStringLiteral("background-color:#4874a1;"));
    for (QLabel *mark : {mConcentrationMark, mTimeMark}) {
        mark->show();
        const QWidget *button = mark->parentWidget();
        // Placed anew at each showing because the button's width depends on its text and the
        // layout. With a button 100 pixels wide and a mark of 16, x is 100 - 16 - 2 = 82, which
        // leaves 2 pixels to the right edge.
        mark->move(button->width() - mark->width() - 2, 2);
    }
}

void SpectrometerMainTools::SlotSnapshotDeleted(int) {
    // The manager has already dropped the snapshot: its count cannot go below zero as ours could.
    mSnapshotCount = ZSnapshotManager::Instance()->GetSnapshotCount();
    mCountBadge->setText(QString::number(mSnapshotCount));
    SpectrometerServices::SetExperimentModified();
}

void SpectrometerMainTools::SlotUpdateSnapshotCount() {
    if (!mCountBadge)
        return;
    mSnapshotCount = ZSnapshotManager::Instance()->GetSnapshotCount();
    mCountBadge->setVisible(mSnapshotCount > 0);
    mCountBadge->setText(QString::number(mSnapshotCount));
}

// Moves a button from the given rectangle to its resting place at (0, 0) or, with off set, to just
// above the frame: in a frame 40 pixels high it ends at y = -40, where it is clipped away. The
// slot is the next step of the sequence and runs when the slide reaches its end. The animation
// deletes itself once stopped, so mSlideAnimation must not be relied on after that.
void SpectrometerMainTools::StartSlide(QToolButton *button, const QRect &rectangle, bool off,
                                       void (SpectrometerMainTools::*slot)()) {
    const int offset = off ? -mStatusPlace->height() : 0;
    auto *animation = new QPropertyAnimation(button, "geometry");
    mSlideAnimation = animation;
    animation->setDuration(SlideMilliseconds);
    animation->setStartValue(rectangle);
    animation->setEndValue(QRect(QPoint(0, offset), rectangle.size()));
    connect(animation, &QPropertyAnimation::finished, this, slot);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void SpectrometerMainTools::SlotSpectrometerConnected() {
    mDisconnectWhileOpening = false;
    // Announced again (an Open takes the device up anew): a mark already shown for it stays where
    // it is rather than leaving the tool bar and sliding back in.
    const bool sliding = mSlideAnimation && mSlideAnimation->state() == QAbstractAnimation::Running;
    // isHidden() tells whether the button itself was hidden, so this also works before the window
    // is shown, when isVisible() is false for both buttons.
    if (!sliding && !mConnectedButton->isHidden() && mWarningButton->isHidden() && IsSpectrometerReady())
        return;
    QRect rectangle = mWarningButton->geometry();
    if (mSlideAnimation && mSlideAnimation->state() == QAbstractAnimation::Running) {
        // The connected button already takes part in the running slide. If it is on its way out,
        // SlideOffAnimationFinished() will find the device ready and bring it back, so nothing
        // needs starting here.
        if (mConnectedButton->isVisible())
            return;
        mConnectedButton->show();
        QPropertyAnimation *running = mSlideAnimation;
        // Cut the running slide short; its finished() must not start a slide of its own.
        disconnect(running, &QPropertyAnimation::finished, this, nullptr);
        running->pause();
        // One millisecond short of the end: setting the full duration would make the animation
        // finish by itself. The button is then practically at its end position, and the next slide
        // starts from there.
        running->setCurrentTime(SlideMilliseconds - 1);
        running->stop();
        rectangle = mWarningButton->geometry();
    }
    StartSlide(mWarningButton, rectangle, true, &SpectrometerMainTools::SlideOffAnimationFinished);
}

void SpectrometerMainTools::SlotSpectrometerDisconnected(bool) {
    // Reading a document lets go of the device and takes it up again: the mark waits for the Open
    // to end (SettleConnectionMark) rather than sliding away and back meanwhile.
    SpectrometerApp *app = SpectrometerApp::Instance();
    if (app && app->IsOpeningDocument() && !mConnectedButton->isHidden()) {
        mDisconnectWhileOpening = true;
        return;
    }
    // Only takes the connected mark away. What comes in afterwards is decided when the slide ends,
    // from the state of the controller at that time. The sequence also runs when that mark is
    // already hidden, and so still leads to the warning.
    StartSlide(mConnectedButton, mConnectedButton->geometry(), true, &SpectrometerMainTools::SlideOffAnimationFinished);
}

// To be called once the Open has ended. While IsOpeningDocument() is still true,
// SlotSpectrometerDisconnected() could postpone the change again instead of making it. Does
// nothing if no disconnect was held back, and leaves the mark alone if the device is ready again.
void SpectrometerMainTools::SettleConnectionMark() {
    if (!mDisconnectWhileOpening)
        return;
    // Cleared before the slot is called, because the slot may set it again and a later reset would
    // lose that.
    mDisconnectWhileOpening = false;
    if (!IsSpectrometerReady())
        SlotSpectrometerDisconnected(true);
}

// A spectrometer in use but not of the expected type does not count as ready. Both flags start as
// false, so without a controller the answer is no.
bool SpectrometerMainTools::IsSpectrometerReady() const {
    ISpectrometerController *controller = SpectrometerServices::Controller();
    bool inUse = false, expectedType = false;
    if (controller)
        controller->CheckConnectedSpectrometer(inUse, expectedType);
    return inUse && expectedType;
}

// The middle of the exchange. It asks for the device state anew instead of relying on the event
// that began the slide, since the device may have come or gone in the meantime.
void SpectrometerMainTools::SlideOffAnimationFinished() {
    // The start for whichever button comes in. After the warning has slid out this lies above the
    // frame, so the new mark drops in from there. If the warning never left, it is (0, 0): nothing
    // moves, but SlideOnAnimationFinished() still runs and announces the warning.
    const QRect rectangle = mWarningButton->geometry();
    if (!IsSpectrometerReady()) {
        mWarningButton->show();
        mConnectedButton->hide();
        StartSlide(mWarningButton, rectangle, false, &SpectrometerMainTools::SlideOnAnimationFinished);
    } else {
        mWarningButton->hide();
        mConnectedButton->show();
        StartSlide(mConnectedButton, rectangle, false, &SpectrometerMainTools::SlideOnAnimationFinished);
    }
}

void SpectrometerMainTools::SlideOnAnimationFinished() {
    // Dropped before the signal goes out, so a device event arriving while the warning is being
    // handled does not find an animation that has ended and is about to delete itself.
    mSlideAnimation = nullptr;
    if (mWarningButton->isVisible())
        emit SignalShowConnectionWarning();
}

// The run number itself is not needed, only whether the current page has an active run. Without a
// page owner the entry keeps the state it had.
void SpectrometerMainTools::SlotAboutToShowShareMenu() {
    ISpectrometerPageOwner *owner = SpectrometerServices::PageOwner();
    if (!owner)
        return;
    ISpectrometerPage *page = owner->GetCurrentPage();
    ZData::ZRunNumber run = 0;
    mExportDataAction->setEnabled(page && page->GetActiveRun(run));
}

// Only stores the choice, as an abbreviation in the user's settings. The texts of this bar were
// loaded in the constructor and do not change here. Any result other than 1 leaves the setting as
// it was.
void SpectrometerMainTools::SlotShowPickLanguageDialog() {
    SpectrometerApp *app = SpectrometerApp::Instance();
    SpectrometerLanguagePicker picker(app ? app->GetQmlEngine() : nullptr, mMainWindow);
    if (picker.exec() != 1)
        return;
    ZSettings settings(QSettings::UserScope);
    settings.setValue(QStringLiteral("Language"),
                      ZLocaleSettings::sLocaleSettingsInstance.GetLanguageAbbreviation(picker.GetChosenLanguageIndex()));
}

void SpectrometerMainTools::SlotShowAboutDialog() {
    SpectrometerApp *app = SpectrometerApp::Instance();
    SpectrometerAboutDialog about(app ? app->GetQmlEngine() : nullptr, mMainWindow);
    // A result above 0 turns the smoothing warning back on; closing the dialog with 0 or less
    // changes nothing. sync() writes the setting out at once instead of leaving it to a later
    // moment.
    if (about.exec() <= 0)
        return;
    ZSettings settings(QSettings::UserScope);
    settings.setValue(QStringLiteral("ShowSmoothingWarning"), true);
    settings.sync();
}

void SpectrometerMainTools::SlotShowAboutHardwareDialog() {
    SpectrometerApp *app = SpectrometerApp::Instance();
    SpectrometerAboutHWDialog about(app ? app->GetQmlEngine() : nullptr, mMainWindow);
    about.exec();
}

// openUrl() tells only whether the desktop accepted the request, not whether the page could be
// loaded, so the message below appears only when no program took the address.
void SpectrometerMainTools::SlotHelp() {
    const QUrl address(QString::fromLatin1(HelpAddress));
    if (QDesktopServices::openUrl(address))
        return;
    // Without a web browser the user gets the address to open elsewhere.
    qWarning() << "SpectrometerMainTools::SlotHelp: no web browser could show" << address.toString();
    SpectrometerWarningBox::Ask(Text(STR_ERROR_NO_WEB_BROWSER).arg(address.toString()), false);
}
