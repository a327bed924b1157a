#pragma once
// The "backend" text of a desktop provider's status: which kinds of source
// supply its devices.

#include <string_view>

namespace orvane::host_input::detail {

// "xinput2" also when neither source has a device: the X11 side is what a
// provider without an open node falls back on.
constexpr std::string_view backend_text(bool evdev_devices, bool x11_devices) {
    if (!evdev_devices) {
        return "xinput2";
    }
    return x11_devices ? "evdev+xinput2" : "evdev";
}

}  // namespace orvane::host_input::detail
