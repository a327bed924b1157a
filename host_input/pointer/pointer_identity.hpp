#pragma once
// The identity under which a pointer is registered: built from the kernel's
// description of its evdev node, so that the evdev side and an X11 device
// naming the same node agree. It differs from the keyboards' identity.

#include <filesystem>
#include <string>

namespace orvane::host_input::pointer {

// "linux:" vendor ":" product "|" uniq "|" phys (or "|" name when both are
// empty) for a node "/dev/input/event<digits>"; "x11:" name for any other.
std::string linux_device_key(const std::string& node, const std::string& name);

// The first line of dir/attribute without its newline; empty when the file
// cannot be read or the line is longer than 256 characters.
std::string read_sysfs_line(const std::filesystem::path& dir, const std::string& attribute);

}  // namespace orvane::host_input::pointer
