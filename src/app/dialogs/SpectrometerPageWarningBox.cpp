/*
 * Shows a warning whose button offers to take the user to another page. Ask returns the box's
 * result and leaves the page change to its caller.
 */
#include "app/dialogs/SpectrometerPageWarningBox.h"

#include "app/dialogs/SpectrometerDialogSupport.h"

#include <QDebug>

namespace {
constexpr unsigned STR_FILE_SAVE_WARNING_DIALOG_TITLE = 10025;
constexpr unsigned STR_ERROR_NO_SOLUTION_BUTTON_LABEL = 11095;
}  // namespace

std::function<int(const QString &)> SpectrometerPageWarningBox::sShow;

SpectrometerPageWarningBox::SpectrometerPageWarningBox(const QString &message, QQmlEngine *engine, QWidget *parent)
    : ZAppDialog(QStringLiteral("qrc:/Resources/QML/SpecPageWarningDialog.qml"), engine, parent) {
    using SpectrometerDialogs::LoadString;
    // The panel goes in unchecked because SetProperties ignores null.
    SpectrometerDialogs::SetProperties(FindDialogObject(), {
        {"title", LoadString(STR_FILE_SAVE_WARNING_DIALOG_TITLE)},
        {"message", message},
        {"okText", LoadString(STR_ERROR_NO_SOLUTION_BUTTON_LABEL)},
    });
}

int SpectrometerPageWarningBox::Ask(const QString &message) {
    // A set sShow takes precedence over the window, so no box is built then.
    if (sShow)
        return sShow(message);
    if (QWidget *window = SpectrometerDialogs::MainWindow()) {
        SpectrometerPageWarningBox box(message, SpectrometerDialogs::Engine(), window);
        return box.exec();
    }
    // noquote prints the message as it stands, without quotation marks or escapes.
    qInfo().noquote() << "SpectrometerPageWarningBox:" << message;
    return -1;
}
