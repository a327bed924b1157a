/*
 * Drives InputRouter's aim and position mappings through a Scene. A Scene holds a router with one
 * gamepad in role "pad", a profile with the case's aims, positions and display bindings plus a
 * button binding for "reset", and delivery set to the game. Tests submit element events and
 * advance router time, both given as offsets from start. They then read internal state through
 * state_of: aim_states and position_states at index 0, and action_values at the indices of the
 * action list given to install_profile. A last test installs a tracking mapping and checks that it
 * is stored but moves no action.
 */
#include <gtest/gtest.h>

#include <cmath>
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
using tessera::test_support::state_of;

// Times are in nanoseconds, so ms is one millisecond; Scene adds start to every event and advance
// time it is given.
constexpr std::uint64_t ms = 1'000'000;
constexpr std::uint64_t start = 1000 * ms;

const Element button0 = el(ElementKind::button, 0);
const Element axis0 = el(ElementKind::axis, 0);
const Element axis1 = el(ElementKind::axis, 1);
const Element relative0 = el(ElementKind::relative, 0);
const Element relative1 = el(ElementKind::relative, 1);
const Element absolute0 = el(ElementKind::absolute, 0);
const Element absolute1 = el(ElementKind::absolute, 1);

// Actions of every scene: the aim's pair, the position's action and its reset.
constexpr std::size_t aim_x = 0;
// These follow the order of the action list passed to install_profile (x, y, held, reset), and
// action_values is read by the same indices.
constexpr std::size_t aim_y = 1;
constexpr std::size_t held = 2;
constexpr std::size_t reset = 3;

// Picks the element pair by mode: the absolute elements for calibrated_absolute, the relative ones
// for relative_pointer, and the two axes for every other mode.
AimMapping aim(AimMode mode) {
    AimMapping a;
    a.action_x = "x";
    a.action_y = "y";
    a.role = "pad";
    a.mode = mode;
    const bool absolute = mode == AimMode::calibrated_absolute;
    const bool relative = mode == AimMode::relative_pointer;
    a.element_x = absolute ? absolute0 : relative ? relative0 : axis0;
    a.element_y = absolute ? absolute1 : relative ? relative1 : axis1;
    return a;
}

PositionMapping position(PositionMode mode) {
    PositionMapping p;
    p.action = "held";
    p.role = "pad";
    p.reset_action = "reset";
    p.mode = mode;
    // from_motion reads relative0; the deflection and rate modes read axis0.
    p.element = mode == PositionMode::from_motion ? relative0 : axis0;
    return p;
}

// The pad's button 0 pressing a button action.
InputBinding button_press(const char* action) {
    InputBinding b;
    b.action = action;
    b.role = "pad";
    b.element = button0;
    return b;
}

struct SceneSetup {
    std::vector<AimMapping> aims{};
    std::vector<PositionMapping> positions{};
    // Sets the kind of the "held" action, so a case can make it a pedal and see its value stop at
    // 0.
    InputActionKind held_kind = InputActionKind::axis;
    std::vector<DisplayBinding> displays{};
};

// A title's router with one pad in the role "pad", whose sticks rest at 0,
// and the game holding the input.
struct Scene {
    explicit Scene(SceneSetup setup) {
        InputProfile profile;
        profile.version = 8;
        profile.id = "title";
        profile.roles = {DeviceRole{"pad", "test", "test:pad", DeviceKind::gamepad, false, false}};
        profile.aim_mappings = std::move(setup.aims);
        profile.position_mappings = std::move(setup.positions);
        profile.display_bindings = std::move(setup.displays);
        // The reset binding is always present, so a position whose reset_action is "reset" is held
        // at zero while button0 is pressed.
        profile.bindings = {button_press("reset")};
        router.install_profile(std::move(profile), {{"x", InputActionKind::coordinate},
                                                    {"y", InputActionKind::coordinate},
                                                    {"held", setup.held_kind},
                                                    {"reset", InputActionKind::button}});
        router.set_delivery_state(false, start, false);
    }

    bool event(Element element, float value, std::uint64_t at) {
        return router.submit({pad, element, value, start + at});
    }
    void advance(std::uint64_t at) { router.advance(start + at); }
    InputRouter::Impl& state() { return state_of(router); }
    // at throws on an index past the installed actions rather than reading beyond them.
    float action(std::size_t a) { return state().action_values.at(a); }
    AimState& aim_state() { return state().aim_states.at(0); }
    PositionState& position_state() { return state().position_states.at(0); }

