#pragma once
// What the tests of both desktop providers share: each provider's options
// that read evdev nodes alone, and the message each gives while it has no
// device.

#include "host_input/keyboard/keyboard_provider_records.hpp"
#include "host_input/pointer/pointer_provider_records.hpp"

namespace orvane::host_input {

// No X11 connection is tried.
inline KeyboardProviderOptions keyboard_evdev_only() { return KeyboardProviderOptions{"", true, false, {}}; }
inline PointerProviderOptions pointer_evdev_only() { return PointerProviderOptions{true, false, ""}; }

inline constexpr const char* no_keyboard_message =
    "No accessible keyboard source; raw devices require appropriate ACLs";
inline constexpr const char* no_pointer_message = "No accessible pointer input. Raw devices require read permission.";

}  // namespace orvane::host_input
