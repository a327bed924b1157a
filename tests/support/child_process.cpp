/*
 * Starts a child with posix_spawnp and tracks it by pid_. Its environment is the test's own with
 * some changes, its input is /dev/null and its output goes to files. reap is the only place that
 * collects the child with waitpid; running, kill and wait go through it. Once the child is reaped
 * pid_ becomes -1, after which terminate and kill do nothing. status_ holds an exit code only
 * after a normal exit, so a signal death leaves wait returning nothing.
 */
#include "tests/support/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tessera::test_support {

namespace {

// Drops each inherited entry whose name is a key of changes, then appends the keys that have a
// value. For example, with HOME=/h and PATH=/b, changes {DISPLAY=":5", HOME=nullopt} give PATH=/b
// and DISPLAY=:5.
std::vector<std::string> changed_environment(const EnvironmentChanges& changes) {
    std::vector<std::string> out;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (!changes.contains(text.substr(0, text.find('=')))) {
            out.push_back(text);
        }
    }
    for (const auto& [name, value] : changes) {
        if (value) {
            out.push_back(name + "=" + *value);
        }
    }
    return out;
}

// The pointers point into texts, which must outlive the result and stay unresized. The trailing
// null ends the array as exec requires.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& text : texts) {
        out.push_back(text.data());
    }
    out.push_back(nullptr);
    return out;
}

// Owns the spawn's file actions for every path out of start().
struct FileActions {
    FileActions() { posix_spawn_file_actions_init(&actions); }
    // Destroys the actions on every path out of start, the throw included.
    ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
    posix_spawn_file_actions_t actions;
};

}  // namespace

ChildProcess::~ChildProcess() {
    if (!running()) {
        return;
    }
    terminate();
    // wait also returns nothing for a signal death, so running() decides whether SIGKILL is still
    // needed.
    if (!wait(std::chrono::seconds(5)) && running()) {
        kill();
        wait(std::chrono::seconds(5));
    }
}

void ChildProcess::start(const std::string& program, const std::vector<std::string>& arguments,
                         const EnvironmentChanges& environment, const std::string& output_file,
                         const std::string& error_file) {
    // argv[0] is the program as given.
    std::vector<std::string> argv_texts{program};
    argv_texts.insert(argv_texts.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env_texts = changed_environment(environment);
    std::vector<char*> argv = pointers_to(argv_texts);
    std::vector<char*> envp = pointers_to(env_texts);

    FileActions files;
    // Opened in the child before exec. Output files are created with mode 0600 and truncated.
    posix_spawn_file_actions_addopen(&files.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files.actions, STDOUT_FILENO, output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&files.actions, STDERR_FILENO, error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = -1;
    // Searches PATH; failure comes back as a returned error number, not through errno.
    const int error = posix_spawnp(&pid, program.c_str(), &files.actions, nullptr, argv.data(), envp.data());
    if (error != 0) {
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(error));
    }
    pid_ = pid;
    // Clears the previous run's code so wait cannot report it.
    status_.reset();
}

// Returns true when there is no child or it has been collected, and false only when a non-blocking
// check finds it still running. EINTR is retried; any other waitpid failure also clears pid_,
// leaving status_ empty.
bool ChildProcess::reap(bool block) {
    if (pid_ < 0) {
        return true;
    }
    int status = 0;
    pid_t done = 0;
    do {
        done = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done == 0) {
        return false;
    }
    if (done == pid_ && WIFEXITED(status)) {
        status_ = WEXITSTATUS(status);
    }
    pid_ = -1;
    return true;
}

bool ChildProcess::running() { return !reap(false); }

void ChildProcess::terminate() {
    if (pid_ >= 0) {
        ::kill(pid_, SIGTERM);
    }
}

void ChildProcess::kill() {
    if (pid_ >= 0) {
        ::kill(pid_, SIGKILL);
        // Blocks until the killed child is collected, so no zombie is left.
        reap(true);
    }
}

// Polls every 5 ms. It returns nothing at the deadline or when the child ended without an exit
// code.
std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (running()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status_;
}

}  // namespace tessera::test_support
