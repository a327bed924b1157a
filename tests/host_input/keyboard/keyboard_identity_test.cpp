/*
 * Checks how a device path and name become a linux_device_key identity, and how much of a sysfs
 * attribute read_sysfs_line keeps, using the shared node-path cases.
 */
#include "host_input/keyboard/keyboard_identity.hpp"

#include <gtest/gtest.h>

#include "tests/host_input/linux/event_node_cases.hpp"

#include <string>

namespace orvane::host_input::keyboard {
namespace {

// Identities read from sysfs are proven on fake nodes in the evdev tests.
TEST(LinuxDeviceKey, NamesNodesOutsideTheEventNodesAsX11Devices) {
    // Only cases without a node name, which are paths that are not event nodes, are checked here;
    // they take the x11: form with the name.
    for (const host_input::test::EventNodePath& c : host_input::test::event_node_paths) {
        if (c.node_name == nullptr) {
            EXPECT_EQ(linux_device_key(c.path, "Example keyboard"), "x11:Example keyboard") << c.name;
        }
    }
}

TEST(LinuxDeviceKey, AnEventNodeWithoutSysfsAttributesStillHasTheLinuxForm) {
    // With no sysfs attributes the vendor and product fields are empty, which leaves three colons
    // in a row.
    EXPECT_EQ(linux_device_key("/dev/input/event4242", "Example keyboard"), "linux:::Example keyboard");
}

TEST(ReadSysfsLine, KeepsFirstLinesOfAtMost512Characters) {
    host_input::test::expect_sysfs_lines(read_sysfs_line, 512);
}

}  // namespace
}  // namespace orvane::host_input::keyboard
