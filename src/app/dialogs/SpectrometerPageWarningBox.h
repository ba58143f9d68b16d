#pragma once

#include "gui/foundation/ZAppDialog.h"

#include <functional>

// A warning whose one button, "Go to page" (1), leads the user to the page that can help; the
// close button and Escape give -1. Created on the caller's stack; GUI thread.
class SpectrometerPageWarningBox : public ZAppDialog {
    Q_OBJECT
public:
    SpectrometerPageWarningBox(const QString &message, QQmlEngine *engine, QWidget *parent);

    // Warns over the main window; without one sShow answers when set, otherwise the warning is
    // logged and answered with -1 (nobody went to the page).
    static int Ask(const QString &message);
    static std::function<int(const QString &message)> sShow;
};
