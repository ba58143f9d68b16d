#pragma once

#include "gui/foundation/ZAppDialog.h"

#include <functional>

// The warning the user acknowledges with OK (1), or turns down with Cancel, the close button or
// Escape (-1). Created on the caller's stack over the main window; GUI thread.
class SpectrometerWarningBox : public ZAppDialog {
    Q_OBJECT
public:
    SpectrometerWarningBox(const QString &message, QQmlEngine *engine, QWidget *parent,
                           bool cancelButtonVisible = true);

    // Shows the warning over the main window. Without one (command-line tools, tests) sShow
    // answers in its place when set; otherwise the message is logged and answered with OK.
    static int Ask(const QString &message, bool cancelButtonVisible = true);
    static std::function<int(const QString &message)> sShow;
};
