// The desktop providers' XInput2 connection against a real Xvfb: its failure
// texts are the provider's, the "Device Node" answers come back in the order
// asked, from a new server under its own atom, and the pump hands over what
// was selected and stops where told.

#include "host_input/linux/xinput_connection.hpp"

#include "tests/support/display_servers.hpp"
#include "tests/support/pump_until.hpp"
#include "tests/support/xtest_client.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvane::host_input::detail {
namespace {

using tessera::test_support::wait_until;
using tessera::test_support::XServer;
using tessera::test_support::XTestClient;

constexpr XInputTexts texts{
    .connection_unavailable = "test connection unavailable",
    .screen_unavailable = "test screen unavailable",
    .extension_unavailable = "test extension unavailable",
    .version_unavailable = "test version unavailable",
    .subscription_failed = "test subscription failed",
    .subscription_broken = "test subscription broken",
    .devices_unavailable = "test devices unavailable",
    .protocol_error = "test protocol error",
    .connection_lost = "test connection lost",
};

constexpr XInputEventMasks raw_keys{
    .master_devices = XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE,
    .all_devices = XCB_INPUT_XI_EVENT_MASK_HIERARCHY,
};

class XInputConnectionOnXvfb : public testing::Test {
protected:
    std::string display() const { return server.display().toStdString(); }

    XServer server{XServer::Kind::xvfb};
    XInputConnection x11{texts, raw_keys};
};

TEST_F(XInputConnectionOnXvfb, ADisplayWithoutAServerFailsWithTheProvidersText) {
    const std::string gone = display();
    server.kill();
    try {
        x11.connect(gone);
        FAIL() << "connected to a display without a server";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "test connection unavailable");
    }
    // Kept until disconnected, as a failed connect is.
    EXPECT_TRUE(x11);
    x11.disconnect();
    EXPECT_FALSE(x11);
}

TEST_F(XInputConnectionOnXvfb, AnswersEveryDevicesNodeInTheOrderAsked) {
    x11.connect(display());
    XTestClient client(display());
    const int keyboard = client.device_id("Xvfb keyboard");
    const int mouse = client.device_id("Xvfb mouse");
    const int xtest = client.device_id("Virtual core XTEST pointer");
    ASSERT_GE(keyboard, 0);
    ASSERT_GE(mouse, 0);
    ASSERT_GE(xtest, 0);
    const std::vector<xcb_input_device_id_t> asked = {static_cast<xcb_input_device_id_t>(mouse),
                                                      static_cast<xcb_input_device_id_t>(xtest),
                                                      static_cast<xcb_input_device_id_t>(keyboard)};

    // No driver named a node yet: the server has no such property at all.
    EXPECT_EQ(x11.device_nodes(asked), (std::vector<std::optional<std::string>>{"", "", ""}));

    client.set_device_property(keyboard, "Device Node", "/dev/input/event7");
    client.set_device_property(mouse, "Device Node", "/dev/input/event9");
    EXPECT_EQ(x11.device_nodes(asked),
              (std::vector<std::optional<std::string>>{"/dev/input/event9", "", "/dev/input/event7"}));
    EXPECT_TRUE(x11.device_nodes({}).empty());
    EXPECT_NE(x11.query_devices(), nullptr);
}

// The property's atom is kept while the connection lasts; a server started
// anew numbers its atoms anew, here "Device Node" one later than before.
TEST_F(XInputConnectionOnXvfb, AsksANewServerForItsOwnDeviceNodeAtom) {
    x11.connect(display());
    {
        XTestClient client(display());
        const int keyboard = client.device_id("Xvfb keyboard");
        ASSERT_GE(keyboard, 0);
        client.set_device_property(keyboard, "Device Node", "/dev/input/event7");
        const std::vector<xcb_input_device_id_t> asked = {static_cast<xcb_input_device_id_t>(keyboard)};
        ASSERT_EQ(x11.device_nodes(asked), (std::vector<std::optional<std::string>>{"/dev/input/event7"}));
    }
    x11.disconnect();
    server.kill();
    server.restart();

    x11.connect(display());
    XTestClient client(display());
    const int keyboard = client.device_id("Xvfb keyboard");
    ASSERT_GE(keyboard, 0);
    client.set_device_property(keyboard, "Tessera Other Property", "/dev/input/event1");
    client.set_device_property(keyboard, "Device Node", "/dev/input/event8");
    const std::vector<xcb_input_device_id_t> asked = {static_cast<xcb_input_device_id_t>(keyboard)};
    EXPECT_EQ(x11.device_nodes(asked), (std::vector<std::optional<std::string>>{"/dev/input/event8"}));
}

TEST_F(XInputConnectionOnXvfb, PumpsTheSelectedRawEventsAndStopsWhereTheHandlerSays) {
    x11.connect(display());
    XTestClient client(display());
    constexpr std::uint8_t keycode_a = 38;
    client.key(keycode_a, true);
    client.key(keycode_a, false);
    // The XTEST client waited for the server to take both keys, so the
    // server sent their events to this connection before it answers a round
    // trip asked now: both are queued, and one pump could take them both.
    ASSERT_TRUE(tessera::test_support::round_trip(x11.get())) << "the round trip on the pumped connection";

    // The press and the release arrive once each (the master's copy); the
    // handler stops the pump after every raw key.
    std::vector<std::uint16_t> seen;
    const auto one_raw_key = [&](const xcb_generic_event_t& event) {
        const xcb_ge_generic_event_t* generic = x11.xinput_event(event);
        if (generic == nullptr ||
            (generic->event_type != XCB_INPUT_RAW_KEY_PRESS && generic->event_type != XCB_INPUT_RAW_KEY_RELEASE)) {
            return PumpStep::next;
        }
        seen.push_back(generic->event_type);
        return PumpStep::stop;
    };
    ASSERT_TRUE(wait_until([&] {
        x11.pump(one_raw_key);
        return !seen.empty();
    })) << "the press";
    EXPECT_EQ(seen.size(), 1u) << "the pump went on after its handler stopped it";
    ASSERT_TRUE(wait_until([&] {
        x11.pump(one_raw_key);
        return seen.size() >= 2;
    })) << "the release";
    EXPECT_EQ(seen, (std::vector<std::uint16_t>{XCB_INPUT_RAW_KEY_PRESS, XCB_INPUT_RAW_KEY_RELEASE}));
}

}  // namespace
}  // namespace orvane::host_input::detail
