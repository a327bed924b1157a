#pragma once
// Turns one XInput2 raw event of an accepted slave pointer into the element
// samples of its group: pure functions of the source record and the event.

#include "host_input/core/element.hpp"
#include "host_input/pointer/x11_pointer_description.hpp"

#include <xcb/xinput.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace orvane::host_input::pointer {

// One raw event gives at most an x, a y and the two wheels.
struct X11Samples {
    std::array<ElementSample, 4> samples{};
    std::size_t count = 0;
};

X11Samples translate_x11_button(const X11Source& source, bool press, std::uint32_t button, bool pointer_emulated);

// `mask`: the event's valuator mask; `values` and `raw_values`: the processed
// and unaccelerated values of the valuators set in it, in rising number.
X11Samples translate_x11_motion(const X11Source& source, std::span<const std::uint32_t> mask,
                                std::span<const xcb_input_fp3232_t> values,
                                std::span<const xcb_input_fp3232_t> raw_values);

}  // namespace orvane::host_input::pointer
