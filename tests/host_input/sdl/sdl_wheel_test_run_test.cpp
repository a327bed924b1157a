// The wheel test and cancel-all on SDL's own Linux code paths: an emulated
// wheel records every effect upload and play request SDL sends.

#include "tests/fixtures/force_feedback_devices.hpp"
#include "tests/support/named_cases.hpp"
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

// One parameter set: name labels the instantiated case, direction is the code passed to
// wheel_test, and force is the steering force the single uploaded effect must carry.
struct TestPush {
    const char* name;
    int direction;
    int force;  // at the device, along the steering axis
};

using tessera::test_support::PrintTo;

// One emulated wheel, listed, under a menu that has focus.
class EmulatedWheelTest : public EmulatedForceFeedbackTest {
protected:
    // Order matters: the base fixture is set up first, then start() runs with the wheel already
    // added, so entry_of can find its token; focus is taken last, so every request in the tests
    // can pass it.
    void SetUp() override {
        EmulatedForceFeedbackTest::SetUp();
        start();
        token = entry_of(wheel).token;
        focus = give_focus();
    }

    // Initialised while the fixture is constructed, which comes before SetUp, so the emulated
    // wheel exists by the time start() runs.
    EmulatedEvdev& wheel = input.add(force_feedback_wheel());
    DeviceToken token = 0;
    std::uint64_t focus = 0;
};

class WheelTestPush : public EmulatedWheelTest, public ::testing::WithParamInterface<TestPush> {};

TEST_P(WheelTestPush, PushesATenthOfFullScaleWhileRepeatedAndStopsOnRelease) {
    // Repeated well within the 150 ms that keep a test alive.
    for (int i = 0; i < 8; ++i) {
        // Eight requests 60 ms apart hold the push for about 480 ms, enough for the at least five
        // renewals of the 80 ms effect checked below.
        ASSERT_EQ(wheel_test(token, GetParam().direction, focus), ready_wheel) << "request " << i;
        std::this_thread::sleep_for(60ms);
    }
    // Direction 3 is the release: it still answers ready_wheel, and it must end the recorded plays
    // with a stop.
    EXPECT_EQ(wheel_test(token, 3, focus), ready_wheel);

    const std::vector<FfRecord> records = wheel.take();
    const std::vector<FfRecord> uploads = of_kind(records, FfRecord::upload);
    // Renewals replay the effect already on the device, so a second upload would mean the effect
    // was rebuilt while held.
    ASSERT_EQ(uploads.size(), 1u) << "one upload, then plays only";
    EXPECT_EQ(uploads[0].effect.type, FF_CONSTANT);
    // The direction field is the same for both parameter cases; only the sign of the steering
    // force tells the pushes apart.
    EXPECT_EQ(uploads[0].effect.direction, 0x4000);
    EXPECT_EQ(steering_force(uploads[0].effect), GetParam().force);
    EXPECT_EQ(uploads[0].effect.replay.length, 80);

    // Renewed while held: 80 ms effects, none sooner than the renewal interval.
    std::vector<FfRecord> plays = of_kind(records, FfRecord::play);
    ASSERT_FALSE(plays.empty());
    EXPECT_TRUE(is_stop(plays.back())) << "release stops the effect";
    plays.pop_back();
    EXPECT_GE(plays.size(), 5u);
    // With the final stop removed, expect_renewals checks the remaining plays against the uploaded
    // effect's id.
    expect_renewals(plays, uploads[0].id);
}

// SDL's steering level has the opposite sign of the test's force.
INSTANTIATE_TEST_SUITE_P(BothWays, WheelTestPush,
                         ::testing::Values(TestPush{"Negative", 1, 3277}, TestPush{"Positive", 2, -3277}), CaseName());

TEST_F(EmulatedWheelTest, WheelTestEndsAtItsHoldLimit) {
    const auto first = std::chrono::steady_clock::now();
    WheelProbe reply = wheel_test(token, 1, focus);
    // Requests go out every 100 ms until an answer other than ready_wheel arrives; the 3 s bound
    // ends the loop if the limit never comes, and the checks below then fail.
    while (reply == ready_wheel && std::chrono::steady_clock::now() - first < 3s) {
        std::this_thread::sleep_for(100ms);
        reply = wheel_test(token, 1, focus);
    }
    // Reaching the limit no sooner than 1.9 s shows the hold was not cut short.
    EXPECT_GE(std::chrono::steady_clock::now() - first, 1900ms);
    EXPECT_EQ(reply,
              (WheelProbe{wheel_probe_error, 0, "Wheel test reached its hold limit; release the button and retry"}));
    ASSERT_TRUE(wait_for_records(wheel, ends_with_stop));
    // The records up to the stop are discarded, so the second take shows only what came in the
    // following 100 ms.
    wheel.take();
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(wheel.take().empty()) << "nothing plays after the hold limit";
}

