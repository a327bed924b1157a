// The real program through the stand-in frontend: a setup of each category is
// opened, focused, listed and closed; a MIDI setup where no sequencer opens
// says so and answers its port selections.

#include "tools/stand_in_frontend.hpp"

#include "tests/support/frontend_requests.hpp"
#include "tests/support/named_cases.hpp"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <chrono>
#include <optional>

#include "tests/support/display_servers.hpp"

namespace tessera::setup {
namespace {

using test_support::CaseName;
using test_support::PrintTo;
using tools::StandInFrontend;

// One timeout for starting, for every request and for waiting on the exit.
constexpr int wait_ms = 5000;

struct CategoryCase {
    const char* name;  // the category
    // Provider ids expected in the catalog, in order.
    QStringList providers;
};

class SetupProcess : public testing::Test {
protected:
    QJsonObject reply_to(qint64 sequence, const QString& operation, const QJsonObject& payload) {
        // Gives the whole reply, so refusal can read both the ok flag and the error.
        return test_support::reply_to(frontend, sequence, operation, payload, wait_ms);
    }

    QJsonObject request(qint64 sequence, const QString& operation, const QJsonObject& payload = {}) {
        // Goes through result_of; each call's value is compared with an expected payload.
        return test_support::result_of(frontend, sequence, operation, payload, wait_ms);
    }

    // The error text of a refused request.
    std::string refusal(qint64 sequence, const QString& operation, const QJsonObject& payload) {
        const QJsonObject reply = reply_to(sequence, operation, payload);
        // A missing ok field reads as true here, so it counts as an acceptance and fails.
        EXPECT_FALSE(reply.value("ok").toBool(true));
        return reply.value("error").toString().toStdString();
    }

    // No display server for the service to find: "lightgun" lists no displays.
    const test_support::DisplayEnvironment no_display_server;
    // Members are built in declaration order, so the display environment exists before the
    // frontend starts the program and outlives it.
    StandInFrontend frontend{QStringLiteral(TESSERA_SETUP_PROGRAM)};
};

class SetupSession : public SetupProcess, public testing::WithParamInterface<CategoryCase> {};

TEST_P(SetupSession, OpensFocusesListsAndCloses) {
    // Sequence numbers rise 1 to 4 in the order the requests are sent.
    ASSERT_TRUE(frontend.start_connected(wait_ms));
    EXPECT_EQ(request(1, "open", {{"category", GetParam().name}}), QJsonObject{});
    EXPECT_EQ(request(2, "focus", {{"focused", true}}), QJsonObject{});

    const QJsonObject catalog = request(3, "catalog");
    EXPECT_TRUE(catalog.value("focused").toBool());
    EXPECT_TRUE(catalog.value("devices").isArray());
    // With no display server, displays are empty; with no MIDI port, midi is empty too.
    EXPECT_EQ(catalog.value("displays").toArray(), QJsonArray{});
    EXPECT_EQ(catalog.value("midi").toArray(), QJsonArray{});
    QStringList ids;
    for (const QJsonValue& provider : catalog.value("providers").toArray()) {
        const QJsonObject entry = provider.toObject();
        // QJsonObject::keys() is sorted, so each provider must have exactly these three fields.
        EXPECT_EQ(entry.keys(), (QStringList{"error", "id", "running"}));
        EXPECT_TRUE(entry.value("running").isBool());
        ids.append(entry.value("id").toString());
    }
    // lightgun relies on two providers, controller then pointer; wheel reuses controller.
    EXPECT_EQ(ids, GetParam().providers);

    EXPECT_EQ(request(4, "close"), QJsonObject{});
    // Exit code 0 means the close request ended the program normally.
    EXPECT_EQ(frontend.wait_for_exit(wait_ms), 0);
}

INSTANTIATE_TEST_SUITE_P(Categories, SetupSession,
                         testing::Values(CategoryCase{"keyboard", {"keyboard"}},
                                         CategoryCase{"controller", {"controller"}},
                                         CategoryCase{"lightgun", {"controller", "pointer"}},
                                         CategoryCase{"midi", {"midi"}}, CategoryCase{"wheel", {"controller"}}),
                         CaseName());

// These tests run where no sequencer opens (see tests/CMakeLists.txt).
TEST_F(SetupProcess, MidiSetupReportsTheMissingSequencerAndAnswersSelections) {
    ASSERT_TRUE(frontend.start_connected(wait_ms));
    EXPECT_EQ(request(1, "open", {{"category", "midi"}}), QJsonObject{});
    EXPECT_EQ(request(2, "focus", {{"focused", true}}), QJsonObject{});

    // The worker ends at once; the catalog may see it a moment before.
    qint64 sequence = 3;
    const QJsonObject catalog = test_support::asked_until(
        frontend,
        [&] {
            const QJsonObject answer = request(sequence++, "catalog");
            // midi stays empty on every answer, not just the last.
            EXPECT_EQ(answer.value("midi").toArray(), QJsonArray{});
            return answer;
        },
        [](const QJsonObject& answer) {
            // Any other count of providers ends the wait too, for the check below.
            const QJsonArray providers = answer.value("providers").toArray();
            // Stops when the single provider stops running; zero or two providers also stop the
            // wait, so the ASSERT below reports the count at once.
            return providers.size() != 1 || !providers.at(0).toObject().value("running").toBool();
        },
        "the MIDI provider to stop", std::chrono::milliseconds(wait_ms));
    const QJsonArray providers = catalog.value("providers").toArray();
    ASSERT_EQ(providers.size(), 1);
    const QJsonObject provider = providers.at(0).toObject();
    EXPECT_EQ(QJsonDocument(provider).toJson(QJsonDocument::Compact),
              R"({"error":"Cannot create MIDI topology observer","id":"midi","running":false})");

    // keys given as a string rather than an array is refused as malformed.
    EXPECT_EQ(refusal(sequence++, "midi", {{"keys", "midi1:0:0:0:"}}), "Invalid MIDI selection");
    // The array form is well formed, so the refusal comes from the stopped provider.
    EXPECT_EQ(refusal(sequence++, "midi", {{"keys", QJsonArray{"midi1:0:0:0:"}}}), "MIDI provider stopped");
    EXPECT_EQ(request(sequence++, "close"), QJsonObject{});
    EXPECT_EQ(frontend.wait_for_exit(wait_ms), 0);
    // The program must write nothing to standard error over the whole run.
    EXPECT_EQ(frontend.standard_error(), QByteArray()) << "the ALSA library keeps quiet";
}

}  // namespace
}  // namespace tessera::setup
