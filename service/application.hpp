#pragma once
// The program's Qt application object, on Qt's own Unix event dispatcher
// rather than GLib's: one loop iteration then costs about half the system
// calls, which is most of a request's time in the service.

#include <QCoreApplication>

#include <memory>

namespace tessera::setup {

// The environment is left as it was found. argc must outlive the application.
std::unique_ptr<QCoreApplication> make_application(int& argc, char** argv);

}  // namespace tessera::setup
