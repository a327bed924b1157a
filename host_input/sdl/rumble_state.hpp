#pragma once
// The rumble bookkeeping of one device: which output drives it, whether a
// pulse plays or a stop is owed, and how its faults are spaced out. The
// command thread alone keeps these, so they have no lock.

#include "host_input/sdl/force_feedback_pacing.hpp"

#include <cstdint>
#include <functional>

namespace orvane::host_input {

// Sends one rumble command to the device: true when the device took it. The
// sender reports its own failures.
using RumbleSend = std::function<bool(int duration_ms, float low, float high)>;

// A level that is not 0 (NaN included) asks for rumble.
inline bool rumble_wanted(float low, float high) { return low != 0.0f || high != 0.0f; }

struct RumbleState {
    // Stops a playing pulse at once; an owed stop waits out the stop interval.
    StopStep stop(std::uint64_t now, const RumbleSend& send);
    // One turn of an output that wants rumble: adopts a new `generation`
    // after stopping the old one, checks the levels, waits out faults and
    // renews the pulse when it is stale or its levels moved.
    void drive(float low, float high, std::uint64_t generation, std::uint64_t now, const RumbleSend& send);
    // A stop sent outside the tick failed: the tick retries it once the stop
    // interval has passed, and the next pulse waits for the fault spacing.
    void owe_stop(std::uint64_t now);

    std::uint64_t source = 0;  // generation of the output that drives the device
    std::uint64_t last_send_ns = 0;
    std::uint64_t last_fault_ns = 0;
    std::uint64_t last_stop_ns = 0;  // 0 after a successful stop
    float last_low = 0.0f;
    float last_high = 0.0f;
    std::uint32_t retries = 0;  // since the source last changed
    bool active = false;        // a pulse was sent and not yet stopped
    bool stop_pending = false;  // set before a stop attempt, cleared when one succeeds
    bool faulted = false;       // the next attempt waits for the retry spacing

private:
    void fault(std::uint64_t now, const RumbleSend& send);
};

}  // namespace orvane::host_input
