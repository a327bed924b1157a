/*
 * Checks a device descriptor before it is accepted: the backend must be an identity name, the key
 * and name must be printable text within their limits, the kind must lie within the enum, and
 * there must be 1 to 8192 elements, each valid and listed once. Each rule fails through require
 * with its own message, so the first broken rule decides what the caller sees.
 */
#include "host_input/core/element.hpp"

#include <set>

#include "host_input/core/identity_text.hpp"
#include "host_input/core/require.hpp"

namespace orvane::host_input {

void DeviceDescriptor::validate() const {
    require(is_identity_name(backend) && is_printable_text(key, max_device_key_bytes) &&
                is_printable_text(name, max_device_name_bytes),
            "Invalid device identity");
    require(static_cast<std::uint8_t>(kind) <= 5, "Invalid device kind");
    require(!elements.empty() && elements.size() <= 8192, "Invalid device element count");
    // Elements order by kind, then index, then channel, so the set counts two elements as
    // duplicates only when all three match.
    std::set<Element> seen;
    for (const Element& element : elements) {
        require(is_valid_element(element) && seen.insert(element).second, "Invalid or duplicate device element");
    }
}

}  // namespace orvane::host_input
