/*
 * Tests how the router takes in events, through submit and submit_batch. They check which events
 * are applied to element state and how the accepted, rejected and stale counters move for the
 * rest. They also check that router time only moves forward, that relative totals stop at a limit,
 * that accepted events mark their aim and position sources seen, and that press peaks are kept
 * only for some kinds. Each case builds a fresh router and reads its private state through
 * state_of. IntakeRouter gives every case the same start: one accepted press and one removed
 * token.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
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

const Element button0 = el(ElementKind::button, 0);
const Element button1 = el(ElementKind::button, 1);
const Element axis0 = el(ElementKind::axis, 0);
const Element relative0 = el(ElementKind::relative, 0);

// Token 1 is a pad whose button 0 was pressed at 100 ns; token 2 was removed.
struct IntakeRouter {
    // Members initialise in declaration order, so router exists before the two add_device calls,
    // which issue tokens 1 and 2.
    InputRouter router;
    DeviceToken pad = router.add_device(make_pad(), nullptr, 0);
    DeviceToken removed = router.add_device(make_pad(), nullptr, 0);

    IntakeRouter() {
        router.remove_device(removed, 0);
        // After this press button0 holds value 1 and last_change_ns 100, and accepted is 1. Every
        // case below starts from that.
        EXPECT_TRUE(router.submit({pad, button0, 1.0f, 100}));
    }
    // Reads the pad's element state directly; at throws if the pad or the element is missing.
    const ElementState& element(Element e) { return state_of(router).devices.at(pad).elements.at(e); }
};

struct SubmitCase {
    const char* what;
    InputEvent event;
    bool applied;
    std::uint64_t rejected;
    std::uint64_t stale;
};

TEST(RouterIntake, SubmitAppliesGoodEventsAndCountsBadOnes) {
    // The last three cases are judged by the element's own last change, not by router time. At 99,
    // button0 (last changed at 100) counts as stale, not rejected. At 100 it is accepted. axis0
    // has never changed, so an event at 50 is new for it and applies.
    const SubmitCase cases[] = {
        {"never issued token", {99, button0, 0.0f, 200}, false, 1, 0},
        {"removed token", {2, button0, 0.0f, 200}, false, 1, 0},
        {"button at one half", {1, button0, 0.5f, 200}, false, 1, 0},
        {"invalid element", {1, el(ElementKind::key, 4096), 0.0f, 200}, false, 1, 0},
        {"element the device lacks", {1, el(ElementKind::button, 9), 1.0f, 200}, false, 1, 0},
        {"one nanosecond older than the last change", {1, button0, 0.0f, 99}, false, 0, 1},
        {"same time as the last change", {1, button0, 0.0f, 100}, true, 0, 0},
        {"older than router time but new for its element", {1, axis0, -0.75f, 50}, true, 0, 0},
    };
    for (const auto& c : cases) {
        IntakeRouter f;
        // Taken before the submit so that a refused event can be shown to leave button0 exactly as
        // it was.
        const ElementState before = state_of(f.router).devices.at(f.pad).elements.at(button0);
        EXPECT_EQ(f.router.submit(c.event), c.applied) << c.what;
        const RouterStats stats = f.router.stats();
        // The fixture's press is already counted, so accepted is 2 after an applied event and 1
        // after a refused one.
        EXPECT_EQ(stats.accepted, c.applied ? 2u : 1u) << c.what;
        EXPECT_EQ(stats.rejected, c.rejected) << c.what;
        EXPECT_EQ(stats.stale, c.stale) << c.what;
        if (c.applied) {
            const ElementState& now = f.element(c.event.element);
            EXPECT_EQ(now.value, c.event.value) << c.what;
            EXPECT_EQ(now.last_change_ns, c.event.timestamp) << c.what;
            EXPECT_TRUE(now.valid) << c.what;
        } else {
            // Only button0 has earlier state to compare; an applied event was checked through its
            // own element above.
            EXPECT_EQ(f.element(button0).value, before.value) << c.what;
            EXPECT_EQ(f.element(button0).last_change_ns, before.last_change_ns) << c.what;
        }
    }
}

struct BatchCase {
    const char* what;
    DeviceToken token;
    std::vector<ElementSample> items;
    std::uint64_t timestamp;
};

std::vector<ElementSample> repeated(ElementSample sample, std::size_t count) {
    return std::vector<ElementSample>(count, sample);
}

std::vector<ElementSample> nine_good_one_bad() {
    // Nine in-range axis values followed by one at 1.5, which the router refuses. The batch must
    // then fail as a whole.
    auto items = repeated({axis0, 0.5f}, 9);
    items.push_back({axis0, 1.5f});
    return items;
}

// Each batch is refused whole and counts one rejection, never a stale one, even when the cause is
// a stale item. Axis0 has never been valid, so finding it still invalid shows that no item before
// the bad one was applied. The empty batch and the 65-item batch are refused, while
// BatchAppliesEveryItemInOrder shows that 64 items are taken.
TEST(RouterIntake, BatchIsAllOrNothingAndCountsOneRejection) {
    const BatchCase cases[] = {
        {"no items", 1, {}, 200},
        {"sixty-five items", 1, repeated({axis0, 0.5f}, 65), 200},
        {"nine good items and one out of range", 1, nine_good_one_bad(), 200},
        {"one stale item", 1, {{axis0, 0.5f}, {button0, 0.0f}}, 99},
        {"element the device lacks", 1, {{axis0, 0.5f}, {el(ElementKind::button, 9), 1.0f}}, 200},
        {"removed device", 2, {{axis0, 0.5f}}, 200},
    };
    for (const auto& c : cases) {
        IntakeRouter f;
        EXPECT_FALSE(f.router.submit_batch(c.token, c.items.data(), c.items.size(), c.timestamp)) << c.what;
        const RouterStats stats = f.router.stats();
        EXPECT_EQ(stats.accepted, 1u) << c.what;
        EXPECT_EQ(stats.rejected, 1u) << c.what;
        EXPECT_EQ(stats.stale, 0u) << c.what;
        EXPECT_FALSE(f.element(axis0).valid) << c.what;
        EXPECT_EQ(f.element(button0).value, 1.0f) << c.what;
    }
}

TEST(RouterIntake, BatchAppliesEveryItemInOrder) {
    IntakeRouter f;
    auto items = repeated({axis0, 0.25f}, 63);
    items.push_back({button0, 0.0f});
    items[62] = {axis0, -1.0f};
    ASSERT_TRUE(f.router.submit_batch(f.pad, items.data(), items.size(), 100));
    EXPECT_EQ(f.router.stats().accepted, 65u);
    EXPECT_EQ(f.element(axis0).value, -1.0f);
    EXPECT_EQ(f.element(axis0).last_change_ns, 100u);
    EXPECT_EQ(f.element(button0).value, 0.0f);
}

struct TimeStep {
    const char* what;
    // A plain function pointer; captureless lambdas convert to it, so the table can list its steps
    // inline.
    void (*apply)(InputRouter&, DeviceToken);
    std::uint64_t router_time;
};

// Router time is the largest time seen so far. Earlier advances, older events and removals in the
// past leave it at 1000. The refused event at 9000 does not move it. Removing token 42, which was
// never registered, still moves it to 3000.
TEST(RouterIntake, RouterTimeNeverGoesBackwards) {
    const TimeStep steps[] = {
        {"advance", [](InputRouter& r, DeviceToken) { r.advance(1000); }, 1000},
        {"earlier advance", [](InputRouter& r, DeviceToken) { r.advance(500); }, 1000},
        {"older event",
         [](InputRouter& r, DeviceToken t) {
             EXPECT_TRUE(r.submit({t, axis0, 0.5f, 600}));
         },
         1000},
        {"removal in the past", [](InputRouter& r, DeviceToken) { r.remove_device(42, 200); }, 1000},
        {"newer event",
         [](InputRouter& r, DeviceToken t) {
             EXPECT_TRUE(r.submit({t, button1, 1.0f, 2000}));
         },
         2000},
        {"refused newer event",
         [](InputRouter& r, DeviceToken t) {
             EXPECT_FALSE(r.submit({t, axis0, 2.0f, 9000}));
         },
         2000},
        {"newer batch",
         [](InputRouter& r, DeviceToken t) {
             const ElementSample item{axis0, 0.0f};
             EXPECT_TRUE(r.submit_batch(t, &item, 1, 2500));
         },
         2500},
        {"removal in the future", [](InputRouter& r, DeviceToken) { r.remove_device(42, 3000); }, 3000},
    };
    InputRouter router;
    const DeviceToken pad = router.add_device(make_pad(), nullptr, 0);
    for (const auto& step : steps) {
        step.apply(router, pad);
        EXPECT_EQ(state_of(router).router_time, step.router_time) << step.what;
    }
}

// Each batch is 64 items of plus or minus 1e6. 15625 batches make 1,000,000 events, which add up
// to exactly 1e12; the doubles stay exact well below 2^53. Ten more batches are still accepted but
// leave the total at the limit. One opposite step then moves it back by 1e6.
TEST(RouterIntake, RelativeTotalsStopAtOneTrillion) {
    struct Case {
        float step;
        double limit;
    };
    for (const Case c : {Case{1e6f, 1e12}, Case{-1e6f, -1e12}}) {
        const float step = c.step;
        InputRouter router;
        const DeviceToken pad = router.add_device(make_pad(), nullptr, 0);
        const auto items = repeated({relative0, step}, 64);
        // A reference into the live element state, read again after each batch.
        const auto& total = state_of(router).devices.at(pad).elements.at(relative0).relative_total;

        // 15625 batches of 64 are exactly one million events: exactly 1e12.
        for (int i = 0; i < 15625; ++i) {
            ASSERT_TRUE(router.submit_batch(pad, items.data(), items.size(), 1));
        }
        EXPECT_EQ(total, c.limit);
        for (int i = 0; i < 10; ++i) {
            ASSERT_TRUE(router.submit_batch(pad, items.data(), items.size(), 1));
        }
        EXPECT_EQ(total, c.limit);
        EXPECT_TRUE(router.submit({pad, relative0, -step, 2}));
        EXPECT_EQ(total, c.limit - step);
        // Every batch item counts as one accepted event: 15625 × 64 + 10 × 64 + 1.
        EXPECT_EQ(router.stats().accepted, 1'000'000u + 640u + 1u);
    }
}

// Two devices with different keys each fill one role, pad and other. Each role has an aim mapping
// on axis0 and axis1 and a position mapping on relative0. An event marks a state seen only when it
// is accepted, comes from that state's device and lands on one of its mapped elements.
TEST(RouterIntake, AcceptedEventsMarkTheirAimAndPositionSourcesSeen) {
    InputRouter router;
    const Element axis1 = el(ElementKind::axis, 1);
    auto device = [&](const char* key) {
        DeviceDescriptor d = make_device(DeviceKind::gamepad, {button0, axis0, axis1, relative0}, key);
        return router.add_device(std::move(d), nullptr, 0);
    };
    const DeviceToken pad = device("test:pad");
    const DeviceToken other = device("test:other");
    InputProfile profile;
    profile.version = 7;
    profile.id = "aims";
    std::vector<InputAction> actions{{"reset", InputActionKind::button}};
    for (const char* role : {"pad", "other"}) {
        const std::string name = role;
        // The role's key string equals the key given to make_device; the asserts below rely on
        // role pad ending up on the pad token.
        profile.roles.push_back({name, "test", "test:" + name, DeviceKind::gamepad, false, false});
        actions.push_back({name + "-x", InputActionKind::coordinate});
        actions.push_back({name + "-y", InputActionKind::coordinate});
        actions.push_back({name + "-pos", InputActionKind::axis});
        AimMapping aim;
        aim.action_x = name + "-x";
        aim.action_y = name + "-y";
        aim.role = name;
        aim.element_x = axis0;
        aim.element_y = axis1;
        aim.mode = AimMode::stick_position;
        profile.aim_mappings.push_back(aim);
        PositionMapping position;
        position.action = name + "-pos";
        position.role = name;
        position.reset_action = "reset";
        position.element = relative0;
        profile.position_mappings.push_back(position);
    }
    router.install_profile(std::move(profile), std::move(actions));
    // A delivery change forgets what was seen.
    router.set_delivery_state(true, 1, false);
    auto& state = state_of(router);
    ASSERT_EQ(state.aim_states.size(), 2u);
    ASSERT_EQ(state.position_states.size(), 2u);
    // States are listed in mapping order, so index 0 is the pad role and index 1 is the other
    // role.
    ASSERT_EQ(state.aim_states[0].device, pad);
    ASSERT_EQ(state.position_states[0].device, pad);

    // button0 is not mapped by either mapping, so it marks nothing.
    ASSERT_TRUE(router.submit({pad, button0, 1.0f, 10}));
    EXPECT_FALSE(state.aim_states[0].seen);
    EXPECT_FALSE(state.position_states[0].seen);

    // axis1 alone is enough to mark the aim seen; the other axis of the pair is not needed.
    ASSERT_TRUE(router.submit({pad, axis1, 0.5f, 10}));
    ASSERT_TRUE(router.submit({pad, relative0, 2.0f, 10}));
    EXPECT_TRUE(state.aim_states[0].seen);
    EXPECT_TRUE(state.position_states[0].seen);
    EXPECT_FALSE(state.aim_states[1].seen);
    EXPECT_FALSE(state.position_states[1].seen);

    // A refused event marks nothing.
    EXPECT_FALSE(router.submit({other, axis0, 2.0f, 10}));
    EXPECT_FALSE(state.aim_states[1].seen);
}

struct PeakCase {
    const char* what;
    bool captured;
    DeviceKind kind;
    Element element;
    float value;
    bool recorded;
};

// A peak and its time are recorded only while input is captured, only for a pointer button or a
// MIDI note, and only for a nonzero value. In every other case both stay 0.
TEST(RouterIntake, PressPeaksAreKeptForPointerButtonsAndMidiNotesWhileCaptured) {
    const Element note = el(ElementKind::midi_note, 60, 3);
    const PeakCase cases[] = {
        {"pointer button while captured", true, DeviceKind::pointer, button0, 1.0f, true},
        {"midi note while captured", true, DeviceKind::midi, note, 0.5f, true},
        {"pointer button not captured", false, DeviceKind::pointer, button0, 1.0f, false},
        {"gamepad button while captured", true, DeviceKind::gamepad, button0, 1.0f, false},
        {"pointer button release", true, DeviceKind::pointer, button0, 0.0f, false},
        {"midi note off", true, DeviceKind::midi, note, 0.0f, false},
        {"pointer wheel while captured", true, DeviceKind::pointer, relative0, 1.0f, false},
    };
    for (const auto& c : cases) {
        InputRouter router;
        const DeviceToken token = router.add_device(make_device(c.kind, {c.element}), nullptr, 0);
        // Sets the flag directly, so that only capture differs between the cases.
        state_of(router).captured = c.captured;
        ASSERT_TRUE(router.submit({token, c.element, c.value, 700})) << c.what;
        const ElementState& element = state_of(router).devices.at(token).elements.at(c.element);
        EXPECT_EQ(element.peak, c.recorded ? c.value : 0.0f) << c.what;
        EXPECT_EQ(element.peak_ns, c.recorded ? 700u : 0u) << c.what;
    }
}

}  // namespace
}  // namespace orvane::host_input
