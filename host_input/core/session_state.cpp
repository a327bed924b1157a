/*
 * Returns the shared state to no session: latency tracking and learning off, input captured
 * without menu focus, and the session flags cleared.
 */
#include "host_input/core/session_state.hpp"

#include "host_input/core/clock.hpp"

namespace orvane::host_input::detail {

void SessionState::reset_delivery() {
    router.set_latency_tracking(false);
    router.cancel_learning(0);
    router.set_delivery_state(/*captured=*/true, monotonic_now_ns(), /*menu_focus=*/false);
    router.set_menu_focus_output(false);
    current = 0;
    focused = false;
    menu = false;
}

}  // namespace orvane::host_input::detail
