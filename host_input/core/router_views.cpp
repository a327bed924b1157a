// The router's copying views. Each takes the router mutex for its whole work
// and returns copies only; called from the main thread through the session.

#include "input_router.hpp"

#include <mutex>

#include "router_state.hpp"

namespace orvane::host_input {

RouterStats InputRouter::stats() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->stats;
}

}  // namespace orvane::host_input
