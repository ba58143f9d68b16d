#pragma once

#include "gui/foundation/ZAppDialog.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQmlError>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTemporaryDir>
#include <QWidget>

#include <functional>

// An engine on the software scene graph with the library's components registered, collecting its
// warnings; a grey parent window to cover; QML wrappers written to a temporary folder.
class QmlFixture {
public:
    QmlFixture() {
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
        ZAppDialog::InitResources();
        QObject::connect(&engine, &QQmlEngine::warnings, &engine, [this](const QList<QQmlError> &errors) {
            for (const QQmlError &e : errors)
                warnings << e.toString();
        });
        parent.setGeometry(60, 40, 640, 480);
        parent.setStyleSheet(QStringLiteral("background:#808080;"));
        parent.setAutoFillBackground(true);
        parent.show();
    }

    // A scene of the overlay holding the given QML (which can use the components by name).
    QString Wrap(const QString &body, const QString &name = QStringLiteral("Wrapper.qml")) {
        const QString path = mFolder.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(QStringLiteral("import QtQuick 2.4\nimport QtQuick.Controls 1.3\nimport \"qrc:/Resources/QML\"\n"
                                  "ZAppOverLay {\n%1\n}\n")
                       .arg(body)
                       .toUtf8());
        return QUrl::fromLocalFile(path).toString();
    }
    QString Plain(const QString &qml, const QString &name) {
        const QString path = mFolder.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(qml.toUtf8());
        return QUrl::fromLocalFile(path).toString();
    }

    // Runs events for a time: only to let a dialog run on (a check that something does not happen,
    // an animation the test does not look at); a test that then asserts waits with SpinUntil.
    static void Spin(int ms) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms)
            QGuiApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    static bool SpinUntil(const std::function<bool()> &done, int ms = 30000) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < ms)
            QGuiApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    }

    QQmlEngine engine;
    QWidget parent;
    QStringList warnings;

private:
    QTemporaryDir mFolder;
};
