/*
 * Tests what InputRouter::set_delivery_state resets when its captured or menu focus flag changes,
 * and that a call with the same flags only moves time forward. Two more tests check the menu focus
 * output's generation counter and what turning latency tracking off clears. The fixture starts
 * each router captured at time 100 and then adds a pad.
 */
#include <gtest/gtest.h>

#include "host_input/core/input_router.hpp"
#include "tests/support/elements.hpp"
#include "tests/support/router_state.hpp"

namespace orvane::host_input {
namespace {

using tessera::test_support::el;
using tessera::test_support::make_pad;
using tessera::test_support::state_of;

class RouterDelivery : public ::testing::Test {
protected:
    void SetUp() override {
        router.set_delivery_state(true, 100, false);
        pad = router.add_device(make_pad(), nullptr, 0);
    }

    InputRouter::Impl& state() { return state_of(router); }

    InputRouter router;
    DeviceToken pad = 0;
};

TEST_F(RouterDelivery, AChangeEndsLearningAndClearsWhatWasHeld) {
    ASSERT_TRUE(router.submit({pad, el(ElementKind::button, 0), 1.0f, 200}));
    // The learning state, totals and counters are written straight into the Impl so the test can
    // watch the change reset them.
    state().learning = {4, LearningState::captured, {pad, el(ElementKind::button, 0), 1.0f, 200}};
    state().relative_totals = {2.5, -1.0};
    state().press_counters[0] = 3;
    const std::uint64_t output_generation = state().output_generation;

    // Only menu focus changes here, from false to true, and that is enough to trigger the resets.
    router.set_delivery_state(true, 300, true);

    EXPECT_TRUE(state().captured);
    EXPECT_TRUE(state().menu_focus);
    EXPECT_EQ(state().router_time, 300u);
    EXPECT_EQ(state().learning.ticket, 4u);
    EXPECT_EQ(state().learning.state, LearningState::cancelled);
    // Learning is cancelled but keeps its ticket, and the captured event's device is cleared. The
    // button keeps its value of 1.0 but loses its peak.
    EXPECT_EQ(state().learning.event.device, 0u);
    const ElementState& button = state().devices.at(pad).elements.at(el(ElementKind::button, 0));
    EXPECT_EQ(button.peak, 0.0f);
    EXPECT_EQ(button.peak_ns, 0u);
    EXPECT_EQ(button.value, 1.0f);
    EXPECT_EQ(state().relative_totals, (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(state().press_counters[0], 0u);
    EXPECT_EQ(state().output_generation, output_generation + 1);
}

TEST_F(RouterDelivery, SameFlagsOnlyMoveTimeOn) {
    state().learning = {4, LearningState::listening, {}};
    const std::uint64_t output_generation = state().output_generation;

    router.set_delivery_state(true, 500, false);
    // Time never goes back: 400 after 500 leaves router_time at 500.
    router.set_delivery_state(true, 400, false);

    EXPECT_EQ(state().router_time, 500u);
    EXPECT_EQ(state().learning.state, LearningState::listening);
    EXPECT_EQ(state().output_generation, output_generation);
}

struct ArmingCase {
    BindingMode mode;
    float element_value;
    bool captured;
    bool armed;
};

// A binding rearms only if input is not captured and its element is at rest. With a release level
// of 0.25, 0.0 and -0.5 are at rest but 0.3 is not; for the calibrated switch, -0.9 is at rest and
// 0.9 is not. In every case the value and pulse end are cleared.
TEST_F(RouterDelivery, RearmsOnlyBindingsAtRestOnceInputIsReleased) {
    const ArmingCase cases[] = {
        {BindingMode::digital, 0.0f, false, true},
        {BindingMode::digital, -0.5f, false, true},
        {BindingMode::digital, 0.3f, false, false},
        {BindingMode::digital, 0.0f, true, false},
        {BindingMode::calibrated_switch, -0.9f, false, true},
        {BindingMode::calibrated_switch, 0.9f, false, false},
    };
    for (const ArmingCase& c : cases) {
        // A fresh router for each case keeps one case's element values and binding states out of
        // the next.
        InputRouter fresh;
        InputRouter::Impl& s = state_of(fresh);
        fresh.set_delivery_state(true, 1, false);
        const DeviceToken token = fresh.add_device(make_pad(), nullptr, 0);
        ASSERT_TRUE(fresh.submit({token, el(ElementKind::axis, 0), c.element_value, 10}));
        InputBinding binding;
        binding.element = el(ElementKind::axis, 0);
        binding.mode = c.mode;
        binding.release_threshold = 0.25f;
        s.profile.bindings = {binding};
        // The binding state is set directly to armed, with value 1.0 and pulse end 99, so each
        // case shows what the change clears.
        s.binding_states = {{token, 0, 0, 1.0f, true, 99}};

        fresh.set_delivery_state(c.captured, 20, true);

        const BindingState& after = s.binding_states[0];
        EXPECT_EQ(after.armed, c.armed) << int(c.mode) << " " << c.element_value << " " << c.captured;
        EXPECT_EQ(after.value, 0.0f);
        EXPECT_EQ(after.pulse_end_ns, 0u);
    }
}

TEST(RouterOutputs, MenuFocusOutputMovesItsGenerationOnlyOnChange) {
    InputRouter router;
    InputRouter::Impl& state = state_of(router);
    const std::uint64_t start = state.menu_focus_generation;
    router.set_menu_focus_output(true);
    router.set_menu_focus_output(true);
    EXPECT_TRUE(state.menu_focus_output);
    EXPECT_EQ(state.menu_focus_generation, start + 1);
    router.set_menu_focus_output(false);
    EXPECT_FALSE(state.menu_focus_output);
    EXPECT_EQ(state.menu_focus_generation, start + 2);

    // From the largest value, the generation wraps to 1 rather than 0.
    state.menu_focus_generation = ~std::uint64_t{0};
    router.set_menu_focus_output(true);
    EXPECT_EQ(state.menu_focus_generation, 1u);
}

TEST(RouterOutputs, LatencyTrackingOffEmptiesTheActionRing) {
    InputRouter router;
    InputRouter::Impl& state = state_of(router);
    state.latency_tracking = true;
    state.latency_reference = 77;
    state.action_ring_head = 5;
    // The ring fields are set directly; turning tracking off must zero the head, the count and the
    // latency reference.
    state.action_ring_count = 2048;
    router.set_latency_tracking(false);
    EXPECT_FALSE(state.latency_tracking);
    EXPECT_EQ(state.latency_reference, 0u);
    EXPECT_EQ(state.action_ring_head, 0u);
    EXPECT_EQ(state.action_ring_count, 0u);
}

}  // namespace
}  // namespace orvane::host_input
