/*
 * Wraps one libxcb connection for XInput2. connect runs the setup steps in a fixed order (connect,
 * screen, extension, version, event selection) and throws the provider's text at the first one
 * that fails. It keeps the XInput opcode for xinput_event and caches the "Device Node" atom for
 * device_nodes, and disconnect clears both. query_devices and device_nodes both block on server
 * replies.
 */
#include "host_input/linux/xinput_connection.hpp"

#include "host_input/linux/xinput_device_node.hpp"

#include <string_view>

namespace orvane::host_input::detail {

void XInputConnection::connect(const std::string& display) {
    int screen_number = 0;
    // Cleared first so an atom from an earlier server is never used on the new connection.
    device_node_atom_ = XCB_ATOM_NONE;
    connection_.reset(xcb_connect(display.empty() ? nullptr : display.c_str(), &screen_number));
    xcb_connection_t* c = connection_.get();
    if (failed()) {
        throw std::runtime_error(texts_.connection_unavailable);
    }
    xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(c));
    // Advances screen_number times; for screen_number 1 on a server with one screen, rem reaches 0
    // and the check below throws.
    for (int i = 0; i < screen_number && screen.rem > 0; ++i) {
        xcb_screen_next(&screen);
    }
    if (screen_number < 0 || screen.rem <= 0) {
        throw std::runtime_error(texts_.screen_unavailable);
    }
    const xcb_window_t root_window = screen.data->root;

    const xcb_query_extension_reply_t* xinput = xcb_get_extension_data(c, &xcb_input_id);
    if (xinput == nullptr || xinput->present == 0) {
        throw std::runtime_error(texts_.extension_unavailable);
    }
    // Kept so xinput_event can tell XInput generic events from those of other extensions.
    xinput_opcode_ = xinput->major_opcode;
    const XcbReply<xcb_input_xi_query_version_reply_t> version(
        xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr));
    if (!version || version->major_version < 2) {
        throw std::runtime_error(texts_.version_unavailable);
    }

    // Each header is followed directly by its mask_len of one 32-bit word of bits, so the two
    // structs laid end to end form the list of two masks that the request reads from
    // &masks[0].head.
    struct {
        xcb_input_event_mask_t head;
        std::uint32_t bits;
    } masks[2] = {
        {{XCB_INPUT_DEVICE_ALL_MASTER, 1}, masks_.master_devices},
        {{XCB_INPUT_DEVICE_ALL, 1}, masks_.all_devices},
    };
    const XcbReply<xcb_generic_error_t> error(
        xcb_request_check(c, xcb_input_xi_select_events_checked(c, root_window, 2, &masks[0].head)));
    if (error) {
        throw std::runtime_error(texts_.subscription_failed);
    }
    if (texts_.subscription_broken != nullptr && failed()) {
        throw std::runtime_error(texts_.subscription_broken);
    }
}

const xcb_ge_generic_event_t* XInputConnection::xinput_event(const xcb_generic_event_t& event) const {
    // The low seven bits hold the event code; the top bit only marks an event sent by another
    // client.
    if ((event.response_type & 0x7f) != XCB_GE_GENERIC) {
        return nullptr;
    }
    const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(&event);
    return generic->extension == xinput_opcode_ ? generic : nullptr;
}

XcbReply<xcb_input_xi_query_device_reply_t> XInputConnection::query_devices() const {
    xcb_connection_t* c = connection_.get();
    XcbReply<xcb_input_xi_query_device_reply_t> devices(
        xcb_input_xi_query_device_reply(c, xcb_input_xi_query_device(c, XCB_INPUT_DEVICE_ALL), nullptr));
    if (!devices) {
        throw std::runtime_error(texts_.devices_unavailable);
    }
    return devices;
}

std::vector<std::optional<std::string>> XInputConnection::device_nodes(std::span<const xcb_input_device_id_t> devices) {
    xcb_connection_t* c = connection_.get();
    // Every entry starts as an empty string, so an early return means "no property" for each
    // device.
    std::vector<std::optional<std::string>> nodes(devices.size(), std::string());
    if (devices.empty()) {
        return nodes;
    }
    if (device_node_atom_ == XCB_ATOM_NONE) {
        constexpr std::string_view atom_name = "Device Node";
        // Looked up, not created: a server where no driver set it has none,
        // and may have it once a driver does.
        const XcbReply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 1, static_cast<std::uint16_t>(atom_name.size()), atom_name.data()), nullptr));
        if (!atom || atom->atom == XCB_ATOM_NONE) {
            return nodes;
        }
        device_node_atom_ = atom->atom;
    }
    std::vector<xcb_input_xi_get_property_cookie_t> requests;
    requests.reserve(devices.size());
    for (const xcb_input_device_id_t device : devices) {
        // All requests are sent before any reply is awaited, so the server round trips overlap
        // instead of one per device.
        requests.push_back(request_device_node(c, device, device_node_atom_));
    }
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const XcbReply<xcb_input_xi_get_property_reply_t> reply(
            xcb_input_xi_get_property_reply(c, requests[i], nullptr));
        if (reply) {
            nodes[i] = device_node_path(*reply);
        } else {
            // A missing reply becomes nothing, unlike a reply that names no path, which
            // device_node_path makes empty.
            nodes[i].reset();
        }
    }
    return nodes;
}

}  // namespace orvane::host_input::detail
