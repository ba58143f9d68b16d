/*
 * Shows the snapshot journal and saves, prints, copies, deletes or exports what it holds. The
 * dialog registers SnapshotData as a QML type, so the scene creates the object itself and calls it
 * with a snapshot index. Pictures are fetched from ZSnapshotManager on each call and not kept
 * here. Saving and printing can have their system dialogs replaced through sChooseImageFile and
 * sAcceptPrintDialog; both, like the export, finish by activating the main window.
 */
#include "app/dialogs/SpectrometerSnapshotDialog.h"

#include "app/dialogs/SpectrometerDialogSupport.h"
#include "app/dialogs/SpectrometerWarningBox.h"
#include "app/shell/MainWindow.h"
#include "app/shell/SpectrometerApp.h"

#include "gui/foundation/ZSnapshot.h"
#include "gui/foundation/ZSnapshotManager.h"

#include "base/module/ZSettings.h"

#include <QClipboard>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

namespace {
constexpr unsigned STR_CANCEL = 5014;
constexpr unsigned STR_SNAPSHOT_DIALOG_TITLE = 10039;
constexpr unsigned STR_SNAPSHOT_DIALOG_SAVE_TO_FILE_TOOLTIP = 10040;
constexpr unsigned STR_SNAPSHOT_DIALOG_PRINT_TOOLTIP = 10041;
constexpr unsigned STR_SNAPSHOT_DIALOG_COPY_TOOLTIP = 10042;
constexpr unsigned STR_SNAPSHOT_DIALOG_DELETE_TOOLTIP = 10043;
constexpr unsigned STR_SNAPSHOT_DIALOG_NEXT_TOOLTIP = 10044;
constexpr unsigned STR_SNAPSHOT_DIALOG_PREVIOUS_TOOLTIP = 10045;
constexpr unsigned STR_SNAPSHOT_DIALOG_EMPTY_JOURNAL_MESSAGE = 10046;
constexpr unsigned STR_SNAPSHOT_SAVE_TO_FILE_DIALOG_TITLE = 10047;
constexpr unsigned STR_SHARE_EXPORT_SNAPSHOTS_TO_HTML_FILE = 10049;
constexpr unsigned STR_ERROR_SNAPSHOT_NOT_SAVED = 11951;
constexpr unsigned STR_SNAPSHOT_FILE_NAME_FORMAT = 11256;

const QString ImageFolderSetting = QStringLiteral("ImageDocuments");

// The remembered folder while it still exists, else the user's pictures, or documents, or home.
QString RememberedImageFolder() {
    const ZSettings settings(QSettings::UserScope);
    return SpectrometerApp::StartFolder(settings.value(ImageFolderSetting, QString()).toString(),
                                        QStandardPaths::PicturesLocation);
}

// The file and print dialogs here are opened without a parent, so focus is handed back to the main
// window explicitly. Does nothing without a window.
void ActivateMainWindow() {
    if (QWidget *window = SpectrometerDialogs::MainWindow())
        window->activateWindow();
}

// True only with a picture that is not null, so callers can write, draw or copy it without a
// further test.
bool FullSizePicture(int index, QPixmap &picture) {
    return ZSnapshotManager::Instance()->GetSnapshotPixmap(index, QSize(), picture) && !picture.isNull();
}
}  // namespace

std::function<QString(const QString &, const QString &, const QString &)> SpectrometerSnapshotDialogData::sChooseImageFile;
std::function<bool(QPrinter &)> SpectrometerSnapshotDialogData::sAcceptPrintDialog;

SpectrometerSnapshotDialogData::SpectrometerSnapshotDialogData(QObject *parent)
    : QObject(parent), mPrinter(std::make_unique<QPrinter>(QPrinter::HighResolution)) {
    // One inch on each side; PrintSnapshot fits the picture into the area that is left.
    mPrinter->setPageMargins(QMarginsF(1.0, 1.0, 1.0, 1.0), QPageLayout::Inch);
}

// Defined here, where QPrinter is a complete type, as the unique_ptr needs one to delete it.
SpectrometerSnapshotDialogData::~SpectrometerSnapshotDialogData() = default;

QString SpectrometerSnapshotDialogData::GetImagePath() const {
    return RememberedImageFolder();
}

QString SpectrometerSnapshotDialogData::GetFileDialogTitle() const {
    return SpectrometerDialogs::LoadString(STR_SNAPSHOT_DIALOG_SAVE_TO_FILE_TOOLTIP);
}

