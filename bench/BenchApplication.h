#pragma once

#include "BenchCoreApplication.h"

#include "base/locale/ZLocaleSettings.h"
#include "base/module/ZModuleInstance.h"

#include <QApplication>
#include <QDir>

#include <memory>

// The application widget benchmarks need: offscreen unless a platform is named, the built-in
// resources and English number formats.
inline std::unique_ptr<QApplication> StartOffscreenApplication(int &argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    auto app = std::make_unique<QApplication>(argc, argv);
    ZModuleInstance::SetResourcePath(QDir(QStringLiteral(":/Resources")));
    ZLocaleSettings::sLocaleSettingsInstance.Initialize(QStringLiteral("enu"), false);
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
