#include "service/request_handler.hpp"

#include "service/require.hpp"
#include "service/service.hpp"

#include <QCoreApplication>
#include <QTimer>

#include <stdexcept>

namespace tessera::setup {

namespace {

// Long enough for the reply to leave before the event loop ends.
constexpr int kCloseQuitDelayMs = 20;

}  // namespace

// No operation opens a session yet, so everything but "close" is refused as
// it would be before "open".
QJsonObject handle_request([[maybe_unused]] Service& service, const QString& operation, const QJsonObject& payload) {
    if (operation == QLatin1String("close")) {
        require(payload.isEmpty(), "Unexpected close payload");
        QTimer::singleShot(kCloseQuitDelayMs, Qt::PreciseTimer, QCoreApplication::instance(),
                           [] { QCoreApplication::quit(); });
        return {};
    }
    throw std::invalid_argument("Open a device category first");
}

}  // namespace tessera::setup
