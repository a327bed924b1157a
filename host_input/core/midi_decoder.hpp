#pragma once
// What a MIDI port speaks, in the router's terms: the one element list every
// MIDI port registers with, and the element change one channel message makes.
// Pure and stateless, so any port's input thread may call them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "host_input/core/element.hpp"

namespace orvane::host_input {

struct DecodedMidiMessage {
    Element element;
    float value = 0.0f;
    // Control change 120 (all sound off) or 123 (all notes off): the caller
    // releases the notes it holds on this channel.
    bool all_notes_off = false;
};

// Refuses, with an empty result, everything but one complete note off, note on,
// polyphonic pressure, control change, channel pressure or pitch bend message
// with its own status byte.
std::optional<DecodedMidiMessage> decode_midi_message(const std::uint8_t* bytes, std::size_t length);

// 386 elements per channel, channel by channel: 128 notes, 128 controllers,
// 128 polyphonic pressures, pitch bend, channel pressure.
std::vector<Element> midi_element_list();

}  // namespace orvane::host_input
