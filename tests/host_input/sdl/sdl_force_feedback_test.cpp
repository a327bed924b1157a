// Rumble and steering outputs on SDL's own Linux code paths: emulated evdev
// pads and wheels record every effect upload and play request SDL sends.

#include "tests/fixtures/force_feedback_devices.hpp"
#include "tests/support/elements.hpp"
#include "tests/support/sdl_emulated_force_feedback.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace orvane::host_input {
namespace {

using namespace std::chrono_literals;
using namespace tessera::test_support;

// Far above the pace of a retry on every pass, below two seconds by what a
// loaded machine may delay one pass.
constexpr std::uint64_t retry_spacing_floor_ns = 1'800'000'000;

TEST_F(EmulatedForceFeedbackTest, AttachGivesAWheelItsDriverAndLeavesAPadWithout) {
    EmulatedEvdev& pad = input.add(rumble_pad());
    EmulatedEvdev& wheel = input.add(force_feedback_wheel());
    start();
    const DeviceCatalogEntry p = entry_of(pad);
    const DeviceCatalogEntry w = entry_of(wheel);
    EXPECT_EQ(p.descriptor.kind, DeviceKind::gamepad);
    EXPECT_TRUE(p.descriptor.rumble);
    EXPECT_FALSE(p.descriptor.force_feedback);
    EXPECT_EQ(w.descriptor.kind, DeviceKind::joystick);
    EXPECT_TRUE(w.descriptor.force_feedback);

    const std::uint64_t focus = give_focus();
    EXPECT_EQ(wheel_test(w.token, 0, focus), ready_wheel);
    EXPECT_EQ(wheel_test(p.token, 0, focus),
              (WheelProbe{wheel_probe_unsupported, 0, "Device has no force feedback interface"}));
    // A check plays nothing.
    EXPECT_TRUE(of_kind(wheel.take(), FfRecord::upload).empty());
}

TEST_F(EmulatedForceFeedbackTest, RumbleOutputReachesItsPadRenewedWhileHeldAndStopsWhenItEnds) {
    EmulatedEvdev& other = input.add(rumble_pad(1));
    EmulatedEvdev& pad = input.add(rumble_pad(2));
    start();
    route_seats(entry_of(pad), true, std::nullopt);

    const std::uint64_t sends_before = provider->status().rumble_sends;
    hold_seat(rumble_seat(0.5f), 480ms);
    const std::uint64_t renewals = provider->status().rumble_sends - sends_before;
    // A pulse of 80 ms at least every 60 ms, and none sooner than 40 ms.
    EXPECT_GE(renewals, 6u);
    EXPECT_LE(renewals, 13u);

    // SDL passes a pulse with unchanged levels on only as a longer duration.
    const std::vector<FfRecord> held = pad.take();
    ASSERT_EQ(of_kind(held, FfRecord::upload).size(), 1u);
    EXPECT_TRUE(is_rumble(held.front(), 32767, 0));
    EXPECT_EQ(of_kind(held, FfRecord::play).size(), 1u);
    EXPECT_TRUE(other.take().empty()) << "the other pad is not routed";

    ASSERT_TRUE(wait_for_records(pad, [](const std::vector<FfRecord>& records) {
        return std::any_of(records.begin(), records.end(), [](const FfRecord& r) { return is_rumble(r, 0, 0); });
    }));
    // The seat has long expired: nothing renews the pulse any more.
    std::this_thread::sleep_for(300ms);
    const std::uint64_t after_stop = provider->status().rumble_sends;
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(provider->status().rumble_sends, after_stop) << "an ended output sends nothing more";
    EXPECT_EQ(provider->status().last_error, "");
}

TEST_F(EmulatedForceFeedbackTest, RefusedRumbleUploadIsRetriedOnlyAfterTwoSeconds) {
    EmulatedEvdev& pad = input.add(rumble_pad());
    start();
    route_seats(entry_of(pad), true, std::nullopt);
    pad.refuse_uploads(ENOSPC);

    hold_seat(rumble_seat(0.5f), 2400ms);
    const std::vector<std::uint64_t> attempts = refused_attempts(pad.take());
    ASSERT_EQ(attempts.size(), 2u);
    // The spacing counts from the pass's clock reading, which precedes the
    // refused request by however long the pass took to reach it.
    EXPECT_GE(attempts[1] - attempts[0], retry_spacing_floor_ns);
    EXPECT_EQ(provider->status().last_error,
              "SDL rumble failed: Couldn't update rumble effect: No space left on device");
}

TEST_F(EmulatedForceFeedbackTest, PadUnpluggedMidRumbleLeavesNothingBehind) {
    EmulatedEvdev& pad = input.add(rumble_pad());
    start();
    route_seats(entry_of(pad), true, std::nullopt);
    hold_seat(rumble_seat(0.5f), 200ms);
    ASSERT_TRUE(is_rumble(pad.take().at(0), 32767, 0));

    input.unplug(pad);
    ASSERT_TRUE(hold_seat_until(rumble_seat(0.5f), [&] { return router.catalog().empty(); }))
        << "the unplugged pad never left the catalogue";
    EXPECT_EQ(provider->status().devices_removed, 1u);
    // Served after a tick that no longer found the pad.
    EXPECT_EQ(send(cancel_all_request()), "");
    provider->stop();
    EXPECT_TRUE(state_of(*provider).rumble_states.empty());
    EXPECT_TRUE(state_of(*provider).wheel_drivers.empty());
}

TEST_F(EmulatedForceFeedbackTest, SteeringForceFollowsItsOutputAndStopsAtLevelZero) {
    EmulatedEvdev& wheel = input.add(force_feedback_wheel());
    start();
    route_seats(entry_of(wheel), false, 0);

    hold_seat(force_seat(0.5f), 320ms);
    std::vector<FfRecord> records = wheel.take();
    std::vector<FfRecord> uploads = of_kind(records, FfRecord::upload);
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].effect.type, FF_CONSTANT);
    EXPECT_EQ(uploads[0].effect.direction, 0x4000);
    EXPECT_EQ(uploads[0].effect.replay.length, 80);
    EXPECT_EQ(steering_force(uploads[0].effect), -16384);
    const std::vector<FfRecord> plays = of_kind(records, FfRecord::play);
    EXPECT_GE(plays.size(), 4u);
    expect_renewals(plays, uploads[0].id);

    hold_seat(force_seat(0.6f), 120ms);
    uploads = of_kind(wheel.take(), FfRecord::upload);
    ASSERT_EQ(uploads.size(), 1u) << "a new level updates the effect once";
    EXPECT_EQ(uploads[0].id, plays[0].id);
    EXPECT_EQ(steering_force(uploads[0].effect), -19660);

    hold_seat(force_seat(0.0f), 120ms);
    records = wheel.take();
    ASSERT_FALSE(records.empty());
    EXPECT_TRUE(is_stop(records.back()));
    EXPECT_TRUE(of_kind(records, FfRecord::upload).empty());
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(wheel.take().empty()) << "a stopped effect is not renewed";
    EXPECT_EQ(provider->status().last_error, "");
}

