// Threads of the keyboard backend:
// - the runtime's thread (the main thread): construction, stop, status and
//   destruction;
// - the backend thread (loop): everything else: evdev rescans and reads, the
//   X11 connection and its events, every router call.
// Mutexes:
// - lifecycle_mutex: serialises stop, held across the join;
// - the source table's mutex: the registered sources, running, backend,
//   message and the counters; held only for short reads and updates, never
//   while the router is called, so this provider holds no lock of its own
//   when the router takes its mutex.
// evdev_devices, x11_keyboards, rescan_requested, x11_error and the X11 state
// belong to the backend thread; the destructor touches them after the join.

#include "host_input/keyboard/keyboard_linux.hpp"

#include "host_input/core/clock.hpp"
#include "host_input/core/input_router.hpp"
#include "host_input/linux/backend_text.hpp"
#include "host_input/linux/poll_list.hpp"

#include <exception>
#include <stdexcept>
#include <vector>

#include <poll.h>

namespace orvane::host_input::keyboard {

namespace {

constexpr int poll_timeout_ms = 5;
constexpr std::uint64_t rescan_interval_ns = 500'000'000;

detail::WakePipe open_wake_pipe() {
    std::optional<detail::WakePipe> pipe = detail::WakePipe::create();
    if (!pipe) {
        throw std::runtime_error("Keyboard wake pipe failed");
    }
    return std::move(*pipe);
}

}  // namespace

std::unique_ptr<Backend> make_linux_backend(InputRouter& router, KeyboardProviderOptions options) {
    return std::make_unique<Linux>(router, std::move(options));
}

Linux::Linux(InputRouter& router, KeyboardProviderOptions options)
    : sources(router), options(std::move(options)), wake_pipe(open_wake_pipe()) {
    sources.with_status([](KeyboardProviderStatus& status) { status.running = true; });
    thread = std::jthread([this](std::stop_token stop) { loop(stop); });
}

Linux::~Linux() { stop(); }

void Linux::stop() {
    std::lock_guard lock(lifecycle_mutex);
    thread.request_stop();
    wake_pipe.wake();
    if (thread.joinable()) {
        thread.join();
    }
}

KeyboardProviderStatus Linux::status() { return sources.status(); }

void Linux::update_status_text() {
    const bool registered = sources.registered() != 0;
    sources.with_status([&](KeyboardProviderStatus& status) {
        status.backend = detail::backend_text(!evdev_devices.empty(), !x11_keyboards.empty());
        if (!x11_error.empty()) {
            status.message = x11_error;
        } else if (registered) {
            status.message.clear();
        } else {
            status.message = "No accessible keyboard source; raw devices require appropriate ACLs";
        }
    });
}

void Linux::loop(std::stop_token stop) {
    try {
        rescan_evdev();
        std::vector<pollfd> polls;
        polls.reserve(detail::poll_list_capacity);
        std::uint64_t next_rescan = monotonic_now_ns();
        std::vector<std::string> failed;
        while (!stop.stop_requested()) {
            const std::uint64_t now = monotonic_now_ns();
            if (now >= next_rescan || rescan_requested) {
                rescan_evdev();
                poll_x11(true);
                rescan_requested = false;
                next_rescan = now + rescan_interval_ns;
                update_status_text();
            }

            const std::size_t first_device =
                detail::fill_poll_list(polls, wake_pipe.read_end(), connection.get(), evdev_devices);
            if (::poll(polls.data(), polls.size(), poll_timeout_ms) < 0) {
                continue;
            }
            if (stop.stop_requested()) {
                break;
            }

            poll_x11(false);
            failed.clear();
            std::size_t entry = first_device;
            for (const auto& [path, device] : evdev_devices) {
                const short events = polls[entry++].revents;
                if (events == 0) {
                    continue;
                }
                // A node that hung up is gone even when reading it reports
                // nothing more; without this it would wake every poll at once.
                if (!read_evdev_device(*device) || (events & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
                    failed.push_back(path);
                }
            }
            for (const std::string& path : failed) {
                const auto it = evdev_devices.find(path);
                sources.remove_source(static_cast<std::uint64_t>(it->second->node.fd()));
                evdev_devices.erase(it);
                rescan_requested = true;
            }
            sources.router().advance(monotonic_now_ns());
        }
    } catch (const std::exception& error) {
        sources.with_status([&](KeyboardProviderStatus& status) { status.message = error.what(); });
    }
    sources.remove_all();
    evdev_devices.clear();
    disconnect_x11();
    sources.with_status([](KeyboardProviderStatus& status) { status.running = false; });
}

}  // namespace orvane::host_input::keyboard
