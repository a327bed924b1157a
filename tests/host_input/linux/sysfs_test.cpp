#include "host_input/linux/sysfs.hpp"

#include <gtest/gtest.h>

#include "tests/support/named_cases.hpp"

#include <cstdlib>
#include <fstream>
#include <string>

namespace orvane::host_input::detail {
namespace {

using tessera::test_support::PrintTo;

struct NodeCase {
    const char* name;
    const char* path;
    const char* node_name;  // nullptr: not an event node
};

class EventNodeName : public testing::TestWithParam<NodeCase> {};

TEST_P(EventNodeName, AcceptsOnlyNumberedEventNodesDirectlyInDevInput) {
    const NodeCase& c = GetParam();
    const std::optional<std::string> name = event_node_name(c.path);
    if (c.node_name == nullptr) {
        EXPECT_FALSE(name.has_value()) << *name;
    } else {
        EXPECT_EQ(name, std::optional<std::string>(c.node_name));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, EventNodeName,
    testing::Values(NodeCase{"event3", "/dev/input/event3", "event3"},
                    NodeCase{"event12", "/dev/input/event12", "event12"},
                    NodeCase{"by_id_link", "/dev/input/by-id/kbd", nullptr},
                    NodeCase{"letter_suffix", "/dev/input/eventX", nullptr},
                    NodeCase{"digits_then_letter", "/dev/input/event1a", nullptr},
                    NodeCase{"bare_event", "/dev/input/event", nullptr},
                    NodeCase{"mouse_node", "/dev/input/mouse0", nullptr},
                    NodeCase{"other_directory", "/tmp/input/event3", nullptr},
                    NodeCase{"nested", "/dev/input/x/event3", nullptr},
                    NodeCase{"empty", "", nullptr}),
    tessera::test_support::CaseName());

TEST(SysfsDeviceDir, IsTheDeviceLinkOfTheNodesClassEntry) {
    EXPECT_EQ(sysfs_device_dir("event7"), std::filesystem::path("/sys/class/input/event7/device"));
}

class ReadFirstLine : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/sysfs-line-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    void write(const std::string& attribute, const std::string& text) {
        std::filesystem::create_directories((dir_ / attribute).parent_path());
        std::ofstream(dir_ / attribute) << text;
    }

    std::filesystem::path dir_;
};

TEST_F(ReadFirstLine, KeepsTheFirstLineUntrimmedWithoutItsNewline) {
    write("phys", " usb-0000:00:14.0-1/input0 \nsecond line\n");
    EXPECT_EQ(read_first_line(dir_, "phys", 512), " usb-0000:00:14.0-1/input0 ");
}

TEST_F(ReadFirstLine, ReadsAttributesInSubdirectoriesAndLinesWithoutNewline) {
    write("id/vendor", "046d");
    EXPECT_EQ(read_first_line(dir_, "id/vendor", 512), "046d");
}

TEST_F(ReadFirstLine, KeepsALineOfTheLimitAndDropsALongerOne) {
    write("exact", std::string(512, 'u') + "\n");
    write("longer", std::string(513, 'u') + "\n");
    EXPECT_EQ(read_first_line(dir_, "exact", 512), std::string(512, 'u'));
    EXPECT_EQ(read_first_line(dir_, "longer", 512), "");
    EXPECT_EQ(read_first_line(dir_, "exact", 256), "");
}

TEST_F(ReadFirstLine, GivesEmptyForMissingAndEmptyFiles) {
    write("uniq", "\n");
    write("empty", "");
    EXPECT_EQ(read_first_line(dir_, "uniq", 512), "");
    EXPECT_EQ(read_first_line(dir_, "empty", 512), "");
    EXPECT_EQ(read_first_line(dir_, "missing", 512), "");
    EXPECT_EQ(read_first_line(dir_ / "no-such-dir", "uniq", 512), "");
}

}  // namespace
}  // namespace orvane::host_input::detail
