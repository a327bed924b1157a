#pragma once
// InputRouter::Impl, the router's private state record, and the steps that
// run on it with the router mutex held. Only the router's own code and the
// core's tests include this header.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "host_input/core/element.hpp"
#include "host_input/core/evaluation_state.hpp"
#include "host_input/core/input_action.hpp"
#include "host_input/core/input_profile.hpp"
#include "host_input/core/input_router.hpp"
#include "host_input/core/learning.hpp"
#include "host_input/core/router_device_table.hpp"
#include "host_input/core/router_views.hpp"

namespace orvane::host_input {

inline constexpr std::size_t max_batch_items = 64;
inline constexpr std::size_t max_actions = 128;
inline constexpr std::size_t action_ring_size = 2048;
inline constexpr double relative_total_limit = 1e12;
static_assert(std::has_single_bit(action_ring_size), "ring positions wrap with a mask");

// A set of action indices, walked in index order without allocating.
class ActionSet {
public:
    // The actions 0 to count - 1.
    static ActionSet first(std::size_t count) {
        ActionSet set;
        for (std::size_t a = 0; a < count && a < max_actions; ++a) {
            set.insert(a);
        }
        return set;
    }
    void insert(std::size_t action) { words_[action / 64] |= bit(action); }
    bool contains(std::size_t action) const { return (words_[action / 64] & bit(action)) != 0; }
    bool empty() const { return (words_[0] | words_[1]) == 0; }
    template <typename Visit>
    void for_each(Visit visit) const {
        for (std::size_t w = 0; w < words_.size(); ++w) {
            for (std::uint64_t rest = words_[w]; rest != 0; rest &= rest - 1) {
                visit(w * 64 + static_cast<std::size_t>(std::countr_zero(rest)));
            }
        }
    }

private:
    static std::uint64_t bit(std::size_t action) { return std::uint64_t{1} << (action % 64); }
    std::array<std::uint64_t, max_actions / 64> words_{};
};

// Where an event finds the binding states of its element: sorted by device
// and element, and within them in list order.
struct BindingSource {
    DeviceToken device = 0;
    std::uint32_t element = 0;  // packed_element
    std::uint32_t state = 0;    // index into the binding states

    friend auto operator<=>(const BindingSource&, const BindingSource&) = default;
};

// Generations name "the outputs as they are now"; 0 is kept free to mean none.
inline void advance_generation(std::uint64_t& generation) {
    if (++generation == 0) {
        generation = 1;
    }
}

struct InputRouter::Impl {
    std::array<OutputSeat, 4> output_seats{};
    std::uint64_t acknowledged_generation = 0;

    std::mutex mutex;

    InputProfile profile;
    std::vector<InputAction> actions;
    std::vector<float> action_values;
    std::array<std::uint64_t, max_actions> press_counters{};
    std::uint64_t output_generation = 1;
    std::uint64_t menu_focus_generation = 1;
    bool menu_focus_output = false;
    std::vector<double> relative_totals;

    DeviceTable devices;
    std::vector<RoleAssignment> role_assignments;
    std::vector<BindingState> binding_states;
    std::vector<AimState> aim_states;
    std::vector<PositionState> position_states;
    std::map<std::string, AimScreenCalibration> aim_calibrations;
    std::map<std::string, DeviceToken> manual_assignments;

    // Indexes over the binding states, rebuilt with them: by source element,
    // and grouped by action (the states of action a are
    // bindings_by_action[action_bindings_start[a] .. action_bindings_start[a + 1])).
    std::vector<BindingSource> bindings_by_source;
    std::vector<std::uint32_t> bindings_by_action;
    std::array<std::uint32_t, max_actions + 1> action_bindings_start{};
    // Actions whose bindings have changed since the last recombination.
    ActionSet changed_actions;
    // No running pulse ends before this; 0 when not known.
    std::uint64_t next_pulse_end_ns = 0;

    bool menu_focus = false;
    std::uint64_t next_token = 1;
    bool captured = false;
    std::uint64_t router_time = 0;
    RouterStats stats;

    std::array<ActionEvent, action_ring_size> action_ring{};
    std::size_t action_ring_head = 0;
    std::size_t action_ring_count = 0;
    bool latency_tracking = false;
    std::uint64_t latency_reference = 0;

    LearningStatus learning;
    LearningTarget learning_target = LearningTarget::any;
    DeviceToken learning_device = 0;
    std::uint64_t next_ticket = 1;
    std::uint64_t learning_start_ns = 0;
    std::uint64_t learning_deadline_ns = 0;

