#pragma once
// Our own small MIDI port layer: the one seam of the MIDI provider, with the
// ALSA-sequencer implementation for the service and a fake for the tests. It
// offers what the provider needs and nothing more: port records, a topology
// observer on the provider's own sequencer client, and inputs opened per port.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orvane::host_input {

// API numbers the ports carry; the provider requires the sequencer.
inline constexpr int midi_api_alsa_sequencer = 2;

// "ALSA (sequencer)" for the sequencer.
std::string midi_api_display_name(int api);

// Bits of MidiPort::transport.
inline constexpr std::uint32_t midi_transport_software = 2;  // a program's port
inline constexpr std::uint32_t midi_transport_loopback = 4;  // a kernel port with no card behind it
inline constexpr std::uint32_t midi_transport_hardware = 8;  // a sound card's port

struct UsbDeviceId {
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    friend bool operator==(const UsbDeviceId&, const UsbDeviceId&) = default;
};

// Where the device sits: on Linux the card's udev path ("ID_PATH").
using MidiContainerId = std::variant<std::monostate, std::array<std::uint8_t, 16>, std::string, std::uint64_t>;
// Which device it is: on Linux the card's sysfs path.
using MidiDeviceId = std::variant<std::monostate, std::string, std::uint64_t, UsbDeviceId>;

// One MIDI input port as the observer saw it. The handles change when the
// device is replugged or its program restarts; the names and serial do not.
struct MidiPort {
    int api = 0;
    std::uint64_t client = 0;
    std::uint64_t port = 0;
    std::uint32_t transport = 0;
    std::string serial;
    std::string device_name;
    std::string port_name;
    std::string display_name;
    MidiContainerId container;
    MidiDeviceId device;
    friend bool operator==(const MidiPort&, const MidiPort&) = default;
};

// One complete MIDI 1.0 message; the bytes live only for the callback.
struct MidiMessage {
    std::span<const std::uint8_t> bytes;
    std::uint64_t timestamp_ns = 0;  // steady clock, at reception
};

struct MidiObserverSettings {
    // Called on the observer's own thread, and for the ports present at
    // construction synchronously inside the constructor. A port deleted and
    // made anew at the same address is reported removed and then added.
    std::function<void(const MidiPort&)> port_added;
    std::function<void(const MidiPort&)> port_removed;
    bool track_hardware = false;
    bool track_software = false;
};

class MidiObserver {
public:
    // No callback runs once the destructor has returned.
    virtual ~MidiObserver() = default;
    virtual int current_api() const = 0;
    // The input ports present now, in the sequencer's order.
    virtual std::vector<MidiPort> input_ports() const = 0;
};

struct MidiInputSettings {
    // One message at a time from the input's one thread. System exclusive,
    // timing clock and active sensing never arrive.
    std::function<void(const MidiMessage&)> on_message;
    std::function<void(std::string_view)> on_error;
};

class MidiInput {
public:
    // Closes the port; no callback runs once the destructor has returned.
    virtual ~MidiInput() = default;
    // Connects a local port of that name to `port`; false when that failed.
    virtual bool open_port(const MidiPort& port, std::string_view local_name) = 0;
    virtual bool is_port_open() const = 0;
    virtual void close_port() = 0;
};

// The provider's own sequencer client, on which its observer runs.
class MidiSequencerClient {
public:
    virtual ~MidiSequencerClient() = default;
    // Hides every port of this client from other clients' port lists; false
    // when the sequencer refused it for a port.
    virtual bool hide_own_ports() = 0;
};

class MidiPortLayer {
public:
    virtual ~MidiPortLayer() = default;
    // Null when no sequencer can be opened.
    virtual std::unique_ptr<MidiSequencerClient> open_client(const std::string& name) = 0;
    // Throws std::runtime_error when the observer cannot start.
    virtual std::unique_ptr<MidiObserver> observe(MidiSequencerClient& client, MidiObserverSettings settings) = 0;
    virtual std::unique_ptr<MidiInput> make_input(int api, MidiInputSettings settings) = 0;
};

// The layer over the host's ALSA sequencer.
std::shared_ptr<MidiPortLayer> alsa_midi_port_layer();

}  // namespace orvane::host_input
