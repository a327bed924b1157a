#pragma once
// One request of a process test, sent through the stand-in frontend: the
// reply that comes back for it, or its result when it must succeed. A reply
// that does not come, answers another sequence or (for a result) is not ok
// fails the calling test. Also a request asked again until its answer shows
// what the test waits for.

#include "tools/stand_in_frontend.hpp"

#include "tests/support/pump_until.hpp"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <optional>
#include <string>

namespace tessera::test_support {

// The next reply line, for a request sent already; nothing when none came.
inline std::optional<QJsonObject> next_reply(tools::StandInFrontend& frontend, qint64 sequence,
                                             const QString& operation, int wait_ms = 5000) {
    const std::optional<QByteArray> line = frontend.read_line(wait_ms);
    if (!line) {
        ADD_FAILURE() << "no reply to " << operation.toStdString() << " (sequence " << sequence
                      << ") before the connection closed or " << wait_ms << " ms passed";
        return std::nullopt;
    }
    const QJsonObject reply = QJsonDocument::fromJson(*line).object();
    EXPECT_EQ(reply.value("sequence").toInteger(), sequence) << line->toStdString();
    return reply;
}

inline QJsonObject reply_to(tools::StandInFrontend& frontend, qint64 sequence, const QString& operation,
                            const QJsonObject& payload = {}, int wait_ms = 5000) {
    frontend.send_request(sequence, operation, payload);
    return next_reply(frontend, sequence, operation, wait_ms).value_or(QJsonObject{});
}

inline QJsonObject result_of(tools::StandInFrontend& frontend, qint64 sequence, const QString& operation,
                             const QJsonObject& payload = {}, int wait_ms = 5000) {
    const QJsonObject reply = reply_to(frontend, sequence, operation, payload, wait_ms);
    EXPECT_TRUE(reply.value("ok").toBool()) << QJsonDocument(reply).toJson(QJsonDocument::Compact).toStdString();
    return reply.value("result").toObject();
}

// Asks again until `holds` is true of the answer: `ask` sends one request and
// gives what came back for it. When `limit` runs out first, or the service
// goes, the test fails naming `awaited` and the last answer, which is
// returned all the same. `pause` is the rest between two requests.
template <typename Ask, typename Holds>
QJsonObject asked_until(tools::StandInFrontend& frontend, Ask ask, Holds holds, const std::string& awaited,
                        std::chrono::milliseconds limit,
                        std::chrono::milliseconds pause = std::chrono::milliseconds(1)) {
    QJsonObject answer;
    bool held = false;
    const bool stopped = wait_until(
        [&] {
            // A service that has gone answers nothing more: no use asking again.
            if (!frontend.is_connected()) {
                return true;
            }
            answer = ask();
            held = holds(answer);
            return held;
        },
        limit, pause);
    if (!held) {
        ADD_FAILURE() << (stopped ? "the service went while waiting"
                                  : "waited " + std::to_string(limit.count()) + " ms")
                      << " for " << awaited
                      << "; the last answer: " << QJsonDocument(answer).toJson(QJsonDocument::Compact).toStdString();
    }
    return answer;
}

}  // namespace tessera::test_support
