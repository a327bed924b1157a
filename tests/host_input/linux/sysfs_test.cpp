/*
 * Tests the Linux sysfs helpers. event_node_name is checked against the shared path table.
 * read_event_node_ids is run with a recording reader, so the attributes it reads, and their order,
 * are checked without a real /sys. The tests also check the path sysfs_device_dir builds and how
 * read_first_line handles the shared file cases at two limits.
 */
#include "host_input/linux/sysfs.hpp"

#include <gtest/gtest.h>

#include "tests/host_input/linux/event_node_cases.hpp"
#include "tests/support/named_cases.hpp"

#include <string>
#include <utility>
#include <vector>

namespace orvane::host_input::test {

using tessera::test_support::PrintTo;

}  // namespace orvane::host_input::test

namespace orvane::host_input::detail {
namespace {

using test::EventNodePath;
using test::SysfsLineCase;

class EventNodeName : public testing::TestWithParam<EventNodePath> {};

TEST_P(EventNodeName, AcceptsOnlyNumberedEventNodesDirectlyInDevInput) {
    const EventNodePath& c = GetParam();
    const std::optional<std::string> name = event_node_name(c.path);
    if (c.node_name == nullptr) {
        // gtest streams the message only when the expectation fails, so *name is evaluated only
        // when name holds a value.
        EXPECT_FALSE(name.has_value()) << *name;
    } else {
        EXPECT_EQ(name, std::optional<std::string>(c.node_name));
    }
}

// Every read of the sysfs line reader, as (directory, attribute).
std::vector<std::pair<std::filesystem::path, std::string>> reads;

std::string recording_reader(const std::filesystem::path& directory, const std::string& attribute) {
    reads.emplace_back(directory, attribute);
    // The returned text names its attribute, so each id field can be matched to the file it came
    // from.
    return "text of " + attribute;
}

TEST_P(EventNodeName, DecidesWhetherTheIdsAreReadFromTheNodesSysfsDirectory) {
    const EventNodePath& c = GetParam();
    reads.clear();
    const std::optional<EventNodeIds> ids = read_event_node_ids(c.path, recording_reader);
    if (c.node_name == nullptr) {
        // For a path that is no event node, no ids come back and the reader is never called.
        EXPECT_FALSE(ids.has_value());
        EXPECT_TRUE(reads.empty());
        return;
    }
    ASSERT_TRUE(ids.has_value());
    EXPECT_EQ(ids->vendor, "text of id/vendor");
    EXPECT_EQ(ids->product, "text of id/product");
    EXPECT_EQ(ids->uniq, "text of uniq");
    EXPECT_EQ(ids->phys, "text of phys");
    // All four reads must come from the node's device directory, in the order vendor, product,
    // uniq, phys.
    const std::filesystem::path directory = sysfs_device_dir(c.node_name);
    const std::vector<std::pair<std::filesystem::path, std::string>> in_order = {
        {directory, "id/vendor"}, {directory, "id/product"}, {directory, "uniq"}, {directory, "phys"}};
    EXPECT_EQ(reads, in_order);
}

INSTANTIATE_TEST_SUITE_P(Paths, EventNodeName, testing::ValuesIn(test::event_node_paths),
                         tessera::test_support::CaseName());

TEST(SysfsDeviceDir, IsTheDeviceLinkOfTheNodesClassEntry) {
    // For example, event7 gives /sys/class/input/event7/device.
    EXPECT_EQ(sysfs_device_dir("event7"), std::filesystem::path("/sys/class/input/event7/device"));
}

class ReadFirstLine : public testing::TestWithParam<SysfsLineCase> {};

TEST_P(ReadFirstLine, KeepsTheFirstLineUntrimmedUpToTheLimit) {
    const SysfsLineCase& c = GetParam();
    // Two limits make the limit-length cases move. A line of exactly limit characters is kept
    // whole, and one of limit + 1 gives an empty string.
    for (const std::size_t limit : {std::size_t{256}, std::size_t{512}}) {
        SCOPED_TRACE(limit);
        const test::SysfsDirectory directory;
        directory.write(c, limit);
        EXPECT_EQ(read_first_line(directory.path(), c.attribute, limit), c.line(limit));
    }
}

INSTANTIATE_TEST_SUITE_P(Files, ReadFirstLine, testing::ValuesIn(test::sysfs_line_cases),
                         tessera::test_support::CaseName());

}  // namespace
}  // namespace orvane::host_input::detail
