#include "host_input/linux/unique_fd.hpp"

#include <unistd.h>

namespace orvane::host_input::detail {

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) {
        // The descriptor is gone whatever close reports; retrying could close
        // a number another thread has been given since.
        ::close(fd_);
    }
    fd_ = fd;
}

}  // namespace orvane::host_input::detail
