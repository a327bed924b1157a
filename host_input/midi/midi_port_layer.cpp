/*
 * Names a port's API for display: the sequencer, or "Unknown" for any other number.
 */
#include "host_input/midi/midi_port_layer.hpp"

namespace orvane::host_input {

std::string midi_api_display_name(int api) {
    if (api == midi_api_alsa_sequencer) {
        return "ALSA (sequencer)";
    }
    return "Unknown";
}

}  // namespace orvane::host_input
