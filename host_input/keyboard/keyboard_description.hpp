#pragma once
// What the router is told about a keyboard, decided from what the device
// has: pure functions, tested with tables of capabilities.

#include "host_input/core/element.hpp"

#include <bitset>
#include <cstddef>
#include <string>
#include <vector>

namespace orvane::host_input::keyboard {

// Linux key codes 0 to 767 are examined; no table key lies beyond.
inline constexpr std::size_t evdev_key_codes = 768;

struct EvdevKeyState {
    std::bitset<evdev_key_codes> reported;  // EV_KEY capabilities
    std::bitset<evdev_key_codes> down;      // current values that are not 0
};

// A keyboard reports at least one code of the key table.
bool is_keyboard(const std::bitset<evdev_key_codes>& reported);

// One sample per table key the device reports, in ascending usage order: 1.0
// when down. Empty for a device that is no keyboard.
std::vector<ElementSample> evdev_key_samples(const EvdevKeyState& state);

// The name of a keyboard that gives none.
inline constexpr char unnamed_keyboard_name[] = "Linux keyboard";

// The descriptor of a keyboard with these elements, or with every key of the
// table when `elements` is empty. Any identity and name give one the router
// takes (printable_device_text; unnamed_keyboard_name for no name).
DeviceDescriptor keyboard_descriptor(std::string identity, std::string name, std::vector<Element> elements);

}  // namespace orvane::host_input::keyboard
