#pragma once
// The pacing that rumble and steering force share: how long a pulse lasts,
// when it is renewed, and how failures and owed stops are spaced out. All
// times are monotonic nanoseconds.

#include <cstdint>

namespace orvane::host_input {

// Each pulse or effect is short, so a lost renewal ends it by itself.
inline constexpr int pulse_length_ms = 80;
// Renewed at least this often while the level holds.
inline constexpr std::uint64_t renewal_interval_ns = 40'000'000;
// A stop that failed or is owed is tried again at most this often.
inline constexpr std::uint64_t stop_retry_interval_ns = 250'000'000;
// A fault is retried at most this often and at most this many times per source.
inline constexpr std::uint64_t fault_retry_interval_ns = 2'000'000'000;
inline constexpr std::uint32_t max_fault_retries = 3;

// What a stop attempt came to.
enum class StopStep {
    nothing,    // nothing played and nothing was owed
    held_back,  // owed, but tried too recently
    stopped,
    failed,
};

// True when `since` lies no later than `now` and less than `interval` before it.
inline bool within(std::uint64_t now, std::uint64_t since, std::uint64_t interval) {
    return since <= now && now - since < interval;
}

// An owed stop last tried at `last_stop_ns` waits out the stop interval; a
// time of 0 on either side never holds it back.
inline bool stop_held_back(std::uint64_t now, std::uint64_t last_stop_ns) {
    return now != 0 && last_stop_ns != 0 && within(now, last_stop_ns, stop_retry_interval_ns);
}

// A clock that went backwards counts as too early as well.
inline bool fault_retry_too_early(std::uint64_t now, std::uint64_t last_fault_ns) {
    return now < last_fault_ns || now - last_fault_ns < fault_retry_interval_ns;
}

}  // namespace orvane::host_input
