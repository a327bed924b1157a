/*
 * RumbleLog is the Rumble callback a gamepad description can carry. SDL calls its static record
 * with the log as userdata, so the log must outlive the attached device. virtual_desc fills the
 * identity fields, gamepad_desc and joystick_desc shape the controls, and VirtualController
 * attaches a description and opens its own handle to it. The fixture gives each test a fresh
 * provider over its router. wait_for finds a controller in the catalogue by the key
 * VirtualController::key builds, and wait_for_value polls one element's reading while pumping
 * events.
 */
#pragma once
// SDL virtual controllers for the SDL provider's tests, and a fixture that
// waits for the provider while pumping SDL's platform events as the service's
// tick does.

#include "host_input/core/input_router.hpp"
#include "host_input/sdl/sdl_input_provider.hpp"
#include "tests/support/pump_until.hpp"
#include "tests/support/router_probes.hpp"

#include <SDL3/SDL.h>

#include <gtest/gtest.h>

#include <array>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessera::test_support {

// Motor levels the virtual device was asked for, in order; while refusing,
// the device answers with an SDL error instead.
class RumbleLog {
public:
    // SDL may call this on a thread other than the test's, hence the lock. Every call is logged,
    // even one that is refused. When not refusing, the || yields true; when refusing, it yields
    // what SDL_SetError returns (false), so SDL reports the rumble as failed.
    static bool SDLCALL record(void* userdata, Uint16 low, Uint16 high) {
        auto* log = static_cast<RumbleLog*>(userdata);
        std::lock_guard lock(log->mutex_);
        log->calls_.emplace_back(low, high);
        return !log->refusing_ || SDL_SetError("Motor refused");
    }

    // A copy taken under the lock, so the test can read it while SDL keeps recording.
    std::vector<std::pair<Uint16, Uint16>> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    void refuse(bool refusing) {
        std::lock_guard lock(mutex_);
        refusing_ = refusing;
    }

private:
    // Mutable so that the const calls() can lock it.
    mutable std::mutex mutex_;
    std::vector<std::pair<Uint16, Uint16>> calls_;
    bool refusing_ = false;
};

// An attached virtual device and the test's own open handle to it, through
// which its controls are moved.
class VirtualController {
public:
    // SDL_AttachVirtualJoystick gives 0 on failure, and then no handle is opened. A failed open
    // leaves id_ set, so detach still detaches the device, and attached() reports false.
    explicit VirtualController(const SDL_VirtualJoystickDesc& desc) : id_(SDL_AttachVirtualJoystick(&desc)) {
        if (id_ != 0) {
            handle_ = SDL_OpenJoystick(id_);
        }
    }
    ~VirtualController() { detach(); }
    VirtualController(const VirtualController&) = delete;
    VirtualController& operator=(const VirtualController&) = delete;

    bool attached() const { return id_ != 0 && handle_ != nullptr; }
    SDL_JoystickID id() const { return id_; }
    SDL_Joystick* handle() const { return handle_; }

    // Closes the test's handle before detaching. Zeroing id_ makes a second call, such as the
    // destructor's after an explicit detach, do nothing.
    void detach() {
        if (id_ != 0) {
            if (handle_ != nullptr) {
                SDL_CloseJoystick(handle_);
                handle_ = nullptr;
            }
            SDL_DetachVirtualJoystick(id_);
            id_ = 0;
        }
    }

    // wait_for looks this key up in the router's catalogue, so it must match the descriptor key
    // the device is given there. The 33 chars hold SDL's 32 hex digits and the terminator.
    std::string key() const {
        std::array<char, 33> guid{};
        SDL_GUIDToString(SDL_GetJoystickGUIDForID(id_), guid.data(), static_cast<int>(guid.size()));
        return std::string("guid:") + guid.data();
    }

private:
    SDL_JoystickID id_ = 0;
    SDL_Joystick* handle_ = nullptr;
};

inline SDL_VirtualJoystickDesc virtual_desc(SDL_JoystickType type, Uint16 vendor, Uint16 product, const char* name) {
    SDL_VirtualJoystickDesc desc;
    // Zeroes the struct and sets the version SDL checks on attach, so any field not set below
    // stays zero.
    SDL_INIT_INTERFACE(&desc);
    desc.type = type;
    desc.vendor_id = vendor;
    desc.product_id = product;
    desc.name = name;
    return desc;
}

// An Xbox 360 style pad: the 15 standard buttons and all six axes.
inline SDL_VirtualJoystickDesc gamepad_desc(RumbleLog* rumble = nullptr) {
    SDL_VirtualJoystickDesc desc = virtual_desc(SDL_JOYSTICK_TYPE_GAMEPAD, 0x045e, 0x028e, "Virtual Pad");
    desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
    desc.nbuttons = 15;
    // Marks which declared controls exist: (1u << 15) - 1 sets bits 0 to 14, one per button; the
    // axis mask covers every gamepad axis the same way.
    desc.button_mask = (1u << 15) - 1;
    desc.axis_mask = (1u << SDL_GAMEPAD_AXIS_COUNT) - 1;
    // Without a log there is no Rumble callback, so the device has no motors to drive.
    if (rumble != nullptr) {
        desc.userdata = rumble;
        desc.Rumble = &RumbleLog::record;
    }
    return desc;
}

inline SDL_VirtualJoystickDesc joystick_desc(Uint16 buttons, Uint16 axes, Uint16 hats, Uint16 balls) {
    SDL_VirtualJoystickDesc desc = virtual_desc(SDL_JOYSTICK_TYPE_FLIGHT_STICK, 0x1234, 0x5678, "Virtual Stick");
    desc.nbuttons = buttons;
    desc.naxes = axes;
    desc.nhats = hats;
    desc.nballs = balls;
    return desc;
}

// A running provider over its own router.
class SdlVirtualControllerTest : public ::testing::Test {
protected:
    void SetUp() override { provider.emplace(router, orvane::host_input::SdlProviderOptions{}); }

    // The assignment inside the predicate keeps the last lookup. On timeout the check fails, but
    // an empty entry is still returned so the test can go on.
    orvane::host_input::DeviceCatalogEntry wait_for(const VirtualController& controller) {
        std::optional<orvane::host_input::DeviceCatalogEntry> entry;
        EXPECT_TRUE(pump_until(*provider, [&] { return (entry = catalogued(router, controller.key())).has_value(); }))
            << "waited 10 s for " << controller.key() << " to be catalogued";
        return entry.value_or(orvane::host_input::DeviceCatalogEntry{});
    }

    ::testing::AssertionResult wait_for_value(orvane::host_input::DeviceToken token,
                                              orvane::host_input::Element element, float value) {
        // An element the router has not set reads 0, so waiting for 0 succeeds even before the
        // device has reported anything.
        if (pump_until(*provider, [&] { return value_of(router, token, element) == value; })) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << "waited 10 s for element (kind " << static_cast<int>(element.kind) << ", index " << element.index
               << ", channel " << static_cast<int>(element.channel) << ") of device " << token << " to read " << value
               << "; it reads " << value_of(router, token, element);
    }

    orvane::host_input::SdlProviderStatus status() const { return provider->status(); }

    orvane::host_input::InputRouter router;
    std::optional<orvane::host_input::SdlInputProvider> provider;
};

}  // namespace tessera::test_support
