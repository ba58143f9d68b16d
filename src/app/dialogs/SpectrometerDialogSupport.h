#pragma once

#include <QString>
#include <QVariant>

#include <functional>
#include <initializer_list>
#include <utility>

class ISpectrometerController;
class QObject;
class QQmlEngine;
class QWidget;

// What the application's dialogs share: their texts from the string table, the controller they
// ask, and where a prompt can be shown at all. GUI thread.
namespace SpectrometerDialogs {

QString LoadString(unsigned id);

// The application's controller; null without one. Tests put their own in its place.
ISpectrometerController *Controller();
extern std::function<ISpectrometerController *()> sControllerSource;

// The running program's QML engine and main window; both null in tools and tests without them,
// where a prompt cannot be shown.
QQmlEngine *Engine();
QWidget *MainWindow();

// Sets the panel's properties in the order given.
void SetProperties(QObject *panel, std::initializer_list<std::pair<const char *, QVariant>> properties);

}  // namespace SpectrometerDialogs
