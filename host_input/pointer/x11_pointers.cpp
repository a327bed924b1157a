// The X11 side of the pointer backend, on the backend thread: the XInput2
// connection, the slave pointers grouped into router devices, and their raw
// button and motion events.

#include "host_input/pointer/pointer_linux.hpp"

#include "host_input/linux/xinput_device_node.hpp"
#include "host_input/pointer/pointer_identity.hpp"
#include "host_input/pointer/x11_pointer_translation.hpp"

#include <xcb/xinput.h>

#include <cstring>
#include <exception>
#include <set>
#include <span>
#include <stdexcept>
#include <vector>

namespace orvane::host_input::pointer {

namespace {

using detail::XcbReply;

// Events handled by one pump, so the evdev side gets its turn.
constexpr int max_events_per_pump = 4096;

// Raw buttons and motion of the master devices (each slave's input once,
// under its source id), and device and hierarchy changes of all devices.
struct EventMask {
    xcb_input_event_mask_t head;
    std::uint32_t bits;
};

X11DeviceClass read_class(const xcb_input_device_class_t* device_class) {
    switch (device_class->type) {
        case XCB_INPUT_DEVICE_CLASS_TYPE_VALUATOR: {
            const auto* v = reinterpret_cast<const xcb_input_valuator_class_t*>(device_class);
            return X11ValuatorClass{v->number, v->mode == XCB_INPUT_VALUATOR_MODE_ABSOLUTE, fixed_to_double(v->min),
                                    fixed_to_double(v->max), fixed_to_double(v->value)};
        }
        case XCB_INPUT_DEVICE_CLASS_TYPE_SCROLL: {
            const auto* s = reinterpret_cast<const xcb_input_scroll_class_t*>(device_class);
            return X11ScrollClass{s->number, s->scroll_type, fixed_to_double(s->increment)};
        }
        case XCB_INPUT_DEVICE_CLASS_TYPE_BUTTON:
            return X11ButtonClass{reinterpret_cast<const xcb_input_button_class_t*>(device_class)->num_buttons};
        default:
            return X11TouchClass{};
    }
}

bool is_read_class(std::uint16_t type) {
    return type == XCB_INPUT_DEVICE_CLASS_TYPE_VALUATOR || type == XCB_INPUT_DEVICE_CLASS_TYPE_SCROLL ||
           type == XCB_INPUT_DEVICE_CLASS_TYPE_BUTTON || type == XCB_INPUT_DEVICE_CLASS_TYPE_TOUCH;
}

}  // namespace

void Linux::poll_x11(bool rescan) {
    if (!options.xinput2) {
        return;
    }
    try {
        if (rescan) {
            if (!x11) {
                connect_x11();
            }
            enumerate_x11();
            x11_error.clear();
        } else {
            pump_x11();
        }
    } catch (const std::exception& error) {
        x11_error = error.what();
        disconnect_x11();
    }
}

void Linux::connect_x11() {
    int preferred_screen = 0;
    x11.reset(xcb_connect(options.display.empty() ? nullptr : options.display.c_str(), &preferred_screen));
    xcb_connection_t* c = x11.get();
    if (xcb_connection_has_error(c) != 0) {
        throw std::runtime_error("X11 pointer connection unavailable");
    }
    xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < preferred_screen && screen.rem > 0; ++i) {
        xcb_screen_next(&screen);
    }
    if (screen.rem <= 0) {
        throw std::runtime_error("X11 pointer screen unavailable");
    }
    x11_root = screen.data->root;

    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_input_id);
    if (extension == nullptr || extension->present == 0) {
        throw std::runtime_error("XInput2 unavailable");
    }
    xinput_opcode = extension->major_opcode;
    const XcbReply<xcb_input_xi_query_version_reply_t> version(
        xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr));
    if (!version || version->major_version < 2) {
        throw std::runtime_error("XInput2 unavailable");
    }

    EventMask masks[] = {
        {{XCB_INPUT_DEVICE_ALL_MASTER, 1},
         XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE |
             XCB_INPUT_XI_EVENT_MASK_RAW_MOTION},
        {{XCB_INPUT_DEVICE_ALL, 1}, XCB_INPUT_XI_EVENT_MASK_DEVICE_CHANGED | XCB_INPUT_XI_EVENT_MASK_HIERARCHY},
    };
    const XcbReply<xcb_generic_error_t> error(
        xcb_request_check(c, xcb_input_xi_select_events_checked(c, x11_root, 2, &masks[0].head)));
    if (error) {
        throw std::runtime_error("XInput2 pointer subscription failed");
    }
}

