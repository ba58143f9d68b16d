/*
 * Puts a yes/no question into the scene of the plain warning box, with Yes in the place of OK and
 * No in the place of Cancel. Ask lets sShow answer first, then a modal box over the main window,
 * and otherwise logs the question and returns 1 for Yes.
 */
#include "app/dialogs/SpectrometerYesNoPromptBox.h"

#include "app/dialogs/SpectrometerDialogSupport.h"

#include <QDebug>

namespace {
constexpr unsigned STR_YES = 5015;
constexpr unsigned STR_NO = 5016;
constexpr int LongMessageLength = 201;
}  // namespace

std::function<int(const QString &, const QString &)> SpectrometerYesNoPromptBox::sShow;

SpectrometerYesNoPromptBox::SpectrometerYesNoPromptBox(const QString &title, const QString &message,
                                                       QQmlEngine *engine, QWidget *parent)
    : ZAppDialog(QStringLiteral("qrc:/Resources/QML/SpecWarningDialog.qml"), engine, parent) {
    using SpectrometerDialogs::LoadString;
    // A message of 200 characters still gets width 300 and 4 lines; one of 201 gets 500 and 6.
    const bool longMessage = message.size() >= LongMessageLength;
    SpectrometerDialogs::SetProperties(FindDialogObject(), {
        {"title", title},
        {"message", message},
        {"okText", LoadString(STR_YES)},
        {"cancelText", LoadString(STR_NO)},
        {"cancelButtonVisible", true},
        {"messageTextWidth", longMessage ? 500 : 300},
        {"maxLineCount", longMessage ? 6 : 4},
    });
}

int SpectrometerYesNoPromptBox::Ask(const QString &title, const QString &message) {
    if (sShow)
        return sShow(title, message);
    if (QWidget *window = SpectrometerDialogs::MainWindow()) {
        SpectrometerYesNoPromptBox prompt(title, message, SpectrometerDialogs::Engine(), window);
        return prompt.exec();
    }
    // Yes is assumed here, so a question must be worded so that Yes means carrying on.
    qInfo().noquote() << "SpectrometerYesNoPromptBox: no window to ask in; continuing:" << message;
    return 1;
}
