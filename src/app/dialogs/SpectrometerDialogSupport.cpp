/*
 * Gives the dialogs their texts, controller, QML engine and parent window from one place. The
 * lookups go through SpectrometerApp::Instance() on each call and give null when there is no
 * application object, so callers test the result before use.
 */
#include "app/dialogs/SpectrometerDialogSupport.h"

#include "app/controller/ISpectrometerController.h"
#include "app/shell/SpectrometerApp.h"

#include "base/locale/ZResourceManager.h"

#include <QGuiApplication>
#include <QObject>

namespace SpectrometerDialogs {

std::function<ISpectrometerController *()> sControllerSource;

QString LoadString(unsigned id) {
    return ZResourceManager::sInstance.LoadStringResource(id);
}

ISpectrometerController *Controller() {
    // Once a source is set its answer is final: a null from it does not fall back to the
    // application.
    if (sControllerSource)
        return sControllerSource();
    SpectrometerApp *app = SpectrometerApp::Instance();
    return app ? app->GetSpectrometerController() : nullptr;
}

QQmlEngine *Engine() {
    SpectrometerApp *app = SpectrometerApp::Instance();
    return app ? app->GetQmlEngine() : nullptr;
}

QWidget *MainWindow() {
    // A window needs a GUI application: command-line tools run the document code without one.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return nullptr;
    SpectrometerApp *app = SpectrometerApp::Instance();
    return app ? app->GetMainWindow() : nullptr;
}

void SetProperties(QObject *panel, std::initializer_list<std::pair<const char *, QVariant>> properties) {
    if (!panel)
        return;
    // A name the panel does not declare raises no error, as QObject stores it as a dynamic
    // property; names must match the scene's exactly.
    for (const auto &property : properties)
        panel->setProperty(property.first, property.second);
}

}  // namespace SpectrometerDialogs
