// The evdev side of the pointer backend, on the backend thread: which nodes
// under /dev/input are pointers, their registration, and their reports.

#include "host_input/pointer/pointer_linux.hpp"

#include "host_input/pointer/pointer_identity.hpp"

#include <libevdev/libevdev.h>

#include <cerrno>

namespace orvane::host_input::pointer {

namespace {

// Reads of one node per pass, so a busy device cannot starve the others.
constexpr int max_events_per_read = 4096;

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

EvdevPointerCapabilities read_capabilities(libevdev* device) {
    EvdevPointerCapabilities caps;
    if (const char* name = libevdev_get_name(device); name != nullptr && *name != '\0') {
        caps.name = name;
    }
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

std::uint64_t source_of(const EvdevDevice& device) { return static_cast<std::uint64_t>(device.node.fd()); }

}  // namespace

void Linux::rescan_evdev() {
    if (!options.evdev) {
        return;
    }
    const detail::EventNodeScan scan = detail::scan_event_nodes(
        [this](const std::string& path) { return evdev_devices.contains(path); },
        [this](const std::string& path, detail::EvdevNode node) {
            if (!is_evdev_pointer(read_capabilities(node.device()))) {
                return;
            }
            auto device = std::make_unique<EvdevDevice>(std::move(node), path);
            device->monotonic = device->node.use_monotonic_clock();
            describe_evdev(*device);
            evdev_devices.emplace(path, std::move(device));
        });
    for (auto it = evdev_devices.begin(); it != evdev_devices.end();) {
        if (scan.seen.contains(it->first)) {
            ++it;
            continue;
        }
        table.remove(source_of(*it->second));
        it = evdev_devices.erase(it);
    }
    table.with_status([&](PointerProviderStatus& status) { status.evdev_opens_denied = scan.opens_denied; });
}

void Linux::describe_evdev(EvdevDevice& device) {
    device.capabilities = read_capabilities(device.node.device());
    const std::string name = device.capabilities.name.value_or(unnamed_pointer_name);
    PointerDescription description =
        describe_evdev_pointer(device.capabilities, linux_device_key(device.path, name));
    table.add(source_of(device), std::move(description.descriptor), description.initial.data(),
              description.initial.size());
    device.report.clear();
}

bool Linux::read_evdev(EvdevDevice& device) {
    libevdev* handle = device.node.device();
    for (int fetched = 0; fetched < max_events_per_read; ++fetched) {
        input_event event{};
        const int status = libevdev_next_event(handle, LIBEVDEV_READ_FLAG_NORMAL, &event);
        if (status == -EAGAIN) {
            return true;
        }
        if (status == LIBEVDEV_READ_STATUS_SYNC) {
            // The kernel dropped events: the device comes back with its
            // state as it is now, under a new token.
            table.remove(source_of(device));
            while (libevdev_next_event(handle, LIBEVDEV_READ_FLAG_SYNC, &event) == LIBEVDEV_READ_STATUS_SYNC) {
            }
            describe_evdev(device);
            table.with_status([](PointerProviderStatus& s) { ++s.evdev_resyncs; });
            continue;
        }
        if (status < 0) {
            return false;
        }
        switch (collect_evdev_event(device.report, device.capabilities, event, device.monotonic)) {
            case EvdevReportStep::collecting:
                break;
            case EvdevReportStep::deliver:
                table.deliver(source_of(device), device.report.pending.data(), device.report.count,
                              device.report.batch_time);
                device.report.clear();
                break;
            case EvdevReportStep::reregister:
                table.remove(source_of(device));
                describe_evdev(device);
                break;
        }
    }
    return true;
}

}  // namespace orvane::host_input::pointer
