#include "TestMainEnd.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

// Model objects, timers and message-queue threads need an application object and its event loop.
int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    EndWorkerThreads();
    return result;
}
