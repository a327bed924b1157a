// The steering channel's pacing at exact times, which a real wheel cannot be
// made to show: a fake driver records each call and fails those it is told to.

#include "host_input/sdl/steering_force_channel.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace orvane::host_input {
namespace {

// Logs each call as text, with the level in default stream formatting (0.5 prints as "0.5"), and
// returns whichever outcome the test has set for that call.
class FakeDriver final : public ConstantForceDriver {
public:
    bool set_force(int duration_ms, float level) override {
        std::ostringstream call;
        call << "set_force " << duration_ms << " " << level;
        calls_.push_back(call.str());
        return set_force_succeeds;
    }
    bool run() override {
        calls_.push_back("run");
        return run_succeeds;
    }
    bool stop() override {
        calls_.push_back("stop");
        return stop_succeeds;
    }

    // Returns the calls made so far and empties the log, so each check sees only the calls from
    // the step just taken.
    std::vector<std::string> take() { return std::exchange(calls_, {}); }

    bool set_force_succeeds = true;
    bool run_succeeds = true;
    bool stop_succeeds = true;

private:
    std::vector<std::string> calls_;
};

using Calls = std::vector<std::string>;

// Every time is in nanoseconds: offsets are built from ms and seconds and added to t0, which is 5
// s.
constexpr std::uint64_t t0 = 5'000'000'000;
constexpr std::uint64_t ms = 1'000'000;
constexpr std::uint64_t seconds = 1'000'000'000;

class SteeringForceChannelTest : public ::testing::Test {
protected:
    // The channel holds only a pointer to the driver; driver is declared before channel, so it is
    // built first and destroyed after it.
    void SetUp() override { channel.driver = &driver; }

    // Applies and returns what the driver was asked, checking the result.
    Calls apply(std::uint64_t source, std::uint64_t now, float level, bool expected = true) {
        // The return value is checked first, then the driver's calls are taken, so a failed step
        // still reports what was attempted.
        EXPECT_EQ(channel.apply(source, now, level), expected) << "at " << now << " level " << level;
        return driver.take();
    }

