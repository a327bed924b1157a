// The controller catalogue: opening, describing, registering and removing SDL
// devices. Runs on the event thread only, so only it changes `devices`.

#include "host_input/core/clock.hpp"
#include "host_input/core/input_router.hpp"
#include "host_input/sdl/sdl_provider_impl.hpp"

#include <memory>
#include <set>
#include <stdexcept>
#include <vector>

namespace orvane::host_input {

namespace {

struct SdlFree {
    void operator()(void* memory) const { SDL_free(memory); }
};

}  // namespace

std::shared_ptr<SdlInputProvider::Impl::Device> SdlInputProvider::Impl::find_device(SDL_JoystickID id) {
    std::lock_guard lock(state_mutex);
    const auto it = devices.find(id);
    return it == devices.end() ? nullptr : it->second;
}

// A device that fails before it enters `devices` is not remembered, so the
// next sync tries it again.
void SdlInputProvider::Impl::add_device(SDL_JoystickID id) {
    if (find_device(id)) {
        return;
    }
    if (!options.physical_devices && !SDL_IsJoystickVirtual(id)) {
        return;
    }
    auto device = std::make_shared<Device>(id);
    if (SDL_IsGamepad(id)) {
        device->gamepad = SDL_OpenGamepad(id);
        if (device->gamepad != nullptr) {
            device->joystick = SDL_GetGamepadJoystick(device->gamepad);
        }
    } else {
        device->joystick = SDL_OpenJoystick(id);
    }
    if (device->joystick == nullptr) {
        set_error(std::string("SDL open: ") + SDL_GetError());
        return;
    }

    // Taken before the state is read, not at registration: changes made
    // while the device is being attached are newer than its initial samples
    // and must still reach the router.
    device->opened_ns = SDL_GetTicksNS();
    SdlDeviceDescription description = describe_sdl_device(device->read_capabilities());
    if (description.descriptor.elements.empty()) {
        return;
    }
    device->descriptor = std::move(description.descriptor);

    attach_wheel(device);
    try {
        device->token = router->add_device(DeviceDescriptor(device->descriptor), description.initial.data(),
                                           description.initial.size());
        std::lock_guard lock(state_mutex);
        devices.emplace(id, device);
        ++shared.devices_added;
    } catch (...) {
        if (const DeviceToken token = device->token.load(); token != 0) {
            router->remove_device(token, monotonic_now_ns());
        }
        detach_wheel(device);
        throw;
    }
}

void SdlInputProvider::Impl::remove_device(SDL_JoystickID id) {
    std::shared_ptr<Device> device;
    {
        std::lock_guard lock(state_mutex);
        const auto it = devices.find(id);
        if (it == devices.end()) {
            return;
        }
        device = std::move(it->second);
        devices.erase(it);
        ++shared.devices_removed;
    }
    router->remove_device(device->token.load(), monotonic_now_ns());
    detach_wheel(device);
    // Silences a rumble that may still be playing.
    std::lock_guard output_lock(output_mutex);
    if (device->descriptor.rumble) {
        device->rumble(0, 0.0f, 0.0f);
    }
}

// One bad device is recorded and skipped; only a failing SDL list or a
// failing removal leaves here.
void SdlInputProvider::Impl::sync_devices() {
    int count = 0;
    const std::unique_ptr<SDL_JoystickID, SdlFree> listed(SDL_GetJoysticks(&count));
    if (!listed) {
        throw std::runtime_error(std::string("SDL enumeration: ") + SDL_GetError());
    }
    std::set<SDL_JoystickID> present;
    for (int i = 0; i < count; ++i) {
        const SDL_JoystickID id = listed.get()[i];
        present.insert(id);
        try {
            add_device(id);
        } catch (const std::exception& error) {
            set_error(error.what());
        }
    }
    std::vector<SDL_JoystickID> gone;
    {
        std::lock_guard lock(state_mutex);
        for (const auto& [id, device] : devices) {
            if (!present.contains(id)) {
                gone.push_back(id);
            }
        }
    }
    for (const SDL_JoystickID id : gone) {
        remove_device(id);
    }
}

}  // namespace orvane::host_input
