#pragma once
// The pointer and light-gun provider: mice, trackballs, tablets and light
// guns read through evdev nodes and X11 XInput2, fed to the router from a
// thread that it starts on construction.

#include "host_input/pointer/pointer_provider_records.hpp"

#include <memory>

namespace orvane::host_input {

class InputRouter;

class PointerInputProvider {
public:
    // Throws std::runtime_error when its thread cannot be set up.
    PointerInputProvider(InputRouter& router, PointerProviderOptions options);
    // Stops first.
    ~PointerInputProvider();

    PointerInputProvider(const PointerInputProvider&) = delete;
    PointerInputProvider& operator=(const PointerInputProvider&) = delete;

    // Joins the thread; the router keeps none of this provider's devices.
    void stop();
    PointerProviderStatus status() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::host_input
