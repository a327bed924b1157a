// The wheel test, a weak steering force that stays on while its request is
// repeated, and cancel-all, which silences every motor and effect. Both are
// command-queue requests served on the command thread between ticks.

#include "host_input/core/clock.hpp"
#include "host_input/core/input_router.hpp"
#include "host_input/sdl/sdl_provider_impl.hpp"

#include <stdexcept>
#include <vector>

namespace orvane::host_input {

namespace {

constexpr int direction_check = 0;
constexpr int direction_left = 1;
constexpr int direction_release = 3;
// A tenth of full scale: felt, but gentle enough for a wheel nobody holds.
constexpr float test_force = 0.1f;
// The caller repeats its request more often than this while the button is held.
constexpr std::uint64_t test_keep_alive_ns = 150'000'000;

}  // namespace

void SdlInputProvider::Impl::run_wheel_test(Request& request) {
    WheelProbe unread;
    WheelProbe& reply = request.reply ? *request.reply : unread;
    if (router->menu_focus_token() != request.focus_token) {
        throw std::runtime_error("Wheel setup focus or configuration changed");
    }
    WheelDriver* wheel = nullptr;
    for (auto& [id, driver] : wheel_drivers) {
        if (driver->device->token.load() == request.device_token) {
            wheel = driver.get();
            break;
        }
    }
    if (wheel == nullptr) {
        reply = {wheel_probe_unsupported, 0, "Device has no force feedback interface"};
        return;
    }
    SteeringForceChannel& channel = *wheel->test_channel;

    if (request.direction == direction_release) {
        if (!wheel->end_test()) {
            reply = {wheel_probe_error, 0, SDL_GetError()};
        } else {
            reply = wheel->probe_cache.value_or(WheelProbe{wheel_probe_error, 0, "Check this device before testing"});
        }
        return;
    }
    if (const auto state = rumble_states.find(request.device_token);
        state != rumble_states.end() && (state->second.active || state->second.stop_pending)) {
        reply = {wheel_probe_error, 0, "Waiting for the preceding vibration to stop"};
        return;
    }

    // One wheel is tested at a time.
    for (auto& [id, other] : wheel_drivers) {
        if (other.get() == wheel || !other->test_active) {
            continue;
        }
        if (!other->end_test()) {
            reply = {wheel_probe_error, 0, "Cannot stop the preceding wheel test"};
            return;
        }
    }

    reply = wheel->probe(request.direction == direction_check);
    if (reply.status != wheel_probe_ready) {
        wheel->end_test();
        return;
    }
    if (request.direction == direction_check) {
        if (!wheel->end_test()) {
            reply = {wheel_probe_error, 0, SDL_GetError()};
        }
        return;
    }

    const auto run_test = [&] {
        SDL_ClearError();
        const std::uint64_t now = monotonic_now_ns();
        const float level = request.direction == direction_left ? -test_force : test_force;
        if (request.focus_token == 0) {
            return false;
        }
        // The same press repeated continues its test; the hold limit counts
        // from the first press.
        if (wheel->test_start_ns != 0 && wheel->test_token == request.focus_token && wheel->test_level == level) {
            if (wheel->hold_limit_reached(now)) {
                return false;
            }
        } else if (!wheel->end_test()) {
            return false;
        } else {
            wheel->test_start_ns = now;
            wheel->test_token = request.focus_token;
            wheel->test_level = level;
        }
        wheel->test_deadline_ns = now + test_keep_alive_ns;
        wheel->test_active = true;
        const std::uint64_t later = monotonic_now_ns();
        if (wheel->test_holds(request.focus_token, later)) {
            return channel.apply(request.focus_token, later, wheel->test_level);
        }
        wheel->test_active = false;
        const StopStep step = channel.stop_step(later);
        return step == StopStep::nothing || step == StopStep::stopped;
    };
    if (!run_test()) {
        const std::string sdl_error = SDL_GetError();
        reply = {wheel_probe_error, 0,
                 sdl_error.empty() ? "Wheel test reached its hold limit; release the button and retry" : sdl_error};
        wheel->probe_cache = reply;
    }
}

std::string SdlInputProvider::Impl::cancel_force_feedback() {
    std::lock_guard output_lock(output_mutex);
    if (stopping.load()) {
        return "Input provider stopped";
    }
    std::vector<std::shared_ptr<Device>> rumbling;
    {
        std::lock_guard lock(state_mutex);
        for (const auto& [id, device] : devices) {
            if (device->descriptor.rumble) {
                rumbling.push_back(device);
            }
        }
    }
    std::string first_error;
    for (const std::shared_ptr<Device>& device : rumbling) {
        // Straight to the device, so the send counter stays as it was.
        const bool stopped = device->rumble(0, 0.0f, 0.0f);
        RumbleState& state = rumble_states[device->token.load()];
        if (stopped) {
            state = RumbleState{};
            continue;
        }
        state.owe_stop(monotonic_now_ns());
        if (first_error.empty()) {
            first_error = std::string("SDL rumble cancellation failed: ") + SDL_GetError();
        }
    }
    for (auto& [id, wheel] : wheel_drivers) {
        if (!wheel->end_test() && first_error.empty()) {
            first_error = "SDL force feedback cancellation failed";
        }
    }
    return first_error;
}

}  // namespace orvane::host_input
