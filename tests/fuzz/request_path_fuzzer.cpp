// Raw bytes from the frontend's side of a socket pair into a connected
// Service. What comes back is held against a model of the line protocol
// written apart from the service's own code: which lines are answered, with
// which sequence and in which envelope, and whether the connection is dropped.

#include "service/service.hpp"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QLocalSocket>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

using tessera::setup::Service;

constexpr std::size_t max_input = 1 << 20;
constexpr double largest_sequence = 9007199254740991.0;

[[noreturn]] void fail(const char* what, const QByteArray& detail = {}) {
    std::fprintf(stderr, "request path: %s %s\n", what, detail.constData());
    std::abort();
}

// What the frontend must see for these bytes: one reply per accepted line, in
// order, and a dropped connection at the first line that breaks the rules.
// Dropping discards replies not yet sent, so then only a prefix arrives.
struct Expectation {
    std::vector<qint64> replies;
    bool dropped = false;
};

std::optional<qint64> accepted_sequence(const QByteArray& line, qint64 last) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject envelope = document.object();
    const QStringList names = envelope.keys();
    if (names != QStringList{"operation", "payload", "sequence"}) {
        return std::nullopt;
    }
    if (!envelope["operation"].isString() || !envelope["payload"].isObject() || !envelope["sequence"].isDouble()) {
        return std::nullopt;
    }
    const double sequence = envelope["sequence"].toDouble();
    if (!std::isfinite(sequence) || std::trunc(sequence) != sequence || sequence <= static_cast<double>(last) ||
        sequence > largest_sequence) {
        return std::nullopt;
    }
    return static_cast<qint64>(sequence);
}

Expectation expect(const QByteArray& input) {
    Expectation expectation;
    qint64 last = 0;
    qsizetype start = 0;
    for (qsizetype end = input.indexOf('\n'); end >= 0; start = end + 1, end = input.indexOf('\n', start)) {
        const std::optional<qint64> sequence = accepted_sequence(input.mid(start, end - start), last);
        if (!sequence) {
            expectation.dropped = true;
            break;
        }
        expectation.replies.push_back(*sequence);
        last = *sequence;
    }
    return expectation;
}

// A reply is one compact object with its members in name order, so writing
// it again gives the same bytes, and it carries the request's sequence.
void check_reply(const QByteArray& line, qint64 sequence) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        fail("reply is not a JSON object:", line);
    }
    if (document.toJson(QJsonDocument::Compact) != line) {
        fail("reply is not in compact form:", line);
    }
    const QJsonObject reply = document.object();
    const QJsonValue ok = reply["ok"];
    const bool shaped =
        reply.size() == 3 && ok.isBool() && (ok.toBool() ? reply["result"].isObject() : reply["error"].isString());
    if (!shaped) {
        fail("reply has the wrong envelope:", line);
    }
    if (!reply["sequence"].isDouble() || reply["sequence"].toDouble() != static_cast<double>(sequence)) {
        fail("reply carries the wrong sequence:", line);
    }
}

class Frontend {
public:
    explicit Frontend(int fd) : fd_(fd) { fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK); }
    ~Frontend() { close(fd_); }
    Frontend(const Frontend&) = delete;
    Frontend& operator=(const Frontend&) = delete;

    // Sends what the socket takes now; true once everything is sent.
    bool send(const QByteArray& bytes) {
        while (sent_ < bytes.size()) {
            const ssize_t n = write(fd_, bytes.constData() + sent_, static_cast<std::size_t>(bytes.size() - sent_));
            if (n <= 0) {
                return false;
            }
            sent_ += n;
        }
        return true;
    }

    // Reads what has arrived; true while the service keeps its end open.
    bool receive() {
        char chunk[4096];
        for (;;) {
            const ssize_t n = read(fd_, chunk, sizeof chunk);
            if (n > 0) {
                received_.append(chunk, n);
            } else if (n == 0) {
                return false;
            } else {
                return errno == EAGAIN || errno == EINTR;
            }
        }
    }

    const QByteArray& received() const { return received_; }

private:
    int fd_;
    qsizetype sent_ = 0;
    QByteArray received_;
};

// The service has nothing left to do for what it was sent: no unread bytes
// on its side of the socket, no complete line waiting, no reply unsent.
bool settled(Service& service) {
    if (!service.socket.isOpen()) {
        return true;
    }
    int unread = 0;
    ioctl(static_cast<int>(service.socket.socketDescriptor()), FIONREAD, &unread);
    return unread == 0 && service.socket.bytesAvailable() == 0 && !service.read_buffer.contains('\n') &&
           service.socket.bytesToWrite() == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    new QCoreApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > max_input) {
        return -1;
    }
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const Expectation expectation = expect(input);

    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        fail("no socket pair");
    }
    Frontend frontend(fds[1]);
    bool open = true;
    {
        Service service;
        if (!service.socket.setSocketDescriptor(fds[0])) {
            fail("service did not take the socket");
        }
        QObject::connect(&service.socket, &QLocalSocket::readyRead, &service, [&service] { service.on_ready_read(); });

        // Quiet twice in a row: a zero-delay re-run may still be queued after
        // the first quiet look.
        int quiet = 0;
        while (quiet < 2) {
            const bool all_sent = frontend.send(input);
            QCoreApplication::processEvents();
            open = frontend.receive();
            quiet = all_sent && settled(service) ? quiet + 1 : 0;
        }
        open = frontend.receive() && service.socket.isOpen();
    }
    QCoreApplication::processEvents();

    QList<QByteArray> lines = frontend.received().split('\n');
    if (!lines.takeLast().isEmpty()) {
        fail("reply without a line feed");
    }
    const auto expected = static_cast<qsizetype>(expectation.replies.size());
    if (expectation.dropped ? lines.size() > expected : lines.size() != expected) {
        fail("wrong number of replies for input:", input.left(512));
    }
    for (qsizetype i = 0; i < lines.size(); ++i) {
        check_reply(lines[i], expectation.replies[static_cast<std::size_t>(i)]);
    }
    if (open == expectation.dropped) {
        fail(expectation.dropped ? "connection kept after a broken line:" : "connection dropped without cause:",
             input.left(512));
    }
    return 0;
}
