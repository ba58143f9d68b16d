#include "app/shell/QuitSignalNotifier.h"
#include "app/shell/SpectrometerApp.h"

#include "gui/foundation/ZAppDialog.h"

#include "base/log/ZMessageOutput.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QString>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Documents, caches and devices hold many files open at once: raise the soft limit as far as the
// hard limit allows, up to 10240.
void RaiseOpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 10240);
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
        qDebug() << "Failed to set the resource limit for file descriptors.";
}

// A "plugins" folder beside the program's folder comes first; Qt's own folders stay after it, so the
// system's platform plug-ins are still found.
void AddPluginFolder(const char *program) {
    QDir folder(QString::fromLocal8Bit(program));
    folder.cdUp();
    folder.cdUp();
    const QString plugins = folder.absoluteFilePath(QStringLiteral("plugins"));
    qDebug() << "Plug-in folder" << plugins;
    if (QFileInfo(plugins).isDir())
        QCoreApplication::addLibraryPath(plugins);
}

// Without a display server Qt's window-system plug-ins abort the process with a page of plug-in
// advice; the program says in one line what is missing instead. A platform named on the command
// line or in QT_QPA_PLATFORM that needs no display (offscreen, minimal, vnc) goes on.
bool HasDisplay(int argc, char **argv) {
    const char *platform = std::getenv("QT_QPA_PLATFORM");
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0)
            platform = argv[i + 1];
    const auto set = [](const char *name) {
        const char *value = std::getenv(name);
        return value && *value;
    };
    if (platform && *platform && std::strncmp(platform, "xcb", 3) != 0 && std::strncmp(platform, "wayland", 7) != 0)
        return true;
    return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

}  // namespace

int main(int argc, char **argv) {
    // Before logging takes standard error over: the terminal is where this must be read.
    if (!HasDisplay(argc, argv)) {
        std::fprintf(stderr, "Prismalytica needs a display: neither DISPLAY nor WAYLAND_DISPLAY is set "
                             "(to run it without a screen: xvfb-run ./run.sh)\n");
        return 3;
    }
    const QString moduleName = QStringLiteral("Prismalytica");
    const bool logging = ZMessageOutput::initialize(moduleName);
    qDebug().noquote() << QStringLiteral("ORVEK Spectrometer Application Started ") +
                              QDateTime::currentDateTime().toString(Qt::TextDate);

    // Standard error is the log file now; tell the terminal where to look.
    const QByteArray path = ZMessageOutput::BuildLogPathName(moduleName).toLocal8Bit();
    if (logging)
        std::printf("Prismalytica is logging to %s\n", path.constData());
    else
        std::printf("Prismalytica could not open its log file %s; messages go to standard error\n",
                    path.constData());

    ZAppDialog::InitResources();
    RaiseOpenFileLimit();
    AddPluginFolder(argv[0]);

    SpectrometerApp application(argc, argv);
    // Logout, Ctrl+C and a closed terminal end the program as its Quit does.
    QuitSignalNotifier quitSignals;
    QObject::connect(&quitSignals, &QuitSignalNotifier::SignalQuitRequested, &application,
                     &SpectrometerApp::SlotQuitRequested);
    // Without a display (the offscreen platform) there is no OpenGL: the QML dialogs draw with the
    // software scene graph instead of ending the program.
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    int code = 0;
    if (application.Initialize() == 0) {
        // Posted now, so it runs inside the event loop below, where a quit ends the loop.
        QTimer::singleShot(0, &quitSignals, [&quitSignals] { quitSignals.SetEnabled(true); });
        code = application.exec();
        application.Shutdown();
    }
    return code;
}
