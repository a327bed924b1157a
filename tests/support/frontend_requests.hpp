#pragma once
// One request of a process test, sent through the stand-in frontend: the
// reply that comes back for it, or its result when it must succeed. A reply
// that does not come, answers another sequence or (for a result) is not ok
// fails the calling test.

#include "tools/stand_in_frontend.hpp"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace tessera::test_support {

inline QJsonObject reply_to(tools::StandInFrontend& frontend, qint64 sequence, const QString& operation,
                            const QJsonObject& payload = {}, int wait_ms = 5000) {
    frontend.send_request(sequence, operation, payload);
    const std::optional<QByteArray> line = frontend.read_line(wait_ms);
    if (!line) {
        ADD_FAILURE() << "no reply to " << operation.toStdString();
        return {};
    }
    const QJsonObject reply = QJsonDocument::fromJson(*line).object();
    EXPECT_EQ(reply.value("sequence").toInteger(), sequence) << line->toStdString();
    return reply;
}

inline QJsonObject result_of(tools::StandInFrontend& frontend, qint64 sequence, const QString& operation,
                             const QJsonObject& payload = {}, int wait_ms = 5000) {
    const QJsonObject reply = reply_to(frontend, sequence, operation, payload, wait_ms);
    EXPECT_TRUE(reply.value("ok").toBool()) << QJsonDocument(reply).toJson(QJsonDocument::Compact).toStdString();
    return reply.value("result").toObject();
}

}  // namespace tessera::test_support
