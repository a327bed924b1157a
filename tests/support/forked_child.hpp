#pragma once
// The parent's end of a forked child that writes to a pipe: what it wrote
// until it closed its end, then how it ended, both by one deadline. A child
// that has not ended by then is killed and reaped, so no test waits on it for
// ever.

#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "tests/support/pump_until.hpp"

namespace tessera::test_support {

struct ForkedChildEnd {
    std::string output;
    // waitpid's status; nothing when the child had to be killed.
    std::optional<int> status;
};

// Reads `from_child` (which stays open) until the child closes its end.
inline ForkedChildEnd finish_forked_child(pid_t pid, int from_child, std::chrono::steady_clock::time_point deadline) {
    const auto left = [&] {
        return std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                          deadline - std::chrono::steady_clock::now()));
    };
    ForkedChildEnd end;
    bool closed = false;
    char buffer[4096];
    while (!closed) {
        pollfd entry{from_child, POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left().count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            break;
        }
        const ssize_t n = ::read(from_child, buffer, sizeof buffer);
        if (n > 0) {
            end.output.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            closed = true;
        }
    }
    int status = 0;
    if (closed && wait_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, left())) {
        end.status = status;
    } else {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    return end;
}

}  // namespace tessera::test_support
