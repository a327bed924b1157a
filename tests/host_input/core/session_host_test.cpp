/*
 * Tests the SessionHost that opens one InputSession at a time over its InputRouter, reading the
 * router's capture and menu-focus flags through router_state to see what set_delivery and release
 * decide. Session ids count up from 1, and an open while a session is held or after close throws
 * busy_message. Snapshots and the single reads (revision, catalog, catalog_entry) copy router
 * state while the session is current, and come back empty except for the id once it has been
 * released or the host closed. The inspect and coordinates views show device data only while the
 * session is focused in its menu.
 */
#include "host_input/core/session_host.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <stdexcept>
#include <vector>

#include "host_input/core/clock.hpp"
#include "tests/support/elements.hpp"
#include "tests/support/error_of.hpp"
#include "tests/support/router_state.hpp"
#include "tests/support/session_fixtures.hpp"

namespace orvane::host_input {
namespace {

using tessera::test_support::el;
using tessera::test_support::error_of;
using tessera::test_support::make_device;
using tessera::test_support::make_pad;
using tessera::test_support::SessionWithPad;
using tessera::test_support::shared_profile;
using tessera::test_support::state_of;

// The one text the host throws both for a held session and for a closed host, so the cases compare
// it by equality.
const char* const busy_message = "Input runtime is closed or another title owns input";

std::vector<InputAction> two_actions() {
    return {{"service", InputActionKind::button}, {"test", InputActionKind::button}};
}

// Every case opens with the same controller profile and two actions, so snapshot fields can be
// compared against shared_profile and two_actions.
std::shared_ptr<InputSession> open(SessionHost& host) { return host.open(shared_profile("controller"), two_actions()); }

// Reaches the router's inner state through a test helper so the cases can read the captured and
// menu-focus flags directly.
InputRouter::Impl& router_state(SessionHost& host) { return state_of(host.router()); }

TEST(SessionHost, StartsWithInputCapturedAndNoMenuFocus) {
    SessionHost host;
    EXPECT_TRUE(router_state(host).captured);
    EXPECT_FALSE(router_state(host).menu_focus);
}

// Dropping the only shared_ptr to the first session frees the slot; the second open succeeds and
// its id moves on to 2 rather than reusing 1.
TEST(SessionHost, OpensOneSessionAtATimeWithIdsInOrder) {
    SessionHost host;
    auto first = open(host);
    EXPECT_EQ(first->snapshot().session_id, 1u);
    EXPECT_EQ(error_of([&] { open(host); }), busy_message);

    first.reset();
    auto second = open(host);
    EXPECT_TRUE(second->is_active());
    EXPECT_EQ(second->snapshot().session_id, 2u);
}

// Close blocks later opens both on a host that never opened a session and on one with a live
// session, which also turns inactive and has set_delivery return false.
TEST(SessionHost, RefusesToOpenOnceClosed) {
    SessionHost never_opened;
    never_opened.close();
    EXPECT_EQ(error_of([&] { open(never_opened); }), busy_message);

    SessionHost host;
    auto session = open(host);
    host.close();
    EXPECT_FALSE(session->is_active());
    EXPECT_FALSE(session->set_delivery(true, true));
    EXPECT_EQ(error_of([&] { open(host); }), busy_message);
}

// The session outlives the host's scope; its snapshot is still readable and reports inactive with
// an empty catalog, though a pad was added before the host went away.
TEST(SessionHost, SessionKeepsTheRouterAliveAfterTheHostIsGone) {
    std::shared_ptr<InputSession> session;
    {
        SessionHost host;
        session = open(host);
        host.router().add_device(make_pad(), nullptr, 0);
    }
    EXPECT_FALSE(session->is_active());
    const SessionSnapshot snapshot = session->snapshot();
    EXPECT_FALSE(snapshot.active);
    EXPECT_TRUE(snapshot.catalog.empty());
}

// One submitted button press counts once in stats.accepted, the catalog lists devices in the order
// they were added, and revision reads 1 after open and set_delivery.
TEST(SessionSnapshot, CopiesTheActiveSessionAndTheRouter) {
    SessionHost host;
    auto session = open(host);
    InputRouter& router = host.router();
    const DeviceToken pad = router.add_device(make_pad(), nullptr, 0);
    const DeviceToken keys =
        router.add_device(make_device(DeviceKind::keyboard, {el(ElementKind::key, 4)}, "test:keys"), nullptr, 0);
    ASSERT_TRUE(router.submit({pad, el(ElementKind::button, 0), 1.0f, monotonic_now_ns()}));
    ASSERT_TRUE(session->set_delivery(true, true));

    const SessionSnapshot snapshot = session->snapshot();
    EXPECT_TRUE(snapshot.active);
    EXPECT_EQ(snapshot.revision, 1u);
    EXPECT_TRUE(snapshot.focused);
    EXPECT_TRUE(snapshot.menu);
    EXPECT_EQ(snapshot.profile, shared_profile("controller"));
    EXPECT_EQ(snapshot.actions, two_actions());
    ASSERT_EQ(snapshot.catalog.size(), 2u);
    EXPECT_EQ(snapshot.catalog[0].token, pad);
    EXPECT_EQ(snapshot.catalog[1].token, keys);
    EXPECT_EQ(snapshot.catalog[1].descriptor.key, "test:keys");
    EXPECT_TRUE(snapshot.roles.empty());
    EXPECT_EQ(snapshot.stats.accepted, 1u);

    // The single reads give what the snapshot holds.
    EXPECT_EQ(session->revision(), 1u);
    const std::vector<DeviceCatalogEntry> catalog = session->catalog();
    ASSERT_EQ(catalog.size(), 2u);
    EXPECT_EQ(catalog[0].token, pad);
    EXPECT_EQ(catalog[1].token, keys);
    const std::optional<DeviceCatalogEntry> entry = session->catalog_entry(keys);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->token, keys);
    EXPECT_EQ(entry->descriptor.key, "test:keys");
    EXPECT_EQ(entry->descriptor.elements, std::vector<Element>{el(ElementKind::key, 4)});
    // keys + 1 is a token that was never handed out, so the lookup gives an empty optional.
    EXPECT_FALSE(session->catalog_entry(keys + 1).has_value());
}

// After release every field but session_id is back to its default, even though set_delivery and an
// added device had filled them before.
TEST(SessionSnapshot, OfASessionNoLongerCurrentIsEmptyButKeepsItsId) {
    SessionHost host;
    auto session = open(host);
    host.router().add_device(make_pad(), nullptr, 0);
    ASSERT_TRUE(session->set_delivery(true, true));
    session->release();

    const SessionSnapshot snapshot = session->snapshot();
    EXPECT_EQ(snapshot.session_id, 1u);
    EXPECT_FALSE(snapshot.active);
    EXPECT_EQ(snapshot.revision, 0u);
    EXPECT_FALSE(snapshot.focused);
    EXPECT_TRUE(snapshot.profile.id.empty());
    EXPECT_TRUE(snapshot.actions.empty());
    EXPECT_TRUE(snapshot.catalog.empty());
    EXPECT_EQ(snapshot.stats.accepted, 0u);

    EXPECT_EQ(session->revision(), 0u);
    EXPECT_TRUE(session->catalog().empty());
    EXPECT_FALSE(session->catalog_entry(1).has_value());
}

// One row of the delivery table: the two arguments to set_delivery and the capture and menu-focus
// values the router must end with.
struct DeliveryCase {
    bool focused;
    bool menu;
    bool captured;
    bool menu_focus;
};

// Capture is dropped only when focused outside the menu, and menu focus is held only when both are
// true; for example {true, false} gives captured false and menu_focus false. In each row
// menu_focus_output must equal menu_focus.
TEST(SessionDelivery, DecidesCaptureAndMenuFocusOfTheRouter) {
    const DeliveryCase cases[] = {
        {true, true, true, true},
        {false, true, true, false},
        {false, false, true, false},
        {true, false, false, false},
    };
    for (const DeliveryCase& c : cases) {
        SessionHost host;
        auto session = open(host);
        ASSERT_TRUE(session->set_delivery(c.focused, c.menu));
        const InputRouter::Impl& state = router_state(host);
        EXPECT_EQ(state.captured, c.captured) << c.focused << c.menu;
        EXPECT_EQ(state.menu_focus, c.menu_focus) << c.focused << c.menu;
        EXPECT_EQ(state.menu_focus_output, c.menu_focus) << c.focused << c.menu;
    }
}

// Resetting the only handle releases the session, which puts the router back to captured with no
// menu focus and frees the slot for another open.
TEST(SessionDelivery, ReleaseHandsInputBackCapturedWithoutMenuFocus) {
    SessionHost host;
    auto session = open(host);
    ASSERT_TRUE(session->set_delivery(true, false));
    ASSERT_FALSE(router_state(host).captured);

    session.reset();
    EXPECT_TRUE(router_state(host).captured);
    EXPECT_FALSE(router_state(host).menu_focus);
    EXPECT_FALSE(router_state(host).menu_focus_output);
    EXPECT_TRUE(open(host)->is_active());
}

// On top of SessionWithPad, submits a pressed button 1 and axis 0 at -0.5 on the pad, both with
// the same timestamp.
class SessionViews : public SessionWithPad {
protected:
    void SetUp() override {
        SessionWithPad::SetUp();
        const std::uint64_t now = monotonic_now_ns();
        ASSERT_TRUE(host.router().submit({pad, el(ElementKind::button, 1), 1.0f, now}));
        ASSERT_TRUE(host.router().submit({pad, el(ElementKind::axis, 0), -0.5f, now}));
    }

