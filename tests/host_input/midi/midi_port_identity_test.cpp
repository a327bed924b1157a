/*
 * Checks the identity string built for a MIDI port, and its display name. Each identity starts
 * with "midi1:", then writes each piece as its byte length, a colon and the bytes: serial, device
 * name, port name, then any location. The cases show that a serial drops the container and device
 * path strings but keeps a USB pair, that integer locations add nothing, and that a change of
 * client, port or transport leaves the identity as it was.
 */
#include "host_input/midi/midi_port_identity.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orvane::host_input {
namespace {

// Builds an ALSA sequencer port with only the serial and names set; the location stays at its
// default.
MidiPort port(std::string serial, std::string device, std::string name) {
    MidiPort p;
    p.api = midi_api_alsa_sequencer;
    p.serial = std::move(serial);
    p.device_name = std::move(device);
    p.port_name = std::move(name);
    return p;
}

// Sets container and device; the cases pass strings, a USB pair and plain integers, and device
// defaults to an empty value.
MidiPort with_location(MidiPort p, MidiContainerId container, MidiDeviceId device = {}) {
    p.container = std::move(container);
    p.device = std::move(device);
    return p;
}

struct IdentityCase {
    const char* name;
    MidiPort port;
    std::string identity;
};

// E.g. after the empty serial's "0:", "Pad" and "Pad In" give "3:Pad" and "6:Pad In"; serial "A1"
// gives "2:A1"; the USB pair 1234 and 5 is written as the six bytes "1234:5"; the last case's
// prefix is 5 because its escaped final character takes two bytes.
TEST(MidiPortIdentity, BuildsTheIdentityFromLengthPrefixedPieces) {
    const IdentityCase cases[] = {
        {"names only", port("", "Pad", "Pad In"), "midi1:0:3:Pad6:Pad In"},
        {"all pieces empty", port("", "", ""), "midi1:0:0:0:"},
        {"container string without serial", with_location(port("", "Pad", "Pad In"), std::string("usb-1")),
         "midi1:0:3:Pad6:Pad In5:usb-1"},
        {"container then device path without serial",
         with_location(port("", "K", "K 1"), std::string("pci-0:1"), std::string("/sys/card1")),
         "midi1:0:1:K3:K 17:pci-0:110:/sys/card1"},
        {"serial with a USB pair", with_location(port("A1", "K", "K 1"), {}, UsbDeviceId{1234, 5}),
         "midi1:2:A11:K3:K 16:1234:5"},
        {"serial suppresses both location strings",
         with_location(port("A1", "K", "K 1"), std::string("usb-1"), std::string("/sys/card1")), "midi1:2:A11:K3:K 1"},
        {"USB pair after the location without serial",
         with_location(port("", "K", "K 1"), std::string("usb-1"), UsbDeviceId{0, 65535}),
         "midi1:0:1:K3:K 15:usb-17:0:65535"},
        {"container of another kind adds nothing",
         with_location(port("", "K", "K 1"), std::uint64_t{7}, std::uint64_t{9}), "midi1:0:1:K3:K 1"},
        {"lengths count bytes", port("", "Caf\xc3\xa9", "x"),
         "midi1:0:5:Caf\xc3\xa9"
         "1:x"},
    };
    for (const IdentityCase& c : cases) {
        EXPECT_EQ(midi_endpoint_identity(c.port), c.identity) << c.name;
    }
}

// With length prefixes, "1:2" and "3:4" give "3:1:23:3:4" while "1" and "2:3:4" give "1:15:2:3:4".
TEST(MidiPortIdentity, NamesWithColonsAndDigitsCannotCollide) {
    // Plain concatenation would read both as "1:23:4".
    EXPECT_NE(midi_endpoint_identity(port("", "1:2", "3:4")), midi_endpoint_identity(port("", "1", "2:3:4")));
    EXPECT_NE(midi_endpoint_identity(port("", "Pad", "In 1")), midi_endpoint_identity(port("", "Pad", "In 2")));
    // Two identical devices on different USB paths stay apart; on one path they meet.
    const MidiPort left = with_location(port("", "Pad", "Pad In"), std::string("usb-1"));
    const MidiPort right = with_location(port("", "Pad", "Pad In"), std::string("usb-2"));
    EXPECT_NE(midi_endpoint_identity(left), midi_endpoint_identity(right));
    // New client, port and transport, as after a replug, while the names and the USB path stay.
    MidiPort replugged = left;
    replugged.client = 40;
    replugged.port = 3;
    replugged.transport = midi_transport_hardware;
    EXPECT_EQ(midi_endpoint_identity(left), midi_endpoint_identity(replugged));
}

struct DisplayCase {
    const char* name;
    MidiPort port;
    std::string display_name;
};

// A port's own display_name wins; otherwise a non-empty device name is joined to the port name
// with ": ", even when the port name is empty, and without a device name the port name stands
// alone.
TEST(MidiPortIdentity, DisplayNameFallsBackToDeviceAndPortNames) {
    MidiPort shown = port("", "Synth", "In");
    shown.display_name = "My Synth";
    const DisplayCase cases[] = {
        {"own display name", shown, "My Synth"},
        {"device and port", port("", "Synth", "In"), "Synth: In"},
        {"device and empty port", port("", "Synth", ""), "Synth: "},
        {"port alone", port("", "", "In"), "In"},
        {"nothing", port("", "", ""), ""},
    };
    for (const DisplayCase& c : cases) {
        EXPECT_EQ(midi_display_name(c.port), c.display_name) << c.name;
    }
}

}  // namespace
}  // namespace orvane::host_input
