// The service's framing and output bounds, driven in-process against a local
// server, where a test can stop between two passes of the event loop.

#include "service/service.hpp"
#include "service/request_handler.hpp"
#include "tests/support/named_cases.hpp"
#include "tests/support/session_fixtures.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QThread>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>

namespace tessera::setup {
namespace {

using test_support::CaseName;
using test_support::DeliveryTraceCapture;
using test_support::PrintTo;

constexpr int wait_ms = 5000;

// Produces catalog requests numbered first through first + count - 1. For example,
// request_lines(9, 2) gives exactly the lines for 9 and 10, which is how the tests check what
// remains in the read buffer.
QByteArray request_lines(int first, int count) {
    QByteArray bytes;
    for (int sequence = first; sequence < first + count; ++sequence) {
        bytes += R"({"sequence":)" + QByteArray::number(sequence) + R"(,"operation":"catalog","payload":{}})" + '\n';
    }
    return bytes;
}

// Connects the Service's own socket to a local server in a temporary directory. The accepted
// server-side socket plays the frontend. No event loop runs unless a test calls processEvents.
class ConnectedService : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(directory.isValid());
        ASSERT_TRUE(server.listen(directory.filePath("frontend.sock")));
        // The service's connect is started first, so the server has a connection to wait for. The
        // service side then confirms it is connected.
        service.socket.connectToServer(server.fullServerName(), QIODevice::ReadWrite);
        ASSERT_TRUE(server.waitForNewConnection(wait_ms));
        frontend.reset(server.nextPendingConnection());
        ASSERT_TRUE(service.socket.waitForConnected(wait_ms));
    }

    // Delivers bytes to the service's socket without letting it react.
    void deliver(const QByteArray& bytes) {
        frontend->write(bytes);
        ASSERT_TRUE(frontend->waitForBytesWritten(wait_ms));
        const QDeadlineTimer deadline(wait_ms);
        // Waits in 50 ms steps until every byte is buffered on the service's socket. The assertion
        // fails if the deadline passes first.
        while (service.socket.bytesAvailable() < bytes.size() && !deadline.hasExpired()) {
            service.socket.waitForReadyRead(50);
        }
        ASSERT_EQ(service.socket.bytesAvailable(), bytes.size());
    }

    // Reads every reply line the frontend has received within a short wait.
    QList<QByteArray> received_lines() {
        // Pushes out the service's queued replies, then reads until 100 ms pass with nothing new.
        service.socket.flush();
        const QDeadlineTimer deadline(wait_ms);
        while (!deadline.hasExpired() && frontend->waitForReadyRead(100)) {
        }
        // Bytes accumulate in received across calls, so each call returns every complete line seen
        // so far. The last piece after the final line feed is empty or partial, and it is
        // discarded.
        received += frontend->readAll();
        QList<QByteArray> lines = received.split('\n');
        lines.removeLast();
        return lines;
    }

    QTemporaryDir directory;
    QLocalServer server;
    std::unique_ptr<QLocalSocket> frontend;
    Service service;
    QByteArray received;
};

TEST_F(ConnectedService, AnswersEightLinesPerPassAndTheRestAfterOneTurnOfTheEventLoop) {
    deliver(request_lines(1, 10));

    service.drain_requests();

    EXPECT_EQ(service.read_buffer, request_lines(9, 2));
    EXPECT_EQ(received_lines().size(), 8);

    // One turn of the event loop serves the rest. Since received_lines is cumulative, the total
    // becomes 10, in order.
    QCoreApplication::processEvents();

    const QList<QByteArray> lines = received_lines();
    ASSERT_EQ(lines.size(), 10);
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(lines[i].endsWith(R"("sequence":)" + QByteArray::number(i + 1) + "}")) << lines[i].constData();
    }
    EXPECT_TRUE(service.read_buffer.isEmpty());
    EXPECT_EQ(service.last_sequence, 10);
}

TEST_F(ConnectedService, ServesNothingLeftInTheBufferOnceTheConnectionIsAborted) {
    deliver(request_lines(1, 10));
    service.drain_requests();

    service.socket.abort();
    QCoreApplication::processEvents();

    EXPECT_EQ(service.read_buffer, request_lines(9, 2));
    EXPECT_EQ(service.last_sequence, 8);
}

