#include "host_input/keyboard/x11_key_map.hpp"

#include "host_input/keyboard/key_rows.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <stdexcept>

namespace orvane::host_input::keyboard {

namespace {

constexpr std::uint32_t max_key_slots = 4096;

// XKB compares key names as four bytes.
std::string_view four_bytes(std::string_view name) { return name.substr(0, 4); }

// By usage; empty for a usage without a row.
constexpr std::array<std::string_view, 256> make_xkb_key_names() {
    std::array<std::string_view, 256> names{};
    for (const detail::KeyRow& row : detail::key_rows) {
        names[row.usage] = row.xkb_key_name;
    }
    return names;
}

constexpr std::array<std::string_view, 256> xkb_key_names = make_xkb_key_names();

}  // namespace

std::string expected_xkb_key_name(std::uint16_t usage) {
    return usage < xkb_key_names.size() ? std::string(xkb_key_names[usage]) : std::string();
}

UsageKeycodes usage_keycodes(const X11KeyMap& map) {
    std::uint32_t slots = 0;
    for (const X11Key& key : map.keys) {
        slots = std::max(slots, key.layouts * key.levels);
    }
    if (slots > max_key_slots) {
        throw std::runtime_error("XKB map exceeds input bounds");
    }
    // The first keycode found for a keysym keeps it.
    std::map<std::uint32_t, std::uint8_t> keycode_of_keysym;
    for (std::uint32_t slot = 0; slot < slots; ++slot) {
        for (std::size_t i = 0; i < map.keys.size(); ++i) {
            const X11Key& key = map.keys[i];
            if (key.levels == 0 || slot >= key.layouts * key.levels || slot >= key.keysyms.size()) {
                continue;
            }
            const std::uint32_t keysym = key.keysyms[slot];
            if (keysym != 0) {
                keycode_of_keysym.emplace(keysym, static_cast<std::uint8_t>(map.min_keycode + i));
            }
        }
    }

    UsageKeycodes keycodes{};
    for (const detail::KeyRow& row : detail::key_rows) {
        if (const auto it = keycode_of_keysym.find(row.keysym); it != keycode_of_keysym.end()) {
            keycodes[row.usage] = it->second;
        }
        for (std::size_t i = 0; i < map.keys.size(); ++i) {
            if (!map.keys[i].name.empty() && four_bytes(map.keys[i].name) == row.xkb_key_name) {
                keycodes[row.usage] = static_cast<std::uint8_t>(map.min_keycode + i);
                break;
            }
        }
    }
    return keycodes;
}

KeycodeUsages keycode_usages(const UsageKeycodes& keycodes) {
    KeycodeUsages usages{};
    for (std::size_t usage = 1; usage < keycodes.size(); ++usage) {
        if (keycodes[usage] != 0) {
            usages[keycodes[usage]] = static_cast<std::uint8_t>(usage);
        }
    }
    return usages;
}

}  // namespace orvane::host_input::keyboard
