/*
 * Builds the descriptor fields every pointer of this provider shares, and scales absolute
 * positions into the unit range.
 */
#include "host_input/pointer/pointer_description.hpp"

#include "host_input/core/identity_text.hpp"

#include <algorithm>
#include <utility>

namespace orvane::host_input::pointer {

DeviceDescriptor pointer_descriptor(std::string key, std::string name, std::vector<Element> elements,
                                    PointerDomain domain) {
    DeviceDescriptor descriptor;
    descriptor.backend = "pointer";
    descriptor.key = printable_device_text(key, max_device_key_bytes);
    descriptor.name = printable_device_name(name, unnamed_pointer_name);
    descriptor.kind = DeviceKind::pointer;
    descriptor.elements = std::move(elements);
    descriptor.pointer_domain = domain;
    return descriptor;
}

float normalise_position(double value, double minimum, double maximum) {
    // This is also true when either bound is NaN, so a broken range gives 0 too. For example, 150
    // in [100, 300] gives 0.25, and 400 clamps to 1.
    if (!(maximum > minimum)) {
        return 0.0f;
    }
    return static_cast<float>(std::clamp((value - minimum) / (maximum - minimum), 0.0, 1.0));
}

}  // namespace orvane::host_input::pointer
