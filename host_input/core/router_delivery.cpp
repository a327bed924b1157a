// The router's delivery controls, driven by the session layer: whether input
// is captured by the setup menu, the menu-focus output and latency tracking.

#include <algorithm>
#include <mutex>

#include "host_input/core/router_state.hpp"

namespace orvane::host_input {

void InputRouter::set_delivery_state(bool captured, std::uint64_t now_ns, bool menu_focus) {
    std::lock_guard lock(impl_->mutex);
    Impl& state = *impl_;
    // Router time never runs backwards, even on a call that changes nothing.
    state.router_time = std::max(state.router_time, now_ns);
    // An unchanged state returns here, so repeated calls from set_delivery leave capture, aims and
    // bindings untouched.
    if (captured == state.captured && menu_focus == state.menu_focus) {
        return;
    }
    // Any capture ends as cancelled, because the inputs it listened to are switching sides.
    state.end_learning(LearningState::cancelled);
    state.captured = captured;
    state.menu_focus = menu_focus;
    // Aims and positions forget their device and are read again, so nothing from before the switch
    // carries over.
    for (AimState& aim : state.aim_states) {
        aim.active = false;
        aim.last_update_ns = 0;
        aim.seen = false;
        aim.stale = true;
    }
    for (PositionState& position : state.position_states) {
        position.value = 0.0;
        position.last_update_ns = 0;
        position.seen = false;
        position.stale = true;
    }
    for (DeviceRecord& device : state.devices) {
        for (ElementTable::Entry& entry : device.elements) {
            entry.state.peak = 0.0f;
            entry.state.peak_ns = 0;
        }
    }
    state.reset_outputs();
    std::fill(state.relative_totals.begin(), state.relative_totals.end(), 0.0);
    // A control held through the change must be released before it counts.
    for (BindingState& binding_state : state.binding_states) {
        binding_state.value = 0.0f;
        binding_state.pulse_end_ns = 0;
        binding_state.armed = false;
        if (captured) {
            continue;
        }
        const InputBinding& binding = state.profile.bindings[binding_state.binding_index];
        if (const ElementState* element = state.element_state(binding_state.device, binding.element)) {
            // Example: with release_threshold 0.3 and a key still at 1.0, the binding stays
            // disarmed until the key falls to 0.3 or below. While input is captured, or when the
            // element is unknown, the binding stays disarmed.
            binding_state.armed = binding.scaled_value(element->value) <= binding.release_threshold;
        }
    }
    state.next_pulse_end_ns = 0;
    // Every action is marked changed, so the recomputation publishes values for all of them.
    state.changed_actions = ActionSet::first(state.actions.size());
    state.recompute_actions(state.router_time);
}

void InputRouter::set_menu_focus_output(bool on) {
    std::lock_guard lock(impl_->mutex);
    Impl& state = *impl_;
    if (on == state.menu_focus_output) {
        return;
    }
    // The generation moves only on a real change, so readers can tell a new output state from a
    // repeated one.
    advance_generation(state.menu_focus_generation);
    state.menu_focus_output = on;
}

void InputRouter::set_latency_tracking(bool on) {
    std::lock_guard lock(impl_->mutex);
    Impl& state = *impl_;
    state.latency_tracking = on;
    // Turning tracking on and turning it off both restart the reference and empty the action ring.
    state.latency_reference = 0;
    state.action_ring_head = 0;
    state.action_ring_count = 0;
}

}  // namespace orvane::host_input
