// Tests that need Qt's event loop, sockets or processes run inside a core
// application.

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    // The keyboard provider of a "keyboard" setup would read the desktop's X
    // server; without one every run sees the same status.
    ::unsetenv("DISPLAY");
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
