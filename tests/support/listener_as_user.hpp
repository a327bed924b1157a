#pragma once
// A local socket listener run by a forked child under a user of the test's
// choosing, for tests of whom a client serves: the child accepts one
// connection, reads until a first line has come or the client closes, and
// tells the test what it read.

#include "host_input/linux/unique_fd.hpp"

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

namespace tessera::test_support {

class ListenerAsUser {
public:
    struct Report {
        bool accepted = false;
        std::string received;
        // The client ended the connection (rather than the listener after a
        // first line, or the time running out).
        bool closed_by_client = false;
    };

    // Listens at `path`, whose folder the user can write to, once it has
    // become `uid` and `gid` (the test's own user stays as it is). Throws
    // std::runtime_error when the child cannot start, change user or listen
    // within `timeout`; the child then waits as long again for its client.
    ListenerAsUser(const std::string& path, uid_t uid, gid_t gid, std::chrono::milliseconds timeout);
    // Kills a child that is still running.
    ~ListenerAsUser();
    ListenerAsUser(const ListenerAsUser&) = delete;
    ListenerAsUser& operator=(const ListenerAsUser&) = delete;

    // What the child saw; nothing when it has not finished within `timeout`,
    // which fails the test and kills the child.
    std::optional<Report> report(std::chrono::milliseconds timeout);

private:
    void stop();

    pid_t pid_ = -1;
    orvane::host_input::detail::UniqueFd from_child_;
};

}  // namespace tessera::test_support
