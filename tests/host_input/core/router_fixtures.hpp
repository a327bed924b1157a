#pragma once
// The router's private state, as the core's tests reach it.

#include "host_input/core/input_router.hpp"
#include "host_input/core/router_state.hpp"

namespace orvane::host_input::test {

inline InputRouter::Impl& state_of(InputRouter& router) {
    return detail::RouterStateAccess::of(router);
}

}  // namespace orvane::host_input::test
