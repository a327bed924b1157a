/*
 * Forks a child that, when asked, takes on another user, listens on a Unix socket and reports back
 * through a pipe. The constructor waits up to the timeout for the child's single listening byte;
 * the child then waits its own timeout for one connection and reads until a newline, end of
 * stream, a full buffer or its deadline. report drains the pipe and collects the exit status
 * through finish_forked_child, then turns the flags byte and the bytes read into a Report. stop
 * kills and reaps a child that is still running.
 */
#include "tests/support/listener_as_user.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "tests/support/forked_child.hpp"

namespace tessera::test_support {

namespace {

// The child's report: this byte once it listens, then one byte of flags,
// then what it read.
constexpr char listening = 'L';
// Bits of the flags byte; report tests each one on its own.
constexpr char accepted_flag = 1;
constexpr char closed_flag = 2;
// Exit status for every failure in the child; since it is not 0, report returns nothing for it.
constexpr int child_failed = 1;

std::int64_t now_ms() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Monotonic time, so the deadlines here are not moved by changes to the wall clock.
    return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

// False when the deadline passes first.
bool wait_for_input(int fd, std::int64_t deadline_ms) {
    // An interrupted poll is retried with the time left recomputed; any other poll error ends the
    // wait as false.
    for (;;) {
        const std::int64_t left = deadline_ms - now_ms();
        if (left <= 0) {
            return false;
        }
        pollfd entry{fd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left));
        if (ready > 0) {
            return true;
        }
        if (ready < 0 && errno != EINTR) {
            return false;
        }
    }
}

void write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A failed or zero-length write leaves the child no way to report, so it exits with
        // child_failed.
        if (written <= 0) {
            ::_exit(child_failed);
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

// Runs in the forked child, which may have been forked from a process with
// other threads: system calls only, and _exit.
[[noreturn]] void run_child(const sockaddr_un& address, uid_t uid, gid_t gid, int to_parent, int timeout_ms) {
    // Groups are cleared and the gid set before setuid, since after giving up the user the process
    // could no longer change them; when uid is already the effective user, nothing is changed,
    // groups included.
    if (uid != ::geteuid() && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) {
        ::_exit(child_failed);
    }
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0 || ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0) {
        ::_exit(child_failed);
    }
    // The parent's constructor returns only after reading this byte, so a client connecting once
    // the constructor returns finds the socket listening.
    write_all(to_parent, &listening, 1);

    // This deadline starts only once the child listens, so the child may wait a full timeout for
    // its client after the constructor's own wait.
    const std::int64_t deadline = now_ms() + timeout_ms;
    char flags = 0;
    std::array<char, 4096> received{};
    std::size_t count = 0;
    if (wait_for_input(listener, deadline)) {
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
            flags |= accepted_flag;
            // Reading stops at a newline anywhere in what has arrived, at a full 4096-byte buffer,
            // at the deadline, at end of stream (setting closed_flag) or on a read error; an
            // interrupted read adds nothing and is retried, and bytes after the newline in the
            // same read are kept.
            while (count < received.size() && std::memchr(received.data(), '\n', count) == nullptr &&
                   wait_for_input(client, deadline)) {
                const ssize_t got = ::read(client, received.data() + count, received.size() - count);
                if (got == 0) {
                    flags |= closed_flag;
                    break;
                }
                if (got < 0 && errno != EINTR) {
                    break;
                }
                count += got > 0 ? static_cast<std::size_t>(got) : 0;
            }
        }
    }
    // The flags byte is written even when no client came, so the report then has accepted false
    // and nothing received.
    write_all(to_parent, &flags, 1);
    write_all(to_parent, received.data(), count);
    ::_exit(0);
}

}  // namespace

ListenerAsUser::ListenerAsUser(const std::string& path, uid_t uid, gid_t gid, std::chrono::milliseconds timeout) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating NUL, hence the >= comparison.
    if (path.size() >= sizeof address.sun_path) {
        throw std::runtime_error("socket path too long: " + path);
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("cannot make the listener's pipe: ") + std::strerror(errno));
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ends[0]);
        run_child(address, uid, gid, ends[1], static_cast<int>(timeout.count()));
    }
    ::close(ends[1]);
    // The parent's end is owned before the fork result is checked, so it is closed when the
    // constructor throws.
    from_child_.reset(ends[0]);
    if (pid < 0) {
        throw std::runtime_error(std::string("cannot fork the listener: ") + std::strerror(errno));
    }
    pid_ = pid;

    const std::int64_t deadline = now_ms() + timeout.count();
    char first = 0;
    // Anything but exactly the listening byte, including a pipe that closed because the child
    // exited with child_failed, counts as failure; stop runs before the throw because the
    // destructor does not run for an object whose constructor threw.
    if (!wait_for_input(from_child_.get(), deadline) || ::read(from_child_.get(), &first, 1) != 1 ||
        first != listening) {
        stop();
        throw std::runtime_error("no listener at " + path + " as user " + std::to_string(uid) + " within " +
                                 std::to_string(timeout.count()) + " ms");
    }
}

ListenerAsUser::~ListenerAsUser() { stop(); }

std::optional<ListenerAsUser::Report> ListenerAsUser::report(std::chrono::milliseconds timeout) {
    // report works once: after it, or after stop, pid_ is -1 and later calls return nothing.
    if (pid_ <= 0) {
        return std::nullopt;
    }
    const ForkedChildEnd end = finish_forked_child(pid_, from_child_.get(), std::chrono::steady_clock::now() + timeout);
    // finish_forked_child has reaped or killed the child either way, so stop must not signal this
    // pid again.
    pid_ = -1;
    if (!end.status) {
        ADD_FAILURE() << "the listener did not finish within " << timeout.count() << " ms and was killed";
        return std::nullopt;
    }
    const std::string& reported = end.output;
    // A child_failed exit, a death by signal or empty output returns nothing without failing the
    // test; only a timeout fails it.
    if (!WIFEXITED(*end.status) || WEXITSTATUS(*end.status) != 0 || reported.empty()) {
        return std::nullopt;
    }
    // The first byte carries the flags and everything after it is what the child read.
    return Report{(reported[0] & accepted_flag) != 0, reported.substr(1), (reported[0] & closed_flag) != 0};
}

void ListenerAsUser::stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

}  // namespace tessera::test_support
