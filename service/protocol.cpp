/*
 * Parses and writes the newline-framed JSON messages. parse_request turns one line into a Request
 * only when it is an object of exactly three members: an integral, strictly rising sequence, a
 * string operation and an object payload. The writers produce compact text, and success_line
 * splices a result's already-compact text into the envelope by hand.
 */
#include "service/protocol.hpp"

#include "service/version.hpp"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

namespace tessera::setup {

std::optional<Request> parse_request(const QByteArray& line, qint64 last_sequence) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject envelope = document.object();
    // An extra or a missing member is refused, even when the three expected names are present.
    if (envelope.size() != 3) {
        return std::nullopt;
    }
    const QJsonValue sequence_value = envelope.value(QLatin1String("sequence"));
    if (!sequence_value.isDouble()) {
        return std::nullopt;
    }
    // A fraction such as 2.5 makes toInteger give -1, which differs from 2.5 and is refused;
    // sequences must rise, so after 4 another 4 is refused and a 7 accepted.
    const qint64 sequence = sequence_value.toInteger(-1);
    if (static_cast<double>(sequence) != sequence_value.toDouble() || sequence <= last_sequence ||
        sequence > max_sequence) {
        return std::nullopt;
    }
    const QJsonValue operation = envelope.value(QLatin1String("operation"));
    const QJsonValue payload = envelope.value(QLatin1String("payload"));
    if (!operation.isString() || !payload.isObject()) {
        return std::nullopt;
    }
    return Request{sequence, operation.toString(), payload.toObject()};
}

QByteArray compact_json(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

QByteArray encode_line(const QJsonObject& message) { return compact_json(message) + '\n'; }

QJsonObject hello_message(const QString& token) {
    return QJsonObject{{"hello", 1}, {"token", token}, {"version", service_version}};
}

// The envelope's members are fixed and already in name order, and a nested
// object is written compact just as on its own, so this is the text Qt
// writes for the whole envelope, without copying the result into it first.
QByteArray success_line(qint64 sequence, const QByteArray& body) {
    static constexpr char head[] = R"({"ok":true,"result":)";
    static constexpr char tail[] = R"(,"sequence":)";
    const QByteArray number = QByteArray::number(sequence);
    QByteArray line;
    // The +2 is for the closing brace and the line feed; sizeof counts each literal's terminating
    // zero, hence the -1.
    line.reserve(qsizetype(sizeof head - 1) + body.size() + qsizetype(sizeof tail - 1) + number.size() + 2);
    line.append(head, sizeof head - 1).append(body).append(tail, sizeof tail - 1).append(number).append("}\n", 2);
    return line;
}

QJsonObject error_reply(qint64 sequence, const QString& message) {
    return QJsonObject{{"error", message}, {"ok", false}, {"sequence", sequence}};
}

}  // namespace tessera::setup
