/*
 * Defines the input vocabulary shared by providers, router and handler. An Element names one
 * control by kind, index and MIDI channel; samples and events carry its float value; a
 * DeviceDescriptor lists a device's identity, kind and elements. Two inline checks gate every
 * value: is_valid_element bounds the kind, index and channel, and is_valid_element_value adds the
 * value range for the element's kind. Elements compare and order by kind, then index, then
 * channel, so they can key sets and be checked for duplicates.
 */
#pragma once
// The vocabulary every provider, the router and the handler share: device
// tokens, elements and their values, and what a provider registers.

#include <cmath>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvane::host_input {

using DeviceToken = std::uint64_t;

enum class ElementKind : std::uint8_t {
    key = 0,
    button = 1,
    axis = 2,
    relative = 3,
    absolute = 4,
    coordinate_flag = 5,
    midi_note = 6,
    midi_control_change = 7,
    midi_pitch_bend = 8,
    hat = 9,
    midi_poly_pressure = 10,
    midi_channel_pressure = 11,
};

struct Element {
    ElementKind kind = ElementKind::key;
    std::uint16_t index = 0;
    std::uint8_t channel = 0;

    friend bool operator==(const Element&, const Element&) = default;
    friend std::strong_ordering operator<=>(const Element&, const Element&) = default;
};

struct ElementSample {
    Element element;
    float value = 0.0f;
};

struct InputEvent {
    DeviceToken device = 0;
    Element element;
    float value = 0.0f;
    std::uint64_t timestamp = 0;
};

enum class DeviceKind : std::uint8_t {
    keyboard = 0,
    pointer = 1,
    gamepad = 2,
    joystick = 3,
    reserved = 4,
    midi = 5,
};

enum class PointerDomain : std::uint32_t {
    none = 0,
    window = 1,
    device = 2,
    desktop = 5,
};

inline constexpr std::size_t max_device_key_bytes = 1024;
inline constexpr std::size_t max_device_name_bytes = 256;

struct DeviceDescriptor {
    std::string backend;
    std::string key;
    std::string name;
    DeviceKind kind = DeviceKind::keyboard;
    std::vector<Element> elements;
    bool rumble = false;
    std::string reported_type;
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    PointerDomain pointer_domain = PointerDomain::none;
    bool force_feedback = false;

    // Throws std::invalid_argument naming the first rule the descriptor breaks.
    void validate() const;

    friend bool operator==(const DeviceDescriptor&, const DeviceDescriptor&) = default;
};

// Every event passes these checks, so they are inline.
inline bool is_valid_element(Element element) {
    // The cast to the raw byte catches values outside the enum before the switch. Channels run
    // from 0 to 15, and only MIDI kinds may use a non-zero channel.
    const auto kind = static_cast<std::uint8_t>(element.kind);
    if (kind > 11 || element.channel > 15) {
        return false;
    }
    switch (element.kind) {
        case ElementKind::midi_note:
        case ElementKind::midi_control_change:
        case ElementKind::midi_poly_pressure:
            // Note, control change and poly pressure are numbered 0 to 127 within a channel.
            return element.index <= 127;
        case ElementKind::midi_pitch_bend:
        case ElementKind::midi_channel_pressure:
            // Pitch bend and channel pressure have one control per channel, so the index must be
            // 0.
            return element.index == 0;
        default:
            // Every non-MIDI kind keeps channel 0 and an index of at most 4095.
            return element.channel == 0 && element.index <= 4095;
    }
}

inline bool is_valid_element_value(Element element, float value) {
    if (!is_valid_element(element) || !std::isfinite(value)) {
        return false;
    }
    switch (element.kind) {
        case ElementKind::key:
        case ElementKind::button:
        case ElementKind::coordinate_flag:
        case ElementKind::hat:
            // On/off kinds carry exactly 0 or 1; any value in between is rejected.
            return value == 0.0f || value == 1.0f;
        case ElementKind::axis:
        case ElementKind::midi_pitch_bend:
            // Signed kinds carry a value from -1 to 1.
            return value >= -1.0f && value <= 1.0f;
        case ElementKind::relative:
            // Relative motion is a delta of at most a million in either direction.
            return std::fabs(value) <= 1000000.0f;
        case ElementKind::absolute:
        case ElementKind::midi_note:
        case ElementKind::midi_control_change:
        case ElementKind::midi_poly_pressure:
        case ElementKind::midi_channel_pressure:
            return value >= 0.0f && value <= 1.0f;
    }
    // Every kind that passes is_valid_element is handled above; this return only keeps the
    // function total.
    return false;
}

}  // namespace orvane::host_input
