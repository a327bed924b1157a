#pragma once
// The keyboard provider: makes the machine's keyboards, evdev nodes and X11
// XInput2 slave keyboards, visible to the router from a thread of its own,
// started on construction.

#include "host_input/keyboard/keyboard_provider_records.hpp"

#include <memory>

namespace orvane::host_input {

class InputRouter;

class KeyboardInputProvider {
public:
    // Throws std::runtime_error when the backend cannot be started.
    KeyboardInputProvider(InputRouter& router, KeyboardProviderOptions options);
    // Stops first; the router keeps none of this provider's keyboards.
    ~KeyboardInputProvider();

    KeyboardInputProvider(const KeyboardInputProvider&) = delete;
    KeyboardInputProvider& operator=(const KeyboardInputProvider&) = delete;

    // Joins the thread, which removes every keyboard it registered.
    void stop();
    KeyboardProviderStatus status() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::host_input
