// Evaluation of the installed profile into action values: the time step, the
// bindings of an event, and the recombination of every contribution into one
// value per action, with press counts and the action ring. Runs with the
// router mutex held, on whichever thread called the public operation, and
// allocates nothing: the indexes it reads are rebuilt with the binding states.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "host_input/core/clock.hpp"
#include "host_input/core/router_state.hpp"

namespace orvane::host_input {

namespace {

// Marks the absence of a pending pulse end, and is also the level at which a press counter stops
// counting.
constexpr std::uint64_t never = std::numeric_limits<std::uint64_t>::max();

// These modes latch between the press and release thresholds, so after capture ends they must see
// their control at rest before they act again.
bool is_digital(BindingMode mode) {
    return mode == BindingMode::digital || mode == BindingMode::pulse || mode == BindingMode::continuous_button ||
           mode == BindingMode::calibrated_switch;
}

// Values between the two thresholds keep the previous output: with press 0.6 and release 0.4, a
// scaled 0.5 stays 1 after a press and stays 0 after a release.
float hysteresis(const InputBinding& binding, float scaled, float previous) {
    if (scaled >= binding.press_threshold) {
        return 1.0f;
    }
    if (scaled <= binding.release_threshold) {
        return 0.0f;
    }
    return previous;
}

// With plain equality, +0 and -0 count as the same value, so a zero that only flips its sign is no
// change.
bool same_value(float a, float b) {
    return a == b;  // a NaN on either side is a change
}

}  // namespace

// A pulse_end_ns of 0 means no pulse is running. Each pulse that has ended is zeroed and its
// action marked changed, and next_pulse_end_ns becomes the earliest remaining end, or never if
// none is left.
void InputRouter::Impl::expire_pulses(std::uint64_t now) {
    next_pulse_end_ns = never;
    for (BindingState& binding : binding_states) {
        if (binding.pulse_end_ns == 0) {
            continue;
        }
        if (binding.pulse_end_ns <= now) {
            binding.value = 0.0f;
            binding.pulse_end_ns = 0;
            changed_actions.insert(binding.action_index);
        } else {
            next_pulse_end_ns = std::min(next_pulse_end_ns, binding.pulse_end_ns);
        }
    }
}

// The device flags from mark_source_devices skip the work of devices the profile does not use. Aim
// input still flows while the menu has focus, but position input stops whenever input is captured,
// and all actions are combined once at the end.
void InputRouter::Impl::evaluate_event(const InputEvent& event, float previous_value, const DeviceRecord& device) {
    if (device.has_bindings) {
        apply_bindings(event, previous_value);
    }
    if (device.has_aims_or_positions) {
        if (!captured || menu_focus) {
            apply_aim_input(event);
        }
        if (!captured) {
            apply_position_input(event);
        }
    }
    recompute_actions(router_time);
}

void InputRouter::Impl::apply_bindings(const InputEvent& event, float previous_value) {
    // The state field of the key is 0 because the comparator looks only at device and element, so
    // the range covers every binding of this element on this device in the order index_states
    // sorted them.
    const BindingSource key{event.device, packed_element(event.element), 0};
    const auto [first, last] = std::equal_range(
        bindings_by_source.begin(), bindings_by_source.end(), key, [](const BindingSource& a, const BindingSource& b) {
            return a.device != b.device ? a.device < b.device : a.element < b.element;
        });
    for (auto source = first; source != last; ++source) {
        BindingState& state = binding_states[source->state];
        const InputBinding& binding = profile.bindings[state.binding_index];
        // While the setup menu owns input a binding only lets go, so a control
        // held through the change must come back to rest before it counts.
        if (captured) {
            state.armed = false;
            continue;
        }
        const float scaled = binding.scaled_value(event.value);
        // An unarmed digital binding on a non-relative element uses this event only to check for
        // rest: a button held at 1.0 through capture stays unarmed until a value at or below the
        // release threshold arrives. Other bindings arm at once and this same event counts.
        if (!state.armed) {
            const bool rests_first = is_digital(binding.mode) && event.element.kind != ElementKind::relative;
            if (rests_first) {
                state.armed = scaled <= binding.release_threshold;
                continue;
            }
            state.armed = true;
        }

        // The value from before the switch is kept so that only a real change marks the action for
        // recombination.
        const float before = state.value;
        switch (binding.mode) {
            case BindingMode::digital:
            case BindingMode::calibrated_switch:
                state.value = hysteresis(binding, scaled, state.value);
                break;
            case BindingMode::continuous_button:
                // A continuous button with no pulse length latches like a digital binding, and one
                // with a length behaves as a pulse.
                if (binding.pulse_us == 0) {
                    state.value = hysteresis(binding, scaled, state.value);
                    break;
                }
                [[fallthrough]];
            case BindingMode::pulse:
                trigger_pulse(state, binding, event, scaled, previous_value);
                break;
            case BindingMode::analog_axis:
                state.value = binding.shaped_value(event.value);
                break;
            case BindingMode::relative_motion:
                // Relative motion leaves state.value untouched. It adds to the action's running
                // total and pushes a kind 0 event for each non-zero step, so the change test below
                // never fires for it.
                relative_totals[state.action_index] += static_cast<double>(scaled);
                if (scaled != 0.0f) {
                    push_action_event(state.action_index, 0, router_time, scaled);
                }
                break;
            case BindingMode::absolute_coordinate:
                // Coordinates take the raw event value, without the binding's scaling.
                state.value = event.value;
                break;
        }
        if (!same_value(state.value, before)) {
            changed_actions.insert(state.action_index);
        }
    }
}

// A pulse starts on a rising crossing of the press level; MIDI notes and
// relative motion have no rest between strikes, so every strike counts.
void InputRouter::Impl::trigger_pulse(BindingState& state, const InputBinding& binding, const InputEvent& event,
                                      float scaled, float previous_value) {
    const bool strikes = event.element.kind == ElementKind::midi_note || event.element.kind == ElementKind::relative;
    // Only the previous value times the gain is compared here. With press 0.5 and gain 1, a move
    // from 0.7 to 0.9 does not pulse, but a move from 0.3 to 0.9 does.
    if (scaled < binding.press_threshold || (!strikes && previous_value * binding.gain >= binding.press_threshold)) {
        return;
    }
    // A non-zero end means a pulse is still running, so this strike restarts it from now and is
    // counted as a retrigger.
    if (state.pulse_end_ns != 0) {
        ++stats.pulse_retriggers;
    }
    push_action_event(state.action_index, 1, router_time, event.value);
    state.value = 1.0f;
    // pulse_us is in microseconds: 50000 gives 50,000,000 ns. The end saturates at never instead
    // of wrapping.
    const std::uint64_t length_ns = static_cast<std::uint64_t>(binding.pulse_us) * 1000;
    state.pulse_end_ns = router_time > never - length_ns ? never : router_time + length_ns;
    next_pulse_end_ns = std::min(next_pulse_end_ns, state.pulse_end_ns);
}

void InputRouter::Impl::recompute_actions(std::uint64_t now) {
    if (!aim_states.empty()) {
        evaluate_aim(now);
    }
    // Only actions whose contributions may have changed are combined again:
    // every other one would come out at its current value.
    if (changed_actions.empty() && !positions_need_evaluation(now)) {
        return;
    }
    // The due set is copied out and changed_actions emptied before combining. Scratch is written
    // and read only at indices in due.
    ActionSet due = changed_actions;
    changed_actions = {};
    std::array<float, max_actions> scratch;
    due.for_each([&](std::size_t a) { scratch[a] = base_value(a); });
    apply_positions(now, due, scratch);

    due.for_each([&](std::size_t a) {
        const float value = scratch[a];
        float& current = action_values[a];
        if (same_value(value, current)) {
            return;
        }
        // Only a button rising from exactly 0 counts as a press, so going from 0.5 to 1 adds
        // nothing. A counter that has reached never stays there.
        if (actions[a].kind == InputActionKind::button && current == 0.0f && value > 0.0f &&
            press_counters[a] != never) {
            ++press_counters[a];
        }
        current = value;
        push_action_event(a, 0, now, value);
    });
}

// One action's value before positions: its bindings in list order, combined
// by the action's kind, then its aim point, then its continuous buttons. The
// setup menu's input gives nothing.
float InputRouter::Impl::base_value(std::size_t action) const {
    if (captured) {
        return 0.0f;
    }
    const InputActionKind kind = actions[action].kind;
    float combined = 0.0f;
    bool held_positive = false;
    bool held_negative = false;
    // This action's bindings occupy one contiguous slice of bindings_by_action, from its start
    // entry to the next action's.
    for (std::uint32_t i = action_bindings_start[action]; i < action_bindings_start[action + 1]; ++i) {
        const BindingState& state = binding_states[bindings_by_action[i]];
        const InputBinding& binding = profile.bindings[state.binding_index];
        // Continuous buttons stay out of the combination and only record which direction is held,
        // by the sign of the binding's direction.
        if (binding.mode == BindingMode::continuous_button) {
            if (state.value > 0.0f) {
                (binding.direction < 0.0f ? held_negative : held_positive) = true;
            }
            continue;
        }
        // An axis keeps the value of largest magnitude with its sign, so 0.3 and -0.7 give -0.7. A
        // relative action gets 0 here, and for a coordinate the last binding in list order wins.
        switch (kind) {
            case InputActionKind::button:
                combined = std::max(combined, state.value);
                break;
            case InputActionKind::pedal:
                combined = std::max(combined, std::clamp(state.value, 0.0f, 1.0f));
                break;
            case InputActionKind::axis:
                // Of equal magnitudes the first binding keeps the action.
                if (std::fabs(state.value) > std::fabs(combined)) {
                    combined = state.value;
                }
                break;
            case InputActionKind::relative:
                break;
            case InputActionKind::coordinate:
                combined = state.value;
                break;
        }
    }
    // A valid aim output replaces whatever the bindings gave, clamped to [0, 1], and a later aim
    // mapped to the same action replaces an earlier one.
    for (const AimState& aim : aim_states) {
        if (!aim.output_valid) {
            continue;
        }
        if (aim.action_x_index == action) {
            combined = static_cast<float>(std::clamp(aim.output_x, 0.0, 1.0));
        }
        if (aim.action_y_index == action) {
            combined = static_cast<float>(std::clamp(aim.output_y, 0.0, 1.0));
        }
    }
    // Continuous buttons push their action all the way; held both ways they cancel.
    if (held_positive || held_negative) {
        combined = held_positive && held_negative ? 0.0f : held_positive ? 1.0f : -1.0f;
    }
    return combined;
}

void InputRouter::Impl::push_action_event(std::size_t action, std::uint8_t kind, std::uint64_t timestamp, float value) {
    // Nothing drains the ring, so once full it counts what it drops.
    if (action_ring_count == action_ring_size) {
        ++stats.action_ring_overflows;
        return;
    }
    // The mask assumes action_ring_size is a power of two, and head plus count is the next free
    // slot: with size 256, head 250 and count 10, the slot is 4.
    ActionEvent& entry = action_ring[(action_ring_head + action_ring_count) & (action_ring_size - 1)];
    entry.install_epoch = stats.install_epoch;
    entry.timestamp_ns = timestamp;
    entry.action_index = static_cast<std::uint16_t>(action);
    entry.kind = kind;
    entry.value = value;
    // Both latency fields are 0 whenever latency tracking is off.
    entry.source_ns = latency_tracking ? latency_reference : 0;
    entry.recorded_ns = latency_tracking ? monotonic_now_ns() : 0;
    ++action_ring_count;
}

// Two indexes are built from binding_states. bindings_by_source is sorted for event lookup.
// bindings_by_action is filled by a counting sort: counts[a + 1] holds action a's bindings, and
// the prefix sums give each action's start. With actions 0, 2, 0 the starts are 0, 2, 2, 3 and the
// order is 0, 2, 1.
void InputRouter::Impl::index_states() {
    bindings_by_source.clear();
    bindings_by_source.reserve(binding_states.size());
    std::array<std::uint32_t, max_actions + 1> counts{};
    for (std::uint32_t i = 0; i < binding_states.size(); ++i) {
        const BindingState& state = binding_states[i];
        bindings_by_source.push_back({state.device, packed_element(profile.bindings[state.binding_index].element), i});
        ++counts[state.action_index + 1];
    }
    std::sort(bindings_by_source.begin(), bindings_by_source.end());
    for (std::size_t a = 0; a < max_actions; ++a) {
        counts[a + 1] += counts[a];
    }
    // The starts are copied before the fill below advances counts, so action_bindings_start keeps
    // the slice beginnings.
    action_bindings_start = counts;
    bindings_by_action.assign(binding_states.size(), 0);
    for (std::uint32_t i = 0; i < binding_states.size(); ++i) {
        bindings_by_action[counts[binding_states[i].action_index]++] = i;
    }
    // Every action is marked changed so the next recompute combines all of them afresh.
    // next_pulse_end_ns is set to 0 rather than never, so it reads as already due until
    // expire_pulses recomputes it.
    changed_actions = ActionSet::first(actions.size());
    next_pulse_end_ns = 0;
    // Aims and positions are marked stale so they are evaluated again against the rebuilt indexes.
    for (AimState& aim : aim_states) {
        aim.stale = true;
    }
    for (PositionState& position : position_states) {
        position.stale = true;
    }
    mark_source_devices();
}

// Every flag is cleared first, then set again for each device that a binding, aim or position
// state names. Tokens not in the device table are skipped.
void InputRouter::Impl::mark_source_devices() {
    for (DeviceRecord& device : devices) {
        device.has_bindings = false;
        device.has_aims_or_positions = false;
    }
    const auto mark = [&](DeviceToken token, bool DeviceRecord::*flag) {
        if (DeviceRecord* device = devices.find(token)) {
            device->*flag = true;
        }
    };
    for (const BindingState& state : binding_states) {
        mark(state.device, &DeviceRecord::has_bindings);
    }
    for (const AimState& aim : aim_states) {
        mark(aim.device, &DeviceRecord::has_aims_or_positions);
    }
    for (const PositionState& position : position_states) {
        mark(position.device, &DeviceRecord::has_aims_or_positions);
    }
}

// An aim is marked when either of its axis elements matches, and a position when its one element
// matches; being marked stale makes them evaluate again.
void InputRouter::Impl::mark_sources_seen(DeviceToken device, Element element) {
    for (AimState& aim : aim_states) {
        const AimMapping& mapping = profile.aim_mappings[aim.aim_index];
        if (aim.device == device && (mapping.element_x == element || mapping.element_y == element)) {
            aim.seen = true;
            aim.stale = true;
        }
    }
    for (PositionState& position : position_states) {
        if (position.device == device && profile.position_mappings[position.position_index].element == element) {
            position.seen = true;
            position.stale = true;
        }
    }
}

}  // namespace orvane::host_input
