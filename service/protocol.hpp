#pragma once
// The line protocol with the frontend: one compact JSON object per line in
// each direction, the request envelope and its rules, the two replies, and
// the bounds every buffer is held to.

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace tessera::setup {

// Unframed input, one written line, and queued output are each held to this.
inline constexpr qsizetype max_buffered_bytes = 1048576;
inline constexpr int lines_per_pass = 8;
// The largest integer a double holds exactly.
inline constexpr qint64 max_sequence = 9007199254740991;

struct Request {
    qint64 sequence = 0;
    QString operation;
    QJsonObject payload;
};

// The request on one line (without its line feed), or nothing when the line
// breaks the envelope rules and the connection must be dropped.
std::optional<Request> parse_request(const QByteArray& line, qint64 last_sequence);

QByteArray compact_json(const QJsonObject& object);
QByteArray encode_line(const QJsonObject& message);

QJsonObject hello_message(const QString& token);
// The success reply as encode_line writes its envelope, line feed included,
// around the result's compact text.
QByteArray success_line(qint64 sequence, const QByteArray& result_text);
QJsonObject error_reply(qint64 sequence, const QString& message);

}  // namespace tessera::setup
