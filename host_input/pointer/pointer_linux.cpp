// Threads of the pointer backend:
// - the runtime's thread: construction, stop, status and destruction;
// - the backend thread (loop): everything else, the evdev nodes, the X11
//   connection and every call into the router.
// Mutexes, in lock order:
// - lifecycle_mutex: serialises stop, held across the join;
// - the device table's mutex: the tokens and the status record; held across
//   the table's router calls (add_device, remove_device, submit_batch), never
//   across advance;
// - the router's mutex.
// evdev_devices, x11_sources, x11_groups, rescan_requested, x11_error and the
// X11 connection belong to the backend thread alone.

#include "host_input/pointer/pointer_linux.hpp"

#include "host_input/core/clock.hpp"
#include "host_input/core/input_router.hpp"
#include "host_input/linux/backend_text.hpp"
#include "host_input/linux/poll_list.hpp"

#include <poll.h>

#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

namespace orvane::host_input::pointer {

namespace {

constexpr std::uint64_t rescan_interval_ns = 500'000'000;
constexpr int poll_timeout_ms = 10;

}  // namespace

std::unique_ptr<Backend> make_linux_backend(InputRouter& router, PointerProviderOptions options) {
    return std::make_unique<Linux>(router, std::move(options));
}

Linux::Linux(InputRouter& router, PointerProviderOptions options) : table(router), options(std::move(options)) {
    wake = detail::WakePipe::create();
    if (!wake) {
        throw std::runtime_error("Pointer wake pipe failed");
    }
    table.with_status([](PointerProviderStatus& status) { status.running = true; });
    thread = std::jthread([this](std::stop_token stop) { loop(std::move(stop)); });
}

Linux::~Linux() { stop(); }

void Linux::stop() {
    std::lock_guard lock(lifecycle_mutex);
    thread.request_stop();
    wake->wake();
    if (thread.joinable()) {
        thread.join();
    }
}

PointerProviderStatus Linux::status() const { return table.status(); }

void Linux::loop(std::stop_token stop) {
    try {
        std::vector<pollfd> polls;
        polls.reserve(detail::poll_list_capacity);
        std::uint64_t next_rescan = 0;
        while (!stop.stop_requested()) {
            const std::uint64_t now = monotonic_now_ns();
            if (now >= next_rescan || rescan_requested) {
                rescan();
                next_rescan = now + rescan_interval_ns;
            }

            std::size_t entry = detail::fill_poll_list(polls, wake->read_end(), x11.get(), evdev_devices);
            if (::poll(polls.data(), polls.size(), poll_timeout_ms) < 0) {
                continue;
            }
            if (stop.stop_requested()) {
                break;
            }

            poll_x11(false);
            for (auto it = evdev_devices.begin(); it != evdev_devices.end();) {
                EvdevDevice& device = *it->second;
                if (polls[entry++].revents == 0 || read_evdev(device)) {
                    ++it;
                    continue;
                }
                table.remove(static_cast<std::uint64_t>(device.node.fd()));
                it = evdev_devices.erase(it);
                rescan_requested = true;
            }
            table.router().advance(monotonic_now_ns());
        }
    } catch (const std::exception& error) {
        table.with_status([&](PointerProviderStatus& status) { status.message = error.what(); });
    }
    table.clear();
    evdev_devices.clear();
    disconnect_x11();
    table.with_status([](PointerProviderStatus& status) { status.running = false; });
}

void Linux::rescan() {
    rescan_evdev();
    poll_x11(true);
    rescan_requested = false;
    update_status();
}

void Linux::update_status() {
    const bool has_devices = table.devices() > 0;
    const std::string_view backend = detail::backend_text(!evdev_devices.empty(), !x11_sources.empty());
    table.with_status([&](PointerProviderStatus& status) {
        status.backend = backend;
        status.message = has_devices ? x11_error : "No accessible pointer input. Raw devices require read permission.";
    });
}

}  // namespace orvane::host_input::pointer
