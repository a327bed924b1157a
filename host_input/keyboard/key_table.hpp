#pragma once
// The 96 keys a keyboard reports, by their USB HID usage on the Keyboard/
// Keypad page: the usage is the index of the key's element. Shared read-only
// by every thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace orvane::host_input {

struct KeyDefinition {
    std::uint16_t usage;
    std::uint32_t keysym;  // X11 keysym; lower case for letters
    std::string_view name;
};

inline constexpr std::size_t key_count = 96;

// In ascending usage order.
std::span<const KeyDefinition, key_count> key_table();
bool is_key_table_usage(std::uint16_t usage);
// The table usage of a Linux key code; 0 for every code without a row.
std::uint16_t evdev_key_to_hid(std::uint32_t code);

}  // namespace orvane::host_input
