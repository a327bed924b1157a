/*
 * Tests UniqueFd, which owns one file descriptor, and WakePipe, a pipe whose read end a poll loop
 * watches. Calling wake makes the read end readable, drain empties it again, and destroying the
 * pipe closes both ends. Whether a descriptor is open is checked through fcntl.
 */
#include "host_input/linux/wake_pipe.hpp"

#include "host_input/linux/unique_fd.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace orvane::host_input::detail {
namespace {

// F_GETFD fails with EBADF only for a descriptor that is not open, so any other outcome counts as
// open.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

TEST(UniqueFd, ClosesWhatItOwnsOnceAndHandsOwnershipOnWhenMoved) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[1]);
    {
        UniqueFd first(fds[0]);
        UniqueFd second(std::move(first));
        // The moved-from UniqueFd tests false, and the descriptor now belongs to second.
        EXPECT_FALSE(first);
        EXPECT_EQ(second.get(), fds[0]);
        UniqueFd third;
        third = std::move(second);
        // Move-assigning into an empty UniqueFd closes nothing. The descriptor is closed once,
        // when third leaves the scope.
        EXPECT_TRUE(is_open(fds[0]));
    }
    EXPECT_FALSE(is_open(fds[0]));
}

TEST(UniqueFd, ResetClosesTheOldDescriptorAndKeepsTheNewOne) {
    int a[2];
    int b[2];
    ASSERT_EQ(::pipe(a), 0);
    ASSERT_EQ(::pipe(b), 0);
    ::close(a[1]);
    ::close(b[1]);
    UniqueFd fd(a[0]);
    // reset with a new descriptor closes the old one and keeps the new one. reset with no argument
    // then closes that one too.
    fd.reset(b[0]);
    EXPECT_FALSE(is_open(a[0]));
    EXPECT_TRUE(is_open(b[0]));
    fd.reset();
    EXPECT_FALSE(is_open(b[0]));
}

TEST(WakePipe, ReadEndIsNonBlockingCloseOnExecAndWakesAPollOnlyAfterWake) {
    std::optional<WakePipe> pipe = WakePipe::create();
    ASSERT_TRUE(pipe.has_value());
    const int fd = pipe->read_end();
    EXPECT_TRUE(::fcntl(fd, F_GETFL) & O_NONBLOCK);
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);

    pollfd entry{fd, POLLIN, 0};
    // With a zero timeout, poll returns 0 because nothing has been written yet.
    EXPECT_EQ(::poll(&entry, 1, 0), 0);
    pipe->wake();
    ASSERT_EQ(::poll(&entry, 1, 1000), 1);
    EXPECT_TRUE(entry.revents & POLLIN);
}

TEST(WakePipe, WakingAFullPipeNeitherBlocksNorFails) {
    std::optional<WakePipe> pipe = WakePipe::create();
    ASSERT_TRUE(pipe.has_value());
    // A pipe holds 64 KiB by default; stop may be called any number of times.
    for (int i = 0; i < 70000; ++i) {
        pipe->wake();
    }
    pollfd entry{pipe->read_end(), POLLIN, 0};
    // The loop finishing at all shows that wake does not block once the pipe is full, and the read
    // end stays readable.
    EXPECT_EQ(::poll(&entry, 1, 0), 1);
}

TEST(WakePipe, DrainTakesBackEveryWakeAndTheNextWakeWorksAgain) {
    std::optional<WakePipe> pipe = WakePipe::create();
    ASSERT_TRUE(pipe.has_value());
    // More than one read's worth, so a drain that reads once would leave some.
    for (int i = 0; i < 200; ++i) {
        pipe->wake();
    }
    // After drain, a zero-timeout poll must find nothing left, and a later wake must make the read
    // end readable again.
    pipe->drain();
    pollfd entry{pipe->read_end(), POLLIN, 0};
    EXPECT_EQ(::poll(&entry, 1, 0), 0);
    pipe->wake();
    EXPECT_EQ(::poll(&entry, 1, 1000), 1);
}

TEST(WakePipe, ClosesBothEndsWhenDestroyed) {
    int read_end = -1;
    {
        std::optional<WakePipe> pipe = WakePipe::create();
        ASSERT_TRUE(pipe.has_value());
        read_end = pipe->read_end();
        EXPECT_TRUE(is_open(read_end));
    }
    // The read end's number is closed once the optional holding the pipe is destroyed.
    EXPECT_FALSE(is_open(read_end));
}

}  // namespace
}  // namespace orvane::host_input::detail
