// The evdev side of the keyboard backend, on the backend thread: finding
// keyboard nodes under /dev/input, registering them with their current key
// states, and reading their key events through libevdev.

#include "host_input/keyboard/keyboard_linux.hpp"

#include "host_input/core/clock.hpp"
#include "host_input/keyboard/keyboard_description.hpp"
#include "host_input/keyboard/keyboard_identity.hpp"
#include "host_input/keyboard/keyboard_translation.hpp"

#include <libevdev/libevdev.h>

#include <algorithm>
#include <cerrno>
#include <set>

namespace orvane::host_input::keyboard {

namespace {

// Events read from one node per cycle; the rest waits for the next one.
constexpr int events_per_read = 4096;

EvdevKeyState read_key_state(const libevdev* device) {
    EvdevKeyState state;
    for (unsigned code = 0; code < evdev_key_codes; ++code) {
        if (libevdev_has_event_code(device, EV_KEY, code) != 0) {
            state.reported.set(code);
            state.down.set(code, libevdev_get_event_value(device, EV_KEY, code) != 0);
        }
    }
    return state;
}

}  // namespace

void Linux::rescan_evdev() {
    if (!options.evdev) {
        return;
    }
    const detail::EventNodeScan scan = detail::scan_event_nodes(
        [this](const std::string& path) { return evdev_devices.contains(path); },
        [this](const std::string& path, detail::EvdevNode node) {
            if (!is_keyboard(read_key_state(node.device()).reported)) {
                return;  // tried again at the next rescan
            }
            auto device = std::make_unique<EvdevDevice>(EvdevDevice{std::move(node), path, false});
            device->monotonic = device->node.use_monotonic_clock();
            add_evdev_device(*device);
            evdev_devices.emplace(path, std::move(device));
        });
    for (auto it = evdev_devices.begin(); it != evdev_devices.end();) {
        if (scan.seen.contains(it->first)) {
            ++it;
            continue;
        }
        sources.remove_source(static_cast<std::uint64_t>(it->second->node.fd()));
        it = evdev_devices.erase(it);
    }
    sources.with_status([&](KeyboardProviderStatus& status) { status.evdev_opens_denied = scan.opens_denied; });
}

void Linux::add_evdev_device(EvdevDevice& device) {
    const std::vector<ElementSample> samples = evdev_key_samples(read_key_state(device.node.device()));
    if (samples.empty()) {
        return;
    }
    const char* reported = libevdev_get_name(device.node.device());
    // libevdev gives an empty text for a nameless device; its identity and
    // its name take this one instead.
    const std::string name = reported != nullptr && reported[0] != '\0' ? reported : unnamed_keyboard_name;
    sources.add_source(static_cast<std::uint64_t>(device.node.fd()), linux_device_key(device.path, name), name,
                       samples.data(), samples.size());
}

bool Linux::read_evdev_device(EvdevDevice& device) {
    libevdev* handle = device.node.device();
    const auto source = static_cast<std::uint64_t>(device.node.fd());
    for (int read = 0; read < events_per_read; ++read) {
        input_event event{};
        const int result = libevdev_next_event(handle, LIBEVDEV_READ_FLAG_NORMAL, &event);
        if (result == -EAGAIN) {
            return true;
        }
        if (result < 0) {
            return false;
        }
        if (result == LIBEVDEV_READ_STATUS_SYNC) {
            // The kernel dropped events: register afresh with the states
            // libevdev resynchronised, inventing no key events for the gap.
            sources.remove_source(source);
            while (libevdev_next_event(handle, LIBEVDEV_READ_FLAG_SYNC, &event) == LIBEVDEV_READ_STATUS_SYNC) {
            }
            add_evdev_device(device);
            sources.with_status([](KeyboardProviderStatus& status) { ++status.evdev_resyncs; });
            continue;
        }
        if (!is_evdev_key_transition(event.type, event.value)) {
            continue;
        }
        const std::uint64_t now = monotonic_now_ns();
        if (device.monotonic) {
            const std::uint64_t event_ns = static_cast<std::uint64_t>(event.input_event_sec) * 1'000'000'000u +
                                           static_cast<std::uint64_t>(event.input_event_usec) * 1'000u;
            if (now >= event_ns) {
                sources.with_status([&](KeyboardProviderStatus& status) {
                    status.last_evdev_latency_ns = now - event_ns;
                    status.max_evdev_latency_ns = std::max(status.max_evdev_latency_ns, now - event_ns);
                });
            }
        }
        if (const std::optional<KeyChange> change = evdev_key_change(event.type, event.code, event.value)) {
            sources.on_key(source, change->usage, change->down, now);
        }
    }
    return true;
}

}  // namespace orvane::host_input::keyboard
