/*
 * Drives the keyboard provider against a real Xvfb server, using XTest to press keys and xinput or
 * setxkbmap to change devices and keymaps. Each test checks what reaches the router's catalogue,
 * its held keys, the provider's status and the trace file. Each test starts the provider through
 * the fixture's start and waits for catalogue entries keyed by "x11:" plus the XInput device name
 * before it acts on the server. The evdev fixture points the Xvfb keyboard's Device Node property
 * at an emulated node, so that the two backends see one keyboard.
 */
#include "tests/fixtures/evdev_devices.hpp"
#include "tests/host_input/keyboard/keyboard_provider_fixture.hpp"
#include "tests/host_input/keyboard/trace_capture.hpp"
#include "tests/support/display_servers.hpp"
#include "tests/support/emulated_evdev.hpp"
#include "tests/support/xtest_client.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

namespace orvane::host_input::keyboard {
namespace {

using namespace std::chrono_literals;
using tessera::test_support::EmulatedEvdev;
using tessera::test_support::EmulatedInput;
using tessera::test_support::EvdevCapabilities;
using tessera::test_support::keys_device;
using tessera::test_support::XServer;
using tessera::test_support::XTestClient;
using test::wait_until;
using testing::ElementsAre;
using testing::Pair;

// Catalogue keys of the two slave keyboards that a fresh Xvfb has: the backend prefix followed by
// the XInput device name.
const std::string xtest_keyboard = "x11:Virtual core XTEST keyboard";
const std::string xvfb_keyboard = "x11:Xvfb keyboard";

// Xvfb's keycodes are evdev's plus 8.
constexpr std::uint8_t keycode_a = 38;
// The trace test expects this keycode to arrive as hid=12.
constexpr std::uint8_t keycode_i = 31;
constexpr std::uint8_t keycode_ad01 = 24;  // Q on QWERTY, A on AZERTY
// HID usages, the numbers the router reports for held keys.
constexpr std::uint16_t usage_a = 4;
constexpr std::uint16_t usage_q = 20;

class X11Keyboards : public testing::Test, protected test::ProviderFixture {
protected:
    // The trace file is named by the process id and is removed once after the last test of the
    // suite, not after each test.
    static void TearDownTestSuite() { test::remove_trace_file(); }
    // The provider goes before the server it reads.
    void TearDown() override { provider.reset(); }

    // The display of this test's own server, passed to the provider and to every XTest client.
    std::string display() const { return server.display().toStdString(); }
    // The second option is false here, while the evdev test passes true and sees the backend
    // "evdev+xinput2", so these tests read X11 devices only.
    void start_x11_only() { start(KeyboardProviderOptions{display(), false, true, {}}); }

    // A snapshot of catalogue keys that tests compare whole, so an extra or missing keyboard fails
    // the check.
    std::set<std::string> keyboard_keys() const {
        std::set<std::string> out;
        for (const DeviceCatalogEntry& entry : router.catalog()) {
            out.insert(entry.descriptor.key);
        }
        return out;
    }
    // Key to token, so a test can tell whether a keyboard was registered again with a new token.
    std::map<std::string, DeviceToken> tokens() const {
        std::map<std::string, DeviceToken> out;
        for (const DeviceCatalogEntry& entry : router.catalog()) {
            out[entry.descriptor.key] = entry.token;
        }
        return out;
    }

