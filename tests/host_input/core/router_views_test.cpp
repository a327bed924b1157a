/*
 * Covers the router's read-only views. catalog and role_assignments return copies. inspect and
 * inspect_held write into a buffer the caller supplies and report a total. coordinates returns
 * motion samples. The tests expect inspect_held and coordinates to return nothing unless the
 * router's captured flag is set, and they set that flag directly through state_of.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host_input/core/input_router.hpp"
#include "tests/support/elements.hpp"
#include "tests/support/router_state.hpp"

namespace orvane::host_input {
namespace {

using tessera::test_support::el;
using tessera::test_support::make_device;
using tessera::test_support::make_pad;
using tessera::test_support::state_of;

constexpr std::uint64_t ms = 1'000'000;

// Removing the first device leaves the catalog with the second and third in token order. Every
// descriptor field registered for the second device comes back unchanged.
TEST(RouterViews, CatalogCopiesEveryDescriptorInTokenOrder) {
    InputRouter router;
    auto wheel = make_device(DeviceKind::joystick, {el(ElementKind::axis, 0)}, "guid:0300|serial:7");
    wheel.backend = "sdl3";
    wheel.name = "Wheel";
    wheel.rumble = true;
    wheel.reported_type = "wheel";
    wheel.vendor = 0x046d;
    wheel.product = 0xc24f;
    wheel.pointer_domain = PointerDomain::none;
    wheel.force_feedback = true;
    const DeviceDescriptor expected = wheel;

    const DeviceToken first = router.add_device(make_pad(), nullptr, 0);
    const DeviceToken second = router.add_device(std::move(wheel), nullptr, 0);
    const DeviceToken third = router.add_device(make_pad(), nullptr, 0);
    router.remove_device(first, 0);

    const auto entries = router.catalog();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].token, second);
    EXPECT_EQ(entries[1].token, third);
    const DeviceDescriptor& copy = entries[0].descriptor;
    EXPECT_EQ(copy.backend, expected.backend);
    EXPECT_EQ(copy.key, expected.key);
    EXPECT_EQ(copy.name, expected.name);
    EXPECT_EQ(copy.kind, expected.kind);
    EXPECT_EQ(copy.elements, expected.elements);
    EXPECT_EQ(copy.rumble, expected.rumble);
    EXPECT_EQ(copy.reported_type, expected.reported_type);
    EXPECT_EQ(copy.vendor, expected.vendor);
    EXPECT_EQ(copy.product, expected.product);
    EXPECT_EQ(copy.pointer_domain, expected.pointer_domain);
    EXPECT_EQ(copy.force_feedback, expected.force_feedback);
}

// Clearing the tokens in the returned vector leaves the router's own assignment holding both
// tokens.
TEST(RouterViews, RoleAssignmentsAreCopies) {
    InputRouter router;
    state_of(router).role_assignments.push_back(RoleAssignment{"p1", RoleState::bound, {3, 5}, 0});
    auto copy = router.role_assignments();
    ASSERT_EQ(copy.size(), 1u);
    EXPECT_EQ(copy[0].name, "p1");
    EXPECT_EQ(copy[0].tokens, (std::vector<DeviceToken>{3, 5}));
    copy[0].tokens.clear();
    EXPECT_EQ(state_of(router).role_assignments[0].tokens.size(), 2u);
}

// All 1500 buttons start pressed from their initial samples, and the axis starts unset. The
// buttons are listed from highest to lowest, but output comes in element order: button 0 lands in
// slot 0 and button 1023 in the last slot. The total still counts all 1500 non-zero elements,
// beyond the 1024 that fit.
TEST(RouterViews, InspectionListsNonZeroElementsInElementOrderUpToCapacity) {
    InputRouter router;
    // 1500 buttons listed highest first, plus an axis that rests at 0.
    DeviceDescriptor big = make_device(DeviceKind::joystick, {el(ElementKind::axis, 0)});
    std::vector<ElementSample> pressed;
    for (int i = 1499; i >= 0; --i) {
        big.elements.push_back(el(ElementKind::button, i));
        pressed.push_back({el(ElementKind::button, i), 1.0f});
    }
    const DeviceToken token = router.add_device(std::move(big), pressed.data(), pressed.size());

    std::vector<ElementSample> out(1024);
    // Presetting total to 99 shows that every call overwrites it, including the call for an
    // unknown token.
    std::uint64_t total = 99;
    EXPECT_EQ(router.inspect(token, out.data(), out.size(), &total), 1024u);
    EXPECT_EQ(total, 1500u);
    EXPECT_EQ(out[0].element, el(ElementKind::button, 0));
    EXPECT_EQ(out[1023].element, el(ElementKind::button, 1023));
    EXPECT_EQ(out[1023].value, 1.0f);

    // Released elements drop out; captured or not makes no difference.
    ASSERT_TRUE(router.submit({token, el(ElementKind::button, 0), 0.0f, 5}));
    ASSERT_TRUE(router.submit({token, el(ElementKind::axis, 0), -0.5f, 5}));
    // Releasing button 0 drops one entry and deflecting the axis adds one, so the total stays 1500
    // and button 1 now leads.
    EXPECT_EQ(router.inspect(token, out.data(), out.size(), &total), 1024u);
    EXPECT_EQ(total, 1500u);
    EXPECT_EQ(out[0].element, el(ElementKind::button, 1));

    total = 99;
    // A token that names no device writes nothing and sets total to 0.
    EXPECT_EQ(router.inspect(token + 1, out.data(), out.size(), &total), 0u);
    EXPECT_EQ(total, 0u);
}

// One inspect_held scenario: the device kind and its single element, the events to submit, the
// query time, whether one sample should be shown, and the value it should carry.
struct HeldCase {
    const char* what;
    DeviceKind kind;
    Element element;
    std::vector<InputEvent> events;  // device token filled in by the test
    std::uint64_t now;
    bool shown;
    float value;
};

// Traced from the cases: a MIDI note pressed at 1000 ms and released at 1050 ms still shows its
// 0.75 press value at 1100 ms but not at 1300 ms, while a note still held shows at any age. A
// pointer tap is still visible 249 ms after its press, but a gamepad tap is already gone 20 ms
// after it. Relative motion shows 100 ms later but not 200 ms later, and not at all when stamped
// after the query time. An absolute position shows once it has been set, even at 0. An axis shows
// only while deflected.
TEST(RouterViews, HeldInspectionKeepsTapsAndRecentMotionVisible) {
    const Element note = el(ElementKind::midi_note, 60, 2);
    const Element button = el(ElementKind::button, 0);
    const Element motion = el(ElementKind::relative, 0);
    const Element position = el(ElementKind::absolute, 0);
    const Element axis = el(ElementKind::axis, 0);
    const HeldCase cases[] = {
        {"note released 100 ms after its press",
         DeviceKind::midi,
         note,
         {{0, note, 0.75f, 1000 * ms}, {0, note, 0.0f, 1050 * ms}},
         1100 * ms,
         true,
         0.75f},
        {"note 300 ms after its press",
         DeviceKind::midi,
         note,
         {{0, note, 0.75f, 1000 * ms}, {0, note, 0.0f, 1050 * ms}},
         1300 * ms,
         false,
         0.0f},
        {"note still held after the hold time",
         DeviceKind::midi,
         note,
         {{0, note, 0.5f, 1000 * ms}},
         1300 * ms,
         true,
         0.5f},
        {"pointer button tap",
         DeviceKind::pointer,
         button,
         {{0, button, 1.0f, 1000 * ms}, {0, button, 0.0f, 1010 * ms}},
         1249 * ms,
         true,
         1.0f},
        {"gamepad button tap is not held",
         DeviceKind::gamepad,
         button,
         {{0, button, 1.0f, 1000 * ms}, {0, button, 0.0f, 1010 * ms}},
         1020 * ms,
         false,
         0.0f},
        {"motion 100 ms ago", DeviceKind::pointer, motion, {{0, motion, 3.0f, 1000 * ms}}, 1100 * ms, true, 3.0f},
        {"motion 200 ms ago", DeviceKind::pointer, motion, {{0, motion, 3.0f, 1000 * ms}}, 1200 * ms, false, 0.0f},
        {"motion stamped after now",
         DeviceKind::pointer,
         motion,
         {{0, motion, 3.0f, 1000 * ms}},
         900 * ms,
         false,
         0.0f},
        {"absolute position at 0",
         DeviceKind::pointer,
         position,
         {{0, position, 0.0f, 1000 * ms}},
         5000 * ms,
         true,
         0.0f},
        {"absolute position never set", DeviceKind::pointer, position, {}, 5000 * ms, false, 0.0f},
        {"axis at rest", DeviceKind::gamepad, axis, {{0, axis, 0.0f, 1000 * ms}}, 1000 * ms, false, 0.0f},
        {"axis deflected", DeviceKind::gamepad, axis, {{0, axis, -0.25f, 1000 * ms}}, 9000 * ms, true, -0.25f},
    };
    for (const auto& c : cases) {
        InputRouter router;
        const DeviceToken token = router.add_device(make_device(c.kind, {c.element}), nullptr, 0);
        // inspect_held shows nothing unless captured is set, as the next test checks.
        state_of(router).captured = true;
        for (InputEvent event : c.events) {
            event.device = token;
            ASSERT_TRUE(router.submit(event)) << c.what;
        }
        ElementSample out[2]{};
        std::uint64_t total = 99;
        // The buffer holds two samples, but each device has a single element, so written is 0 or 1
        // and total must match it exactly.
        const std::size_t written = router.inspect_held(token, out, 2, &total, c.now);
        EXPECT_EQ(written, c.shown ? 1u : 0u) << c.what;
        EXPECT_EQ(total, written) << c.what;
        if (c.shown && written == 1) {
            EXPECT_EQ(out[0].element, c.element) << c.what;
            EXPECT_EQ(out[0].value, c.value) << c.what;
        }
    }
}

// While uncaptured, inspect_held writes nothing and reports 0, and coordinates is empty. Setting
// captured alone turns the deflected axis and the pad's two coordinate entries on. An unknown
// token stays empty even when captured.
TEST(RouterViews, HeldInspectionAndCoordinatesNeedCapturedInput) {
    InputRouter router;
    const DeviceToken token = router.add_device(make_pad(), nullptr, 0);
    ASSERT_TRUE(router.submit({token, el(ElementKind::axis, 0), 0.5f, 10}));
    ElementSample out[4]{};
    std::uint64_t total = 99;
    EXPECT_EQ(router.inspect_held(token, out, 4, &total, 10), 0u);
    EXPECT_EQ(total, 0u);
    EXPECT_TRUE(router.coordinates(token).empty());

    state_of(router).captured = true;
    EXPECT_EQ(router.inspect_held(token, out, 4, &total, 10), 1u);
    EXPECT_EQ(router.coordinates(token).size(), 2u);
    EXPECT_TRUE(router.coordinates(token + 1).empty());
}

// The forty axes are listed from highest to lowest, but coordinates returns only the first 32 in
// element order, axis 0 through axis 31. A keyboard that has only keys yields none.
TEST(RouterViews, CoordinatesReportTheFirstThirtyTwoMotionElements) {
    InputRouter router;
    DeviceDescriptor stick = make_device(DeviceKind::joystick, {el(ElementKind::button, 0)});
    for (int i = 39; i >= 0; --i) {
        stick.elements.push_back(el(ElementKind::axis, i));
    }
    const DeviceToken many = router.add_device(std::move(stick), nullptr, 0);
    const DeviceToken pointer = router.add_device(
        make_device(DeviceKind::pointer, {el(ElementKind::button, 0), el(ElementKind::relative, 1),
                                          el(ElementKind::absolute, 0), el(ElementKind::absolute, 1)}),
        nullptr, 0);
    const DeviceToken keyboard = router.add_device(
        make_device(DeviceKind::keyboard, {el(ElementKind::key, 4), el(ElementKind::key, 5)}), nullptr, 0);
    state_of(router).captured = true;

    const auto axes = router.coordinates(many);
    ASSERT_EQ(axes.size(), 32u);
    EXPECT_EQ(axes.front().element, el(ElementKind::axis, 0));
    EXPECT_EQ(axes.back().element, el(ElementKind::axis, 31));
    EXPECT_TRUE(router.coordinates(keyboard).empty());

    ASSERT_TRUE(router.submit({pointer, el(ElementKind::relative, 1), -4.0f, 70}));
    ASSERT_TRUE(router.submit({pointer, el(ElementKind::relative, 1), -2.0f, 80}));
    ASSERT_TRUE(router.submit({pointer, el(ElementKind::absolute, 1), 0.25f, 90}));
    // The pointer button is left out, so three samples remain. Relative motion reports its latest
    // value -2, a total of -4 + -2 = -6, and the time of its last change. Absolute 0 is reported
    // but was never set, so it is invalid. Absolute 1 carries 0.25 with a total of 0, so only
    // relative motion accumulates.
    const auto samples = router.coordinates(pointer);
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_EQ(samples[0].element, el(ElementKind::relative, 1));
    EXPECT_EQ(samples[0].value, -2.0f);
    EXPECT_EQ(samples[0].total, -6.0);
    EXPECT_EQ(samples[0].last_change_ns, 80u);
    EXPECT_TRUE(samples[0].valid);
    EXPECT_EQ(samples[1].element, el(ElementKind::absolute, 0));
    EXPECT_FALSE(samples[1].valid);
    EXPECT_EQ(samples[2].value, 0.25f);
    EXPECT_EQ(samples[2].total, 0.0);
    EXPECT_TRUE(samples[2].valid);
}

}  // namespace
}  // namespace orvane::host_input
