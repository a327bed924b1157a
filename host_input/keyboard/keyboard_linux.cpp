// Threads of the keyboard backend:
// - the runtime's thread (the main thread): construction, stop, status and
//   destruction;
// - the backend thread (the shared loop, which calls this backend's steps):
//   everything else: evdev rescans and reads, the X11 connection and its
//   events, every router call.
// Mutexes:
// - the thread's lifecycle mutex: serialises stop, held across the join;
// - the source table's mutex: the registered sources, running, backend,
//   message and the counters; held only for short reads and updates, never
//   while the router is called, so this provider holds no lock of its own
//   when the router takes its mutex.
// evdev_devices, x11_keyboards, the rescan request, x11_error and the X11
// state belong to the backend thread; the destructor touches them after the
// join.

#include "host_input/keyboard/keyboard_linux.hpp"

#include "host_input/linux/backend_text.hpp"

namespace orvane::host_input::keyboard {

std::unique_ptr<Backend> make_linux_backend(InputRouter& router, KeyboardProviderOptions options) {
    return std::make_unique<Linux>(router, std::move(options));
}

Linux::Linux(InputRouter& router, KeyboardProviderOptions options)
    : sources(router),
      options(std::move(options)),
      thread("Keyboard wake pipe failed"),
      x11(x11_texts, x11_event_masks) {
    sources.with_status([](KeyboardProviderStatus& status) { status.running = true; });
    thread.start(*this);
}

Linux::~Linux() { stop(); }

void Linux::stop() { thread.stop(); }

KeyboardProviderStatus Linux::status() { return sources.status(); }

void Linux::update_status() {
    const bool registered = sources.registered() != 0;
    sources.with_status([&](KeyboardProviderStatus& status) {
        status.backend = detail::backend_text(!evdev_devices.empty(), !x11_keyboards.empty());
        if (!x11_error.empty()) {
            status.message = x11_error;
        } else if (registered) {
            status.message.clear();
        } else {
            status.message = "No accessible keyboard source; raw devices require appropriate ACLs";
        }
    });
}

}  // namespace orvane::host_input::keyboard
