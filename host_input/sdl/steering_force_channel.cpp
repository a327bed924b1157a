#include "host_input/sdl/steering_force_channel.hpp"

#include <cmath>

namespace orvane::host_input {

namespace {

// Levels closer than one step of SDL's 16-bit level need no new upload.
constexpr float level_step = 1.0f / 32767.0f;

}  // namespace

StopStep SteeringForceChannel::attempt_stop(std::uint64_t now) {
    stop_pending = true;
    last_stop_ns = now;
    if (driver->stop()) {
        stop_pending = false;
        active = false;
        last_stop_ns = 0;
        return StopStep::stopped;
    }
    failed = true;
    return StopStep::failed;
}

StopStep SteeringForceChannel::stop_step(std::uint64_t now) {
    if (!active && !stop_pending) {
        return StopStep::nothing;
    }
    if (stop_pending && stop_held_back(now, last_stop_ns)) {
        return StopStep::held_back;
    }
    return attempt_stop(now);
}

StopStep SteeringForceChannel::stop_now() {
    if (!active && !stop_pending) {
        return StopStep::nothing;
    }
    return attempt_stop(0);
}

void SteeringForceChannel::reset() {
    source = 0;
    failed = false;
    retries = 0;
}

// The stop that follows a failure keeps the effect from playing on at a
// level nobody wants any more.
bool SteeringForceChannel::fail(std::uint64_t now) {
    last_failure_ns = now;
    failed = true;
    stop_pending = true;
    if (!stop_held_back(now, last_stop_ns)) {
        attempt_stop(now);
    }
    return false;
}

bool SteeringForceChannel::apply(std::uint64_t new_source, std::uint64_t now, float level) {
    if (new_source != source) {
        // The old effect ends before a new source is heard.
        if (active || stop_pending) {
            const StopStep step = stop_step(now);
            if (step == StopStep::held_back || step == StopStep::failed) {
                return false;
            }
        }
        source = new_source;
        failed = false;
        retries = 0;
    }
    if (!std::isfinite(level) || std::fabs(level) > 1.0f) {
        return fail(now);
    }
    if (level == 0.0f) {
        const StopStep step = stop_step(now);
        return step == StopStep::nothing || step == StopStep::stopped;
    }
    if (failed) {
        // The failure was reported when it happened; until its stop is done
        // and the spacing has passed there is nothing new to say.
        if (stop_pending) {
            const StopStep step = stop_step(now);
            if (step == StopStep::held_back || step == StopStep::failed) {
                return true;
            }
        }
        if (retries >= max_fault_retries || fault_retry_too_early(now, last_failure_ns)) {
            return true;
        }
        ++retries;
        failed = false;
    }
    if (!active || std::fabs(level - last_level) >= level_step) {
        if (!driver->set_force(pulse_length_ms, level)) {
            return fail(now);
        }
    } else if (within(now, last_send_ns, renewal_interval_ns)) {
        // The effect started last still plays.
        return true;
    }
    if (!driver->run()) {
        return fail(now);
    }
    active = true;
    last_send_ns = now;
    last_level = level;
    return true;
}

}  // namespace orvane::host_input
