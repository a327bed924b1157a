// The router's copying views. Each holds the router mutex for its whole work
// and returns copies only; the session layer calls them on the main thread.

#include "host_input/core/input_router.hpp"

#include <algorithm>
#include <mutex>

#include "host_input/core/router_state.hpp"

namespace orvane::host_input {

namespace {

// A tap stays shown while no more than 249,999,999 ns have passed since its peak, so it shows for
// just under 250 ms: a peak stamped at 1,000,000,000 still shows at 1,249,999,999 and is gone at
// 1,250,000,000.
constexpr std::uint64_t tap_hold_ns = 249'999'999;
// Relative motion stays shown for just under 150 ms after its last change, by the same inclusive
// test as the tap hold.
constexpr std::uint64_t motion_hold_ns = 149'999'999;
constexpr std::size_t max_coordinate_samples = 32;

// The now >= since test comes first so that a stamp later than the caller's clock gives false
// instead of a wrapped unsigned difference.
bool within(std::uint64_t now, std::uint64_t since, std::uint64_t hold) { return now >= since && now - since <= hold; }

// The value the held inspection shows for one element, or 0 to leave it out;
// `include_zero` marks an absolute position that shows even at 0.
float held_value(const DeviceRecord& device, Element element, const ElementState& state, std::uint64_t now,
                 bool& include_zero) {
    include_zero = false;
    // MIDI notes and pointer buttons count as taps: their recent peak is shown, so a press that
    // was already released still shows.
    const bool tapped = element.kind == ElementKind::midi_note ||
                        (element.kind == ElementKind::button && device.descriptor.kind == DeviceKind::pointer);
    if (tapped) {
        if (state.peak > 0.0f && within(now, state.peak_ns, tap_hold_ns)) {
            // Within the hold the larger of peak and current value is shown, so a note held above
            // its first velocity is not understated.
            return std::max(state.peak, state.value);
        }
        return state.value;
    }
    if (element.kind == ElementKind::relative) {
        // Relative elements show only fresh motion; once the hold has passed they read as 0 and
        // the caller leaves them out.
        return within(now, state.last_change_ns, motion_hold_ns) ? state.value : 0.0f;
    }
    if (element.kind == ElementKind::absolute) {
        // A valid absolute position is reported even at 0, because 0 is a real place on its range.
        include_zero = state.valid;
    }
    return state.value;
}

}  // namespace

std::vector<DeviceCatalogEntry> InputRouter::catalog() const {
    std::lock_guard lock(impl_->mutex);
    std::vector<DeviceCatalogEntry> entries;
    entries.reserve(impl_->devices.size());
    for (const DeviceRecord& device : impl_->devices) {
        entries.push_back(DeviceCatalogEntry{device.token, device.descriptor});
    }
    return entries;
}

std::optional<DeviceCatalogEntry> InputRouter::catalog_entry(DeviceToken token) const {
    std::lock_guard lock(impl_->mutex);
    const DeviceRecord* found = impl_->devices.find(token);
    if (found == nullptr) {
        return std::nullopt;
    }
    return DeviceCatalogEntry{token, found->descriptor};
}

std::vector<RoleAssignment> InputRouter::role_assignments() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->role_assignments;
}

RouterStats InputRouter::stats() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->stats;
}

// *total counts every element with a nonzero value, even past capacity, so a caller can compare it
// with the return value to see how many were dropped. It is zeroed before the lock, so an unknown
// token gives 0 and 0.
std::size_t InputRouter::inspect(DeviceToken token, ElementSample* out, std::size_t capacity,
                                 std::uint64_t* total) const {
    *total = 0;
    std::lock_guard lock(impl_->mutex);
    const DeviceRecord* device = impl_->devices.find(token);
    if (device == nullptr) {
        return 0;
    }
    std::size_t written = 0;
    for (const auto& [element, state] : device->elements) {
        if (state.value == 0.0f) {
            continue;
        }
        ++*total;
        if (written < capacity) {
            out[written++] = ElementSample{element, state.value};
        }
    }
    return written;
}

// Same contract as inspect, but empty unless input is captured, and values come from held_value
// measured against the caller's now_ns rather than router time.
std::size_t InputRouter::inspect_held(DeviceToken token, ElementSample* out, std::size_t capacity, std::uint64_t* total,
                                      std::uint64_t now_ns) const {
    *total = 0;
    std::lock_guard lock(impl_->mutex);
    const DeviceRecord* device = impl_->devices.find(token);
    if (!impl_->captured || device == nullptr) {
        return 0;
    }
    std::size_t written = 0;
    for (const auto& [element, state] : device->elements) {
        bool include_zero = false;
        const float shown = held_value(*device, element, state, now_ns, include_zero);
        if (shown == 0.0f && !include_zero) {
            continue;
        }
        ++*total;
        if (written < capacity) {
            out[written++] = ElementSample{element, shown};
        }
    }
    return written;
}

std::vector<CoordinateSample> InputRouter::coordinates(DeviceToken token) const {
    std::lock_guard lock(impl_->mutex);
    std::vector<CoordinateSample> samples;
    const DeviceRecord* device = impl_->devices.find(token);
    if (!impl_->captured || device == nullptr) {
        return samples;
    }
    for (const auto& [element, state] : device->elements) {
        // Checked before each push, so at most 32 axis, relative or absolute samples are returned,
        // in element table order.
        if (samples.size() == max_coordinate_samples) {
            break;
        }
        if (element.kind == ElementKind::axis || element.kind == ElementKind::relative ||
            element.kind == ElementKind::absolute) {
            samples.push_back(
                CoordinateSample{element, state.value, state.last_change_ns, state.relative_total, state.valid});
        }
    }
    return samples;
}

}  // namespace orvane::host_input
