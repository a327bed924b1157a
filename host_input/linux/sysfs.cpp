/*
 * Decides from a path alone whether it names an evdev event node, builds that node's sysfs device
 * directory, and reads single-line attributes from it. read_event_node_ids chains the three: it
 * checks the name, derives the directory, then hands each of four attributes to the caller's line
 * reader, so the length limit stays with the caller.
 */
#include "host_input/linux/sysfs.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>

namespace orvane::host_input::detail {

std::optional<std::string> event_node_name(const std::filesystem::path& node) {
    // The comparison is on the whole parent path, so "/dev/input/by-id/x" and
    // "/dev/input/sub/event3" are both refused.
    if (node.parent_path() != "/dev/input") {
        return std::nullopt;
    }
    std::string name = node.filename().string();
    constexpr std::string_view prefix = "event";
    // "event" alone fails the size test and "event3a" fails the digit test; the lambda takes
    // unsigned char so isdigit never sees a negative value.
    if (name.size() <= prefix.size() || !name.starts_with(prefix) ||
        !std::all_of(name.begin() + prefix.size(), name.end(), [](unsigned char c) { return std::isdigit(c) != 0; })) {
        return std::nullopt;
    }
    return name;
}

std::filesystem::path sysfs_device_dir(const std::string& event_node_name) {
    return std::filesystem::path("/sys/class/input") / event_node_name / "device";
}

std::string read_first_line(const std::filesystem::path& directory, const std::string& attribute,
                            std::size_t max_length) {
    std::ifstream file(directory / attribute);
    std::string line;
    // getline has already removed the newline; an empty file makes getline fail, and a 5-character
    // line with max_length 4 also comes back empty.
    if (!file || !std::getline(file, line) || line.size() > max_length) {
        return {};
    }
    return line;
}

std::optional<EventNodeIds> read_event_node_ids(const std::filesystem::path& node, SysfsLineReader read_line) {
    const std::optional<std::string> name = event_node_name(node);
    if (!name) {
        return std::nullopt;
    }
    const std::filesystem::path directory = sysfs_device_dir(*name);
    // For "/dev/input/event3" all four attributes are read from /sys/class/input/event3/device,
    // and each unreadable one is left as the reader's empty text.
    return EventNodeIds{read_line(directory, "id/vendor"), read_line(directory, "id/product"),
                        read_line(directory, "uniq"), read_line(directory, "phys")};
}

}  // namespace orvane::host_input::detail
