/*
 * Builds pointer identity keys from the sysfs attributes of an evdev node.
 */
#include "host_input/pointer/pointer_identity.hpp"

#include "host_input/linux/sysfs.hpp"

#include <optional>

namespace orvane::host_input::pointer {

std::string linux_device_key(const std::string& node, const std::string& name) {
    const std::optional<detail::EventNodeIds> ids = detail::read_event_node_ids(node, read_sysfs_line);
    if (!ids) {
        return "x11:" + name;
    }
    // Example: vendor 1234, product abcd, an empty uniq and phys usb-1/input0 give
    // linux:1234:abcd||usb-1/input0.
    const std::string suffix = ids->uniq.empty() && ids->phys.empty() ? name : ids->uniq + "|" + ids->phys;
    return "linux:" + ids->vendor + ":" + ids->product + "|" + suffix;
}

std::string read_sysfs_line(const std::filesystem::path& dir, const std::string& attribute) {
    // 256 is the longest line kept.
    return detail::read_first_line(dir, attribute, 256);
}

}  // namespace orvane::host_input::pointer
