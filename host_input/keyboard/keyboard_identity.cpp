/*
 * Builds a keyboard's identity string from its sysfs ids, falling back to the name when those ids
 * are missing.
 */
#include "host_input/keyboard/keyboard_identity.hpp"

#include "host_input/linux/sysfs.hpp"

namespace orvane::host_input::keyboard {

std::string read_sysfs_line(const std::filesystem::path& directory, const std::string& attribute) {
    // Lines longer than 512 characters come back empty.
    return detail::read_first_line(directory, attribute, 512);
}

// For example vendor 1234, product abcd, with no uniq or phys and name "Kbd", gives
// "linux:1234:abcd:Kbd".
std::string linux_device_key(const std::string& node, const std::string& name) {
    const std::optional<detail::EventNodeIds> ids = detail::read_event_node_ids(node, read_sysfs_line);
    if (!ids) {
        return "x11:" + name;
    }
    const std::string device = "linux:" + ids->vendor + ":" + ids->product;
    if (!ids->uniq.empty() || !ids->phys.empty()) {
        return device + "|unique:" + ids->uniq + "|physical:" + ids->phys;
    }
    return device + ":" + name;
}

}  // namespace orvane::host_input::keyboard
