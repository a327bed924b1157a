#pragma once
// The dispatcher of every accepted request: returns the reply's result, or
// throws an exception whose message becomes the error reply.

#include <QJsonObject>
#include <QString>

namespace tessera::setup {

class Service;

QJsonObject handle_request(Service& service, const QString& operation, const QJsonObject& payload);

}  // namespace tessera::setup
