/*
 * Plays the frontend's side of the service's line protocol for tests. The constructor listens on a
 * socket inside a fresh temporary directory. start() launches the program with the endpoint and
 * token in its environment, accept() takes its connection, and read_hello() checks its greeting.
 * send() and read_line() then exchange newline-terminated messages, with pending_ holding partial
 * input between reads. start() must come before accept() and accept() before any traffic, and the
 * destructor kills a process still running.
 */
#include "tools/stand_in_frontend.hpp"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QRandomGenerator>

#include <unistd.h>

#include <stdexcept>
#include <utility>

namespace tessera::tools {

namespace {

constexpr char endpoint_variable[] = "TESSERA_SETUP_ENDPOINT";
constexpr char token_variable[] = "TESSERA_SETUP_TOKEN";

// The cast narrows to int for Qt's waits; an expired deadline yields 0, so a later wait returns at
// once instead of waiting a full timeout again.
int remaining_ms(const QDeadlineTimer& deadline) { return static_cast<int>(deadline.remainingTime()); }

QString random_token() {
    QByteArray bytes(16, Qt::Uninitialized);
    // 16 bytes fill 16 / 4 = 4 words, giving a token of 32 hex characters.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    return QString::fromLatin1(bytes.toHex());
}

}  // namespace

// The token is made once per object, so every start() of the same frontend expects the same token.
StandInFrontend::StandInFrontend(QString program) : program_(std::move(program)), token_(random_token()) {
    // When the temporary directory is invalid, listen() is never tried and the error text comes
    // from the idle server.
    if (!directory_.isValid() || !server_.listen(directory_.filePath(QStringLiteral("frontend.sock")))) {
        throw std::runtime_error("stand-in frontend cannot listen: " + server_.errorString().toStdString());
    }
}

StandInFrontend::~StandInFrontend() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        // Waiting after kill() keeps the QProcess from being destroyed while its child still runs.
        process_.waitForFinished(5000);
    }
}

QString StandInFrontend::endpoint() const { return server_.fullServerName(); }

QString StandInFrontend::token() const { return token_; }

// No arguments, and both variables set to this frontend's socket and token.
Launch StandInFrontend::default_launch() const { return Launch{{}, endpoint(), token_}; }

void StandInFrontend::start(const Launch& launch) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Removing inherited values first means a nullopt field really leaves the variable unset, even
    // if the caller's environment had it.
    environment.remove(endpoint_variable);
    environment.remove(token_variable);
    if (launch.endpoint) {
        environment.insert(endpoint_variable, *launch.endpoint);
    }
    if (launch.token) {
        environment.insert(token_variable, *launch.token);
    }
    process_.setProgram(program_);
    process_.setArguments(launch.arguments);
    process_.setProcessEnvironment(environment);
    // Its own process group: a Ctrl-C meant for the frontend must not reach
    // the service, which the frontend ends with "close".
    process_.setChildProcessModifier([] { ::setpgid(0, 0); });
    process_.start();
    if (!process_.waitForStarted(5000)) {
        throw std::runtime_error("cannot start " + program_.toStdString() + ": " +
                                 process_.errorString().toStdString());
    }
}

std::optional<QByteArray> StandInFrontend::start_connected(int timeout_ms) {
    // One deadline spans both accept and hello, so the whole call takes at most timeout_ms, not
    // twice that.
    const QDeadlineTimer deadline(timeout_ms);
    start(default_launch());
    if (!accept(remaining_ms(deadline))) {
        return std::nullopt;
    }
    return read_hello(remaining_ms(deadline));
}

std::optional<QByteArray> StandInFrontend::read_hello(int timeout_ms) {
    const std::optional<QByteArray> hello = read_line(timeout_ms);
    if (!hello) {
        return std::nullopt;
    }
    // Only the process we started knows the token: anyone else is dropped.
    const QJsonObject greeting = QJsonDocument::fromJson(*hello).object();
    // Text that is not a JSON object parses to an empty object, so both values are undefined and
    // the peer is dropped; "hello" must be the number 1.
    if (greeting.value(QStringLiteral("hello")) != QJsonValue(1) ||
        greeting.value(QStringLiteral("token")) != QJsonValue(token_)) {
        // This only disconnects: connection_ stays set, so later calls see a socket that is no
        // longer connected.
        close_connection();
        return std::nullopt;
    }
    return hello;
}

