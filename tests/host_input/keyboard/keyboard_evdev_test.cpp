/*
 * Drives the keyboard provider against emulated evdev nodes under umockdev and checks what reaches
 * the router and the provider's status. Each case adds nodes to input, starts the provider in
 * evdev-only mode or with explicit options, and waits for the registration under the keyboard's
 * identity. It then writes, replays or unplugs, and polls status counters until the provider's
 * thread has caught up. Identities take the form linux:vendor:product, followed by either unique
 * and physical fields or the device name.
 */
#include "tests/fixtures/evdev_devices.hpp"
#include "tests/host_input/keyboard/keyboard_provider_fixture.hpp"
#include "tests/host_input/linux/desktop_provider_expectations.hpp"
#include "tests/support/emulated_evdev.hpp"

#include "host_input/core/element.hpp"

#include "tests/support/named_cases.hpp"
#include "tests/support/watchdog.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace orvane::host_input::keyboard {
namespace {

using tessera::test_support::PrintTo;

using namespace std::chrono_literals;
using tessera::test_support::EmulatedEvdev;
using tessera::test_support::EmulatedInput;
using tessera::test_support::EvdevCapabilities;
using tessera::test_support::keys_device;
using tessera::test_support::make_event;
using tessera::test_support::mock_usb_keyboard;
using tessera::test_support::small_keyboard;
using test::wait_until;
using testing::ElementsAre;
using testing::Pair;

// HID usages of A, B and left Shift, which are the element indices the router reports for those
// keys.
constexpr std::uint16_t usage_a = 4;
constexpr std::uint16_t usage_b = 5;
constexpr std::uint16_t usage_left_shift = 225;

// TESSERA_FIXTURES_DIR comes from the build; the directory holds the recorded umockdev device and
// its event log.
const std::string fixtures = TESSERA_FIXTURES_DIR;
// Identity of the fixture keyboard: vendor and product in lowercase hex, an empty unique field and
// its physical path.
const std::string mock_usb_keyboard_key = "linux:046d:c31c|unique:|physical:usb-0000:00:14.0-1/input0";

class EvdevKeyboards : public testing::Test, protected test::ProviderFixture {
protected:
    void SetUp() override { ASSERT_TRUE(input.active()) << "run under umockdev's preload"; }
    // The provider goes before the nodes it reads.
    void TearDown() override { provider.reset(); }

    // Members of this class are destroyed before the ProviderFixture base, so without the reset in
    // TearDown the nodes would vanish while the provider's thread still reads them.
    EmulatedInput input;
};

TEST_F(EvdevKeyboards, ListsAKeyboardUnderItsSysfsIdentityWithItsTableKeysInUsageOrder) {
    input.add(mock_usb_keyboard(), fixtures + "/evdev/keyboard.umockdev");
    start_evdev_only();

    const std::optional<DeviceCatalogEntry> entry = wait_for_keyboard(mock_usb_keyboard_key);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->descriptor.name, "Mock USB Keyboard");
    EXPECT_EQ(entry->descriptor.backend, "keyboard");
    std::vector<std::uint16_t> usages;
    for (const Element& element : entry->descriptor.elements) {
        EXPECT_EQ(element.kind, ElementKind::key);
        usages.push_back(element.index);
    }
    // Letters, digits, Return to Equal; F1 to F12; Insert to Up; the modifiers.
    std::vector<std::uint16_t> expected;
    // The device reports 43 + 12 + 10 + 6 = 71 of the table's 96 keys, and only these appear;
    // usage 227 is not among its modifiers.
    for (std::uint16_t usage = 4; usage <= 46; ++usage)
        expected.push_back(usage);
    for (std::uint16_t usage = 58; usage <= 69; ++usage)
        expected.push_back(usage);
    for (std::uint16_t usage = 73; usage <= 82; ++usage)
        expected.push_back(usage);
    for (std::uint16_t usage : {224, 225, 226, 228, 229, 230})
        expected.push_back(usage);
    EXPECT_EQ(usages, expected);