    InputRouter router;
    const ElementSample resting[2] = {{axis0, 0.0f}, {axis1, 0.0f}};
    // Members are initialised in declaration order before the constructor body runs. So router
    // exists when the pad is added, and the pad, with both axes resting at 0, is already present
    // when the body installs the profile.
    DeviceToken pad =
        router.add_device(make_device(DeviceKind::gamepad,
                                      {button0, axis0, axis1, relative0, relative1, absolute0, absolute1}, "test:pad"),
                          resting, 2);
};

TEST(RouterAim, StickRateMovesThePointOverRouterTimeIgnoringLongGaps) {
    AimMapping rate = aim(AimMode::stick_rate);
    // At rate_x 1, full deflection moves the point one screen width per second.
    rate.rate_x = 1.0f;
    Scene scene({.aims = {rate}});
    // The first evaluation only takes the point over, at the centre.
    ASSERT_TRUE(scene.event(axis0, 1.0f, 0));
    EXPECT_DOUBLE_EQ(scene.aim_state().x, 0.5);
    EXPECT_EQ(scene.aim_state().owner, scene.pad);
    // 25 steps of 10 ms are 250 ms at full deflection, moving x from 0.5 to 0.75; y stays centred
    // because axis1 rests at 0.
    for (std::uint64_t at = 10 * ms; at <= 250 * ms; at += 10 * ms) {
        scene.advance(at);
    }
    EXPECT_NEAR(scene.aim_state().x, 0.75, 1e-12);
    EXPECT_DOUBLE_EQ(scene.aim_state().y, 0.5);
    EXPECT_FLOAT_EQ(scene.action(aim_x), 0.75f);
    EXPECT_FLOAT_EQ(scene.action(aim_y), 0.5f);

    // A 150 ms gap moves nothing, yet last_update_ns still advances, so the next step measures
    // from 400 ms.
    scene.advance(400 * ms);
    EXPECT_NEAR(scene.aim_state().x, 0.75, 1e-12);
    EXPECT_EQ(scene.aim_state().last_update_ns, start + 400 * ms);
    // A gap of exactly 100 ms still counts: 0.1 more, to 0.85.
    scene.advance(500 * ms);
    EXPECT_NEAR(scene.aim_state().x, 0.85, 1e-12);
}

struct PointCase {
    const char* name;
    AimMapping mapping;
    float x_value;
    float y_value;
    double x;
    double y;
    bool off_screen;
};

TEST(RouterAim, ElementValuesGiveThePointOnTheScreen) {
    AimMapping stick = aim(AimMode::stick_position);
    stick.deadzone = 0.1f;
    AimMapping bent = aim(AimMode::stick_position);
    bent.exponent = 2.0f;
    bent.invert_y = true;
    AimMapping flipped = aim(AimMode::calibrated_absolute);
    flipped.invert_y = true;
    AimMapping shifted = aim(AimMode::calibrated_absolute);
    shifted.calibration = {1.0f, 0.0f, 0.4f, 0.0f, 1.0f, 0.0f};
    AimMapping swapped = aim(AimMode::calibrated_absolute);
    swapped.calibration = {0.0f, 2.0f, 0.0f, 0.5f, 0.0f, 0.25f};
    // Past a 0.1 dead zone, 0.55 rescales to (0.55 - 0.1) / 0.9 = 0.5 and maps to 0.5 + 0.5 × 0.5
    // = 0.75. With exponent 2, -0.5 becomes -0.25 and gives 0.375; y 0.5 becomes 0.25, mirrored to
    // -0.25, also 0.375. The calibration acts as x = a·ex + b·ey + c and y = d·ex + e·ey + f. So
    // shifted gives x = 0.8 + 0.4 = 1.2, and swapped gives x = 2 × 0.25 = 0.5 and y = 0.5 × 0.5 +
    // 0.25 = 0.5.
    const PointCase cases[] = {
        {"a stick position past its dead zone", stick, 0.55f, 0.0f, 0.75, 0.5, false},
        {"a stick position through its curve, mirrored", bent, -0.5f, 0.5f, 0.375, 0.375, false},
        {"an absolute position mirrored vertically", flipped, 0.2f, 0.3f, 0.2, 0.7, false},
        {"an absolute position beyond the edge", shifted, 0.8f, 0.5f, 1.2, 0.5, true},
        {"an absolute position through the affine map", swapped, 0.5f, 0.25f, 0.5, 0.5, false},
    };
    for (const PointCase& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene({.aims = {c.mapping}});
        ASSERT_TRUE(scene.event(c.mapping.element_x, c.x_value, 1));
        ASSERT_TRUE(scene.event(c.mapping.element_y, c.y_value, 2));
        const AimState& state = scene.aim_state();
        EXPECT_NEAR(state.x, c.x, 1e-6);
        EXPECT_NEAR(state.y, c.y, 1e-6);
        EXPECT_TRUE(state.output_valid);
        EXPECT_NEAR(state.output_x, c.x, 1e-6);
        // The point itself may leave the screen, as 1.2 does, and output_off_screen reports it;
        // only the actions are clamped to 0..1.
        EXPECT_EQ(state.output_off_screen, c.off_screen);
        EXPECT_NEAR(scene.action(aim_x), std::clamp(c.x, 0.0, 1.0), 1e-6);
        EXPECT_NEAR(scene.action(aim_y), std::clamp(c.y, 0.0, 1.0), 1e-6);
    }
}

