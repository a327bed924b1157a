/*
 * Forwards to the Linux backend behind an Impl. Making the backend in the constructor starts its
 * thread, and the default destructor destroys the backend, whose own destructor stops it.
 */
#include "host_input/keyboard/keyboard_input_provider.hpp"

#include "host_input/keyboard/keyboard_backend.hpp"

namespace orvane::host_input {

struct KeyboardInputProvider::Impl {
    std::unique_ptr<keyboard::Backend> backend;
};

KeyboardInputProvider::KeyboardInputProvider(InputRouter& router, KeyboardProviderOptions options)
    : impl_(std::make_unique<Impl>()) {
    impl_->backend = keyboard::make_linux_backend(router, std::move(options));
}

KeyboardInputProvider::~KeyboardInputProvider() = default;

void KeyboardInputProvider::stop() { impl_->backend->stop(); }

KeyboardProviderStatus KeyboardInputProvider::status() const { return impl_->backend->status(); }

}  // namespace orvane::host_input
