#pragma once
// What udev knows of one ALSA sound card: the parts of a MIDI port's identity
// that the sequencer does not give.

#include <string>

namespace orvane::host_input::midi_detail {

struct SoundCardIdentity {
    std::string serial;      // the USB serial, empty when the card has none
    std::string udev_path;   // udev's "ID_PATH": where the card is plugged in
    std::string sysfs_path;  // the card's own sysfs directory
};

// Empty fields for whatever udev does not know, and all empty for an unknown card.
SoundCardIdentity read_sound_card_identity(int card);

}  // namespace orvane::host_input::midi_detail
