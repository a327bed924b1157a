/*
 * Reads CLOCK_MONOTONIC and folds seconds and nanoseconds into one 64-bit nanosecond count,
 * aborting if the read fails.
 */
#include "host_input/core/clock.hpp"

#include <cstdlib>
#include <ctime>

namespace orvane::host_input {

std::uint64_t monotonic_now_ns() {
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
        std::abort();
    }
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(now.tv_nsec);
}

}  // namespace orvane::host_input
