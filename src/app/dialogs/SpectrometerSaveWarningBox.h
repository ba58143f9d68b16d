#pragma once

#include "gui/foundation/ZAppDialog.h"

#include <functional>

// "Save your changes?": Save 1, Discard 0, Cancel, the close button and Escape -1. Only Discard
// may throw the changes away, so nothing but that button answers 0. GUI thread.
class SpectrometerSaveWarningBox : public ZAppDialog {
    Q_OBJECT
public:
    SpectrometerSaveWarningBox(QQmlEngine *engine, QWidget *parent);

    // Asks over the main window; without one sShow answers when set, otherwise the question is
    // logged and answered with Cancel, which loses nothing.
    static int Ask();
    static std::function<int()> sShow;
};
