/*
 * Translates raw MIDI channel messages into router elements and values, and lists every element a
 * MIDI port can produce. decode_midi_message checks the status byte and the exact length. It then
 * maps each message type to an element kind, takes the channel from the low nibble and scales a
 * value from the data bytes. midi_element_list enumerates the same kinds in a fixed order, so a
 * port can register all of them up front.
 */
#include "host_input/core/midi_decoder.hpp"

namespace orvane::host_input {

namespace {

constexpr std::size_t midi_channels = 16;
constexpr std::uint16_t midi_data_values = 128;
// Three kinds with 128 indices each, plus pitch bend and channel pressure: 3 × 128 + 2 = 386 per
// channel, and 6176 for all 16 channels.
constexpr std::size_t midi_elements_per_channel = 3 * midi_data_values + 2;

// Maps 0..127 onto 0..1: 127 gives 1.0 and 64 gives about 0.504.
float seven_bit_value(std::uint8_t data) { return static_cast<float>(data) / 127.0f; }

// The two halves have different steps so that both ends and the centre are exact.
float pitch_bend_value(std::uint8_t low, std::uint8_t high) {
    // Worked: low 0 and high 0 give -8192 and -1.0; low 0 and high 0x40 give 0; low 0x7F and high
    // 0x7F give 8191 and exactly 1.0.
    const int bend = (low | (high << 7)) - 8192;
    if (bend < 0) {
        return static_cast<float>(bend) * (1.0f / 8192.0f);
    }
    return static_cast<float>(bend) / 8191.0f;
}

Element midi_element(ElementKind kind, std::uint8_t index, std::uint8_t channel) {
    return Element{kind, index, channel};
}

}  // namespace

std::optional<DecodedMidiMessage> decode_midi_message(const std::uint8_t* bytes, std::size_t length) {
    if (bytes == nullptr || length == 0) {
        return std::nullopt;
    }
    const std::uint8_t status = bytes[0];
    // Bytes below 0x80 are data bytes, so a message that relies on an earlier status is refused;
    // 0xF0 and above are system messages.
    if (status < 0x80 || status > 0xEF) {
        return std::nullopt;
    }
    const std::uint8_t type = status & 0xF0;
    // Program change (0xC0) and channel pressure (0xD0) carry one data byte; every other accepted
    // type carries two.
    const std::size_t expected = (type == 0xC0 || type == 0xD0) ? 2 : 3;
    if (length != expected || bytes[1] >= 0x80 || (length == 3 && bytes[2] >= 0x80)) {
        return std::nullopt;
    }
    const std::uint8_t channel = status & 0x0F;
    const std::uint8_t data1 = bytes[1];
    const std::uint8_t data2 = length == 3 ? bytes[2] : 0;
    DecodedMidiMessage decoded;
    switch (type) {
        case 0x80:
            decoded.element = midi_element(ElementKind::midi_note, data1, channel);
            // Note off always reads as 0 whatever its release velocity. Note on with velocity 0
            // also yields 0, through seven_bit_value.
            decoded.value = 0.0f;
            break;
        case 0x90:
            decoded.element = midi_element(ElementKind::midi_note, data1, channel);
            decoded.value = seven_bit_value(data2);
            break;
        case 0xA0:
            decoded.element = midi_element(ElementKind::midi_poly_pressure, data1, channel);
            decoded.value = seven_bit_value(data2);
            break;
        case 0xB0:
            decoded.element = midi_element(ElementKind::midi_control_change, data1, channel);
            decoded.value = seven_bit_value(data2);
            decoded.all_notes_off = data1 == 120 || data1 == 123;
            break;
        case 0xD0:
            decoded.element = midi_element(ElementKind::midi_channel_pressure, 0, channel);
            decoded.value = seven_bit_value(data1);
            break;
        case 0xE0:
            decoded.element = midi_element(ElementKind::midi_pitch_bend, 0, channel);
            decoded.value = pitch_bend_value(data1, data2);
            break;
        // Program change passes the length check as a two-byte message and is dropped only here.
        default:  // program change
            return std::nullopt;
    }
    return decoded;
}

std::vector<Element> midi_element_list() {
    std::vector<Element> elements;
    elements.reserve(midi_channels * midi_elements_per_channel);
    for (std::uint8_t channel = 0; channel < midi_channels; ++channel) {
        for (ElementKind kind :
             {ElementKind::midi_note, ElementKind::midi_control_change, ElementKind::midi_poly_pressure}) {
            for (std::uint16_t index = 0; index < midi_data_values; ++index) {
                elements.push_back(Element{kind, index, channel});
            }
        }
        elements.push_back(Element{ElementKind::midi_pitch_bend, 0, channel});
        elements.push_back(Element{ElementKind::midi_channel_pressure, 0, channel});
    }
    return elements;
}

}  // namespace orvane::host_input