    // Fills out with a non-default sample and total with 99 before inspecting, so a view that
    // reports nothing is seen to clear them rather than leave them as they were.
    std::size_t inspect(std::array<ElementSample, 4>& out, std::uint64_t& total) {
        out.fill({el(ElementKind::hat, 9), 1.0f});
        total = 99;
        return session->inspect(pad, out.data(), out.size(), &total, false);
    }
};

// For focus outside the menu and for the menu without focus, inspect returns 0, zeroes total and
// every slot of out, and coordinates is empty.
TEST_F(SessionViews, NeedTheFocusedMenu) {
    std::array<ElementSample, 4> out;
    std::uint64_t total = 0;
    for (const auto& [focused, menu] : {std::pair{false, true}, {true, false}}) {
        ASSERT_TRUE(session->set_delivery(focused, menu));
        EXPECT_EQ(inspect(out, total), 0u);
        EXPECT_EQ(total, 0u);
        for (const ElementSample& sample : out) {
            EXPECT_EQ(sample.element, Element{});
            EXPECT_EQ(sample.value, 0.0f);
        }
        EXPECT_TRUE(session->coordinates(pad).empty());
    }
}

// Focused in the menu, inspect reports the two submitted elements in the order they were sent and
// clears the third slot; coordinates holds only the axis, marked valid. After release both views
// are empty again.
TEST_F(SessionViews, ShowTheDeviceWhileFocusedInTheMenu) {
    ASSERT_TRUE(session->set_delivery(true, true));
    std::array<ElementSample, 4> out;
    std::uint64_t total = 0;
    ASSERT_EQ(inspect(out, total), 2u);
    EXPECT_EQ(total, 2u);
    EXPECT_EQ(out[0].element, el(ElementKind::button, 1));
    EXPECT_EQ(out[1].element, el(ElementKind::axis, 0));
    EXPECT_EQ(out[1].value, -0.5f);
    EXPECT_EQ(out[2].element, Element{});

    const auto coordinates = session->coordinates(pad);
    ASSERT_EQ(coordinates.size(), 2u);
    EXPECT_EQ(coordinates[0].element, el(ElementKind::axis, 0));
    EXPECT_EQ(coordinates[0].value, -0.5f);
    EXPECT_TRUE(coordinates[0].valid);

    session->release();
    EXPECT_EQ(inspect(out, total), 0u);
    EXPECT_TRUE(session->coordinates(pad).empty());
}

}  // namespace
}  // namespace orvane::host_input
