// The real program, started and spoken to by the stand-in frontend: its
// invocation rules, whom it greets, the line protocol on the wire and its
// exit codes.

#include "tools/stand_in_frontend.hpp"

#include "tests/support/frontend_requests.hpp"
#include "tests/support/listener_as_user.hpp"
#include "tests/support/named_cases.hpp"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tessera::setup {
namespace {

using test_support::CaseName;
using test_support::PrintTo;

using tools::Launch;
using tools::StandInFrontend;

constexpr int wait_ms = 5000;
constexpr char no_session_message[] = "Open a device category first";

// Builds the exact bytes of an error reply. The key order error, ok, sequence must match what the
// service writes, because the tests compare whole lines byte for byte. For example, error_line(2,
// "x") gives {"error":"x","ok":false,"sequence":2}.
QByteArray error_line(qint64 sequence, const char* message) {
    return R"({"error":")" + QByteArray(message) + R"(","ok":false,"sequence":)" + QByteArray::number(sequence) + "}";
}

// The sequence is spliced in as raw JSON text rather than a number, so the sequence tests can send
// "3.0", "1e300" or a quoted string. No line feed is added; each caller appends its own
// terminator.
QByteArray catalog_request(const QByteArray& sequence_json) {
    return R"({"sequence":)" + sequence_json + R"(,"operation":"catalog","payload":{}})";
}

// The greeting the service is expected to send first. The version here must agree with the one in
// the info-argument test below.
QByteArray hello_line(const QString& token) {
    return R"({"hello":1,"token":")" + token.toUtf8() + R"(","version":"0.1.10"})";
}

// Each test gets a fresh StandInFrontend for the program named by TESSERA_SETUP_PROGRAM. The
// helpers below fix the order of checks that most tests end with.
class ServiceProcess : public testing::Test {
protected:
    void connect_and_greet() {
        // start_connected yields the first line the service sends, or nullopt. The greeting must
        // carry the token this frontend handed out.
        const std::optional<QByteArray> hello = frontend.start_connected(wait_ms);
        ASSERT_EQ(hello, hello_line(frontend.token()));
    }

    // The order matters. First, no line arrives, not even for a valid request sent after the bad
    // one. Then the service closes the connection. Then it still exits with 0, so a dropped
    // connection is not treated as a failure exit.
    void expect_dropped_without_reply() {
        EXPECT_EQ(frontend.read_line(wait_ms), std::nullopt);
        EXPECT_TRUE(frontend.wait_for_disconnect(wait_ms));
        EXPECT_EQ(frontend.wait_for_exit(wait_ms), 0);
    }

    // Ending from the frontend's side must also give exit code 0.
    void end_by_disconnecting() {
        frontend.close_connection();
        EXPECT_EQ(frontend.wait_for_exit(wait_ms), 0);
    }

