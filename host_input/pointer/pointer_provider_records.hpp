#pragma once
// What the runtime hands the pointer provider, and what it reads back.

#include <cstdint>
#include <string>

namespace orvane::host_input {

struct PointerProviderOptions {
    bool evdev = false;
    bool xinput2 = false;
    std::string display;  // X11 display name; empty for the default one
};

struct PointerProviderStatus {
    bool running = false;
    std::string backend;
    std::string message;
    std::uint64_t samples_delivered = 0;
    std::uint64_t samples_refused = 0;
    std::uint64_t devices_added = 0;
    std::uint64_t devices_removed = 0;
    std::uint64_t evdev_resyncs = 0;
    std::uint64_t evdev_opens_denied = 0;  // per scan, not a running total
};

}  // namespace orvane::host_input
