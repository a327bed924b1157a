/*
 * Builds a port's identity from length-prefixed pieces, and picks the name people see. The display
 * name is preferred, then "device: port", then the port name alone.
 */
#include "host_input/midi/midi_port_identity.hpp"

namespace orvane::host_input {

void append_length_prefixed(std::string& out, std::string_view text) {
    // For example, "USB Keys" is appended as "8:USB Keys".
    out += std::to_string(text.size());
    out += ':';
    out += text;
}

std::string midi_endpoint_identity(const MidiPort& port) {
    std::string identity = "midi1:";
    append_length_prefixed(identity, port.serial);
    append_length_prefixed(identity, port.device_name);
    append_length_prefixed(identity, port.port_name);
    // Only a port without a serial adds its container location and device path, and only when they
    // hold strings.
    if (port.serial.empty()) {
        if (const auto* location = std::get_if<std::string>(&port.container)) {
            append_length_prefixed(identity, *location);
        }
        if (const auto* path = std::get_if<std::string>(&port.device)) {
            append_length_prefixed(identity, *path);
        }
    }
    // Appended whether or not there is a serial, as decimal "vendor:product", itself
    // length-prefixed.
    if (const auto* usb = std::get_if<UsbDeviceId>(&port.device)) {
        append_length_prefixed(identity, std::to_string(usb->vendor) + ":" + std::to_string(usb->product));
    }
    return identity;
}

std::string midi_display_name(const MidiPort& port) {
    if (!port.display_name.empty()) {
        return port.display_name;
    }
    if (!port.device_name.empty()) {
        return port.device_name + ": " + port.port_name;
    }
    return port.port_name;
}

}  // namespace orvane::host_input
