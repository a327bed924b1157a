// The X11 side of the pointer backend, on the backend thread: the XInput2
// connection, the slave pointers grouped into router devices, and their raw
// button and motion events.

#include "host_input/pointer/pointer_linux.hpp"

#include "host_input/pointer/pointer_identity.hpp"
#include "host_input/pointer/x11_pointer_translation.hpp"

#include <xcb/xinput.h>

#include <exception>
#include <optional>
#include <set>
#include <vector>

namespace orvane::host_input::pointer {

// Failure messages for each stage of the XInput2 connection; the broken-subscription entry is left
// null.
constexpr detail::XInputTexts x11_texts{
    .connection_unavailable = "X11 pointer connection unavailable",
    .screen_unavailable = "X11 pointer screen unavailable",
    .extension_unavailable = "XInput2 unavailable",
    .version_unavailable = "XInput2 unavailable",
    .subscription_failed = "XInput2 pointer subscription failed",
    .subscription_broken = nullptr,
    .devices_unavailable = "Cannot query pointer devices",
    .protocol_error = "XInput2 pointer protocol error",
    .connection_lost = "X11 pointer connection lost",
};

// Raw buttons and motion of the master devices (each slave's input once,
// under its source id), and device and hierarchy changes of all devices.
constexpr detail::XInputEventMasks x11_event_masks{
    .master_devices = XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE |
                      XCB_INPUT_XI_EVENT_MASK_RAW_MOTION,
    .all_devices = XCB_INPUT_XI_EVENT_MASK_DEVICE_CHANGED | XCB_INPUT_XI_EVENT_MASK_HIERARCHY,
};

namespace {

using detail::XcbReply;

// Copies one XInput2 class record into the device-class variant: a valuator keeps its number,
// whether it is absolute, and min, max and current value as doubles; a scroll class keeps number,
// scroll type and increment; a button class keeps its button count. Only types passed by
// `is_read_class` reach here, so the default branch sees only the touch type.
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

// Class types outside these four are skipped by the enumeration and never reach `read_class`.
bool is_read_class(std::uint16_t type) {
    return type == XCB_INPUT_DEVICE_CLASS_TYPE_VALUATOR || type == XCB_INPUT_DEVICE_CLASS_TYPE_SCROLL ||
           type == XCB_INPUT_DEVICE_CLASS_TYPE_BUTTON || type == XCB_INPUT_DEVICE_CLASS_TYPE_TOUCH;
}

}  // namespace

// Every failure, the router's refusal of a group included, stays on the X11
// side: the thread goes on and the next rescan connects again.
void Linux::poll_x11(bool rescan) {
    // With the xinput2 option off, X11 is never connected or polled.
    if (options.xinput2) {
        detail::BackendThread::x11_step<std::exception>(*this, rescan);
    }
}

void Linux::connect_x11() { x11.connect(options.display); }

// Rebuilds the X11 picture from scratch on each call. It reads every device, asks for the device
// nodes of the enabled slave pointers in one batch, groups them, then brings router registrations
// in line with the new groups.
void Linux::enumerate_x11() {
    const XcbReply<xcb_input_xi_query_device_reply_t> reply = x11.query_devices();
    std::vector<X11PointerDevice> devices;
    std::vector<xcb_input_device_id_t> enabled_slave_pointers;
    for (auto info = xcb_input_xi_query_device_infos_iterator(reply.get()); info.rem > 0;
         xcb_input_xi_device_info_next(&info)) {
        // Every device is kept, masters and disabled ones included, so grouping sees the whole
        // hierarchy.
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
        if (device.enabled && device.slave_pointer) {
            enabled_slave_pointers.push_back(device.id);
        }
    }
    // The answers come back in the order of `enabled_slave_pointers`. The next loop walks
    // `devices` in the same order with the same filter, so `asked` lines up with them. For
    // example, a master 2, enabled slave 8, disabled slave 9 and enabled slave 10 give the request
    // [8, 10]: nodes[0] goes to 8 and nodes[1] to 10.
    const std::vector<std::optional<std::string>> nodes = x11.device_nodes(enabled_slave_pointers);
    std::size_t asked = 0;
    for (X11PointerDevice& device : devices) {
        if (!device.enabled || !device.slave_pointer) {
            continue;
        }
        const std::optional<std::string>& node = nodes[asked++];
        // A missing answer is flagged apart from the node text, because both a missing node and an
        // empty one leave `node` as "".
        device.node_unanswered = !node.has_value();
        device.node = node.value_or(std::string());
    }

    // The paths the evdev side already holds open are passed to the grouping.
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
            // For a new group or one whose key or elements changed, any old registration under
            // this id is dropped before the group is added again with its initial samples.
            sources.remove(detail::x11_source(id));
            sources.add(detail::x11_source(id), group.descriptor, group.initial.data(), group.initial.size());
        }
        // Collects the descriptor of every group found, changed or not, to become the new
        // `x11_groups`.
        groups[id] = group.descriptor;
    }
    // Groups that did not come back from this enumeration lose their router registration.
    for (const auto& [id, descriptor] : x11_groups) {
        if (!groups.contains(id)) {
            sources.remove(detail::x11_source(id));
        }
    }
    // Events are matched against these sources from now on.
    x11_sources = std::move(found.sources);
    x11_groups = std::move(groups);
}

