#pragma once
// A stand-in for the Tessera frontend: listens on a local socket under a fresh
// temporary directory, starts the service against it and speaks the line
// protocol with it, byte by byte when asked. Blocking calls with timeouts, so
// a test reads as a script; used by the end-to-end tests and by hand.

#include <QByteArray>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace tessera::tools {

struct Launch {
    QStringList arguments;
    // nullopt leaves the variable unset; the default endpoint is our own socket.
    std::optional<QString> endpoint;
    std::optional<QString> token;
};

class StandInFrontend {
public:
    explicit StandInFrontend(QString program);
    ~StandInFrontend();
    StandInFrontend(const StandInFrontend&) = delete;
    StandInFrontend& operator=(const StandInFrontend&) = delete;

    // The full path of the socket the frontend listens on.
    QString endpoint() const;
    // A fresh random token per frontend, as the real one makes for each start.
    QString token() const;
    Launch default_launch() const;

    void start(const Launch& launch);
    // Starts with the default launch, accepts the connection and reads the
    // hello; returns the hello line, or nothing if any step failed or the
    // peer did not greet with our token.
    std::optional<QByteArray> start_connected(int timeout_ms = 5000);
    // The hello line if it carries our token; otherwise drops the connection.
    std::optional<QByteArray> read_hello(int timeout_ms);
    bool accept(int timeout_ms);

    void send(const QByteArray& bytes);
    void send_request(qint64 sequence, const QString& operation, const QJsonObject& payload = {});
    // The next line without its line feed; nothing on timeout or disconnection.
    std::optional<QByteArray> read_line(int timeout_ms);
    bool wait_for_disconnect(int timeout_ms);
    bool is_connected() const;
    void close_connection();

    // The exit code; nothing if the process did not end normally in time.
    std::optional<int> wait_for_exit(int timeout_ms);
    QByteArray standard_output();
    QByteArray standard_error();

private:
    QString program_;
    QString token_;
    QTemporaryDir directory_;
    QLocalServer server_;
    std::unique_ptr<QLocalSocket> connection_;
    QByteArray pending_;
    QProcess process_;
};

}  // namespace tessera::tools