// A device added to the router starts a new output generation: the effect
// of the old one stops, and the new one plays once a title sets its seat again.
TEST_F(EmulatedForceFeedbackTest, SteeringStopsAndStartsAgainWhenItsSourceChanges) {
    EmulatedEvdev& wheel = input.add(force_feedback_wheel());
    start();
    route_seats(entry_of(wheel), false, 0);
    hold_seat(force_seat(0.5f), 120ms);
    ASSERT_EQ(of_kind(wheel.take(), FfRecord::upload).size(), 1u);

    router.add_device(make_pad(), nullptr, 0);
    ASSERT_TRUE(wait_for_records(wheel, ends_with_stop));
    wheel.take();

    hold_seat(force_seat(0.5f), 120ms);
    const std::vector<FfRecord> again = wheel.take();
    ASSERT_FALSE(of_kind(again, FfRecord::upload).empty());
    EXPECT_EQ(steering_force(of_kind(again, FfRecord::upload)[0].effect), -16384);
    EXPECT_FALSE(of_kind(again, FfRecord::play).empty());
}

TEST_F(EmulatedForceFeedbackTest, RefusedSteeringUploadIsReportedAndRetriedOnlyAfterTwoSeconds) {
    EmulatedEvdev& wheel = input.add(force_feedback_wheel());
    start();
    route_seats(entry_of(wheel), false, 0);
    wheel.refuse_uploads(ENOSPC);

    hold_seat(force_seat(0.5f), 2400ms);
    const std::vector<FfRecord> records = wheel.take();
    const std::vector<std::uint64_t> attempts = refused_attempts(records);
    ASSERT_EQ(attempts.size(), 2u);
    // The spacing counts from the pass's clock reading, which precedes the
    // refused request by however long the pass took to reach it.
    EXPECT_GE(attempts[1] - attempts[0], retry_spacing_floor_ns);
    EXPECT_TRUE(of_kind(records, FfRecord::play).empty()) << "nothing to play without an effect";
    EXPECT_EQ(provider->status().last_error,
              "SDL force feedback: Haptic: Error uploading effect to the device: No space left on device");
}

