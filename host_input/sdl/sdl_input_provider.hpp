#pragma once
// The controller and wheel provider: the one owner of SDL3's joystick,
// gamepad and haptic subsystems in the process, feeding the router from an
// event thread and a command thread that it starts on construction.

#include <cstdint>
#include <memory>
#include <string>

namespace orvane::host_input {

class InputRouter;

namespace detail {
struct SdlProviderAccess;
}

struct SdlProviderOptions {
    // false admits SDL's virtual joysticks only.
    bool physical_devices = true;
};

struct SdlProviderStatus {
    std::uint64_t events = 0;  // element values handed to the router
    std::uint64_t accepted = 0;
    std::uint64_t refused = 0;
    std::uint64_t devices_added = 0;
    std::uint64_t devices_removed = 0;
    std::uint64_t backlog_overflows = 0;  // event drains cut off at their batch limit
    std::uint64_t max_loop_gap_ns = 0;    // between the starts of two event-loop passes
    std::uint64_t rumble_sends = 0;
    std::uint64_t platform_pumps = 0;
    bool running = false;  // started, and the event thread has not ended
    std::string last_error;
};

class SdlInputProvider {
public:
    // Main thread only. Throws std::runtime_error when another provider owns
    // SDL input, when SDL's joystick subsystem is already in use elsewhere in
    // the process, or when SDL cannot start.
    SdlInputProvider(InputRouter& router, SdlProviderOptions options);
    ~SdlInputProvider();

    SdlInputProvider(const SdlInputProvider&) = delete;
    SdlInputProvider& operator=(const SdlInputProvider&) = delete;

    // Joins both threads; the router keeps none of this provider's devices.
    void stop();
    // SDL reads device input through events that only the main thread may pump.
    void pump_platform_events();
    SdlProviderStatus status() const;

    struct Impl;

private:
    friend struct detail::SdlProviderAccess;

    std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::host_input