    // The backend name is set by the provider's thread and may lag behind the registration, so it
    // is polled before the status is read.
    wait_until([&] { return status().backend == "evdev"; });
    EXPECT_TRUE(status().running);
    EXPECT_EQ(status().backend, "evdev");
    EXPECT_EQ(status().message, "");
    EXPECT_EQ(status().devices_added, 1u);
}

// One identity case: the device's name, unique and physical strings, the key expected from them,
// and the name registered.
struct IdentityCase {
    const char* name;
    const char* device_name;
    const char* uniq;
    const char* phys;
    const char* identity;
    const char* registered_name;
};

class EvdevKeyboardIdentity : public EvdevKeyboards, public testing::WithParamInterface<IdentityCase> {};

TEST_P(EvdevKeyboardIdentity, ComesFromSysfs) {
    const IdentityCase& c = GetParam();
    // Vendor and product are set to 0001 in place of the 1234:abcd that small_keyboard otherwise
    // gives, so that each expected key is fixed.
    EvdevCapabilities device = small_keyboard(c.device_name);
    device.uniq = c.uniq;
    device.phys = c.phys;
    device.id.vendor = 0x0001;
    device.id.product = 0x0001;
    input.add(device);
    start_evdev_only();

    const std::optional<DeviceCatalogEntry> entry = wait_for_keyboard(c.identity);
    // On failure, prints the first registered key, if there is one, to show which form the
    // identity took.
    ASSERT_TRUE(entry.has_value()) << (router.catalog().empty() ? "none" : router.catalog()[0].descriptor.key);
    EXPECT_EQ(entry->descriptor.name, c.registered_name);
}

// When unique or physical is set, both fields appear even if one is empty. Only when both are
// empty does the name go into the key, and a nameless device is registered as Linux keyboard.
INSTANTIATE_TEST_SUITE_P(
    Sysfs, EvdevKeyboardIdentity,
    testing::Values(IdentityCase{"unique_and_physical", "Example keyboard", "SN-7", "usb-1/input0",
                                 "linux:0001:0001|unique:SN-7|physical:usb-1/input0", "Example keyboard"},
                    IdentityCase{"physical_only", "Example keyboard", "", "usb-0000:00:14.0-1/input0",
                                 "linux:0001:0001|unique:|physical:usb-0000:00:14.0-1/input0", "Example keyboard"},
                    IdentityCase{"unique_only", "Example keyboard", "SN-7", "",
                                 "linux:0001:0001|unique:SN-7|physical:", "Example keyboard"},
                    IdentityCase{"neither", "Example keyboard", "", "", "linux:0001:0001:Example keyboard",
                                 "Example keyboard"},
                    IdentityCase{"nameless", "", "", "", "linux:0001:0001:Linux keyboard", "Linux keyboard"}),
    tessera::test_support::CaseName());

// B is held on the node before the provider starts and is read from the node's current state, so
// the keyboard registers with B already at 1.0.
TEST_F(EvdevKeyboards, AKeyHeldAtRegistrationStartsDown) {
    input.add(small_keyboard().held(KEY_B));
    start_evdev_only();

    const std::optional<DeviceCatalogEntry> entry = wait_for_keyboard("linux:1234:abcd:Small keyboard");
    ASSERT_TRUE(entry.has_value());
    EXPECT_THAT(held(entry->token), ElementsAre(Pair(usage_b, 1.0f)));
}

