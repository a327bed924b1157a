#include "host_input/keyboard/keyboard_identity.hpp"

#include "host_input/linux/sysfs.hpp"

namespace orvane::host_input::keyboard {

std::string read_sysfs_line(const std::filesystem::path& directory, const std::string& attribute) {
    return detail::read_first_line(directory, attribute, 512);
}

std::string linux_device_key(const std::string& node, const std::string& name) {
    const std::optional<std::string> node_name = detail::event_node_name(node);
    if (!node_name) {
        return "x11:" + name;
    }
    const std::filesystem::path directory = detail::sysfs_device_dir(*node_name);
    const std::string vendor = read_sysfs_line(directory, "id/vendor");
    const std::string product = read_sysfs_line(directory, "id/product");
    const std::string unique = read_sysfs_line(directory, "uniq");
    const std::string physical = read_sysfs_line(directory, "phys");
    if (!unique.empty() || !physical.empty()) {
        return "linux:" + vendor + ":" + product + "|unique:" + unique + "|physical:" + physical;
    }
    return "linux:" + vendor + ":" + product + ":" + name;
}

}  // namespace orvane::host_input::keyboard
