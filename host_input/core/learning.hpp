#pragma once
// What a capture of "the next input of one device" reports back: its ticket,
// how far it got, and the input it took.

#include <cstdint>

#include "host_input/core/element.hpp"

namespace orvane::host_input {

enum class LearningState : std::int32_t {
    none = 0,
    listening = 1,
    captured = 2,
    cancelled = 3,
    timed_out = 4,
    device_removed = 5,
};

// Arrives from the wire as a number, so values above 3 can exist and are refused.
enum class LearningTarget : std::uint32_t {
    any = 0,
    pointer_buttons = 1,
    relative = 2,
    absolute = 3,
};

struct LearningStatus {
    std::uint64_t ticket = 0;
    LearningState state = LearningState::none;
    InputEvent event;
};

}  // namespace orvane::host_input
