/*
 * Fills the warning scene with its texts and layout limits, and decides who answers a warning. Ask
 * turns to sShow first, then to a modal box over the main window; with neither it logs the message
 * and returns 1, the value OK gives.
 */
#include "app/dialogs/SpectrometerWarningBox.h"

#include "app/dialogs/SpectrometerDialogSupport.h"

#include <QDebug>

namespace {
constexpr unsigned STR_FILE_SAVE_WARNING_DIALOG_TITLE = 10025;
constexpr unsigned STR_OK = 5013;
constexpr unsigned STR_CANCEL = 5014;
}  // namespace

std::function<int(const QString &)> SpectrometerWarningBox::sShow;

SpectrometerWarningBox::SpectrometerWarningBox(const QString &message, QQmlEngine *engine, QWidget *parent,
                                               bool cancelButtonVisible)
    : ZAppDialog(QStringLiteral("qrc:/Resources/QML/SpecWarningDialog.qml"), engine, parent) {
    using SpectrometerDialogs::LoadString;
    // SpectrometerYesNoPromptBox loads the same scene and sets the same properties, so a property
    // renamed there has to change in both classes.
    SpectrometerDialogs::SetProperties(FindDialogObject(), {
        {"title", LoadString(STR_FILE_SAVE_WARNING_DIALOG_TITLE)},
        {"message", message},
        {"okText", LoadString(STR_OK)},
        {"cancelText", LoadString(STR_CANCEL)},
        {"cancelButtonVisible", cancelButtonVisible},
        {"messageTextWidth", 300},
        {"maxLineCount", 4},
    });
}

int SpectrometerWarningBox::Ask(const QString &message, bool cancelButtonVisible) {
    // A set sShow wins even when a main window exists, and it is not told about
    // cancelButtonVisible.
    if (sShow)
        return sShow(message);
    if (QWidget *window = SpectrometerDialogs::MainWindow()) {
        SpectrometerWarningBox box(message, SpectrometerDialogs::Engine(), window, cancelButtonVisible);
        return box.exec();
    }
    qInfo().noquote() << "SpectrometerWarningBox:" << message;
    return 1;
}