    // Zeroes the press counters and moves both output generations on, so the
    // output reader drops whatever it was driving.
    void reset_outputs();

    // Role matching and evaluation states for the current device set.
    void rebuild_assignments();
    // After the evaluation states were replaced: rebuilds the binding indexes,
    // and has every action combined and every aim and position read again.
    void index_states();
    void mark_source_devices();

    // The time step at router time: learning deadline, pulse ends, action
    // values. It runs for every event and mostly finds nothing due, so the
    // checks for that stay inline.
    void advance_to(std::uint64_t now) {
        expire_learning(now);
        if (now >= next_pulse_end_ns) {
            expire_pulses(now);
        }
        if (!changed_actions.empty() || !aim_states.empty() || !position_states.empty()) {
            recompute_actions(now);
        }
    }
    void expire_pulses(std::uint64_t now);
    // Aim points first, then every action whose contributions may have
    // changed; changed values are stored, counted and recorded in the ring.
    void recompute_actions(std::uint64_t now);
    float base_value(std::size_t action) const;
    // Aim points before the actions are combined; an aim whose output changes
    // marks its actions.
    void evaluate_aim(std::uint64_t now);
    bool read_aim(AimState& aim, const AimMapping& mapping, std::uint64_t now);
    bool step_aim(AimState& aim, const AimMapping& mapping, std::uint64_t now);
    ScreenTransform screen_transform(const AimMapping& mapping) const;
    // Positions after them: each sets its action's value, and makes it due
    // when what it gives has changed.
    void apply_positions(std::uint64_t now, ActionSet& due, std::array<float, max_actions>& scratch);
    // Whether a position would change with no action due: one whose source
    // or delivery changed, or one moving with router time.
    bool positions_need_evaluation(std::uint64_t now) const;
    void evaluate_position(PositionState& position, std::uint64_t now, float reset_value);
    void push_action_event(std::size_t action, std::uint8_t kind, std::uint64_t timestamp, float value);

    // Profile evaluation of one accepted event. Sources are marked seen before
    // the time step; evaluate_event, for a device the profile reads, runs
    // after learning has looked at the event and ends with recompute_actions
    // at router time.
    void mark_sources_seen(DeviceToken device, Element element);
    void evaluate_event(const InputEvent& event, float previous_value, const DeviceRecord& device);
    void apply_bindings(const InputEvent& event, float previous_value);
    void trigger_pulse(BindingState& state, const InputBinding& binding, const InputEvent& event, float scaled,
                       float previous_value);
    void apply_aim_input(const InputEvent& event);
    void apply_position_input(const InputEvent& event);

    const ElementState* element_state(DeviceToken device, Element element) const;
    // The lowest position of a position's action: 0 for a pedal, else -1.
    double lower_bound(const PositionState& position) const;

    void end_learning(LearningState state);
    // Runs in every time step, so it stays inline.
    void expire_learning(std::uint64_t now) {
        if (learning.state == LearningState::listening && now >= learning_deadline_ns) {
            end_learning(LearningState::timed_out);
        }
    }
    void observe_learning(const InputEvent& event, float previous_value, float baseline);
};

namespace detail {

// Lets the core's tests reach state that no public operation shows.
struct RouterStateAccess {
    static InputRouter::Impl& of(InputRouter& router) { return *router.impl_; }
};

// What a title asks of one output seat.
struct OutputSeatRequest {
    float force = 0.0f;
    float envelope = 0.0f;
    float intensity = 0.0f;
    std::uint8_t impulse_kind = 0;  // 0 short impulse, otherwise long
};

// Sets output seat 0 to 3 as a title's request would, for tests of the
// outputs and of the provider that drives them: under the router mutex and
// stamped with router time, from which the impulse also starts to decay.
inline void write_output_seat(InputRouter& router, std::size_t seat, const OutputSeatRequest& request) {
    InputRouter::Impl& state = RouterStateAccess::of(router);
    std::lock_guard lock(state.mutex);
    OutputSeat& target = state.output_seats.at(seat);
    target.force = request.force;
    target.envelope = request.envelope;
    target.intensity = request.intensity;
    target.impulse_kind = request.impulse_kind;
    target.trigger_ns = state.router_time;
    target.last_decay_ns = state.router_time;
    target.active = true;
}

}  // namespace detail

}  // namespace orvane::host_input
