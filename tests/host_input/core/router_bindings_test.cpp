/*
 * Tests how InputRouter turns one pad's element events into action values, action-ring entries,
 * press counts and stats, reading the results through state_of's access to the router's Impl.
 * TitleRouter builds the common setup: one pad in the role "pad", the game holding the input, and
 * actions a0, a1 and so on. ModeCase tables go through run(), which feeds events and time steps
 * and checks action 0 after each one. The standalone tests cover combining bindings, delivery
 * changes, captured input, the service profile, press counting, ring overflow, pulses near the
 * largest time, latency stamps, device removal and reinstalling. Every time in a case is relative
 * to `start`.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host_input/core/input_router.hpp"
#include "tests/support/elements.hpp"
#include "tests/support/named_cases.hpp"
#include "tests/support/router_state.hpp"

namespace orvane::host_input {
namespace {

using tessera::test_support::CaseName;
using tessera::test_support::el;
using tessera::test_support::make_device;
using tessera::test_support::make_pad;
using tessera::test_support::PrintTo;
using tessera::test_support::state_of;

// Router times are in nanoseconds, so `us` and `ms` are nanosecond counts. `start` is 1 s: a case
// time of 0 is router time 1000 ms, and ring() subtracts `start` again.
constexpr std::uint64_t us = 1'000;
constexpr std::uint64_t ms = 1'000'000;
constexpr std::uint64_t start = 1000 * ms;

// Every element a test sends an event on is listed in TitleRouter's device, and the tests assert
// that each submit of such an event returns true.
const Element button0 = el(ElementKind::button, 0);
const Element button1 = el(ElementKind::button, 1);
const Element axis0 = el(ElementKind::axis, 0);
const Element axis1 = el(ElementKind::axis, 1);
const Element relative0 = el(ElementKind::relative, 0);
const Element absolute0 = el(ElementKind::absolute, 0);
const Element note60 = el(ElementKind::midi_note, 60, 2);

// Bindings name their action with this function, and TitleRouter names the profile's actions with
// it too, so binding index `n` and action position `n` meet as "an".
std::string action_name(std::size_t action) { return "a" + std::to_string(action); }

// A binding of the pad's element to action `action`, with the default
// thresholds (press 0.5, release 0.25).
InputBinding bind(std::size_t action, Element element, BindingMode mode) {
    InputBinding b;
    b.action = action_name(action);
    // This must match the DeviceRole "pad" that TitleRouter gives the profile, because that role
    // is how the pad becomes the binding's device.
    b.role = "pad";
    b.element = element;
    b.mode = mode;
    return b;
}

// Each builder takes the binding by value and returns the changed copy, so calls nest, for example
// with_pulse(bind(...), 1000). pulse_us is in microseconds: 1000 makes a pulse of 1 ms.
InputBinding with_pulse(InputBinding b, std::uint32_t pulse_us) {
    b.pulse_us = pulse_us;
    return b;
}

InputBinding with_direction(InputBinding b, float direction) {
    b.direction = direction;
    return b;
}

InputBinding with_thresholds(InputBinding b, float press, float release) {
    b.press_threshold = press;
    b.release_threshold = release;
    return b;
}

// One ring entry cut down to the fields the tables compare. In the tables, kind 1 entries appear
// when a pulse fires and carry the element's raw value (0.3 in the doubled axis case, not 0.6).
// Kind 0 entries carry the action's new value, or the gained motion for relative motion.
struct Entry {
    std::uint64_t at;  // after `start`
    std::uint16_t action;
    std::uint8_t kind;
    float value;

    friend bool operator==(const Entry&, const Entry&) = default;
};

// gtest uses this overload to print Entry values when a ring comparison fails.
void PrintTo(const Entry& e, std::ostream* out) {
    *out << "{" << e.at << " ns, action " << e.action << ", kind " << int(e.kind) << ", " << e.value << "}";
}

// A title's router: one pad fills the role "pad", the game has the input,
// and the profile's actions are a0, a1, ... of the given kinds.
struct TitleRouter {
    // Actions are pushed in the order of `kinds`, so an action's index in action_values is its
    // position here. The arguments of set_delivery_state are (captured, time, menu focus), as
    // router_delivery_test shows. Passing false gives the game the input and sets the router time
    // to `start`. All of this runs after `pad` exists, because member initializers finish before
    // the constructor body starts.
    TitleRouter(std::vector<InputBinding> bindings, std::vector<InputActionKind> kinds) {
        InputProfile profile;
        profile.version = 11;
        profile.id = "title";
        profile.roles = {DeviceRole{"pad", "test", "test:pad", DeviceKind::gamepad, false, false}};
        profile.bindings = std::move(bindings);
        std::vector<InputAction> actions;
        for (std::size_t a = 0; a < kinds.size(); ++a) {
            actions.push_back({action_name(a), kinds[a]});
        }
        router.install_profile(std::move(profile), std::move(actions));
        router.set_delivery_state(false, start, false);
    }

    // Adds `start` to the case time and returns submit's result, which callers assert to be true.
    bool event(Element element, float value, std::uint64_t at) {
        return router.submit({pad, element, value, start + at});
    }
    void advance(std::uint64_t at) { router.advance(start + at); }
    InputRouter::Impl& state() { return state_of(router); }
    // Uses at() so that a bad action index throws instead of reading past the vector.
    float action(std::size_t a) { return state().action_values.at(a); }

    // Reads action_ring_count entries oldest first, starting at action_ring_head and wrapping
    // modulo action_ring_size. For example, head 5 and count 3 read slots 5, 6 and 7. Each entry
    // must carry the current install_epoch, and its time is made relative to `start` again.
    std::vector<Entry> ring() {
        std::vector<Entry> entries;
        for (std::size_t i = 0; i < state().action_ring_count; ++i) {
            const ActionEvent& e = state().action_ring[(state().action_ring_head + i) % action_ring_size];
            EXPECT_EQ(e.install_epoch, state().stats.install_epoch);
            entries.push_back({e.timestamp_ns - start, e.action_index, e.kind, e.value});
        }
        return entries;
    }

    // The router is declared before `pad`, so it is built first and the default initializer of
    // `pad` can call add_device on it.
    InputRouter router;
    DeviceToken pad = router.add_device(
        make_device(DeviceKind::gamepad, {button0, button1, axis0, axis1, relative0, absolute0, note60}, "test:pad"),
        nullptr, 0);
};

struct Step {
    // With a value, the step is an event of the binding's element at `at`. With `none`, the step
    // is only advance(at).
    std::optional<float> value;  // an event of the binding's element; none for a time step alone
    std::uint64_t at;            // router time after `start`
    float action;                // action 0 afterwards
};

struct ModeCase {
    const char* name;
    InputBinding binding;  // drives action 0
    InputActionKind kind;  // of action 0
    std::vector<Step> steps;
    std::vector<Entry> ring;
    // `presses` is the expected press_counters[0]. `retriggers` is the expected
    // stats.pulse_retriggers, which only the pulse cases set.
    std::uint64_t presses;
    std::uint64_t retriggers = 0;
};

// After each step, action 0 must equal the step's `action`. At the end, the whole ring must equal
// the case's entries, and no ring overflow may have happened.
void run(const ModeCase& c) {
    TitleRouter title({c.binding}, {c.kind});
    for (const Step& step : c.steps) {
        if (step.value) {
            ASSERT_TRUE(title.event(c.binding.element, *step.value, step.at));
        } else {
            title.advance(step.at);
        }
        EXPECT_FLOAT_EQ(title.action(0), step.action) << "at " << step.at;
    }
    EXPECT_EQ(title.ring(), c.ring);
    EXPECT_EQ(title.state().press_counters[0], c.presses);
    EXPECT_EQ(title.state().stats.pulse_retriggers, c.retriggers);
    EXPECT_EQ(title.state().stats.action_ring_overflows, 0u);
}

class BindingModeSteps : public testing::TestWithParam<ModeCase> {};

// Runs one ModeCase per instantiation; CaseName names each test after the case's `name`.
TEST_P(BindingModeSteps, GiveTheActionItsValuesPressesAndRingEntries) { run(GetParam()); }

// Short names for the tables; `none` marks a step that only advances time.
constexpr auto button = InputActionKind::button;
constexpr auto axis = InputActionKind::axis;
constexpr auto pedal = InputActionKind::pedal;
constexpr auto none = std::nullopt;

// Digital bindings turn on at the press level and off at the release level.
std::vector<ModeCase> digital_cases() {
    // With levels 0.6 and 0.4, the hold case goes on at 0.7, stays on at 0.5, goes off at 0.3,
    // stays off at 0.5 and goes on again at exactly 0.6. The ring has entries only at times 1, 3
    // and 5, where the value changed. With gain -2: 0.2 gives -0.4 (off), -0.3 gives 0.6 (on) and
    // -0.1 gives 0.2 (off, below 0.4).
    const InputBinding on_axis = with_thresholds(bind(0, axis0, BindingMode::digital), 0.6f, 0.4f);
    InputBinding reversed = on_axis;
    reversed.gain = -2.0f;
    return {
        {"Button",
         bind(0, button0, BindingMode::digital),
         button,
         {{1.0f, 1, 1.0f}, {0.0f, 2, 0.0f}, {1.0f, 3, 1.0f}},
         {{1, 0, 0, 1.0f}, {2, 0, 0, 0.0f}, {3, 0, 0, 1.0f}},
         2},
        {"AxisHoldsBetweenTheLevels",
         on_axis,
         button,
         {{0.7f, 1, 1.0f}, {0.5f, 2, 1.0f}, {0.3f, 3, 0.0f}, {0.5f, 4, 0.0f}, {0.6f, 5, 1.0f}},
         {{1, 0, 0, 1.0f}, {3, 0, 0, 0.0f}, {5, 0, 0, 1.0f}},
         2},
        {"GainScalesAndTurnsTheAxis",
         reversed,
         button,
         {{0.2f, 1, 0.0f}, {-0.3f, 2, 1.0f}, {-0.1f, 3, 0.0f}},
         {{2, 0, 0, 1.0f}, {3, 0, 0, 0.0f}},
         1},
    };
}
INSTANTIATE_TEST_SUITE_P(Digital, BindingModeSteps, testing::ValuesIn(digital_cases()), CaseName());

// Pulses last their length of router time.
std::vector<ModeCase> pulse_cases() {
    // In the first case, a 1 ms pulse fired at 1 ms still holds at 1.999 ms, and a release then
    // does not end it. Only the time step at 2 ms ends it. In the restart case, a press at 1.8 ms
    // while the pulse runs moves its end to 2.8 ms; this counts one retrigger but no new press.
    // With gain 2, 0.2 gives 0.4 (no fire), 0.3 gives 0.6 (fire), and 0.4 gives 0.8, which does
    // not fire again because the value never fell back.
    const InputBinding pulse = with_pulse(bind(0, button0, BindingMode::pulse), 1000);
    InputBinding doubled = with_pulse(bind(0, axis0, BindingMode::pulse), 1000);
    // The note case retriggers at 0.9 without a release. The relative case fires on each stroke of
    // 3.0 and 5.0 but not on 0.2. The event at 4 ms only writes the end of the 100 us pulse that
    // started at 3 ms.
    doubled.gain = 2.0f;
    return {
        {"EndsAtTheFirstTimeStepAtOrAfterItsEnd",
         pulse,
         button,
         {{1.0f, 1 * ms, 1.0f}, {none, 1 * ms + 999 * us, 1.0f}, {0.0f, 1 * ms + 999 * us, 1.0f}, {none, 2 * ms, 0.0f}},
         {{1 * ms, 0, 1, 1.0f}, {1 * ms, 0, 0, 1.0f}, {2 * ms, 0, 0, 0.0f}},
         1},
        {"NewPressRestartsARunningPulse",
         pulse,
         button,
         {{1.0f, 1 * ms, 1.0f},
          {0.0f, 1 * ms + 500 * us, 1.0f},
          {1.0f, 1 * ms + 800 * us, 1.0f},
          {none, 2 * ms + 500 * us, 1.0f},
          {none, 2 * ms + 800 * us, 0.0f}},
         {{1 * ms, 0, 1, 1.0f}, {1 * ms, 0, 0, 1.0f}, {1 * ms + 800 * us, 0, 1, 1.0f}, {2 * ms + 800 * us, 0, 0, 0.0f}},
         1,
         1},
        {"HeldButtonFiresOnce",
         pulse,
         button,
         {{1.0f, 1 * ms, 1.0f}, {none, 3 * ms, 0.0f}, {1.0f, 4 * ms, 0.0f}},
         {{1 * ms, 0, 1, 1.0f}, {1 * ms, 0, 0, 1.0f}, {3 * ms, 0, 0, 0.0f}},
         1},
        {"AxisFiresWhereItsGainedValueCrossesThePressLevel",
         doubled,
         button,
         {{0.2f, 1 * ms, 0.0f}, {0.3f, 2 * ms, 1.0f}, {none, 3 * ms, 0.0f}, {0.4f, 4 * ms, 0.0f}},
         {{2 * ms, 0, 1, 0.3f}, {2 * ms, 0, 0, 1.0f}, {3 * ms, 0, 0, 0.0f}},
         1},
        {"EveryStrikeOfAMidiNoteFiresEvenWithoutARelease",
         with_pulse(bind(0, note60, BindingMode::pulse), 1000),
         button,
         {{0.8f, 1 * ms, 1.0f}, {0.9f, 1 * ms + 500 * us, 1.0f}, {0.4f, 3 * ms, 0.0f}, {0.6f, 4 * ms, 1.0f}},
         {{1 * ms, 0, 1, 0.8f},
          {1 * ms, 0, 0, 1.0f},
          {1 * ms + 500 * us, 0, 1, 0.9f},
          {3 * ms, 0, 0, 0.0f},
          {4 * ms, 0, 1, 0.6f},
          {4 * ms, 0, 0, 1.0f}},
         2,
         1},
        {"EveryStrokeOfRelativeMotionFires",
         with_pulse(bind(0, relative0, BindingMode::pulse), 100),
         button,
         {{3.0f, 1 * ms, 1.0f}, {none, 2 * ms, 0.0f}, {5.0f, 3 * ms, 1.0f}, {0.2f, 4 * ms, 0.0f}},
         {{1 * ms, 0, 1, 3.0f},
          {1 * ms, 0, 0, 1.0f},
          {2 * ms, 0, 0, 0.0f},
          {3 * ms, 0, 1, 5.0f},
          {3 * ms, 0, 0, 1.0f},
          {4 * ms, 0, 0, 0.0f}},
         2},
    };
}
INSTANTIATE_TEST_SUITE_P(Pulse, BindingModeSteps, testing::ValuesIn(pulse_cases()), CaseName());

// Continuous buttons push their action all the way.
std::vector<ModeCase> continuous_cases() {
    // The direction sets the sign pushed into the action: -1 gives -1.0 on an axis, and the
    // default gives 1.0 on a pedal. With the default levels 0.5 and 0.25, 0.6 turns on, 0.3 holds
    // and 0.2 turns off. With pulse_us 500, relative motion holds 1.0 for 0.5 ms. These axis and
    // pedal actions count no presses.
    return {
        {"DownAnAxis",
         with_direction(bind(0, button0, BindingMode::continuous_button), -1.0f),
         axis,
         {{1.0f, 1, -1.0f}, {0.0f, 2, 0.0f}},
         {{1, 0, 0, -1.0f}, {2, 0, 0, 0.0f}},
         0},
        {"UpAPedal",
         bind(0, button0, BindingMode::continuous_button),
         pedal,
         {{1.0f, 1, 1.0f}, {0.0f, 2, 0.0f}},
         {{1, 0, 0, 1.0f}, {2, 0, 0, 0.0f}},
         0},
        {"WithHysteresisOnAnAxis",
         bind(0, axis0, BindingMode::continuous_button),
         axis,
         {{0.6f, 1, 1.0f}, {0.3f, 2, 1.0f}, {0.2f, 3, 0.0f}},
         {{1, 0, 0, 1.0f}, {3, 0, 0, 0.0f}},
         0},
        {"ForAPulseOfRelativeMotion",
         with_pulse(bind(0, relative0, BindingMode::continuous_button), 500),
         axis,
         {{2.0f, 1 * ms, 1.0f}, {none, 1 * ms + 500 * us, 0.0f}},
         {{1 * ms, 0, 1, 2.0f}, {1 * ms, 0, 0, 1.0f}, {1 * ms + 500 * us, 0, 0, 0.0f}},
         0},
    };
}
INSTANTIATE_TEST_SUITE_P(ContinuousButton, BindingModeSteps, testing::ValuesIn(continuous_cases()), CaseName());

// Calibrated switches turn a shaped axis into a button.
std::vector<ModeCase> switch_cases() {
    InputBinding pulled = with_direction(bind(0, axis0, BindingMode::calibrated_switch), -1.0f);
    // Continuing the traced case: -0.15 becomes 0.3, which is still above the release level 0.25,
    // so it holds. -0.1 becomes 0.2, which releases. 0.4 becomes -0.8, which stays off.
    pulled.calibration = {true, false, -0.5f, 0.0f, 0.5f};
    InputBinding dead = bind(0, axis0, BindingMode::calibrated_switch);
    // 0.8 past the dead zone is 0.6, which turns on. 0.6 past it is 0.2, which is below 0.25 and
    // turns off.
    dead.deadzone = 0.5f;
    return {
        // -0.4 on endpoints of +-0.5 is -0.8, pulled the other way 0.8.
        {"PulledTheOtherWayThroughTheCalibration",
         pulled,
         button,
         {{-0.4f, 1, 1.0f}, {-0.15f, 2, 1.0f}, {-0.1f, 3, 0.0f}, {0.4f, 4, 0.0f}},
         {{1, 0, 0, 1.0f}, {3, 0, 0, 0.0f}},
         1},
        // 0.7 past a dead zone of 0.5 is 0.4, below the press level.
        {"PastItsDeadZone",
         dead,
         button,
         {{0.7f, 1, 0.0f}, {0.8f, 2, 1.0f}, {0.6f, 3, 0.0f}},
         {{2, 0, 0, 1.0f}, {3, 0, 0, 0.0f}},
         1},
    };
}
INSTANTIATE_TEST_SUITE_P(CalibratedSwitch, BindingModeSteps, testing::ValuesIn(switch_cases()), CaseName());

// Analog bindings follow their element.
std::vector<ModeCase> analog_cases() {
    // With a dead zone of 0.5, 0.75 maps to (0.75 - 0.5) / (1 - 0.5) = 0.5, -1.0 stays -1.0, and
    // 0.25 inside the zone gives 0.
    InputBinding shaped = bind(0, axis0, BindingMode::analog_axis);
    shaped.deadzone = 0.5f;
    InputBinding pedal_axis = bind(0, axis0, BindingMode::analog_axis);
    // 0.3 is halfway from rest to full and gives 0.5. 1.0 lies beyond rest and clamps to 0. -0.5
    // lies beyond full and clamps to 1.
    pedal_axis.calibration = {true, true, 0.8f, 0.3f, -0.2f};  // rest at 0.8, full at -0.2
    InputBinding coordinate = bind(0, absolute0, BindingMode::absolute_coordinate);
    return {
        {"AxisPastItsDeadZone",
         shaped,
         axis,
         {{0.75f, 1, 0.5f}, {-1.0f, 2, -1.0f}, {0.25f, 3, 0.0f}},
         {{1, 0, 0, 0.5f}, {2, 0, 0, -1.0f}, {3, 0, 0, 0.0f}},
         0},
        {"PedalBetweenItsRestAndFullEndpoints",
         pedal_axis,
         pedal,
         {{0.3f, 1, 0.5f}, {1.0f, 2, 0.0f}, {-0.5f, 3, 1.0f}},
         {{1, 0, 0, 0.5f}, {2, 0, 0, 0.0f}, {3, 0, 0, 1.0f}},
         0},
        {"CoordinateAsItIs",
         coordinate,
         InputActionKind::coordinate,
         {{0.25f, 1, 0.25f}, {0.75f, 2, 0.75f}},
         {{1, 0, 0, 0.25f}, {2, 0, 0, 0.75f}},
         0},
    };
}
INSTANTIATE_TEST_SUITE_P(Analog, BindingModeSteps, testing::ValuesIn(analog_cases()), CaseName());

// With gain 0.5, 3.0 records 1.5 and -1.0 records -0.5. The zero stroke writes no entry, and the
// action value itself stays 0 throughout.
TEST(RouterBindings, RelativeMotionIsAddedUpAndRecordedNotHeld) {
    InputBinding motion = bind(0, relative0, BindingMode::relative_motion);
    motion.gain = 0.5f;
    run({"RelativeMotion",
         motion,
         InputActionKind::relative,
         {{3.0f, 1, 0.0f}, {0.0f, 2, 0.0f}, {-1.0f, 3, 0.0f}},
         {{1, 0, 0, 1.5f}, {3, 0, 0, -0.5f}},
         0});

    TitleRouter title({motion}, {InputActionKind::relative});
    ASSERT_TRUE(title.event(relative0, 3.0f, 1));
    ASSERT_TRUE(title.event(relative0, -1.0f, 2));
    // The total adds the gained strokes: 3.0 * 0.5 + (-1.0) * 0.5 = 1.0.
    EXPECT_EQ(title.state().relative_totals[0], 1.0);
    // A delivery change starts the totals over.
    title.router.set_delivery_state(true, start + 3, true);
    EXPECT_EQ(title.state().relative_totals[0], 0.0);
}

struct RecombinationCase {
    const char* name;
    InputActionKind kind;
    std::vector<InputBinding> bindings;  // all on action 0
    std::vector<std::pair<Element, float>> events;
    float action;
};

TEST(RouterBindings, EveryBindingOfAnActionCombinesIntoOneValue) {
    const auto analog = [](Element e) { return bind(0, e, BindingMode::analog_axis); };
    const auto held = [](Element e, float direction) {
        return with_direction(bind(0, e, BindingMode::continuous_button), direction);
    };
    // Each case sends its events at times 1, 2 and so on, and checks only the final value of
    // action 0. In the button case, button1's release leaves 1.0 because button0 is still down.
    const RecombinationCase cases[] = {
        {"an axis takes the first of equal magnitudes",
         axis,
         {analog(axis0), analog(axis1)},
         {{axis0, 0.5f}, {axis1, -0.5f}},
         0.5f},
        {"an axis takes the larger magnitude",
         axis,
         {analog(axis0), analog(axis1)},
         {{axis0, 0.5f}, {axis1, -0.6f}},
         -0.6f},
        {"a button takes the largest",
         button,
         {bind(0, button0, BindingMode::digital), bind(0, button1, BindingMode::digital)},
         {{button0, 1.0f}, {button1, 1.0f}, {button1, 0.0f}},
         1.0f},
        {"a pedal clamps below 0", pedal, {analog(axis0)}, {{axis0, -0.5f}}, 0.0f},
        {"a continuous button held down", axis, {held(button0, -1.0f)}, {{button0, 1.0f}}, -1.0f},
        {"continuous buttons held both ways cancel",
         axis,
         {held(button0, -1.0f), held(button1, 1.0f)},
         {{button0, 1.0f}, {button1, 1.0f}},
         0.0f},
        {"a continuous button outweighs the stick",
         axis,
         {analog(axis0), held(button0, 1.0f)},
         {{axis0, -0.3f}, {button0, 1.0f}},
         1.0f},
        {"the stick is back once it is let go",
         axis,
         {analog(axis0), held(button0, 1.0f)},
         {{axis0, -0.3f}, {button0, 1.0f}, {button0, 0.0f}},
         -0.3f},
    };
    for (const RecombinationCase& c : cases) {
        SCOPED_TRACE(c.name);
        TitleRouter title(c.bindings, {c.kind});
        std::uint64_t at = 0;
        for (const auto& [element, value] : c.events) {
            ASSERT_TRUE(title.event(element, value, ++at));
        }
        EXPECT_FLOAT_EQ(title.action(0), c.action);
    }
}

// Action 0 is a digital binding with levels 0.6 and 0.4, action 1 an analog axis on the same
// element, and action 2 a pulse on relative motion.
TEST(RouterBindings, AfterADeliveryChangeAHeldControlCountsOnlyOnceReleased) {
    const InputBinding digital = with_thresholds(bind(0, axis0, BindingMode::digital), 0.6f, 0.4f);
    const InputBinding analog = bind(1, axis0, BindingMode::analog_axis);
    const InputBinding pulse = with_pulse(bind(2, relative0, BindingMode::pulse), 1000);
    TitleRouter title({digital, analog, pulse}, {button, axis, button});
    ASSERT_TRUE(title.event(axis0, 0.7f, 1));
    EXPECT_EQ(title.action(0), 1.0f);

    // While the setup menu has the input, events only disarm.
    title.router.set_delivery_state(true, start + 2, true);
    ASSERT_TRUE(title.event(axis0, 0.0f, 3));
    ASSERT_TRUE(title.event(axis0, 0.7f, 4));
    ASSERT_TRUE(title.event(relative0, 5.0f, 5));
    EXPECT_EQ(title.action(0), 0.0f);
    EXPECT_EQ(title.action(1), 0.0f);
    EXPECT_EQ(title.action(2), 0.0f);

    // Back with the game, axis0 is still at 0.7, so the digital binding is disarmed and not at
    // rest.
    title.router.set_delivery_state(false, start + 6, false);
    ASSERT_TRUE(title.event(axis0, 0.7f, 7));
    EXPECT_EQ(title.action(0), 0.0f);
    // An analog binding and relative motion count again at once.
    EXPECT_FLOAT_EQ(title.action(1), 0.7f);
    ASSERT_TRUE(title.event(relative0, 5.0f, 8));
    EXPECT_EQ(title.action(2), 1.0f);

    // 0.5 is above the release level 0.4, so the binding stays disarmed.
    ASSERT_TRUE(title.event(axis0, 0.5f, 9));
    EXPECT_EQ(title.action(0), 0.0f);
    // Back at the release level the binding arms, without turning on.
    ASSERT_TRUE(title.event(axis0, 0.4f, 10));
    EXPECT_EQ(title.action(0), 0.0f);
    ASSERT_TRUE(title.event(axis0, 0.7f, 11));
    EXPECT_EQ(title.action(0), 1.0f);
}

// The delivery state is captured without menu focus, with the button held and the axis at 0.5.
TEST(RouterBindings, CapturedInputLeavesEveryActionAtZeroAndRecordsNothing) {
    TitleRouter title(
        {bind(0, button0, BindingMode::digital), bind(1, axis0, BindingMode::analog_axis),
         bind(2, relative0, BindingMode::relative_motion), with_pulse(bind(3, button1, BindingMode::pulse), 250000)},
        {button, axis, InputActionKind::relative, button});
    ASSERT_TRUE(title.event(button0, 1.0f, 1));
    ASSERT_TRUE(title.event(axis0, 0.5f, 2));
    title.router.set_delivery_state(true, start + 3, false);
    EXPECT_EQ(title.action(0), 0.0f);
    EXPECT_EQ(title.action(1), 0.0f);
    // This is read after the change, so entries the change itself may write are not counted. After
    // that point, no event may add one.
    const std::size_t recorded = title.ring().size();
    ASSERT_TRUE(title.event(axis0, -0.5f, 4));
    ASSERT_TRUE(title.event(button0, 0.0f, 5));
    ASSERT_TRUE(title.event(button0, 1.0f, 6));
    ASSERT_TRUE(title.event(relative0, 2.0f, 7));
    ASSERT_TRUE(title.event(button1, 1.0f, 8));
    ASSERT_TRUE(title.event(button1, 0.0f, 9));
    ASSERT_TRUE(title.event(button1, 1.0f, 10));
    for (std::size_t a = 0; a < 4; ++a) {
        EXPECT_EQ(title.action(a), 0.0f) << a;
    }
    EXPECT_EQ(title.ring().size(), recorded);
    EXPECT_EQ(title.state().relative_totals[2], 0.0);
    EXPECT_EQ(title.state().stats.pulse_retriggers, 0u);
}

TEST(RouterBindings, TheServiceProfileNeverMovesAnAction) {
    InputRouter router;
    InputProfile profile;
    profile.id = "shared_controller";
    // This profile has no roles or bindings, only the actions "service" and "p1-coin", and it is
    // installed before the pad is added.
    router.install_profile(std::move(profile), {{"service", button}, {"p1-coin", button}});
    router.set_delivery_state(true, 1, true);
    const DeviceToken pad = router.add_device(make_pad(), nullptr, 0);
    std::uint64_t t = 2;
    // The loop runs 200 steps captured and then 200 with the game holding the input (menu focus is
    // !captured). Odd t go to button0 and even t to axis0. The value is 1.0 when t % 4 < 2, so t =
    // 4 and 5 press while t = 2 and 3 release, and each element keeps rising and falling.
    for (bool captured : {true, false}) {
        router.set_delivery_state(captured, t, !captured);
        for (const std::uint64_t end = t + 200; t < end; ++t) {
            ASSERT_TRUE(router.submit({pad, t % 2 ? button0 : axis0, t % 4 < 2 ? 1.0f : 0.0f, t}));
            router.advance(t);
        }
    }
    const InputRouter::Impl& state = state_of(router);
    EXPECT_EQ(state.action_values, (std::vector<float>{0.0f, 0.0f}));
    EXPECT_EQ(state.action_ring_count, 0u);
    EXPECT_EQ(state.stats.action_ring_overflows, 0u);
    EXPECT_EQ(state.press_counters[0], 0u);
}

TEST(RouterBindings, PressesAreCountedFromRestUntilTheNextOutputReset) {
    TitleRouter title({bind(0, button0, BindingMode::digital), bind(1, axis0, BindingMode::analog_axis)},
                      {button, pedal});
    std::uint64_t at = 0;
    for (int press = 0; press < 3; ++press) {
        ASSERT_TRUE(title.event(button0, 1.0f, ++at));
        ASSERT_TRUE(title.event(button0, 0.0f, ++at));
    }
    // The pedal action moves from 0.5 to 1.0 yet counts no press, as the check on
    // press_counters[1] shows.
    ASSERT_TRUE(title.event(axis0, 0.5f, ++at));
    ASSERT_TRUE(title.event(axis0, 1.0f, ++at));
    EXPECT_EQ(title.state().press_counters[0], 3u);
    EXPECT_EQ(title.state().press_counters[1], 0u);

    // Only a rise from rest is a press.
    ASSERT_TRUE(title.event(button0, 1.0f, ++at));
    ASSERT_TRUE(title.event(button0, 0.0f, ++at));
    title.state().action_values[0] = 0.5f;
    ASSERT_TRUE(title.event(button0, 1.0f, ++at));
    EXPECT_EQ(title.action(0), 1.0f);
    EXPECT_EQ(title.state().press_counters[0], 4u);
    ASSERT_TRUE(title.event(button0, 0.0f, ++at));

    // At the largest value the counter saturates and does not wrap to 0.
    title.state().press_counters[0] = std::numeric_limits<std::uint64_t>::max();
    ASSERT_TRUE(title.event(button0, 1.0f, ++at));
    EXPECT_EQ(title.state().press_counters[0], std::numeric_limits<std::uint64_t>::max());

    // Adding any device resets the press counters to 0, and so, per router_delivery_test, does a
    // delivery change.
    title.router.add_device(make_pad(), nullptr, 0);
    EXPECT_EQ(title.state().press_counters[0], 0u);
}

TEST(RouterBindings, AFullRingCountsWhatItDrops) {
    TitleRouter title({bind(0, button0, BindingMode::digital)}, {button});
    // Each of the action_ring_size + 1 events flips the button, starting with on at time 1, so
    // each one writes an entry.
    for (std::uint64_t at = 1; at <= action_ring_size + 1; ++at) {
        ASSERT_TRUE(title.event(button0, at % 2 ? 1.0f : 0.0f, at));
    }
    const auto ring = title.ring();
    ASSERT_EQ(ring.size(), action_ring_size);
    // The kept last entry is the one at time action_ring_size (even, so off). The dropped entry is
    // the newest one, from time action_ring_size + 1. The action still took that event's value of
    // 1.0.
    EXPECT_EQ(ring.back(), (Entry{action_ring_size, 0, 0, 0.0f}));
    EXPECT_EQ(title.state().stats.action_ring_overflows, 1u);
    EXPECT_EQ(title.action(0), 1.0f);
}

TEST(RouterBindings, APulseNearTheEndOfTimeEndsAtTheLastNanosecond) {
    TitleRouter title({with_pulse(bind(0, button0, BindingMode::pulse), 250000)}, {button});
    // late plus the 250 ms pulse would pass the largest uint64_t, so the end is held at the
    // maximum instead of wrapping.
    const std::uint64_t late = std::numeric_limits<std::uint64_t>::max() - 100 * ms;
    ASSERT_TRUE(title.router.submit({title.pad, button0, 1.0f, late}));
    EXPECT_EQ(title.state().binding_states[0].pulse_end_ns, std::numeric_limits<std::uint64_t>::max());
    title.router.advance(std::numeric_limits<std::uint64_t>::max() - 1);
    EXPECT_EQ(title.action(0), 1.0f);
}

TEST(RouterBindings, LatencyTrackingStampsEntriesWithTheirEvent) {
    TitleRouter title({with_pulse(bind(0, button0, BindingMode::pulse), 1000)}, {button});
    title.router.set_latency_tracking(true);
    ASSERT_TRUE(title.event(button0, 1.0f, 1 * ms));
    title.advance(3 * ms);
    const InputRouter::Impl& state = title.state();
    // The three entries are the firing (kind 1), the turn-on, and the turn-off written by advance
    // at 3 ms.
    ASSERT_EQ(state.action_ring_count, 3u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(state.action_ring[i].source_ns, start + 1 * ms);
        EXPECT_NE(state.action_ring[i].recorded_ns, 0u);
    }
    // The end of the pulse comes from a time step, not from an event.
    EXPECT_EQ(state.action_ring[2].source_ns, 0u);
    EXPECT_NE(state.action_ring[2].recorded_ns, 0u);
    EXPECT_EQ(state.latency_reference, 0u);

    // Turning tracking off also empties the ring and sets the head to 0 (see
    // router_delivery_test), so slot 0 is the newest first entry. The release at 4 ms changes
    // nothing, because the pulse already ended. The press at 5 ms writes the two entries,
    // unstamped.
    title.router.set_latency_tracking(false);
    ASSERT_TRUE(title.event(button0, 0.0f, 4 * ms));
    ASSERT_TRUE(title.event(button0, 1.0f, 5 * ms));
    ASSERT_EQ(state.action_ring_count, 2u);
    EXPECT_EQ(state.action_ring[0].source_ns, 0u);
    EXPECT_EQ(state.action_ring[0].recorded_ns, 0u);
}

TEST(RouterBindings, RemovingTheDeviceLetsGoOfItsActionsAtOnce) {
    TitleRouter title({bind(0, button0, BindingMode::digital)}, {button});
    ASSERT_TRUE(title.event(button0, 1.0f, 1));
    // Removal at router time start + 2 drops the held button's action to 0 and records that at
    // time 2.
    title.router.remove_device(title.pad, start + 2);
    EXPECT_EQ(title.action(0), 0.0f);
    EXPECT_EQ(title.ring().back(), (Entry{2, 0, 0, 0.0f}));
}

TEST(RouterBindings, ReinstallingStartsEveryBindingAfresh) {
    const InputBinding pulse = with_pulse(bind(0, button0, BindingMode::pulse), 250000);
    TitleRouter title({pulse}, {button});
    ASSERT_TRUE(title.event(button0, 1.0f, 1));
    ASSERT_EQ(title.action(0), 1.0f);
    InputProfile again;
    again.version = 11;
    again.id = "title";
    again.roles = {DeviceRole{"pad", "test", "test:pad", DeviceKind::gamepad, false, false}};
    again.bindings = {pulse};
    // Installing the same profile again clears the action, the pulse end and the ring.
    title.router.install_profile(std::move(again), {{"a0", button}});
    EXPECT_EQ(title.action(0), 0.0f);
    EXPECT_EQ(title.state().binding_states[0].pulse_end_ns, 0u);
    EXPECT_TRUE(title.ring().empty());
    // The button is still down, so the fresh binding waits for its release.
    ASSERT_TRUE(title.event(button0, 1.0f, 2));
    EXPECT_EQ(title.action(0), 0.0f);
}

}  // namespace
}  // namespace orvane::host_input
