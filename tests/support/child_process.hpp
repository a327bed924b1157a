#pragma once
// A program the tests start beside themselves (a display server, an X tool).
// Started with posix_spawn rather than QProcess: QProcess's vfork-style clone
// runs the child's set-up in the test's own address space, through
// ThreadSanitizer's interceptors, and leaves the sanitizer blind to the
// test's later locking, so every threaded test after it reports races.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tessera::test_support {

// The test's environment with these changes: a value sets the variable, no
// value removes it.
using EnvironmentChanges = std::map<std::string, std::optional<std::string>>;

class ChildProcess {
public:
    ChildProcess() = default;
    // Asks a running child to end with SIGTERM, kills it after five seconds.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Looks the program up on PATH. Its standard output and error go to the
    // files given (or /dev/null). Throws std::runtime_error when it cannot.
    void start(const std::string& program, const std::vector<std::string>& arguments,
               const EnvironmentChanges& environment, const std::string& output_file = "/dev/null",
               const std::string& error_file = "/dev/null");
    bool running();
    void terminate();
    void kill();
    // The exit code once the child has ended normally within the time;
    // nothing when it is still running, was killed by a signal or never ran.
    std::optional<int> wait(std::chrono::milliseconds timeout);

private:
    bool reap(bool block);

    pid_t pid_ = -1;
    std::optional<int> status_;
};

}  // namespace tessera::test_support
