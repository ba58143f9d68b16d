/*
 * Shows a warning with a check box whose state outlives the scene in a separate data object. The
 * constructor publishes that object to QML as "CheckBoxData", the scene sets it, and Ask reads it
 * back once exec() has returned. As in the plain warning box, sShow comes first, then the window,
 * then the log.
 */
#include "app/dialogs/SpectrometerWarningBoxDNSA.h"

#include "app/dialogs/SpectrometerDialogSupport.h"

#include "base/locale/ZLocaleSettings.h"

#include <QDebug>
#include <QQmlContext>
#include <QQmlEngine>
#include <QWidget>

namespace {
constexpr unsigned STR_FILE_SAVE_WARNING_DIALOG_TITLE = 10025;
constexpr unsigned STR_OK = 5013;
constexpr unsigned STR_CANCEL = 5014;
constexpr unsigned STR_PROMPT_DO_NOT_WARN_AGAIN_LABEL = 11148;
}  // namespace

std::function<int(const QString &, bool *)> SpectrometerWarningBoxDNSA::sShow;

SpectrometerWarningBoxDNSA::SpectrometerWarningBoxDNSA(SpectrometerWarningBoxCheckBoxData *data,
                                                       const QString &message, QQmlEngine *engine, QWidget *parent,
                                                       bool cancelButtonVisible)
    : ZAppDialog(QStringLiteral("qrc:/Resources/QML/SpecWarningDialogDNSA.qml"), engine, parent), mData(data) {
    // The name goes into the engine's root context, which its scenes share, so the next box built
    // on the same engine replaces the object behind it.
    if (engine)
        engine->rootContext()->setContextProperty(QStringLiteral("CheckBoxData"), data);
    using SpectrometerDialogs::LoadString;
    QString label = LoadString(STR_PROMPT_DO_NOT_WARN_AGAIN_LABEL);
    // The check box's indicator sits on the right there: keep the label clear of it.
    if (ZLocaleSettings::sLocaleSettingsInstance.GetApplicationUsesRightToLeftLayout())
        label.prepend(QStringLiteral("     "));
    SpectrometerDialogs::SetProperties(FindDialogObject(), {
        {"title", LoadString(STR_FILE_SAVE_WARNING_DIALOG_TITLE)},
        {"message", message},
        {"dnsaText", label},
        {"okText", LoadString(STR_OK)},
        {"cancelText", LoadString(STR_CANCEL)},
        {"cancelButtonVisible", cancelButtonVisible},
    });
}

int SpectrometerWarningBoxDNSA::Ask(const QString &message, bool *doNotShowAgain, bool cancelButtonVisible) {
    // sShow receives the caller's pointer as it is, so it has to expect null when the caller
    // passes null.
    if (sShow)
        return sShow(message, doNotShowAgain);
    if (QWidget *window = SpectrometerDialogs::MainWindow()) {
        // Declared before the box and so destroyed after it: the box's mData pointer stays valid
        // for the box's whole life.
        SpectrometerWarningBoxCheckBoxData data(window);
        SpectrometerWarningBoxDNSA box(&data, message, SpectrometerDialogs::Engine(), window, cancelButtonVisible);
        const int result = box.exec();
        // Copied whatever the answer was: Cancel with the box checked returns -1 and still reports
        // true.
        if (doNotShowAgain)
            *doNotShowAgain = box.IsDoNotShowAgainChecked();
        return result;
    }
    // Nothing is written to doNotShowAgain on this path, so callers should initialise their flag
    // to false.
    qInfo().noquote() << "SpectrometerWarningBoxDNSA:" << message;
    return 1;
}
