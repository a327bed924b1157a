/*
 * Decides whether a Linux input device is a keyboard, reads its current key states as router
 * samples, and builds the descriptor the router registers. Each function maps Linux key codes to
 * table usages through evdev_key_to_hid; codes with no row are skipped.
 */
#include "host_input/keyboard/keyboard_description.hpp"

#include "host_input/core/identity_text.hpp"
#include "host_input/keyboard/key_table.hpp"

#include <map>

namespace orvane::host_input::keyboard {

// Stops at the first code that is reported and has a row; a device whose only keys lie outside the
// table is no keyboard.
bool is_keyboard(const std::bitset<evdev_key_codes>& reported) {
    for (std::size_t code = 0; code < evdev_key_codes; ++code) {
        if (reported[code] && evdev_key_to_hid(static_cast<std::uint32_t>(code)) != 0) {
            return true;
        }
    }
    return false;
}

std::vector<ElementSample> evdev_key_samples(const EvdevKeyState& state) {
    // The std::map keeps the usages sorted, which gives the ascending output order without a
    // separate sort.
    std::map<std::uint16_t, bool> down_by_usage;
    for (std::size_t code = 0; code < evdev_key_codes; ++code) {
        const std::uint16_t usage = evdev_key_to_hid(static_cast<std::uint32_t>(code));
        if (usage != 0 && state.reported[code]) {
            // A usage is down when any reported code that maps to it is down.
            down_by_usage[usage] = down_by_usage[usage] || state.down[code];
        }
    }
    std::vector<ElementSample> samples;
    samples.reserve(down_by_usage.size());
    for (const auto& [usage, down] : down_by_usage) {
        samples.push_back({Element{ElementKind::key, usage, 0}, down ? 1.0f : 0.0f});
    }
    return samples;
}

DeviceDescriptor keyboard_descriptor(std::string identity, std::string name, std::vector<Element> elements) {
    DeviceDescriptor descriptor;
    descriptor.backend = "keyboard";
    descriptor.key = printable_device_text(identity, max_device_key_bytes);
    descriptor.name = printable_device_name(name, unnamed_keyboard_name);
    descriptor.kind = DeviceKind::keyboard;
    // An empty list becomes all 96 table keys, each with usage as its index.
    if (elements.empty()) {
        for (const KeyDefinition& row : key_table()) {
            elements.push_back(Element{ElementKind::key, row.usage, 0});
        }
    }
    descriptor.elements = std::move(elements);
    descriptor.pointer_domain = PointerDomain::none;
    return descriptor;
}

}  // namespace orvane::host_input::keyboard
