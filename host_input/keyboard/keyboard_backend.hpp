#pragma once
// What the keyboard provider holds: a backend that runs until stopped.

#include "host_input/keyboard/keyboard_provider_records.hpp"

#include <memory>

namespace orvane::host_input {

class InputRouter;

namespace keyboard {

class Backend {
public:
    virtual ~Backend() = default;
    virtual void stop() = 0;
    virtual KeyboardProviderStatus status() = 0;
};

// Starts the evdev and X11 backend's thread.
std::unique_ptr<Backend> make_linux_backend(InputRouter& router, KeyboardProviderOptions options);

}  // namespace keyboard
}  // namespace orvane::host_input