TEST_F(EmulatedWheelTest, WheelTestStopsSoonAfterItsLastRequest) {
    ASSERT_EQ(wheel_test(token, 1, focus), ready_wheel);
    ASSERT_TRUE(wait_for_records(wheel, ends_with_stop));
    const std::vector<FfRecord> records = wheel.take();
    // Record times are in nanoseconds, so the window is 140 ms to 400 ms after the upload; at(0)
    // throws, failing the test, if nothing was uploaded.
    const std::uint64_t started = of_kind(records, FfRecord::upload).at(0).at_ns;
    EXPECT_GE(records.back().at_ns - started, 140'000'000u);
    EXPECT_LT(records.back().at_ns - started, 400'000'000u);
}

TEST_F(EmulatedWheelTest, WheelTestStopsWhenTheMenuLosesFocus) {
    ASSERT_EQ(wheel_test(token, 2, focus), ready_wheel);
    std::this_thread::sleep_for(50ms);
    ASSERT_EQ(wheel_test(token, 2, focus), ready_wheel);
    const auto lost = std::chrono::steady_clock::now();
    // Focus is dropped about 50 ms after a repeat, while the push is still held.
    router.set_menu_focus_output(false);
    ASSERT_TRUE(wait_for_records(wheel, ends_with_stop));
    // Sooner than the 150 ms a missing repeat would take.
    EXPECT_LT(std::chrono::steady_clock::now() - lost, 120ms);

    // Once focus is lost, the old focus value no longer starts a test.
    EXPECT_EQ(wheel_test_error(token, 2, focus), "Wheel setup focus or configuration changed");
}

TEST_F(EmulatedForceFeedbackTest, CancelAllStopsEveryPadAndTheWheelUnderTest) {
    EmulatedEvdev& first = input.add(rumble_pad(1));
    EmulatedEvdev& second = input.add(rumble_pad(2));
    EmulatedEvdev& wheel = input.add(force_feedback_wheel());
    start();
    const std::uint64_t focus = give_focus();

    // The pad levels scale to 65535 and truncate: 0.5 gives 32767 and 0.25 gives 16383, as the
    // checks below expect.
    EXPECT_EQ(send(rumble_request(entry_of(first).token, 0.5f, 0.25f, 5000)), "");
    EXPECT_EQ(send(rumble_request(entry_of(second).token, 1.0f, 0.0f, 5000)), "");
    ASSERT_EQ(wheel_test(entry_of(wheel).token, 1, focus), ready_wheel);
    // Taking the records now leaves only what cancel-all causes for the checks that follow.
    const std::vector<FfRecord> first_before = first.take();
    const std::vector<FfRecord> second_before = second.take();
    EXPECT_TRUE(std::any_of(first_before.begin(), first_before.end(),
                            [](const FfRecord& r) { return is_rumble(r, 32767, 16383); }));
    EXPECT_TRUE(std::any_of(second_before.begin(), second_before.end(),
                            [](const FfRecord& r) { return is_rumble(r, 65535, 0); }));
    wheel.take();

    EXPECT_EQ(send(cancel_all_request()), "");
    for (EmulatedEvdev* pad : {&first, &second}) {
        const std::vector<FfRecord> after = pad->take();
        EXPECT_TRUE(std::any_of(after.begin(), after.end(), [](const FfRecord& r) { return is_rumble(r, 0, 0); }))
            << pad->node();
    }
    const std::vector<FfRecord> wheel_after = wheel.take();
    ASSERT_FALSE(wheel_after.empty());
    EXPECT_TRUE(is_stop(wheel_after.back()));
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(wheel.take().empty()) << "the test was cleared, so nothing renews it";
    // Only the two rumble requests count; cancel-all adds nothing to rumble_sends.
    EXPECT_EQ(provider->status().rumble_sends, 2u) << "cancel-all goes straight to the devices";
}

}  // namespace
}  // namespace orvane::host_input
