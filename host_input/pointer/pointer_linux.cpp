// Threads of the pointer backend:
// - the runtime's thread: construction, stop, status and destruction;
// - the backend thread (the shared loop, which calls this backend's steps):
//   everything else, the evdev nodes, the X11 connection and every call into
//   the router.
// Mutexes, in lock order:
// - the thread's lifecycle mutex: serialises stop, held across the join;
// - the device table's mutex: the tokens and the status record; held across
//   the table's router calls (add_device, remove_device, submit_batch), never
//   across advance;
// - the router's mutex.
// evdev_devices, x11_sources, x11_groups, the rescan request, x11_error and
// the X11 connection belong to the backend thread alone.

#include "host_input/pointer/pointer_linux.hpp"

#include "host_input/linux/backend_text.hpp"

#include <utility>

namespace orvane::host_input::pointer {

std::unique_ptr<Backend> make_linux_backend(InputRouter& router, PointerProviderOptions options) {
    return std::make_unique<Linux>(router, std::move(options));
}

Linux::Linux(InputRouter& router, PointerProviderOptions options)
    : sources(router),
      options(std::move(options)),
      thread("Pointer wake pipe failed"),
      x11(x11_texts, x11_event_masks) {
    sources.with_status([](PointerProviderStatus& status) { status.running = true; });
    thread.start(*this);
}

Linux::~Linux() { stop(); }

void Linux::stop() { thread.stop(); }

PointerProviderStatus Linux::status() const { return sources.status(); }

void Linux::update_status() {
    const bool has_devices = sources.registered() > 0;
    const std::string_view backend = detail::backend_text(!evdev_devices.empty(), !x11_sources.empty());
    sources.with_status([&](PointerProviderStatus& status) {
        status.backend = backend;
        status.message = has_devices ? x11_error : "No accessible pointer input. Raw devices require read permission.";
    });
}

}  // namespace orvane::host_input::pointer
