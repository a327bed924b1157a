/*
 * Builds one InputProfile that uses every binding mode, an aim and a position mapping, rumble and
 * force feedback, plus the gamepad descriptors it expects. full_profile_pad(n) gives the device
 * whose key "guid:full" followed by n is the one that role "p" followed by n+1 asks for, so role
 * p1 matches pad 0. install_full_profile installs the profile and actions first, then adds pads in
 * index order, so the returned tokens line up with pad numbers.
 */
#pragma once
// A title's profile that uses every kind of evaluation at once, for the
// allocation test and the router benchmark.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host_input/core/element.hpp"
#include "host_input/core/input_action.hpp"
#include "host_input/core/input_profile.hpp"
#include "host_input/core/input_router.hpp"
#include "tests/support/elements.hpp"

namespace tessera::test_support {

// The profile binds buttons 0 to 9 and axes 0 to 7, so both counts must stay above those indices.
inline constexpr int full_profile_buttons = 16;
inline constexpr int full_profile_axes = 16;

// Gamepad `n` of the profile's devices: its buttons and axes, two relative
// and two absolute elements, motors and force feedback.
inline orvane::host_input::DeviceDescriptor full_profile_pad(int n) {
    using namespace orvane::host_input;
    // Elements come in the order buttons 0–15, axes 0–15, then relative 0, absolute 0, relative 1,
    // absolute 1.
    DeviceDescriptor d;
    d.backend = "sdl3";
    d.key = "guid:full" + std::to_string(n);
    d.name = "Full profile pad";
    d.kind = DeviceKind::gamepad;
    for (int i = 0; i < full_profile_buttons; ++i) {
        d.elements.push_back(el(ElementKind::button, i));
    }
    for (int i = 0; i < full_profile_axes; ++i) {
        d.elements.push_back(el(ElementKind::axis, i));
    }
    for (int i = 0; i < 2; ++i) {
        d.elements.push_back(el(ElementKind::relative, i));
        d.elements.push_back(el(ElementKind::absolute, i));
    }
    d.rumble = true;
    d.force_feedback = true;
    return d;
}

struct FullProfile {
    orvane::host_input::InputProfile profile;
    std::vector<orvane::host_input::InputAction> actions;
};

// Role p1 to p4 ask for pads 0 to 3, so all four players are only served when at least four pads
// are added.
inline constexpr int full_profile_players = 4;

// Players 1 to 4 on the first four pads, each with every binding mode and
// rumble (players 1 and 2) or steering force (3 and 4); player 1 also aims
// with a stick and leans with an axis.
inline FullProfile full_profile() {
    using namespace orvane::host_input;
    const auto button = [](int i) { return el(ElementKind::button, i); };
    const auto axis = [](int i) { return el(ElementKind::axis, i); };

    FullProfile full;
    InputProfile& p = full.profile;
    p.version = 11;
    p.id = "full";
    // service and test are shared actions, bound once on player 1's pad; every other action is
    // named per role, for example "p2-fire".
    full.actions = {{"service", InputActionKind::button}, {"test", InputActionKind::button}};
    for (int player = 1; player <= full_profile_players; ++player) {
        const std::string role = "p" + std::to_string(player);
        p.roles.push_back(
            DeviceRole{role, "sdl3", "guid:full" + std::to_string(player - 1), DeviceKind::gamepad, false, false});
        // Each call appends one action and returns its name, so a name bound more than once
        // (recenter, steer) is made once per player and kept in a variable.
        const auto action = [&](const char* name, InputActionKind kind) {
            full.actions.push_back({role + "-" + name, kind});
            return role + "-" + name;
        };
        // The returned reference points into p.bindings and is used only before the next bind,
        // since a later push_back may reallocate; jump's two thresholds are set before the next
        // call for that reason.
        const auto bind = [&](const std::string& action_name, Element source, BindingMode mode) -> InputBinding& {
            InputBinding b;
            b.action = action_name;
            b.role = role;
            b.element = source;
            b.mode = mode;
            p.bindings.push_back(b);
            return p.bindings.back();
        };

        if (player == 1) {
            bind("service", button(8), BindingMode::digital);
            bind("test", button(9), BindingMode::pulse).pulse_us = 1000;
        }
        bind(action("fire", InputActionKind::button), button(0), BindingMode::digital);
        // An axis bound in digital mode, the one binding here with its own press and release
        // thresholds.
        InputBinding& jump = bind(action("jump", InputActionKind::button), axis(2), BindingMode::digital);
        jump.press_threshold = 0.6f;
        jump.release_threshold = 0.4f;
        bind(action("dash", InputActionKind::button), button(1), BindingMode::pulse).pulse_us = 50000;
        bind(action("gear", InputActionKind::button), axis(4), BindingMode::calibrated_switch).calibration = {
            true, false, -0.9f, 0.0f, 0.9f};
        const std::string recenter = action("recenter", InputActionKind::button);
        bind(recenter, button(4), BindingMode::digital);
        // steer has three sources: axis 0 with a deadzone, button 2 with direction -1, and button
        // 3 with its default direction.
        const std::string steer = action("steer", InputActionKind::axis);
        bind(steer, axis(0), BindingMode::analog_axis).deadzone = 0.05f;
        bind(steer, button(2), BindingMode::continuous_button).direction = -1.0f;
        bind(steer, button(3), BindingMode::continuous_button);
        bind(action("throttle", InputActionKind::pedal), axis(1), BindingMode::analog_axis).calibration = {
            true, true, -1.0f, 0.0f, 1.0f};
        bind(action("spin", InputActionKind::relative), el(ElementKind::relative, 0), BindingMode::relative_motion);
        bind(action("gun-x", InputActionKind::coordinate), el(ElementKind::absolute, 0),
             BindingMode::absolute_coordinate);
        bind(action("gun-y", InputActionKind::coordinate), el(ElementKind::absolute, 1),
             BindingMode::absolute_coordinate);

        // Only player 1 aims, on axes 5 and 6, and leans on axis 7, with the recenter action
        // (button 4) as the lean's reset action.
        if (player == 1) {
            AimMapping aim;
            aim.action_x = action("aim-x", InputActionKind::coordinate);
            aim.action_y = action("aim-y", InputActionKind::coordinate);
            aim.role = role;
            aim.element_x = axis(5);
            aim.element_y = axis(6);
            aim.mode = AimMode::stick_rate;
            aim.deadzone = 0.1f;
            p.aim_mappings.push_back(aim);

            PositionMapping lean;
            lean.action = action("lean", InputActionKind::axis);
            lean.role = role;
            lean.reset_action = recenter;
            lean.element = axis(7);
            lean.mode = PositionMode::from_rate;
            p.position_mappings.push_back(lean);
        }

        // Seats are zero-based: player 1 is seat 0, player 4 is seat 3.
        const auto seat = static_cast<std::uint32_t>(player - 1);
        // Players 1 and 2 get a rumble mapping and players 3 and 4 a force-feedback one, so both
        // kinds are present at once.
        if (player <= 2) {
            p.rumble_mappings.push_back(RumbleMapping{seat, role, true, 1.0f, 0.5f, 1.0f});
        } else {
            p.force_mappings.push_back(ForceFeedbackMapping{seat, role, true, false, 0.8f, 0.1f});
        }
    }
    return full;
}

// Installs the full profile in `router` and registers `pads` of its pads;
// returns their tokens in pad order.
inline std::vector<orvane::host_input::DeviceToken> install_full_profile(orvane::host_input::InputRouter& router,
                                                                         int pads) {
    FullProfile full = full_profile();
    router.install_profile(std::move(full.profile), std::move(full.actions));
    std::vector<orvane::host_input::DeviceToken> tokens;
    for (int n = 0; n < pads; ++n) {
        // Pads 0 to pads-1 are added; from pad 4 on, the keys are ones no role of the profile asks
        // for.
        tokens.push_back(router.add_device(full_profile_pad(n), nullptr, 0));
    }
    return tokens;
}

}  // namespace tessera::test_support
