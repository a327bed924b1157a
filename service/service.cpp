/*
 * Serves the frontend over one local socket: the peer's user is checked before any greeting, then
 * drain_requests cuts read_buffer into newline-ended lines, parses each against last_sequence,
 * passes it to handle_request and writes one reply line. Every write goes through write_encoded's
 * size bounds, and the tick judges silence by activity, which only a parsed request restarts.
 */
#include "service/service.hpp"

#include "service/peer_user.hpp"
#include "service/protocol.hpp"
#include "service/request_handler.hpp"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSignalBlocker>

#include <unistd.h>

#include <exception>

namespace tessera::setup {

namespace {

// With a 10 ms tick, focus drops on the first tick after 3 s without a parsed request, and the
// process exits with code 4 on the first tick after 15 s.
constexpr int tick_ms = 10;
constexpr qint64 focus_drop_ms = 3000;
constexpr qint64 idle_exit_ms = 15000;
constexpr int exit_socket_error = 3;
constexpr int exit_idle = 4;
constexpr int queued_output_wait_ms = 1000;

}  // namespace

Service::Service() {
    socket.setReadBufferSize(max_buffered_bytes);
    tick_timer.setInterval(tick_ms);
}

// The rest goes in reverse order of declaration, which is the order shut-down
// needs.
Service::~Service() {
    if (session) {
        session->set_delivery(/*focused=*/false, /*menu=*/true);
    }
    if (runtime) {
        runtime->close();
    }
}

void Service::on_connected(const QString& token) {
    if (may_serve(peer_user(socket.socketDescriptor()), ::geteuid())) {
        send_hello(token);
        return;
    }
    // The abort's disconnection would otherwise end the loop with code 0.
    const QSignalBlocker quiet(socket);
    socket.abort();
    QCoreApplication::exit(exit_socket_error);
}

void Service::send_hello(const QString& token) { write_line(hello_message(token)); }

void Service::on_disconnected() { QCoreApplication::quit(); }

void Service::on_socket_error() { QCoreApplication::exit(exit_socket_error); }

void Service::on_ready_read() { drain_requests(); }

void Service::on_tick() {
    if (runtime) {
        runtime->pump_platform_events();
    }
    // Once per silent period: focused stays false until the next "focus".
    if (activity.elapsed() > focus_drop_ms && session && focused) {
        session->set_delivery(/*focused=*/false, /*menu=*/true);
        focused = false;
    }
    if (activity.elapsed() > idle_exit_ms) {
        QCoreApplication::exit(exit_idle);
    }
}

void Service::drain_requests() {
    // A scheduled re-run can outlive an abort; what is left then is never served.
    if (!socket.isOpen()) {
        return;
    }
    read_buffer.append(socket.readAll());
    // Past the bound, whether from one long line or a backlog of short ones, the connection ends.
    if (read_buffer.size() > max_buffered_bytes) {
        socket.abort();
        return;
    }
    // With a budget of 4 and six complete lines, four are answered now and the check below
    // schedules another pass for the other two.
    for (int budget = lines_per_pass; budget > 0; --budget) {
        const qsizetype end = read_buffer.indexOf('\n');
        if (end < 0) {
            return;
        }
        const QByteArray line = read_buffer.left(end);
        read_buffer.remove(0, end + 1);

        const std::optional<Request> request = parse_request(line, last_sequence);
        // A line that fails to parse ends the connection; replies already written for earlier
        // lines stand.
        if (!request) {
            socket.abort();
            return;
        }
        last_sequence = request->sequence;
        activity.restart();

        QByteArray reply;
        try {
            // Nulled before each call so that text left by an earlier request is never sent for
            // this one.
            result_text.clear();
            const QJsonObject result = handle_request(*this, request->operation, request->payload);
            reply = success_line(request->sequence, result_text.isNull() ? compact_json(result) : result_text);
        } catch (const std::exception& error) {
            reply = encode_line(error_reply(request->sequence, QString::fromUtf8(error.what())));
        }
        write_encoded(reply);
    }
    if (read_buffer.contains('\n')) {
        drain_later();
    }
}

void Service::drain_later() {
    QTimer::singleShot(0, Qt::PreciseTimer, this, [this] { drain_requests(); });
}

void Service::write_line(const QJsonObject& message) { write_encoded(encode_line(message)); }

void Service::write_encoded(const QByteArray& line) {
    // The write is tried only when both bounds hold, and a short write also aborts.
    if (line.size() > max_buffered_bytes || socket.bytesToWrite() + line.size() > max_buffered_bytes ||
        socket.write(line) != line.size()) {
        socket.abort();
    }
}

void Service::send_queued_output() {
    const QDeadlineTimer deadline(queued_output_wait_ms);
    // Each wait takes only the time left before the deadline.
    while (socket.state() == QLocalSocket::ConnectedState && socket.bytesToWrite() > 0 && !deadline.hasExpired()) {
        socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()));
    }
}

}  // namespace tessera::setup
