#pragma once
// A desktop provider's connection to the X server through XInput 2: connect,
// find the screen, check the extension and its version, select the
// provider's raw events on the root window, list the devices with the evdev
// node each one reads, and pump what has arrived. Each provider gives its
// own failure texts and event masks.

#include "host_input/linux/xcb_connection.hpp"

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvane::host_input::detail {

// The runtime error each failure throws, in the provider's words.
struct XInputTexts {
    const char* connection_unavailable;  // the connection reports an error after connecting
    const char* screen_unavailable;      // the connection's screen number has no screen
    const char* extension_unavailable;   // the server lacks XInput
    const char* version_unavailable;     // no version reply, or a major version below 2
    const char* subscription_failed;     // the event selection returns an error
    // Also thrown when the connection breaks while the selection is checked;
    // nullptr leaves that to the next request.
    const char* subscription_broken;
    const char* devices_unavailable;  // the device query has no reply
    const char* protocol_error;       // an X error in the event queue
    const char* connection_lost;      // the connection found broken after a pump
};

// The XInput2 events selected on the root window.
struct XInputEventMasks {
    std::uint32_t master_devices;  // for all master devices: each slave's input once
    std::uint32_t all_devices;     // for all devices
};

// Events handled by one pump, so that the evdev side gets its turn.
inline constexpr std::size_t x11_events_per_pump = 4096;

enum class PumpStep {
    next,  // take the next queued event
    stop,  // leave the rest for the next pump
};

class XInputConnection {
public:
    XInputConnection(XInputTexts texts, XInputEventMasks masks) : texts_(texts), masks_(masks) {}

    // Connects to `display` (the default display when it is empty) and
    // selects the events. The connection is kept even when a step fails and
    // throws; disconnect releases it.
    void connect(const std::string& display);
    void disconnect() {
        connection_.reset();
        device_node_atom_ = XCB_ATOM_NONE;
    }

    explicit operator bool() const { return connection_ != nullptr; }
    xcb_connection_t* get() const { return connection_.get(); }
    bool failed() const { return xcb_connection_has_error(connection_.get()) != 0; }
    // The event as an XInput generic event; nullptr for any other event.
    const xcb_ge_generic_event_t* xinput_event(const xcb_generic_event_t& event) const;

    // Every XInput device; throws `devices_unavailable` without a reply.
    XcbReply<xcb_input_xi_query_device_reply_t> query_devices() const;

    // The evdev node each of `devices` reads, from its "Device Node"
    // property, asked of all of them before any answer is read: empty when
    // the server has no such property or the reply names no path, nothing
    // when the server did not answer.
    std::vector<std::optional<std::string>> device_nodes(std::span<const xcb_input_device_id_t> devices);

    // Hands `handle` each event already queued, at most
    // x11_events_per_pump, without waiting, until it answers stop. An X error
    // in the queue throws `protocol_error`; a connection found broken
    // afterwards throws `connection_lost`. Nothing happens without a
    // connection.
    template <class Handle>
    void pump(Handle&& handle) const {
        if (!connection_) {
            return;
        }
        for (std::size_t handled = 0; handled < x11_events_per_pump; ++handled) {
            const XcbReply<xcb_generic_event_t> event(xcb_poll_for_event(connection_.get()));
            if (!event) {
                break;
            }
            if ((event->response_type & 0x7f) == 0) {
                throw std::runtime_error(texts_.protocol_error);
            }
            if (handle(*event) == PumpStep::stop) {
                break;
            }
        }
        if (failed()) {
            throw std::runtime_error(texts_.connection_lost);
        }
    }

private:
    const XInputTexts texts_;
    const XInputEventMasks masks_;
    XcbConnection connection_;
    std::uint8_t xinput_opcode_ = 0;
    // Known once the server has the atom; an atom lives as long as its
    // server, so only a new connection asks again.
    xcb_atom_t device_node_atom_ = XCB_ATOM_NONE;
};

}  // namespace orvane::host_input::detail
