// Role matching of the installed profile against the registered devices.
// Runs with the router mutex held.

#include "router_state.hpp"

namespace orvane::host_input {

// Until a profile can be installed the router's profile has no roles, so
// nothing matches and no evaluation state lives.
void InputRouter::Impl::rebuild_assignments() {
    role_assignments.clear();
    binding_states.clear();
    aim_states.clear();
    position_states.clear();
    recompute_actions(router_time);
}

}  // namespace orvane::host_input
