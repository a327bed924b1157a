#pragma once
// What the runtime hands the MIDI provider, and what it reads back: the
// provider's status and one status per port identity.

#include "host_input/core/element.hpp"

#include <cstdint>
#include <string>

namespace orvane::host_input {

struct MidiProviderOptions {
    bool hardware_ports = false;
    bool software_ports = false;
};

struct MidiProviderStatus {
    std::uint64_t received = 0;
    std::uint64_t ignored = 0;
    std::uint64_t refused = 0;
    std::uint64_t endpoints_opened = 0;
    std::uint64_t endpoints_closed = 0;
    std::uint64_t errors = 0;
    bool running = false;
    std::string backend;
    std::string last_error;
    bool safe_topology = false;
    std::string pnp_status;
    std::uint64_t stale = 0;
};

struct MidiKeyStatus {
    std::string key;
    std::string name;
    bool selected = false;
    bool ambiguous = false;
    DeviceToken token = 0;  // 0 while no endpoint is open for the key
    std::string error;
    bool software_port = false;

    friend bool operator==(const MidiKeyStatus&, const MidiKeyStatus&) = default;
};

}  // namespace orvane::host_input