    // As a member of the derived class it is destroyed before anything in the ProviderFixture
    // base, which is why TearDown must reset the provider first.
    XServer server{XServer::Kind::xvfb};
};

TEST_F(X11Keyboards, RegistersEachSlaveKeyboardUnderItsNameWithEveryTableKey) {
    start_x11_only();

    const std::optional<DeviceCatalogEntry> xtest = wait_for_keyboard(xtest_keyboard);
    ASSERT_TRUE(xtest.has_value());
    EXPECT_EQ(xtest->descriptor.name, "Virtual core XTEST keyboard");
    // The XTEST slave carries the full table of 96 usages from 4 to 230, not only the keys the
    // device reports.
    ASSERT_EQ(xtest->descriptor.elements.size(), 96u);
    EXPECT_EQ(xtest->descriptor.elements.front().index, 4);
    EXPECT_EQ(xtest->descriptor.elements.back().index, 230);
    // Comparing the set as a whole also proves that no master keyboard is registered.
    ASSERT_TRUE(wait_until([&] { return keyboard_keys() == std::set<std::string>{xtest_keyboard, xvfb_keyboard}; }));
    ASSERT_TRUE(wait_until([&] { return status().backend == "xinput2"; }));
    EXPECT_EQ(status().message, "");
    EXPECT_TRUE(status().running);
}

TEST_F(X11Keyboards, XtestKeyPressesReachTheRouterOncePerPress) {
    start_x11_only();
    const std::optional<DeviceCatalogEntry> xtest = wait_for_keyboard(xtest_keyboard);
    ASSERT_TRUE(xtest.has_value());
    XTestClient client(display());

    client.key(keycode_a, true);
    ASSERT_TRUE(wait_until([&] { return !held(xtest->token).empty(); }));
    // Keycode 38 arrives as usage 4 held at 1.0.
    EXPECT_THAT(held(xtest->token), ElementsAre(Pair(usage_a, 1.0f)));
    client.key(keycode_a, false);
    ASSERT_TRUE(wait_until([&] { return held(xtest->token).empty(); }));

    // The pause lets any duplicate event arrive before the counts are read; one press and one
    // release must make exactly 2.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(status().key_events, 2u);
    EXPECT_EQ(status().rejected, 0u);
}

TEST_F(X11Keyboards, TracesAnX11SourceAsBit63PlusItsDeviceId) {
    start_x11_only();
    const std::optional<DeviceCatalogEntry> xtest = wait_for_keyboard(xtest_keyboard);
    ASSERT_TRUE(xtest.has_value());
    XTestClient client(display());
    const int id = client.device_id("Virtual core XTEST keyboard");
    ASSERT_GT(id, 0);

    client.key(keycode_i, true);
    client.key(keycode_i, false);
    ASSERT_TRUE(wait_until([&] { return status().key_events == 2; }));

    const std::vector<std::string> lines = test::traced_lines();
    // The source is 2^63 plus the XInput device id, so id 3 gives 9223372036854775811; the device
    // field is the router's token.
    const std::string prefix = "raw source=" + std::to_string((std::uint64_t{1} << 63) + static_cast<unsigned>(id)) +
                               " device=" + std::to_string(xtest->token);
    // traced_lines has stripped the time stamps, so the whole lines can be compared exactly.
    EXPECT_THAT(lines, ElementsAre(prefix + " hid=12 down=1 accepted=1", prefix + " hid=12 down=0 accepted=1"));
}

TEST_F(X11Keyboards, ANewMasterAddsItsKeyboardAndRemovingItTakesItAway) {
    start_x11_only();
    ASSERT_TRUE(wait_for_keyboard(xtest_keyboard).has_value());

    // The new master brings its own XTEST slave, which the provider picks up without a restart.
    ASSERT_TRUE(server.run("xinput", {"create-master", "Extra"}));
    EXPECT_TRUE(wait_for_keyboard("x11:Extra XTEST keyboard").has_value());

    // Removing the master by its pointer's name also takes away its keyboard and that keyboard's
    // XTEST slave.
    ASSERT_TRUE(server.run("xinput", {"remove-master", "Extra pointer"}));
    EXPECT_TRUE(wait_until([&] { return !keyboard("x11:Extra XTEST keyboard").has_value(); }));
}

TEST_F(X11Keyboards, ADisabledKeyboardIsUnregistered) {
    start_x11_only();
    ASSERT_TRUE(wait_for_keyboard(xvfb_keyboard).has_value());

    // The device stays on the server but is disabled; the provider drops only it, and the XTEST
    // keyboard stays registered.
    ASSERT_TRUE(server.run("xinput", {"disable", "Xvfb keyboard"}));

    EXPECT_TRUE(wait_until([&] { return !keyboard(xvfb_keyboard).has_value(); }));
    EXPECT_TRUE(keyboard(xtest_keyboard).has_value());
}

TEST_F(X11Keyboards, ALayoutSwitchKeepsTheTableAndTheTokens) {
    start_x11_only();
    ASSERT_TRUE(wait_until([&] { return tokens().size() == 2; }));
    const std::map<std::string, DeviceToken> before = tokens();

    ASSERT_TRUE(server.run("setxkbmap", {"fr"}));
    std::this_thread::sleep_for(700ms);  // past the rebuild and a timed rescan
    // A layout change alone registers nothing again: the same keys keep the same tokens.
    EXPECT_EQ(tokens(), before);

    // On AZERTY the key in QWERTY's Q place types 'a': it is still Q.
    XTestClient client(display());
    client.key(keycode_ad01, true);
    const DeviceToken xtest = before.at(xtest_keyboard);
    ASSERT_TRUE(wait_until([&] { return !held(xtest).empty(); }));
    // The press reports Q's usage because the table follows key positions, not the keysym the
    // layout types.
    EXPECT_THAT(held(xtest), ElementsAre(Pair(usage_q, 1.0f)));
    client.key(keycode_ad01, false);
}

TEST_F(X11Keyboards, AKeymapThatMovesKeysRegistersEveryKeyboardAfresh) {
    start_x11_only();
    ASSERT_TRUE(wait_until([&] { return tokens().size() == 2; }));
    const std::map<std::string, DeviceToken> before = tokens();

    // The xfree86 keycodes put the arrows and the navigation block elsewhere.
    ASSERT_TRUE(server.run("setxkbmap", {"-keycodes", "xfree86"}));

    // The counters follow the router calls, outside the router's lock, so
    // they are awaited too before they are compared.
    ASSERT_TRUE(wait_until([&] {
        const std::map<std::string, DeviceToken> now = tokens();
        // Both tokens must change, which shows that each keyboard was removed and added again.
        return now.size() == 2 && now.at(xtest_keyboard) != before.at(xtest_keyboard) &&
               now.at(xvfb_keyboard) != before.at(xvfb_keyboard) && status().devices_added >= 4u &&
               status().devices_removed >= 2u;
    }));
    // Two adds at start plus two re-registrations, and two removals: no keyboard was handled
    // twice.
    EXPECT_EQ(status().devices_added, 4u);
    EXPECT_EQ(status().devices_removed, 2u);
}

TEST_F(X11Keyboards, WithoutAServerTheConnectionIsUnavailable) {
    // The name is taken before the kill, so the provider is pointed at a display with no server.
    const std::string gone = display();
    server.kill();
    start(KeyboardProviderOptions{gone, false, true, {}});

    // A non-empty backend shows that the thread has finished its first cycle.
    ASSERT_TRUE(wait_until([&] { return !status().backend.empty(); }));
    EXPECT_EQ(status().message, "X11 keyboard connection unavailable");
    // A missing server is not fatal: the provider keeps running with an empty catalogue.
    EXPECT_TRUE(status().running);
    EXPECT_TRUE(router.catalog().empty());
}

TEST_F(X11Keyboards, AServerThatDiesIsLostAndItsSuccessorPickedUp) {
    start_x11_only();
    ASSERT_TRUE(wait_until([&] { return tokens().size() == 2; }));

    server.kill();
    std::set<std::string> messages;
    // The message is sampled on every poll because "lost" can give way to "unavailable" between
    // two reads.
    ASSERT_TRUE(wait_until([&] {
        messages.insert(status().message);
        return messages.contains("X11 keyboard connection unavailable");
    }));
    EXPECT_TRUE(messages.contains("X11 keyboard connection lost"));
    EXPECT_TRUE(router.catalog().empty());

    server.restart();
    // The restarted server is picked up again, and the message clears once it is connected.
    EXPECT_TRUE(wait_for_keyboard(xtest_keyboard).has_value());
    EXPECT_TRUE(wait_until([&] { return status().message.empty(); }));
}

// An X11 keyboard whose "Device Node" evdev reads is the same keyboard.
class X11AndEvdevKeyboards : public X11Keyboards {
protected:
    // Emulated evdev nodes exist only under umockdev's preload, so without it the test fails at
    // once.
    void SetUp() override { ASSERT_TRUE(input.active()) << "run under umockdev's preload"; }

