#include "host_input/keyboard/keyboard_identity.hpp"

#include <gtest/gtest.h>

#include "tests/support/named_cases.hpp"

#include <cstdlib>
#include <fstream>
#include <string>

namespace orvane::host_input::keyboard {
namespace {

using tessera::test_support::PrintTo;

struct PathCase {
    const char* name;
    const char* node;
    const char* identity;
};

class LinuxDeviceKey : public testing::TestWithParam<PathCase> {};

// Identities read from sysfs are proven on fake nodes in the evdev tests.
TEST_P(LinuxDeviceKey, NamesNodesOutsideTheEventNodesAsX11Devices) {
    EXPECT_EQ(linux_device_key(GetParam().node, "Example keyboard"), GetParam().identity);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, LinuxDeviceKey,
    testing::Values(PathCase{"no_node", "", "x11:Example keyboard"},
                    PathCase{"by_id_link", "/dev/input/by-id/kbd", "x11:Example keyboard"},
                    PathCase{"letter_suffix", "/dev/input/eventX", "x11:Example keyboard"},
                    PathCase{"elsewhere", "/tmp/event3", "x11:Example keyboard"},
                    // An event node without sysfs attributes still is one.
                    PathCase{"unreadable_sysfs", "/dev/input/event4242", "linux:::Example keyboard"}),
    tessera::test_support::CaseName());

TEST(ReadSysfsLine, KeepsALineOf512CharactersAndDropsALongerOne) {
    char pattern[] = "/tmp/keyboard-sysfs-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path dir = pattern;
    std::ofstream(dir / "phys") << std::string(512, 'p') << "\n";
    std::ofstream(dir / "uniq") << std::string(513, 'u') << "\n";

    EXPECT_EQ(read_sysfs_line(dir, "phys"), std::string(512, 'p'));
    EXPECT_EQ(read_sysfs_line(dir, "uniq"), "");
    EXPECT_EQ(read_sysfs_line(dir, "missing"), "");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orvane::host_input::keyboard
