#pragma once
// The build pins SDL 3.2; the provider is written against SDL 3.4's names.
// Everything 3.2 lacks is bridged here and nowhere else.

#include <SDL3/SDL.h>

#if !SDL_VERSION_ATLEAST(3, 4, 0)

// 3.4 appends the GameCube type after the Joy-Con pair.
inline constexpr SDL_GamepadType SDL_GAMEPAD_TYPE_GAMECUBE =
    static_cast<SDL_GamepadType>(SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_PAIR + 1);

// 3.4 names the integer types of the haptic effect API.
using SDL_HapticEffectID = int;
using SDL_HapticEffectType = Uint16;
using SDL_HapticDirectionType = Uint8;

#endif
