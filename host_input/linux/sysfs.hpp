#pragma once
// What identifies an evdev node: whether a path is one of /dev/input's event
// nodes, and the first line of one of its sysfs attributes.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace orvane::host_input::detail {

// The node's file name ("event" and at least one digit) when the path lies
// directly in /dev/input; nothing for any other path.
std::optional<std::string> event_node_name(const std::filesystem::path& node);

// The sysfs directory of an event node's device.
std::filesystem::path sysfs_device_dir(const std::string& event_node_name);

// The first line of directory/attribute without its newline, untrimmed; empty
// when the file cannot be read or the line is longer than `max_length`.
std::string read_first_line(const std::filesystem::path& directory, const std::string& attribute,
                            std::size_t max_length);

// What the kernel says of an event node's device, each text as read (the
// vendor and product in hexadecimal); empty where unreadable.
struct EventNodeIds {
    std::string vendor;
    std::string product;
    std::string uniq;
    std::string phys;
};

// A provider's reader of one sysfs attribute: how long a line it keeps is
// its own rule.
using SysfsLineReader = std::string (*)(const std::filesystem::path& directory, const std::string& attribute);

// The ids of the event node `node` names, read from its sysfs directory with
// `read_line`; nothing for a path that is no event node.
std::optional<EventNodeIds> read_event_node_ids(const std::filesystem::path& node, SysfsLineReader read_line);

}  // namespace orvane::host_input::detail
