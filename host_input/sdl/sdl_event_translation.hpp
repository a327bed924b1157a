#pragma once
// Turns one SDL joystick or gamepad input event into the element values the
// router is given: a pure function of the event and the device as it was opened.

#include "host_input/core/element.hpp"

#include <SDL3/SDL_events.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace orvane::host_input {

struct SdlElementChange {
    std::array<ElementSample, 4> samples{};
    std::size_t count = 0;
    // The four directions of a hat reach the router together, as one batch;
    // otherwise each sample is submitted on its own.
    bool batch = false;
};

// Empty for an event of the other side (a gamepad's inputs arrive both as
// joystick and as gamepad events; only the side the device was opened as
// counts), for one stamped before the device's opening, whose state its
// initial samples already hold, and for every event that carries no input.
SdlElementChange translate_sdl_event(const SDL_Event& event, bool opened_as_gamepad, std::uint64_t opened_ns);

}  // namespace orvane::host_input
