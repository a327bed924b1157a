#pragma once
// Decides which X11 slave pointers the router is told about and how they are
// grouped into router devices: pure functions of the device list as the X
// server reported it.

#include "host_input/pointer/pointer_description.hpp"

#include <xcb/xinput.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace orvane::host_input::pointer {

struct X11ValuatorClass {
    std::uint16_t number = 0;
    bool absolute = false;
    double minimum = 0.0;
    double maximum = 0.0;
    double value = 0.0;
};

struct X11ScrollClass {
    std::uint16_t number = 0;
    std::uint16_t scroll_type = 0;  // XCB_INPUT_SCROLL_TYPE_*
    double increment = 0.0;
};

struct X11ButtonClass {
    std::uint16_t buttons = 0;
};

struct X11TouchClass {};

using X11DeviceClass = std::variant<X11ValuatorClass, X11ScrollClass, X11ButtonClass, X11TouchClass>;

// One device of the server's list, with its classes in the server's order.
struct X11PointerDevice {
    std::uint16_t id = 0;
    std::string name;
    bool enabled = false;
    bool slave_pointer = false;
    std::vector<X11DeviceClass> classes;
    bool node_unanswered = false;  // the "Device Node" query got no reply at all
    std::string node;              // its "Device Node", empty when it names none
};

struct X11Axis {
    std::uint32_t number = 0;
    bool absolute = false;
    double minimum = 0.0;
    double maximum = 0.0;
};

struct X11Scroll {
    std::uint32_t number = 0;
    double increment = 1.0;
    bool present = false;
};

// What the raw events of one accepted slave pointer need.
struct X11Source {
    std::string key;
    std::uint32_t group = 0;  // the group's id: its smallest member id
    X11Axis x;
    X11Axis y;
    X11Scroll vertical;
    X11Scroll horizontal;
};

// One router device: a single slave pointer, or the seat pointers merged
// into the combined desktop pointer.
struct X11Group {
    DeviceDescriptor descriptor;  // elements sorted
    std::vector<ElementSample> initial;
    std::set<std::uint16_t> members;

    std::uint32_t id() const { return *members.begin(); }
};

struct X11Enumeration {
    std::map<std::string, X11Group> groups;  // by group key, in byte order
    std::map<std::uint16_t, X11Source> sources;
};

// The identity of a device from its node path and name (linux_device_key).
using X11DeviceKey = std::function<std::string(const std::string& node, const std::string& name)>;

double fixed_to_double(xcb_input_fp3232_t value);

// The button element of X button 1 to 3 and 8 to 23; none for the others.
std::optional<std::uint16_t> x11_button_element(std::uint32_t button);

// `open_evdev_nodes`: the paths the evdev side has open.
X11Enumeration group_x11_pointers(const std::vector<X11PointerDevice>& devices,
                                  const std::set<std::string>& open_evdev_nodes, const X11DeviceKey& device_key);

}  // namespace orvane::host_input::pointer