void Linux::enumerate_x11() {
    xcb_connection_t* c = x11.get();
    const XcbReply<xcb_input_xi_query_device_reply_t> reply(
        xcb_input_xi_query_device_reply(c, xcb_input_xi_query_device(c, XCB_INPUT_DEVICE_ALL), nullptr));
    if (!reply) {
        throw std::runtime_error("Cannot query pointer devices");
    }
    constexpr std::string_view node_atom_name = "Device Node";
    const XcbReply<xcb_intern_atom_reply_t> node_atom(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 1, node_atom_name.size(), node_atom_name.data()), nullptr));
    const xcb_atom_t node_property = node_atom ? node_atom->atom : xcb_atom_t{XCB_ATOM_NONE};

    std::vector<X11PointerDevice> devices;
    std::vector<xcb_input_xi_get_property_cookie_t> node_requests;
    for (auto info = xcb_input_xi_query_device_infos_iterator(reply.get()); info.rem > 0;
         xcb_input_xi_device_info_next(&info)) {
        X11PointerDevice& device = devices.emplace_back();
        device.id = info.data->deviceid;
        device.name.assign(xcb_input_xi_device_info_name(info.data), info.data->name_len);
        device.enabled = info.data->enabled != 0;
        device.slave_pointer = info.data->type == XCB_INPUT_DEVICE_TYPE_SLAVE_POINTER;
        for (auto it = xcb_input_xi_device_info_classes_iterator(info.data); it.rem > 0;
             xcb_input_device_class_next(&it)) {
            if (is_read_class(it.data->type)) {
                device.classes.push_back(read_class(it.data));
            }
        }
        // Asked of every device at once, answered below.
        if (node_property != XCB_ATOM_NONE && device.enabled && device.slave_pointer) {
            node_requests.push_back(detail::request_device_node(c, device.id, node_property));
        } else {
            node_requests.push_back({0});
        }
    }
    for (std::size_t i = 0; i < devices.size(); ++i) {
        if (node_requests[i].sequence == 0) {
            continue;
        }
        const XcbReply<xcb_input_xi_get_property_reply_t> node(
            xcb_input_xi_get_property_reply(c, node_requests[i], nullptr));
        if (!node) {
            devices[i].node_unanswered = true;
        } else {
            devices[i].node = detail::device_node_path(*node);
        }
    }

    std::set<std::string> open_nodes;
    for (const auto& [path, device] : evdev_devices) {
        open_nodes.insert(path);
    }
    X11Enumeration found = group_x11_pointers(devices, open_nodes, linux_device_key);

    std::map<std::uint32_t, DeviceDescriptor> groups;
    for (const auto& [key, group] : found.groups) {
        const std::uint32_t id = group.id();
        const auto old = x11_groups.find(id);
        // An unchanged group keeps its registration and its token.
        if (old == x11_groups.end() || old->second.key != group.descriptor.key ||
            old->second.elements != group.descriptor.elements) {
            table.remove(x11_source_bit | id);
            table.add(x11_source_bit | id, group.descriptor, group.initial.data(), group.initial.size());
        }
        groups[id] = group.descriptor;
    }
    for (const auto& [id, descriptor] : x11_groups) {
        if (!groups.contains(id)) {
            table.remove(x11_source_bit | id);
        }
    }
    x11_sources = std::move(found.sources);
    x11_groups = std::move(groups);
}

void Linux::pump_x11() {
    if (!x11) {
        return;
    }
    xcb_connection_t* c = x11.get();
    for (int n = 0; n < max_events_per_pump; ++n) {
        const XcbReply<xcb_generic_event_t> event(xcb_poll_for_event(c));
        if (!event) {
            break;
        }
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == 0) {
            throw std::runtime_error("XInput2 pointer protocol error");
        }
        const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event.get());
        if (type != XCB_GE_GENERIC || generic->extension != xinput_opcode) {
            continue;
        }
        if (generic->event_type == XCB_INPUT_HIERARCHY || generic->event_type == XCB_INPUT_DEVICE_CHANGED) {
            // The rest of the queue waits for the pass after the re-enumeration.
            rescan_requested = true;
            break;
        }
        const bool button = generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS ||
                            generic->event_type == XCB_INPUT_RAW_BUTTON_RELEASE;
        if (!button && generic->event_type != XCB_INPUT_RAW_MOTION) {
            continue;
        }
        const auto* raw = reinterpret_cast<const xcb_input_raw_button_press_event_t*>(event.get());
        const auto source = x11_sources.find(raw->sourceid);
        if (source == x11_sources.end()) {
            continue;
        }
        const X11Samples samples =
            button ? translate_x11_button(source->second, generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS,
                                          raw->detail,
                                          (raw->flags & XCB_INPUT_POINTER_EVENT_FLAGS_POINTER_EMULATED) != 0)
                   : translate_x11_motion(
                         source->second,
                         {xcb_input_raw_button_press_valuator_mask(raw),
                          static_cast<std::size_t>(xcb_input_raw_button_press_valuator_mask_length(raw))},
                         {xcb_input_raw_button_press_axisvalues(raw),
                          static_cast<std::size_t>(xcb_input_raw_button_press_axisvalues_length(raw))},
                         {xcb_input_raw_button_press_axisvalues_raw(raw),
                          static_cast<std::size_t>(xcb_input_raw_button_press_axisvalues_raw_length(raw))});
        table.deliver(x11_source_bit | source->second.group, samples.samples.data(), samples.count, 0);
    }
    if (xcb_connection_has_error(c) != 0) {
        throw std::runtime_error("X11 pointer connection lost");
    }
}

void Linux::disconnect_x11() {
    for (const auto& [id, descriptor] : x11_groups) {
        table.remove(x11_source_bit | id);
    }
    x11_groups.clear();
    x11_sources.clear();
    x11.reset();
}

}  // namespace orvane::host_input::pointer
