// A wheel's constant steering force through SDL's haptic interface. Runs on
// the command thread only; no router here.

#include "host_input/core/clock.hpp"
#include "host_input/sdl/sdl_provider_impl.hpp"

#include <cmath>

namespace orvane::host_input {

namespace {

// An unsupported or ready outcome holds for the driver's life; an error is
// probed again once this much time has passed.
constexpr std::uint64_t probe_error_interval_ns = 2'000'000'000;
constexpr int probe_length_ms = 80;
// A wheel test pushes for at most this long from its first press.
constexpr std::uint64_t test_hold_limit_ns = 2'000'000'000;

// A constant force along the steering axis and nothing else: no delay,
// envelope or trigger button.
SDL_HapticEffect steering_effect(int duration_ms, Sint16 level) {
    SDL_HapticEffect effect{};
    effect.type = static_cast<SDL_HapticEffectType>(SDL_HAPTIC_CONSTANT);
    effect.constant.direction.type = static_cast<SDL_HapticDirectionType>(SDL_HAPTIC_STEERING_AXIS);
    effect.constant.length = static_cast<Uint32>(duration_ms);
    effect.constant.level = level;
    return effect;
}

}  // namespace

SdlInputProvider::Impl::WheelDriver::WheelDriver(std::shared_ptr<Device> device) : device(std::move(device)) {
    steering.driver = this;
}

// The haptic interface closes before the joystick it was opened from.
SdlInputProvider::Impl::WheelDriver::~WheelDriver() {
    stop();
    if (effect_id >= 0) {
        SDL_DestroyHapticEffect(haptic.get(), effect_id);
    }
    haptic.reset();
}

void SdlInputProvider::Impl::WheelDriver::clear_test() {
    test_active = false;
    test_deadline_ns = 0;
    test_start_ns = 0;
    test_token = 0;
}

bool SdlInputProvider::Impl::WheelDriver::end_test() {
    clear_test();
    if (test_channel->stop_now() == StopStep::failed) {
        return false;
    }
    test_channel->reset();
    return true;
}

bool SdlInputProvider::Impl::WheelDriver::hold_limit_reached(std::uint64_t now) const {
    return !within(now, test_start_ns, test_hold_limit_ns);
}

bool SdlInputProvider::Impl::WheelDriver::test_holds(std::uint64_t focus_token, std::uint64_t now) const {
    return focus_token != 0 && focus_token == test_token && now < test_deadline_ns && !hold_limit_reached(now);
}

WheelProbe SdlInputProvider::Impl::WheelDriver::probe(bool force) {
    const std::uint64_t now = monotonic_now_ns();
    if (!force && probe_cache &&
        (probe_cache->status != wheel_probe_error || within(now, last_probe_ns, probe_error_interval_ns))) {
        return *probe_cache;
    }
    last_probe_ns = now;
    WheelProbe outcome;
    if (!haptic) {
        haptic.reset(SDL_OpenHapticFromJoystick(device->joystick));
    }
    if (!haptic) {
        outcome = {wheel_probe_error, 0, SDL_GetError()};
    } else if (const int axes = SDL_GetNumHapticAxes(haptic.get()); axes < 0) {
        outcome = {wheel_probe_error, 0, SDL_GetError()};
    } else {
        SDL_HapticEffect effect = steering_effect(probe_length_ms, 0);
        const bool constant = (SDL_GetHapticFeatures(haptic.get()) & SDL_HAPTIC_CONSTANT) != 0;
        if (axes != 0 && constant && SDL_HapticEffectSupported(haptic.get(), &effect)) {
            outcome = {wheel_probe_ready, axes, ""};
        } else {
            outcome = {wheel_probe_unsupported, axes, "Selected device does not support constant steering force"};
        }
    }
    probe_cache = outcome;
    return outcome;
}

// A positive level pushes the wheel the way SDL's negative steering level
// does, hence the sign change.
bool SdlInputProvider::Impl::WheelDriver::set_force(int duration_ms, float level) {
    const WheelProbe ready = probe(false);
    if (ready.status != wheel_probe_ready) {
        SDL_SetError("%s", ready.message.c_str());
        return false;
    }
    SDL_HapticEffect effect = steering_effect(duration_ms, static_cast<Sint16>(std::lroundf(level * -32767.0f)));
    if (effect_id < 0) {
        effect_id = SDL_CreateHapticEffect(haptic.get(), &effect);
        return effect_id >= 0;
    }
    return SDL_UpdateHapticEffect(haptic.get(), effect_id, &effect);
}

bool SdlInputProvider::Impl::WheelDriver::run() { return SDL_RunHapticEffect(haptic.get(), effect_id, 1); }

bool SdlInputProvider::Impl::WheelDriver::stop() {
    return effect_id < 0 || SDL_StopHapticEffect(haptic.get(), effect_id);
}

}  // namespace orvane::host_input
