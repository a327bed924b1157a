#pragma once
// Waits for a condition while pumping platform events on the calling thread,
// as the service's tick does.

#include <chrono>
#include <thread>

namespace tessera::test_support {

// `source` is anything with pump_platform_events(): the SDL provider, the
// input runtime. False when `done` still fails after `limit`.
template <typename Source, typename Done>
bool pump_until(Source& source, Done done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        source.pump_platform_events();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace tessera::test_support
