#pragma once
// The one object all input of a setup session flows through: the registry of
// devices with the state of every element, fed by the providers' threads and
// read through copying views. Every operation runs on the caller's thread under
// the router's one mutex and never calls out of the router while holding it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "host_input/core/element.hpp"
#include "host_input/core/input_action.hpp"
#include "host_input/core/input_profile.hpp"
#include "host_input/core/learning.hpp"
#include "host_input/core/router_outputs.hpp"
#include "host_input/core/router_views.hpp"

namespace orvane::host_input {

namespace detail {
struct RouterStateAccess;
}

class InputRouter {
public:
    // Defined in router_state.hpp, which only the router's own code includes.
    struct Impl;

    InputRouter();
    ~InputRouter();
    InputRouter(const InputRouter&) = delete;
    InputRouter& operator=(const InputRouter&) = delete;

    // Throws std::invalid_argument for a bad descriptor or initial state and
    // std::runtime_error when no further device can be registered.
    DeviceToken add_device(DeviceDescriptor&& descriptor, const ElementSample* initial, std::size_t count);
    void remove_device(DeviceToken token, std::uint64_t now_ns);
    // Bad input is counted, never thrown: false means nothing was applied.
    bool submit(InputEvent event);
    bool submit_batch(DeviceToken token, const ElementSample* items, std::size_t count, std::uint64_t timestamp_ns);
    void advance(std::uint64_t now_ns);

    std::vector<DeviceCatalogEntry> catalog() const;
    // The catalogue entry of one device, without copying the others.
    std::optional<DeviceCatalogEntry> catalog_entry(DeviceToken token) const;
    std::vector<RoleAssignment> role_assignments() const;
    RouterStats stats() const;
    // Writes at most `capacity` elements with a non-zero value, in element
    // order; `*total` receives how many there are in all.
    std::size_t inspect(DeviceToken token, ElementSample* out, std::size_t capacity, std::uint64_t* total) const;
    // As inspect, while input is captured, but short taps and recent motion
    // stay visible for a moment and absolute positions show even at 0.
    std::size_t inspect_held(DeviceToken token, ElementSample* out, std::size_t capacity, std::uint64_t* total,
                             std::uint64_t now_ns) const;
    // At most 32 axis, relative and absolute elements, while input is captured.
    std::vector<CoordinateSample> coordinates(DeviceToken token) const;

    // Whether input belongs to the setup menu, and whether the menu has focus.
    // A change ends any learning and clears what was held through it.
    void set_delivery_state(bool captured, std::uint64_t now_ns, bool menu_focus);
    void set_menu_focus_output(bool on);
    void set_latency_tracking(bool on);

    // What the output seats ask of the installed profile's rumble and wheel
    // devices at `now_ns`. Both stay empty while input is captured, and after
    // every output reset until a rumble read has cleared the seats; a rumble
    // read also decays the seats' impulses.
    RumbleOutputs rumble_outputs(std::uint64_t now_ns);
    ForceOutputs force_outputs(std::uint64_t now_ns) const;
    // Non-zero while the setup menu has focus, and different each time it gains it.
    std::uint64_t menu_focus_token() const;

    // Validates first, so a refused profile changes nothing; otherwise the
    // evaluation state starts fresh and any learning is cancelled. `preserve`
    // keeps latency tracking and, for the same profile id, manual assignments
    // of unchanged roles.
    void install_profile(InputProfile profile, std::vector<InputAction> actions, bool preserve = false);

    // Captures the next matching input of one device; the returned ticket
    // names this learning until the next one begins.
    std::uint64_t begin_learning(DeviceToken device, std::uint64_t now_ns, LearningTarget target);
    // A listening learning times out here too, so a poll needs no provider's advance.
    LearningStatus poll_learning(std::uint64_t ticket, std::uint64_t now_ns);
    // Ticket 0 means whichever learning is current.
    void cancel_learning(std::uint64_t ticket);

private:
    friend struct detail::RouterStateAccess;

    // Intake shared by submit and submit_batch; the mutex is held.
    bool process_event(const InputEvent& event);

    std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::host_input
