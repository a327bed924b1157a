// The trace reads its environment once per process, so every case runs in a
// forked child with its own environment; the parent never traces.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "host_input/core/clock.hpp"
#include "host_input/core/trace.hpp"
#include "tests/support/forked_child.hpp"

namespace orvane::host_input {
namespace {

// What the forked child left: all it wrote to standard error and its exit status, -1 when no
// status was obtained.
struct ChildResult {
    std::string standard_error;
    int status = -1;
};

// A null value unsets the variable, so a case can stand for the variable being absent as distinct
// from being empty.
void set_or_unset(const char* name, const char* value) {
    if (value != nullptr) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
}

// Time each child is given before finish_forked_child kills it.
constexpr std::chrono::seconds child_limit{10};

// The child's standard error and exit status; a child that has not ended in
// time is killed.
ChildResult run_traced(const char* trace, const char* file, void (*body)()) {
    // The child points its standard error at the pipe's write end, sets the two trace variables,
    // runs body and leaves through _exit so the atexit handlers it shares with the parent are not
    // run.
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDERR_FILENO);
        close(fds[0]);
        close(fds[1]);
        set_or_unset("ORVANE_SD1_INPUT_TRACE", trace);
        set_or_unset("ORVANE_SD1_INPUT_TRACE_FILE", file);
        body();
        _exit(0);
    }
    // The parent closes its copy of the write end so that reading sees end of file once the child
    // has exited.
    close(fds[1]);
    const tessera::test_support::ForkedChildEnd end =
        tessera::test_support::finish_forked_child(pid, fds[0], std::chrono::steady_clock::now() + child_limit);
    close(fds[0]);
    if (!end.status) {
        ADD_FAILURE() << "the traced child did not end within " << child_limit.count() << " s";
    }
    return {end.output, end.status.value_or(-1)};
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The process id keeps test processes sharing the temp directory apart, and any stale copy of the
// file is removed first.
std::string fresh_path(const char* name) {
    const std::string path = testing::TempDir() + "sd1_trace_" + std::to_string(getpid()) + "_" + name;
    std::remove(path.c_str());
    return path;
}

// Writes two formatted lines, one with an unsigned long long and an unsigned argument, which
// two_lines matches with free microsecond stamps.
void trace_twice() {
    sd1_input_trace("hello %d", 7);
    sd1_input_trace("raw source=%llu down=%u", 12ULL, 1U);
}

const char* const two_lines = "sd1-input t_us=[0-9]+ hello 7\nsd1-input t_us=[0-9]+ raw source=12 down=1\n";

enum class Sink { nowhere, standard_error, file };

// One environment combination and where the trace output must end up.
struct SwitchCase {
    const char* trace;
    const char* file;  // "@" stands for a fresh path in the test directory
    Sink sink;
};

// Only the exact value "1" turns tracing on; "0", "true", "11", "1 ", empty and unset all write
// nowhere. With "1", an unset or empty file name sends lines to standard error, while a real path
// sends them to the file and leaves standard error empty.
TEST(InputTrace, WritesOnlyWhenSwitchedOnExactly) {
    const SwitchCase cases[] = {
        {nullptr, "@", Sink::nowhere},        {"0", "@", Sink::nowhere},       {"true", "@", Sink::nowhere},
        {"11", "@", Sink::nowhere},           {"1 ", "@", Sink::nowhere},      {"", nullptr, Sink::nowhere},
        {"1", nullptr, Sink::standard_error}, {"1", "", Sink::standard_error}, {"1", "@", Sink::file},
    };
    for (const auto& c : cases) {
        const std::string path = fresh_path("switch.log");
        // Maps "@" to this iteration's fresh path; any other value, null and "" included, is
        // passed through unchanged.
        const bool path_given = c.file != nullptr && std::string(c.file) == "@";
        const ChildResult child = run_traced(c.trace, path_given ? path.c_str() : c.file, trace_twice);
        const std::string label = std::string("trace=") + (c.trace ? c.trace : "(unset)");
        EXPECT_EQ(child.status, 0) << label;

        const std::regex expected(two_lines);
        EXPECT_EQ(std::regex_match(child.standard_error, expected), c.sink == Sink::standard_error) << label;
        if (c.sink != Sink::standard_error) {
            EXPECT_EQ(child.standard_error, "") << label;
        }
        // The file must exist only for the file sink, so a trace that is off must not even create
        // it.
        EXPECT_EQ(exists(path), c.sink == Sink::file) << label;
        if (c.sink == Sink::file) {
            EXPECT_TRUE(std::regex_match(read_file(path), expected)) << label;
        }
    }
}

// Switching the trace on after the first trace call has no effect, so nothing is written at all.
TEST(InputTrace, ReadsTheEnvironmentOnlyOnce) {
    const ChildResult child = run_traced(nullptr, nullptr, [] {
        sd1_input_trace("before");
        setenv("ORVANE_SD1_INPUT_TRACE", "1", 1);
        sd1_input_trace("after");
    });
    EXPECT_EQ(child.standard_error, "");
}

// The earlier line stays at the top, showing the file is opened for appending rather than cut to
// empty.
TEST(InputTrace, AppendsToExistingFileContent) {
    const std::string path = fresh_path("append.log");
    std::ofstream(path) << "earlier line\n";
    const ChildResult child = run_traced("1", path.c_str(), trace_twice);
    EXPECT_EQ(child.standard_error, "");
    EXPECT_TRUE(std::regex_match(read_file(path), std::regex(std::string("earlier line\n") + two_lines)));
}

// When the path cannot be opened, one notice naming the path goes to standard error ahead of the
// traced lines.
TEST(InputTrace, FallsBackToStandardErrorWhenTheFileCannotBeOpened) {
    const ChildResult child = run_traced("1", "/nonexistent-sd1-dir/trace.log", trace_twice);
    EXPECT_TRUE(std::regex_match(
        child.standard_error,
        std::regex(std::string("SD1 input trace file unavailable: /nonexistent-sd1-dir/trace\\.log\n") + two_lines)))
        << child.standard_error;
}

// A 2000-character message is cut to 1535 characters, and the stamp falls between monotonic
// readings taken in the parent before and after the child ran, so the child stamps with the same
// monotonic clock in microseconds.
TEST(InputTrace, CutsLongMessagesAndStampsMonotonicMicroseconds) {
    const std::uint64_t before_us = monotonic_now_ns() / 1000;
    const ChildResult child = run_traced("1", nullptr, [] {
        const std::string long_message(2000, 'x');
        sd1_input_trace("%s", long_message.c_str());
    });
    const std::uint64_t after_us = monotonic_now_ns() / 1000;

    std::smatch match;
    ASSERT_TRUE(std::regex_match(child.standard_error, match, std::regex("sd1-input t_us=([0-9]+) (x*)\n")));
    EXPECT_EQ(match[2].length(), 1535);
    const std::uint64_t t_us = std::stoull(match[1].str());
    EXPECT_GE(t_us, before_us);
    EXPECT_LE(t_us, after_us);
}

}  // namespace
}  // namespace orvane::host_input