TEST_F(EvdevKeyboards, PressAndReleaseReachTheRouterAndAutorepeatDoesNot) {
    EmulatedEvdev& node = input.add(small_keyboard());
    start_evdev_only();
    const std::optional<DeviceCatalogEntry> entry = wait_for_keyboard("linux:1234:abcd:Small keyboard");
    ASSERT_TRUE(entry.has_value());

    input.key(node, KEY_A, 1);
    ASSERT_TRUE(wait_until([&] { return !held(entry->token).empty(); }));
    EXPECT_THAT(held(entry->token), ElementsAre(Pair(usage_a, 1.0f)));
    // Value 2 is autorepeat and is neither counted nor passed on, so only the press and the
    // release make the two key events and the two accepted changes.
    input.key(node, KEY_A, 2);
    input.key(node, KEY_A, 2);
    input.key(node, KEY_A, 0);
    ASSERT_TRUE(wait_until([&] { return held(entry->token).empty(); }));

    EXPECT_EQ(status().key_events, 2u);
    EXPECT_EQ(router.stats().accepted, 2u);
}

TEST_F(EvdevKeyboards, KeysOutsideTheTableReachNothing) {
    EmulatedEvdev& node = input.add(small_keyboard().bit(EV_KEY, KEY_CAPSLOCK));
    start_evdev_only();
    ASSERT_TRUE(wait_for_keyboard("linux:1234:abcd:Small keyboard").has_value());

    // Caps Lock is written before B on the same node, so once B is counted Caps Lock has already
    // been read and dropped; an accepted count of 1 shows it never reached the router.
    input.key(node, KEY_CAPSLOCK, 1);
    input.key(node, KEY_B, 1);
    ASSERT_TRUE(wait_until([&] { return status().key_events == 1; }));
    EXPECT_EQ(router.stats().accepted, 1u);
}

TEST_F(EvdevKeyboards, DroppedEventsRegisterTheKeyboardAfreshWithItsCurrentKeys) {
    EmulatedEvdev& node = input.add(small_keyboard());
    start_evdev_only();
    const std::optional<DeviceCatalogEntry> before = wait_for_keyboard("linux:1234:abcd:Small keyboard");
    ASSERT_TRUE(before.has_value());

    // Shift went down while the kernel's queue overflowed.
    node.set_key_down(KEY_LEFTSHIFT, true);
    ASSERT_TRUE(input.send(node, {make_event(EV_SYN, SYN_DROPPED, 0)}));
    // SYN_DROPPED makes the provider remove the keyboard and register it again from the state it
    // reads back. The token therefore changes while the catalog still holds one entry, giving 2
    // added and 1 removed.
    ASSERT_TRUE(wait_until([&] { return status().evdev_resyncs == 1; }));

    const std::optional<DeviceCatalogEntry> after = wait_for_keyboard("linux:1234:abcd:Small keyboard");
    ASSERT_TRUE(after.has_value());
    EXPECT_NE(after->token, before->token);
    EXPECT_EQ(router.catalog().size(), 1u);
    EXPECT_THAT(held(after->token), ElementsAre(Pair(usage_left_shift, 1.0f)));
    EXPECT_EQ(status().key_events, 0u);  // nothing invented for the gap
    EXPECT_EQ(status().devices_added, 2u);
    EXPECT_EQ(status().devices_removed, 1u);

    // Input goes on under the new token.
    std::this_thread::sleep_for(100ms);
    input.key(node, KEY_A, 1);
    // Two held keys: left Shift from the resync, plus A.
    ASSERT_TRUE(wait_until([&] { return held(after->token).size() == 2; }));
}

TEST_F(EvdevKeyboards, ReplaysTheRecordedSessionOfTheFixtureKeyboard) {
    EmulatedEvdev& node = input.add(mock_usb_keyboard(), fixtures + "/evdev/keyboard.umockdev");
    start_evdev_only();
    ASSERT_TRUE(wait_for_keyboard(mock_usb_keyboard_key).has_value());

    input.replay(node, fixtures + "/evdev/keyboard.events");

    // A, B, Enter and Z pressed and released, Shift pressed; the autorepeat
    // dropped; one overflow.
    ASSERT_TRUE(wait_until([&] { return status().key_events == 9; }));
    EXPECT_EQ(status().evdev_resyncs, 1u);
    EXPECT_EQ(status().rejected, 0u);
    EXPECT_EQ(status().devices_added, 2u);
}

