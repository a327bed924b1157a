// Whom the service may serve: the peer's user as the kernel reports it, and
// the rule that admits only the service's own user and root.

#include "service/peer_user.hpp"

#include "tests/support/listener_as_user.hpp"
#include "tests/support/named_cases.hpp"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>

#include "host_input/linux/unique_fd.hpp"

namespace tessera::setup {
namespace {

using orvane::host_input::detail::UniqueFd;
using test_support::CaseName;
using test_support::PrintTo;

// A user that is neither root nor the usual own user of the cases. It is refused as a peer, and in
// the root-only test it owns the listener.
constexpr uid_t nobody = 65534;

// One row of the table: the peer's user as peer_user would report it, with nullopt when it is
// unknown; the service's own user; and whether may_serve must admit the peer.
struct ServeCase {
    const char* name;
    std::optional<uid_t> peer;
    uid_t own;
    bool served;
};

class MayServe : public testing::TestWithParam<ServeCase> {};

TEST_P(MayServe, OnlyTheServicesOwnUserOrRoot) {
    EXPECT_EQ(may_serve(GetParam().peer, GetParam().own), GetParam().served);
}

// A root peer is served whatever the service's own user is, while an unknown peer is refused even
// by a service running as root.
INSTANTIATE_TEST_SUITE_P(Users, MayServe,
                         testing::Values(ServeCase{"OwnUser", 1000, 1000, true},
                                         ServeCase{"RootServingRoot", 0, 0, true},
                                         ServeCase{"RootServingAnotherUser", 0, 1000, true},
                                         ServeCase{"AnotherUser", 1001, 1000, false},
                                         ServeCase{"NobodyServingRoot", nobody, 0, false},
                                         ServeCase{"UnknownUser", std::nullopt, 1000, false},
                                         ServeCase{"UnknownUserServingRoot", std::nullopt, 0, false}),
                         CaseName());

// Both ends are made by this process, so the peer of either is the test's effective user; holding
// both UniqueFds keeps the pair open while it is queried.
TEST(PeerUser, OfOneEndOfAPairIsTheUserWhoMadeIt) {
    int ends[2] = {-1, -1};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    const UniqueFd first(ends[0]);
    const UniqueFd second(ends[1]);

    EXPECT_EQ(peer_user(first.get()), ::geteuid());
}

// Only root can chown the directory and run the listener as nobody, so the test skips otherwise.
TEST(PeerUser, OfAListenerOfAnotherUserIsThatUser) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "listening as another user needs root";
    }
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    // The directory is handed to nobody so that the listener, running as that user, can create its
    // socket file in it.
    ASSERT_EQ(::chown(directory.path().toLocal8Bit().constData(), nobody, nobody), 0);
    const std::string path = directory.filePath("peer.sock").toStdString();
    const test_support::ListenerAsUser listener(path, nobody, nobody, std::chrono::seconds(5));
    const UniqueFd client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_TRUE(client);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The copy includes the terminating zero, and the temporary path is assumed to fit sun_path.
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    // A local connect completes against the listen queue, before any accept.
    ASSERT_EQ(::connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
        << std::strerror(errno);

    // The client runs as root, yet its peer must be the listener's user.
    EXPECT_EQ(peer_user(client.get()), nobody);
}

// A pipe has no peer credentials and -1 is no descriptor at all; both must yield nullopt rather
// than an error or a user.
TEST(PeerUser, IsUnknownWithoutAConnectedSocket) {
    int ends[2] = {-1, -1};
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    const UniqueFd read_end(ends[0]);
    const UniqueFd write_end(ends[1]);

    EXPECT_EQ(peer_user(read_end.get()), std::nullopt);
    EXPECT_EQ(peer_user(-1), std::nullopt);
}

}  // namespace
}  // namespace tessera::setup
