#pragma once
// An action a session offers the player, and what kind of value drives it.

#include <cstdint>
#include <string>

namespace orvane::host_input {

enum class InputActionKind : std::uint8_t {
    button = 0,
    axis = 1,
    relative = 2,
    coordinate = 3,
    pedal = 4,
};

struct InputAction {
    std::string name;
    InputActionKind kind = InputActionKind::button;

    friend bool operator==(const InputAction&, const InputAction&) = default;
};

}  // namespace orvane::host_input
