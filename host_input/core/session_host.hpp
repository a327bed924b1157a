#pragma once
// Owner of the shared session state and its router: opens one session at a
// time and closes for good.

#include <memory>
#include <vector>

#include "host_input/core/input_action.hpp"
#include "host_input/core/input_profile.hpp"
#include "host_input/core/input_router.hpp"
#include "host_input/core/input_session.hpp"

namespace orvane::host_input {

namespace detail {
struct SessionState;
}

class SessionHost {
public:
    SessionHost();
    ~SessionHost();
    SessionHost(const SessionHost&) = delete;
    SessionHost& operator=(const SessionHost&) = delete;

    // The router every provider borrows; it lives as long as the host or any
    // session still holds the state.
    InputRouter& router();

    std::shared_ptr<InputSession> open(InputProfile&& profile, std::vector<InputAction>&& actions);
    void close();

private:
    std::shared_ptr<detail::SessionState> state_;
};

}  // namespace orvane::host_input
