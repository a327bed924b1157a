/*
 * Checks that monotonic_now_ns follows CLOCK_MONOTONIC read directly: a reading falls between
 * system readings taken before and after it, 10000 readings in a row never decrease, and a 2 ms
 * sleep advances it by at least 2 ms.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>

#include "host_input/core/clock.hpp"

namespace orvane::host_input {
namespace {

std::uint64_t system_monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Seconds are widened to 64 bits before the multiply by 10^9, so large second counts do not
    // overflow.
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(now.tv_nsec);
}

TEST(MonotonicClock, FollowsTheSystemMonotonicClockWithoutGoingBack) {
    const std::uint64_t before = system_monotonic_ns();
    std::uint64_t previous = monotonic_now_ns();
    // This comparison holds only because monotonic_now_ns reads the same monotonic base as the
    // direct reading taken just before.
    EXPECT_GE(previous, before);
    for (int i = 0; i < 10000; ++i) {
        const std::uint64_t now = monotonic_now_ns();
        ASSERT_GE(now, previous);
        previous = now;
    }
    EXPECT_LE(previous, system_monotonic_ns());

    const timespec pause{0, 2'000'000};
    nanosleep(&pause, nullptr);
    EXPECT_GE(monotonic_now_ns() - previous, 2'000'000u);
}

}  // namespace
}  // namespace orvane::host_input
