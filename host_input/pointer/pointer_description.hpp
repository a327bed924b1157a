#pragma once
// What the pointer provider tells the router about one device, whichever
// source found it: its descriptor and the initial values of its elements.

#include "host_input/core/element.hpp"

#include <string>
#include <vector>

namespace orvane::host_input::pointer {

struct PointerDescription {
    DeviceDescriptor descriptor;
    std::vector<ElementSample> initial;  // at most one per element
};

// The name of a pointer that gives none.
inline constexpr char unnamed_pointer_name[] = "Linux pointer";

// The descriptor every pointer of this provider shares but for its identity,
// name, elements and pointer domain. Any identity and name give one the
// router takes (printable_device_text; unnamed_pointer_name for no name).
DeviceDescriptor pointer_descriptor(std::string key, std::string name, std::vector<Element> elements,
                                    PointerDomain domain);

// (value - minimum) / (maximum - minimum) in [0, 1]; 0 for an empty range.
float normalise_position(double value, double minimum, double maximum);

}  // namespace orvane::host_input::pointer
