#pragma once
// A session's view of itself and of the router, copied out under the locks.

#include <cstdint>
#include <vector>

#include "host_input/core/input_action.hpp"
#include "host_input/core/input_profile.hpp"
#include "host_input/core/router_views.hpp"

namespace orvane::host_input {

struct SessionSnapshot {
    std::uint64_t session_id = 0;
    std::uint64_t revision = 0;  // 0 while the session is not active
    bool active = false;
    bool focused = false;
    bool menu = false;
    InputProfile profile;
    std::vector<InputAction> actions;
    std::vector<DeviceCatalogEntry> catalog;
    std::vector<RoleAssignment> roles;
    RouterStats stats;
};

}  // namespace orvane::host_input
