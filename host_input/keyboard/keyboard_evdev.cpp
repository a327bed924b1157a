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

namespace orvane::host_input::keyboard {

namespace {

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

std::uint64_t source_of(const EvdevDevice& device) { return static_cast<std::uint64_t>(device.node.fd()); }

}  // namespace

void Linux::rescan_evdev() {
    detail::rescan_evdev_nodes(
        options.evdev, evdev_devices, sources,
        [](const libevdev* device) { return is_keyboard(read_key_state(device).reported); },
        [this](EvdevDevice& device) { add_evdev_device(device); });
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
    sources.add(source_of(device), linux_device_key(device.path, name), name, samples.data(), samples.size());
}

bool Linux::read_evdev(EvdevDevice& device) {
    const std::uint64_t source = source_of(device);
    return device.node.read(
        [&](const input_event& event) {
            if (!is_evdev_key_transition(event.type, event.value)) {
                return;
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
        },
        [&] {
            // Registered afresh with the states libevdev resynchronised,
            // inventing no key events for the gap.
            sources.remove(source);
            add_evdev_device(device);
            sources.with_status([](KeyboardProviderStatus& status) { ++status.evdev_resyncs; });
        });
}

}  // namespace orvane::host_input::keyboard
