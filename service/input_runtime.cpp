#include "service/input_runtime.hpp"

#include <mutex>
#include <stdexcept>

#include "host_input/core/session_host.hpp"
#include "host_input/keyboard/keyboard_input_provider.hpp"
#include "host_input/midi/midi_input_provider.hpp"
#include "host_input/pointer/pointer_input_provider.hpp"
#include "service/setup_categories.hpp"
#include "service/window_pointers.hpp"

namespace tessera::setup {

namespace hi = orvane::host_input;

InputRuntimeOptions runtime_options_for_category(std::string_view category) {
    InputRuntimeOptions options;
    if (const SetupCategory* row = find_setup_category(category)) {
        for (const SetupProvider provider : row->providers) {
            switch (provider) {
            case SetupProvider::keyboard:
                options.keyboard = true;
                break;
            case SetupProvider::controller:
                options.controller = true;
                break;
            case SetupProvider::pointer:
                options.pointer = true;
                break;
            case SetupProvider::midi:
                options.midi = true;
                break;
            }
        }
    }
    options.keyboard_options.evdev = true;
    options.keyboard_options.xinput2 = true;
    options.sdl_options.physical_devices = true;
    options.midi_options.hardware_ports = true;
    options.midi_options.software_ports = true;
    options.pointer_options.evdev = true;
    options.pointer_options.xinput2 = true;
    return options;
}

// Declaration order is teardown order in reverse: the session, then the
// providers (MIDI, pointer, keyboard, SDL), then the host with its router.
struct InputRuntime::Impl {
    hi::SessionHost host;
    std::unique_ptr<hi::SdlInputProvider> sdl;
    std::unique_ptr<hi::KeyboardInputProvider> keyboard;
    std::unique_ptr<hi::PointerInputProvider> pointer;
    std::unique_ptr<hi::MidiInputProvider> midi;
    std::shared_ptr<hi::InputSession> session;
    std::mutex mutex;
    bool closed = false;
    std::vector<hi::DeviceToken> window_pointers;
};

InputRuntime::InputRuntime() : impl_(std::make_unique<Impl>()) {}

std::unique_ptr<InputRuntime> InputRuntime::create(InputRuntimeOptions&& options) {
    // A throwing provider unwinds what exists through Impl's member order.
    std::unique_ptr<InputRuntime> runtime(new InputRuntime());
    Impl& impl = *runtime->impl_;
    if (options.controller) {
        impl.sdl = std::make_unique<hi::SdlInputProvider>(impl.host.router(), options.sdl_options);
    }
    if (options.keyboard) {
        impl.keyboard = std::make_unique<hi::KeyboardInputProvider>(impl.host.router(), options.keyboard_options);
    }
    if (options.pointer) {
        impl.pointer = std::make_unique<hi::PointerInputProvider>(impl.host.router(), options.pointer_options);
    }
    if (options.midi) {
        impl.midi = std::make_unique<hi::MidiInputProvider>(impl.host.router(), options.midi_options);
    }
    return runtime;
}

InputRuntime::~InputRuntime() { close(); }

std::shared_ptr<hi::InputSession> InputRuntime::begin_session(hi::InputProfile&& profile,
                                                              std::vector<hi::InputAction>&& actions) {
    Impl& impl = *impl_;
    std::lock_guard lock(impl.mutex);
    if (impl.closed || impl.session) {
        throw std::runtime_error("Input runtime is closed or busy; end the current session first");
    }
    const std::vector<hi::DeviceRole> roles = profile.roles;
    impl.session = impl.host.open(std::move(profile), std::move(actions));
    hi::InputRouter& router = impl.host.router();
    try {
        add_window_pointers(router, roles, impl.window_pointers);
    } catch (...) {
        impl.session->release();
        impl.session.reset();
        remove_window_pointers(router, impl.window_pointers);
        throw;
    }
    return impl.session;
}

void InputRuntime::close() {
    Impl& impl = *impl_;
    std::lock_guard lock(impl.mutex);
    if (impl.closed) {
        return;
    }
    impl.closed = true;
    impl.host.close();
    impl.session.reset();
    if (impl.keyboard) {
        impl.keyboard->stop();
    }
    if (impl.pointer) {
        impl.pointer->stop();
    }
    if (impl.midi) {
        impl.midi->stop();
    }
    if (impl.sdl) {
        impl.sdl->stop();
    }
}

ProviderStatusReport InputRuntime::provider_status() {
    Impl& impl = *impl_;
    std::lock_guard lock(impl.mutex);
    ProviderStatusReport report;
    if (impl.sdl) {
        report.controller = impl.sdl->status();
    }
    if (impl.keyboard) {
        report.keyboard = impl.keyboard->status();
    }
    if (impl.midi) {
        report.midi = impl.midi->status();
    }
    if (impl.pointer) {
        report.pointer = impl.pointer->status();
    }
    return report;
}

std::vector<hi::MidiKeyStatus> InputRuntime::midi_ports() {
    Impl& impl = *impl_;
    std::lock_guard lock(impl.mutex);
    return impl.midi ? impl.midi->ports() : std::vector<hi::MidiKeyStatus>{};
}

void InputRuntime::select_midi_ports(const std::shared_ptr<hi::InputSession>& session,
                                     std::vector<std::string>&& keys, std::uint64_t revision) {
    Impl& impl = *impl_;
    std::lock_guard lock(impl.mutex);
    if (impl.closed || !session || session != impl.session || !session->is_active() || !impl.midi) {
        throw std::runtime_error("MIDI selection requires the current session and provider");
    }
    const hi::SessionSnapshot snapshot = session->snapshot();
    if (!snapshot.active || snapshot.revision != revision || !snapshot.focused || !snapshot.menu) {
        throw std::runtime_error("MIDI selection requires the current configuration in the focused menu");
    }
    impl.midi->select_ports(std::move(keys));
}

void InputRuntime::pump_platform_events() {
    if (impl_->sdl) {
        impl_->sdl->pump_platform_events();
    }
}

hi::InputRouter& InputRuntime::router() { return impl_->host.router(); }

}  // namespace tessera::setup
