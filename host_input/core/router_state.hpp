#pragma once
// InputRouter::Impl, the router's private state record, and the steps that
// run on it with the router mutex held. Only the router's own code and the
// core's tests include this header.

#include <array>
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
#include "host_input/core/router_views.hpp"

namespace orvane::host_input {

struct ElementState {
    float value = 0.0f;
    bool valid = false;
    double relative_total = 0.0;  // relative elements only, kept within +-1e12
    std::uint64_t last_change_ns = 0;
    float learn_baseline = 0.0f;
    // The last press of a MIDI note or pointer button, so a short tap stays visible.
    float peak = 0.0f;
    std::uint64_t peak_ns = 0;
};

// The element order (kind, index, channel) as one integer comparison: every
// event looks its element up, so the map's comparison is on the hot path.
struct ElementOrder {
    static std::uint32_t packed(Element e) {
        return static_cast<std::uint32_t>(e.kind) << 24 | static_cast<std::uint32_t>(e.index) << 8 | e.channel;
    }
    bool operator()(Element a, Element b) const { return packed(a) < packed(b); }
};

struct DeviceRecord {
    DeviceDescriptor descriptor;
    std::map<Element, ElementState, ElementOrder> elements;
};

inline constexpr std::size_t max_devices = 64;
inline constexpr std::size_t max_batch_items = 64;
inline constexpr std::size_t max_actions = 128;
inline constexpr std::size_t action_ring_size = 2048;
inline constexpr double relative_total_limit = 1e12;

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

    std::map<DeviceToken, DeviceRecord> devices;
    std::vector<RoleAssignment> role_assignments;
    std::vector<BindingState> binding_states;
    std::vector<AimState> aim_states;
    std::vector<PositionState> position_states;
    std::map<std::string, AimScreenCalibration> aim_calibrations;
    std::map<std::string, DeviceToken> manual_assignments;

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

    // The time step at router time: learning deadline, pulse ends, action values.
    void advance_to(std::uint64_t now);
    void expire_pulses(std::uint64_t now);
    void recompute_actions(std::uint64_t now);

    // Profile evaluation of one accepted event. Sources are marked seen before
    // the time step; evaluate_event runs after learning has looked at the event
    // and ends with recompute_actions at router time.
    void mark_sources_seen(DeviceToken device, Element element);
    void evaluate_event(const InputEvent& event, float previous_value);
    void apply_bindings(const InputEvent& event, float previous_value);
    void apply_aim_input(const InputEvent& event);
    void apply_position_input(const InputEvent& event);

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
