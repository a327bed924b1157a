#pragma once
// The provider's private state, shared by the files that implement its
// holder, its catalogue, its event thread and its command thread.

#include "host_input/core/element.hpp"
#include "host_input/sdl/constant_force_driver.hpp"
#include "host_input/sdl/rumble_state.hpp"
#include "host_input/sdl/sdl_compat.hpp"
#include "host_input/sdl/sdl_device_description.hpp"
#include "host_input/sdl/sdl_input_provider.hpp"
#include "host_input/sdl/steering_force_channel.hpp"

#include <SDL3/SDL.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

namespace orvane::host_input {

struct SdlInputProvider::Impl {
    // One open SDL device of the catalogue. Owns its SDL handles: the last
    // holder closes them.
    struct Device {
        explicit Device(SDL_JoystickID id) : id(id) {}
        ~Device();
        Device(const Device&) = delete;
        Device& operator=(const Device&) = delete;

        // Throws std::runtime_error when SDL cannot count the controls.
        SdlDeviceCapabilities read_capabilities() const;
        // Callers hold output_mutex, so SDL rumble calls never overlap.
        bool rumble(int duration_ms, float low, float high);

        SDL_JoystickID id = 0;
        SDL_Joystick* joystick = nullptr;  // a gamepad's own joystick is not opened separately
        SDL_Gamepad* gamepad = nullptr;
        std::atomic<DeviceToken> token{0};
        std::uint64_t opened_ns = 0;  // SDL ticks; earlier events are already in the initial state
        DeviceDescriptor descriptor;
    };

    // The steering force of one force-feedback joystick, through its SDL
    // haptic interface, which the first probe opens and the driver keeps
    // open for its life. Lives on the command thread.
    struct WheelDriver final : ConstantForceDriver {
        explicit WheelDriver(std::shared_ptr<Device> device);
        ~WheelDriver() override;
        WheelDriver(const WheelDriver&) = delete;
        WheelDriver& operator=(const WheelDriver&) = delete;

        // Ready and unsupported outcomes are kept for the driver's life; an
        // error is probed again after 2 s, or at once when `force` is set.
        WheelProbe probe(bool force);
        bool set_force(int duration_ms, float level) override;
        bool run() override;
        bool stop() override;

        // Ends the test and forgets its start; its level is kept.
        void clear_test();
        // Clears the test and stops its effect at once; a channel that
        // stopped, or had nothing to stop, starts afresh. False when the stop
        // failed, with SDL's error text set.
        bool end_test();
        // The running test may push on: same focus, kept alive, within its hold limit.
        bool test_holds(std::uint64_t focus_token, std::uint64_t now) const;
        bool hold_limit_reached(std::uint64_t now) const;

        struct HapticClose {
            void operator()(SDL_Haptic* haptic) const { SDL_CloseHaptic(haptic); }
        };

        std::shared_ptr<Device> device;  // keeps the joystick open while the haptic interface is
        std::unique_ptr<SDL_Haptic, HapticClose> haptic;
        SDL_HapticEffectID effect_id = -1;
        SteeringForceChannel steering;
        SteeringForceChannel* test_channel = &steering;
        std::uint64_t test_start_ns = 0;  // first press of the running test; 0 when none
        std::uint64_t test_token = 0;     // the menu-focus token the test belongs to
        std::uint64_t test_deadline_ns = 0;
        float test_level = 0.0f;
        bool test_active = false;
        std::optional<WheelProbe> probe_cache;
        std::uint64_t last_probe_ns = 0;
    };

    // A command for the command thread; its submitter waits on `result`
    // (empty text on success). The kind is the first that applies: a wheel
    // test, an attach or detach (`device` set), cancel-all, else rumble.
    struct Request {
        DeviceToken device_token = 0;  // rumble or wheel test
        float low = 0.0f;
        float high = 0.0f;
        int duration_ms = 0;
        std::promise<std::string> result;
        bool cancel_all = false;
        std::shared_ptr<Device> device;
        bool detach = false;
        int direction = 0;  // wheel test: 0 check, 1 push left, 2 push right, 3 release
        bool wheel_test = false;
        std::uint64_t focus_token = 0;
        std::shared_ptr<WheelProbe> reply;  // a wheel test's outcome
    };

    using RumbleState = orvane::host_input::RumbleState;

    Impl(InputRouter& router, SdlProviderOptions options) : router(&router), options(options) {}
    ~Impl();

    void start();
    void stop();
    void set_error(std::string text);

    // Command thread.
    void run_commands(std::stop_token stop);
    // Queues a request, waiting while the queue is full; the future holds
    // its answer.
    std::future<std::string> enqueue(Request request);
    void submit_wheel_request(const std::shared_ptr<Device>& device, bool detach);
    // Before registration, so the router sees the force-feedback flag the
    // command thread sets; and after removal.
    void attach_wheel(const std::shared_ptr<Device>& device) { submit_wheel_request(device, false); }
    void detach_wheel(const std::shared_ptr<Device>& device) { submit_wheel_request(device, true); }
    std::string handle_request(Request& request);
    std::string handle_wheel_request(const std::shared_ptr<Device>& device, bool detach);
    std::string handle_rumble_request(const Request& request);
    void update_force_feedback();
    void update_steering(std::uint64_t now);
    void run_wheel_test(Request& request);
    std::string cancel_force_feedback();
    // Any thread: takes output_mutex, then state_mutex briefly.
    std::string rumble(DeviceToken token, int duration_ms, float low, float high);
    std::shared_ptr<Device> find_device_by_token(DeviceToken token);

    // Event thread.
    void run_events(std::stop_token stop);
    bool drain_events(Uint32 first, Uint32 last);
    void handle_event(const SDL_Event& event);
    void submit_element(const Device& device, Element element, float value);
    void submit_batch(const Device& device, const ElementSample* samples, std::size_t count);

    // Catalogue, on the event thread.
    std::shared_ptr<Device> find_device(SDL_JoystickID id);
    void add_device(SDL_JoystickID id);
    void remove_device(SDL_JoystickID id);
    void sync_devices();

    InputRouter* router;
    SdlProviderOptions options;
    std::mutex state_mutex;
    std::mutex output_mutex;
    std::mutex stop_mutex;
    std::mutex queue_mutex;
    std::condition_variable request_available;
    std::condition_variable request_space;
    std::deque<Request> requests;
    std::map<SDL_JoystickID, std::shared_ptr<Device>> devices;
    std::jthread event_thread;
    std::jthread command_thread;
    std::atomic<bool> stopping{false};
    SdlProviderStatus shared;  // counters, running and last_error, under state_mutex
    bool sdl_initialised = false;
    bool owns_sdl_input = false;
    std::map<DeviceToken, RumbleState> rumble_states;
    std::map<SDL_JoystickID, std::unique_ptr<WheelDriver>> wheel_drivers;
};

namespace detail {

// Lets the provider's tests queue the requests that no operation of the
// service sends, and look at the command thread's state once it has ended.
struct SdlProviderAccess {
    static SdlInputProvider::Impl& of(SdlInputProvider& provider) { return *provider.impl_; }
};

}  // namespace detail

}  // namespace orvane::host_input
