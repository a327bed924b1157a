// Evaluation of the installed profile into action values: the time step,
// binding, aim and position inputs and the recombination of actions. Runs
// with the router mutex held and allocates nothing.

#include "router_state.hpp"

namespace orvane::host_input {

void InputRouter::Impl::advance_to(std::uint64_t now) {
    expire_learning(now);
    expire_pulses(now);
    recompute_actions(now);
}

void InputRouter::Impl::expire_pulses(std::uint64_t now) {
    for (BindingState& binding : binding_states) {
        if (binding.pulse_end_ns != 0 && binding.pulse_end_ns <= now) {
            binding.value = 0.0f;
            binding.pulse_end_ns = 0;
        }
    }
}

// Binding, aim and position evaluation is not built yet: until it is, no
// input changes an action value.
void InputRouter::Impl::recompute_actions(std::uint64_t) {}

void InputRouter::Impl::apply_bindings(const InputEvent&, float) {}

void InputRouter::Impl::apply_aim_input(const InputEvent&) {}

void InputRouter::Impl::apply_position_input(const InputEvent&) {}

void InputRouter::Impl::evaluate_event(const InputEvent& event, float previous_value) {
    apply_bindings(event, previous_value);
    apply_aim_input(event);
    apply_position_input(event);
    recompute_actions(router_time);
}

void InputRouter::Impl::mark_sources_seen(DeviceToken device, Element element) {
    for (AimState& aim : aim_states) {
        const AimMapping& mapping = profile.aim_mappings[aim.aim_index];
        if (aim.device == device && (mapping.element_x == element || mapping.element_y == element)) {
            aim.seen = true;
        }
    }
    for (PositionState& position : position_states) {
        if (position.device == device && profile.position_mappings[position.position_index].element == element) {
            position.seen = true;
        }
    }
}

}  // namespace orvane::host_input
