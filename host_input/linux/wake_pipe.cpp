/*
 * Makes a non-blocking pipe whose read end a polling thread watches and whose write end another
 * thread writes to in order to wake it.
 */
#include "host_input/linux/wake_pipe.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace orvane::host_input::detail {

std::optional<WakePipe> WakePipe::create() {
    int ends[2] = {-1, -1};
    // ends[0] is the read end and ends[1] the write end; each is owned by a UniqueFd at once.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        return std::nullopt;
    }
    return WakePipe(UniqueFd(ends[0]), UniqueFd(ends[1]));
}

void WakePipe::wake() const {
    const unsigned char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(write_.get(), &byte, 1);
}

void WakePipe::drain() const {
    unsigned char bytes[64];
    // The loop stops when read returns 0 or fails, including when the pipe is empty, so drain
    // never blocks.
    while (::read(read_.get(), bytes, sizeof bytes) > 0) {
    }
}

}  // namespace orvane::host_input::detail
