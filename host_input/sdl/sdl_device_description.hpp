#pragma once
// Decides what the router is told about one SDL device: a pure function from
// what the catalogue read off the device to its descriptor and initial state.

#include "host_input/core/element.hpp"

#include <SDL3/SDL_stdinc.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::host_input {

struct SdlButtonReading {
    int index = 0;
    bool pressed = false;
};

struct SdlAxisReading {
    int index = 0;
    Sint16 value = 0;
};

// What one open SDL device has, as SDL reported it. A gamepad lists only the
// buttons and axes its mapping has, by SDL_GamepadButton / SDL_GamepadAxis.
struct SdlDeviceCapabilities {
    bool gamepad = false;
    std::string guid;
    std::string serial;
    std::optional<std::string> name;
    int gamepad_type = 0;
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    bool rumble = false;
    std::vector<SdlButtonReading> buttons;
    std::vector<SdlAxisReading> axes;
    std::vector<Uint8> hats;
    int balls = 0;
};

struct SdlDeviceDescription {
    DeviceDescriptor descriptor;
    std::vector<ElementSample> initial;  // one per element, in element order
};

// Throws std::runtime_error "SDL element capacity exceeded" when an element
// index would pass 8191 or the list would pass 8192 elements.
SdlDeviceDescription describe_sdl_device(const SdlDeviceCapabilities& device);

std::string sdl_device_key(std::string_view guid, std::string_view serial);

// The catalogue's name for an SDL_GamepadType value.
std::string sdl_reported_type(int gamepad_type);

}  // namespace orvane::host_input
