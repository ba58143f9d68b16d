#include "app/shell/SpectrometerApp.h"

#include "support/TestMainEnd.h"

#include <gtest/gtest.h>

// The application object is the process's QApplication: it is built here, once, on the offscreen
// platform, and lives until the process ends (see TestMainGui.cpp).
int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static SpectrometerApp *app = new SpectrometerApp(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // The QML engine is the application's child; it goes here, as the application stays.
    delete app->GetQmlEngine();
    EndWorkerThreads();
    return result;
}
