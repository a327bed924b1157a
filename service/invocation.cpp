#include "service/invocation.hpp"

#include "service/version.hpp"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtGlobal>

namespace tessera::setup {

namespace {

constexpr char kInfoArgument[] = "--tessera-input-setup-info";
constexpr char kEndpointVariable[] = "TESSERA_SETUP_ENDPOINT";
constexpr char kTokenVariable[] = "TESSERA_SETUP_TOKEN";
constexpr qsizetype kTokenLength = 32;

}  // namespace

bool is_info_request(const QStringList& arguments) {
    return arguments.size() == 2 && arguments.at(1) == QLatin1String(kInfoArgument);
}

QByteArray info_line() {
    const QJsonObject info{
        {"formatVersion", 1},
        {"service", "app-input-setup"},
        {"version", kServiceVersion},
    };
    return QJsonDocument(info).toJson(QJsonDocument::Compact);
}

int write_info_line(std::FILE* out) {
    const QByteArray line = info_line();
    const std::size_t written = std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), out);
    // fwrite only fills the stdio buffer; a full disk or closed pipe shows at the flush.
    const bool flushed = std::fflush(out) == 0;
    return written == static_cast<std::size_t>(line.size()) && flushed ? 0 : 1;
}

SetupEnvironment take_setup_environment() {
    SetupEnvironment environment{qEnvironmentVariable(kEndpointVariable), qEnvironmentVariable(kTokenVariable)};
    qunsetenv(kEndpointVariable);
    qunsetenv(kTokenVariable);
    return environment;
}

bool is_accepted_invocation(const QStringList& arguments, const SetupEnvironment& environment) {
    return arguments.size() == 1 && !environment.endpoint.isEmpty() && environment.token.size() == kTokenLength;
}

}  // namespace tessera::setup
