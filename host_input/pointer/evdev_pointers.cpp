// The evdev side of the pointer backend, on the backend thread: which nodes
// under /dev/input are pointers, their registration, and their reports.

#include "host_input/pointer/pointer_linux.hpp"

#include "host_input/pointer/pointer_identity.hpp"

#include <libevdev/libevdev.h>

namespace orvane::host_input::pointer {

namespace {

// A present axis is one whose code the node reports, with its current value. The range is filled,
// and ranged set, only when libevdev returns abs info, so a present axis can still be unranged.
EvdevAbsoluteAxis read_absolute(libevdev* device, unsigned code) {
    EvdevAbsoluteAxis axis;
    axis.present = libevdev_has_event_code(device, EV_ABS, code) != 0;
    if (!axis.present) {
        return axis;
    }
    axis.value = libevdev_get_event_value(device, EV_ABS, code);
    if (const input_absinfo* info = libevdev_get_abs_info(device, code)) {
        axis.ranged = true;
        axis.minimum = info->minimum;
        axis.maximum = info->maximum;
    }
    return axis;
}

// Snapshots what the node offers now. Every call, including the one made on re-registration,
// therefore picks up current button states and axis values rather than those seen at open.
EvdevPointerCapabilities read_capabilities(libevdev* device) {
    EvdevPointerCapabilities caps;
    if (const char* name = libevdev_get_name(device); name != nullptr && *name != '\0') {
        caps.name = name;
    }
    // Bit n of buttons and buttons_down stands for key code first_button_code + n. A code the node
    // lacks leaves both bits clear, so buttons_down is set only for a supported button.
    for (unsigned n = 0; n < button_codes; ++n) {
        const unsigned code = first_button_code + n;
        if (libevdev_has_event_code(device, EV_KEY, code) != 0) {
            caps.buttons.set(n);
            caps.buttons_down.set(n, libevdev_get_event_value(device, EV_KEY, code) != 0);
        }
    }
    caps.touch = libevdev_has_event_code(device, EV_KEY, BTN_TOUCH) != 0;
    caps.rel_x = libevdev_has_event_code(device, EV_REL, REL_X) != 0;
    caps.rel_y = libevdev_has_event_code(device, EV_REL, REL_Y) != 0;
    caps.wheel = libevdev_has_event_code(device, EV_REL, REL_WHEEL) != 0;
    caps.wheel_hi_res = libevdev_has_event_code(device, EV_REL, REL_WHEEL_HI_RES) != 0;
    caps.hwheel = libevdev_has_event_code(device, EV_REL, REL_HWHEEL) != 0;
    caps.hwheel_hi_res = libevdev_has_event_code(device, EV_REL, REL_HWHEEL_HI_RES) != 0;
    caps.abs_x = read_absolute(device, ABS_X);
    caps.abs_y = read_absolute(device, ABS_Y);
    return caps;
}

// The open descriptor is the device's source id in the table, so it stays the same across
// re-registrations of the same node.
std::uint64_t source_of(const EvdevDevice& device) { return static_cast<std::uint64_t>(device.node.fd()); }

}  // namespace

// Whether a node is kept is judged from the capabilities read off it. Each kept node is then
// registered through describe_evdev.
void Linux::rescan_evdev() {
    detail::rescan_evdev_nodes(
        options.evdev, evdev_devices, sources,
        [](libevdev* device) { return is_evdev_pointer(read_capabilities(device)); },
        [this](EvdevDevice& device) { describe_evdev(device); });
}

void Linux::describe_evdev(EvdevDevice& device) {
    device.capabilities = read_capabilities(device.node.device());
    const std::string name = device.capabilities.name.value_or(unnamed_pointer_name);
    PointerDescription description = describe_evdev_pointer(device.capabilities, linux_device_key(device.path, name));
    sources.add(source_of(device), std::move(description.descriptor), description.initial.data(),
                description.initial.size());
    // Any half-collected report belongs to the previous registration, so it is dropped and the
    // next batch starts empty.
    device.report.clear();
}

bool Linux::read_evdev(EvdevDevice& device) {
    return device.node.read(
        [&](const input_event& event) {
            switch (collect_evdev_event(device.report, device.capabilities, event, device.monotonic)) {
                case EvdevReportStep::collecting:
                    break;
                case EvdevReportStep::deliver:
                    sources.deliver(source_of(device), device.report.pending.data(), device.report.count,
                                    device.report.batch_time);
                    device.report.clear();
                    break;
                // The report overflowed. Removing first matters, because add does nothing for a
                // source still in the table.
                case EvdevReportStep::reregister:
                    sources.remove(source_of(device));
                    describe_evdev(device);
                    break;
            }
        },
        [&] {
            // The kernel dropped events: the device comes back with its state
            // as it is now, under a new token.
            sources.remove(source_of(device));
            describe_evdev(device);
            sources.with_status([](PointerProviderStatus& status) { ++status.evdev_resyncs; });
        });
}

}  // namespace orvane::host_input::pointer
