#pragma once
// How SDL controls become router elements. The catalogue's element list and
// the event translation both name controls through these, so they agree.

#include "host_input/core/element.hpp"

#include <SDL3/SDL_joystick.h>
#include <SDL3/SDL_stdinc.h>

#include <array>
#include <cstdint>

namespace orvane::host_input {

// Divides each side by its own extreme so that both ends of SDL's
// asymmetric range reach exactly -1 and 1.
inline float normalize_axis(Sint16 value) {
    if (value < 0) {
        return static_cast<float>(value) * (1.0f / 32768.0f);
    }
    return static_cast<float>(value) / 32767.0f;
}

// A hat is four button-like directions, in this order.
inline constexpr std::array<Uint8, 4> hat_direction_bits = {SDL_HAT_UP, SDL_HAT_RIGHT, SDL_HAT_DOWN, SDL_HAT_LEFT};

inline Element sdl_button_element(int button) {
    return Element{ElementKind::button, static_cast<std::uint16_t>(button), 0};
}

inline Element sdl_axis_element(int axis) { return Element{ElementKind::axis, static_cast<std::uint16_t>(axis), 0}; }

// coordinate 0 is the ball's x motion, 1 its y motion.
inline Element sdl_ball_element(int ball, int coordinate) {
    return Element{ElementKind::relative, static_cast<std::uint16_t>(2 * ball + coordinate), 0};
}

// direction indexes hat_direction_bits.
inline Element sdl_hat_element(int hat, int direction) {
    return Element{ElementKind::hat, static_cast<std::uint16_t>(4 * hat + direction), 0};
}

inline float hat_direction_value(Uint8 hat_bits, int direction) {
    return (hat_bits & hat_direction_bits[static_cast<std::size_t>(direction)]) != 0 ? 1.0f : 0.0f;
}

}  // namespace orvane::host_input
