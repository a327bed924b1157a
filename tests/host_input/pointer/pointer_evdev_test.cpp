// The evdev side of the pointer provider on emulated nodes: libevdev reads
// them for real through umockdev's preload.

#include "host_input/pointer/pointer_input_provider.hpp"

#include "host_input/core/input_router.hpp"
#include "host_input/pointer/pointer_description.hpp"
#include "host_input/pointer/pointer_identity.hpp"
#include "tests/fixtures/evdev_devices.hpp"
#include "tests/host_input/linux/desktop_provider_expectations.hpp"
#include "tests/host_input/pointer/pointer_provider_fixture.hpp"
#include "tests/support/emulated_evdev.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace orvane::host_input::pointer {
namespace {

using namespace pointer::test;
using tessera::test_support::EmulatedEvdev;
using tessera::test_support::EmulatedInput;
using tessera::test_support::EvdevCapabilities;
using tessera::test_support::keys_device;
using tessera::test_support::make_event;
using tessera::test_support::mock_light_gun;
using tessera::test_support::mock_usb_optical_mouse;
using tessera::test_support::relative_pointer;

// Directory of the .umockdev recordings added with the mock mouse and light gun.
const std::string fixtures = TESSERA_FIXTURES_DIR "/evdev/";
// Keys have the form linux:vendor:product|uniq|phys, as the identity cases below show. This mouse
// has no uniq, hence the empty field between the bars.
constexpr const char* mouse_key = "linux:046d:c077||usb-0000:00:14.0-2/input0";
constexpr const char* gun_key = "linux:1209:4001|LG-0001|usb-0000:00:14.0-3/input0";

input_event syn() { return make_event(EV_SYN, SYN_REPORT, 0); }

class EvdevPointers : public PointerProviderFixture {
protected:
    void start() { PointerProviderFixture::start(pointer_evdev_only()); }
};

// The touch screen (BTN_TOUCH with absolute axes) and the keyboard (letter keys only) must not be
// taken as pointers, so the catalog ends with just two devices.
TEST_F(EvdevPointers, RegistersMiceAndLightGunsWithTheirIdentityElementsAndCurrentState) {
    input.add(mock_usb_optical_mouse().held(BTN_RIGHT), fixtures + "mouse.umockdev");
    input.add(mock_light_gun(), fixtures + "lightgun.umockdev");
    EvdevCapabilities touch = keys_device({BTN_LEFT, BTN_TOUCH});
    touch.axis(ABS_X, 0, 100).axis(ABS_Y, 0, 100);
    touch.name = "Touch Screen";
    input.add(touch);
    EvdevCapabilities keyboard = keys_device({KEY_A, KEY_B});
    keyboard.name = "Keyboard";
    input.add(keyboard);
    start();

    const DeviceToken mouse_token = registered(mouse_key);
    const DeviceToken gun_token = registered(gun_key);
    ASSERT_NE(mouse_token, 0u);
    ASSERT_NE(gun_token, 0u);
    ASSERT_TRUE(wait_until([&] { return status().backend == "evdev"; }));
    EXPECT_EQ(router.catalog().size(), 2u);

    const DeviceDescriptor m = descriptor_of(router, mouse_key);
    EXPECT_EQ(m.backend, "pointer");
    EXPECT_EQ(m.name, "Mock USB Optical Mouse");
    EXPECT_EQ(m.kind, DeviceKind::pointer);
    EXPECT_EQ(m.pointer_domain, PointerDomain::device);
    EXPECT_EQ(m.elements,
              (std::vector<Element>{button(0), button(1), button(2), relative(0), relative(1), relative(2)}));
    // BTN_RIGHT was held when the node was added, so the registration carries button(1) = 1 as
    // initial state.
    EXPECT_EQ(values_of(router, mouse_token), (std::map<Element, float>{{button(1), 1.0f}}));

    const DeviceDescriptor g = descriptor_of(router, gun_key);
    EXPECT_EQ(g.name, "Mock Light Gun");
    EXPECT_EQ(g.elements, (std::vector<Element>{button(0), button(1), button(2), absolute(0), absolute(1)}));
    // The gun's starting positions 8192 and 24576 are normalised over 0..32767, giving about 0.25
    // and 0.75.
    EXPECT_EQ(values_of(router, gun_token),
              (std::map<Element, float>{{absolute(0), 8192.0f / 32767.0f}, {absolute(1), 24576.0f / 32767.0f}}));

    const PointerProviderStatus s = status();
    EXPECT_TRUE(s.running);
    EXPECT_EQ(s.message, "");
    EXPECT_EQ(s.devices_added, 2u);
    EXPECT_EQ(s.evdev_opens_denied, 0u);
}

TEST_F(EvdevPointers, ReportsMotionButtonsAndWheelStepsOneBatchPerReport) {
    EmulatedEvdev& mouse = input.add(mock_usb_optical_mouse(), fixtures + "mouse.umockdev");
    start();
    const DeviceToken token = registered(mouse_key);
    ASSERT_NE(token, 0u);

    // The scan code maps to nothing, so this report delivers 2 samples. In the next send,
    // BTN_MIDDLE 1 gives button(2) = 1, and the repeat value 2 is dropped, leaving an empty
    // report. The wheel notch gives relative(2) = −1, so the total is 2 + 1 + 0 + 1 = 4.
    ASSERT_TRUE(input.send(mouse, {make_event(EV_REL, REL_X, 5), make_event(EV_REL, REL_Y, -3),
                                   make_event(EV_MSC, MSC_SCAN, 589825), syn()}));
    ASSERT_TRUE(wait_until([&] { return status().samples_delivered == 2; }));
    EXPECT_EQ(router.stats().accepted, 2u);
    EXPECT_EQ(value_of(router, token, relative(0)), 5.0f);
    EXPECT_EQ(value_of(router, token, relative(1)), -3.0f);

    ASSERT_TRUE(input.send(mouse, {make_event(EV_KEY, BTN_MIDDLE, 1), syn(), make_event(EV_KEY, BTN_MIDDLE, 2), syn(),
                                   make_event(EV_REL, REL_WHEEL, -1), syn()}));
    ASSERT_TRUE(wait_until([&] { return status().samples_delivered == 4; }));
    EXPECT_EQ(value_of(router, token, button(2)), 1.0f);
    EXPECT_EQ(value_of(router, token, relative(2)), -1.0f);
    EXPECT_EQ(status().samples_refused, 0u);
}

TEST_F(EvdevPointers, HighResolutionWheelIsPreferredAndCountedInNotches) {
    EmulatedEvdev& mouse = input.add(relative_pointer("Wheel Mouse", 1, {REL_X, REL_Y, REL_WHEEL, REL_WHEEL_HI_RES}));
    start();
    const DeviceToken token = registered("linux:1234:abcd|Wheel Mouse");
    ASSERT_NE(token, 0u);

    // Both wheel codes arrive in one report and only the high-resolution one counts: −60 / 120 =
    // −0.5, one sample.
    ASSERT_TRUE(
        input.send(mouse, {make_event(EV_REL, REL_WHEEL, -1), make_event(EV_REL, REL_WHEEL_HI_RES, -60), syn()}));
    ASSERT_TRUE(wait_until([&] { return status().samples_delivered == 1; }));
    EXPECT_EQ(value_of(router, token, relative(2)), -0.5f);
}

TEST_F(EvdevPointers, LightGunPositionsAreNormalisedToTheAxisRange) {
    input.add(mock_usb_optical_mouse(), fixtures + "mouse.umockdev");
    EmulatedEvdev& gun = input.add(mock_light_gun(), fixtures + "lightgun.umockdev");
    start();
    const DeviceToken token = registered(gun_key);
    ASSERT_NE(token, 0u);

    // ABS_X at the axis maximum must give 1 and ABS_Y at 0 must give 0.
    ASSERT_TRUE(input.send(
        gun, {make_event(EV_ABS, ABS_X, 32767), make_event(EV_ABS, ABS_Y, 0), make_event(EV_KEY, BTN_LEFT, 1), syn()}));
    ASSERT_TRUE(wait_until([&] { return status().samples_delivered == 3; }));
    EXPECT_EQ(value_of(router, token, absolute(0)), 1.0f);
    EXPECT_EQ(value_of(router, token, absolute(1)), 0.0f);
    EXPECT_EQ(value_of(router, token, button(0)), 1.0f);
}

TEST_F(EvdevPointers, DroppedEventsBringTheDeviceBackUnderANewTokenWithItsCurrentButtons) {
    EmulatedEvdev& mouse = input.add(mock_usb_optical_mouse(), fixtures + "mouse.umockdev");
    start();
    const DeviceToken before = registered(mouse_key);
    ASSERT_NE(before, 0u);

    // The key changes in the device's state without an event being sent. Only the read after
    // SYN_DROPPED can pick it up, and the new registration must carry button(0) held.
    mouse.set_key_down(BTN_LEFT, true);
    ASSERT_TRUE(input.send(mouse, {make_event(EV_SYN, SYN_DROPPED, 0)}));
    const DeviceToken after = reregistered(mouse_key, before);
    ASSERT_NE(after, 0u);
    ASSERT_NE(after, before);
    EXPECT_EQ(value_of(router, after, button(0)), 1.0f);
    // One resync is counted, and so is the old token's removal, while the catalog still holds a
    // single device.
    ASSERT_TRUE(wait_until([&] { return status().evdev_resyncs == 1; }));
    EXPECT_EQ(router.catalog().size(), 1u);
    EXPECT_EQ(status().devices_removed, 1u);
}

TEST_F(EvdevPointers, AReportOfMoreThanSixtyFourSamplesIsDroppedAndTheDeviceRegisteredAfresh) {
    EmulatedEvdev& mouse = input.add(mock_usb_optical_mouse(), fixtures + "mouse.umockdev");
    start();
    const DeviceToken before = registered(mouse_key);
    ASSERT_NE(before, 0u);

    // 65 samples exceed one report, so the whole report is dropped. Nothing is delivered, the
    // fresh registration is not counted as a resync, and the device counts as added twice.
    std::vector<input_event> report(65, make_event(EV_REL, REL_X, 1));
    report.push_back(syn());
    ASSERT_TRUE(input.send(mouse, report));
    ASSERT_NE(reregistered(mouse_key, before), 0u);
    const PointerProviderStatus s = status();
    EXPECT_EQ(s.samples_delivered, 0u);
    EXPECT_EQ(s.evdev_resyncs, 0u);
    EXPECT_EQ(s.devices_added, 2u);
}

TEST_F(EvdevPointers, UnpluggedNodesLeaveTheRouterAndNewOnesJoinIt) {
    EmulatedEvdev& first = input.add(relative_pointer("First", 1, {REL_X, REL_Y}));
    start();
    ASSERT_NE(registered("linux:1234:abcd|First"), 0u);

    // Unplugging hangs up the open node, which takes the device out. With no pointer left, the
    // status message becomes no_pointer_message.
    input.unplug(first);
    ASSERT_TRUE(wait_until([&] { return router.catalog().empty(); }));
    EXPECT_TRUE(wait_until([&] { return status().message == no_pointer_message; }));

    input.add(relative_pointer("Second", 1, {REL_X, REL_Y}));
    ASSERT_NE(registered("linux:1234:abcd|Second"), 0u);
    EXPECT_EQ(status().devices_removed, 1u);
    EXPECT_EQ(status().devices_added, 2u);
}

TEST_F(EvdevPointers, ANodeGoneFromDevInputWithoutAHangUpLeavesTheRouterAtTheNextScan) {
    EmulatedEvdev& gone = input.add(relative_pointer("Gone", 1, {REL_X, REL_Y}));
    input.add(relative_pointer("Stays", 1, {REL_X, REL_Y}));
    start();
    ASSERT_NE(registered("linux:1234:abcd|Gone"), 0u);
    const DeviceToken stays = registered("linux:1234:abcd|Stays");
    ASSERT_NE(stays, 0u);

    // The open node still reads; only the scan can tell it is gone.
    input.remove_node(gone);
    // The scan removes only the vanished node; Stays keeps its original token.
    ASSERT_TRUE(wait_until([&] { return keys() == std::vector<std::string>{"linux:1234:abcd|Stays"}; }));
    EXPECT_EQ(token_of(router, "linux:1234:abcd|Stays"), stays);
    EXPECT_EQ(status().devices_removed, 1u);

    // Its descriptor was the table's key and is closed now: a node that
    // opens under the same number is a new device, not one already held.
    input.add(relative_pointer("Next", 1, {REL_X, REL_Y}));
    ASSERT_NE(registered("linux:1234:abcd|Next"), 0u);
    EXPECT_EQ(status().devices_added, 3u);
    EXPECT_EQ(status().backend, "evdev");
}

TEST_F(EvdevPointers, StopAndDestructionLeaveNoDeviceBehind) {
    input.add(mock_usb_optical_mouse(), fixtures + "mouse.umockdev");
    input.add(mock_light_gun(), fixtures + "lightgun.umockdev");
    start();
    ASSERT_TRUE(wait_until([&] { return router.catalog().size() == 2; }));
    // The catalog is checked with no wait, so stop() must remove every device before it returns.
    // The same fixture then starts a new provider.
    provider->stop();
    EXPECT_TRUE(router.catalog().empty());
    EXPECT_FALSE(status().running);
    EXPECT_EQ(status().devices_removed, 2u);

    start();
    ASSERT_TRUE(wait_until([&] { return router.catalog().size() == 2; }));
    // Destroying the provider without calling stop() must also empty the catalog.
    provider.reset();
    EXPECT_TRUE(router.catalog().empty());
}

TEST_F(EvdevPointers, OpensRefusedForLackOfPermissionAreCountedAfreshAtEveryScan) {
    // Two nodes with mode 0, which an ordinary user cannot open. Only the second is made readable
    // later.
    input.add_plain_node(0);
    const std::string later = input.add_plain_node(0);
    // Opened to the user after about three scans.
    std::thread grant([&] {
        // About 1.5 s in, the later node's mode becomes 0644, so a following scan can open it.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        ::chmod((input.root_dir() + later).c_str(), 0644);
    });
    // Runs as an ordinary user so the permission checks apply. Each failing step returns its own
    // code, and 0 means every step passed.
    const int result = input.run_as_ordinary_user([] {
        InputRouter router;
        PointerInputProvider provider(router, pointer_evdev_only());
        const auto denied = [&] { return provider.status().evdev_opens_denied; };
        if (!wait_until([&] { return denied() == 2; })) {
            return 1;
        }
        // A later scan that meets the same two nodes counts two again.
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        if (denied() != 2) {
            return 2;
        }
        // Once the grant lands, a scan meets one refused node, so the count falls to 1. It is set
        // per scan, not added up across scans.
        return wait_until([&] { return denied() == 1; }) ? 0 : 3;
    });
    grant.join();
    EXPECT_EQ(result, 0);
}

TEST_F(EvdevPointers, ARegistrationTheRouterRefusesEndsTheThreadWithItsText) {
    // Fills the router with 64 other devices so the mouse's registration is refused. The
    // provider's thread then stops with the router's error text, and no device counts as added.
    for (int i = 0; i < 64; ++i) {
        router.add_device(
            pointer_descriptor("x11:filler" + std::to_string(i), "Filler", {button(0)}, PointerDomain::device), nullptr,
            0);
    }
    input.add(mock_usb_optical_mouse(), fixtures + "mouse.umockdev");
    start();
    ASSERT_TRUE(wait_until([&] { return !status().running; }));
    EXPECT_EQ(status().message, "Input device capacity exhausted");
    EXPECT_EQ(router.catalog().size(), 64u);
    EXPECT_EQ(status().devices_added, 0u);
}

struct IdentityCase {
    const char* name;
    std::string uniq;
    std::string phys;
    std::string key;
};

class EvdevPointerIdentity : public ::testing::TestWithParam<IdentityCase> {};

// Vendor and product appear as four lowercase hex digits. If uniq or phys is non-empty, both are
// kept, either one possibly empty; otherwise the name passed to linux_device_key follows. A
// 300-character uniq counts as empty, so the name is used.
TEST_P(EvdevPointerIdentity, IsVendorProductAndUniqueOrPhysicalNameElseTheDeviceName) {
    EmulatedInput input;
    EvdevCapabilities device = relative_pointer("Pointer", 1, {REL_X, REL_Y});
    // input_id fields in order: bus type, vendor, product, version.
    device.id = {BUS_USB, 0x0a12, 0x0b34, 1};
    device.uniq = GetParam().uniq;
    device.phys = GetParam().phys;
    const std::string node = input.add(device).node();
    EXPECT_EQ(linux_device_key(node, "Pointer"), GetParam().key);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EvdevPointerIdentity,
    ::testing::Values(IdentityCase{"UniqueAndPhysical", "abc", "usb-1/input0", "linux:0a12:0b34|abc|usb-1/input0"},
                      IdentityCase{"PhysicalOnly", "", "usb-1/input0", "linux:0a12:0b34||usb-1/input0"},
                      IdentityCase{"UniqueOnly", "abc", "", "linux:0a12:0b34|abc|"},
                      IdentityCase{"Neither", "", "", "linux:0a12:0b34|Pointer"},
                      IdentityCase{"OverlongUniqueCountsAsEmpty", std::string(300, 'u'), "",
                                   "linux:0a12:0b34|Pointer"}),
    CaseName{});

}  // namespace
}  // namespace orvane::host_input::pointer
