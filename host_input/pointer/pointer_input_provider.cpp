/*
 * Holds the backend behind a private Impl and forwards stop and status to it. Destroying the
 * provider destroys the backend, whose destructor stops its thread.
 */
#include "host_input/pointer/pointer_input_provider.hpp"

#include "host_input/pointer/pointer_backend.hpp"

#include <utility>

namespace orvane::host_input {

struct PointerInputProvider::Impl {
    std::unique_ptr<pointer::Backend> backend;
};

PointerInputProvider::PointerInputProvider(InputRouter& router, PointerProviderOptions options)
    : impl_(std::make_unique<Impl>()) {
    // If this throws, construction does not finish, so there is no provider left to stop.
    impl_->backend = pointer::make_linux_backend(router, std::move(options));
}

PointerInputProvider::~PointerInputProvider() = default;

void PointerInputProvider::stop() { impl_->backend->stop(); }

PointerProviderStatus PointerInputProvider::status() const { return impl_->backend->status(); }

}  // namespace orvane::host_input