// Each unit of motion moves the point by its sensitivity. 10 × 0.01 takes x from 0.5 to 0.6, and 5
// × 0.02 = 0.1, mirrored by invert_y, takes y down to 0.4.
TEST(RouterAim, RelativeMotionMovesThePointWithinTheScreen) {
    AimMapping pointer = aim(AimMode::relative_pointer);
    pointer.sensitivity_x = 0.01f;
    pointer.sensitivity_y = 0.02f;
    pointer.invert_y = true;
    Scene scene({.aims = {pointer}});
    ASSERT_TRUE(scene.event(relative0, 10.0f, 1));
    EXPECT_NEAR(scene.aim_state().x, 0.6, 1e-6);
    EXPECT_DOUBLE_EQ(scene.aim_state().y, 0.5);
    ASSERT_TRUE(scene.event(relative1, 5.0f, 2));
    EXPECT_NEAR(scene.aim_state().y, 0.4, 1e-6);
    // 0.6 - 5 would reach -4.4; unlike the calibrated absolute case, the point itself is held at
    // exactly 0.
    ASSERT_TRUE(scene.event(relative0, -500.0f, 3));
    EXPECT_EQ(scene.aim_state().x, 0.0);
    EXPECT_FLOAT_EQ(scene.action(aim_x), 0.0f);
    EXPECT_NEAR(scene.action(aim_y), 0.4f, 1e-6);
}

struct ScreenCase {
    const char* name;
    const char* display_id;
    const char* screen;
    bool calibrated;
    AimScreenCalibration calibration;
    bool valid;
    double x;
};

// A calibration is found by the aim's action_x, "x". It gives a usable output only if it matches
// the display bound to the aim's screen, is marked valid and does not flatten the screen. With
// half, x 0.6 comes out as 0.5 + 0.5 × 0.6 = 0.8. Whenever the transform is unusable, output_valid
// is false, output_x reads 0.5 and the action reads 0.
TEST(RouterAim, ThePointReachesTheActionsOnlyThroughAUsableScreenTransform) {
    const AimScreenCalibration half{"HDMI-1", "main", 0.0, 0.0, 1.0, 1.0, 0.5, 0.0, 0.5, 1.0, true};
    AimScreenCalibration unusable = half;
    unusable.valid = false;
    AimScreenCalibration elsewhere = half;
    elsewhere.display_id = "DP-2";
    AimScreenCalibration flat = half;
    flat.target_scale_x = 0.0;
    const ScreenCase cases[] = {
        {"no display and no screen: the point as it is", "", "", false, {}, true, 0.6},
        {"a screen without its calibration", "", "side", false, {}, false, 0.5},
        {"a display without its calibration", "HDMI-1", "main", false, {}, false, 0.5},
        {"through the calibration of its display", "HDMI-1", "main", true, half, true, 0.8},
        {"a calibration not marked usable", "HDMI-1", "main", true, unusable, false, 0.5},
        {"a calibration for another display", "HDMI-1", "main", true, elsewhere, false, 0.5},
        {"a calibration that flattens the screen", "HDMI-1", "main", true, flat, false, 0.5},
    };
    for (const ScreenCase& c : cases) {
        SCOPED_TRACE(c.name);
        AimMapping pointer = aim(AimMode::relative_pointer);
        pointer.sensitivity_x = 0.01f;
        pointer.display_id = c.display_id;
        pointer.screen = c.screen;
        std::vector<DisplayBinding> displays;
        // Only the screen "main" gets a display binding, so the "side" case has a screen with no
        // display behind it.
        if (pointer.screen == "main") {
            displays.push_back({"main", "HDMI-1"});
        }
        Scene scene({.aims = {pointer}, .displays = displays});
        if (c.calibrated) {
            // Added after the profile is installed and before the first event.
            scene.state().aim_calibrations.emplace("x", c.calibration);
        }
        ASSERT_TRUE(scene.event(relative0, 10.0f, 1));
        EXPECT_EQ(scene.aim_state().output_valid, c.valid);
        EXPECT_NEAR(scene.aim_state().output_x, c.x, 1e-6);
        EXPECT_NEAR(scene.action(aim_x), c.valid ? c.x : 0.0, 1e-6);
    }
}

