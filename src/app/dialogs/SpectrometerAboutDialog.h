#pragma once

#include "gui/foundation/ZAppDialog.h"

// The about box: name, version and legal line. Its large application button gives 2, which the
// main tool bar acts on; the close button and Escape give -1. GUI thread.
class SpectrometerAboutDialog : public ZAppDialog {
    Q_OBJECT
public:
    SpectrometerAboutDialog(QQmlEngine *engine, QWidget *parent);
};

// The connected spectrometer's name, type, connection and firmware version; closes with -1 only.
// Without a spectrometer the labels show empty values and no firmware line. GUI thread.
class SpectrometerAboutHWDialog : public ZAppDialog {
    Q_OBJECT
public:
    SpectrometerAboutHWDialog(QQmlEngine *engine, QWidget *parent);
};
