#pragma once
// The router's private state, as the core's tests reach it.

#include "host_input/core/input_router.hpp"
#include "host_input/core/router_state.hpp"

namespace tessera::test_support {

inline orvane::host_input::InputRouter::Impl& state_of(orvane::host_input::InputRouter& router) {
    return orvane::host_input::detail::RouterStateAccess::of(router);
}

}  // namespace tessera::test_support
