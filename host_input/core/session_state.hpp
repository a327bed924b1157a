#pragma once
// Private to the session layer: the state that the host and every session
// share, with the one router inside it.

#include <cstdint>
#include <mutex>
#include <vector>

#include "host_input/core/input_action.hpp"
#include "host_input/core/input_profile.hpp"
#include "host_input/core/input_router.hpp"

namespace orvane::host_input::detail {

struct SessionState {
    // Always taken before the router's own mutex, never the other way round.
    std::mutex mutex;
    InputRouter router;
    std::uint64_t current = 0;
    std::uint64_t next = 1;
    std::uint64_t revision = 0;
    bool closed = false;
    bool focused = false;
    bool menu = false;
    bool trace = false;
    InputProfile profile;
    std::vector<InputAction> actions;

    bool is_current(std::uint64_t id) const { return !closed && current == id; }

    // Back to "no session": input captured, no menu focus, no learning.
    // Called with `mutex` held.
    void reset_delivery();
};

}  // namespace orvane::host_input::detail
