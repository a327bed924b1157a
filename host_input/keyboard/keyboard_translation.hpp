#pragma once
// How a key event of either source becomes a key change for the router: pure
// functions over plain event fields, with no device and no thread.

#include <array>
#include <cstdint>
#include <optional>

namespace orvane::host_input::keyboard {

struct KeyChange {
    std::uint16_t usage;
    bool down;

    friend bool operator==(const KeyChange&, const KeyChange&) = default;
};

// An evdev EV_KEY event of a table key; autorepeat (value 2) and every other
// event give nothing.
std::optional<KeyChange> evdev_key_change(std::uint16_t type, std::uint16_t code, std::int32_t value);

// Whether an evdev event is a key press or release, of a table key or not.
bool is_evdev_key_transition(std::uint16_t type, std::int32_t value);

// An XInput2 raw key press or release. Repeats, keycodes above 255 and
// keycodes without a usage give nothing.
std::optional<KeyChange> x11_key_change(bool press, std::uint32_t keycode, std::uint32_t flags,
                                        const std::array<std::uint8_t, 256>& keycode_to_usage);

}  // namespace orvane::host_input::keyboard
