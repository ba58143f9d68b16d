/*
 * Asks whether to save, discard or cancel before changes are lost, and returns the answer as a
 * number. Ask takes it from sShow if set, else from the box over the main window, else it logs the
 * question and cancels.
 */
#include "app/dialogs/SpectrometerSaveWarningBox.h"

#include "app/dialogs/SpectrometerDialogSupport.h"

#include <QDebug>

namespace {
constexpr unsigned STR_FILE_SAVE_WARNING_DIALOG_TITLE = 10025;
constexpr unsigned STR_FILE_SAVE_WARNING_DIALOG_TEXT = 10026;
constexpr unsigned STR_SAVE_CHANGES_BUTTON = 10027;
constexpr unsigned STR_CANCEL = 5014;
constexpr unsigned STR_DISCARD_CHANGES_BUTTON = 10028;
}  // namespace

std::function<int()> SpectrometerSaveWarningBox::sShow;

SpectrometerSaveWarningBox::SpectrometerSaveWarningBox(QQmlEngine *engine, QWidget *parent)
    : ZAppDialog(QStringLiteral("qrc:/Resources/QML/SpecSaveWarningDialog.qml"), engine, parent) {
    using SpectrometerDialogs::LoadString;
    SpectrometerDialogs::SetProperties(FindDialogObject(), {
        {"title", LoadString(STR_FILE_SAVE_WARNING_DIALOG_TITLE)},
        {"message", LoadString(STR_FILE_SAVE_WARNING_DIALOG_TEXT)},
        {"saveText", LoadString(STR_SAVE_CHANGES_BUTTON)},
        {"cancelText", LoadString(STR_CANCEL)},
        {"discardText", LoadString(STR_DISCARD_CHANGES_BUTTON)},
    });
}

int SpectrometerSaveWarningBox::Ask() {
    // Its value is passed on unchanged, so a handler must use the same codes: 1 save, 0 discard,
    // -1 cancel.
    if (sShow)
        return sShow();
    if (QWidget *window = SpectrometerDialogs::MainWindow()) {
        SpectrometerSaveWarningBox box(SpectrometerDialogs::Engine(), window);
        return box.exec();
    }
    qInfo() << "SpectrometerSaveWarningBox: no window to ask in; cancelled";
    // Must not become 0: with nobody to ask, that would count as consent to discard the changes.
    return -1;
}
