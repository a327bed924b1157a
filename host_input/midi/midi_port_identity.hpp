#pragma once
// The stable name of a MIDI input port, built only from what survives a
// replug, and the name people see.

#include <string>
#include <string_view>

#include "host_input/midi/midi_port_layer.hpp"

namespace orvane::host_input {

// Appends the byte length in decimal, a colon and the bytes, so that no name
// can make two different lists of pieces read the same.
void append_length_prefixed(std::string& out, std::string_view text);

// "midi1:" + serial, device name and port name; without a serial, the
// location strings too; a USB pair whatever the serial.
std::string midi_endpoint_identity(const MidiPort& port);

std::string midi_display_name(const MidiPort& port);

}  // namespace orvane::host_input