    // Only A and B, so an element count of 2 tells evdev's descriptor apart from X11's 96.
    static EvdevCapabilities usb_keyboard() {
        EvdevCapabilities caps = keys_device({KEY_A, KEY_B});
        caps.name = "USB keyboard";
        caps.phys = "usb-2/input0";
        caps.id = {BUS_USB, 0x1234, 0xabcd, 0x0100};
        return caps;
    }

    EmulatedInput input;
};

TEST_F(X11AndEvdevKeyboards, AKeyboardEvdevReadsIsNotRegisteredTwiceAndComesBackThroughX11) {
    EmulatedEvdev& node = input.add(usb_keyboard());
    // The identity is built from the vendor and product ids, an empty unique id and the phys
    // string; it replaces both the evdev entry and x11:Xvfb keyboard.
    const std::string identity = "linux:1234:abcd|unique:|physical:usb-2/input0";
    XTestClient client(display());
    // This property is what lets the provider match the X11 keyboard to the evdev node.
    client.set_device_property(client.device_id("Xvfb keyboard"), "Device Node", node.node());
    start(KeyboardProviderOptions{display(), true, true, {}});

    // The shared keyboard appears once, under the evdev identity, while XTEST keeps its X11 key.
    ASSERT_TRUE(wait_until([&] { return keyboard_keys() == std::set<std::string>{identity, xtest_keyboard}; }));
    EXPECT_EQ(keyboard(identity)->descriptor.elements.size(), 2u);  // evdev's, not X11's 96
    ASSERT_TRUE(wait_until([&] { return status().backend == "evdev+xinput2"; }));

    // evdev loses the node, X11 still reads the keyboard.
    input.remove_node(node);

    // Once the node is gone, the same identity comes back with 96 elements, so X11 now supplies it
    // under the same key.
    ASSERT_TRUE(wait_until([&] {
        const std::optional<DeviceCatalogEntry> entry = keyboard(identity);
        return entry && entry->descriptor.elements.size() == 96u;
    }));
    EXPECT_EQ(keyboard_keys(), (std::set<std::string>{identity, xtest_keyboard}));
    EXPECT_TRUE(wait_until([&] { return status().backend == "xinput2"; }));
}

}  // namespace
}  // namespace orvane::host_input::keyboard
