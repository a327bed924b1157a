// Threads:
// - the provider's owner (the runtime's thread): construction, stop and
//   destruction;
// - the backend thread: the loop, and every step of the backend it calls.
// Mutexes: lifecycle_mutex_ serialises stop and is held across the join.
// rescan_requested_ belongs to the backend thread. The wake pipe is never
// read: it turns readable only when stop writes to it, and the loop ends.

#include "host_input/linux/backend_thread.hpp"

#include <optional>
#include <stdexcept>
#include <utility>

namespace orvane::host_input::detail {

namespace {

WakePipe open_wake_pipe(const char* failure) {
    std::optional<WakePipe> pipe = WakePipe::create();
    if (!pipe) {
        throw std::runtime_error(failure);
    }
    return std::move(*pipe);
}

}  // namespace

BackendThread::BackendThread(const char* wake_pipe_failure) : wake_pipe_(open_wake_pipe(wake_pipe_failure)) {}

void BackendThread::stop() {
    std::lock_guard lock(lifecycle_mutex_);
    thread_.request_stop();
    wake_pipe_.wake();
    if (thread_.joinable()) {
        thread_.join();
    }
}

}  // namespace orvane::host_input::detail
