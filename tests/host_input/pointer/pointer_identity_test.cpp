/*
 * Checks the pointer identity helpers: read_sysfs_line against the shared sysfs-line cases with a
 * 256-character limit, and linux_device_key, which gives "x11:" plus the device name for every
 * listed path that is not an event node.
 */
#include "host_input/pointer/pointer_identity.hpp"

#include "tests/host_input/linux/event_node_cases.hpp"

#include <gtest/gtest.h>

namespace orvane::host_input::pointer {
namespace {

TEST(SysfsLine, KeepsFirstLinesOfAtMost256Characters) { host_input::test::expect_sysfs_lines(read_sysfs_line, 256); }

TEST(PointerKeyOutsideEventNodes, IsTheX11NameKey) {
    for (const host_input::test::EventNodePath& c : host_input::test::event_node_paths) {
        if (c.node_name == nullptr) {
            EXPECT_EQ(linux_device_key(c.path, "Pen Tablet"), "x11:Pen Tablet") << c.name;
        }
    }
}

}  // namespace
}  // namespace orvane::host_input::pointer
