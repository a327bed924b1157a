#pragma once
// The provider's private state, shared by the files that implement its
// holder, its catalogue, its event thread and its command thread.

#include "host_input/core/element.hpp"
#include "host_input/sdl/sdl_device_description.hpp"
#include "host_input/sdl/sdl_input_provider.hpp"

#include <SDL3/SDL.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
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

    // A force-feedback capable device while the command thread serves it.
    struct WheelDriver {
        explicit WheelDriver(std::shared_ptr<Device> device) : device(std::move(device)) {}
        std::shared_ptr<Device> device;
    };

    // A command for the command thread; its submitter waits on `result`
    // (empty text on success).
    struct Request {
        std::promise<std::string> result;
        std::shared_ptr<Device> device;
        bool detach = false;
    };

    Impl(InputRouter& router, SdlProviderOptions options) : router(&router), options(options) {}
    ~Impl();

    void start();
    void stop();
    void set_error(std::string text);

    // Command thread.
    void run_commands(std::stop_token stop);
    void submit_wheel_request(const std::shared_ptr<Device>& device, bool detach);
    // Before registration, so the router sees the force-feedback flag the
    // command thread sets; and after removal.
    void attach_wheel(const std::shared_ptr<Device>& device) { submit_wheel_request(device, false); }
    void detach_wheel(const std::shared_ptr<Device>& device) { submit_wheel_request(device, true); }
    std::string handle_wheel_request(const std::shared_ptr<Device>& device, bool detach);
    void update_force_feedback();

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
    std::map<SDL_JoystickID, std::unique_ptr<WheelDriver>> wheel_drivers;
};

}  // namespace orvane::host_input
