#pragma once
// What the pointer provider's holder sees of its backend.

#include "host_input/pointer/pointer_provider_records.hpp"

#include <memory>

namespace orvane::host_input {

class InputRouter;

namespace pointer {

class Backend {
public:
    virtual ~Backend() = default;
    // Ends the backend's thread; every device it registered is gone from the
    // router afterwards. Any number of calls.
    virtual void stop() = 0;
    virtual PointerProviderStatus status() const = 0;
};

// Starts the evdev and X11 pointer thread. Throws std::runtime_error
// "Pointer wake pipe failed", or the thread library's error.
std::unique_ptr<Backend> make_linux_backend(InputRouter& router, PointerProviderOptions options);

}  // namespace pointer
}  // namespace orvane::host_input
