#pragma once

#include "gui/foundation/ZAppDialog.h"

#include <QObject>

#include <functional>

// The "do not warn me again" check box as the scene reaches it (context property "CheckBoxData").
// Owned by the caller, who creates it unchecked and keeps it alive beyond the dialog.
class SpectrometerWarningBoxCheckBoxData : public QObject {
    Q_OBJECT
public:
    explicit SpectrometerWarningBoxCheckBoxData(QObject *parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE bool IsChecked() const { return mChecked; }
    Q_INVOKABLE void SetChecked() { mChecked = true; }
    Q_INVOKABLE void SetUnchecked() { mChecked = false; }

private:
    bool mChecked = false;
};

// A warning with a "do not warn me again" check box: OK 1, Cancel, close and Escape -1, whatever
// the check box says. The caller reads the check box after exec(). GUI thread.
class SpectrometerWarningBoxDNSA : public ZAppDialog {
    Q_OBJECT
public:
    SpectrometerWarningBoxDNSA(SpectrometerWarningBoxCheckBoxData *data, const QString &message, QQmlEngine *engine,
                               QWidget *parent, bool cancelButtonVisible = true);

    bool IsDoNotShowAgainChecked() const { return mData && mData->IsChecked(); }

    // Warns over the main window and tells whether the box was checked. Without a window sShow
    // answers when set; otherwise the warning is logged, answered with OK and left unchecked.
    static int Ask(const QString &message, bool *doNotShowAgain, bool cancelButtonVisible = true);
    static std::function<int(const QString &message, bool *doNotShowAgain)> sShow;

private:
    SpectrometerWarningBoxCheckBoxData *mData;  // not owned
};