TEST_F(EvdevKeyboards, UnplugRemovesTheKeyboard) {
    EmulatedEvdev& node = input.add(small_keyboard());
    start_evdev_only();
    ASSERT_TRUE(wait_for_keyboard("linux:1234:abcd:Small keyboard").has_value());

    input.unplug(node);

    EXPECT_TRUE(wait_until([&] { return router.catalog().empty(); }));
    EXPECT_EQ(status().devices_removed, 1u);
}

TEST_F(EvdevKeyboards, AKeyboardPluggedInWhileRunningAppearsAtTheNextRescan) {
    start_evdev_only();
    // With no node present, the message first reports that there is no keyboard; once the new node
    // is found and registered, the message clears.
    ASSERT_TRUE(wait_until([&] { return status().message == no_keyboard_message; }));

    input.add(small_keyboard());

    EXPECT_TRUE(wait_for_keyboard("linux:1234:abcd:Small keyboard", 1500ms).has_value());
    EXPECT_TRUE(wait_until([&] { return status().message.empty(); }));
}

TEST_F(EvdevKeyboards, ADeviceWithOnlyAPowerKeyIsNoKeyboard) {
    EvdevCapabilities power = keys_device({KEY_POWER});
    power.name = "Power Button";
    input.add(power);
    start_evdev_only();

    ASSERT_TRUE(wait_until([&] { return !status().backend.empty(); }));
    // The pause gives the provider time to register the power button if it did take it for a
    // keyboard, so the empty catalog is meaningful.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(router.catalog().empty());
    const KeyboardProviderStatus s = status();
    EXPECT_TRUE(s.running);
    EXPECT_EQ(s.backend, "xinput2");
    EXPECT_EQ(s.message, no_keyboard_message);
    EXPECT_EQ(s.devices_added, 0u);
}

TEST_F(EvdevKeyboards, WithoutAnXServerTheX11FailureIsTheMessage) {
    input.add(small_keyboard());
    // ":4711" names a display with no server behind it. The X11 connection fails while evdev still
    // works: the backend stays evdev, the keyboard registers, and the message carries the X11
    // failure.
    start(KeyboardProviderOptions{":4711", true, true, {}});

    ASSERT_TRUE(wait_until([&] { return !status().backend.empty(); }));
    EXPECT_EQ(status().backend, "evdev");
    EXPECT_EQ(status().message, "X11 keyboard connection unavailable");
    EXPECT_TRUE(keyboard("linux:1234:abcd:Small keyboard").has_value());
}