TEST_F(ConnectedService, ARequestThatFailsStillCountsAsActivity) {
    // The activity timer is started 200 ms before the request, so it only passes the check below
    // if the failed request restarted it.
    service.activity.start();
    QThread::msleep(200);
    // Measured from here, so a slow machine cannot make an old start look new.
    QElapsedTimer since_delivery;
    since_delivery.start();
    deliver(request_lines(1, 1));

    service.drain_requests();

    ASSERT_EQ(received_lines(),
              QList<QByteArray>{R"({"error":"Open a device category first","ok":false,"sequence":1})"});
    EXPECT_LE(service.activity.elapsed(), since_delivery.elapsed());
}

// A line of `size` bytes, line feed included.
QJsonObject message_of_line_size(qsizetype size) {
    // frame is the length of {"x":""} without its terminating zero, which is 8, plus 1 for the
    // line feed, giving 9. For a size of 1048576, the value holds 1048567 letters, and the written
    // line, line feed included, is 1048576 bytes.
    const qsizetype frame = qsizetype(sizeof R"({"x":""})") - 1 + 1;
    return QJsonObject{{"x", QString(size - frame, QLatin1Char('a'))}};
}

struct WriteCase {
    const char* name;
    QList<qsizetype> line_sizes;
    bool stays_connected;
};

class OutputBound : public ConnectedService, public testing::WithParamInterface<WriteCase> {};