// A wheel that also rumbles: the steering output has it over the rumble
// output, and its own rumble holds off the wheel test.
TEST_F(EmulatedForceFeedbackTest, WheelThatAlsoRumblesIsSteeredOrShakenButNotBoth) {
    EmulatedEvdev& wheel = input.add(rumble_wheel());
    start();
    const DeviceCatalogEntry entry = entry_of(wheel);
    ASSERT_TRUE(entry.descriptor.rumble && entry.descriptor.force_feedback);
    route_seats(entry, true, 1);

    hold_seats({{0, rumble_seat(0.5f)}, {1, force_seat(0.5f)}}, 200ms);
    std::vector<FfRecord> records = wheel.take();
    EXPECT_FALSE(of_kind(records, FfRecord::upload).empty());
    for (const FfRecord& upload : of_kind(records, FfRecord::upload)) {
        EXPECT_EQ(upload.effect.type, FF_CONSTANT);
    }

    // Rumble alone: the steering effect stops, then the motors run.
    const auto motors_run = [&] {
        const std::vector<FfRecord> seen = wheel.peek();
        return std::any_of(seen.begin(), seen.end(), [](const FfRecord& r) { return is_rumble(r, 32767, 0); });
    };
    EXPECT_TRUE(hold_seat_until(rumble_seat(0.5f), motors_run)) << "waited 10 s for the wheel's motors to run";
    records = wheel.take();
    EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const FfRecord& r) { return is_rumble(r, 32767, 0); }));
    const std::uint64_t focus = give_focus();
    EXPECT_EQ(wheel_test(entry.token, 1, focus),
              (WheelProbe{wheel_probe_error, 0, "Waiting for the preceding vibration to stop"}));
}

TEST_F(EmulatedForceFeedbackTest, WheelWhoseHapticCannotOpenStaysAJoystickAndSaysWhy) {
    EmulatedEvdev& wheel = input.add(force_feedback_wheel());
    wheel.leave_effect_count_unanswered();
    start();
    const DeviceToken token = entry_of(wheel).token;
    EXPECT_TRUE(entry_of(wheel).descriptor.force_feedback);

    const std::uint64_t focus = give_focus();
    EXPECT_EQ(wheel_test(token, 0, focus),
              (WheelProbe{wheel_probe_error, 0, "Haptic: SDL_SYS_HapticOpenFromJoystick failed."}));

    ASSERT_TRUE(input.send(wheel, {{{}, EV_ABS, ABS_X, -16384}, {{}, EV_SYN, SYN_REPORT, 0}}));
    EXPECT_TRUE(pump_until(*provider, [&] { return value_of(router, token, el(ElementKind::axis, 0)) == -0.5f; }));

    route_seats(entry_of(wheel), false, 0);
    hold_seat(force_seat(0.5f), 120ms);
    EXPECT_EQ(provider->status().last_error, "SDL force feedback: Haptic: SDL_SYS_HapticOpenFromJoystick failed.");
}

}  // namespace
}  // namespace orvane::host_input