TEST_F(EvdevKeyboards, LatencyFollowsKeyEventsOnTheMonotonicClock) {
    EmulatedEvdev& accepting = input.add(small_keyboard("Accepting").bit(EV_KEY, KEY_CAPSLOCK));
    EvdevCapabilities refusing_device = small_keyboard("Refusing");
    // This node refuses the clock switch, so its key events are counted but not timed.
    refusing_device.refuses_clock = true;
    EmulatedEvdev& refusing = input.add(refusing_device);
    start_evdev_only();
    ASSERT_TRUE(wait_for_keyboard("linux:1234:abcd:Refusing").has_value());
    ASSERT_TRUE(wait_for_keyboard("linux:1234:abcd:Accepting").has_value());

    // Times on another clock are no measure of anything.
    input.key(refusing, KEY_A, 1);
    ASSERT_TRUE(wait_until([&] { return status().key_events == 1; }));
    EXPECT_EQ(status().last_evdev_latency_ns, 0u);
    EXPECT_EQ(status().max_evdev_latency_ns, 0u);

    // Caps Lock is timed but not counted, so key_events stays at the 1 from the refusing node's A.
    // The 5 s bound is only a loose ceiling on a measured latency.
    input.key(accepting, KEY_CAPSLOCK, 1);  // no table key, still measured
    ASSERT_TRUE(wait_until([&] { return status().last_evdev_latency_ns != 0; }));
    const KeyboardProviderStatus s = status();
    EXPECT_LT(s.last_evdev_latency_ns, 5'000'000'000u);
    EXPECT_GE(s.max_evdev_latency_ns, s.last_evdev_latency_ns);
    EXPECT_EQ(s.key_events, 1u);
}

TEST_F(EvdevKeyboards, CountsRefusedOpensAtEveryRescanWithoutAccumulating) {
    input.add_plain_node(0);
    input.add_plain_node(0);

    // Without rights to open the plain nodes, every scan fails on both, and the count must stay 2
    // across repeated scans rather than grow by 2 per scan. The provider is destroyed inside the
    // lambda, and returning 100 when the message is wrong keeps that failure apart from a wrong
    // count.
    const int denied = input.run_as_ordinary_user([this] {
        start_evdev_only();
        std::this_thread::sleep_for(1300ms);  // the first scans and two timed rescans
        const KeyboardProviderStatus s = status();
        provider.reset();
        return s.message == no_keyboard_message ? static_cast<int>(s.evdev_opens_denied) : 100;
    });

    EXPECT_EQ(denied, 2);
}

TEST_F(EvdevKeyboards, ARouterRefusalEndsTheThreadAndLeavesNoKeyboard) {
    // Fills the router with 64 devices so that it refuses the keyboard. The provider's thread then
    // stops with the router's message, and the catalog keeps only the fillers.
    for (int i = 0; i < 64; ++i) {
        DeviceDescriptor filler;
        filler.backend = "test";
        filler.key = "filler:" + std::to_string(i);
        filler.name = "Filler";
        filler.elements = {Element{ElementKind::key, 4, 0}};
        router.add_device(std::move(filler), nullptr, 0);
    }
    input.add(small_keyboard());
    start_evdev_only();

    ASSERT_TRUE(wait_until([&] { return !status().running; }));
    EXPECT_EQ(status().message, "Input device capacity exhausted");
    EXPECT_FALSE(keyboard("linux:1234:abcd:Small keyboard").has_value());
    EXPECT_EQ(router.catalog().size(), 64u);
}

TEST_F(EvdevKeyboards, StopRemovesEveryKeyboardAndMayBeRepeated) {
    input.add(small_keyboard("One"));
    input.add(small_keyboard("Two"));
    start_evdev_only();
    ASSERT_TRUE(wait_until([&] { return router.catalog().size() == 2; }));

    // stop unregisters every keyboard before it returns, so the catalog is already empty; calling
    // it again and then destroying the provider must not fail.
    provider->stop();
    EXPECT_TRUE(router.catalog().empty());
    EXPECT_FALSE(status().running);
    EXPECT_EQ(status().devices_removed, 2u);
    provider->stop();
    provider.reset();
}

TEST_F(EvdevKeyboards, StopsWhileAKeyboardFloodsIt) {
    EmulatedEvdev& node = input.add(small_keyboard());
    start_evdev_only();
    ASSERT_TRUE(wait_for_keyboard("linux:1234:abcd:Small keyboard").has_value());

    const tessera::test_support::Watchdog watchdog("the provider's stop and the writer");
    // A pty, unlike an evdev node, may hand out half an event when written
    // without pause, which the provider would take for a failed device.
    std::jthread writer([&](std::stop_token stop) {
        for (int i = 0; !stop.stop_requested(); ++i) {
            // i % 2 alternates release and press, starting with a release at i = 0.
            input.key(node, KEY_A, i % 2);
            std::this_thread::sleep_for(20us);
        }
    });
    // More than 100 counted events means the flood is still under way when stop is called, and the
    // writer is stopped only afterwards.
    ASSERT_TRUE(wait_until([&] { return status().key_events > 100; }));
    provider->stop();
    writer.request_stop();
    writer.join();

    EXPECT_FALSE(status().running);
    EXPECT_TRUE(router.catalog().empty());
}

}  // namespace
}  // namespace orvane::host_input::keyboard
