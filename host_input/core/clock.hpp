#pragma once
// The one clock of the input system: every timestamp, router time and
// deadline is in these nanoseconds.

#include <cstdint>

namespace orvane::host_input {

// Nanoseconds of CLOCK_MONOTONIC. Aborts the process if the clock cannot be
// read, so callers never see a bad time.
std::uint64_t monotonic_now_ns();

}  // namespace orvane::host_input