TEST(RouterAim, WhileTheMenuHasTheInputThePointIsKeptOnlyWithMenuFocus) {
    AimMapping pointer = aim(AimMode::relative_pointer);
    pointer.sensitivity_x = 0.01f;
    for (const bool menu_focus : {false, true}) {
        SCOPED_TRACE(menu_focus ? "menu focus" : "no menu focus");
        Scene scene({.aims = {pointer}});
        ASSERT_TRUE(scene.event(relative0, 10.0f, 1));
        // Once the menu has the input, the aim goes inactive. A later event moves the point from
        // 0.6 to 0.7 and keeps its output only with menu focus; neither action moves either way.
        scene.router.set_delivery_state(true, start + 2, menu_focus);
        EXPECT_FALSE(scene.aim_state().active);
        ASSERT_TRUE(scene.event(relative0, 10.0f, 3));
        EXPECT_EQ(scene.aim_state().active, menu_focus);
        EXPECT_EQ(scene.aim_state().output_valid, menu_focus);
        EXPECT_NEAR(scene.aim_state().x, menu_focus ? 0.7 : 0.6, 1e-6);
        EXPECT_EQ(scene.action(aim_x), 0.0f);
        EXPECT_EQ(scene.action(aim_y), 0.0f);
    }
}

struct PositionCase {
    const char* name;
    PositionMapping mapping;
    InputActionKind kind;
    std::vector<std::pair<Element, float>> events;  // 1 ms apart
    std::uint64_t advance_to;                       // a time step after them, 0 for none
    float value;
};

TEST(RouterPosition, AnElementDrivesAHeldPosition) {
    PositionMapping deflection = position(PositionMode::from_deflection);
    PositionMapping curved = deflection;
    curved.deadzone = 0.2f;
    curved.exponent = 2.0f;
    curved.invert = true;
    PositionMapping motion = position(PositionMode::from_motion);
    motion.sensitivity = 0.1f;
    PositionMapping rate = position(PositionMode::from_rate);
    rate.rate = 2.0f;
    const auto pedal = InputActionKind::pedal;
    const auto axis = InputActionKind::axis;
    // From deflection, a 0.2 dead zone turns -0.6 into -0.5, exponent 2 turns that into -0.25, and
    // invert gives 0.25. From motion at sensitivity 0.1, 3 + 2 gives 0.5, while 4 then -7 on a
    // pedal gives 0.4 and then stops at 0 rather than -0.3. In the gap case, the event at 1 ms and
    // the advance at 150 ms leave a 149 ms step, over 100 ms, so nothing moves.
    const PositionCase cases[] = {
        {"deflection on an axis action", deflection, axis, {{axis0, -0.5f}}, 0, -0.5f},
        {"deflection on a pedal stops at 0", deflection, pedal, {{axis0, -0.5f}}, 0, 0.0f},
        {"deflection through the curve, mirrored", curved, axis, {{axis0, -0.6f}}, 0, 0.25f},
        {"motion adds up", motion, axis, {{relative0, 3.0f}, {relative0, 2.0f}}, 0, 0.5f},
        {"motion stops at the ends", motion, pedal, {{relative0, 4.0f}, {relative0, -7.0f}}, 0, 0.0f},
        // The first step only starts the clock; each later step moves by the
        // element's value at its end: 3 ms at full deflection and rate 2.
        {"rate moves over time", rate, axis, {{axis0, 0.0f}, {axis0, 1.0f}}, 4 * ms, 0.006f},
        {"rate ignores a gap over 100 ms", rate, axis, {{axis0, 1.0f}}, 150 * ms, 0.0f},
    };
    for (const PositionCase& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene({.positions = {c.mapping}, .held_kind = c.kind});
        // Events fall 1 ms apart from 1 ms on; an advance_to of 0 skips the time step.
        std::uint64_t at = 0;
        for (const auto& [element, value] : c.events) {
            at += 1 * ms;
            ASSERT_TRUE(scene.event(element, value, at));
        }
        if (c.advance_to != 0) {
            scene.advance(c.advance_to);
        }
        EXPECT_NEAR(scene.action(held), c.value, 1e-6);
        EXPECT_NEAR(scene.position_state().value, c.value, 1e-6);
    }
}

