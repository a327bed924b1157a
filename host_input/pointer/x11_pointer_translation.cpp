/*
 * Turns one accepted slave pointer's XInput2 raw button and motion events into samples on the
 * elements its group declared. Elements 0 and 1 are x and y, 2 and 3 are the vertical and
 * horizontal wheel, and buttons map through x11_button_element.
 */
#include "host_input/pointer/x11_pointer_translation.hpp"

#include <optional>

namespace orvane::host_input::pointer {

namespace {

void append(X11Samples& out, ElementKind kind, std::uint16_t index, double value) {
    // Samples past the array's capacity are dropped without notice.
    if (out.count < out.samples.size()) {
        out.samples[out.count++] = {Element{kind, index, 0}, static_cast<float>(value)};
    }
}

void append_axis(X11Samples& out, const X11Axis& axis, std::uint16_t index, double value, double raw) {
    if (axis.absolute) {
        append(out, ElementKind::absolute, index, normalise_position(value, axis.minimum, axis.maximum));
    } else {
        append(out, ElementKind::relative, index, raw);
    }
}

}  // namespace

X11Samples translate_x11_button(const X11Source& source, bool press, std::uint32_t button, bool pointer_emulated) {
    X11Samples out;
    if (const std::optional<std::uint16_t> index = x11_button_element(button)) {
        append(out, ElementKind::button, *index, press ? 1.0 : 0.0);
        return out;
    }
    // Only presses of buttons 4 to 7 are wheel steps. Buttons 4 and 5 are vertical and 6 and 7
    // horizontal; 4 and 7 give +1, while 5 and 6 give -1.
    if (button < 4 || button > 7 || !press) {
        return out;
    }
    const bool vertical = button <= 5;
    const X11Scroll& scroll = vertical ? source.vertical : source.horizontal;
    // The server also sends wheel buttons for scrolling it already reported
    // through the scroll valuator.
    if (scroll.present && pointer_emulated) {
        return out;
    }
    append(out, ElementKind::relative, vertical ? 2 : 3, button == 4 || button == 7 ? 1.0 : -1.0);
    return out;
}

X11Samples translate_x11_motion(const X11Source& source, std::span<const std::uint32_t> mask,
                                std::span<const xcb_input_fp3232_t> values,
                                std::span<const xcb_input_fp3232_t> raw_values) {
    X11Samples out;
    std::size_t next = 0;
    // values holds entries only for the set mask bits, in ascending valuator order. For example, a
    // mask word 0b101 means values[0] is valuator 0 and values[1] is valuator 2.
    for (std::uint32_t number = 0; number < mask.size() * 32; ++number) {
        if ((mask[number / 32] & (std::uint32_t{1} << (number % 32))) == 0) {
            continue;
        }
        if (next >= values.size() || next >= raw_values.size()) {
            break;
        }
        const double value = fixed_to_double(values[next]);
        const double raw = fixed_to_double(raw_values[next]);
        ++next;
        if (number == source.x.number) {
            append_axis(out, source.x, 0, value, raw);
        }
        if (number == source.y.number) {
            append_axis(out, source.y, 1, value, raw);
        }
        if (source.vertical.present && number == source.vertical.number) {
            // Vertical scroll is counted in increments with the sign flipped: an increment of 120
            // and a raw value of 240 give -2.
            append(out, ElementKind::relative, 2, -(raw / source.vertical.increment));
        }
        if (source.horizontal.present && number == source.horizontal.number) {
            append(out, ElementKind::relative, 3, raw / source.horizontal.increment);
        }
    }
    return out;
}

}  // namespace orvane::host_input::pointer
