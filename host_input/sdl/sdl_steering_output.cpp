// The steering force of every wheel, once per command-thread turn: from the
// router's force outputs, or from a running wheel test. Command thread only.

#include "host_input/core/input_router.hpp"
#include "host_input/sdl/sdl_provider_impl.hpp"

#include <algorithm>

namespace orvane::host_input {

namespace {

bool failed_or_held_back(StopStep step) { return step == StopStep::held_back || step == StopStep::failed; }

}  // namespace

void SdlInputProvider::Impl::update_steering(std::uint64_t now) {
    const ForceOutputs forces = router->force_outputs(now);
    for (auto& [id, wheel] : wheel_drivers) {
        WheelDriver& driver = *wheel;
        const DeviceToken token = driver.device->token.load();

        // A rumble that plays or owes a stop has the device: the steering
        // effect yields quietly and tries again next turn.
        if (const auto state = rumble_states.find(token);
            state != rumble_states.end() && (state->second.active || state->second.stop_pending)) {
            driver.steering.stop_step(now);
            continue;
        }

        if (driver.test_active) {
            const std::uint64_t focus = router->menu_focus_token();
            if (driver.test_holds(focus, now)) {
                if (!driver.test_channel->apply(focus, now, driver.test_level)) {
                    set_error(SDL_GetError());
                }
            } else {
                driver.test_active = false;
                if (failed_or_held_back(driver.test_channel->stop_step(now))) {
                    set_error(SDL_GetError());
                }
            }
            continue;
        }

        const auto force = std::find_if(forces.begin(), forces.end(), [&](const ForceOutput& entry) {
            return entry.device != 0 && entry.device == token;
        });
        const bool ok = force != forces.end() ? driver.steering.apply(force->generation, now, force->force)
                                              : !failed_or_held_back(driver.steering.stop_step(now));
        if (!ok) {
            set_error(std::string("SDL force feedback: ") + SDL_GetError());
        }
    }
}

}  // namespace orvane::host_input
