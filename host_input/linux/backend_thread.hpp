#pragma once
// The thread of a desktop provider's backend and the skeleton of its loop: a
// poll over the wake pipe, the X11 connection and the open evdev nodes; the
// reads of the nodes found ready, which drop a failed one; a rescan of both
// sides every 500 ms and whenever one is asked for; the router's time moved
// on after every cycle; the exit path that leaves no device behind. The
// provider's backend gives the steps, under the names both providers use for
// them (listed below).

#include "host_input/core/clock.hpp"
#include "host_input/core/input_router.hpp"
#include "host_input/linux/poll_list.hpp"
#include "host_input/linux/wake_pipe.hpp"

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace orvane::host_input::detail {

inline constexpr std::uint64_t rescan_interval_ns = 500'000'000;

// What the loop calls on a backend, all on the backend thread (the backend
// makes BackendThread a friend):
// - poll_timeout_ms: how long a poll waits for input, in milliseconds;
// - rescans_evdev_first: whether an evdev rescan comes before anything else;
// - drops_hung_up_nodes: whether a node whose poll entry reported POLLHUP,
//   POLLERR or POLLNVAL is dropped even when its read succeeded (a node that
//   failed its read is always dropped);
// - rescan_evdev(), poll_x11(bool rescan) (true: connect when needed and
//   enumerate; false: pump), update_status();
// - read_evdev(device): reads one open node whose poll entry returned
//   events; false when the node failed;
// - disconnect_x11();
// - sources (the source table: remove, remove_all, with_status, router),
//   evdev_devices (EvdevDevices) and x11 (XInputConnection).
class BackendThread {
public:
    // Makes the wake pipe; throws std::runtime_error with `wake_pipe_failure`
    // when the system refuses it.
    explicit BackendThread(const char* wake_pipe_failure);
    ~BackendThread() { stop(); }
    BackendThread(const BackendThread&) = delete;
    BackendThread& operator=(const BackendThread&) = delete;

    // Runs the loop over `backend`, which outlives the thread; the system's
    // error when the thread cannot start.
    template <class Backend>
    void start(Backend& backend) {
        thread_ = std::jthread([this, &backend](std::stop_token stop) { loop(stop, backend); });
    }
    // Asks the loop to stop, ends a poll in progress and joins the thread.
    // Any number of calls, from any thread; a later one only wakes again.
    void stop();
    // From the backend thread: rescan before the next poll.
    void request_rescan() { rescan_requested_ = true; }

    // The X11 step of a cycle, for a backend's poll_x11: at a rescan,
    // connect_x11 when there is no connection, enumerate_x11, and clear
    // x11_error; between rescans, pump_x11. An exception of type `Failure`
    // (what the provider answers on its X11 side; any other passes on) leaves
    // its text in x11_error and is followed by disconnect_x11; the step then
    // returns false.
    template <class Failure, class Backend>
    static bool x11_step(Backend& backend, bool rescan) {
        try {
            if (!rescan) {
                backend.pump_x11();
                return true;
            }
            if (!backend.x11) {
                backend.connect_x11();
            }
            backend.enumerate_x11();
            backend.x11_error.clear();
            return true;
        } catch (const Failure& failure) {
            backend.x11_error = failure.what();
        }
        backend.disconnect_x11();
        return false;
    }

private:
    template <class Backend>
    void loop(std::stop_token stop, Backend& backend);
    template <class Backend>
    void read_ready(Backend& backend, std::span<const pollfd> nodes);

    std::mutex lifecycle_mutex_;
    WakePipe wake_pipe_;
    bool rescan_requested_ = true;  // the backend thread's
    std::jthread thread_;
};

// A standard exception that escapes a step ends the loop with its text as
// the status message; the thread is not started again.
template <class Backend>
void BackendThread::loop(std::stop_token stop, Backend& backend) {
    try {
        if constexpr (Backend::rescans_evdev_first) {
            backend.rescan_evdev();
        }
        std::vector<pollfd> polls;
        polls.reserve(poll_list_capacity);
        std::uint64_t next_rescan = 0;
        while (!stop.stop_requested()) {
            const std::uint64_t now = monotonic_now_ns();
            if (now >= next_rescan || rescan_requested_) {
                backend.rescan_evdev();
                backend.poll_x11(true);
                rescan_requested_ = false;
                next_rescan = now + rescan_interval_ns;
                backend.update_status();
            }

            const std::size_t first_node =
                fill_poll_list(polls, wake_pipe_.read_end(), backend.x11.get(), backend.evdev_devices);
            if (::poll(polls.data(), polls.size(), Backend::poll_timeout_ms) < 0) {
                continue;
            }
            if (stop.stop_requested()) {
                break;
            }
            backend.poll_x11(false);
            read_ready(backend, std::span<const pollfd>(polls).subspan(first_node));
            backend.sources.router().advance(monotonic_now_ns());
        }
    } catch (const std::exception& error) {
        backend.sources.with_status([&](auto& status) { status.message = error.what(); });
    }
    backend.sources.remove_all();
    backend.evdev_devices.clear();
    backend.disconnect_x11();
    backend.sources.with_status([](auto& status) { status.running = false; });
}

// `nodes` holds the open nodes' poll entries in the table's order. A dropped
// node leaves the router before it is closed, and a rescan follows.
template <class Backend>
void BackendThread::read_ready(Backend& backend, std::span<const pollfd> nodes) {
    std::size_t entry = 0;
    for (auto it = backend.evdev_devices.begin(); it != backend.evdev_devices.end();) {
        const short events = nodes[entry++].revents;
        bool keep = events == 0 || backend.read_evdev(*it->second);
        if constexpr (Backend::drops_hung_up_nodes) {
            keep = keep && (events & (POLLHUP | POLLERR | POLLNVAL)) == 0;
        }
        if (keep) {
            ++it;
            continue;
        }
        backend.sources.remove(static_cast<std::uint64_t>(it->second->node.fd()));
        it = backend.evdev_devices.erase(it);
        request_rescan();
    }
}

}  // namespace orvane::host_input::detail