QString SpectrometerSnapshotDialogData::GetSnapshot(int index) const {
    const ZSnapshot *snapshot = ZSnapshotManager::Instance()->GetSnapShot(index);
    if (!snapshot || snapshot->GetImageFilePath().isEmpty())
        return QString();
    return QUrl::fromLocalFile(snapshot->GetImageFilePath()).toString();
}

int SpectrometerSnapshotDialogData::GetSnapshotCount() const {
    return ZSnapshotManager::Instance()->GetSnapshotCount();
}

void SpectrometerSnapshotDialogData::DeleteSnapshot(int index) {
    ZSnapshotManager::Instance()->RemoveSnapshot(index);
}

// Without a picture it returns before a dialog opens. The proposed name counts from 1, so index 0
// is offered as number 1. An empty path means the user cancelled: nothing is written and the
// remembered folder stays.
void SpectrometerSnapshotDialogData::SaveSnapshot(int index) {
    QPixmap picture;
    if (!FullSizePicture(index, picture))
        return;
    const QString caption = SpectrometerDialogs::LoadString(STR_SNAPSHOT_SAVE_TO_FILE_DIALOG_TITLE);
    const QString filter = QStringLiteral("PNG File (*.png)");
    // The dialog proposes a name of its own; a bare folder would offer the folder's own name.
    const QString proposed = QDir(RememberedImageFolder())
                                 .absoluteFilePath(SpectrometerDialogs::LoadString(STR_SNAPSHOT_FILE_NAME_FORMAT)
                                                       .arg(index + 1) +
                                                   QStringLiteral(".png"));
    QString path = sChooseImageFile ? sChooseImageFile(caption, proposed, filter)
                                    : QFileDialog::getSaveFileName(nullptr, caption, proposed, filter);
    if (!path.isEmpty()) {
        // A name typed without a suffix would give the writer no format.
        if (QFileInfo(path).suffix().isEmpty())
            path += QStringLiteral(".png");
        // The folder is remembered before the write is tried, so the next save starts there even
        // if this one fails.
        ZSettings settings(QSettings::UserScope);
        settings.setValue(ImageFolderSetting, QFileInfo(path).absolutePath());
        // QSaveFile writes to a temporary file and replaces the target only in commit(), so a
        // failed save leaves an existing picture as it was.
        QSaveFile file(path);
        // The typed suffix decides the format, not the filter: view.JPG gives "jpg" and is written
        // as JPEG. A suffix Qt has no writer for makes save() fail and ends in the warning below.
        const QByteArray format = QFileInfo(path).suffix().toLower().toLatin1();
        // The order matters: each step runs only if the one before succeeded, so a picture that
        // could not be encoded is never committed.
        if (!file.open(QIODevice::WriteOnly) || !picture.save(&file, format.constData()) || !file.commit()) {
            qWarning() << "SpectrometerSnapshotDialogData::SaveSnapshot: cannot write" << path << file.errorString();
            SpectrometerWarningBox::Ask(SpectrometerDialogs::LoadString(STR_ERROR_SNAPSHOT_NOT_SAVED), false);
        }
    }
    // Reached after a cancel or a failed write as well.
    ActivateMainWindow();
}

