// Profile installation and role matching: which registered devices fill the
// installed profile's roles, and the evaluation states that makes live.
// Installation runs on the main thread through the session host; matching
// also runs on provider threads when devices come and go. Both hold the
// router mutex, installation only once validation has passed.

#include "host_input/core/input_router.hpp"

#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "host_input/core/router_state.hpp"

namespace orvane::host_input {

namespace {

constexpr std::string_view instance_marker = "|win-hid:";
constexpr std::size_t instance_digits = 64;
constexpr std::size_t none = std::string_view::npos;

// Where an SDL instance suffix ("|win-hid:" and 64 lower-case hex digits)
// starts, when the text ends in one.
std::size_t instance_suffix(std::string_view text) {
    const std::size_t at = text.rfind(instance_marker);
    if (at == none) {
        return none;
    }
    const std::string_view digits = text.substr(at + instance_marker.size());
    const bool hex = digits.size() == instance_digits && std::all_of(digits.begin(), digits.end(), [](char c) {
                         return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                     });
    return hex ? at : none;
}

// A plain "guid:" selector names a controller model, so it matches every
// instance of it; an instance-specific selector matches only its own.
bool selector_matches(const DeviceRole& role, std::string_view key) {
    if (key == role.selector) {
        return true;
    }
    if (role.backend != "sdl3" || !std::string_view(role.selector).starts_with("guid:") ||
        instance_suffix(role.selector) != none) {
        return false;
    }
    const std::size_t suffix = instance_suffix(key);
    return suffix != none && key.substr(0, suffix) == role.selector;
}

bool role_matches(const DeviceRole& role, DeviceToken manual_token, DeviceToken token, const DeviceDescriptor& device) {
    return device.backend == role.backend && device.kind == role.kind &&
           (role.aggregate || selector_matches(role, device.key)) && (manual_token == 0 || manual_token == token);
}

RoleState assignment_state(const DeviceRole& role, const RoleAssignment& assignment) {
    if (assignment.tokens.empty()) {
        return RoleState::unmatched;
    }
    if (role.manual && assignment.manual_token == 0) {
        return RoleState::awaiting_manual;
    }
    if (!role.aggregate && assignment.tokens.size() > 1) {
        return RoleState::ambiguous;
    }
    return RoleState::bound;
}

// Validation has made sure every action a profile names is in the list.
std::uint64_t action_index(const std::vector<InputAction>& actions, const std::string& name) {
    const auto found =
        std::find_if(actions.begin(), actions.end(), [&](const InputAction& action) { return action.name == name; });
    return static_cast<std::uint64_t>(found - actions.begin());
}

const DeviceRole* find_role(const InputProfile& profile, const std::string& name) {
    const auto found = std::find_if(profile.roles.begin(), profile.roles.end(),
                                    [&](const DeviceRole& role) { return role.name == name; });
    return found == profile.roles.end() ? nullptr : &*found;
}

// A (device, mapping) pair that stays live keeps its state; a new pair starts
// from the state's defaults, completed by `fill`.
template <typename State, typename Fill>
void keep_or_make(std::vector<State>& out, const std::vector<State>& current, DeviceToken device,
                  std::uint64_t State::*mapping, std::uint64_t index, Fill fill) {
    const auto live = std::find_if(current.begin(), current.end(), [&](const State& state) {
        return state.device == device && state.*mapping == index;
    });
    if (live != current.end()) {
        out.push_back(*live);
        return;
    }
    State fresh;
    fresh.device = device;
    fresh.*mapping = index;
    fill(fresh);
    out.push_back(fresh);
}

// A pinned device stays pinned only while its role still selects the same way.
bool same_selection(const DeviceRole& a, const DeviceRole& b) {
    return a.backend == b.backend && a.selector == b.selector && a.kind == b.kind && a.manual == b.manual &&
           a.aggregate == b.aggregate;
}

}  // namespace

void InputRouter::Impl::rebuild_assignments() {
    std::vector<RoleAssignment> assignments;
    std::vector<BindingState> bindings;
    std::vector<AimState> aims;
    std::vector<PositionState> positions;
    assignments.reserve(profile.roles.size());

    // A (device, binding) pair that stays live keeps its value, arming and pulse.
    std::map<std::pair<DeviceToken, std::uint64_t>, const BindingState*> live_bindings;
    for (const BindingState& binding : binding_states) {
        live_bindings.emplace(std::pair{binding.device, binding.binding_index}, &binding);
    }

    for (const DeviceRole& role : profile.roles) {
        RoleAssignment assignment;
        assignment.name = role.name;
        if (const auto manual = manual_assignments.find(role.name); manual != manual_assignments.end()) {
            assignment.manual_token = manual->second;
        }
        for (const DeviceRecord& device : devices) {
            if (role_matches(role, assignment.manual_token, device.token, device.descriptor)) {
                assignment.tokens.push_back(device.token);
            }
        }
        assignment.state = assignment_state(role, assignment);
        if (assignment.state != RoleState::bound) {
            assignments.push_back(std::move(assignment));
            continue;
        }

        for (std::uint64_t b = 0; b < profile.bindings.size(); ++b) {
            const InputBinding& binding = profile.bindings[b];
            if (binding.role != role.name) {
                continue;
            }
            for (const DeviceToken token : assignment.tokens) {
                const ElementState* element = devices.at(token).elements.find(binding.element);
                if (element == nullptr) {
                    continue;
                }
                if (const auto live = live_bindings.find({token, b}); live != live_bindings.end()) {
                    bindings.push_back(*live->second);
                    continue;
                }
                // A control already past its release level must come back first.
                const bool armed = !captured && binding.scaled_value(element->value) <= binding.release_threshold;
                bindings.push_back(BindingState{token, b, action_index(actions, binding.action), 0.0f, armed, 0});
            }
        }

        if (!role.aggregate) {
            const DeviceToken token = assignment.tokens.front();
            const auto& elements = devices.at(token).elements;
            for (std::uint64_t a = 0; a < profile.aim_mappings.size(); ++a) {
                const AimMapping& aim = profile.aim_mappings[a];
                if (aim.role != role.name || !elements.contains(aim.element_x) || !elements.contains(aim.element_y)) {
                    continue;
                }
                keep_or_make(aims, aim_states, token, &AimState::aim_index, a, [&](AimState& fresh) {
                    fresh.action_x_index = action_index(actions, aim.action_x);
                    fresh.action_y_index = action_index(actions, aim.action_y);
                });
            }
            for (std::uint64_t p = 0; p < profile.position_mappings.size(); ++p) {
                const PositionMapping& position = profile.position_mappings[p];
                const ElementState* element = elements.find(position.element);
                if (position.role != role.name || element == nullptr) {
                    continue;
                }
                keep_or_make(positions, position_states, token, &PositionState::position_index, p,
                             [&](PositionState& fresh) {
                                 fresh.action_index = action_index(actions, position.action);
                                 fresh.reset_action_index = action_index(actions, position.reset_action);
                                 fresh.seen = element->valid;
                             });
            }
        }
        assignments.push_back(std::move(assignment));
    }

    role_assignments = std::move(assignments);
    binding_states = std::move(bindings);
    aim_states = std::move(aims);
    position_states = std::move(positions);
    index_states();
    recompute_actions(router_time);
}

void InputRouter::install_profile(InputProfile profile, std::vector<InputAction> actions, bool preserve) {
    profile.validate(actions);

    // The new evaluation state is built apart and swapped in whole, so a
    // failure part-way leaves the router as it was. The staging state, and
    // the old state swapped into it, are freed after the mutex is released.
    auto staging = std::make_unique<Impl>();
    staging->profile = std::move(profile);
    staging->actions = std::move(actions);
    staging->action_values.assign(staging->actions.size(), 0.0f);
    staging->relative_totals.assign(staging->actions.size(), 0.0);

    Impl& state = *impl_;
    std::lock_guard lock(state.mutex);
    staging->devices = state.devices;
    staging->captured = state.captured;
    staging->menu_focus = state.menu_focus;
    if (staging->profile.id == state.profile.id) {
        staging->aim_calibrations = state.aim_calibrations;
        if (preserve) {
            for (const auto& [name, token] : state.manual_assignments) {
                const DeviceRole* now = find_role(staging->profile, name);
                const DeviceRole* before = find_role(state.profile, name);
                if (now != nullptr && before != nullptr && same_selection(*now, *before)) {
                    staging->manual_assignments.emplace(name, token);
                }
            }
        }
    }
    // The staging state has no evaluation states, so every one it makes is fresh.
    staging->rebuild_assignments();

    std::swap(state.profile, staging->profile);
    std::swap(state.actions, staging->actions);
    std::swap(state.action_values, staging->action_values);
    std::swap(state.relative_totals, staging->relative_totals);
    std::swap(state.binding_states, staging->binding_states);
    std::swap(state.aim_states, staging->aim_states);
    std::swap(state.position_states, staging->position_states);
    std::swap(state.bindings_by_source, staging->bindings_by_source);
    std::swap(state.bindings_by_action, staging->bindings_by_action);
    std::swap(state.action_bindings_start, staging->action_bindings_start);
    std::swap(state.role_assignments, staging->role_assignments);
    std::swap(state.aim_calibrations, staging->aim_calibrations);
    std::swap(state.manual_assignments, staging->manual_assignments);

    state.changed_actions = ActionSet::first(state.actions.size());
    state.next_pulse_end_ns = 0;
    state.mark_source_devices();
    state.action_ring_head = 0;
    state.action_ring_count = 0;
    if (!preserve) {
        state.latency_tracking = false;
    }
    state.end_learning(LearningState::cancelled);
    ++state.stats.install_epoch;
    state.reset_outputs();
}

}  // namespace orvane::host_input
