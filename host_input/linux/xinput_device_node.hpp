#pragma once
// The evdev node an X11 input device reads, as its XInput2 "Device Node"
// property names it: how the desktop providers leave a device that they
// already read through evdev to that side.

#include <xcb/xinput.h>

#include <string>

namespace orvane::host_input::detail {

// Asks for the property as STRING, from its start, up to 4096 bytes.
xcb_input_xi_get_property_cookie_t request_device_node(xcb_connection_t* connection, xcb_input_device_id_t device,
                                                       xcb_atom_t device_node_atom);

// The path a reply names: 8-bit items, nothing left after them, at most
// 4096 bytes, without trailing NUL bytes; empty for any other reply.
std::string device_node_path(const xcb_input_xi_get_property_reply_t& reply);

}  // namespace orvane::host_input::detail
