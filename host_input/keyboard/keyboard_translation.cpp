#include "host_input/keyboard/keyboard_translation.hpp"

#include "host_input/keyboard/key_table.hpp"

#include <linux/input.h>

namespace orvane::host_input::keyboard {

namespace {

// XInput2's key-repeat flag of raw and device key events.
constexpr std::uint32_t x11_key_repeat_flag = 1u << 16;

}  // namespace

bool is_evdev_key_transition(std::uint16_t type, std::int32_t value) { return type == EV_KEY && value != 2; }

std::optional<KeyChange> evdev_key_change(std::uint16_t type, std::uint16_t code, std::int32_t value) {
    if (!is_evdev_key_transition(type, value)) {
        return std::nullopt;
    }
    const std::uint16_t usage = evdev_key_to_hid(code);
    if (usage == 0) {
        return std::nullopt;
    }
    return KeyChange{usage, value != 0};
}

std::optional<KeyChange> x11_key_change(bool press, std::uint32_t keycode, std::uint32_t flags,
                                        const std::array<std::uint8_t, 256>& keycode_to_usage) {
    if (keycode > 255 || (flags & x11_key_repeat_flag) != 0) {
        return std::nullopt;
    }
    const std::uint16_t usage = keycode_to_usage[keycode];
    if (usage == 0) {
        return std::nullopt;
    }
    return KeyChange{usage, press};
}

}  // namespace orvane::host_input::keyboard
