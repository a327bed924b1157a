#include "service/application.hpp"

#include <QByteArray>

namespace tessera::setup {

namespace {

constexpr char no_glib[] = "QT_NO_GLIB";

}  // namespace

std::unique_ptr<QCoreApplication> make_application(int& argc, char** argv) {
    // Qt reads the variable only while the application object is built.
    const bool was_set = qEnvironmentVariableIsSet(no_glib);
    if (!was_set) {
        qputenv(no_glib, QByteArray("1"));
    }
    auto app = std::make_unique<QCoreApplication>(argc, argv);
    if (!was_set) {
        qunsetenv(no_glib);
    }
    return app;
}

}  // namespace tessera::setup