bool StandInFrontend::accept(int timeout_ms) {
    // A connection already queued is taken without waiting.
    if (!server_.hasPendingConnections() && !server_.waitForNewConnection(timeout_ms)) {
        return false;
    }
    // Any previous socket is deleted here; clearing pending_ keeps its leftover bytes from showing
    // up as the new peer's input.
    connection_.reset(server_.nextPendingConnection());
    pending_.clear();
    return connection_ != nullptr;
}

void StandInFrontend::send(const QByteArray& bytes) {
    if (!is_connected()) {
        // Bytes sent with no live connection are dropped without error.
        return;
    }
    connection_->write(bytes);
    // Push everything out now, so a test controls what arrives in one write;
    // stops early when the service drops the connection.
    while (connection_->bytesToWrite() > 0 && connection_->waitForBytesWritten(5000)) {
    }
}

void StandInFrontend::send_request(qint64 sequence, const QString& operation, const QJsonObject& payload) {
    const QJsonObject request{{"sequence", sequence}, {"operation", operation}, {"payload", payload}};
    // Compact JSON holds no line feeds, so the appended one is the only frame boundary.
    send(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
}

std::optional<QByteArray> StandInFrontend::read_line(int timeout_ms) {
    const QDeadlineTimer deadline(timeout_ms);
    while (connection_) {
        // Data already buffered is picked up before any waiting.
        pending_.append(connection_->readAll());
        const qsizetype end = pending_.indexOf('\n');
        if (end >= 0) {
            // With pending "a\nb", this returns "a" and keeps "b" for the next call.
            QByteArray line = pending_.left(end);
            pending_.remove(0, end + 1);
            return line;
        }
        // The deadline holds while bytes keep coming: a peer writing on and on
        // without a line feed ends the wait too.
        if (connection_->state() != QLocalSocket::ConnectedState ||
            !connection_->waitForReadyRead(remaining_ms(deadline)) || deadline.hasExpired()) {
            // A last drain catches bytes that arrived with the disconnect; if that completes a
            // line, the loop runs again and returns it.
            pending_.append(connection_->readAll());
            if (!pending_.contains('\n')) {
                return std::nullopt;
            }
        }
    }
    // Reached when accept() has never produced a connection.
    return std::nullopt;
}

// Having no connection counts as disconnected.
bool StandInFrontend::wait_for_disconnect(int timeout_ms) {
    if (!connection_) {
        return true;
    }
    if (connection_->state() == QLocalSocket::UnconnectedState) {
        return true;
    }
    // The state after the wait decides the result, not the wait's return value.
    connection_->waitForDisconnected(timeout_ms);
    return connection_->state() == QLocalSocket::UnconnectedState;
}

bool StandInFrontend::is_connected() const {
    return connection_ && connection_->state() == QLocalSocket::ConnectedState;
}

void StandInFrontend::close_connection() {
    if (connection_) {
        connection_->disconnectFromServer();
    }
}

std::optional<int> StandInFrontend::wait_for_exit(int timeout_ms) {
    if (process_.state() != QProcess::NotRunning) {
        process_.waitForFinished(timeout_ms);
    }
    if (process_.state() != QProcess::NotRunning || process_.exitStatus() != QProcess::NormalExit) {
        return std::nullopt;
    }
    return process_.exitCode();
}

// Each call drains the channel, so it returns only output that arrived since the previous call.
QByteArray StandInFrontend::standard_output() { return process_.readAllStandardOutput(); }

QByteArray StandInFrontend::standard_error() { return process_.readAllStandardError(); }

}  // namespace tessera::tools
