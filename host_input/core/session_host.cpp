/*
 * Owns the shared session state and the router inside it. Construction leaves the router captured
 * with no menu focus. open installs a profile and makes a new session current, one at a time.
 * close returns to no session and refuses every later open.
 */
#include "host_input/core/session_host.hpp"

#include <cstdlib>
#include <limits>
#include <stdexcept>

#include "host_input/core/clock.hpp"
#include "host_input/core/session_state.hpp"

namespace orvane::host_input {

SessionHost::SessionHost() : state_(std::make_shared<detail::SessionState>()) {
    // Present at all, even empty, switches the delivery line on.
    state_->trace = std::getenv("ORVANE_INPUT_TRACE") != nullptr;
    state_->router.set_delivery_state(/*captured=*/true, monotonic_now_ns(), /*menu_focus=*/false);
}

SessionHost::~SessionHost() { close(); }

InputRouter& SessionHost::router() { return state_->router; }

std::shared_ptr<InputSession> SessionHost::open(InputProfile&& profile, std::vector<InputAction>&& actions) {
    std::lock_guard lock(state_->mutex);
    // Only one session may own input at a time; current is 0 when none does.
    if (state_->closed || state_->current != 0) {
        throw std::runtime_error("Input runtime is closed or another title owns input");
    }
    // Identities start at 1 and are never reused; refusing at the maximum keeps next from wrapping
    // to 0.
    if (state_->next == std::numeric_limits<std::uint64_t>::max()) {
        throw std::runtime_error("Input session identity exhausted");
    }
    // Not armed yet: if installation throws, dropping it touches nothing.
    std::shared_ptr<InputSession> session(new InputSession(state_, state_->next));
    // Copies go to the router because the originals are then moved into the shared state. The
    // session mutex is held here before the router takes its own.
    state_->router.install_profile(InputProfile(profile), std::vector<InputAction>(actions));
    state_->profile = std::move(profile);
    state_->actions = std::move(actions);
    state_->revision = 1;
    state_->focused = false;
    state_->menu = false;
    state_->current = state_->next;
    ++state_->next;
    // Armed only after installation succeeded.
    session->armed_ = true;
    return session;
}

void SessionHost::close() {
    std::lock_guard lock(state_->mutex);
    state_->reset_delivery();
    state_->closed = true;
}

}  // namespace orvane::host_input
