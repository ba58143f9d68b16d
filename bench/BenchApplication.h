#pragma once

#include "BenchCoreApplication.h"

#include "base/locale/ZLocaleSettings.h"
#include "base/locale/ZResourceManager.h"
#include "base/module/ZModuleInstance.h"

#include <QApplication>
#include <QDir>

#include <memory>

// The application widget benchmarks need: offscreen unless a platform is named, the built-in
// resources with the English string table, as the program loads them at start, and English
// number formats. Without the table every text is "bad resource ID", and a read-out's format
// such as "%1: %2 %3" lost its arguments.
inline std::unique_ptr<QApplication> StartOffscreenApplication(int &argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    auto app = std::make_unique<QApplication>(argc, argv);
    // The program's name picks its string tables among the resources, English among them.
    ZModuleInstance::SetModuleName(QStringLiteral("Prismalytica"));
    ZModuleInstance::SetResourcePath(QDir(QStringLiteral(":/Resources")));
    ZLocaleSettings::sLocaleSettingsInstance.Initialize(QStringLiteral("enu"), false);
    if (!ZResourceManager::sInstance.LoadLanguageResources(QStringLiteral("Prismalytica")))
        qFatal("StartOffscreenApplication: no string table among the built-in resources");
    return app;
}

// That application with the GUI thread as message-queue thread, made once on first use for the
// whole run; what the benchmark keeps goes before it at exit (BenchTeardown).
inline void StartOffscreenQueueApplication(const char *name) {
    StartBenchGuiThread(name, [](int &argc, char **argv) {
        std::unique_ptr<QCoreApplication> app = StartOffscreenApplication(argc, argv);
        return app;
    });
}
