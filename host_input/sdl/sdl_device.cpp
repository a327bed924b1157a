// Reads what an open SDL device has and drives its motors; no router here.

#include "host_input/sdl/sdl_provider_impl.hpp"

#include <stdexcept>

namespace orvane::host_input {

namespace {

// Scaled as a 32-bit float and truncated; the low 16 bits go to SDL.
Uint16 motor_level(float level) { return static_cast<Uint16>(static_cast<std::int64_t>(level * 65535.0f)); }

}  // namespace

// Each device is closed once, through whichever handle opened it.
SdlInputProvider::Impl::Device::~Device() {
    // Closing a gamepad also closes its joystick.
    if (gamepad != nullptr) {
        SDL_CloseGamepad(gamepad);
    } else if (joystick != nullptr) {
        SDL_CloseJoystick(joystick);
    }
}

// The duration is cast unchanged. Each level goes through `motor_level`, so 1.0 becomes 65535 and
// 0.5 becomes 32767. The gamepad call is used whenever the device was opened as a gamepad.
bool SdlInputProvider::Impl::Device::rumble(int duration_ms, float low, float high) {
    const auto ms = static_cast<Uint32>(duration_ms);
    if (gamepad != nullptr) {
        return SDL_RumbleGamepad(gamepad, motor_level(low), motor_level(high), ms);
    }
    return SDL_RumbleJoystick(joystick, motor_level(low), motor_level(high), ms);
}

// A gamepad reports only the buttons and axes its mapping has, under their SDL gamepad index, with
// current state, and gets no hats or balls. A plain joystick reports every raw button, axis, hat
// and ball by position.
SdlDeviceCapabilities SdlInputProvider::Impl::Device::read_capabilities() const {
    SdlDeviceCapabilities caps;
    caps.gamepad = gamepad != nullptr;
    if (gamepad != nullptr) {
        caps.gamepad_type = SDL_GetGamepadType(gamepad);
    }
    if (const char* name = SDL_GetJoystickName(joystick)) {
        caps.name = name;
    }
    caps.vendor = SDL_GetJoystickVendor(joystick);
    caps.product = SDL_GetJoystickProduct(joystick);
    // 32 hex characters plus the terminator.
    char guid[33] = {};
    SDL_GUIDToString(SDL_GetJoystickGUID(joystick), guid, sizeof guid);
    caps.guid = guid;
    if (const char* serial = SDL_GetJoystickSerial(joystick)) {
        caps.serial = serial;
    }
    // Rumble counts as supported only when the joystick properties say so; it defaults to false.
    caps.rumble =
        SDL_GetBooleanProperty(SDL_GetJoystickProperties(joystick), SDL_PROP_JOYSTICK_CAP_RUMBLE_BOOLEAN, false);

    if (gamepad != nullptr) {
        for (int b = 0; b < SDL_GAMEPAD_BUTTON_COUNT; ++b) {
            const auto button = static_cast<SDL_GamepadButton>(b);
            if (SDL_GamepadHasButton(gamepad, button)) {
                caps.buttons.push_back({b, SDL_GetGamepadButton(gamepad, button)});
            }
        }
        for (int a = 0; a < SDL_GAMEPAD_AXIS_COUNT; ++a) {
            const auto axis = static_cast<SDL_GamepadAxis>(a);
            if (SDL_GamepadHasAxis(gamepad, axis)) {
                caps.axes.push_back({a, SDL_GetGamepadAxis(gamepad, axis)});
            }
        }
        return caps;
    }

    const int buttons = SDL_GetNumJoystickButtons(joystick);
    const int axes = SDL_GetNumJoystickAxes(joystick);
    // A negative count is an SDL error. The throw leaves `add_device`, and `sync_devices` records
    // it and skips the device.
    if (buttons < 0 || axes < 0) {
        throw std::runtime_error("SDL device capabilities unavailable");
    }
    for (int b = 0; b < buttons; ++b) {
        caps.buttons.push_back({b, SDL_GetJoystickButton(joystick, b)});
    }
    for (int a = 0; a < axes; ++a) {
        caps.axes.push_back({a, SDL_GetJoystickAxis(joystick, a)});
    }
    const int hats = SDL_GetNumJoystickHats(joystick);
    const int balls = SDL_GetNumJoystickBalls(joystick);
    if (hats < 0 || balls < 0) {
        throw std::runtime_error("SDL joystick capabilities unavailable");
    }
    for (int h = 0; h < hats; ++h) {
        caps.hats.push_back(SDL_GetJoystickHat(joystick, h));
    }
    // Balls are only counted; no motion is read here.
    caps.balls = balls;
    return caps;
}

}  // namespace orvane::host_input
