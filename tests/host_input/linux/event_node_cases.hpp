#pragma once
// The node paths and sysfs files that decide a desktop device's identity,
// one table each, for the shared helpers' tests and for each provider's own
// identity and line limit.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace orvane::host_input::test {

struct EventNodePath {
    const char* name;
    const char* path;
    const char* node_name;  // nullptr: not an event node
};

inline constexpr EventNodePath event_node_paths[] = {
    {"event3", "/dev/input/event3", "event3"},
    {"event12", "/dev/input/event12", "event12"},
    {"event4242", "/dev/input/event4242", "event4242"},
    {"by_id_link", "/dev/input/by-id/kbd", nullptr},
    {"by_id_event", "/dev/input/by-id/event3", nullptr},
    {"letter_suffix", "/dev/input/eventX", nullptr},
    {"digits_then_letter", "/dev/input/event1a", nullptr},
    {"bare_event", "/dev/input/event", nullptr},
    {"mouse_node", "/dev/input/mouse0", nullptr},
    {"other_directory", "/tmp/input/event3", nullptr},
    {"tmp", "/tmp/event3", nullptr},
    {"dev", "/dev/event3", nullptr},
    {"nested", "/dev/input/x/event3", nullptr},
    {"empty", "", nullptr},
};

// One sysfs attribute file, for a reader that keeps first lines of at most
// `limit` characters.
struct SysfsLineCase {
    const char* name;
    const char* attribute;  // below the directory
    // What the file holds; nothing: there is no file.
    std::optional<std::string> (*file)(std::size_t limit);
    // What the reader gives.
    std::string (*line)(std::size_t limit);
};

inline std::string run_of(std::size_t length) { return std::string(length, 'u'); }

inline const SysfsLineCase sysfs_line_cases[] = {
    {"first_line_untrimmed", "phys",
     [](std::size_t) -> std::optional<std::string> { return " usb-0000:00:14.0-1/input0 \nsecond line\n"; },
     [](std::size_t) -> std::string { return " usb-0000:00:14.0-1/input0 "; }},
    {"first_of_several_lines", "id/product",
     [](std::size_t) -> std::optional<std::string> { return "046d\nignored\n"; },
     [](std::size_t) -> std::string { return "046d"; }},
    {"in_a_subdirectory_without_newline", "id/vendor", [](std::size_t) -> std::optional<std::string> { return "046d"; },
     [](std::size_t) -> std::string { return "046d"; }},
    {"line_of_the_limit", "uniq", [](std::size_t limit) -> std::optional<std::string> { return run_of(limit) + "\n"; },
     [](std::size_t limit) { return run_of(limit); }},
    {"line_over_the_limit", "uniq",
     [](std::size_t limit) -> std::optional<std::string> { return run_of(limit + 1) + "\n"; },
     [](std::size_t) { return std::string(); }},
    {"empty_line", "uniq", [](std::size_t) -> std::optional<std::string> { return "\n"; },
     [](std::size_t) { return std::string(); }},
    {"empty_file", "uniq", [](std::size_t) -> std::optional<std::string> { return ""; },
     [](std::size_t) { return std::string(); }},
    {"missing_file", "uniq", [](std::size_t) -> std::optional<std::string> { return std::nullopt; },
     [](std::size_t) { return std::string(); }},
    {"missing_directory", "no-such-dir/uniq", [](std::size_t) -> std::optional<std::string> { return std::nullopt; },
     [](std::size_t) { return std::string(); }},
};

// A fresh directory for one case's file, removed afterwards.
class SysfsDirectory {
public:
    SysfsDirectory() {
        char pattern[] = "/tmp/sysfs-line-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            ADD_FAILURE() << "no temporary directory";
        }
        path_ = pattern;
    }
    ~SysfsDirectory() { std::filesystem::remove_all(path_); }
    SysfsDirectory(const SysfsDirectory&) = delete;
    SysfsDirectory& operator=(const SysfsDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Writes the case's file as a reader with this limit is to find it.
    void write(const SysfsLineCase& c, std::size_t limit) const {
        const std::optional<std::string> text = c.file(limit);
        if (!text) {
            return;
        }
        std::filesystem::create_directories((path_ / c.attribute).parent_path());
        std::ofstream(path_ / c.attribute) << *text;
    }

private:
    std::filesystem::path path_;
};

// Checks `read` against every case with this limit.
template <class Read>
void expect_sysfs_lines(Read&& read, std::size_t limit) {
    for (const SysfsLineCase& c : sysfs_line_cases) {
        SCOPED_TRACE(c.name);
        const SysfsDirectory directory;
        directory.write(c, limit);
        EXPECT_EQ(read(directory.path(), std::string(c.attribute)), c.line(limit));
    }
}

}  // namespace orvane::host_input::test
