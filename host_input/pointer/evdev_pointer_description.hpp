#pragma once
// Decides whether an evdev node is a pointer and what the router is told
// about it: pure functions of what libevdev reported about the node.

#include "host_input/pointer/pointer_description.hpp"

#include <bitset>
#include <optional>
#include <string>

namespace orvane::host_input::pointer {

// Key codes BTN_LEFT (272) to 287: the buttons a pointer reports.
inline constexpr unsigned first_button_code = 272;
inline constexpr std::size_t button_codes = 16;

struct EvdevAbsoluteAxis {
    bool present = false;
    bool ranged = false;  // libevdev had range information for it
    int value = 0;
    int minimum = 0;
    int maximum = 0;
};

// What one evdev node offers, as libevdev reported it when it was opened.
struct EvdevPointerCapabilities {
    std::optional<std::string> name;
    std::bitset<button_codes> buttons;       // bit n: key code 272 + n
    std::bitset<button_codes> buttons_down;  // their current states
    bool touch = false;                      // BTN_TOUCH
    bool rel_x = false;
    bool rel_y = false;
    bool wheel = false;
    bool wheel_hi_res = false;
    bool hwheel = false;
    bool hwheel_hi_res = false;
    EvdevAbsoluteAxis abs_x;
    EvdevAbsoluteAxis abs_y;
};

// Mice, trackballs, tablets and light guns; touch screens and pads are not.
bool is_evdev_pointer(const EvdevPointerCapabilities& device);

// `key` is the node's identity (linux_device_key).
PointerDescription describe_evdev_pointer(const EvdevPointerCapabilities& device, std::string key);

}  // namespace orvane::host_input::pointer
