// Device registry and event intake. Every public operation runs on its
// caller's thread (provider threads, the main thread) and holds
// Impl::mutex for its whole work; the steps of Impl run with it held.

#include "host_input/core/input_router.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>
#include <utility>

#include "host_input/core/router_state.hpp"

namespace orvane::host_input {

namespace {

// An event that passed every check of intake: element state, time step,
// learning, then profile evaluation.
void apply_event(InputRouter::Impl& state, const DeviceRecord& device, ElementState& element, const InputEvent& event) {
    const float previous_value = element.value;
    element.valid = true;
    element.value = event.value;
    element.last_change_ns = event.timestamp;
    if (event.element.kind == ElementKind::relative) {
        element.relative_total = std::clamp(element.relative_total + static_cast<double>(event.value),
                                            -relative_total_limit, relative_total_limit);
    } else if (state.captured && event.value > 0.0f &&
               (event.element.kind == ElementKind::midi_note ||
                (event.element.kind == ElementKind::button && device.descriptor.kind == DeviceKind::pointer))) {
        element.peak = event.value;
        element.peak_ns = event.timestamp;
    }

    if (device.has_aims_or_positions) {
        state.mark_sources_seen(event.device, event.element);
    }
    // The time step runs before learning looks at the event, so a learning
    // whose deadline this event passes has already timed out.
    state.router_time = std::max(state.router_time, event.timestamp);
    state.advance_to(state.router_time);
    ++state.stats.accepted;
    state.latency_reference = state.latency_tracking ? event.timestamp : 0;
    // Only a listening learning can take an event; most events meet none.
    if (state.learning.state == LearningState::listening) {
        state.observe_learning(event, previous_value, element.learn_baseline);
    }
    // The time step above has combined and stepped everything at this router
    // time; an event of a device the profile does not read changes nothing
    // it would combine again.
    if (device.has_bindings || device.has_aims_or_positions) {
        state.evaluate_event(event, previous_value, device);
    }
    state.latency_reference = 0;
}

}  // namespace

void InputRouter::Impl::reset_outputs() {
    press_counters.fill(0);
    advance_generation(output_generation);
    advance_generation(menu_focus_generation);
}

InputRouter::InputRouter() : impl_(std::make_unique<Impl>()) {}

InputRouter::~InputRouter() = default;

DeviceToken InputRouter::add_device(DeviceDescriptor&& descriptor, const ElementSample* initial, std::size_t count) {
    descriptor.validate();

    // The record is built before the lock is taken, so nothing is allocated
    // and nothing can fail once the lock is held and a token is spent.
    DeviceRecord record;
    record.elements = ElementTable(descriptor.elements);
    record.descriptor = std::move(descriptor);
    for (std::size_t i = 0; i < count; ++i) {
        const ElementSample& sample = initial[i];
        ElementState* found = record.elements.find(sample.element);
        if (found == nullptr || !is_valid_element_value(sample.element, sample.value)) {
            throw std::invalid_argument("Invalid initial input state");
        }
        found->value = sample.value;
        found->valid = true;
    }

    Impl& state = *impl_;
    std::lock_guard lock(state.mutex);
    if (state.devices.full() || state.next_token == std::numeric_limits<std::uint64_t>::max()) {
        throw std::runtime_error("Input device capacity exhausted");
    }
    const DeviceToken token = state.next_token++;
    record.token = token;
    state.devices.insert(std::move(record));
    state.rebuild_assignments();
    state.reset_outputs();
    return token;
}

void InputRouter::remove_device(DeviceToken token, std::uint64_t now_ns) {
    Impl& state = *impl_;
    std::lock_guard lock(state.mutex);
    state.router_time = std::max(state.router_time, now_ns);
    state.advance_to(state.router_time);
    state.devices.erase(token);
    if (state.learning_device == token) {
        state.end_learning(LearningState::device_removed);
    }
    state.rebuild_assignments();
    state.reset_outputs();
}

bool InputRouter::submit(InputEvent event) {
    std::lock_guard lock(impl_->mutex);
    return process_event(event);
}

bool InputRouter::submit_batch(DeviceToken token, const ElementSample* items, std::size_t count,
                               std::uint64_t timestamp_ns) {
    Impl& state = *impl_;
    std::lock_guard lock(state.mutex);

    // All or nothing: the whole batch is checked before any of it is applied,
    // and the elements found by the check are the ones applied.
    std::array<ElementState*, max_batch_items> targets;
    DeviceRecord* device = state.devices.find(token);
    bool acceptable = device != nullptr && count >= 1 && count <= max_batch_items;
    for (std::size_t i = 0; acceptable && i < count; ++i) {
        ElementState* found = device->elements.find(items[i].element);
        acceptable = found != nullptr && is_valid_element_value(items[i].element, items[i].value) &&
                     timestamp_ns >= found->last_change_ns;
        targets[i] = found;
    }
    if (!acceptable) {
        ++state.stats.rejected;
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const InputEvent event{token, items[i].element, items[i].value, timestamp_ns};
        apply_event(state, *device, *targets[i], event);
    }
    return true;
}

void InputRouter::advance(std::uint64_t now_ns) {
    Impl& state = *impl_;
    std::lock_guard lock(state.mutex);
    state.router_time = std::max(state.router_time, now_ns);
    state.advance_to(state.router_time);
}

bool InputRouter::process_event(const InputEvent& event) {
    Impl& state = *impl_;
    DeviceRecord* device = state.devices.find(event.device);
    if (device == nullptr || !is_valid_element_value(event.element, event.value)) {
        ++state.stats.rejected;
        return false;
    }
    ElementState* element = device->elements.find(event.element);
    if (element == nullptr) {
        ++state.stats.rejected;
        return false;
    }
    // Staleness is per element: an event older than router time is still
    // fresh for an element that has not changed since.
    if (event.timestamp < element->last_change_ns) {
        ++state.stats.stale;
        return false;
    }
    apply_event(state, *device, *element, event);
    return true;
}

}  // namespace orvane::host_input
