// Threads of the SDL provider:
// - main thread: construction (start), pump_platform_events, status, stop and
//   destruction;
// - command thread (run_commands): the request queue, the devices' wheel
//   drivers and the force-feedback tick;
// - event thread (run_events): the controller catalogue, SDL joystick updates,
//   event drains and the router submissions.
// Mutexes, in lock order:
// - stop_mutex: held for the whole of stop;
// - queue_mutex: requests and the command thread's stop request; nothing else
//   is locked while it is held;
// - output_mutex: every SDL rumble call; taken before state_mutex;
// - state_mutex: devices, the status counters, running and last_error; held
//   only for short copies and updates, never around SDL or router calls.
// wheel_drivers belongs to the command thread alone.

#include "host_input/sdl/sdl_input_provider.hpp"

#include "host_input/sdl/sdl_provider_impl.hpp"

#include <stdexcept>
#include <utility>

namespace orvane::host_input {

namespace {

// SDL's input subsystems exist once per process; one provider owns them.
std::atomic<bool> sdl_input_owner{false};

constexpr SDL_InitFlags sdl_input_subsystems = SDL_INIT_JOYSTICK | SDL_INIT_HAPTIC | SDL_INIT_GAMEPAD;

}  // namespace

SdlInputProvider::SdlInputProvider(InputRouter& router, SdlProviderOptions options)
    : impl_(std::make_unique<Impl>(router, options)) {
    impl_->start();
}

SdlInputProvider::~SdlInputProvider() = default;

void SdlInputProvider::stop() { impl_->stop(); }

void SdlInputProvider::pump_platform_events() {
    if (!SDL_IsMainThread()) {
        throw std::runtime_error("SDL platform events require the host entry/main thread");
    }
    if (!impl_->sdl_initialised || impl_->stopping.load()) {
        return;
    }
    SDL_PumpEvents();
    std::lock_guard lock(impl_->state_mutex);
    ++impl_->shared.platform_pumps;
}

SdlProviderStatus SdlInputProvider::status() const {
    std::lock_guard lock(impl_->state_mutex);
    return impl_->shared;
}

void SdlInputProvider::Impl::start() {
    if (sdl_input_owner.exchange(true)) {
        throw std::runtime_error("SDL input already has an owner");
    }
    owns_sdl_input = true;
    if (!SDL_IsMainThread()) {
        throw std::runtime_error("SDL input initialization requires the host entry/main thread");
    }
    if (SDL_WasInit(SDL_INIT_JOYSTICK) != 0) {
        throw std::runtime_error("SDL joystick events are already owned outside this input service");
    }
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // SDL would turn SIGINT and SIGTERM into a quit event that nothing here
    // reads, and the service would no longer end on them.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Opening some pads (an Xbox 360 pad among them) makes SDL start and
    // quit its sensor subsystem on the event thread; the main thread's pump
    // would meanwhile lock the sensor mutex that this quit destroys.
    SDL_SetHint(SDL_HINT_AUTO_UPDATE_SENSORS, "0");
    if (!SDL_InitSubSystem(sdl_input_subsystems)) {
        throw std::runtime_error(std::string("SDL input initialization: ") + SDL_GetError());
    }
    sdl_initialised = true;
    {
        std::lock_guard lock(state_mutex);
        shared.running = true;
    }
    command_thread = std::jthread([this](std::stop_token stop) { run_commands(std::move(stop)); });
    event_thread = std::jthread([this](std::stop_token stop) { run_events(std::move(stop)); });
}

// The event thread goes first: its device removals wait for the command
// thread to serve their detach requests.
void SdlInputProvider::Impl::stop() {
    std::lock_guard stop_lock(stop_mutex);
    {
        std::lock_guard lock(queue_mutex);
        stopping.exchange(true);
    }
    request_space.notify_all();
    if (event_thread.joinable()) {
        event_thread.request_stop();
        event_thread.join();
    }
    {
        std::lock_guard lock(queue_mutex);
        command_thread.request_stop();
    }
    request_available.notify_all();
    if (command_thread.joinable()) {
        command_thread.join();
    }
}

SdlInputProvider::Impl::~Impl() {
    stop();
    if (sdl_initialised) {
        SDL_QuitSubSystem(sdl_input_subsystems);
    }
    if (owns_sdl_input) {
        sdl_input_owner.store(false);
    }
}

void SdlInputProvider::Impl::set_error(std::string text) {
    std::lock_guard lock(state_mutex);
    shared.last_error = std::move(text);
}

}  // namespace orvane::host_input
