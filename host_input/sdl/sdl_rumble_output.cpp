// The force-feedback tick and the rumble output. Runs on the command thread,
// which alone keeps `rumble_states`; `rumble` may be called from any thread
// and serialises every SDL rumble call under output_mutex.

#include "host_input/core/clock.hpp"
#include "host_input/core/input_router.hpp"
#include "host_input/sdl/sdl_provider_impl.hpp"

#include <algorithm>
#include <cmath>

namespace orvane::host_input {

namespace {

// A level beyond what a motor can do would wrap in the 16-bit conversion, and
// one that is not a number has no conversion at all.
float motor_range(float level) { return std::isnan(level) ? 0.0f : std::clamp(level, 0.0f, 1.0f); }

}  // namespace

std::shared_ptr<SdlInputProvider::Impl::Device> SdlInputProvider::Impl::find_device_by_token(DeviceToken token) {
    std::lock_guard lock(state_mutex);
    for (const auto& [id, device] : devices) {
        if (device->token.load() == token) {
            return device;
        }
    }
    return nullptr;
}

std::string SdlInputProvider::Impl::rumble(DeviceToken token, int duration_ms, float low, float high) {
    std::lock_guard output_lock(output_mutex);
    if (stopping.load()) {
        return "Input provider stopped";
    }
    const std::shared_ptr<Device> device = find_device_by_token(token);
    if (!device) {
        return "Device connection is no longer present";
    }
    if (!device->descriptor.rumble) {
        return "Device does not advertise rumble";
    }
    if (!device->rumble(duration_ms, low, high)) {
        return std::string("SDL rumble failed: ") + SDL_GetError();
    }
    std::lock_guard lock(state_mutex);
    ++shared.rumble_sends;
    return {};
}

std::string SdlInputProvider::Impl::handle_rumble_request(const Request& request) {
    RumbleState& state = rumble_states[request.device_token];
    const bool wanted = rumble_wanted(request.low, request.high);
    if (wanted && state.stop_pending) {
        return "Waiting for the preceding vibration to stop";
    }
    std::string answer =
        rumble(request.device_token, request.duration_ms, motor_range(request.low), motor_range(request.high));
    if (!answer.empty()) {
        state.owe_stop(monotonic_now_ns());
    } else if (!wanted) {
        state = RumbleState{};
    }
    // A pulse asked for directly runs for its own duration and is not tracked.
    return answer;
}

void SdlInputProvider::Impl::update_force_feedback() {
    const std::uint64_t now = monotonic_now_ns();
    RumbleOutputs rumble_entries = router->rumble_outputs(now);
    const ForceOutputs force_entries = router->force_outputs(now);

    // A device that receives a steering force gets no rumble from the outputs.
    for (RumbleOutput& entry : rumble_entries) {
        const bool steered = std::any_of(force_entries.begin(), force_entries.end(), [&](const ForceOutput& force) {
            return force.device != 0 && force.device == entry.device;
        });
        if (steered) {
            entry = RumbleOutput{};
        }
    }
    const auto sender = [this](DeviceToken token) {
        return [this, token](int duration_ms, float low, float high) {
            std::string answer = rumble(token, duration_ms, low, high);
            if (!answer.empty()) {
                set_error(std::move(answer));
                return false;
            }
            return true;
        };
    };

    // Devices whose output ended are stopped; those that left are forgotten.
    for (auto it = rumble_states.begin(); it != rumble_states.end();) {
        const DeviceToken token = it->first;
        if (!find_device_by_token(token)) {
            it = rumble_states.erase(it);
            continue;
        }
        const bool held = std::any_of(rumble_entries.begin(), rumble_entries.end(), [&](const RumbleOutput& entry) {
            return entry.device == token && rumble_wanted(entry.low, entry.high);
        });
        if (!held) {
            it->second.stop(now, sender(token));
        }
        ++it;
    }

    update_steering(now);

    for (const RumbleOutput& entry : rumble_entries) {
        if (entry.device == 0 || !rumble_wanted(entry.low, entry.high)) {
            continue;
        }
        // A wheel whose steering effect plays or owes a stop keeps its device.
        const bool steering = std::any_of(wheel_drivers.begin(), wheel_drivers.end(), [&](const auto& wheel) {
            const WheelDriver& driver = *wheel.second;
            return driver.device->token.load() == entry.device &&
                   (driver.steering.active || driver.steering.stop_pending);
        });
        if (steering) {
            continue;
        }
        rumble_states[entry.device].drive(entry.low, entry.high, entry.generation, now, sender(entry.device));
    }
}

}  // namespace orvane::host_input
