/*
 * Reads the XInput2 "Device Node" property of one device in two steps: request_device_node sends
 * the request and device_node_path turns the reply into a path. The two limits agree: 1024
 * four-byte units are the same 4096 bytes the reply check accepts.
 */
#include "host_input/linux/xinput_device_node.hpp"

namespace orvane::host_input::detail {

namespace {

// The property is read in four-byte units.
constexpr std::uint32_t device_node_units = 1024;
constexpr std::uint32_t device_node_max_bytes = 4096;

}  // namespace

xcb_input_xi_get_property_cookie_t request_device_node(xcb_connection_t* connection, xcb_input_device_id_t device,
                                                       xcb_atom_t device_node_atom) {
    // The first 0 leaves the property in place; the second is the starting offset.
    return xcb_input_xi_get_property(connection, device, 0, device_node_atom, XCB_ATOM_STRING, 0, device_node_units);
}

std::string device_node_path(const xcb_input_xi_get_property_reply_t& reply) {
    // A non-zero bytes_after means the value was cut short, so a partial path is never returned.
    if (reply.format != 8 || reply.bytes_after != 0 || reply.num_items > device_node_max_bytes) {
        return {};
    }
    std::string path(static_cast<const char*>(xcb_input_xi_get_property_items(&reply)), reply.num_items);
    // "/dev/input/event5" with one trailing NUL (18 items) becomes the 17-character path; NUL
    // bytes inside the path are kept.
    while (!path.empty() && path.back() == '\0') {
        path.pop_back();
    }
    return path;
}

}  // namespace orvane::host_input::detail