    StandInFrontend frontend{QStringLiteral(TESSERA_SETUP_PROGRAM)};
};

// Adds GetParam to the fixture, so parameterised tests share the same frontend and helpers.
template <typename Case>
class ServiceProcessWith : public ServiceProcess, public testing::WithParamInterface<Case> {};

TEST_F(ServiceProcess, InfoArgumentWritesTheInfoLineWithoutNewline) {
    // Neither an endpoint nor a token is given. The info argument alone is enough for a successful
    // run.
    frontend.start(Launch{{"--tessera-input-setup-info"}, std::nullopt, std::nullopt});

    EXPECT_EQ(frontend.wait_for_exit(wait_ms), 0);
    // The comparison is exact, so a trailing newline or any extra byte fails.
    EXPECT_EQ(frontend.standard_output(),
              QByteArray(R"({"formatVersion":1,"service":"app-input-setup","version":"0.1.10"})"));
    EXPECT_EQ(frontend.standard_error(), QByteArray());
}

// own is the frontend's listening endpoint, empty is an empty string, and unset gives no endpoint
// at all.
enum class Endpoint { own, empty, unset };

struct InvocationCase {
    const char* name;
    QStringList arguments;
    Endpoint endpoint;
    // nullopt gives no token at all.
    std::optional<QString> token;
};

using RefusedInvocation = ServiceProcessWith<InvocationCase>;

TEST_P(RefusedInvocation, ExitsWith64SilentlyAndNeverConnects) {
    const InvocationCase& c = GetParam();
    // Turns the case's Endpoint choice into the optional value that Launch takes.
    const std::optional<QString> endpoint = c.endpoint == Endpoint::own     ? std::optional(frontend.endpoint())
                                            : c.endpoint == Endpoint::empty ? std::optional(QString())
                                                                            : std::nullopt;
    frontend.start(Launch{c.arguments, endpoint, c.token});

    // Every refused invocation exits with 64 and writes nothing on either stream.
    EXPECT_EQ(frontend.wait_for_exit(wait_ms), 64);
    EXPECT_EQ(frontend.standard_output(), QByteArray());
    EXPECT_EQ(frontend.standard_error(), QByteArray());
    // A zero wait just checks for a pending connection. Since the process has already exited, none
    // means it never connected.
    EXPECT_FALSE(frontend.accept(0));
}

// Exactly 32 UTF-16 units long. The TokenOf31 and TokenOf33 cases show that one unit fewer or more
// is refused.
const QString valid_token = QStringLiteral("0123456789abcdefghijklmnopqrstuv");
const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // two UTF-16 units

// InfoInOtherCase shows the info argument is matched case-sensitively. SurrogatePairCountsTwice is
// one code point plus 31 units, which makes 33 UTF-16 units, and it is refused. Together with the
// accepted SurrogatePairs case, this shows the length is counted in UTF-16 units.
INSTANTIATE_TEST_SUITE_P(
    Invocation, RefusedInvocation,
    testing::Values(InvocationCase{"ExtraArgument", {"extra"}, Endpoint::own, valid_token},
                    InvocationCase{
                        "InfoWithAnotherArgument", {"--tessera-input-setup-info", "x"}, Endpoint::own, valid_token},
                    InvocationCase{"InfoInOtherCase", {"--Tessera-Input-Setup-Info"}, Endpoint::own, valid_token},
                    InvocationCase{"EmptyEndpoint", {}, Endpoint::empty, valid_token},
                    InvocationCase{"MissingEndpoint", {}, Endpoint::unset, valid_token},
                    InvocationCase{"MissingToken", {}, Endpoint::own, std::nullopt},
                    InvocationCase{"TokenOf31", {}, Endpoint::own, valid_token.left(31)},
                    InvocationCase{"TokenOf33", {}, Endpoint::own, valid_token + "w"},
                    InvocationCase{"SurrogatePairCountsTwice", {}, Endpoint::own, emoji + valid_token.left(31)}),
    CaseName());

struct TokenCase {
    const char* name;
    QString token;
};

using AcceptedToken = ServiceProcessWith<TokenCase>;

// The token is echoed unchanged in the greeting. Once the frontend disconnects, the service ends
// with 0.
TEST_P(AcceptedToken, IsCarriedInTheHelloAndDisconnectionEndsWithCode0) {
    Launch launch = frontend.default_launch();
    launch.token = GetParam().token;
    frontend.start(launch);
    ASSERT_TRUE(frontend.accept(wait_ms));

    EXPECT_EQ(frontend.read_line(wait_ms), hello_line(GetParam().token));
    end_by_disconnecting();
}

// NonAscii is 32 units but 64 UTF-8 bytes, so the length is not counted in bytes. SurrogatePairs
// is 16 code points but 32 units, and it is accepted, so the length is not counted in code points
// either.
INSTANTIATE_TEST_SUITE_P(Invocation, AcceptedToken,
                         testing::Values(TokenCase{"Ascii", valid_token},
                                         TokenCase{"NonAscii", QString(32, QChar(0x00E9))},
                                         TokenCase{"SurrogatePairs", emoji.repeated(16)}),
                         CaseName());

TEST_F(ServiceProcess, FrontendDropsAPeerThatGreetsWithAnotherToken) {
    Launch launch = frontend.default_launch();
    launch.token = valid_token;
    // Guarantees the service greets with a token the frontend did not issue.
    ASSERT_NE(frontend.token(), valid_token);
    frontend.start(launch);
    ASSERT_TRUE(frontend.accept(wait_ms));

    // read_hello gives nullopt for the mismatched greeting, and the frontend then drops the
    // connection. The service exits with 0, as it does after any disconnection.
    EXPECT_EQ(frontend.read_hello(wait_ms), std::nullopt);
    EXPECT_FALSE(frontend.is_connected());
    EXPECT_EQ(frontend.wait_for_exit(wait_ms), 0);
}

TEST_F(ServiceProcess, MissingServerExitsWith3) {
    Launch launch = frontend.default_launch();
    // No server listens at this path, so the connection attempt fails and the service exits with
    // 3.
    launch.endpoint = frontend.endpoint() + ".missing";
    frontend.start(launch);

    EXPECT_EQ(frontend.wait_for_exit(wait_ms), 3);
    EXPECT_EQ(frontend.standard_output(), QByteArray());
}

TEST_F(ServiceProcess, FifteenSecondsWithoutARequestExitWith4) {
    // The timer starts before the service is launched, so the measured time includes start-up. The
    // 20 s upper bound allows for that.
    QElapsedTimer since_start;
    since_start.start();
    connect_and_greet();

    // The wait is longer than the 15 s idle limit, so the exit code 4 can actually be observed.
    EXPECT_EQ(frontend.wait_for_exit(30000), 4);
    EXPECT_GE(since_start.elapsed(), 15000);
    EXPECT_LT(since_start.elapsed(), 20000);
}

TEST_F(ServiceProcess, CloseIsAnsweredThenEndsTheProcessAfterTwentyMilliseconds) {
    connect_and_greet();
    QElapsedTimer since_close;
    since_close.start();

    frontend.send_request(7, "close");

    // close is answered with an empty result before the process ends.
    EXPECT_EQ(frontend.read_line(wait_ms), QByteArray(R"({"ok":true,"result":{},"sequence":7})"));
    EXPECT_EQ(frontend.wait_for_exit(wait_ms), 0);
    // The exit may not come sooner than 20 ms after the request, which checks the delay between
    // the reply and the quit.
    EXPECT_GE(since_close.elapsed(), 20);
}

TEST_F(ServiceProcess, FailedOperationGetsAnErrorReplyAndLaterRequestsAreServed) {
    connect_and_greet();

    // Neither failure ends the connection. A catalog without a session fails, and so does a close
    // whose payload is not empty, yet the plain close afterwards is still served.
    frontend.send_request(1, "catalog");
    EXPECT_EQ(frontend.read_line(wait_ms), error_line(1, no_session_message));
    frontend.send_request(2, "close", QJsonObject{{"now", true}});
    EXPECT_EQ(frontend.read_line(wait_ms), error_line(2, "Unexpected close payload"));
    frontend.send_request(3, "close");
    EXPECT_EQ(frontend.read_line(wait_ms), QByteArray(R"({"ok":true,"result":{},"sequence":3})"));
    EXPECT_EQ(frontend.wait_for_exit(wait_ms), 0);
}

struct EnvelopeCase {
    const char* name;
    QByteArray line;
};

using BadEnvelope = ServiceProcessWith<EnvelopeCase>;

TEST_P(BadEnvelope, DropsTheConnectionWithoutAReplyAndExitsWith0) {
    connect_and_greet();

    // A valid catalog follows the bad line in the same write. Its missing reply proves that the
    // lines after a bad envelope are discarded, not just the bad one.
    frontend.send(GetParam().line + '\n' + catalog_request("1") + '\n');

    expect_dropped_without_reply();
}

// FourthMember shows an extra member is refused even when the other three are valid.
// MissingSequence still has three members, so a count of members alone does not make an envelope
// valid.
INSTANTIATE_TEST_SUITE_P(
    Envelope, BadEnvelope,
    testing::Values(EnvelopeCase{"NotJson", "catalog"}, EnvelopeCase{"EmptyLine", ""}, EnvelopeCase{"Array", "[]"},
                    EnvelopeCase{"Scalar", "3"},
                    EnvelopeCase{"FourthMember", R"({"sequence":1,"operation":"catalog","payload":{},"x":0})"},
                    EnvelopeCase{"MissingPayload", R"({"sequence":1,"operation":"catalog"})"},
                    EnvelopeCase{"MissingSequence", R"({"operation":"catalog","payload":{},"x":0})"},
                    EnvelopeCase{"PayloadArray", R"({"sequence":1,"operation":"catalog","payload":[]})"},
                    EnvelopeCase{"PayloadNull", R"({"sequence":1,"operation":"catalog","payload":null})"},
                    EnvelopeCase{"OperationNumber", R"({"sequence":1,"operation":1,"payload":{}})"},
                    EnvelopeCase{"SequenceBoolean", R"({"sequence":true,"operation":"catalog","payload":{}})"}),
    CaseName());

struct SequenceCase {
    const char* name;
    // Sequences as written on the wire, with the integer each is answered with.
    std::vector<std::pair<QByteArray, qint64>> accepted;
    // The last sequence sent, which must drop the connection. nullopt means every sequence is
    // accepted and the test ends by disconnecting.
    std::optional<QByteArray> refused;
};

using SequenceRule = ServiceProcessWith<SequenceCase>;

TEST_P(SequenceRule, AcceptsRisingIntegersUpToTwoToThe53MinusOne) {
    connect_and_greet();

    for (const auto& [sequence, answered_as] : GetParam().accepted) {
        frontend.send(catalog_request(sequence) + '\n');
        // Each accepted sequence reaches the operation and gets the no-session error, numbered
        // with the integer value. Streaming the raw text shows which entry failed.
        EXPECT_EQ(frontend.read_line(wait_ms), error_line(answered_as, no_session_message)) << sequence.constData();
    }
    if (GetParam().refused) {
        frontend.send(catalog_request(*GetParam().refused) + '\n');
        expect_dropped_without_reply();
    } else {
        end_by_disconnecting();
    }
}

// The first sequence must be at least 1. A sequence may be an integral double: "3.0" is answered
// as 3. The largest is 9007199254740991, and 9007199254740992 is refused. Later sequences must
// rise strictly, with gaps allowed, so a repeated 9 or a 4 after 5 is refused.
INSTANTIATE_TEST_SUITE_P(
    Envelope, SequenceRule,
    testing::Values(SequenceCase{"FirstIsOne", {{"1", 1}}, std::nullopt}, SequenceCase{"FirstIsZero", {}, "0"},
                    SequenceCase{"Negative", {}, "-1"}, SequenceCase{"IntegralDouble", {{"3.0", 3}}, std::nullopt},
                    SequenceCase{"Fraction", {}, "3.5"}, SequenceCase{"String", {}, R"("3")"},
                    SequenceCase{"Largest", {{"9007199254740991", 9007199254740991}}, std::nullopt},
                    SequenceCase{"BeyondLargest", {}, "9007199254740992"}, SequenceCase{"Huge", {}, "1e300"},
                    SequenceCase{"GapsAllowed", {{"5", 5}, {"9", 9}}, std::nullopt},
                    SequenceCase{"Repeated", {{"9", 9}}, "9"}, SequenceCase{"Falling", {{"5", 5}}, "4"}),
    CaseName());

TEST_F(ServiceProcess, TenLinesInOneWriteAreAllAnsweredInOrder) {
    connect_and_greet();
    QByteArray burst;
    for (int sequence = 1; sequence <= 10; ++sequence) {
        burst += catalog_request(QByteArray::number(sequence)) + '\n';
    }

    // All ten lines arrive in a single write, so the service must split one read into several
    // requests.
    frontend.send(burst);

    for (int sequence = 1; sequence <= 10; ++sequence) {
        EXPECT_EQ(frontend.read_line(wait_ms), error_line(sequence, no_session_message));
    }
    end_by_disconnecting();
}

TEST_F(ServiceProcess, LineSplitOverTwoWritesIsAnsweredOnceComplete) {
    connect_and_greet();
    const QByteArray line = catalog_request("1") + '\n';

    // The first 20 bytes hold no line feed. The 200 ms wait and the connection check show that the
    // partial line is neither answered nor treated as an error.
    frontend.send(line.left(20));
    EXPECT_EQ(frontend.read_line(200), std::nullopt);
    ASSERT_TRUE(frontend.is_connected());
    frontend.send(line.mid(20));

    EXPECT_EQ(frontend.read_line(wait_ms), error_line(1, no_session_message));
    end_by_disconnecting();
}

TEST_F(ServiceProcess, CarriageReturnBeforeTheLineFeedIsAccepted) {
    connect_and_greet();

    // A carriage return before the line feed does not make the envelope invalid.
    frontend.send(catalog_request("1") + "\r\n");

    EXPECT_EQ(frontend.read_line(wait_ms), error_line(1, no_session_message));
    end_by_disconnecting();
}

TEST_F(ServiceProcess, ARequestLineOfExactlyOneMebibyteIsServed) {
    connect_and_greet();
    QByteArray line = catalog_request("1");
    // 1048575 bytes before the line feed plus the line feed itself make 1048576 bytes. The
    // trailing spaces after the object are still accepted as JSON.
    line += QByteArray(1048575 - line.size(), ' ') + '\n';

    frontend.send(line);

    EXPECT_EQ(frontend.read_line(wait_ms), error_line(1, no_session_message));
    end_by_disconnecting();
}

TEST_F(ServiceProcess, OneMebibytePlusOneUnframedBytesDropTheConnection) {
    connect_and_greet();

    // 1048577 bytes with no line feed is one byte more than a full line may hold, so the service
    // drops the connection.
    frontend.send(QByteArray(1048577, ' '));

    expect_dropped_without_reply();
}

struct ExitBatchCase {
    const char* name;
    // Sent in one write, numbered from 1; every one succeeds.
    QList<std::pair<QString, QJsonObject>> requests;
};

// Uses testing::TestWithParam directly rather than the fixture, because this test starts its own
// frontends.
class RepliesAtExit : public testing::TestWithParam<ExitBatchCase> {};

// "close" quits 20 ms later; a controller's SDL start-up makes the rest of
// the batch take longer than that, so the quit is due before the event loop
// has sent the replies. Several services at once, as on a loaded machine.
TEST_P(RepliesAtExit, EveryReplyOfABatchAfterCloseArrivesBeforeTheExit) {
    constexpr int services = 3;
    const QList<std::pair<QString, QJsonObject>>& requests = GetParam().requests;
    QByteArray batch;
    // Requests are numbered from 1 in the order given, and the payload of each is whatever the
    // case supplies.
    for (qsizetype i = 0; i < requests.size(); ++i) {
        const QJsonObject request{
            {"sequence", i + 1}, {"operation", requests[i].first}, {"payload", requests[i].second}};
        batch += QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n';
    }
    std::vector<std::unique_ptr<StandInFrontend>> frontends;
    for (int k = 0; k < services; ++k) {
        frontends.push_back(std::make_unique<StandInFrontend>(QStringLiteral(TESSERA_SETUP_PROGRAM)));
        // Every service is started and greeted before any batch is sent, so all of them work at
        // the same time.
        ASSERT_EQ(frontends.back()->start_connected(wait_ms), hello_line(frontends.back()->token()))
            << "service " << k << " did not connect and greet within " << wait_ms << " ms";
    }

    for (const auto& frontend : frontends) {
        frontend->send(batch);
    }

    for (int k = 0; k < services; ++k) {
        // Replies are read in request order. Every one must arrive and be ok, including those for
        // requests after the first close.
        for (qsizetype sequence = 1; sequence <= requests.size(); ++sequence) {
            const std::optional<QJsonObject> reply =
                test_support::next_reply(*frontends[k], sequence, requests[sequence - 1].first, wait_ms);
            ASSERT_TRUE(reply) << "service " << k;
            EXPECT_TRUE(reply->value("ok").toBool())
                << "service " << k << ": " << QJsonDocument(*reply).toJson(QJsonDocument::Compact).toStdString();
        }
        // The exit comes only after the whole batch has been answered.
        EXPECT_EQ(frontends[k]->wait_for_exit(wait_ms), 0) << "service " << k;
    }
}

const QJsonObject controller{{"category", "controller"}};

// In the second case, the first request is already a close. Every later request, including two
// more closes, must still be answered before the process ends.
INSTANTIATE_TEST_SUITE_P(Exit, RepliesAtExit,
                         testing::Values(ExitBatchCase{"OpenAndCatalogAfterClose",
                                                       {{"close", {}}, {"open", controller}, {"catalog", {}}}},
                                         ExitBatchCase{"ThreeControllerStartsInOnePass",
                                                       {{"close", {}},
                                                        {"open", controller},
                                                        {"catalog", {}},
                                                        {"close", {}},
                                                        {"open", controller},
                                                        {"catalog", {}},
                                                        {"close", {}},
                                                        {"open", controller}}}),
                         CaseName());

struct PeerUserCase {
    const char* name;
    // The listener runs as the unprivileged user "nobody" rather than as the
    // test's (and so the service's) own user.
    bool another_user;
    // served tells whether the listener should receive the greeting. exit_code is the code the
    // service must end with.
    bool served;
    int exit_code;
};

using PeerUser = ServiceProcessWith<PeerUserCase>;

TEST_P(PeerUser, OnlyAListenerOfTheServicesOwnUserOrRootIsGreeted) {
    const PeerUserCase& c = GetParam();
    constexpr uid_t nobody = 65534;
    // Creating a listener under another user needs root, so without it the case is skipped rather
    // than failed.
    if (c.another_user && ::geteuid() != 0) {
        GTEST_SKIP() << "listening as another user needs root";
    }
    const uid_t uid = c.another_user ? nobody : ::geteuid();
    const gid_t gid = c.another_user ? nobody : ::getegid();
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    // The directory is given to the listener's user so that user can create the socket inside it.
    ASSERT_EQ(::chown(directory.path().toLocal8Bit().constData(), uid, gid), 0);
    const QString path = directory.filePath(QStringLiteral("frontend.sock"));
    // The listener is given the socket path, the user and group to listen as, and its own timeout.
    test_support::ListenerAsUser listener(path.toStdString(), uid, gid, std::chrono::milliseconds(wait_ms));
    Launch launch = frontend.default_launch();
    launch.endpoint = path;

    frontend.start(launch);

    const std::optional<test_support::ListenerAsUser::Report> report =
        listener.report(std::chrono::milliseconds(2 * wait_ms));
    ASSERT_TRUE(report) << "the listener as user " << uid << " did not report within " << 2 * wait_ms << " ms";
    // The service connects in both cases. For another user, it closes the connection without
    // sending anything and exits with 3, the same code as for a missing server.
    EXPECT_TRUE(report->accepted);
    if (c.served) {
        EXPECT_EQ(report->received, (hello_line(frontend.token()) + '\n').toStdString());
        EXPECT_FALSE(report->closed_by_client);
    } else {
        EXPECT_EQ(report->received, "");
        EXPECT_TRUE(report->closed_by_client);
    }
    EXPECT_EQ(frontend.wait_for_exit(wait_ms), c.exit_code);
}

INSTANTIATE_TEST_SUITE_P(Peer, PeerUser,
                         testing::Values(PeerUserCase{"FrontendsOwnUser", false, true, 0},
                                         PeerUserCase{"AnotherUser", true, false, 3}),
                         CaseName());

}  // namespace
}  // namespace tessera::setup
