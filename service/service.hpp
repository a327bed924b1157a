#pragma once
// The one long-lived object of the service: the connection to the frontend,
// the tick, and everything that lives between two requests. Runs on the main
// thread only; every reaction is a lambda connected in main.

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocalSocket>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

#include "host_input/core/input_session.hpp"
#include "service/input_runtime.hpp"
#include "service/wire_format.hpp"

namespace tessera::setup {

class Service : public QObject {
public:
    Service();
    ~Service() override;

    // Greets a peer of the service's own user or root; any other peer is
    // dropped unread and the process ends with the socket-error code.
    void on_connected(const QString& token);
    void send_hello(const QString& token);
    void on_disconnected();
    void on_socket_error();
    void on_ready_read();
    void on_tick();

    void drain_requests();
    // Schedules drain_requests to run again once the event loop has handled
    // what is pending, so a burst of requests yields between groups.
    void drain_later();
    void write_line(const QJsonObject& message);
    // The bounds and the write of write_line, for a line already encoded.
    void write_encoded(const QByteArray& line);
    // For after the event loop: sends what it left queued, waiting about a
    // second at most. An aborted connection has nothing left to send.
    void send_queued_output();

    QLocalSocket socket;
    QTimer tick_timer;
    QElapsedTimer activity;
    QElapsedTimer display_age;
    QJsonArray displays;
    QByteArray read_buffer;
    // Between read_buffer and category: the destructor releases category, then
    // session, then runtime, then the rest.
    std::unique_ptr<InputRuntime> runtime;
    std::shared_ptr<orvane::host_input::InputSession> session;
    QString category;
    qint64 last_sequence = 0;
    quint64 capture_id = 0;
    bool focused = false;

    // The last "catalog" result with its compact text and what it was made of.
    struct CatalogReply {
        std::optional<CatalogContent> content;
        QJsonObject result;
        QByteArray text;
    };
    CatalogReply last_catalog;
    // Set by the handler when it has the compact text of the result it
    // returns, so the reply need not encode it again; null otherwise.
    QByteArray result_text;
};

}  // namespace tessera::setup
