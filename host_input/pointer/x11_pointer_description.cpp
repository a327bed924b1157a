/*
 * Decides, from the X server's device list alone, which slave pointers become router devices and
 * what each looks like. Each device is given a role and described into a descriptor, initial
 * samples and an X11Source. It is then grouped by key: an ordinary pointer forms its own group,
 * while Xwayland seat pointers merge into one combined desktop pointer. Finally, each group's
 * elements are sorted and every member's source is stamped with the group's id.
 */
#include "host_input/pointer/x11_pointer_description.hpp"

#include <algorithm>
#include <optional>
#include <utility>

namespace orvane::host_input::pointer {

namespace {

constexpr std::uint16_t max_x11_buttons = 23;

bool is_xwayland_seat_pointer(const std::string& name) {
    return name.starts_with("xwayland-pointer:") || name.starts_with("xwayland-relative-pointer:");
}

bool is_xtest(const std::string& name) { return name.find("XTEST") != std::string::npos; }

// Whether a device of the list is read through X11 at all, and if so as a
// member of the combined desktop pointer.
enum class Role { skipped, ordinary, combined };

// XTEST devices are skipped only under suppress, which holds when the evdev side reads any node or
// an Xwayland seat pointer exists. Xwayland seat pointers become combined only when no evdev node
// is open, and any other xwayland- device is always skipped.
Role role_of(const X11PointerDevice& device, bool suppress, bool evdev_open) {
    if (!device.enabled || !device.slave_pointer) {
        return Role::skipped;
    }
    if (device.name.starts_with("xwayland-")) {
        if (suppress && is_xtest(device.name)) {
            return Role::skipped;
        }
        return is_xwayland_seat_pointer(device.name) && !evdev_open ? Role::combined : Role::skipped;
    }
    return suppress && is_xtest(device.name) ? Role::skipped : Role::ordinary;
}

struct Described {
    PointerDescription description;
    X11Source source;
};

// Accepts a device only with exactly two usable valuators, at least one button and no touch class.
// An axis's element index is its valuator number: 0 for x and 1 for y.
std::optional<Described> describe(const X11PointerDevice& device, std::string key, std::string name,
                                  PointerDomain domain) {
    Described out;
    std::vector<Element> elements;
    bool touch = false;
    int valid_axes = 0;
    std::uint16_t buttons = 0;
    for (const X11DeviceClass& device_class : device.classes) {
        if (std::holds_alternative<X11TouchClass>(device_class)) {
            touch = true;
        } else if (const auto* button = std::get_if<X11ButtonClass>(&device_class)) {
            buttons = button->buttons;
        } else if (const auto* scroll = std::get_if<X11ScrollClass>(&device_class)) {
            X11Scroll* direction = scroll->scroll_type == XCB_INPUT_SCROLL_TYPE_VERTICAL     ? &out.source.vertical
                                   : scroll->scroll_type == XCB_INPUT_SCROLL_TYPE_HORIZONTAL ? &out.source.horizontal
                                                                                             : nullptr;
            // A zero increment is ignored, which keeps the translation's division by it away from
            // zero.
            if (direction != nullptr && scroll->increment != 0.0) {
                *direction = {scroll->number, scroll->increment, true};
            }
        } else if (const auto* valuator = std::get_if<X11ValuatorClass>(&device_class)) {
            // Only valuators 0 and 1 feed elements. An absolute one with an empty range is left
            // out, since its position would always normalise to 0.
            if (valuator->number > 1 || (valuator->absolute && valuator->minimum >= valuator->maximum)) {
                continue;
            }
            const Element element{valuator->absolute ? ElementKind::absolute : ElementKind::relative, valuator->number,
                                  0};
            elements.push_back(element);
            out.description.initial.push_back(
                {element, valuator->absolute ? normalise_position(valuator->value, valuator->minimum, valuator->maximum)
                                             : 0.0f});
            X11Axis& axis = valuator->number == 0 ? out.source.x : out.source.y;
            axis = {valuator->number, valuator->absolute, valuator->minimum, valuator->maximum};
            ++valid_axes;
        }
    }
    if (valid_axes != 2 || buttons == 0 || touch) {
        return std::nullopt;
    }
    // Buttons 4 to 7 and anything past 23 give no element. For example, a device with 9 buttons
    // gets elements 0, 2, 1, 3 and 4.
    for (std::uint32_t b = 1; b <= std::min(buttons, max_x11_buttons); ++b) {
        if (const std::optional<std::uint16_t> index = x11_button_element(b)) {
            elements.push_back({ElementKind::button, *index, 0});
        }
    }
    // Elements 2 and 3 are the vertical and horizontal wheel. They are added for every accepted
    // device, with or without scroll valuators, because wheel buttons also produce them.
    elements.push_back({ElementKind::relative, 2, 0});
    elements.push_back({ElementKind::relative, 3, 0});
    out.source.key = key;
    out.description.descriptor = pointer_descriptor(std::move(key), std::move(name), std::move(elements), domain);
    return out;
}

std::string group_key(const X11PointerDevice& device, Role role) {
    if (role == Role::combined) {
        // Both seat pointer names share what follows the first colon. For example,
        // xwayland-pointer:13 and xwayland-relative-pointer:13 both land in the group seat:13.
        const std::size_t colon = device.name.find(':');
        return "seat:" + (colon == std::string::npos ? device.name : device.name.substr(colon + 1));
    }
    return "device:" + std::to_string(device.id);
}

// Adds only what the group lacks. Elements already present are kept once, and an element that
// already has an initial sample keeps the first member's value.
void merge(X11Group& group, PointerDescription&& member) {
    std::vector<Element>& elements = group.descriptor.elements;
    for (const Element& element : member.descriptor.elements) {
        if (std::find(elements.begin(), elements.end(), element) == elements.end()) {
            elements.push_back(element);
        }
    }
    for (const ElementSample& sample : member.initial) {
        const auto has_sample = [&](const ElementSample& s) { return s.element == sample.element; };
        if (std::none_of(group.initial.begin(), group.initial.end(), has_sample)) {
            group.initial.push_back(sample);
        }
    }
}

}  // namespace

double fixed_to_double(xcb_input_fp3232_t value) {
    // Example: integral -2 and frac 2147483648 give -2 + 0.5 = -1.5.
    return static_cast<double>(value.integral) + static_cast<double>(value.frac) / 4294967296.0;
}

std::optional<std::uint16_t> x11_button_element(std::uint32_t button) {
    // X buttons 2 and 3 swap, so element 1 is button 3 and element 2 is button 2. Buttons 8 to 23
    // shift down by 5, so 8 gives 3.
    switch (button) {
        case 1:
            return 0;
        case 2:
            return 2;
        case 3:
            return 1;
        default:
            break;
    }
    if (button >= 8 && button <= max_x11_buttons) {
        return static_cast<std::uint16_t>(button - 5);
    }
    return std::nullopt;
}

X11Enumeration group_x11_pointers(const std::vector<X11PointerDevice>& devices,
                                  const std::set<std::string>& open_evdev_nodes, const X11DeviceKey& device_key) {
    const bool evdev_open = !open_evdev_nodes.empty();
    const bool xwayland_seat = std::any_of(devices.begin(), devices.end(), [](const X11PointerDevice& d) {
        return d.enabled && d.slave_pointer && d.name.starts_with("xwayland-pointer:");
    });
    const bool suppress = evdev_open || xwayland_seat;

    X11Enumeration out;
    for (const X11PointerDevice& device : devices) {
        const Role role = role_of(device, suppress, evdev_open);
        // A device whose node the evdev side reads is left to it.
        if (role == Role::skipped || device.node_unanswered || open_evdev_nodes.contains(device.node)) {
            continue;
        }
        std::optional<Described> described =
            role == Role::combined
                ? describe(device, "x11:desktop-pointer", "Desktop pointer (combined)", PointerDomain::desktop)
                : describe(device, device_key(device.node, device.name), device.name, PointerDomain::device);
        // A device that fails describe joins no group and gets no source.
        if (!described) {
            continue;
        }
        // The first described member supplies the group's descriptor and initial samples. Later
        // members only merge into it.
        const auto [found, fresh] = out.groups.try_emplace(group_key(device, role));
        X11Group& group = found->second;
        if (fresh) {
            group.descriptor = std::move(described->description.descriptor);
            group.initial = std::move(described->description.initial);
        } else {
            merge(group, std::move(described->description));
        }
        group.members.insert(device.id);
        out.sources[device.id] = std::move(described->source);
    }
    for (auto& [key, group] : out.groups) {
        // Sorted here because merge appends elements after the first member's.
        std::sort(group.descriptor.elements.begin(), group.descriptor.elements.end());
        for (std::uint16_t member : group.members) {
            out.sources[member].group = group.id();
        }
    }
    return out;
}

}  // namespace orvane::host_input::pointer
