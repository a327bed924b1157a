/*
 * Gives one session guarded access to the shared session state and its router. Every method takes
 * the state's mutex and first checks is_current(id_), so a session that has been replaced answers
 * with false, zero, empty results or a runtime_error and never reaches the router. set_delivery
 * turns the focused and menu flags into the router's capture and menu-focus settings. Those flags
 * then gate reading and capturing input: inspect, coordinates and learn work only while the
 * session is current, focused and in the menu.
 */
#include "host_input/core/input_session.hpp"

#include <algorithm>
#include <iostream>
#include <stdexcept>

#include "host_input/core/clock.hpp"
#include "host_input/core/session_state.hpp"
#include "host_input/core/trace.hpp"

namespace orvane::host_input {

InputSession::InputSession(std::shared_ptr<detail::SessionState> state, std::uint64_t id)
    : state_(std::move(state)), id_(id) {}

// Destruction goes through release(), so dropping a session has the same effect as releasing it.
InputSession::~InputSession() { release(); }

bool InputSession::is_active() const {
    std::lock_guard lock(state_->mutex);
    return state_->is_current(id_);
}

bool InputSession::set_delivery(bool focused, bool menu) {
    std::lock_guard lock(state_->mutex);
    if (!state_->is_current(id_)) {
        return false;
    }
    // Only a change of either flag is traced, so repeated calls with the same flags leave the log
    // quiet.
    if (focused != state_->focused || menu != state_->menu) {
        sd1_input_trace("delivery session=%llu focused=%u menu=%u", static_cast<unsigned long long>(id_),
                        focused ? 1U : 0U, menu ? 1U : 0U);
        if (state_->trace) {
            std::clog << "input-delivery session=" << id_ << " focused=" << (focused ? 1 : 0)
                      << " menu=" << (menu ? 1 : 0) << std::endl;
        }
    }
    // Re-applied even when unchanged, so router and outputs never drift from
    // what the session last asked for.
    const bool both = focused && menu;
    // Input is captured away from its target whenever the menu is up or focus is lost. Focused 1
    // with menu 0 gives captured false; focused 1 with menu 1 gives captured true with menu focus;
    // focused 0 gives captured true without menu focus.
    state_->router.set_delivery_state(menu || !focused, monotonic_now_ns(), both);
    state_->router.set_menu_focus_output(both);
    // A capture in progress is cancelled as soon as the session stops being both focused and in
    // the menu, because learning needs both.
    if (!both) {
        state_->router.cancel_learning(0);
    }
    state_->focused = focused;
    state_->menu = menu;
    return true;
}

void InputSession::release() {
    if (!armed_) {
        return;
    }
    std::lock_guard lock(state_->mutex);
    // Only the current session resets delivery, so releasing a session that has already been
    // replaced leaves its successor's state alone.
    if (state_->is_current(id_)) {
        state_->reset_delivery();
    }
}

SessionSnapshot InputSession::snapshot() const {
    // The id is filled in before the lock, so even an inactive session's snapshot names its
    // session; every other field keeps its default.
    SessionSnapshot snapshot;
    snapshot.session_id = id_;
    std::lock_guard lock(state_->mutex);
    if (state_->is_current(id_)) {
        snapshot.active = true;
        snapshot.revision = state_->revision;
        snapshot.focused = state_->focused;
        snapshot.menu = state_->menu;
        snapshot.profile = state_->profile;
        snapshot.actions = state_->actions;
        snapshot.catalog = state_->router.catalog();
        snapshot.roles = state_->router.role_assignments();
        snapshot.stats = state_->router.stats();
    }
    return snapshot;
}

std::uint64_t InputSession::revision() const {
    std::lock_guard lock(state_->mutex);
    // Zero is what a session that is no longer current reports.
    return state_->is_current(id_) ? state_->revision : 0;
}

std::vector<DeviceCatalogEntry> InputSession::catalog() const {
    std::lock_guard lock(state_->mutex);
    if (!state_->is_current(id_)) {
        return {};
    }
    return state_->router.catalog();
}

std::optional<DeviceCatalogEntry> InputSession::catalog_entry(DeviceToken device) const {
    std::lock_guard lock(state_->mutex);
    if (!state_->is_current(id_)) {
        return std::nullopt;
    }
    return state_->router.catalog_entry(device);
}

std::size_t InputSession::inspect(DeviceToken device, ElementSample* out, std::size_t capacity, std::uint64_t* total,
                                  bool held) const {
    // Outputs are cleared before the lock and before any check, so every early return leaves `out`
    // and `*total` zeroed rather than stale.
    std::fill_n(out, capacity, ElementSample{});
    *total = 0;
    std::lock_guard lock(state_->mutex);
    if (!state_->is_current(id_) || !state_->focused || !state_->menu) {
        return 0;
    }
    // held selects the router's held view, which needs the current time; the plain view does not.
    if (held) {
        return state_->router.inspect_held(device, out, capacity, total, monotonic_now_ns());
    }
    return state_->router.inspect(device, out, capacity, total);
}

std::vector<CoordinateSample> InputSession::coordinates(DeviceToken device) const {
    std::lock_guard lock(state_->mutex);
    if (!state_->is_current(id_) || !state_->focused || !state_->menu) {
        return {};
    }
    return state_->router.coordinates(device);
}

std::uint64_t InputSession::learn(DeviceToken device, std::uint64_t revision, LearningTarget target) {
    std::lock_guard lock(state_->mutex);
    if (!state_->is_current(id_) || !state_->focused || !state_->menu) {
        throw std::runtime_error("Learning requires the focused session menu");
    }
    // The caller must pass the revision it last read. A configuration changed in between makes the
    // capture fail, so nothing is learned against a profile the caller has not seen.
    if (revision != state_->revision) {
        throw std::runtime_error("Input configuration revision conflict");
    }
    return state_->router.begin_learning(device, monotonic_now_ns(), target);
}

LearningStatus InputSession::poll_learning(std::uint64_t ticket) {
    std::lock_guard lock(state_->mutex);
    if (!state_->is_current(id_)) {
        throw std::runtime_error("Input session is no longer active");
    }
    // Losing focus or the menu ends any capture here, before the poll, so the poll reports that
    // end and not a capture still listening.
    if (!state_->focused || !state_->menu) {
        state_->router.cancel_learning(0);
    }
    return state_->router.poll_learning(ticket, monotonic_now_ns());
}

void InputSession::cancel_learning(std::uint64_t ticket) {
    std::lock_guard lock(state_->mutex);
    if (!state_->is_current(id_)) {
        throw std::runtime_error("Input session is no longer active");
    }
    state_->router.cancel_learning(ticket);
}

}  // namespace orvane::host_input