// Prints one snapshot on one page. The printer is a member, so settings accepted in the dialog
// carry over to the next print while this object lives.
void SpectrometerSnapshotDialogData::PrintSnapshot(int index) {
    QPixmap picture;
    if (!FullSizePicture(index, picture))
        return;
    bool accepted = false;
    if (sAcceptPrintDialog) {
        accepted = sAcceptPrintDialog(*mPrinter);
    } else {
        QPrintDialog dialog(mPrinter.get());
        // Switches off the dialog's optional features, such as page ranges, which mean nothing for
        // a single page.
        dialog.setOptions(QAbstractPrintDialog::PrintDialogOptions());
        dialog.setPrintRange(QAbstractPrintDialog::CurrentPage);
        accepted = dialog.exec() == QDialog::Accepted;
    }
    if (accepted) {
        QPainter painter;
        // begin() fails when the printer cannot start a job; that is only logged, and the user
        // sees no message.
        if (painter.begin(mPrinter.get())) {
            painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
            // The size inside the margins, in printer pixels. Letter paper at 600 dpi leaves 6.5
            // by 9 inches, or 3900 by 5400 pixels; an 800 by 600 picture is then limited by the
            // width and scaled by 4.875 to 3900 by 2925.
            const QSize page = mPrinter->pageLayout().paintRectPixels(mPrinter->resolution()).size();
            // Position 0,0 is the corner inside the margins, so the picture sits at the top left
            // and spare room falls to the right or below.
            painter.drawPixmap(0, 0, picture.scaled(page, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            painter.end();
        } else {
            qWarning() << "SpectrometerSnapshotDialogData::PrintSnapshot: the printer did not start";
        }
    }
    ActivateMainWindow();
}

void SpectrometerSnapshotDialogData::CopySnapshotToClipboard(int index) {
    QPixmap picture;
    QClipboard *clipboard = QGuiApplication::clipboard();
    // If the picture cannot be fetched, the clipboard keeps what it held.
    if (clipboard && FullSizePicture(index, picture))
        clipboard->setPixmap(picture);
}

void SpectrometerSnapshotDialogData::ShareSnapshot(int index, QRectF) {
    ZSnapshotManager::Instance()->GetSnapShot(index);
}

void SpectrometerSnapshotDialogData::ExportJournalToHtml() {
    // The export itself belongs to the main window; without one of this class nothing is exported.
    if (auto *window = qobject_cast<::MainWindow *>(SpectrometerDialogs::MainWindow()))
        window->ExportSnapshots();
    ActivateMainWindow();
}

SpectrometerSnapshotDialog::SpectrometerSnapshotDialog(QQmlEngine *engine, QWidget *parent) : ZAppDialog(engine, parent) {
    // Registered before setSource, since the scene cannot load its import of this module
    // otherwise.
    qmlRegisterType<SpectrometerSnapshotDialogData>("com.Tracewise.SnapshotData", 1, 0, "SnapshotData");
    setSource(QUrl(QStringLiteral("qrc:/Resources/QML/TWSnapshotDialog.qml")));
    if (QObject *panel = FindDialogObject()) {
        using SpectrometerDialogs::LoadString;
        SpectrometerDialogs::SetProperties(panel, {
            {"saveSnapshotTooltip", LoadString(STR_SNAPSHOT_DIALOG_SAVE_TO_FILE_TOOLTIP)},
            {"printSnapshotTooltip", LoadString(STR_SNAPSHOT_DIALOG_PRINT_TOOLTIP)},
            {"copySnapshotTooltip", LoadString(STR_SNAPSHOT_DIALOG_COPY_TOOLTIP)},
            {"deleteSnapshotTooltip", LoadString(STR_SNAPSHOT_DIALOG_DELETE_TOOLTIP)},
            {"exportSnapshotTooltip", LoadString(STR_SHARE_EXPORT_SNAPSHOTS_TO_HTML_FILE)},
            {"previousSnapshotTooltip", LoadString(STR_SNAPSHOT_DIALOG_PREVIOUS_TOOLTIP)},
            {"nextSnapshotTooltip", LoadString(STR_SNAPSHOT_DIALOG_NEXT_TOOLTIP)},
            {"title", LoadString(STR_SNAPSHOT_DIALOG_TITLE)},
            {"emptyJournal", LoadString(STR_SNAPSHOT_DIALOG_EMPTY_JOURNAL_MESSAGE)},
        });
        ScaleFontSizesToAppearance();
        ScaleFontSizePropertiesToAppearance("pushButtonStyle", "fontSize");
        ScaleFontSizePropertiesToAppearance("confirmDeletePrompt", "menuItemFontSize");
        // Passes the panel's signal on as the dialog's own, so code outside can follow the count
        // without knowing the scene. The two names differ only in the first letter's case.
        connect(panel, SIGNAL(updateSnapshotCount()), this, SIGNAL(UpdateSnapshotCount()));
    }
    if (QObject *root = rootObject()) {
        // findChild matches the objectName, not the QML id, so the prompt must carry this
        // objectName in the scene; if it does not, its two texts are simply left unset.
        if (QObject *prompt = root->findChild<QObject *>(QStringLiteral("confirmDeletePrompt"))) {
            prompt->setProperty("confirmText", SpectrometerDialogs::LoadString(STR_SNAPSHOT_DIALOG_DELETE_TOOLTIP));
            prompt->setProperty("cancelText", SpectrometerDialogs::LoadString(STR_CANCEL));
        }
    }
    ConnectDoneSignalSlot();
}
