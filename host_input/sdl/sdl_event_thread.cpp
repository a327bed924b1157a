// The event thread: keeps the catalogue in step with SDL, drains SDL's
// joystick and gamepad events and hands their values to the router. It ends
// on stop or on the first error that escapes its loop, taking every device
// out of the router on its way out.

#include "host_input/core/clock.hpp"
#include "host_input/core/input_router.hpp"
#include "host_input/sdl/sdl_event_translation.hpp"
#include "host_input/sdl/sdl_provider_impl.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <vector>

namespace orvane::host_input {

namespace {

constexpr std::uint64_t sync_interval_ns = 250'000'000;
constexpr std::uint64_t idle_delay_ns = 1'000'000;
constexpr int drain_batches = 32;

}  // namespace

void SdlInputProvider::Impl::run_events(std::stop_token stop) {
    try {
        sync_devices();
        std::uint64_t previous_start = monotonic_now_ns();
        std::uint64_t next_sync = previous_start;
        while (!stop.stop_requested()) {
            const std::uint64_t now = monotonic_now_ns();
            {
                std::lock_guard lock(state_mutex);
                shared.max_loop_gap_ns = std::max(shared.max_loop_gap_ns, now - previous_start);
            }
            if (now >= next_sync) {
                sync_devices();
                next_sync = now + sync_interval_ns;
            }
            SDL_UpdateJoysticks();
            // One range for joystick and gamepad events keeps them in SDL's order.
            const bool backlog = drain_events(SDL_EVENT_JOYSTICK_AXIS_MOTION, SDL_EVENT_GAMEPAD_STEAM_HANDLE_UPDATED);
            router->advance(monotonic_now_ns());
            if (!backlog) {
                SDL_DelayNS(idle_delay_ns);
            }
            previous_start = now;
        }
    } catch (const std::exception& error) {
        set_error(error.what());
    }

    std::vector<SDL_JoystickID> ids;
    {
        std::lock_guard lock(state_mutex);
        for (const auto& [id, device] : devices) {
            ids.push_back(id);
        }
    }
    // A failed removal must not keep the others in the router, nor end the
    // process through an exception leaving the thread.
    for (const SDL_JoystickID id : ids) {
        try {
            remove_device(id);
        } catch (const std::exception& error) {
            set_error(error.what());
        }
    }
    {
        std::lock_guard lock(state_mutex);
        shared.running = false;
    }
    SDL_CleanupTLS();
}

bool SdlInputProvider::Impl::drain_events(Uint32 first, Uint32 last) {
    // Left unfilled: only the records SDL_PeepEvents writes are read, and an
    // idle thread would otherwise clear 16 KiB a thousand times a second.
    std::array<SDL_Event, 128> buffer;
    for (int batch = 0; batch < drain_batches; ++batch) {
        const int n = SDL_PeepEvents(buffer.data(), static_cast<int>(buffer.size()), SDL_GETEVENT, first, last);
        if (n < 0) {
            throw std::runtime_error(std::string("SDL events: ") + SDL_GetError());
        }
        if (n == 0) {
            return false;
        }
        for (int i = 0; i < n; ++i) {
            handle_event(buffer[static_cast<std::size_t>(i)]);
        }
    }
    std::lock_guard lock(state_mutex);
    ++shared.backlog_overflows;
    return true;
}

void SdlInputProvider::Impl::handle_event(const SDL_Event& event) {
    switch (event.type) {
        case SDL_EVENT_JOYSTICK_ADDED:
        case SDL_EVENT_GAMEPAD_ADDED:
            sync_devices();
            return;
        case SDL_EVENT_JOYSTICK_REMOVED:
            remove_device(event.jdevice.which);
            return;
        case SDL_EVENT_GAMEPAD_REMOVED:
            remove_device(event.gdevice.which);
            return;
        case SDL_EVENT_GAMEPAD_REMAPPED:
            // Comes back under a new token with its new mapping. One that
            // cannot is one bad device, as in a sync: recorded, retried by
            // the next sync, and no reason to drop the other controllers.
            remove_device(event.gdevice.which);
            try {
                add_device(event.gdevice.which);
            } catch (const std::exception& error) {
                set_error(error.what());
            }
            return;
        default:
            break;
    }
    // Every joystick and gamepad event starts with the same fields.
    const std::shared_ptr<Device> device = find_device(event.jdevice.which);
    if (!device) {
        return;
    }
    const SdlElementChange change = translate_sdl_event(event, device->gamepad != nullptr, device->opened_ns);
    if (change.batch) {
        submit_batch(*device, change.samples.data(), change.count);
        return;
    }
    for (std::size_t i = 0; i < change.count; ++i) {
        submit_element(*device, change.samples[i].element, change.samples[i].value);
    }
}

void SdlInputProvider::Impl::submit_element(const Device& device, Element element, float value) {
    const bool accepted = router->submit(InputEvent{device.token.load(), element, value, monotonic_now_ns()});
    std::lock_guard lock(state_mutex);
    ++shared.events;
    ++(accepted ? shared.accepted : shared.refused);
}

void SdlInputProvider::Impl::submit_batch(const Device& device, const ElementSample* samples, std::size_t count) {
    const bool accepted = router->submit_batch(device.token.load(), samples, count, monotonic_now_ns());
    std::lock_guard lock(state_mutex);
    shared.events += count;
    (accepted ? shared.accepted : shared.refused) += count;
}

}  // namespace orvane::host_input
