/*
 * Decides how the program was started and answers the info argument. is_info_request matches
 * exactly one argument after the program name, and write_info_line returns 0 only when every byte
 * of the compact JSON line was written and flushed. take_setup_environment must run before
 * is_accepted_invocation, which accepts only the program name with no further argument, a
 * non-empty endpoint and a token of exactly token_length characters.
 */
#include "service/invocation.hpp"

#include "service/version.hpp"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtGlobal>

namespace tessera::setup {

namespace {

constexpr char info_argument[] = "--tessera-input-setup-info";
constexpr char endpoint_variable[] = "TESSERA_SETUP_ENDPOINT";
constexpr char token_variable[] = "TESSERA_SETUP_TOKEN";
// Counted in QString characters, so a 31- or 33-character token is refused.
constexpr qsizetype token_length = 32;

}  // namespace

bool is_info_request(const QStringList& arguments) {
    return arguments.size() == 2 && arguments.at(1) == QLatin1String(info_argument);
}

QByteArray info_line() {
    const QJsonObject info{
        {"formatVersion", 1},
        {"service", "app-input-setup"},
        {"version", service_version},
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
    SetupEnvironment environment{qEnvironmentVariable(endpoint_variable), qEnvironmentVariable(token_variable)};
    qunsetenv(endpoint_variable);
    qunsetenv(token_variable);
    return environment;
}

bool is_accepted_invocation(const QStringList& arguments, const SetupEnvironment& environment) {
    return arguments.size() == 1 && !environment.endpoint.isEmpty() && environment.token.size() == token_length;
}

}  // namespace tessera::setup
