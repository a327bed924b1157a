/*
 * Decides whether a node's reported capabilities make a pointer and builds the element list and
 * initial values the router is given. Buttons come first by bit index, then relative axes 0 to 3
 * (x, y, wheel, horizontal wheel), then absolute x and y at indices 0 and 1.
 */
#include "host_input/pointer/evdev_pointer_description.hpp"

#include <cstdint>
#include <utility>
#include <vector>

namespace orvane::host_input::pointer {

namespace {

float initial_position(const EvdevAbsoluteAxis& axis) {
    // Without range information the starting position is 0.
    return axis.ranged ? normalise_position(axis.value, axis.minimum, axis.maximum) : 0.0f;
}

}  // namespace

bool is_evdev_pointer(const EvdevPointerCapabilities& device) {
    const bool moves = (device.rel_x && device.rel_y) || (device.abs_x.present && device.abs_y.present);
    // Needs both axes of one kind, button bit 0 (key code 272) and no BTN_TOUCH; a device
    // reporting BTN_TOUCH is rejected even when it moves.
    return moves && device.buttons.test(0) && !device.touch;
}

PointerDescription describe_evdev_pointer(const EvdevPointerCapabilities& device, std::string key) {
    PointerDescription out;
    std::vector<Element> elements;
    // Each element goes into both the descriptor's list and the initial values, keeping the two in
    // the same order.
    const auto add = [&](ElementKind kind, std::size_t index, float initial) {
        const Element element{kind, static_cast<std::uint16_t>(index), 0};
        elements.push_back(element);
        out.initial.push_back({element, initial});
    };
    for (std::size_t n = 0; n < button_codes; ++n) {
        if (device.buttons.test(n)) {
            add(ElementKind::button, n, device.buttons_down.test(n) ? 1.0f : 0.0f);
        }
    }
    // A wheel counts when either its plain or its hi-res code is reported, since translation maps
    // whichever applies to the same index.
    const bool relative[] = {device.rel_x, device.rel_y, device.wheel || device.wheel_hi_res,
                             device.hwheel || device.hwheel_hi_res};
    for (std::size_t j = 0; j < 4; ++j) {
        if (relative[j]) {
            add(ElementKind::relative, j, 0.0f);
        }
    }
    if (device.abs_x.present) {
        add(ElementKind::absolute, 0, initial_position(device.abs_x));
    }
    if (device.abs_y.present) {
        add(ElementKind::absolute, 1, initial_position(device.abs_y));
    }
    std::string name = device.name.value_or(unnamed_pointer_name);
    out.descriptor = pointer_descriptor(std::move(key), std::move(name), std::move(elements), PointerDomain::device);
    return out;
}

}  // namespace orvane::host_input::pointer
