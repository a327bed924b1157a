/*
 * Drives InputProfile::validate through one table of cases. Each case starts from a minimal
 * service profile or from a rich profile that uses every record kind, applies one change to the
 * profile or to the action list, and names the exact std::invalid_argument message expected, or
 * none when the profile must pass. The rich profile is valid as built, so a single change isolates
 * one rule, and test_actions supplies the actions its records name. Validate reports only its
 * first failing check, so several cases plant two faults to pin which check runs first.
 */
#include "host_input/core/input_profile.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/elements.hpp"

namespace orvane::host_input {
namespace {

using tessera::test_support::el;

using Actions = std::vector<InputAction>;

// An aim rate set to this must be rejected as an invalid response setting.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
// Sixty-four lower-case hex digits, the digest form the tracking mapping uses; a second digest of
// 0s and fs passes too, while one upper-case digit in it is rejected.
const std::string digest(64, 'a');

InputAction act(const char* name, InputActionKind kind) { return InputAction{name, kind}; }

// The actions the rich profile names. Kinds matter here: several cases only repoint a record at an
// action of another kind, such as the continuous button moving from steer (axis) to fire (button)
// or gas (pedal), and expect a kind check to fail.
Actions test_actions() {
    using K = InputActionKind;
    return {act("service", K::button),     act("fire", K::button),      act("reset", K::button),
            act("recenter", K::button),    act("steer", K::axis),       act("gas", K::pedal),
            act("throttle", K::axis),      act("look-x", K::axis),      act("look-y", K::pedal),
            act("spin", K::relative),      act("aim-x", K::coordinate), act("aim-y", K::coordinate),
            act("cursor-x", K::coordinate)};
}

// Sets action, role, element and mode only; gain, deadzone, thresholds, pulse and calibration stay
// at their InputBinding defaults, and the cases edit them from there.
InputBinding bind(const char* action, const char* role, Element element, BindingMode mode = BindingMode::digital) {
    InputBinding b;
    b.action = action;
    b.role = role;
    b.element = element;
    b.mode = mode;
    return b;
}

// The profile the service installs: nothing but its identity.
InputProfile service_profile() {
    // Keeps the default version, which the value tests pin at 5, and has no roles or records; the
    // table validates it against two button actions.
    InputProfile p;
    p.id = "shared_controller";
    return p;
}

// Every record kind in use at once, each at a value the rules accept.
InputProfile rich_profile() {
    // Version 11 is required, since the cases show both the shared part and the calibrated switch
    // binding being rejected at version 10.
    InputProfile p;
    p.version = 11;
    p.id = "title-1.x_y";
    // Cases address roles by index. Only keys (index 0) is aggregate, which lets its selector stay
    // empty while each other role needs one; pad (index 1) is the one manual role, allowed from v3
    // and refused on an aggregate. The wheel selector holds UTF-8 and a space and passes, while a
    // DEL byte or 1025 bytes fail.
    p.roles = {
        DeviceRole{"keys", "keyboard", "", DeviceKind::keyboard, true, false},
        DeviceRole{"pad", "sdl3", "guid:0300abcd", DeviceKind::gamepad, false, true},
        DeviceRole{"wheel", "sdl3", "guid:0300beef|serial:\xc3\xa9 1", DeviceKind::joystick, false, false},
        DeviceRole{"gun", "pointer", "linux:046d:c077", DeviceKind::pointer, false, false},
        DeviceRole{"knobs", "midi1", "midi1:4:nano", DeviceKind::midi, false, false},
    };

    // steer is bound to the same wheel element twice with opposite gains; v11 accepts the pair,
    // while the v4 case below rejects the same pair as a duplicate binding. Its bipolar centre
    // lies between the endpoints, and moving it onto the 0.95 endpoint fails.
    InputBinding steer = bind("steer", "wheel", el(2, 0), BindingMode::analog_axis);
    steer.calibration = AxisCalibration{true, false, -0.9f, 0.05f, 0.95f};
    InputBinding steer_inverted = steer;
    steer_inverted.gain = -1.0f;
    InputBinding gas = bind("gas", "wheel", el(2, 1), BindingMode::analog_axis);
    // gas is a unipolar axis inverted through its calibration values; giving it a negative gain
    // instead is rejected with a message pointing at the endpoints.
    gas.calibration = AxisCalibration{true, true, 1.0f, 1.0f, -1.0f};
    // A second analog source for gas, from the MIDI role; its calibrated form passes in v11, while
    // the same binding in v4 is refused as not an axis binding.
    InputBinding gas_knob = bind("gas", "knobs", el(7, 7, 2), BindingMode::analog_axis);
    gas_knob.calibration = AxisCalibration{true, false, 0.0f, 0.5f, 1.0f};
    // A pad button pushes steer with direction -1. Direction is allowed only on continuous button
    // bindings and may not be 0.5; repointing this binding at fire or at the pedal gas, or giving
    // it a coordinate element, is rejected.
    InputBinding steer_button = bind("steer", "pad", el(1, 4), BindingMode::continuous_button);
    steer_button.direction = -1.0f;
    // 100 microseconds is the shortest accepted pulse, since 99 fails both for this explicit pulse
    // and for a continuous button.
    InputBinding fire_pulse = bind("fire", "pad", el(1, 0), BindingMode::pulse);
    fire_pulse.pulse_us = 100;
    // This element is relative motion, since turning the binding digital is rejected, so it
    // carries a pulse: 250000 is the longest accepted, as 250001 fails.
    InputBinding fire_wheel_step = bind("fire", "gun", el(3, 11), BindingMode::pulse);
    fire_wheel_step.pulse_us = 250000;
    // A calibrated switch drives the button action service through an enabled wheel calibration;
    // it is what makes v10 fail once the shared part is gone.
    InputBinding service_switch = bind("service", "wheel", el(2, 2), BindingMode::calibrated_switch);
    service_switch.calibration = AxisCalibration{true, true, -1.0f, 0.0f, 1.0f};
    // Cases address bindings by index, so this order is fixed: 0 is the keyboard fire, 1
    // fire_pulse, 2 fire_wheel_step, 3 steer, 5 gas, 7 steer_button, 8 the spin motion and 9 the
    // cursor-x coordinate.
    p.bindings = {
        bind("fire", "keys", el(0, 44)),
        fire_pulse,
        fire_wheel_step,
        steer,
        steer_inverted,
        gas,
        gas_knob,
        steer_button,
        bind("spin", "gun", el(3, 8), BindingMode::relative_motion),
        bind("cursor-x", "gun", el(4, 0), BindingMode::absolute_coordinate),
        service_switch,
    };

    // The second display binding has an empty display id and passes; the aim's display_id must
    // equal the one bound to its screen, here main's.
    p.display_bindings = {DisplayBinding{"main", "x11:DP-1"}, DisplayBinding{"side", ""}};

    // element_x is the same element the cursor-x binding uses and passes; what conflicts is an aim
    // action that is also bound. The default mode accepts these elements, relative_pointer rejects
    // them, and stick_rate accepts a pair of axis elements instead.
    AimMapping aim;
    aim.action_x = "aim-x";
    aim.action_y = "aim-y";
    aim.role = "gun";
    aim.element_x = el(4, 0);
    aim.element_y = el(4, 1);
    aim.screen = "main";
    aim.display_id = "x11:DP-1";
    p.aim_mappings = {aim};

    // throttle is an axis action no binding uses, and reset is a button; pointing action at a
    // button or at the bound gas fails, as does a reset by an axis action or switching the mode to
    // from_motion for this source.
    PositionMapping position;
    position.action = "throttle";
    position.role = "pad";
    position.reset_action = "reset";
    position.element = el(2, 3);
    position.mode = PositionMode::from_rate;
    p.position_mappings = {position};

    // Accepted as a head-position source with lower-case hex digests; any other source kind fails,
    // and limit_b 300 is the largest value the loss policy check accepts.
    TrackingMapping tracking;
    tracking.source_id = "head";
    tracking.source_kind = "head-position";
    tracking.source_digest_a = digest;
    tracking.source_digest_b = std::string(32, '0') + std::string(32, 'f');
    tracking.action_a = "look-x";
    tracking.action_b = "look-y";
    tracking.recenter_action = "recenter";
    // Four points: index 0 is the centre, 1 and 2 lie on either side of it horizontally, and 3 is
    // off it vertically. Moving point 2 to x 0.1 puts both sides on one side of the centre and
    // fails, as does bringing point 3 to y 0.46; distance 0.81 on one point is out of range, and
    // 0.55 is inconsistent with the others.
    tracking.calibration = {TrackingPoint{0.5, 0.5, 0.3}, TrackingPoint{0.3, 0.5, 0.3}, TrackingPoint{0.7, 0.5, 0.2},
                            TrackingPoint{0.5, 0.3, 0.4}};
    tracking.limit_a = 500;
    tracking.limit_b = 300;
    p.tracking_mappings = {tracking};

    // Seat 0's pad rumbles; that enabled rumble is why a wheel-mode force mapping on the same pad
    // is refused below, and disabling it lifts the refusal. Seat 4 and a pointer role are rejected
    // for rumble, and a gain of 1.5 is out of range.
    p.rumble_mappings = {RumbleMapping{0, "pad", true, 1.0f, 0.5f, 0.0f}};
    // One mapping on seat 0 and one on seat 3; moving the second to seat 0 is refused, as is
    // making it a second wheel mapping on the wheel role, and a minimum of 0.3 fails the gain
    // check.
    p.force_mappings = {ForceFeedbackMapping{0, "wheel", true, false, 0.8f, 0.25f},
                        ForceFeedbackMapping{3, "pad", false, true, 1.0f, 0.0f}};

    // A lower-case revision in 8-4-4-4-12 groups, or an empty one, passes. Action overrides and
    // source roles must name existing actions and roles, while the display override gone names no
    // display binding yet passes; output seats run 0 to 3, with no repeat inside one list.
    SharedInheritance shared;
    shared.revision = "0123abcd-4567-89ef-0000-ffffffffffff";
    shared.action_overrides = {"fire", "steer"};
    shared.display_overrides = {"main", "gone"};
    shared.output_overrides_a = {0, 1, 2, 3};
    shared.output_overrides_b = {0};
    shared.binding_overrides = {BindingOverride{"fire", 0}, BindingOverride{"fire", 5}};
    shared.source_roles = {"pad"};
    shared.unbound_actions = {"spin"};
    p.shared = shared;
    return p;
}

enum class Base { service, rich };

// change may edit the profile, the action list or both, and may replace the list outright.
struct ValidationCase {
    const char* what;
    Base base;
    void (*change)(InputProfile&, Actions&);
    const char* message;  // nullptr: the profile passes
};

// Bindings, aim and tracking in a v5 profile start from this one binding.
void only_binding(InputProfile& p, InputBinding b) {
    p.roles = rich_profile().roles;
    p.bindings = {std::move(b)};
}

// Limits seen here: 128 actions, 64 roles, 512 bindings, 4 display bindings, 4 aim mappings, 4
// force mappings, 8 position mappings, and 128 or 512 entries for the action and binding override
// lists. A description of the form X before Y plants both faults and expects X's message, which
// pins the order of the checks.
const ValidationCase validation_cases[] = {
    // identity and limits
    {"the rich profile", Base::rich, [](InputProfile&, Actions&) {}, nullptr},
    {"the service profile", Base::service, [](InputProfile&, Actions&) {}, nullptr},
    {"version 1", Base::service, [](InputProfile& p, Actions&) { p.version = 1; },
     "Invalid input profile identity/version"},
    {"version 12", Base::service, [](InputProfile& p, Actions&) { p.version = 12; },
     "Invalid input profile identity/version"},
    {"version 2", Base::service, [](InputProfile& p, Actions&) { p.version = 2; }, nullptr},
    {"empty id", Base::service, [](InputProfile& p, Actions&) { p.id.clear(); },
     "Invalid input profile identity/version"},
    {"64-character id", Base::service, [](InputProfile& p, Actions&) { p.id.assign(64, 'z'); }, nullptr},
    {"65-character id", Base::service, [](InputProfile& p, Actions&) { p.id.assign(65, 'z'); },
     "Invalid input profile identity/version"},
    {"upper-case id", Base::service, [](InputProfile& p, Actions&) { p.id = "Shared_x"; },
     "Invalid input profile identity/version"},
    {"bad id before missing actions", Base::service,
     [](InputProfile& p, Actions& a) {
         // Two faults: the bad id is reported ahead of the empty action list.
         p.id = "a b";
         a.clear();
     },
     "Invalid input profile identity/version"},
    {"no actions", Base::service, [](InputProfile&, Actions& a) { a.clear(); }, "Invalid action count"},
    {"129 actions", Base::service,
     [](InputProfile&, Actions& a) {
         a.clear();
         for (int i = 0; i < 129; ++i) a.push_back(InputAction{"a" + std::to_string(i), InputActionKind::button});
     },
     "Invalid action count"},
    {"65 roles", Base::service,
     [](InputProfile& p, Actions&) { p.roles.assign(65, DeviceRole{"keys", "keyboard", "", {}, true, false}); },
     "Input profile exceeds limits"},
    {"513 bindings before a duplicate action", Base::service,
     [](InputProfile& p, Actions& a) {
         p.bindings.assign(513, InputBinding{});
         // The duplicate action alone would also fail; the limits message shows the size check
         // comes first.
         a.push_back(a.front());
     },
     "Input profile exceeds limits"},
    {"repeated action", Base::service, [](InputProfile&, Actions& a) { a.push_back(a.back()); },
     "Invalid or duplicate action"},
    {"action of kind 5", Base::service,
     [](InputProfile&, Actions& a) { a.back().kind = static_cast<InputActionKind>(5); },
     "Invalid or duplicate action"},
    {"action with a space", Base::service, [](InputProfile&, Actions& a) { a.back().name = "p1 coin"; },
     "Invalid or duplicate action"},

    // shared inheritance
    {"shared part in v10 with a bad revision", Base::rich,
     [](InputProfile& p, Actions&) {
         // The version gate on the shared part fires before its revision is read.
         p.version = 10;
         p.shared->revision = "x";
     },
     "Shared inheritance requires profile v11"},
    {"revision with an upper-case digit", Base::rich,
     [](InputProfile& p, Actions&) { p.shared->revision = "0123ABCD-4567-89ef-0000-ffffffffffff"; },
     "Invalid shared setup revision"},
    {"revision with a misplaced dash", Base::rich,
     [](InputProfile& p, Actions&) { p.shared->revision = "0123abcd4-567-89ef-0000-ffffffffffff"; },
     "Invalid shared setup revision"},
    {"empty revision", Base::rich, [](InputProfile& p, Actions&) { p.shared->revision.clear(); }, nullptr},
    {"129 action overrides", Base::rich,
     [](InputProfile& p, Actions&) { p.shared->action_overrides.assign(129, "fire"); }, "Too many action overrides"},
    {"repeated action override", Base::rich,
     [](InputProfile& p, Actions&) { p.shared->action_overrides.push_back("fire"); },
     "Invalid or duplicate action override"},
    {"override of an unknown action", Base::rich,
     [](InputProfile& p, Actions&) { p.shared->action_overrides.push_back("jump"); },
     "Invalid or duplicate action override"},
    {"513 binding overrides", Base::rich,
     [](InputProfile& p, Actions&) { p.shared->binding_overrides.assign(513, BindingOverride{"fire", 0}); },
     "Too many binding overrides"},
    {"binding override of kind 6", Base::rich,
     [](InputProfile& p, Actions&) { p.shared->binding_overrides.push_back(BindingOverride{"gas", 6}); },
     "Invalid or duplicate binding override"},
    {"repeated binding override", Base::rich,
     [](InputProfile& p, Actions&) { p.shared->binding_overrides.push_back(BindingOverride{"fire", 5}); },
     "Invalid or duplicate binding override"},
    {"65 source roles", Base::rich, [](InputProfile& p, Actions&) { p.shared->source_roles.assign(65, "pad"); },
     "Too many shared source roles"},
    {"source role that is not a role", Base::rich,
     [](InputProfile& p, Actions&) { p.shared->source_roles.push_back("mouse"); },
     "Invalid or duplicate shared source role"},
    {"repeated unbound action", Base::rich,
     [](InputProfile& p, Actions&) { p.shared->unbound_actions.push_back("spin"); },
     "Invalid or duplicate shared unbound action"},
    {"129 unbound actions", Base::rich,
     [](InputProfile& p, Actions&) { p.shared->unbound_actions.assign(129, "spin"); },
     "Too many shared unbound actions"},
    {"5 display overrides", Base::rich,
     [](InputProfile& p, Actions&) { p.shared->display_overrides = {"a", "b", "c", "d", "e"}; },
     "Too many display overrides"},
    {"display override with an upper-case name", Base::rich,
     [](InputProfile& p, Actions&) { p.shared->display_overrides = {"Main"}; },
     "Invalid or duplicate display override"},
    {"5 seats in the second output list", Base::rich,
     [](InputProfile& p, Actions&) { p.shared->output_overrides_b = {0, 1, 2, 3, 0}; }, "Too many output overrides"},
    {"seat 4 in the first list before 5 seats in the second", Base::rich,
     [](InputProfile& p, Actions&) {
         // Seat 4 in the first list wins over the second list's excess, so one list's contents are
         // checked before the next list's count.
         p.shared->output_overrides_a = {4};
         p.shared->output_overrides_b = {0, 1, 2, 3, 0};
     },
     "Invalid or duplicate output override"},
    {"repeated seat within one output list", Base::rich,
     [](InputProfile& p, Actions&) { p.shared->output_overrides_b = {2, 2}; },
     "Invalid or duplicate output override"},

    // roles
    {"repeated role name", Base::rich, [](InputProfile& p, Actions&) { p.roles[3].name = "keys"; },
     "Invalid or duplicate device role"},
    {"role kind 6", Base::rich, [](InputProfile& p, Actions&) { p.roles[1].kind = static_cast<DeviceKind>(6); },
     "Invalid or duplicate device role"},
    {"upper-case backend", Base::rich, [](InputProfile& p, Actions&) { p.roles[1].backend = "SDL3"; },
     "Invalid or duplicate device role"},
    {"aggregate role of kind pointer", Base::rich,
     [](InputProfile& p, Actions&) { p.roles[0].kind = DeviceKind::pointer; }, "Invalid device selector"},
    {"aggregate role with a selector and manual", Base::rich,
     [](InputProfile& p, Actions&) {
         // The selector fault is reported rather than the manual one, so the selector check comes
         // first.
         p.roles[0].selector = "linux:1:2";
         p.roles[0].manual = true;
     },
     "Invalid device selector"},
    {"manual aggregate role", Base::rich, [](InputProfile& p, Actions&) { p.roles[0].manual = true; },
     "Manual assignment requires a v3 nonaggregate role"},
    {"role without a selector", Base::rich, [](InputProfile& p, Actions&) { p.roles[1].selector.clear(); },
     "Invalid device selector"},
    {"selector with DEL", Base::rich, [](InputProfile& p, Actions&) { p.roles[1].selector = "guid:\x7f"; },
     "Invalid device selector"},
    {"1025-byte selector", Base::rich, [](InputProfile& p, Actions&) { p.roles[1].selector.assign(1025, 'g'); },
     "Invalid device selector"},
    {"manual role in v2", Base::service,
     [](InputProfile& p, Actions&) {
         // The same manual role passes at v3 below, so v3 is the first version that allows it.
         p.version = 2;
         p.roles = {DeviceRole{"pad", "sdl3", "guid:1", DeviceKind::gamepad, false, true}};
     },
     "Manual assignment requires a v3 nonaggregate role"},
    {"manual role in v3", Base::service,
     [](InputProfile& p, Actions&) {
         p.version = 3;
         p.roles = {DeviceRole{"pad", "sdl3", "guid:1", DeviceKind::gamepad, false, true}};
     },
     nullptr},

    // version gates: the count and the version share one message
    {"display binding in v5 before an aim in v5", Base::service,
     [](InputProfile& p, Actions&) {
         // The display gate is reported before the aim gate.
         p.display_bindings = {DisplayBinding{"main", ""}};
         p.aim_mappings = {AimMapping{}};
     },
     "Display bindings require profile v6"},
    {"5 display bindings in v11", Base::rich,
     [](InputProfile& p, Actions&) { p.display_bindings.resize(5, DisplayBinding{"x", ""}); },
     "Display bindings require profile v6"},
    {"aim mapping in v5", Base::service, [](InputProfile& p, Actions&) { p.aim_mappings = {AimMapping{}}; },
     "Aim mappings require profile v6"},
    {"5 aim mappings in v11", Base::rich, [](InputProfile& p, Actions&) { p.aim_mappings.resize(5); },
     "Aim mappings require profile v6"},
    {"position mapping in v6", Base::service,
     [](InputProfile& p, Actions&) {
         p.version = 6;
         p.position_mappings = {PositionMapping{}};
     },
     "Position mappings require profile v7"},
    {"9 position mappings in v11", Base::rich, [](InputProfile& p, Actions&) { p.position_mappings.resize(9); },
     "Position mappings require profile v7"},
    {"tracking mapping in v7", Base::service,
     [](InputProfile& p, Actions&) {
         p.version = 7;
         p.tracking_mappings = {TrackingMapping{}};
     },
     "Tracking mappings require profile v8"},
    {"rumble mapping in v8", Base::service,
     [](InputProfile& p, Actions&) {
         p.version = 8;
         p.rumble_mappings = {RumbleMapping{}};
     },
     "Rumble mappings require profile v9"},
    {"force mapping in v9", Base::service,
     [](InputProfile& p, Actions&) {
         p.version = 9;
         p.force_mappings = {ForceFeedbackMapping{}};
     },
     "Force feedback requires profile v10"},
    {"5 force mappings in v11", Base::rich, [](InputProfile& p, Actions&) { p.force_mappings.resize(5); },
     "Force feedback requires profile v10"},

    // display bindings and aim
    {"repeated display name", Base::rich, [](InputProfile& p, Actions&) { p.display_bindings[1].name = "main"; },
     "Invalid or duplicate display binding"},
    {"1025-byte display id", Base::rich,
     [](InputProfile& p, Actions&) { p.display_bindings[1].display_id.assign(1025, 'd'); },
     "Invalid or duplicate display binding"},
    {"aim on an aggregate role", Base::rich, [](InputProfile& p, Actions&) { p.aim_mappings[0].role = "keys"; },
     "Aim requires an independent device role"},
    {"aim with one action twice", Base::rich,
     [](InputProfile& p, Actions&) { p.aim_mappings[0].action_y = "aim-x"; }, "Invalid or overlapping aim actions"},
    {"aim on an axis action", Base::rich, [](InputProfile& p, Actions&) { p.aim_mappings[0].action_x = "steer"; },
     "Invalid or overlapping aim actions"},
    {"aim action also bound, aim checked first", Base::rich,
     [](InputProfile& p, Actions&) {
         // The extra binding names an unknown action and role and would fail on its own; the aim
         // conflict is reported instead, so aim checks run before binding checks.
         p.aim_mappings[0].action_x = "cursor-x";
         p.bindings.push_back(bind("nothing", "nobody", el(0, 0)));
     },
     "Aim mapping conflicts with an ordinary binding"},
    {"aim from one element twice", Base::rich,
     [](InputProfile& p, Actions&) { p.aim_mappings[0].element_y = el(4, 0); }, "Invalid aim axes"},
    {"aim mode 4", Base::rich,
     [](InputProfile& p, Actions&) { p.aim_mappings[0].mode = static_cast<AimMode>(4); }, "Invalid aim axes"},
    {"relative aim from absolute elements", Base::rich,
     [](InputProfile& p, Actions&) { p.aim_mappings[0].mode = AimMode::relative_pointer; },
     "Aim mode does not match its source axes"},
    {"stick-rate aim from axes", Base::rich,
     [](InputProfile& p, Actions&) {
         // Axis elements suit stick_rate, so this passes.
         p.aim_mappings[0].mode = AimMode::stick_rate;
         p.aim_mappings[0].element_x = el(2, 0);
         p.aim_mappings[0].element_y = el(2, 1);
     },
     nullptr},
    {"aim exponent 5.5", Base::rich, [](InputProfile& p, Actions&) { p.aim_mappings[0].exponent = 5.5f; },
     "Invalid aim response settings"},
    {"aim rate NaN", Base::rich, [](InputProfile& p, Actions&) { p.aim_mappings[0].rate_y = nan; },
     "Invalid aim response settings"},
    {"aim calibration entry 17", Base::rich,
     [](InputProfile& p, Actions&) { p.aim_mappings[0].calibration[2] = 17.0f; }, "Invalid aim calibration"},
    {"aim calibration without its diagonal", Base::rich,
     [](InputProfile& p, Actions&) { p.aim_mappings[0].calibration = {0, 0, 0.5f, 0, 0, 0.5f}; },
     "Degenerate aim calibration"},
    {"aim calibration of swapped axes", Base::rich,
     [](InputProfile& p, Actions&) { p.aim_mappings[0].calibration = {0, 1, 0, -1, 0, 1}; }, nullptr},
    {"129-byte screen", Base::rich, [](InputProfile& p, Actions&) { p.aim_mappings[0].screen.assign(129, 's'); },
     "Invalid aim display target"},
    {"aim display differs from its screen", Base::rich,
     [](InputProfile& p, Actions&) { p.aim_mappings[0].display_id = "x11:DP-2"; },
     "Aim display does not match the screen binding"},
    {"aim display without a screen binding", Base::rich,
     [](InputProfile& p, Actions&) { p.aim_mappings[0].screen = "unbound"; },
     "Aim display does not match the screen binding"},
    {"no display and no screen binding", Base::rich,
     [](InputProfile& p, Actions&) {
         // With neither a screen nor a display id, the aim has nothing to match and passes.
         p.aim_mappings[0].screen.clear();
         p.aim_mappings[0].display_id.clear();
     },
     nullptr},

    // position and tracking
    {"position on a button action", Base::rich,
     [](InputProfile& p, Actions&) { p.position_mappings[0].action = "fire"; },
     "Invalid position actions or device role"},
    {"position reset by an axis action", Base::rich,
     [](InputProfile& p, Actions&) { p.position_mappings[0].reset_action = "steer"; },
     "Invalid position actions or device role"},
    {"position action also bound", Base::rich,
     [](InputProfile& p, Actions&) { p.position_mappings[0].action = "gas"; },
     "Position mapping conflicts with an ordinary binding"},
    {"motion position from an axis", Base::rich,
     [](InputProfile& p, Actions&) { p.position_mappings[0].mode = PositionMode::from_motion; },
     "Position mode does not match its source"},
    {"position deadzone 0.96", Base::rich,
     [](InputProfile& p, Actions&) { p.position_mappings[0].deadzone = 0.96f; },
     "Invalid position response settings"},
    {"tracking of another source kind", Base::rich,
     [](InputProfile& p, Actions&) { p.tracking_mappings[0].source_kind = "eye-position"; },
     "Invalid tracking source identity"},
    {"tracking digest with an upper-case digit", Base::rich,
     [](InputProfile& p, Actions&) { p.tracking_mappings[0].source_digest_b[5] = 'A'; },
     "Invalid tracking source identity"},
    {"limit_b 301", Base::rich, [](InputProfile& p, Actions&) { p.tracking_mappings[0].limit_b = 301; },
     "Invalid tracking loss/response policy"},
    {"tracking drives a position action", Base::rich,
     [](InputProfile& p, Actions&) { p.tracking_mappings[0].action_b = "throttle"; }, "Invalid tracking action"},
    {"tracking drives a bound action", Base::rich,
     [](InputProfile& p, Actions&) { p.tracking_mappings[0].action_a = "steer"; },
     "Tracking conflicts with an ordinary binding"},
    {"tracking recentred by a pedal", Base::rich,
     [](InputProfile& p, Actions&) { p.tracking_mappings[0].recenter_action = "gas"; },
     "Invalid tracking recenter action"},
    {"tracking distance 0.81", Base::rich,
     [](InputProfile& p, Actions&) { p.tracking_mappings[0].calibration[3].distance = 0.81; },
     "Invalid tracking calibration point"},
    {"tracking distance ratio above 1.8", Base::rich,
     [](InputProfile& p, Actions&) { p.tracking_mappings[0].calibration[3].distance = 0.55; },
     "Inconsistent tracking calibration distance"},
    {"both sides on one side of the centre", Base::rich,
     [](InputProfile& p, Actions&) { p.tracking_mappings[0].calibration[2].x = 0.1; },
     "Degenerate tracking calibration"},
    {"vertical point too close", Base::rich,
     [](InputProfile& p, Actions&) { p.tracking_mappings[0].calibration[3].y = 0.46; },
     "Degenerate tracking calibration"},

    // outputs
    {"rumble on seat 4", Base::rich, [](InputProfile& p, Actions&) { p.rumble_mappings[0].seat = 4; },
     "Invalid rumble seat or device role"},
    {"rumble on a pointer", Base::rich, [](InputProfile& p, Actions&) { p.rumble_mappings[0].role = "gun"; },
     "Invalid rumble seat or device role"},
    {"rumble high gain 1.5", Base::rich, [](InputProfile& p, Actions&) { p.rumble_mappings[0].high_gain = 1.5f; },
     "Invalid rumble gain"},
    {"two force mappings on seat 0", Base::rich, [](InputProfile& p, Actions&) { p.force_mappings[1].seat = 0; },
     "Invalid force feedback seat or device role"},
    {"force minimum 0.3", Base::rich, [](InputProfile& p, Actions&) { p.force_mappings[0].minimum = 0.3f; },
     "Invalid force feedback gain"},
    {"one wheel on two seats", Base::rich,
     [](InputProfile& p, Actions&) {
         p.force_mappings[1].role = "wheel";
         p.force_mappings[1].wheel = true;
     },
     "A wheel cannot serve multiple motor seats"},
    {"wheel force on a rumbling pad", Base::rich, [](InputProfile& p, Actions&) { p.force_mappings[1].wheel = true; },
     "Choose one output mode for this device"},
    {"wheel force on a pad whose rumble is off", Base::rich,
     [](InputProfile& p, Actions&) {
         // With the pad's rumble disabled, the same wheel-mode mapping passes.
         p.force_mappings[1].wheel = true;
         p.rumble_mappings[0].enabled = false;
     },
     nullptr},

    // bindings
    {"binding of an unknown role", Base::rich, [](InputProfile& p, Actions&) { p.bindings[0].role = "mouse"; },
     "Binding refers to unknown action/role"},
    {"binding element of kind 12", Base::rich, [](InputProfile& p, Actions&) { p.bindings[0].element = el(12, 0); },
     "Invalid binding element/mode"},
    {"binding mode 7", Base::rich,
     [](InputProfile& p, Actions&) { p.bindings[0].mode = static_cast<BindingMode>(7); },
     "Invalid binding element/mode"},
    {"direction 0.5", Base::rich, [](InputProfile& p, Actions&) { p.bindings[0].direction = 0.5f; },
     "Invalid digital output direction"},
    {"digital binding with direction -1", Base::rich,
     [](InputProfile& p, Actions&) { p.bindings[0].direction = -1.0f; },
     "Output direction applies only to continuous button bindings"},
    {"continuous button in v4", Base::service,
     [](InputProfile& p, Actions& a) {
         a = test_actions();
         p.version = 4;
         only_binding(p, bind("steer", "pad", el(1, 4), BindingMode::continuous_button));
     },
     "Continuous button bindings require v5"},
    {"digital and pulse of one button", Base::rich,
     [](InputProfile& p, Actions&) {
         // A twin of fire_pulse that differs only in mode and pulse still counts as a duplicate.
         InputBinding twin = p.bindings[1];
         twin.mode = BindingMode::digital;
         twin.pulse_us = 0;
         p.bindings.push_back(twin);
     },
     "Duplicate input binding"},
    {"one axis binding twice, with deadzone 1", Base::rich,
     [](InputProfile& p, Actions&) {
         // Deadzone 1 alone fails the threshold check, so the duplicate check runs before it.
         p.bindings.push_back(p.bindings[3]);
         p.bindings.back().deadzone = 1.0f;
     },
     "Duplicate input binding"},
    {"positive and negative gain on one axis in v4", Base::service,
     [](InputProfile& p, Actions& a) {
         a = test_actions();
         p.version = 4;
         only_binding(p, bind("steer", "wheel", el(2, 0), BindingMode::analog_axis));
         // In v4, the opposite-gain pair that v11 accepts is a duplicate.
         p.bindings.push_back(p.bindings[0]);
         p.bindings.back().gain = -1.0f;
     },
     "Duplicate input binding"},
    {"bipolar centre on an endpoint", Base::rich,
     [](InputProfile& p, Actions&) { p.bindings[3].calibration.center = 0.95f; },
     "Invalid axis endpoints/center"},
    {"disabled calibration with collapsed endpoints", Base::rich,
     [](InputProfile& p, Actions&) { p.bindings[0].calibration = AxisCalibration{false, true, 0.5f, 0.5f, 0.5f}; },
     "Invalid axis endpoints/center"},
    {"calibration in v3", Base::service,
     [](InputProfile& p, Actions& a) {
         a = test_actions();
         p.version = 3;
         only_binding(p, bind("fire", "keys", el(0, 1)));
         // Only the unipolar flag is set, with calibration left disabled, and the v3 gate still
         // fires.
         p.bindings[0].calibration.unipolar = true;
     },
     "Axis calibration requires a v4 input profile"},
    {"calibrated MIDI controller in v4", Base::service,
     [](InputProfile& p, Actions& a) {
         a = test_actions();
         p.version = 4;
         only_binding(p, bind("gas", "knobs", el(7, 7, 2), BindingMode::analog_axis));
         // The same calibrated knob binding passes in the v11 rich profile.
         p.bindings[0].calibration.enabled = true;
     },
     "Endpoint calibration requires an axis binding"},
    {"calibrated digital binding", Base::rich,
     [](InputProfile& p, Actions&) { p.bindings[0].calibration.enabled = true; },
     "Endpoint calibration requires an axis binding"},
    {"pedal inverted by negative gain", Base::rich, [](InputProfile& p, Actions&) { p.bindings[5].gain = -1.0f; },
     "Invert a pedal using its rest/full endpoints, not negative gain"},
    {"gain 16.5", Base::rich, [](InputProfile& p, Actions&) { p.bindings[0].gain = 16.5f; },
     "Invalid calibration/threshold"},
    {"deadzone 1", Base::rich, [](InputProfile& p, Actions&) { p.bindings[3].deadzone = 1.0f; },
     "Invalid calibration/threshold"},
    {"press equal to release", Base::rich,
     [](InputProfile& p, Actions&) { p.bindings[0].press_threshold = p.bindings[0].release_threshold; },
     "Invalid calibration/threshold"},
    {"calibrated switch in v10", Base::rich,
     [](InputProfile& p, Actions&) {
         p.version = 10;
         // Clearing the shared part keeps its v11 gate from firing first, which leaves the
         // calibrated switch as the first record that needs v11.
         p.shared.reset();
     },
     "Calibrated axis switches require v11 axis-to-button bindings"},
    {"continuous button on a button action", Base::rich,
     [](InputProfile& p, Actions&) { p.bindings[7].action = "fire"; },
     "Button contribution requires a continuous action"},
    {"negative continuous button on a pedal", Base::rich,
     [](InputProfile& p, Actions&) { p.bindings[7].action = "gas"; }, "Pedal contribution must be positive"},
    {"continuous button from a coordinate", Base::rich,
     [](InputProfile& p, Actions&) { p.bindings[7].element = el(4, 9); },
     "Coordinates cannot drive a continuous button binding"},
    {"continuous pulse of 99 us", Base::rich, [](InputProfile& p, Actions&) { p.bindings[7].pulse_us = 99; },
     "Invalid continuous pulse duration"},
    {"continuous button from relative motion without a pulse", Base::rich,
     [](InputProfile& p, Actions&) { p.bindings[7].element = el(3, 0); },
     "Relative digital input requires an explicit pulse"},
    {"analog binding with a pulse", Base::rich, [](InputProfile& p, Actions&) { p.bindings[3].pulse_us = 1000; },
     "Pulse duration on analog binding"},
    {"analog binding of an aggregate role", Base::rich,
     [](InputProfile& p, Actions&) {
         p.bindings.push_back(bind("spin", "keys", el(3, 0), BindingMode::relative_motion));
     },
     "Analog binding requires one unambiguous device"},
    {"motion binding on an axis action", Base::rich,
     [](InputProfile& p, Actions&) { p.bindings[8].action = "steer"; }, "Binding/action kind mismatch"},
    {"axis binding from a MIDI note", Base::rich,
     [](InputProfile& p, Actions&) {
         p.bindings.push_back(bind("steer", "knobs", el(6, 60), BindingMode::analog_axis));
     },
     "Incompatible axis element"},
    {"two motion sources", Base::rich,
     [](InputProfile& p, Actions&) {
         // A second relative motion source for spin, the action bindings[8] already moves.
         p.bindings.push_back(bind("spin", "gun", el(3, 9), BindingMode::relative_motion));
     },
     "Multiple analog sources require an explicit arbitration rule"},
    {"two axis sources in v4", Base::service,
     [](InputProfile& p, Actions& a) {
         a = test_actions();
         p.version = 4;
         only_binding(p, bind("steer", "wheel", el(2, 0), BindingMode::analog_axis));
         // Unlike gas in the v11 rich profile, which takes axis sources from wheel and knobs and
         // passes.
         p.bindings.push_back(bind("steer", "pad", el(2, 0), BindingMode::analog_axis));
     },
     "Multiple analog sources require an explicit arbitration rule"},
    {"coordinate binding with gain 2", Base::rich, [](InputProfile& p, Actions&) { p.bindings[9].gain = 2.0f; },
     "Absolute coordinates require a separate pointer calibration adapter"},
    {"digital binding on an axis action", Base::rich, [](InputProfile& p, Actions&) { p.bindings[0].action = "steer"; },
     "Invalid digital binding"},
    {"digital binding of relative motion", Base::rich,
     [](InputProfile& p, Actions&) { p.bindings[2].mode = BindingMode::digital; }, "Invalid digital binding"},
    {"pulse of 99 us", Base::rich, [](InputProfile& p, Actions&) { p.bindings[1].pulse_us = 99; },
     "Invalid explicit pulse duration"},
    {"pulse of 250001 us", Base::rich, [](InputProfile& p, Actions&) { p.bindings[2].pulse_us = 250001; },
     "Invalid explicit pulse duration"},
    {"digital binding with a pulse", Base::rich, [](InputProfile& p, Actions&) { p.bindings[0].pulse_us = 100; },
     "Invalid explicit pulse duration"},
};

TEST(InputProfileValidation, FirstFailingCheckDecidesTheMessage) {
    for (const ValidationCase& c : validation_cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh base, so no change leaks into the next.
        InputProfile profile = c.base == Base::rich ? rich_profile() : service_profile();
        // Service cases validate against two button actions unless the change installs
        // test_actions itself.
        Actions actions = c.base == Base::rich ? test_actions()
                                               : Actions{act("service", InputActionKind::button),
                                                         act("p1-coin", InputActionKind::button)};
        // The change runs after both the profile and the actions are built, so it can rely on
        // their indexed contents.
        c.change(profile, actions);
        if (c.message == nullptr) {
            EXPECT_NO_THROW(profile.validate(actions));
            continue;
        }
        // try/catch rather than EXPECT_THROW, so the exact message text can be compared.
        try {
            profile.validate(actions);
            ADD_FAILURE() << "accepted; expected \"" << c.message << "\"";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

}  // namespace
}  // namespace orvane::host_input
