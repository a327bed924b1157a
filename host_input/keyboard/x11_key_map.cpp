#include "host_input/keyboard/x11_key_map.hpp"

#include "host_input/keyboard/key_table.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>

namespace orvane::host_input::keyboard {

namespace {

constexpr std::uint32_t max_key_slots = 4096;

// XKB compares key names as four bytes.
std::string_view four_bytes(std::string_view name) { return name.substr(0, 4); }

}  // namespace

std::string expected_xkb_key_name(std::uint16_t usage) {
    static constexpr std::string_view letters[] = {
        "AC01", "AB05", "AB03", "AC03", "AD03", "AC04", "AC05", "AC06", "AD08", "AC07", "AC08", "AC09", "AB07",
        "AB06", "AD09", "AD10", "AD01", "AD04", "AC02", "AD05", "AD07", "AB04", "AD02", "AB02", "AD06", "AB01"};
    static const std::map<std::uint16_t, std::string_view> named = {
        {40, "RTRN"}, {41, "ESC"},  {42, "BKSP"}, {43, "TAB"},  {44, "SPCE"}, {45, "AE11"}, {46, "AE12"},
        {47, "AD11"}, {48, "AD12"}, {49, "BKSL"}, {51, "AC10"}, {52, "AC11"}, {53, "TLDE"}, {54, "AB08"},
        {55, "AB09"}, {56, "AB10"}, {73, "INS"},  {74, "HOME"}, {75, "PGUP"}, {76, "DELE"}, {77, "END"},
        {78, "PGDN"}, {79, "RGHT"}, {80, "LEFT"}, {81, "DOWN"}, {82, "UP"},   {84, "KPDV"}, {85, "KPMU"},
        {86, "KPSU"}, {87, "KPAD"}, {88, "KPEN"}, {99, "KPDL"}, {224, "LCTL"}, {225, "LFSH"}, {226, "LALT"},
        {228, "RCTL"}, {229, "RTSH"}, {230, "RALT"}};
    char text[8];
    if (usage >= 4 && usage <= 29) {
        return std::string(letters[usage - 4]);
    }
    if (usage >= 30 && usage <= 39) {
        std::snprintf(text, sizeof text, "AE%02u", static_cast<unsigned>(usage - 29));
        return text;
    }
    if (usage >= 58 && usage <= 69) {
        std::snprintf(text, sizeof text, "FK%02u", static_cast<unsigned>(usage - 57));
        return text;
    }
    if (usage >= 89 && usage <= 98) {
        std::snprintf(text, sizeof text, "KP%u", static_cast<unsigned>((usage - 88) % 10));
        return text;
    }
    const auto it = named.find(usage);
    return it != named.end() ? std::string(it->second) : std::string();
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
    for (const KeyDefinition& row : key_table()) {
        if (const auto it = keycode_of_keysym.find(row.keysym); it != keycode_of_keysym.end()) {
            keycodes[row.usage] = it->second;
        }
        const std::string expected = expected_xkb_key_name(row.usage);
        for (std::size_t i = 0; i < map.keys.size(); ++i) {
            if (!map.keys[i].name.empty() && four_bytes(map.keys[i].name) == expected) {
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
