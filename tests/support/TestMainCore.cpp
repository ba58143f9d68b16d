#include <gtest/gtest.h>

#include <QCoreApplication>

// Model objects, timers and message-queue threads need an application object and its event loop.
int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
