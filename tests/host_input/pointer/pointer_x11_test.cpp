// The X11 side of the pointer provider against private X servers: Xvfb with
// its XTEST pointer, and Xorg with slave pointers named as Xwayland names its
// seat pointers. Evdev nodes are emulated, so that the evdev side can hold a
// pointer that the X11 side must then leave alone.

#include "host_input/pointer/pointer_input_provider.hpp"

#include "host_input/core/input_router.hpp"
#include "tests/fixtures/evdev_devices.hpp"
#include "tests/host_input/pointer/pointer_provider_fixture.hpp"
#include "tests/support/display_servers.hpp"
#include "tests/support/emulated_evdev.hpp"
#include "tests/support/xtest_client.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace orvane::host_input::pointer {
namespace {

using namespace pointer::test;
using tessera::test_support::EmulatedEvdev;
using tessera::test_support::EvdevCapabilities;
using tessera::test_support::relative_pointer;
using tessera::test_support::XorgInputDevice;
using tessera::test_support::XServer;
using tessera::test_support::XTestClient;

// The identities the provider gives Xvfb's two slave pointers are "x11:" plus the device name; an
// Xwayland seat registers under the fixed desktop-pointer identity instead.
constexpr const char* xtest_key = "x11:Virtual core XTEST pointer";
constexpr const char* xvfb_mouse_key = "x11:Xvfb mouse";
constexpr const char* desktop_key = "x11:desktop-pointer";

// An emulated evdev relative pointer with REL_X and REL_Y, which the tests below expect to be
// registered as linux:1234:abcd|<name>.
EvdevCapabilities mouse(std::string name) { return relative_pointer(std::move(name), 2, {REL_X, REL_Y}); }

std::string display_of(const XServer& server) { return server.display().toStdString(); }

class X11Pointers : public PointerProviderFixture {
protected:
    // Every test in this suite turns the X11 side on against the given display; the evdev side is
    // on only when evdev is true, and only then can it hold pointers the X11 side must skip.
    void start(bool evdev, const std::string& display) {
        PointerProviderFixture::start(PointerProviderOptions{evdev, true, display});
    }
};

// With the evdev side off, nothing is held elsewhere, so both Xvfb slave pointers register as
// ordinary device-domain pointers and the message stays empty.
TEST_F(X11Pointers, EverySlavePointerIsAnOrdinaryDeviceWhenNothingElseIsThere) {
    XServer server(XServer::Kind::xvfb);
    start(false, display_of(server));
    ASSERT_NE(registered(xtest_key), 0u);
    ASSERT_NE(registered(xvfb_mouse_key), 0u);
    EXPECT_EQ(keys(), (std::vector<std::string>{xtest_key, xvfb_mouse_key}));

    const DeviceDescriptor xtest = descriptor_of(router, xtest_key);
    EXPECT_EQ(xtest.backend, "pointer");
    EXPECT_EQ(xtest.name, "Virtual core XTEST pointer");
    EXPECT_EQ(xtest.kind, DeviceKind::pointer);
    EXPECT_EQ(xtest.pointer_domain, PointerDomain::device);
    EXPECT_EQ(xtest.elements.front(), button(0));
    EXPECT_EQ(std::count(xtest.elements.begin(), xtest.elements.end(), relative(0)), 1);
    EXPECT_EQ(std::count(xtest.elements.begin(), xtest.elements.end(), relative(3)), 1);
    // The backend is set only after the thread's first scan, so the test waits for it before
    // checking the backend and the message.
    ASSERT_TRUE(wait_until([&] { return !status().backend.empty(); }));
    EXPECT_EQ(status().backend, "xinput2");
    EXPECT_EQ(status().message, "");
}

TEST_F(X11Pointers, XtestButtonsWheelAndMotionArriveAsElementValues) {
    XServer server(XServer::Kind::xvfb);
    start(false, display_of(server));
    const DeviceToken token = registered(xtest_key);
    ASSERT_NE(token, 0u);
    XTestClient client(display_of(server));

    // X11 button 3 is the right button and maps to element 1, 2 maps to 2, and 8 maps to 3, so
    // waiting for element 3 waits for the last of these presses.
    client.button(1, true);
    client.button(3, true);
    client.button(2, true);
    client.button(8, true);
    ASSERT_TRUE(wait_until([&] { return value_of(router, token, button(3)) == 1.0f; }));
    EXPECT_EQ(value_of(router, token, button(0)), 1.0f);
    EXPECT_EQ(value_of(router, token, button(1)), 1.0f);
    EXPECT_EQ(value_of(router, token, button(2)), 1.0f);
    // Releasing X11 button 3 clears element 1, which shows the middle and right buttons swapped.
    client.button(3, false);
    ASSERT_TRUE(wait_until([&] { return value_of(router, token, button(1)) == 0.0f; }));

    // Button 4 is an upward wheel step: the press gives relative 2 the value 1, and the release
    // adds nothing.
    client.button(4, true);
    client.button(4, false);
    ASSERT_TRUE(wait_until([&] { return value_of(router, token, relative(2)) != 0.0f; }));
    EXPECT_EQ(value_of(router, token, relative(2)), 1.0f);

    // Motion by 7 and -3 arrives unchanged on relative 0 and 1.
    client.move_by(7, -3);
    ASSERT_TRUE(wait_until([&] { return value_of(router, token, relative(0)) != 0.0f; }));
    EXPECT_EQ(value_of(router, token, relative(0)), 7.0f);
    EXPECT_EQ(value_of(router, token, relative(1)), -3.0f);
    EXPECT_EQ(status().samples_refused, 0u);
}

// The touch node also has BTN_TOUCH; the later half of this test shows that the evdev side does
// not hold it, unlike the plain mouse node.
TEST_F(X11Pointers, AnOpenEvdevPointerSkipsTheXtestPointerAndTheDeviceNamingItsNode) {
    XServer server(XServer::Kind::xvfb);
    const std::string node = input.add(mouse("Mouse")).node();
    EvdevCapabilities touch = mouse("Touch");
    touch.bit(EV_KEY, BTN_TOUCH);
    const std::string touch_node = input.add(touch).node();
    XTestClient client(display_of(server));
    // Xvfb's slave pointers: 4 the XTEST pointer, 6 "Xvfb mouse".
    client.set_device_property(6, "Device Node", node);
    start(true, display_of(server));

    // The Xvfb mouse names the open node, and an evdev pointer is open, so the X11 side registers
    // neither the mouse nor the XTEST pointer; only the evdev device is in the catalog.
    ASSERT_NE(registered("linux:1234:abcd|Mouse"), 0u);
    ASSERT_TRUE(wait_until([&] { return status().backend == "evdev"; }));
    EXPECT_EQ(keys(), (std::vector<std::string>{"linux:1234:abcd|Mouse"}));

    // A node the evdev side does not hold leaves the device to X11, under the
    // node's identity.
    client.set_device_property(6, "Device Node", touch_node);
    // Once the Xvfb mouse names a node nobody holds, it registers with the node's identity but
    // keeps its X11 name, and the backend reports both sides.
    ASSERT_NE(registered("linux:1234:abcd|Xvfb mouse"), 0u);
    EXPECT_EQ(descriptor_of(router, "linux:1234:abcd|Xvfb mouse").name, "Xvfb mouse");
    ASSERT_TRUE(wait_until([&] { return status().backend == "evdev+xinput2"; }));
    EXPECT_EQ(router.catalog().size(), 2u);
}

// Creating a master adds its XTEST slave and removing it takes that slave away again, while the
// two pointers that were there all along keep their first tokens.
TEST_F(X11Pointers, HierarchyChangesAddAndRemoveGroupsWithoutTouchingUnchangedTokens) {
    XServer server(XServer::Kind::xvfb);
    start(false, display_of(server));
    const DeviceToken xtest = registered(xtest_key);
    const DeviceToken mouse_token = registered(xvfb_mouse_key);
    ASSERT_NE(xtest, 0u);

    // xinput create-master "extra" adds a master pair whose XTEST slave is named "extra XTEST
    // pointer".
    ASSERT_TRUE(server.run("xinput", {"create-master", "extra"}));
    ASSERT_NE(registered("x11:extra XTEST pointer"), 0u);
    ASSERT_TRUE(server.run("xinput", {"remove-master", "extra pointer"}));
    ASSERT_TRUE(wait_until([&] { return router.catalog().size() == 2; }));
    EXPECT_EQ(token_of(router, xtest_key), xtest);
    EXPECT_EQ(token_of(router, xvfb_mouse_key), mouse_token);
    // Three additions: the two first slave pointers and the extra XTEST one; the one removal is
    // that XTEST pointer.
    EXPECT_EQ(status().devices_added, 3u);
    EXPECT_EQ(status().devices_removed, 1u);
}

TEST_F(X11Pointers, ConnectionFailuresShowBesideEvdevDevicesAndTheNextRescanReconnects) {
    XServer server(XServer::Kind::xvfb);
    input.add(mouse("Mouse"));
    start(true, display_of(server));
    // Only the Xvfb mouse is awaited, because with an evdev pointer open the XTEST pointer is
    // skipped.
    ASSERT_NE(registered(xvfb_mouse_key), 0u);

    // Once the server is killed, the connection message appears, only the evdev mouse stays in the
    // catalog, the backend falls back to evdev and the thread keeps running.
    server.kill();
    ASSERT_TRUE(wait_until([&] { return status().message == "X11 pointer connection unavailable"; }));
    EXPECT_EQ(keys(), (std::vector<std::string>{"linux:1234:abcd|Mouse"}));
    EXPECT_EQ(status().backend, "evdev");
    EXPECT_TRUE(status().running);

    // After a restart, a later rescan reconnects, the Xvfb mouse registers again and the message
    // clears.
    server.restart();
    ASSERT_NE(registered(xvfb_mouse_key), 0u);
    ASSERT_TRUE(wait_until([&] { return status().message.empty(); }));
}

TEST_F(X11Pointers, WithoutAServerTheProviderRunsOnItsEvdevDevicesAndSaysSo) {
    input.add(mouse("Mouse"));
    // A display with no server behind it gives the connection message from the start, while the
    // evdev side still serves its mouse.
    start(true, "/nonexistent/socket:0");
    ASSERT_TRUE(wait_until([&] { return status().message == "X11 pointer connection unavailable"; }));
    EXPECT_EQ(status().backend, "evdev");
    EXPECT_EQ(keys(), (std::vector<std::string>{"linux:1234:abcd|Mouse"}));
}

// An Xorg server with two input devices named as Xwayland names the pointers of seat 0, one
// absolute and one relative.
class DesktopPointer : public X11Pointers {
protected:
    // Xwayland's two seat pointers: 6 absolute, 7 relative.
    XServer server{std::vector<XorgInputDevice>{{"xwayland-pointer:0", "PointerAbsolute"},
                                                {"xwayland-relative-pointer:0", "Pointer"}}};
};

TEST_F(DesktopPointer, SeatPointersFormOneCombinedDeviceUnderTheSmallerId) {
    start(false, display_of(server));
    // The two seat members become a single desktop-domain device; no member registers on its own.
    const DeviceToken token = registered(desktop_key);
    ASSERT_NE(token, 0u);
    EXPECT_EQ(keys(), (std::vector<std::string>{desktop_key}));

    const DeviceDescriptor d = descriptor_of(router, desktop_key);
    EXPECT_EQ(d.name, "Desktop pointer (combined)");
    EXPECT_EQ(d.pointer_domain, PointerDomain::desktop);
    // Both members' axes: the absolute one's positions and the relative one's motion.
    EXPECT_EQ(std::count(d.elements.begin(), d.elements.end(), absolute(0)), 1);
    EXPECT_EQ(std::count(d.elements.begin(), d.elements.end(), relative(1)), 1);
    // The elements come out sorted, whichever member each one came from.
    EXPECT_TRUE(std::is_sorted(d.elements.begin(), d.elements.end()));

    // A press of the relative member (7) counts for the group (6).
    XTestClient client(display_of(server));
    // XTEST presses button 1 on device 7 alone; because 7 belongs to the group, the press shows on
    // the combined token as button 0.
    client.device_button_press(7, 1);
    ASSERT_TRUE(wait_until([&] { return value_of(router, token, button(0)) == 1.0f; }));
}

TEST_F(DesktopPointer, NoCombinedDeviceWhileAnEvdevPointerIsOpen) {
    EmulatedEvdev& node = input.add(mouse("Mouse"));
    start(true, display_of(server));
    ASSERT_NE(registered("linux:1234:abcd|Mouse"), 0u);
    ASSERT_TRUE(wait_until([&] { return !status().backend.empty(); }));
    EXPECT_EQ(keys(), (std::vector<std::string>{"linux:1234:abcd|Mouse"}));

    // While the evdev mouse is open, the seat pointers are not combined; unplugging it lets a
    // later scan register the desktop pointer alone.
    input.unplug(node);
    ASSERT_NE(registered(desktop_key), 0u);
    EXPECT_EQ(keys(), (std::vector<std::string>{desktop_key}));
}

}  // namespace
}  // namespace orvane::host_input::pointer
