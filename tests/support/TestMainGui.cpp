#include "TestMainEnd.h"

#include <gtest/gtest.h>

#include <QApplication>

// Widgets and graphics items need a QApplication; tests run it on the offscreen platform. The
// application lives until the process ends: tearing it down leaves the offscreen platform's
// screen objects unreachable, which the leak checker would report against every GUI test.
int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication *app = new QApplication(argc, argv);
    Q_UNUSED(app);
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    EndWorkerThreads();
    return result;
}
