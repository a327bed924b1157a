#pragma once
// The input machinery of one setup: the session host with its router, the
// providers the category needs and the current session, built and torn down
// in an order that keeps every provider off the router before it goes away.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host_input/core/input_action.hpp"
#include "host_input/core/input_profile.hpp"
#include "host_input/core/input_router.hpp"
#include "host_input/core/input_session.hpp"
#include "host_input/keyboard/keyboard_provider_records.hpp"
#include "host_input/midi/midi_provider_records.hpp"
#include "host_input/pointer/pointer_provider_records.hpp"
#include "host_input/sdl/sdl_input_provider.hpp"
#include "service/setup_categories.hpp"

namespace tessera::setup {

struct InputRuntimeOptions {
    bool keyboard = false;
    bool controller = false;
    bool midi = false;
    bool pointer = false;
    orvane::host_input::KeyboardProviderOptions keyboard_options;
    orvane::host_input::SdlProviderOptions sdl_options;
    orvane::host_input::MidiProviderOptions midi_options;
    orvane::host_input::PointerProviderOptions pointer_options;
};

// The providers a setup category runs, with the options "open" gives them.
InputRuntimeOptions runtime_options_for_category(std::string_view category);

// A provider that does not exist keeps its default status.
struct ProviderStatusReport {
    orvane::host_input::KeyboardProviderStatus keyboard;
    orvane::host_input::SdlProviderStatus controller;
    orvane::host_input::MidiProviderStatus midi;
    orvane::host_input::PointerProviderStatus pointer;
};

// The id "catalog" reports a provider under.
const char* provider_id(SetupProvider provider);

// What a provider object shows of its provider's status.
struct ProviderShown {
    SetupProvider provider = SetupProvider::keyboard;
    bool running = false;
    std::string error;

    friend bool operator==(const ProviderShown&, const ProviderShown&) = default;
};

ProviderShown provider_shown(SetupProvider provider, const ProviderStatusReport& report);

// Every provider, in the order the runtime starts them and in the order it
// stops them.
std::vector<SetupProvider> provider_start_order();
std::vector<SetupProvider> provider_stop_order();

class InputRuntime {
public:
    static std::unique_ptr<InputRuntime> create(InputRuntimeOptions&& options);
    ~InputRuntime();
    InputRuntime(const InputRuntime&) = delete;
    InputRuntime& operator=(const InputRuntime&) = delete;

    std::shared_ptr<orvane::host_input::InputSession> begin_session(
        orvane::host_input::InputProfile&& profile, std::vector<orvane::host_input::InputAction>&& actions);
    // Idempotent. Stops the providers but keeps them, so their statuses
    // still answer.
    void close();

    ProviderStatusReport provider_status();
    std::vector<orvane::host_input::MidiKeyStatus> midi_ports();
    void select_midi_ports(const std::shared_ptr<orvane::host_input::InputSession>& session,
                           std::vector<std::string>&& keys, std::uint64_t revision);
    // Main thread only; takes no lock.
    void pump_platform_events();

    // The router the providers borrow. Only tests that stand in for a provider
    // reach it this way.
    orvane::host_input::InputRouter& router();

    // Defined, and named by its provider table, in input_runtime.cpp only.
    struct Impl;

private:
    InputRuntime();

    std::unique_ptr<Impl> impl_;
};

}  // namespace tessera::setup
