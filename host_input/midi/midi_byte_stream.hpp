#pragma once
// Cuts a run of MIDI 1.0 bytes, each message with its own status byte, into
// single messages, leaving out the ones MIDI inputs never deliver.

#include <cstdint>
#include <functional>
#include <span>

namespace orvane::host_input::midi_detail {

// Calls `deliver` once per complete message, in order. System exclusive,
// timing clock and active sensing are dropped, and so are stray data bytes and
// a message cut short at the end.
void split_midi_messages(std::span<const std::uint8_t> bytes,
                         const std::function<void(std::span<const std::uint8_t>)>& deliver);

}  // namespace orvane::host_input::midi_detail
