#pragma once
// The X11 half of the key mapping: which X keycode each table key has on the
// server's current keyboard map. Pure functions over a plain copy of that map,
// which the X11 side reads through xkbcommon or the core protocol.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::host_input::keyboard {

// One keycode of the map.
struct X11Key {
    std::uint32_t layouts = 0;  // 0 when the keycode has no key
    std::uint32_t levels = 0;   // the most levels of any of its layouts
    // [layout * levels + level]: the level's keysym when it exists and has
    // exactly one, else 0.
    std::vector<std::uint32_t> keysyms;
    std::string name;  // the XKB key name; empty without an XKB keymap
};

struct X11KeyMap {
    std::uint8_t min_keycode = 8;
    std::uint8_t max_keycode = 8;
    std::vector<X11Key> keys;  // keycodes min_keycode to max_keycode
};

// Indexed by usage, and by keycode.
using UsageKeycodes = std::array<std::uint8_t, 256>;
using KeycodeUsages = std::array<std::uint8_t, 256>;

// The keycode of every table key: the key carrying its XKB name when there is
// one, so that a letter keeps its QWERTY position on any layout; otherwise
// the first keycode that gives its keysym (earlier levels and layouts first);
// otherwise 0. Throws std::runtime_error for a key with more than 4096 layout
// and level slots.
UsageKeycodes usage_keycodes(const X11KeyMap& map);

// The inverse; when two usages share a keycode the higher one wins.
KeycodeUsages keycode_usages(const UsageKeycodes& keycodes);

// The four-character XKB key name of a table key's usual position; empty for
// any other usage.
std::string expected_xkb_key_name(std::uint16_t usage);

}  // namespace orvane::host_input::keyboard
