#define SDL_MAIN_HANDLED
#include <SDL3/SDL_main.h>

#include "service/application.hpp"
#include "service/invocation.hpp"
#include "service/service.hpp"

#include <QCoreApplication>
#include <QLocalSocket>
#include <QTimer>

#include <cstdio>
#include <memory>

using tessera::setup::Service;

int main(int argc, char** argv) {
    SDL_SetMainReady();
    const std::unique_ptr<QCoreApplication> app = tessera::setup::make_application(argc, argv);

    if (tessera::setup::is_info_request(QCoreApplication::arguments())) {
        return tessera::setup::write_info_line(stdout);
    }

    const tessera::setup::SetupEnvironment environment = tessera::setup::take_setup_environment();
    if (!tessera::setup::is_accepted_invocation(QCoreApplication::arguments(), environment)) {
        return tessera::setup::exit_refused_invocation;
    }

    Service service;
    QObject::connect(&service.socket, &QLocalSocket::connected, &service,
                     [&service, token = environment.token] { service.on_connected(token); });
    QObject::connect(&service.socket, &QLocalSocket::disconnected, &service, [&service] { service.on_disconnected(); });
    QObject::connect(&service.socket, &QLocalSocket::errorOccurred, &service,
                     [&service] { service.on_socket_error(); });
    QObject::connect(&service.socket, &QLocalSocket::readyRead, &service, [&service] { service.on_ready_read(); });
    QObject::connect(&service.tick_timer, &QTimer::timeout, &service, [&service] { service.on_tick(); });

    service.activity.start();
    service.tick_timer.start();
    // A missing server is reported from inside connectToServer; an exit code
    // set before the event loop runs would be lost, so try once it runs.
    QMetaObject::invokeMethod(
        &service,
        [&service, endpoint = environment.endpoint] { service.socket.connectToServer(endpoint, QIODevice::ReadWrite); },
        Qt::QueuedConnection);
    const int exit_code = QCoreApplication::exec();
    // The quit after "close" can come due before the loop has sent the
    // replies written meanwhile; they leave before the socket goes.
    service.send_queued_output();
    return exit_code;
}
