#pragma once
// What the runtime hands the keyboard provider, and what it reads back.

#include <cstdint>
#include <functional>
#include <string>

namespace orvane::host_input {

struct KeyboardProviderOptions {
    std::string display;  // X11 display name; empty for the default one
    bool evdev = false;
    bool xinput2 = false;
    std::function<void()> callback;  // kept, never called
};

struct KeyboardProviderStatus {
    bool running = false;
    std::string backend;
    std::string message;
    std::uint64_t key_events = 0;
    std::uint64_t rejected = 0;
    std::uint64_t devices_added = 0;
    std::uint64_t devices_removed = 0;
    std::uint64_t evdev_resyncs = 0;
    std::uint64_t evdev_opens_denied = 0;  // per rescan, not a running total
    std::uint64_t last_evdev_latency_ns = 0;
    std::uint64_t max_evdev_latency_ns = 0;
};

}  // namespace orvane::host_input
