// The real program through the stand-in frontend: a setup of each category is
// opened, focused, listed and closed.

#include "tools/stand_in_frontend.hpp"
#include "tests/support/named_cases.hpp"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <optional>

#include "tests/support/display_servers.hpp"

namespace tessera::setup {
namespace {

using test_support::CaseName;
using test_support::PrintTo;
using tools::StandInFrontend;

constexpr int wait_ms = 5000;

struct CategoryCase {
    const char* name;  // the category
    QStringList providers;
};

class SetupSession : public testing::TestWithParam<CategoryCase> {
protected:
    QJsonObject request(qint64 sequence, const QString& operation, const QJsonObject& payload = {}) {
        frontend.send_request(sequence, operation, payload);
        const std::optional<QByteArray> line = frontend.read_line(wait_ms);
        if (!line) {
            ADD_FAILURE() << "no reply to " << operation.toStdString();
            return {};
        }
        const QJsonObject reply = QJsonDocument::fromJson(*line).object();
        EXPECT_EQ(reply.value("sequence").toInteger(), sequence) << line->toStdString();
        EXPECT_TRUE(reply.value("ok").toBool()) << line->toStdString();
        return reply.value("result").toObject();
    }

    // No display server for the service to find: "lightgun" lists no displays.
    const test_support::DisplayEnvironment no_display_server;
    StandInFrontend frontend{QStringLiteral(TESSERA_SETUP_PROGRAM)};
};

TEST_P(SetupSession, OpensFocusesListsAndCloses) {
    ASSERT_TRUE(frontend.start_connected(wait_ms));
    EXPECT_EQ(request(1, "open", {{"category", GetParam().name}}), QJsonObject{});
    EXPECT_EQ(request(2, "focus", {{"focused", true}}), QJsonObject{});

    const QJsonObject catalog = request(3, "catalog");
    EXPECT_TRUE(catalog.value("focused").toBool());
    EXPECT_TRUE(catalog.value("devices").isArray());
    EXPECT_EQ(catalog.value("displays").toArray(), QJsonArray{});
    EXPECT_EQ(catalog.value("midi").toArray(), QJsonArray{});
    QStringList ids;
    for (const QJsonValue& provider : catalog.value("providers").toArray()) {
        const QJsonObject entry = provider.toObject();
        EXPECT_EQ(entry.keys(), (QStringList{"error", "id", "running"}));
        EXPECT_TRUE(entry.value("running").isBool());
        ids.append(entry.value("id").toString());
    }
    EXPECT_EQ(ids, GetParam().providers);

    EXPECT_EQ(request(4, "close"), QJsonObject{});
    EXPECT_EQ(frontend.wait_for_exit(wait_ms), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Categories, SetupSession,
    testing::Values(CategoryCase{"keyboard", {"keyboard"}}, CategoryCase{"controller", {"controller"}},
                    CategoryCase{"lightgun", {"controller", "pointer"}}, CategoryCase{"midi", {"midi"}},
                    CategoryCase{"wheel", {"controller"}}),
    CaseName());

}  // namespace
}  // namespace tessera::setup