void Linux::pump_x11() {
    x11.pump([this](const xcb_generic_event_t& event) {
        // Events that are not XInput2 generic events are passed over.
        const xcb_ge_generic_event_t* generic = x11.xinput_event(event);
        if (generic == nullptr) {
            return detail::PumpStep::next;
        }
        if (generic->event_type == XCB_INPUT_HIERARCHY || generic->event_type == XCB_INPUT_DEVICE_CHANGED) {
            // The rest of the queue waits for the pass after the re-enumeration.
            thread.request_rescan();
            // Stopping here means no later event in the queue is translated against the sources of
            // the old enumeration.
            return detail::PumpStep::stop;
        }
        const bool button =
            generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS || generic->event_type == XCB_INPUT_RAW_BUTTON_RELEASE;
        if (!button && generic->event_type != XCB_INPUT_RAW_MOTION) {
            return detail::PumpStep::next;
        }
        // Release and motion events are read through the raw button press layout as well.
        const auto* raw = reinterpret_cast<const xcb_input_raw_button_press_event_t*>(&event);
        // Looked up by the slave that produced the input, not the master it was delivered on.
        // Slaves outside the accepted groups are dropped.
        const auto source = x11_sources.find(raw->sourceid);
        if (source == x11_sources.end()) {
            return detail::PumpStep::next;
        }
        // A button gives its press or release, the button number from `detail` and whether it was
        // pointer-emulated. Motion passes the valuator mask with its processed and raw values as
        // spans over the event.
        const X11Samples samples =
            button
                ? translate_x11_button(source->second, generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS, raw->detail,
                                       (raw->flags & XCB_INPUT_POINTER_EVENT_FLAGS_POINTER_EMULATED) != 0)
                : translate_x11_motion(
                      source->second,
                      {xcb_input_raw_button_press_valuator_mask(raw),
                       static_cast<std::size_t>(xcb_input_raw_button_press_valuator_mask_length(raw))},
                      {xcb_input_raw_button_press_axisvalues(raw),
                       static_cast<std::size_t>(xcb_input_raw_button_press_axisvalues_length(raw))},
                      {xcb_input_raw_button_press_axisvalues_raw(raw),
                       static_cast<std::size_t>(xcb_input_raw_button_press_axisvalues_raw_length(raw))});
        // Samples go out under the group's source id, so all slaves of one group feed one router
        // device.
        sources.deliver(detail::x11_source(source->second.group), samples.samples.data(), samples.count, 0);
        return detail::PumpStep::next;
    });
}

// Router registrations are removed and the source map emptied before the connection closes, so no
// event is matched after disconnect.
void Linux::disconnect_x11() {
    detail::remove_x11_sources(sources, x11_groups);
    x11_sources.clear();
    x11.disconnect();
}

}  // namespace orvane::host_input::pointer