TEST_P(OutputBound, DropsTheConnectionRatherThanQueueMoreThanOneMebibyte) {
    // write_line only queues output here, because no event loop runs. The limit is on the total
    // queued: 524288 + 524288 fits exactly, while 524288 + 524289 drops the connection.
    for (const qsizetype size : GetParam().line_sizes) {
        service.write_line(message_of_line_size(size));
    }

    EXPECT_EQ(service.socket.state() == QLocalSocket::ConnectedState, GetParam().stays_connected);
    if (GetParam().stays_connected) {
        // Exactly the full mebibyte is still queued, so nothing was sent during write_line.
        EXPECT_EQ(service.socket.bytesToWrite(), 1048576);
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, OutputBound,
                         testing::Values(WriteCase{"OneLineOfExactlyOneMebibyte", {1048576}, true},
                                         WriteCase{"OneLineOneByteOver", {1048577}, false},
                                         WriteCase{"TwoLinesThatFillTheQueueExactly", {524288, 524288}, true},
                                         WriteCase{"TwoLinesThatOverfillTheQueue", {524288, 524289}, false}),
                         CaseName());

TEST_F(ConnectedService, AReplyThatCannotBeQueuedDropsTheConnectionButTheLinesAfterItAreStillTaken) {
    deliver(request_lines(1, 2));
    // The queue is already full before the requests are served, so the first reply cannot be
    // queued and the connection drops. Even so, both lines are consumed, and last_sequence reaches
    // 2 with the buffer empty.
    service.write_line(message_of_line_size(1048576));

    service.drain_requests();

    EXPECT_NE(service.socket.state(), QLocalSocket::ConnectedState);
    EXPECT_EQ(service.last_sequence, 2);
    EXPECT_TRUE(service.read_buffer.isEmpty());
}

// Everything that reaches the frontend's end until `bytes` have come, the
// connection closes or the wait runs out. Read on a thread of its own and
// straight from the descriptor: the service holds the test's thread while it
// sends, and more than the kernel buffers must be taken as it comes.
std::future<QByteArray> read_concurrently(QLocalSocket& frontend, qsizetype bytes) {
    const int descriptor = static_cast<int>(frontend.socketDescriptor());
    return std::async(std::launch::async, [descriptor, bytes] {
        QByteArray got;
        const QDeadlineTimer deadline(wait_ms);
        char chunk[65536];
        while (got.size() < bytes && !deadline.hasExpired()) {
            pollfd entry{descriptor, POLLIN, 0};
            // A timeout or a poll error just loops back to the deadline check.
            if (::poll(&entry, 1, static_cast<int>(deadline.remainingTime())) <= 0) {
                continue;
            }
            const ssize_t count = ::read(descriptor, chunk, sizeof chunk);
            // Zero means the service closed its end. An error also ends the read with what has
            // arrived so far.
            if (count <= 0) {
                break;
            }
            got.append(chunk, count);
        }
        return got;
    });
}

struct WayOutCase {
    const char* name;
    QList<qsizetype> line_sizes;
    // Every line is sent when true; when false the last line aborted the
    // connection and nothing may follow.
    bool sent;
};

class WayOut : public ConnectedService, public testing::WithParamInterface<WayOutCase> {};

TEST_P(WayOut, QueuedRepliesLeaveUnlessTheConnectionWasAborted) {
    QByteArray queued;
    for (const qsizetype size : GetParam().line_sizes) {
        service.write_line(message_of_line_size(size));
        // The expected bytes are built from the same messages in compact form, which is what the
        // frontend should receive in order.
        queued += QJsonDocument(message_of_line_size(size)).toJson(QJsonDocument::Compact) + '\n';
    }
    ASSERT_EQ(service.socket.state() == QLocalSocket::ConnectedState, GetParam().sent);
    // The reader starts before send_queued_output, because that call holds this thread until it
    // finishes or gives up.
    std::future<QByteArray> received_by_frontend = read_concurrently(*frontend, queued.size());

    service.send_queued_output();

    ASSERT_EQ(received_by_frontend.wait_for(std::chrono::milliseconds(2 * wait_ms)), std::future_status::ready)
        << "the frontend's reader did not finish within its own deadline";
    const QByteArray received = received_by_frontend.get();
    EXPECT_EQ(received.size(), GetParam().sent ? queued.size() : 0);
    // Comparing the sizes first gives a readable failure. The plain equality check avoids printing
    // a mebibyte of data.
    EXPECT_TRUE(received == (GetParam().sent ? queued : QByteArray()));
}

INSTANTIATE_TEST_SUITE_P(Lines, WayOut,
                         testing::Values(WayOutCase{"ThreeReplies", {40, 300, 2000}, true},
                                         // Far more than the kernel takes in one write.
                                         WayOutCase{"AFullQueue", {524288, 524288}, true},
                                         WayOutCase{"AbortedByAReplyTooLongToQueue", {40, 300, 1048577}, false}),
                         CaseName());

TEST_F(ConnectedService, WaitsAboutASecondAtMostForAFrontendThatDoesNotRead) {
    // Small enough that the queue cannot all fit, whatever the machine's default.
    const int send_buffer = 65536;
    ASSERT_EQ(::setsockopt(static_cast<int>(service.socket.socketDescriptor()), SOL_SOCKET, SO_SNDBUF, &send_buffer,
                           sizeof send_buffer),
              0);
    // A full mebibyte cannot fit in the 64 KiB send buffer, and the frontend never reads, so
    // sending cannot complete.
    service.write_line(message_of_line_size(1048576));
    QElapsedTimer waited;
    waited.start();

    service.send_queued_output();

    // send_queued_output gives up after roughly one second and leaves the unsent bytes queued
    // rather than dropping them.
    EXPECT_GE(waited.elapsed(), 900);
    EXPECT_LT(waited.elapsed(), 3000);
    EXPECT_GT(service.socket.bytesToWrite(), 0);
}

TEST(ServiceSetup, TickDropsFocusOnceAfterThreeSilentSeconds) {
    Service service;
    handle_request(service, "open", {{"category", "keyboard"}});
    handle_request(service, "focus", {{"focused", true}});
    service.activity.start();

    // A tick straight after activity leaves the focus as it is.
    service.on_tick();
    EXPECT_TRUE(service.session->snapshot().focused);

    // Just past three seconds of silence, the tick clears focus on both the service and the
    // session. Menu delivery stays on.
    QThread::msleep(3010);
    service.on_tick();
    EXPECT_FALSE(service.focused);
    const orvane::host_input::SessionSnapshot snapshot = service.session->snapshot();
    EXPECT_FALSE(snapshot.focused);
    EXPECT_TRUE(snapshot.menu);

    // Still silent, but the drop is done: later ticks leave the session alone.
    ASSERT_TRUE(service.session->set_delivery(true, true));
    service.on_tick();
    EXPECT_TRUE(service.session->snapshot().focused);
}

TEST(ServiceSetup, DestructionUnfocusesTheSessionThenClosesTheRuntime) {
    const DeliveryTraceCapture trace;
    std::shared_ptr<orvane::host_input::InputSession> session;
    {
        Service service;
        handle_request(service, "open", {{"category", "midi"}});
        handle_request(service, "focus", {{"focused", true}});
        // Keeps the session alive past the service's scope so its state can be checked after
        // destruction.
        session = service.session;
    }
    // The three delivery lines come from the open (unfocused), the focus request, and the unfocus
    // during destruction. The session is no longer active once the service is gone.
    EXPECT_EQ(trace.lines(),
              "input-delivery session=1 focused=0 menu=1\n"
              "input-delivery session=1 focused=1 menu=1\n"
              "input-delivery session=1 focused=0 menu=1\n");
    EXPECT_FALSE(session->is_active());
}

}  // namespace
}  // namespace tessera::setup
