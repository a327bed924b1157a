// The program's application object runs on Qt's own event dispatcher, and
// building it leaves the environment as it was.

#include "service/application.hpp"

#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QByteArray>

#include <memory>
#include <string>

namespace tessera::setup {
namespace {

std::string dispatcher_of(QCoreApplication& app) { return app.eventDispatcher()->metaObject()->className(); }

TEST(Application, RunsOnQtsOwnDispatcherWithoutLeavingItsSettingBehind) {
    qunsetenv("QT_NO_GLIB");
    int argc = 1;
    char name[] = "application_test";
    char* argv[] = {name, nullptr};

    const std::unique_ptr<QCoreApplication> app = make_application(argc, argv);

    EXPECT_EQ(dispatcher_of(*app), "QEventDispatcherUNIX");
    EXPECT_FALSE(qEnvironmentVariableIsSet("QT_NO_GLIB"));
}

TEST(Application, KeepsASettingTheEnvironmentAlreadyHas) {
    qputenv("QT_NO_GLIB", QByteArray("0"));
    int argc = 1;
    char name[] = "application_test";
    char* argv[] = {name, nullptr};

    const std::unique_ptr<QCoreApplication> app = make_application(argc, argv);

    EXPECT_EQ(qgetenv("QT_NO_GLIB"), QByteArray("0"));
    qunsetenv("QT_NO_GLIB");
}

}  // namespace
}  // namespace tessera::setup
