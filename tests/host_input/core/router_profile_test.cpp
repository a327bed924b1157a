/*
 * Tests how InputRouter assigns registered devices to profile roles by backend, kind and selector.
 * On sdl3, a model selector also accepts keys with an instance suffix. Assignments are bound,
 * ambiguous, unmatched or awaiting a manual pin, and follow devices as they come and go. From
 * bound roles, the router builds binding, aim and position states for devices that have the bound
 * elements. Installing a profile cancels learning and restarts evaluation. A refused profile
 * changes nothing. Calibrations, pins and latency tracking carry over only under the conditions of
 * the last test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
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

using testing::ElementsAre;
using testing::IsEmpty;
using testing::StrEq;
using testing::ThrowsMessage;

// A model key for the sdl3 backend; instance keys below extend it with a suffix.
const std::string guid = "guid:030000005e0400008e02000010010000";
// 64 lower-case hexadecimal digits, the length and case an instance suffix needs.
const std::string digits = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const Element key4 = el(ElementKind::key, 4);
const Element button0 = el(ElementKind::button, 0);
const Element axis0 = el(ElementKind::axis, 0);
const Element axis1 = el(ElementKind::axis, 1);
const Element axis2 = el(ElementKind::axis, 2);

// By default a device has only button 0, which is enough for the matching cases; evaluation tests
// pass the elements their bindings need.
DeviceDescriptor device(const char* backend, DeviceKind kind, std::string key,
                        std::initializer_list<Element> elements = {button0}) {
    DeviceDescriptor d = make_device(kind, elements, std::move(key));
    d.backend = backend;
    return d;
}

// Aggregate role with no selector: it takes every keyboard-backend keyboard, and the tokens of all
// of them.
DeviceRole keyboards(const char* name) { return DeviceRole{name, "keyboard", "", DeviceKind::keyboard, true, false}; }

// With manual set, a role that has a match waits for a pinned device instead of binding.
DeviceRole selected(const char* name, const char* backend, DeviceKind kind, std::string selector, bool manual = false) {
    return DeviceRole{name, backend, std::move(selector), kind, false, manual};
}

InputProfile profile_with(std::vector<DeviceRole> roles, const char* id = "setup") {
    InputProfile profile;
    profile.version = 7;
    profile.id = id;
    profile.roles = std::move(roles);
    return profile;
}

// Two button actions; install_profile refuses an empty action list.
const std::vector<InputAction> two_buttons{{"service", InputActionKind::button}, {"p1-coin", InputActionKind::button}};

using enum RoleState;

// Expected assignment of one role: its state and the device tokens it holds.
struct Assigned {
    RoleState state;
    std::vector<DeviceToken> tokens;
};

struct MatchCase {
    const char* what;
    std::vector<DeviceDescriptor> devices;  // registered as tokens 1, 2, ...
    std::vector<DeviceRole> roles;
    std::vector<Assigned> expected;  // one per role, in role order
};

TEST(RoleMatching, AssignsDevicesToRolesByBackendKindAndSelector) {
    const auto pad = DeviceKind::gamepad;
    // An sdl3 instance key: the model key, then a win-hid suffix of 64 lower-case hex digits.
    const std::string instance = guid + "|win-hid:" + digits;
    std::string upper_instance = instance;
    // Same key with one digit upper-case, which is no longer accepted as an instance suffix.
    upper_instance.back() = 'F';
    // A second instance of the same model, differing only in its digits.
    const std::string other_instance = guid + "|win-hid:" + std::string(64, 'e');

    // For example, two devices with the same key under one selected role make it ambiguous,
    // holding both tokens {1, 2}.
    const MatchCase cases[] = {
        {"an aggregate role takes every keyboard",
         {device("keyboard", DeviceKind::keyboard, "linux:1"), device("sdl3", pad, guid),
          device("keyboard", DeviceKind::keyboard, "x11:kb")},
         {keyboards("keys")},
         {{bound, {1, 3}}}},
        {"an aggregate role without devices", {device("sdl3", pad, guid)}, {keyboards("keys")}, {{unmatched, {}}}},
        {"a selector naming one device",
         {device("sdl3", pad, "guid:other"), device("sdl3", pad, guid)},
         {selected("pad", "sdl3", pad, guid)},
         {{bound, {2}}}},
        {"a selector naming two devices is ambiguous",
         {device("sdl3", pad, guid), device("sdl3", pad, guid)},
         {selected("pad", "sdl3", pad, guid)},
         {{ambiguous, {1, 2}}}},
        {"backend and kind must both agree",
         {device("pointer", DeviceKind::pointer, guid), device("sdl3", DeviceKind::joystick, guid)},
         {selected("by-kind", "sdl3", pad, guid), selected("by-backend", "midi1", DeviceKind::pointer, guid),
          selected("stick", "sdl3", DeviceKind::joystick, guid)},
         {{unmatched, {}}, {unmatched, {}}, {bound, {2}}}},
        {"a manual role waits for its assignment only once a device matches",
         {device("sdl3", pad, guid)},
         {selected("pinned", "sdl3", pad, guid, true), selected("absent", "sdl3", pad, "guid:none", true)},
         {{awaiting_manual, {1}}, {unmatched, {}}}},
        {"a model selector matches any instance of the model",
         {device("sdl3", pad, instance)},
         {selected("pad", "sdl3", pad, guid)},
         {{bound, {1}}}},
        {"an instance suffix needs 64 digits",
         {device("sdl3", pad, instance.substr(0, instance.size() - 1))},
         {selected("pad", "sdl3", pad, guid)},
         {{unmatched, {}}}},
        {"an instance suffix needs lower-case digits",
         {device("sdl3", pad, upper_instance)},
         {selected("pad", "sdl3", pad, guid)},
         {{unmatched, {}}}},
        {"an instance selector matches only its own instance",
         {device("sdl3", pad, guid), device("sdl3", pad, instance), device("sdl3", pad, other_instance)},
         {selected("pad", "sdl3", pad, instance)},
         {{bound, {2}}}},
        {"an instance selector is never shortened to match",
         {device("sdl3", pad, instance + "|win-hid:" + digits)},
         {selected("pad", "sdl3", pad, instance)},
         {{unmatched, {}}}},
        {"other backends match the key literally",
         {device("pointer", DeviceKind::pointer, instance)},
         {selected("gun", "pointer", DeviceKind::pointer, guid)},
         {{unmatched, {}}}},
        {"other suffixes match literally",
         {device("sdl3", pad, guid + "|serial:42")},
         {selected("model", "sdl3", pad, guid), selected("serial", "sdl3", pad, guid + "|serial:42")},
         {{unmatched, {}}, {bound, {1}}}},
        {"only a suffix at the end of the key is an instance",
         {device("sdl3", pad, instance + "|serial:42")},
         {selected("pad", "sdl3", pad, guid)},
         {{unmatched, {}}}},
    };
    for (const auto& c : cases) {
        InputRouter router;
        for (const DeviceDescriptor& d : c.devices) {
            // Devices are registered before the profile here, so assignment happens inside
            // install_profile.
            router.add_device(DeviceDescriptor(d), nullptr, 0);
        }
        router.install_profile(profile_with(c.roles), two_buttons);
        const std::vector<RoleAssignment>& assignments = state_of(router).role_assignments;
        ASSERT_EQ(assignments.size(), c.expected.size()) << c.what;
        for (std::size_t i = 0; i < assignments.size(); ++i) {
            EXPECT_EQ(assignments[i].name, c.roles[i].name) << c.what;
            EXPECT_EQ(assignments[i].state, c.expected[i].state) << c.what << ", role " << c.roles[i].name;
            EXPECT_EQ(assignments[i].tokens, c.expected[i].tokens) << c.what << ", role " << c.roles[i].name;
            // No pins are set, so no role has a manual token.
            EXPECT_EQ(assignments[i].manual_token, 0u) << c.what;
        }
    }
}

TEST(RoleMatching, FollowsDevicesAsTheyComeAndGo) {
    InputRouter router;
    router.install_profile(profile_with({selected("pad", "sdl3", DeviceKind::gamepad, guid)}), two_buttons);
    const auto& assignment = state_of(router).role_assignments.at(0);
    EXPECT_EQ(assignment.state, unmatched);

    const DeviceToken first = router.add_device(device("sdl3", DeviceKind::gamepad, guid), nullptr, 0);
    EXPECT_EQ(state_of(router).role_assignments.at(0).state, bound);
    const DeviceToken second = router.add_device(device("sdl3", DeviceKind::gamepad, guid), nullptr, 0);
    EXPECT_EQ(state_of(router).role_assignments.at(0).state, ambiguous);
    // Removing one of two matches brings the role back to bound on the remaining device.
    router.remove_device(first, 0);
    EXPECT_EQ(state_of(router).role_assignments.at(0).state, bound);
    EXPECT_THAT(state_of(router).role_assignments.at(0).tokens, ElementsAre(second));
    router.remove_device(second, 0);
    EXPECT_EQ(state_of(router).role_assignments.at(0).state, unmatched);
    EXPECT_THAT(state_of(router).role_assignments.at(0).tokens, IsEmpty());
}

// Keyboards feed p1-coin through key 4; a pad feeds service through button 0,
// aims p1-x/p1-y with axes 0 and 1 and steers p1-steer with axis 2.
InputProfile evaluation_profile() {
    InputProfile profile = profile_with({keyboards("keys"), selected("pad", "sdl3", DeviceKind::gamepad, guid)});
    InputBinding coin;
    coin.action = "p1-coin";
    coin.role = "keys";
    coin.element = key4;
    // Copies coin so the remaining binding fields match; only action, role and element are
    // changed.
    InputBinding service = coin;
    service.action = "service";
    service.role = "pad";
    service.element = button0;
    profile.bindings = {coin, service};
    AimMapping aim;
    aim.action_x = "p1-x";
    aim.action_y = "p1-y";
    aim.role = "pad";
    aim.element_x = axis0;
    aim.element_y = axis1;
    aim.mode = AimMode::stick_position;
    profile.aim_mappings = {aim};
    PositionMapping steer;
    steer.action = "p1-steer";
    steer.role = "pad";
    steer.reset_action = "service";
    steer.element = axis2;
    steer.mode = PositionMode::from_deflection;
    profile.position_mappings = {steer};
    return profile;
}

// The order fixes the action indices the state tests check: service 0, p1-coin 1, p1-x 2, p1-y 3,
// p1-steer 4.
const std::vector<InputAction> evaluation_actions{{"service", InputActionKind::button},
                                                  {"p1-coin", InputActionKind::button},
                                                  {"p1-x", InputActionKind::coordinate},
                                                  {"p1-y", InputActionKind::coordinate},
                                                  {"p1-steer", InputActionKind::axis}};

// A pad with every element that evaluation_profile()'s pad role uses.
DeviceDescriptor evaluation_pad() { return device("sdl3", DeviceKind::gamepad, guid, {button0, axis0, axis1, axis2}); }

// Input captured with menu focus, so learning may begin; the full pad is
// registered and evaluation_profile() installed.
struct InstalledRouter {
    InputRouter router;
    // Declared after router, so it refers to an already constructed router.
    InputRouter::Impl& state = state_of(router);
    DeviceToken pad = 0;

    InstalledRouter() {
        // The pad is registered before the profile, so the pad role is bound as soon as
        // install_profile runs.
        router.set_delivery_state(true, 0, true);
        pad = router.add_device(evaluation_pad(), nullptr, 0);
        router.install_profile(evaluation_profile(), evaluation_actions);
    }
};

TEST(RoleMatching, MakesEvaluationStatesForBoundRolesWhoseDevicesHaveTheElements) {
    for (const bool captured : {false, true}) {
        InputRouter router;
        // Capture decides whether fresh binding states start armed: they are armed only when input
        // is not captured.
        router.set_delivery_state(captured, 0, false);
        const ElementSample held{key4, 1.0f};
        const ElementSample steering{axis2, -0.5f};
        router.add_device(device("keyboard", DeviceKind::keyboard, "kb:1", {key4}), nullptr, 0);
        // kb:2 is registered with key 4 already held, so its binding starts unarmed.
        router.add_device(device("keyboard", DeviceKind::keyboard, "kb:2", {key4}), &held, 1);
        // kb:3 lacks key 4, so it gets no binding state even though the aggregate role takes it.
        router.add_device(device("keyboard", DeviceKind::keyboard, "kb:3", {el(ElementKind::key, 5)}), nullptr, 0);
        // The pad's steering axis already reads -0.5, so its position state starts seen.
        router.add_device(evaluation_pad(), &steering, 1);
        router.install_profile(evaluation_profile(), evaluation_actions);
        const InputRouter::Impl& state = state_of(router);

        // Tokens run 1 to 4 in registration order. kb:1 and kb:2 get coin states (binding 0,
        // action 1), and the pad gets service (binding 1, action 0).
        ASSERT_EQ(state.binding_states.size(), 3u) << "captured " << captured;
        const BindingState& idle_key = state.binding_states[0];
        const BindingState& held_key = state.binding_states[1];
        const BindingState& pad_button = state.binding_states[2];
        EXPECT_EQ(idle_key.device, 1u);
        EXPECT_EQ(idle_key.action_index, 1u);
        EXPECT_EQ(idle_key.armed, !captured);
        EXPECT_EQ(held_key.device, 2u);
        EXPECT_EQ(held_key.binding_index, 0u);
        EXPECT_FALSE(held_key.armed) << "a held key must be released first";
        EXPECT_EQ(pad_button.device, 4u);
        EXPECT_EQ(pad_button.binding_index, 1u);
        EXPECT_EQ(pad_button.action_index, 0u);
        EXPECT_EQ(pad_button.armed, !captured);

        ASSERT_EQ(state.aim_states.size(), 1u);
        EXPECT_EQ(state.aim_states[0].device, 4u);
        EXPECT_EQ(state.aim_states[0].action_x_index, 2u);
        EXPECT_EQ(state.aim_states[0].action_y_index, 3u);
        // A fresh aim state starts at the centre, 0.5, and counts as seen even though axes 0 and 1
        // were given no values.
        EXPECT_EQ(state.aim_states[0].x, 0.5);
        EXPECT_TRUE(state.aim_states[0].seen);
        ASSERT_EQ(state.position_states.size(), 1u);
        EXPECT_EQ(state.position_states[0].device, 4u);
        EXPECT_EQ(state.position_states[0].action_index, 4u);
        EXPECT_EQ(state.position_states[0].reset_action_index, 0u);
        EXPECT_TRUE(state.position_states[0].seen) << "the steering axis has a value";
    }
}

TEST(RoleMatching, GivesNoStatesToAnAmbiguousRoleOrForElementsADeviceLacks) {
    InputRouter router;
    // This pad lacks axis 2, so the service and aim states are built but the steering one is not.
    router.add_device(device("sdl3", DeviceKind::gamepad, guid, {button0, axis0, axis1}), nullptr, 0);
    router.install_profile(evaluation_profile(), evaluation_actions);
    EXPECT_EQ(state_of(router).binding_states.size(), 1u);
    EXPECT_EQ(state_of(router).aim_states.size(), 1u);
    EXPECT_THAT(state_of(router).position_states, IsEmpty()) << "the pad has no axis 2";

    // A second matching pad makes the pad role ambiguous, which drops all its states; with no
    // keyboard registered, the keys role adds none either.
    router.add_device(evaluation_pad(), nullptr, 0);
    EXPECT_EQ(state_of(router).role_assignments.at(1).state, ambiguous);
    EXPECT_THAT(state_of(router).binding_states, IsEmpty());
    EXPECT_THAT(state_of(router).aim_states, IsEmpty());
    EXPECT_THAT(state_of(router).position_states, IsEmpty());
}

TEST(RoleMatching, KeepsTheStatesOfPairsThatStayLive) {
    InputRouter router;
    // Profile first and devices later, so states are built as the devices arrive.
    router.install_profile(evaluation_profile(), evaluation_actions);
    const DeviceToken first = router.add_device(device("keyboard", DeviceKind::keyboard, "kb:1", {key4}), nullptr, 0);
    const DeviceToken pad = router.add_device(evaluation_pad(), nullptr, 0);
    InputRouter::Impl& state = state_of(router);
    ASSERT_EQ(state.binding_states.size(), 2u);
    // Marks the live states so that kept states can be told apart from rebuilt ones.
    state.binding_states[0].value = 0.75f;
    state.binding_states[0].pulse_end_ns = 99;
    state.aim_states.at(0).x = 0.25;
    // Fresh, it would be unseen: the steering axis has no value yet.
    state.position_states.at(0).seen = true;
    state.position_states.at(0).value = -0.5;

    // Adding kb:2 rebuilds the list. The kb:1 and pad pairs keep their marked values, and kb:2
    // gets a fresh zeroed state after them.
    const DeviceToken second = router.add_device(device("keyboard", DeviceKind::keyboard, "kb:2", {key4}), nullptr, 0);
    ASSERT_EQ(state.binding_states.size(), 3u);
    EXPECT_EQ(state.binding_states[0].device, first);
    EXPECT_EQ(state.binding_states[0].value, 0.75f);
    EXPECT_EQ(state.binding_states[0].pulse_end_ns, 99u);
    EXPECT_EQ(state.binding_states[1].device, second);
    EXPECT_EQ(state.binding_states[1].value, 0.0f);
    EXPECT_EQ(state.aim_states.at(0).x, 0.25);
    EXPECT_TRUE(state.position_states.at(0).seen);
    EXPECT_EQ(state.position_states.at(0).value, -0.5);

    // After kb:2 and the pad go, only kb:1's state is left, still with its marked value, and the
    // aim state is gone with the pad.
    router.remove_device(second, 0);
    router.remove_device(pad, 0);
    ASSERT_EQ(state.binding_states.size(), 1u);
    EXPECT_EQ(state.binding_states[0].value, 0.75f);
    EXPECT_THAT(state.aim_states, IsEmpty());
}

TEST(ProfileInstallation, TheServiceProfileLeavesNothingToEvaluate) {
    InputRouter router;
    InputProfile profile;
    profile.id = "shared_keyboard";
    // A profile with only an id has no roles or bindings, so device changes build no states; the
    // actions are still taken, with zeroed values and totals.
    router.install_profile(profile, {{"service", InputActionKind::button},
                                     {"test", InputActionKind::button},
                                     {"p1-coin", InputActionKind::button}});
    const DeviceToken kb = router.add_device(device("keyboard", DeviceKind::keyboard, "kb:1", {key4}), nullptr, 0);
    router.add_device(make_pad(), nullptr, 0);
    router.remove_device(kb, 0);

    const InputRouter::Impl& state = state_of(router);
    EXPECT_EQ(state.profile.id, "shared_keyboard");
    EXPECT_EQ(state.actions.size(), 3u);
    EXPECT_THAT(state.action_values, ElementsAre(0.0f, 0.0f, 0.0f));
    EXPECT_THAT(state.relative_totals, ElementsAre(0.0, 0.0, 0.0));
    EXPECT_THAT(state.role_assignments, IsEmpty());
    EXPECT_THAT(state.binding_states, IsEmpty());
    // One install so far; adding and removing devices leaves the epoch alone.
    EXPECT_EQ(router.stats().install_epoch, 1u);
}

TEST(ProfileInstallation, CancelsAnyLearningAndStartsEvaluationAfresh) {
    InstalledRouter f;
    auto& [router, state, pad] = f;
    EXPECT_EQ(router.stats().install_epoch, 1u);

    // Submits a button press so the learning is captured but still pollable.
    const std::uint64_t ticket = router.begin_learning(pad, 10, LearningTarget::any);
    ASSERT_TRUE(router.submit({pad, button0, 1.0f, 20}));
    ASSERT_EQ(router.poll_learning(ticket, 30).state, LearningState::captured);
    // Dirties evaluation state, action values, the action ring and press counters so the reset
    // done by the reinstall is visible.
    state.binding_states.at(0).value = 1.0f;
    state.binding_states.at(0).pulse_end_ns = 500;
    state.aim_states.at(0).x = 0.9;
    state.action_values[0] = 1.0f;
    state.action_ring_count = 7;
    state.press_counters[0] = 3;
    const std::uint64_t generation = state.output_generation;

    // Reinstalling even the same profile does all of this at once. It cancels the captured
    // learning and clears its event, and advances the epoch and the output generation by one each.
    // It zeroes evaluation, while other statistics and per-device element values stay.
    router.install_profile(evaluation_profile(), evaluation_actions);
    const LearningStatus status = router.poll_learning(ticket, 40);
    EXPECT_EQ(status.state, LearningState::cancelled);
    EXPECT_EQ(status.event.device, 0u);
    EXPECT_EQ(status.event.value, 0.0f);
    EXPECT_EQ(router.stats().install_epoch, 2u);
    EXPECT_EQ(state.binding_states.at(0).value, 0.0f);
    EXPECT_EQ(state.binding_states.at(0).pulse_end_ns, 0u);
    EXPECT_EQ(state.aim_states.at(0).x, 0.5);
    EXPECT_EQ(state.action_values[0], 0.0f);
    EXPECT_EQ(state.action_ring_count, 0u);
    EXPECT_EQ(state.press_counters[0], 0u);
    EXPECT_EQ(state.output_generation, generation + 1);
    EXPECT_EQ(router.stats().accepted, 1u) << "statistics other than the epoch stay";
    EXPECT_EQ(state.devices.at(pad).elements.at(button0).value, 1.0f) << "element state stays";

    // A listening learning is cancelled just the same.
    const std::uint64_t next = router.begin_learning(pad, 50, LearningTarget::any);
    router.install_profile(evaluation_profile(), evaluation_actions);
    EXPECT_EQ(router.poll_learning(next, 60).state, LearningState::cancelled);
}

TEST(ProfileInstallation, ARefusedProfileChangesNothing) {
    InstalledRouter f;
    auto& [router, state, pad] = f;
    const std::uint64_t ticket = router.begin_learning(pad, 10, LearningTarget::any);
    state.binding_states.at(0).value = 1.0f;
    state.latency_tracking = true;
    const std::uint64_t generation = state.output_generation;

    // Both attempts throw std::invalid_argument with the given message: the first for this id and
    // version, the second for an empty action list.
    InputProfile refused = profile_with({}, "other");
    refused.version = 1;
    EXPECT_THAT([&] { router.install_profile(refused, two_buttons); },
                ThrowsMessage<std::invalid_argument>(StrEq("Invalid input profile identity/version")));
    EXPECT_THAT([&] { router.install_profile(profile_with({}, "other"), {}); },
                ThrowsMessage<std::invalid_argument>(StrEq("Invalid action count")));

    // Neither refusal touched anything. The epoch, profile, actions, assignments, evaluation
    // values, latency tracking and output generation all stay, and so does the listening learning.
    EXPECT_EQ(router.stats().install_epoch, 1u);
    EXPECT_EQ(state.profile, evaluation_profile());
    EXPECT_EQ(state.actions, evaluation_actions);
    EXPECT_EQ(state.role_assignments.size(), 2u);
    EXPECT_EQ(state.binding_states.at(0).value, 1.0f);
    EXPECT_TRUE(state.latency_tracking);
    EXPECT_EQ(state.output_generation, generation);
    EXPECT_EQ(router.poll_learning(ticket, 20).state, LearningState::listening);
}

// One reinstall: the new profile's id, the preserve flag passed to install_profile, and which of
// the calibration, the pin and latency tracking survive.
struct CarryCase {
    const char* what;
    const char* id;
    bool preserve;
    std::string selector;  // of the manual role in the new profile
    bool calibration_kept;
    bool pin_kept;
    bool tracking_kept;
};

TEST(ProfileInstallation, CarriesCalibrationsAndPinsOnlyForTheSameProfile) {
    // Calibrations carry for the same id with or without preserve, and latency tracking only with
    // preserve. The pin needs preserve, the same id, and a role selector that still matches the
    // pinned device.
    const CarryCase cases[] = {
        {"same id", "setup", false, guid, true, false, false},
        {"same id, preserved", "setup", true, guid, true, true, true},
        {"same id, preserved, role selects otherwise", "setup", true, "guid:other", true, false, true},
        {"other id, preserved", "other", true, guid, false, false, true},
    };
    for (const auto& c : cases) {
        InputRouter router;
        InputRouter::Impl& state = state_of(router);
        // Two devices match the manual role, so it awaits a pin instead of being ambiguous.
        router.add_device(device("sdl3", DeviceKind::gamepad, guid), nullptr, 0);
        router.add_device(device("sdl3", DeviceKind::gamepad, guid), nullptr, 0);
        router.install_profile(profile_with({selected("pad", "sdl3", DeviceKind::gamepad, guid, true)}), two_buttons);
        ASSERT_EQ(state.role_assignments.at(0).state, awaiting_manual) << c.what;
        // Pins the role to token 2, the second pad, and sets a calibration and latency tracking to
        // watch across the reinstall.
        state.manual_assignments["pad"] = 2;
        state.aim_calibrations["p1-x"] = AimScreenCalibration{};
        state.latency_tracking = true;

        router.install_profile(profile_with({selected("pad", "sdl3", DeviceKind::gamepad, c.selector, true)}, c.id),
                               two_buttons, c.preserve);
        EXPECT_EQ(state.aim_calibrations.contains("p1-x"), c.calibration_kept) << c.what;
        EXPECT_EQ(state.manual_assignments.contains("pad"), c.pin_kept) << c.what;
        EXPECT_EQ(state.latency_tracking, c.tracking_kept) << c.what;
        const RoleAssignment& assignment = state.role_assignments.at(0);
        // A carried pin binds the role to exactly the pinned device; without it the role is not
        // bound.
        if (c.pin_kept) {
            EXPECT_EQ(assignment.state, bound) << c.what;
            EXPECT_EQ(assignment.manual_token, 2u) << c.what;
            EXPECT_THAT(assignment.tokens, ElementsAre(2u)) << c.what;
        } else {
            EXPECT_EQ(assignment.manual_token, 0u) << c.what;
            EXPECT_NE(assignment.state, bound) << c.what;
        }
    }
}

}  // namespace
}  // namespace orvane::host_input