    FakeDriver driver;
    SteeringForceChannel channel;
};

// Renewal falls due exactly 40 ms after the last run. A change of 0.4/32767 is under one level
// step and is ignored, while 0.6 is uploaded again. A level of 0 stops the effect, and a second 0
// finds nothing to stop.
TEST_F(SteeringForceChannelTest, StartsRenewsAndUploadsAgainOnlyWhenTheLevelMoves) {
    EXPECT_EQ(apply(3, t0, 0.5f), (Calls{"set_force 80 0.5", "run"}));
    EXPECT_EQ(apply(3, t0 + 40 * ms - 1, 0.5f), Calls{}) << "the effect started last still plays";
    EXPECT_EQ(apply(3, t0 + 40 * ms, 0.5f), Calls{"run"});
    EXPECT_EQ(apply(3, t0 + 41 * ms, 0.5f + 0.4f / 32767), Calls{}) << "less than one step of SDL's level";
    EXPECT_EQ(apply(3, t0 + 42 * ms, 0.6f), (Calls{"set_force 80 0.6", "run"}));
    EXPECT_TRUE(channel.active);

    EXPECT_EQ(apply(3, t0 + 60 * ms, 0.0f), Calls{"stop"});
    EXPECT_FALSE(channel.active);
    EXPECT_EQ(apply(3, t0 + 80 * ms, 0.0f), Calls{}) << "nothing left to stop";
}

TEST_F(SteeringForceChannelTest, NewSourceStopsTheOldEffectAndPlaysAtOnce) {
    apply(3, t0, 0.5f);
    // A new source does not wait for the 40 ms renewal: it stops at once and uploads its own
    // effect.
    EXPECT_EQ(apply(4, t0 + 1 * ms, 0.5f), (Calls{"stop", "set_force 80 0.5", "run"}));
    EXPECT_EQ(channel.source, 4u);
}

TEST_F(SteeringForceChannelTest, LevelOutsideTheRangeFailsAndStopsOnEveryTurn) {
    for (const float level :
         {1.5f, -1.01f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        SteeringForceChannel fresh;
        fresh.driver = &driver;
        // Each level starts from a new channel wired to the same fake driver.
        channel = fresh;
        apply(3, t0, 0.5f);
        // A stop is sent on the second bad turn too, even though the first already left the
        // channel inactive.
        EXPECT_EQ(apply(3, t0 + 20 * ms, level, false), Calls{"stop"}) << level;
        EXPECT_EQ(apply(3, t0 + 40 * ms, level, false), Calls{"stop"}) << level;
        EXPECT_FALSE(channel.active);
        EXPECT_TRUE(channel.failed);
    }
}

// One attempt plus three retries: each retry falls due exactly 2 s after the last failure and not
// 1 ns sooner. A failed upload is always followed by a stop.
TEST_F(SteeringForceChannelTest, FailedUploadIsRetriedTwoSecondsApartThreeTimesPerSource) {
    driver.set_force_succeeds = false;
    const Calls attempt{"set_force 80 0.5", "stop"};
    EXPECT_EQ(apply(3, t0, 0.5f, false), attempt);
    std::uint64_t failed_at = t0;
    for (int retry = 1; retry <= 3; ++retry) {
        EXPECT_EQ(apply(3, failed_at + 2 * seconds - 1, 0.5f), Calls{}) << "too early for retry " << retry;
        failed_at += 2 * seconds;
        EXPECT_EQ(apply(3, failed_at, 0.5f, false), attempt) << "retry " << retry;
    }
    // Ten seconds on, the same source still gets no call.
    EXPECT_EQ(apply(3, failed_at + 10 * seconds, 0.5f), Calls{}) << "given up on this source";

    driver.set_force_succeeds = true;
    EXPECT_EQ(apply(4, failed_at + 10 * seconds, 0.5f), (Calls{"set_force 80 0.5", "run"}))
        << "a new source starts afresh";
}

TEST_F(SteeringForceChannelTest, FailedStopStaysOwedAndIsTriedAgainEveryQuarterSecond) {
    apply(3, t0, 0.5f);
    driver.stop_succeeds = false;
    EXPECT_EQ(apply(3, t0 + 10 * ms, 0.0f, false), Calls{"stop"});
    EXPECT_TRUE(channel.stop_pending);
    // Stop retries wait 250 ms from the last attempt, here 10 ms + 250 ms = 260 ms.
    EXPECT_EQ(apply(3, t0 + 260 * ms - 1, 0.0f, false), Calls{}) << "held back";
    // While a stop is still owed, a new source is not taken up and causes no call.
    EXPECT_EQ(apply(4, t0 + 260 * ms - 1, 0.5f, false), Calls{}) << "a new source waits for the stop";
    EXPECT_EQ(channel.source, 3u);
    EXPECT_EQ(apply(3, t0 + 260 * ms, 0.0f, false), Calls{"stop"});

    driver.stop_succeeds = true;
    // The next retry is due at 260 ms + 250 ms; success clears both flags and resets last_stop_ns
    // to 0.
    EXPECT_EQ(channel.stop_step(t0 + 510 * ms), StopStep::stopped);
    EXPECT_FALSE(channel.stop_pending || channel.active);
    EXPECT_EQ(channel.last_stop_ns, 0u);
}

TEST_F(SteeringForceChannelTest, StopAtOnceIgnoresTheQuarterSecondAndResetForgetsTheSource) {
    apply(3, t0, 0.5f);
    driver.stop_succeeds = false;
    EXPECT_EQ(channel.stop_step(t0 + 1 * ms), StopStep::failed);
    // Only 1 ms after the failed attempt, so the quarter-second wait holds the retry back.
    EXPECT_EQ(channel.stop_step(t0 + 2 * ms), StopStep::held_back);
    EXPECT_EQ(channel.stop_now(), StopStep::failed);
    driver.stop_succeeds = true;
    EXPECT_EQ(channel.stop_now(), StopStep::stopped);
    // Nothing is left to stop, so no driver call is made.
    EXPECT_EQ(channel.stop_now(), StopStep::nothing);
    driver.take();

    channel.reset();
    EXPECT_EQ(channel.source, 0u);
    EXPECT_FALSE(channel.failed);
    EXPECT_EQ(channel.retries, 0u);
    // After reset, the same source number 3 starts fresh with an upload.
    EXPECT_EQ(apply(3, t0 + 3 * ms, -0.1f), (Calls{"set_force 80 -0.1", "run"}));
}

}  // namespace
}  // namespace orvane::host_input
