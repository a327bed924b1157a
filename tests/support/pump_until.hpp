#pragma once
// Waits for a condition, polling every millisecond unless told otherwise;
// pump_until also pumps platform events on the calling thread, as the
// service's tick does.

#include <chrono>
#include <thread>

namespace tessera::test_support {

// False when `done` still fails after `limit`; `done` is asked again
// `every` so long.
template <typename Done>
bool wait_until(Done done, std::chrono::milliseconds limit = std::chrono::seconds(10),
                std::chrono::microseconds every = std::chrono::milliseconds(1)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(every);
    }
    return true;
}

// `source` is anything with pump_platform_events(): the SDL provider, the
// input runtime.
template <typename Source, typename Done>
bool pump_until(Source& source, Done done, std::chrono::milliseconds limit = std::chrono::seconds(10),
                std::chrono::microseconds every = std::chrono::milliseconds(1)) {
    return wait_until(
        [&] {
            if (done()) {
                return true;
            }
            source.pump_platform_events();
            return false;
        },
        limit, every);
}

}  // namespace tessera::test_support
