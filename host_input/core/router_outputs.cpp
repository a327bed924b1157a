// Rumble and steering-force outputs: the four output seats routed by the
// installed profile's rumble and force mappings to their roles' devices, and
// the menu-focus token. Read by the controller provider's command thread at
// least every 20 ms; every operation holds the router mutex and allocates
// nothing.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <string>

#include "host_input/core/input_router.hpp"
#include "host_input/core/router_state.hpp"

namespace orvane::host_input {

namespace {

// A seat not set again within this long is dropped.
constexpr std::uint64_t seat_lifetime_ns = 200'000'000;
constexpr double short_impulse_seconds = 0.055;
constexpr double long_impulse_seconds = 0.08;

// The one registered device bound to a role, or none: outputs go to a
// single device, never to an aggregate or ambiguous match.
const DeviceRecord* single_bound_device(const InputRouter::Impl& state, const std::string& role, DeviceToken& token) {
    const auto assignment = std::find_if(state.role_assignments.begin(), state.role_assignments.end(),
                                         [&](const RoleAssignment& a) { return a.name == role; });
    if (assignment == state.role_assignments.end() || assignment->state != RoleState::bound ||
        assignment->tokens.size() != 1) {
        return nullptr;
    }
    const DeviceRecord* device = state.devices.find(assignment->tokens.front());
    if (device == nullptr) {
        return nullptr;
    }
    token = device->token;
    return device;
}

// Outputs start over after every reset and are withheld while the setup
// menu owns input.
bool outputs_withheld(const InputRouter::Impl& state) {
    return state.captured || state.output_generation != state.acknowledged_generation;
}

}  // namespace

RumbleOutputs InputRouter::rumble_outputs(std::uint64_t now_ns) {
    Impl& state = *impl_;
    std::lock_guard lock(state.mutex);
    RumbleOutputs outputs{};
    if (outputs_withheld(state)) {
        state.output_seats.fill(OutputSeat{});
        state.acknowledged_generation = state.output_generation;
        return outputs;
    }
    for (const RumbleMapping& mapping : state.profile.rumble_mappings) {
        OutputSeat& seat = state.output_seats[mapping.seat];
        if (now_ns < seat.trigger_ns) {
            continue;
        }
        if (!mapping.enabled || seat.trigger_ns == 0 || now_ns - seat.trigger_ns > seat_lifetime_ns) {
            seat.active = false;
            seat.envelope = 0.0f;
            continue;
        }
        DeviceToken token = 0;
        const DeviceRecord* device = single_bound_device(state, mapping.role, token);
        if (device == nullptr || !device->descriptor.rumble) {
            continue;
        }

        const double elapsed = seat.last_decay_ns != 0 && seat.last_decay_ns <= now_ns
                                   ? static_cast<double>(now_ns - seat.last_decay_ns) / 1e9
                                   : 0.0;
        const double time_constant = seat.impulse_kind != 0 ? long_impulse_seconds : short_impulse_seconds;
        seat.last_decay_ns = now_ns;
        seat.envelope = static_cast<float>(std::exp(-elapsed / time_constant) * seat.envelope);

        // A short impulse drives the high-frequency motor alone; a long one
        // both, the high one at half strength.
        const float steady = mapping.low_gain * seat.intensity;
        const float impulse = mapping.high_gain * seat.envelope;
        const bool long_impulse = seat.impulse_kind != 0;
        const float low = std::clamp((long_impulse ? steady + impulse : steady) * mapping.gain, 0.0f, 1.0f);
        const float high = std::clamp(impulse * mapping.gain * (long_impulse ? 0.5f : 1.0f), 0.0f, 1.0f);

        // Seats that meet on one controller merge by the larger level per motor.
        const auto entry = std::find_if(outputs.begin(), outputs.end(),
                                        [&](const RumbleOutput& o) { return o.device == token || o.device == 0; });
        if (entry == outputs.end()) {
            continue;
        }
        entry->device = token;
        entry->low = std::max(entry->low, low);
        entry->high = std::max(entry->high, high);
        entry->generation = state.output_generation;
    }
    return outputs;
}

ForceOutputs InputRouter::force_outputs(std::uint64_t now_ns) const {
    Impl& state = *impl_;
    std::lock_guard lock(state.mutex);
    ForceOutputs outputs{};
    if (outputs_withheld(state)) {
        return outputs;
    }
    for (const ForceFeedbackMapping& mapping : state.profile.force_mappings) {
        const OutputSeat& seat = state.output_seats[mapping.seat];
        if (!mapping.wheel || seat.trigger_ns == 0 || now_ns < seat.trigger_ns ||
            now_ns - seat.trigger_ns > seat_lifetime_ns) {
            continue;
        }
        DeviceToken token = 0;
        const DeviceRecord* device = single_bound_device(state, mapping.role, token);
        if (device == nullptr || !device->descriptor.force_feedback) {
            continue;
        }
        // A wheel driven from two seats gets no force at all rather than a
        // fight; entries are only ever written when they are taken, so the
        // zero stays.
        const auto held =
            std::find_if(outputs.begin(), outputs.end(), [&](const ForceOutput& o) { return o.device == token; });
        if (held != outputs.end()) {
            held->force = 0.0f;
            continue;
        }
        const auto free =
            std::find_if(outputs.begin(), outputs.end(), [](const ForceOutput& o) { return o.device == 0; });
        if (free == outputs.end()) {
            continue;
        }
        free->device = token;
        free->generation = state.output_generation;
        // A non-zero force never falls below the wheel's smallest felt magnitude.
        const float w = seat.force;
        if (w != 0.0f) {
            const float magnitude = ((1.0f - mapping.minimum) * std::fabs(w) + mapping.minimum) * mapping.gain;
            free->force = (w < 0.0f) != mapping.invert ? -magnitude : magnitude;
        }
    }
    return outputs;
}

std::uint64_t InputRouter::menu_focus_token() const {
    Impl& state = *impl_;
    std::lock_guard lock(state.mutex);
    return state.menu_focus_output ? state.menu_focus_generation : 0;
}

}  // namespace orvane::host_input
