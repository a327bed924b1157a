/*
 * Checks `device_node_path` against replies built in memory the way xcb lays them out: the fixed
 * reply struct, then the item bytes. Each case sets the format, `bytes_after` and the item text. A
 * path is expected only for 8-bit items that were read in full and are at most 4096 bytes long;
 * trailing NULs are dropped.
 */
#include "host_input/linux/xinput_device_node.hpp"

#include "tests/support/named_cases.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace orvane::host_input::detail {
namespace {

using tessera::test_support::CaseName;
using tessera::test_support::PrintTo;

struct ReplyCase {
    const char* name;
    std::uint8_t format;
    std::uint32_t bytes_after;
    std::string items;
    std::string path;
};

class DeviceNodeReply : public ::testing::TestWithParam<ReplyCase> {};

// The reply as xcb hands it over: the fixed part, then the items.
TEST_P(DeviceNodeReply, NamesAPathOnlyWhenItIsCompleteTextOfAtMost4096Bytes) {
    const ReplyCase& c = GetParam();
    // One contiguous buffer, so the items sit directly after the fixed part, where code reading
    // past the end of the struct will find them.
    std::vector<char> buffer(sizeof(xcb_input_xi_get_property_reply_t) + c.items.size());
    xcb_input_xi_get_property_reply_t reply{};
    reply.format = c.format;
    reply.bytes_after = c.bytes_after;
    // Each item here is one byte, so the count equals the text's length; for example,
    // "/dev/input/event3" gives 17.
    reply.num_items = static_cast<std::uint32_t>(c.items.size());
    std::memcpy(buffer.data(), &reply, sizeof reply);
    std::memcpy(buffer.data() + sizeof reply, c.items.data(), c.items.size());
    // The buffer is read back as a reply, so the function sees the fixed fields and the trailing
    // items as one block.
    EXPECT_EQ(device_node_path(*reinterpret_cast<const xcb_input_xi_get_property_reply_t*>(buffer.data())), c.path);
}

// For example, TrailingNulsDropped passes 19 bytes and expects the 17 before the two NULs.
// MoreLeftToRead sets `bytes_after` to 4, meaning the property was not read in full, so it expects
// "". The 4096 and 4097 cases mark the exact limit.
INSTANTIATE_TEST_SUITE_P(Cases, DeviceNodeReply,
                         ::testing::Values(ReplyCase{"TrailingNulsDropped", 8, 0,
                                                     std::string("/dev/input/event3\0\0", 19), "/dev/input/event3"},
                                           ReplyCase{"WithoutNul", 8, 0, "/dev/input/event3", "/dev/input/event3"},
                                           ReplyCase{"NotText", 32, 0, "/dev/input/event3", ""},
                                           ReplyCase{"MoreLeftToRead", 8, 4, "/dev/input/event3", ""},
                                           ReplyCase{"Exactly4096Bytes", 8, 0, std::string(4096, 'a'),
                                                     std::string(4096, 'a')},
                                           ReplyCase{"LongerThan4096Bytes", 8, 0, std::string(4097, 'a'), ""},
                                           ReplyCase{"Empty", 8, 0, "", ""}),
                         CaseName{});

}  // namespace
}  // namespace orvane::host_input::detail
