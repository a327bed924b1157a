#pragma once
// One stream of wanted steering-force levels turned into calls on a
// ConstantForceDriver: the effect is started and renewed while the level
// holds, stopped at level 0 or when the source changes, and failures are
// retried with spacing. Used on the command thread only, so it has no lock.

#include "host_input/sdl/constant_force_driver.hpp"
#include "host_input/sdl/force_feedback_pacing.hpp"

#include <cstdint>

namespace orvane::host_input {

struct SteeringForceChannel {
    // True when nothing new went wrong; false when the caller is to report
    // SDL's error text. `source` names what drives the channel: a force
    // output's generation or a wheel test's focus token.
    bool apply(std::uint64_t source, std::uint64_t now, float level);

    // Stops a playing effect at once; an owed stop waits out the stop interval.
    StopStep stop_step(std::uint64_t now);
    // Stops a playing or owed effect without regard to the stop interval.
    StopStep stop_now();
    // Forgets the source and any failure, so the next level starts afresh.
    void reset();

    ConstantForceDriver* driver = nullptr;  // not owned
    std::uint64_t source = 0;
    std::uint64_t last_send_ns = 0;
    std::uint64_t last_stop_ns = 0;  // 0 after a successful stop
    std::uint64_t last_failure_ns = 0;
    std::uint32_t retries = 0;  // since the source last changed
    float last_level = 0.0f;
    bool active = false;        // started and not stopped
    bool failed = false;        // the next attempt waits for the retry spacing
    bool stop_pending = false;  // set before a stop attempt, cleared when one succeeds

private:
    StopStep attempt_stop(std::uint64_t now);
    bool fail(std::uint64_t now);
};

}  // namespace orvane::host_input
