// Learning: capturing the next input of one device. begin, poll and cancel
// run on the main thread through the session; observe runs inside event
// processing on whichever provider thread submitted the event. All of it
// holds the router mutex, and observing allocates nothing.

#include "host_input/core/input_router.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <stdexcept>

#include "host_input/core/router_state.hpp"

namespace orvane::host_input {

namespace {

constexpr std::uint64_t learning_timeout_ns = 10'000'000'000;
constexpr std::uint64_t max_u64 = std::numeric_limits<std::uint64_t>::max();

// Thresholds and differences stay in 32-bit floats, as the values arrive.
bool moved_from(float value, float baseline, float threshold) { return std::fabs(value - baseline) >= threshold; }

// Buttons compare with the value just before the event, so a control held
// when learning began is taken on its next press, not on its release.
bool pressed(float value, float previous) { return value > 0.0f && previous == 0.0f; }

bool captures(LearningTarget target, DeviceKind device_kind, const InputEvent& event, float previous, float baseline) {
    const float value = event.value;
    switch (target) {
        case LearningTarget::relative:
            return event.element.kind == ElementKind::relative && value != 0.0f;
        case LearningTarget::absolute:
            return event.element.kind == ElementKind::absolute && moved_from(value, baseline, 0.02f);
        case LearningTarget::pointer_buttons:
            if (device_kind == DeviceKind::pointer) {
                // Index 2 and up are the wheels; plain motion is never taken.
                return (event.element.kind == ElementKind::button && pressed(value, previous)) ||
                       (event.element.kind == ElementKind::relative && event.element.index >= 2 && value != 0.0f);
            }
            break;
        case LearningTarget::any:
            break;
    }
    switch (event.element.kind) {
        case ElementKind::key:
        case ElementKind::coordinate_flag:
            return false;
        case ElementKind::button:
        case ElementKind::hat:
            return pressed(value, previous);
        case ElementKind::axis:
        case ElementKind::midi_pitch_bend:
            return moved_from(value, baseline, 0.25f);
        case ElementKind::relative:
            return value != 0.0f;
        case ElementKind::absolute:
            return moved_from(value, baseline, 0.02f);
        case ElementKind::midi_note:
            return value > 0.0f;
        case ElementKind::midi_control_change:
        case ElementKind::midi_poly_pressure:
        case ElementKind::midi_channel_pressure:
            return moved_from(value, baseline, 0.05f);
    }
    return false;
}

}  // namespace

void InputRouter::Impl::end_learning(LearningState state) {
    if (learning.ticket == 0) {
        return;
    }
    learning.state = state;
    learning.event = InputEvent{};
}

void InputRouter::Impl::observe_learning(const InputEvent& event, float previous_value, float baseline) {
    if (learning.state != LearningState::listening || event.device != learning_device ||
        event.timestamp < learning_start_ns) {
        return;
    }
    const DeviceRecord* device = devices.find(event.device);
    if (device == nullptr || !captures(learning_target, device->descriptor.kind, event, previous_value, baseline)) {
        return;
    }
    learning.state = LearningState::captured;
    learning.event = event;
}

std::uint64_t InputRouter::begin_learning(DeviceToken device, std::uint64_t now_ns, LearningTarget target) {
    Impl& state = *impl_;
    std::lock_guard lock(state.mutex);
    DeviceRecord* found = state.devices.find(device);
    if (found == nullptr || !state.captured) {
        throw std::invalid_argument("Learning requires a connected device and captured game input");
    }
    const DeviceKind kind = found->descriptor.kind;
    if (kind != DeviceKind::pointer && kind != DeviceKind::gamepad && kind != DeviceKind::joystick &&
        kind != DeviceKind::midi) {
        throw std::invalid_argument("Event learning supports MIDI, gamepad and joystick devices");
    }
    if (static_cast<std::uint32_t>(target) > static_cast<std::uint32_t>(LearningTarget::absolute)) {
        throw std::invalid_argument("Invalid learning target");
    }
    if (state.next_ticket == max_u64 || now_ns > max_u64 - learning_timeout_ns) {
        throw std::runtime_error("Input learning identity/time exhausted");
    }

    for (ElementTable::Entry& entry : found->elements) {
        entry.state.learn_baseline = entry.state.value;
    }
    state.learning_device = device;
    state.learning_target = target;
    state.learning_start_ns = now_ns;
    state.learning_deadline_ns = now_ns + learning_timeout_ns;
    state.learning = LearningStatus{state.next_ticket++, LearningState::listening, InputEvent{}};
    return state.learning.ticket;
}

LearningStatus InputRouter::poll_learning(std::uint64_t ticket, std::uint64_t now_ns) {
    Impl& state = *impl_;
    std::lock_guard lock(state.mutex);
    if (ticket == 0 || ticket != state.learning.ticket) {
        throw std::invalid_argument("Stale input learning ticket");
    }
    // The poll's own time, not router time: a learning must end on time even
    // while no provider advances the router.
    state.expire_learning(now_ns);
    return state.learning;
}

void InputRouter::cancel_learning(std::uint64_t ticket) {
    Impl& state = *impl_;
    std::lock_guard lock(state.mutex);
    if (ticket != 0 && ticket != state.learning.ticket) {
        throw std::invalid_argument("Stale input learning ticket");
    }
    state.end_learning(LearningState::cancelled);
}

}  // namespace orvane::host_input
