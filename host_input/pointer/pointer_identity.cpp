#include "host_input/pointer/pointer_identity.hpp"

#include "host_input/linux/sysfs.hpp"

#include <optional>

namespace orvane::host_input::pointer {

namespace {

constexpr std::size_t max_sysfs_line = 256;

}  // namespace

std::string linux_device_key(const std::string& node, const std::string& name) {
    const std::optional<std::string> node_name = detail::event_node_name(node);
    if (!node_name) {
        return "x11:" + name;
    }
    const std::filesystem::path dir = detail::sysfs_device_dir(*node_name);
    const std::string uniq = read_sysfs_line(dir, "uniq");
    const std::string phys = read_sysfs_line(dir, "phys");
    const std::string product = read_sysfs_line(dir, "id/product");
    const std::string vendor = read_sysfs_line(dir, "id/vendor");
    const std::string suffix = uniq.empty() && phys.empty() ? name : uniq + "|" + phys;
    return "linux:" + vendor + ":" + product + "|" + suffix;
}

std::string read_sysfs_line(const std::filesystem::path& dir, std::string_view attribute) {
    return detail::read_first_line(dir, std::string(attribute), max_sysfs_line);
}

}  // namespace orvane::host_input::pointer
