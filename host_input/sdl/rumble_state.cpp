/*
 * Keeps one device's rumble in step with the output driving it. `drive` sends pulses of
 * `pulse_length_ms` and renews them only when a level moves by at least one 8-bit step or the
 * renewal interval has run out; `stop` ends them. `stop_pending` is set before each stop attempt,
 * so a failed send leaves the stop owed, and the next `drive` retries it before sending anything
 * new. Invalid levels or a failed send fault the state. After that, a pulse is retried only after
 * the fault spacing and at most `max_fault_retries` times, until a new generation takes over.
 */
#include "host_input/sdl/rumble_state.hpp"

#include <cmath>

namespace orvane::host_input {

namespace {

// Motor levels closer than one step of 8 bits sound the same.
constexpr float level_step = 1.0f / 255.0f;

bool valid_level(float level) { return std::isfinite(level) && level >= 0.0f && level <= 1.0f; }

}  // namespace

StopStep RumbleState::stop(std::uint64_t now, const RumbleSend& send) {
    if (!active && !stop_pending) {
        return StopStep::nothing;
    }
    if (stop_pending && stop_held_back(now, last_stop_ns)) {
        return StopStep::held_back;
    }
    stop_pending = true;
    last_stop_ns = now;
    if (!send(0, 0.0f, 0.0f)) {
        return StopStep::failed;
    }
    active = false;
    stop_pending = false;
    // Cleared so the next owed stop is not held back by this one.
    last_stop_ns = 0;
    return StopStep::stopped;
}

void RumbleState::owe_stop(std::uint64_t now) {
    stop_pending = true;
    faulted = true;
    last_fault_ns = now;
    last_stop_ns = now;
}

// Marking the stop owed first means `stop` tries it even when no pulse is active, unless a stop
// was tried within the stop interval.
void RumbleState::fault(std::uint64_t now, const RumbleSend& send) {
    stop_pending = true;
    faulted = true;
    last_fault_ns = now;
    stop(now, send);
}

void RumbleState::drive(float low, float high, std::uint64_t generation, std::uint64_t now, const RumbleSend& send) {
    if (generation != source) {
        // The old output ends before the new one is heard.
        if (active || stop_pending) {
            const StopStep step = stop(now, send);
            if (step == StopStep::held_back || step == StopStep::failed) {
                return;
            }
        }
        // Adopting a new generation clears the fault count, so each source gets its own retries.
        source = generation;
        faulted = false;
        retries = 0;
    } else if (stop_pending) {
        const StopStep step = stop(now, send);
        if (step == StopStep::held_back || step == StopStep::failed) {
            return;
        }
    }
    // Levels are checked only after any owed stop has gone out, so an invalid level faults from a
    // silent device.
    if (!valid_level(low) || !valid_level(high)) {
        fault(now, send);
        return;
    }
    if (faulted) {
        // Example: after three retries under one generation, a fourth fault leaves the device
        // silent until a new generation arrives.
        if (retries >= max_fault_retries || fault_retry_too_early(now, last_fault_ns)) {
            return;
        }
        ++retries;
        faulted = false;
    }
    // Skips a send when both levels sit within one step of the last pulse and it was sent less
    // than 40 ms ago.
    if (active && std::fabs(low - last_low) < level_step && std::fabs(high - last_high) < level_step &&
        within(now, last_send_ns, renewal_interval_ns)) {
        return;
    }
    if (!send(pulse_length_ms, low, high)) {
        fault(now, send);
        return;
    }
    active = true;
    last_send_ns = now;
    last_low = low;
    last_high = high;
}

}  // namespace orvane::host_input
