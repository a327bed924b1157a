// Builds, runs and tears down one setup's input machinery.
//
// Threads: every function runs on the main thread; the providers run their
// own threads and reach only the router, never the runtime. `mutex` guards
// Impl's members in every operation but pump_platform_events, and is taken
// before the session layer's locks.

#include "service/input_runtime.hpp"

#include <cstddef>
#include <mutex>
#include <stdexcept>
#include <type_traits>

#include "host_input/core/session_host.hpp"
#include "host_input/keyboard/keyboard_input_provider.hpp"
#include "host_input/midi/midi_input_provider.hpp"
#include "host_input/pointer/pointer_input_provider.hpp"
#include "service/window_pointers.hpp"

namespace tessera::setup {

namespace hi = orvane::host_input;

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

namespace {

using Impl = InputRuntime::Impl;

// One provider: how "open" asks for it, how the runtime starts, stops and
// reports it, and what "catalog" shows of it.
struct ProviderRow {
    SetupProvider provider;
    // The id "catalog" reports it under.
    const char* id;
    // The flag of the options that asks for it.
    bool InputRuntimeOptions::*wanted;
    // Sets its options record as "open" gives it.
    void (*set_open_options)(InputRuntimeOptions& options);
    // It stops after every provider without this flag.
    bool stops_last;
    void (*start)(Impl& impl, const InputRuntimeOptions& options);
    // Stop and report do nothing for a provider that was not started.
    void (*stop)(Impl& impl);
    void (*report)(const Impl& impl, ProviderStatusReport& report);
    bool (*running)(const ProviderStatusReport& report);
    // The status text that "catalog" shows as its error.
    const std::string& (*error)(const ProviderStatusReport& report);
};

// A row over the provider's holder in Impl, its options record, its member
// of the report and the text of its status shown as the error.
template <auto holder, auto options, auto status, auto error>
constexpr ProviderRow provider_row(SetupProvider provider, const char* id, bool InputRuntimeOptions::*wanted,
                                   void (*set_open_options)(InputRuntimeOptions&), bool stops_last = false) {
    return {
        provider,
        id,
        wanted,
        set_open_options,
        stops_last,
        [](Impl& impl, const InputRuntimeOptions& given) {
            using Provider = typename std::remove_reference_t<decltype(impl.*holder)>::element_type;
            impl.*holder = std::make_unique<Provider>(impl.host.router(), given.*options);
        },
        [](Impl& impl) {
            if (impl.*holder) {
                (impl.*holder)->stop();
            }
        },
        [](const Impl& impl, ProviderStatusReport& report) {
            if (impl.*holder) {
                report.*status = (impl.*holder)->status();
            }
        },
        [](const ProviderStatusReport& report) { return (report.*status).running; },
        [](const ProviderStatusReport& report) -> const std::string& { return (report.*status).*error; },
    };
}

// In start order, each at its SetupProvider value. Impl declares the holders
// in the same order, so deletion runs the other way.
constexpr ProviderRow provider_rows[] = {
    provider_row<&Impl::sdl, &InputRuntimeOptions::sdl_options, &ProviderStatusReport::controller,
                 &hi::SdlProviderStatus::last_error>(
        SetupProvider::controller, "controller", &InputRuntimeOptions::controller,
        [](InputRuntimeOptions& options) { options.sdl_options.physical_devices = true; },
        /*stops_last=*/true),
    provider_row<&Impl::keyboard, &InputRuntimeOptions::keyboard_options, &ProviderStatusReport::keyboard,
                 &hi::KeyboardProviderStatus::message>(SetupProvider::keyboard, "keyboard",
                                                       &InputRuntimeOptions::keyboard,
                                                       [](InputRuntimeOptions& options) {
                                                           options.keyboard_options.evdev = true;
                                                           options.keyboard_options.xinput2 = true;
                                                       }),
    provider_row<&Impl::pointer, &InputRuntimeOptions::pointer_options, &ProviderStatusReport::pointer,
                 &hi::PointerProviderStatus::message>(SetupProvider::pointer, "pointer", &InputRuntimeOptions::pointer,
                                                      [](InputRuntimeOptions& options) {
                                                          options.pointer_options.evdev = true;
                                                          options.pointer_options.xinput2 = true;
                                                      }),
    provider_row<&Impl::midi, &InputRuntimeOptions::midi_options, &ProviderStatusReport::midi,
                 &hi::MidiProviderStatus::last_error>(SetupProvider::midi, "midi", &InputRuntimeOptions::midi,
                                                      [](InputRuntimeOptions& options) {
                                                          options.midi_options.hardware_ports = true;
                                                          options.midi_options.software_ports = true;
                                                      }),
};

constexpr bool rows_follow_the_providers() {
    for (std::size_t i = 0; i < std::size(provider_rows); ++i) {
        if (static_cast<std::size_t>(provider_rows[i].provider) != i) {
            return false;
        }
    }
    return true;
}
static_assert(rows_follow_the_providers(), "each provider's row sits at its SetupProvider value");

const ProviderRow& row_of(SetupProvider provider) { return provider_rows[static_cast<std::size_t>(provider)]; }

}  // namespace

InputRuntimeOptions runtime_options_for_category(std::string_view category) {
    InputRuntimeOptions options;
    if (const SetupCategory* row = find_setup_category(category)) {
        for (const SetupProvider provider : row->providers) {
            options.*row_of(provider).wanted = true;
        }
    }
    for (const ProviderRow& row : provider_rows) {
        row.set_open_options(options);
    }
    return options;
}

const char* provider_id(SetupProvider provider) { return row_of(provider).id; }

ProviderShown provider_shown(SetupProvider provider, const ProviderStatusReport& report) {
    const ProviderRow& row = row_of(provider);
    return {provider, row.running(report), row.error(report)};
}

std::vector<SetupProvider> provider_start_order() {
    std::vector<SetupProvider> order;
    for (const ProviderRow& row : provider_rows) {
        order.push_back(row.provider);
    }
    return order;
}

std::vector<SetupProvider> provider_stop_order() {
    std::vector<SetupProvider> order;
    for (const bool last : {false, true}) {
        for (const ProviderRow& row : provider_rows) {
            if (row.stops_last == last) {
                order.push_back(row.provider);
            }
        }
    }
    return order;
}

InputRuntime::InputRuntime() : impl_(std::make_unique<Impl>()) {}

std::unique_ptr<InputRuntime> InputRuntime::create(InputRuntimeOptions&& options) {
    // A throwing provider unwinds what exists through Impl's member order.
    std::unique_ptr<InputRuntime> runtime(new InputRuntime());
    for (const ProviderRow& row : provider_rows) {
        if (options.*row.wanted) {
            row.start(*runtime->impl_, options);
        }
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
    for (const SetupProvider provider : provider_stop_order()) {
        row_of(provider).stop(impl);
    }
}

ProviderStatusReport InputRuntime::provider_status() {
    Impl& impl = *impl_;
    std::lock_guard lock(impl.mutex);
    ProviderStatusReport report;
    for (const ProviderRow& row : provider_rows) {
        row.report(impl, report);
    }
    return report;
}

std::vector<hi::MidiKeyStatus> InputRuntime::midi_ports() {
    Impl& impl = *impl_;
    std::lock_guard lock(impl.mutex);
    return impl.midi ? impl.midi->ports() : std::vector<hi::MidiKeyStatus>{};
}

void InputRuntime::select_midi_ports(const std::shared_ptr<hi::InputSession>& session, std::vector<std::string>&& keys,
                                     std::uint64_t revision) {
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
