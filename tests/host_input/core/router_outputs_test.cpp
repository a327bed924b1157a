/*
 * Exercises how InputRouter turns output seats into per-device rumble and steering-force outputs
 * through the profile's rumble and force-feedback mappings. Seats are written with
 * detail::write_output_seat. The RouterOutputs fixture registers a rumbling pad and a
 * force-feedback wheel, then installs a profile whose roles select them and releases capture. It
 * then reads rumble once, because the first read after an output reset returns nothing and clears
 * the seats. Each test writes seats, reads outputs at chosen nanosecond times, and inspects
 * internals through state_of, such as seat envelopes and the generation stamped on every output.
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

using detail::OutputSeatRequest;
using detail::write_output_seat;
using tessera::test_support::el;
using tessera::test_support::make_device;
using tessera::test_support::make_pad;
using tessera::test_support::state_of;

// Times are in nanoseconds, so this is one millisecond; 55 * ms is 55'000'000.
constexpr std::uint64_t ms = 1'000'000;
// One second in, which leaves room for reads just before it, such as start - 1.
constexpr std::uint64_t start = 1000 * ms;

// The key is what role selectors match against; the two flags decide whether a rumble mapping or a
// force-feedback mapping may drive this device.
DeviceDescriptor sdl_device(DeviceKind kind, std::string key, bool rumble, bool force_feedback) {
    DeviceDescriptor d = make_device(kind, {el(ElementKind::button, 0), el(ElementKind::axis, 0)}, std::move(key));
    d.backend = "sdl3";
    d.rumble = rumble;
    d.force_feedback = force_feedback;
    return d;
}

// Selects one device of the given kind on the sdl3 backend; the two false flags make the role
// neither aggregate nor manual.
DeviceRole sdl_role(const char* name, DeviceKind kind, const char* selector) {
    return DeviceRole{name, "sdl3", selector, kind, false, false};
}

// One button action, so the action list given to install_profile is not empty.
const std::vector<InputAction> one_button{{"service", InputActionKind::button}};

// A game that has the input (not captured), with a rumbling pad and a
// force-feedback wheel bound to roles, and the output reset of its set-up
// already acknowledged by a first rumble read at `start`.
class RouterOutputs : public ::testing::Test {
protected:
    // Each call is a fresh install and so an output reset; tests that loop over cases call it once
    // per case, so no case sees another's seats or generation.
    void install(std::vector<RumbleMapping> rumble, std::vector<ForceFeedbackMapping> force,
                 std::vector<DeviceRole> extra_roles = {}) {
        InputProfile profile;
        profile.version = 10;
        profile.id = "title";
        profile.roles = {sdl_role("pad", DeviceKind::gamepad, "guid:pad"),
                         sdl_role("wheel", DeviceKind::joystick, "guid:wheel")};
        profile.roles.insert(profile.roles.end(), extra_roles.begin(), extra_roles.end());
        profile.rumble_mappings = std::move(rumble);
        profile.force_mappings = std::move(force);
        router.install_profile(std::move(profile), one_button);
        // Not captured, at time start, without menu focus; captured input would withhold both
        // outputs.
        router.set_delivery_state(false, start, false);
        acknowledge();
    }

    // The first rumble read after an output reset must come back empty; it acknowledges the reset
    // and clears the seats, so later writes drive again.
    void acknowledge() { EXPECT_EQ(router.rumble_outputs(start), RumbleOutputs{}); }

    // As the cases below use it, a request holds force, impulse, intensity, and a kind where 0
    // gives a short impulse and 1 or 2 a long one.
    void write_seat(std::size_t seat, OutputSeatRequest request) { write_output_seat(router, seat, request); }

    // Declared before pad and wheel so it is constructed before their initialisers call add_device
    // on it; reordering these members would use an unconstructed router.
    InputRouter router;
    // The pad has motors but no force feedback and the wheel the reverse, so each mapping kind
    // reaches only one of them unless a test changes a descriptor.
    DeviceToken pad = router.add_device(sdl_device(DeviceKind::gamepad, "guid:pad", true, false), nullptr, 0);
    DeviceToken wheel = router.add_device(sdl_device(DeviceKind::joystick, "guid:wheel", false, true), nullptr, 0);
};

// Enabled mapping from a seat to a role, with an overall gain and one gain per motor.
RumbleMapping rumble_on(std::uint32_t seat, const char* role, float gain = 1.0f, float low_gain = 1.0f,
                        float high_gain = 1.0f) {
    return RumbleMapping{seat, role, true, gain, low_gain, high_gain};
}

// Enabled steering-force mapping; minimum is the magnitude a non-zero force is lifted towards, and
// invert flips the sign.
ForceFeedbackMapping wheel_on(std::uint32_t seat, const char* role, bool invert = false, float gain = 1.0f,
                              float minimum = 0.0f) {
    return ForceFeedbackMapping{seat, role, true, invert, gain, minimum};
}

TEST(RouterMenuFocus, TokenIsANewGenerationEachTimeTheMenuGainsFocus) {
    InputRouter router;
    // Without focus the token is 0. Each gain of focus yields a new, larger value (2, then 4), and
    // while focus holds, an output reset moves it on again (to 5).
    EXPECT_EQ(router.menu_focus_token(), 0u);
    router.set_menu_focus_output(true);
    EXPECT_EQ(router.menu_focus_token(), 2u);
    router.set_menu_focus_output(false);
    EXPECT_EQ(router.menu_focus_token(), 0u);
    router.set_menu_focus_output(true);
    EXPECT_EQ(router.menu_focus_token(), 4u);
    // Every output reset moves the generation on too.
    router.add_device(make_pad(), nullptr, 0);
    EXPECT_EQ(router.menu_focus_token(), 5u);
}

// Even a device with both motors and force feedback gets nothing without mappings. This holds
// captured or not, and on both the first read after the change and a later one.
TEST(RouterOutputsWithoutMappings, StayEmptyWhateverTheSeatsHold) {
    InputRouter router;
    InputProfile profile;
    profile.id = "shared_controller";
    router.install_profile(std::move(profile), one_button);
    router.add_device(sdl_device(DeviceKind::gamepad, "guid:pad", true, true), nullptr, 0);
    for (bool captured : {true, false}) {
        router.set_delivery_state(captured, start, !captured);
        for (int read = 0; read < 2; ++read) {
            write_output_seat(router, 0, {0.5f, 1.0f, 1.0f, 0});
            EXPECT_EQ(router.rumble_outputs(start + ms), RumbleOutputs{});
            EXPECT_EQ(router.force_outputs(start + ms), ForceOutputs{});
        }
    }
}

TEST_F(RouterOutputs, FirstReadAfterAnOutputResetClearsTheSeatsAndReturnsNothing) {
    install({rumble_on(0, "pad")}, {wheel_on(1, "wheel")});
    write_seat(0, {0.0f, 1.0f, 1.0f, 0});
    write_seat(1, {0.5f, 0.0f, 0.0f, 0});
    // Shows that the seats do drive before the reset, so the empty reads below come from the reset
    // and not from the set-up.
    ASSERT_NE(router.rumble_outputs(start)[0].device, 0u);

    // Adding any device is an output reset and moves output_generation on.
    router.add_device(make_pad(), nullptr, 0);
    const std::uint64_t generation = state_of(router).output_generation;
    EXPECT_EQ(router.force_outputs(start), ForceOutputs{});
    EXPECT_EQ(router.rumble_outputs(start), RumbleOutputs{});
    // After both empty reads, the current generation is recorded as acknowledged and every seat is
    // zeroed and inactive.
    EXPECT_EQ(state_of(router).acknowledged_generation, generation);
    for (const OutputSeat& seat : state_of(router).output_seats) {
        EXPECT_EQ(seat.trigger_ns, 0u);
        EXPECT_EQ(seat.envelope, 0.0f);
        EXPECT_FALSE(seat.active);
    }
    // The seats are empty now, so a second read finds nothing either.
    EXPECT_EQ(router.rumble_outputs(start), RumbleOutputs{});
    EXPECT_EQ(router.force_outputs(start), ForceOutputs{});

    write_seat(0, {0.0f, 1.0f, 1.0f, 0});
    write_seat(1, {0.5f, 0.0f, 0.0f, 0});
    // Rewritten seats drive again, and each output is stamped with the post-reset generation.
    EXPECT_EQ(router.rumble_outputs(start)[0], (RumbleOutput{pad, 1.0f, 1.0f, generation}));
    EXPECT_EQ(router.force_outputs(start)[0], (ForceOutput{wheel, 0.5f, generation}));
}

TEST_F(RouterOutputs, CapturedInputWithholdsBothOutputsAndClearsTheSeats) {
    install({rumble_on(0, "pad")}, {wheel_on(1, "wheel")});
    router.set_delivery_state(true, start, true);
    acknowledge();
    write_seat(0, {0.0f, 1.0f, 1.0f, 0});
    write_seat(1, {0.5f, 0.0f, 0.0f, 0});
    EXPECT_EQ(router.force_outputs(start), ForceOutputs{});
    EXPECT_EQ(router.rumble_outputs(start), RumbleOutputs{});
    // Reading while captured zeroes what was written, not only withholds it.
    EXPECT_EQ(state_of(router).output_seats[0].intensity, 0.0f);
    EXPECT_EQ(state_of(router).output_seats[1].force, 0.0f);
}

// One rumble scenario: the mapping, the request written to seat 0, how long after start it is
// read, and the expected low and high motor levels.
struct RumbleCase {
    const char* name;
    RumbleMapping mapping;
    OutputSeatRequest seat;
    std::uint64_t read_after_ns;
    float low;
    float high;
};

TEST_F(RouterOutputs, RumbleLevelsComeFromTheSeatThroughTheMappingGains) {
    // exp(-1) is the level left one time constant after the impulse: 55 ms for a short impulse, 80
    // ms for a long one.
    const float short_decay = static_cast<float>(std::exp(-1.0));
    // In the first case, the low motor gets intensity 0.5 × gain 0.5 = 0.25 and the high motor
    // gets impulse 0.8 × gain 0.5 × high_gain 0.5 = 0.2. In the last case, intensity holds at 0.5
    // after 200 ms while the impulse has decayed by exp(-200/55).
    const RumbleCase cases[] = {
        {"short impulse drives the high motor, intensity the low one",
         rumble_on(0, "pad", 0.5f, 1.0f, 0.5f),
         {0.0f, 0.8f, 0.5f, 0},
         0,
         0.25f,
         0.2f},
        {"short impulse decays with 55 ms", rumble_on(0, "pad"), {0.0f, 1.0f, 0.0f, 0}, 55 * ms, 0.0f, short_decay},
        {"long impulse drives both motors, the high one at half",
         rumble_on(0, "pad", 1.0f, 0.5f, 1.0f),
         {0.0f, 0.6f, 0.2f, 1},
         0,
         0.7f,
         0.3f},
        {"long impulse decays with 80 ms",
         rumble_on(0, "pad"),
         {0.0f, 1.0f, 0.0f, 2},
         80 * ms,
         short_decay,
         short_decay * 0.5f},
        {"levels are clamped to 1", rumble_on(0, "pad"), {0.0f, 4.0f, 3.0f, 0}, 0, 1.0f, 1.0f},
        {"a seat 200 ms old still drives",
         rumble_on(0, "pad"),
         {0.0f, 1.0f, 0.5f, 0},
         200 * ms,
         0.5f,
         static_cast<float>(std::exp(-200.0 / 55.0))},
    };
    for (const RumbleCase& c : cases) {
        SCOPED_TRACE(c.name);
        install({c.mapping}, {});
        write_seat(0, c.seat);
        const RumbleOutputs outputs = router.rumble_outputs(start + c.read_after_ns);
        EXPECT_EQ(outputs[0].device, pad);
        EXPECT_NEAR(outputs[0].low, c.low, 1e-6);
        EXPECT_NEAR(outputs[0].high, c.high, 1e-6);
        EXPECT_EQ(outputs[0].generation, state_of(router).output_generation);
        // Only the pad is driven, so the next entry stays default.
        EXPECT_EQ(outputs[1], RumbleOutput{});
    }
}

TEST_F(RouterOutputs, EnvelopeDecaysFromItsLastDecayAndTheSeatExpiresAfter200Ms) {
    install({rumble_on(0, "pad")}, {});
    // Sets the seat directly: impulse envelope 1, triggered at start, last decayed at start + 95
    // ms, active.
    OutputSeat& seat = state_of(router).output_seats[0];
    seat = OutputSeat{0.0f, 1.0f, 0.0f, start, start + 95 * ms, true, 0};

    // Decay runs from last_decay_ns, not from the trigger: 150 - 95 = 55 ms, one time constant,
    // leaves exp(-1). The read stores that envelope and moves last_decay_ns to the read time.
    const RumbleOutputs decayed = router.rumble_outputs(start + 150 * ms);
    EXPECT_NEAR(seat.envelope, std::exp(-1.0), 1e-6);
    EXPECT_EQ(seat.last_decay_ns, start + 150 * ms);
    EXPECT_NEAR(decayed[0].high, std::exp(-1.0), 1e-6);

    // At 201 ms after the trigger the seat is past its 200 ms life, so the read drives nothing and
    // deactivates the seat with a zero envelope.
    EXPECT_EQ(router.rumble_outputs(start + 201 * ms), RumbleOutputs{});
    EXPECT_FALSE(seat.active);
    EXPECT_EQ(seat.envelope, 0.0f);
}

TEST_F(RouterOutputs, RumbleSkipsSeatsThatCannotReachOneRumblingController) {
    const DeviceRole twin = sdl_role("twin", DeviceKind::gamepad, "guid:twin");
    struct Case {
        const char* name;
        RumbleMapping mapping;
        std::uint64_t read_at;
        bool expires;
    } cases[] = {
        {"a disabled mapping expires its seat", RumbleMapping{0, "pad", false, 1.0f, 1.0f, 1.0f}, start, true},
        {"a read older than the seat leaves it alone", rumble_on(0, "pad"), start - 1, false},
        {"a device without motors", rumble_on(0, "wheel"), start, false},
        {"an ambiguous role", rumble_on(0, "twin"), start, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two devices share the twin selector, which makes the twin role ambiguous; each case adds
        // two more, which keeps it ambiguous.
        router.add_device(sdl_device(DeviceKind::gamepad, "guid:twin", true, false), nullptr, 0);
        router.add_device(sdl_device(DeviceKind::gamepad, "guid:twin", true, false), nullptr, 0);
        install({c.mapping}, {}, {twin});
        write_seat(0, {0.0f, 1.0f, 1.0f, 0});
        // No case drives the pad. Only the disabled mapping also expires the seat; the others
        // leave it active with envelope 1.
        EXPECT_EQ(router.rumble_outputs(c.read_at), RumbleOutputs{});
        const OutputSeat& seat = state_of(router).output_seats[0];
        EXPECT_EQ(seat.active, !c.expires);
        EXPECT_EQ(seat.envelope, c.expires ? 0.0f : 1.0f);
    }
}

TEST_F(RouterOutputs, TwoSeatsOnOneControllerMergeByTheLargerLevelPerMotor) {
    const DeviceDescriptor second = sdl_device(DeviceKind::gamepad, "guid:second", true, false);
    const DeviceToken other = router.add_device(DeviceDescriptor(second), nullptr, 0);
    install({rumble_on(0, "pad"), rumble_on(1, "second"), rumble_on(2, "pad")}, {},
            {sdl_role("second", DeviceKind::gamepad, "guid:second")});
    write_seat(0, {0.0f, 0.3f, 0.8f, 0});
    write_seat(1, {0.0f, 0.1f, 0.1f, 0});
    write_seat(2, {0.0f, 0.9f, 0.2f, 0});
    const std::uint64_t generation = state_of(router).output_generation;
    const RumbleOutputs outputs = router.rumble_outputs(start);
    // Per motor the larger level wins. Low is max(0.8, 0.2) from the intensities of seats 0 and 2,
    // and high is max(0.3, 0.9) from their impulses. The third entry stays empty because only two
    // devices are driven.
    EXPECT_EQ(outputs[0], (RumbleOutput{pad, 0.8f, 0.9f, generation}));
    EXPECT_EQ(outputs[1], (RumbleOutput{other, 0.1f, 0.1f, generation}));
    EXPECT_EQ(outputs[2], RumbleOutput{});
}

// One steering-force scenario: the mapping, the force written to seat 0, and the expected output
// force.
struct ForceCase {
    const char* name;
    ForceFeedbackMapping mapping;
    float seat_force;
    float force;
};

TEST_F(RouterOutputs, SteeringForceKeepsAMinimumMagnitudeThroughGainAndInversion) {
    // The expected values fit m + f × (1 − m) for magnitude f and minimum m, with gain applied
    // afterwards. 0.5 with m 0.2 gives 0.6. 1.0 gives 1.0, which gain 0.5 halves to 0.5.
    const ForceCase cases[] = {
        {"a minimum lifts the magnitude", wheel_on(0, "wheel", false, 1.0f, 0.2f), -0.5f, -0.6f},
        {"inverted", wheel_on(0, "wheel", true, 1.0f, 0.2f), -0.5f, 0.6f},
        {"no force stays none whatever the minimum", wheel_on(0, "wheel", true, 1.0f, 0.25f), 0.0f, 0.0f},
        {"gain scales the lifted magnitude", wheel_on(0, "wheel", false, 0.5f, 0.2f), 1.0f, 0.5f},
    };
    for (const ForceCase& c : cases) {
        SCOPED_TRACE(c.name);
        install({}, {c.mapping});
        write_seat(0, {c.seat_force, 0.0f, 0.0f, 0});
        // A seat exactly 200 ms old still drives; one nanosecond older does not, as the next test
        // shows.
        const ForceOutputs outputs = router.force_outputs(start + 200 * ms);
        EXPECT_EQ(outputs[0].device, wheel);
        EXPECT_FLOAT_EQ(outputs[0].force, c.force);
        // An inverted zero must not come out as negative zero.
        EXPECT_FALSE(std::signbit(outputs[0].force) && c.force == 0.0f);
        EXPECT_EQ(outputs[0].generation, state_of(router).output_generation);
        EXPECT_EQ(outputs[1], ForceOutput{});
    }
}

TEST_F(RouterOutputs, SteeringForceNeedsALiveWheelSeatOnAForceFeedbackDevice) {
    struct Case {
        const char* name;
        ForceFeedbackMapping mapping;
        std::uint64_t read_at;
    } cases[] = {
        {"a mapping that does not drive the wheel", ForceFeedbackMapping{0, "wheel", false, false, 1.0f, 0.0f}, start},
        {"a seat older than 200 ms", wheel_on(0, "wheel"), start + 200 * ms + 1},
        {"a read older than the seat", wheel_on(0, "wheel"), start - 1},
        {"a device without force feedback", wheel_on(0, "pad"), start},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        install({}, {c.mapping});
        write_seat(0, {0.5f, 0.0f, 0.0f, 0});
        // Any one of these conditions on its own keeps the wheel from getting a force.
        EXPECT_EQ(router.force_outputs(c.read_at), ForceOutputs{});
    }
}

TEST_F(RouterOutputs, AWheelReachedFromTwoSeatsGetsNoForce) {
    install({}, {wheel_on(0, "wheel"), wheel_on(1, "pad"), wheel_on(2, "same-wheel")},
            {sdl_role("same-wheel", DeviceKind::joystick, "guid:wheel")});
    // Gives the pad force feedback so that seat 1 may drive it.
    state_of(router).devices.at(pad).descriptor.force_feedback = true;
    write_seat(0, {0.5f, 0.0f, 0.0f, 0});
    write_seat(1, {-0.25f, 0.0f, 0.0f, 0});
    write_seat(2, {0.75f, 0.0f, 0.0f, 0});
    const std::uint64_t generation = state_of(router).output_generation;
    const ForceOutputs outputs = router.force_outputs(start);
    // Seats 0 and 2 both reach the wheel, through the wheel and same-wheel roles, so it gets an
    // entry with zero force instead of either seat's value. The pad, reached once, gets its seat's
    // -0.25.
    EXPECT_EQ(outputs[0], (ForceOutput{wheel, 0.0f, generation}));
    EXPECT_EQ(outputs[1], (ForceOutput{pad, -0.25f, generation}));
    EXPECT_EQ(outputs[2], ForceOutput{});
}

}  // namespace
}  // namespace orvane::host_input