TEST(RouterPosition, HoldingTheResetActionKeepsThePositionAtZero) {
    PositionMapping rate = position(PositionMode::from_rate);
    Scene scene({.positions = {rate}});
    ASSERT_TRUE(scene.event(axis0, 1.0f, 1 * ms));
    scene.advance(51 * ms);
    // At the mapping's default rate, 50 ms at full deflection (1 ms to 51 ms) gives 0.05.
    EXPECT_NEAR(scene.action(held), 0.05f, 1e-6);

    ASSERT_TRUE(scene.event(button0, 1.0f, 52 * ms));
    EXPECT_EQ(scene.action(reset), 1.0f);
    for (std::uint64_t at = 60 * ms; at <= 100 * ms; at += 10 * ms) {
        scene.advance(at);
        EXPECT_EQ(scene.action(held), 0.0f);
        EXPECT_EQ(scene.position_state().value, 0.0);
    }
    // Let go, the stick moves it again from 0, once a first step has
    // restarted the clock.
    ASSERT_TRUE(scene.event(button0, 0.0f, 101 * ms));
    EXPECT_EQ(scene.action(held), 0.0f);
    scene.advance(111 * ms);
    scene.advance(121 * ms);
    // The 20 ms from the release at 101 ms to 121 ms give 0.02, so the stick, still fully
    // deflected, drives the position again from 0.
    EXPECT_NEAR(scene.action(held), 0.02f, 1e-6);
}

TEST(RouterPosition, CapturedInputZeroesEveryPosition) {
    Scene scene({.positions = {position(PositionMode::from_deflection)}});
    ASSERT_TRUE(scene.event(axis0, 0.5f, 1));
    ASSERT_EQ(scene.action(held), 0.5f);
    // Handing the input away, here with menu focus, drops the held action to 0 at once.
    scene.router.set_delivery_state(true, start + 2, true);
    EXPECT_EQ(scene.action(held), 0.0f);
    ASSERT_TRUE(scene.event(axis0, 0.7f, 3));
    EXPECT_EQ(scene.action(held), 0.0f);
    EXPECT_EQ(scene.position_state().value, 0.0);
    // Given back, the position waits for its element to move.
    scene.router.set_delivery_state(false, start + 4, false);
    EXPECT_EQ(scene.action(held), 0.0f);
    ASSERT_TRUE(scene.event(axis0, 0.6f, 5));
    // 0.6, not the 0.7 sent while captured: only the new event moves it.
    EXPECT_FLOAT_EQ(scene.action(held), 0.6f);
}

TEST(RouterTracking, TrackingMappingsAreKeptButDriveNothing) {
    InputRouter router;
    InputProfile profile;
    profile.version = 8;
    profile.id = "title";
    TrackingMapping head;
    head.source_id = "head";
    head.source_kind = "head-position";
    head.source_digest_a = std::string(64, 'a');
    head.source_digest_b = std::string(64, 'b');
    head.action_a = "yaw";
    head.action_b = "pitch";
    head.recenter_action = "recenter";
    head.calibration = {TrackingPoint{0.5, 0.5, 0.3}, {0.3, 0.5, 0.3}, {0.7, 0.5, 0.3}, {0.5, 0.3, 0.3}};
    profile.tracking_mappings = {head};
    profile.roles = {DeviceRole{"pad", "test", "test:pad", DeviceKind::gamepad, false, false}};
    profile.bindings = {button_press("recenter")};
    router.install_profile(
        std::move(profile),
        {{"yaw", InputActionKind::axis}, {"pitch", InputActionKind::axis}, {"recenter", InputActionKind::button}});
    router.set_delivery_state(false, start, false);
    const DeviceToken pad =
        router.add_device(make_device(DeviceKind::gamepad, {button0, axis0}, "test:pad"), nullptr, 0);
    ASSERT_TRUE(router.submit({pad, button0, 1.0f, start + 1}));
    ASSERT_TRUE(router.submit({pad, axis0, 0.5f, start + 2}));
    router.advance(start + 100 * ms);
    const InputRouter::Impl& state = state_of(router);
    ASSERT_EQ(state.profile.tracking_mappings.size(), 1u);
    EXPECT_EQ(state.profile.tracking_mappings[0], head);
    // yaw and pitch stay 0 though axis0 moved; only the recenter button binding raised its action,
    // to 1.
    EXPECT_EQ(state.action_values, (std::vector<float>{0.0f, 0.0f, 1.0f}));
}

}  // namespace
}  // namespace orvane::host_input
