#pragma once

#include "gui/foundation/ZAppDialog.h"

#include <functional>

// A yes/no question: Yes gives 1; No, the close button and Escape -1. Long questions (more than
// 200 characters) get a wider box with more lines. Created on the caller's stack; GUI thread.
class SpectrometerYesNoPromptBox : public ZAppDialog {
    Q_OBJECT
public:
    SpectrometerYesNoPromptBox(const QString &title, const QString &message, QQmlEngine *engine, QWidget *parent);

    // Asks over the main window. Without one sShow answers when set; otherwise the question is
    // logged and answered with Yes, so that tools go on.
    static int Ask(const QString &title, const QString &message);
    static std::function<int(const QString &title, const QString &message)> sShow;
};
