#pragma once
// The stable identity of a keyboard, the same whether evdev or X11 reaches it.

#include <filesystem>
#include <string>

namespace orvane::host_input::keyboard {

// "linux:" + vendor + ":" + product, then "|unique:" + uniq + "|physical:" +
// phys when either is set, else ":" + name, from the node's sysfs entry; a
// path that is no /dev/input event node gives "x11:" + name.
std::string linux_device_key(const std::string& node, const std::string& name);

// The attribute's first line; empty when unreadable or over 512 characters.
std::string read_sysfs_line(const std::filesystem::path& directory, const std::string& attribute);

}  // namespace orvane::host_input::keyboard
