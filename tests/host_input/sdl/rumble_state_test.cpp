// Rumble pacing at exact times, which a real pad cannot be made to show: a
// fake sender records each command and fails those it is told to.

#include "host_input/sdl/rumble_state.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace orvane::host_input {
namespace {

using Sent = std::vector<std::string>;

constexpr std::uint64_t t0 = 5'000'000'000;
constexpr std::uint64_t ms = 1'000'000;
constexpr std::uint64_t seconds = 1'000'000'000;

class RumbleStateTest : public ::testing::Test {
protected:
    // What one drive sent, "stop" or "pulse <ms> <low> <high>".
    Sent drive(float low, float high, std::uint64_t generation, std::uint64_t now) {
        // std::exchange returns what this call recorded and leaves the record empty, so each
        // result holds only the sends of one turn.
        state.drive(low, high, generation, now, send);
        return std::exchange(sent, {});
    }

    Sent stop(std::uint64_t now, StopStep expected) {
        // Besides the sends, the StopStep that stop reports is checked against what the case
        // expects.
        EXPECT_EQ(state.stop(now, send), expected);
        return std::exchange(sent, {});
    }

    // These flags set the fake sender's answer, so a test can make pulses or stops fail from the
    // next send onward.
    bool pulses_succeed = true;
    bool stops_succeed = true;
    Sent sent;
    // A zero duration with both levels zero counts as a stop. Anything else is recorded as a
    // pulse, and ostringstream prints 0.5 as "0.5", which the expected strings rely on.
    RumbleSend send = [this](int duration_ms, float low, float high) {
        if (duration_ms == 0 && low == 0.0f && high == 0.0f) {
            sent.push_back("stop");
            return stops_succeed;
        }
        std::ostringstream pulse;
        pulse << "pulse " << duration_ms << " " << low << " " << high;
        sent.push_back(pulse.str());
        return pulses_succeed;
    };
    RumbleState state;
};

// Times are in nanoseconds. The first drive sends an 80 ms pulse. The same levels are not resent
// at 1 ns short of 40 ms, and are renewed at exactly 40 ms. A level change renews the pulse at
// once, but only if it is at least one 8-bit step of 1/255 (about 0.0039).
TEST_F(RumbleStateTest, PulseIsRenewedEvery40MsAndAtOnceWhenALevelMoves) {
    EXPECT_EQ(drive(0.5f, 0.25f, 9, t0), Sent{"pulse 80 0.5 0.25"});
    EXPECT_EQ(drive(0.5f, 0.25f, 9, t0 + 40 * ms - 1), Sent{}) << "the last pulse is still fresh";
    EXPECT_EQ(drive(0.5f, 0.25f, 9, t0 + 40 * ms), Sent{"pulse 80 0.5 0.25"});
    // 0.5/255 is half a step, so this change is below the threshold and nothing is sent.
    EXPECT_EQ(drive(0.5f + 0.5f / 255, 0.25f, 9, t0 + 41 * ms), Sent{}) << "less than one step of 8 bits";
    // 0.51 is 0.01 above 0.5, more than 1/255, so the pulse is renewed at once without waiting for
    // 40 ms.
    EXPECT_EQ(drive(0.51f, 0.25f, 9, t0 + 42 * ms), Sent{"pulse 80 0.51 0.25"});
    EXPECT_EQ(drive(0.51f, 0.3f, 9, t0 + 43 * ms), Sent{"pulse 80 0.51 0.3"});
    EXPECT_TRUE(state.active);

    // The stop clears active, so a second stop has nothing to do and sends nothing.
    EXPECT_EQ(stop(t0 + 60 * ms, StopStep::stopped), Sent{"stop"});
    EXPECT_FALSE(state.active);
    EXPECT_EQ(stop(t0 + 80 * ms, StopStep::nothing), Sent{});
}

TEST_F(RumbleStateTest, NewGenerationStopsTheOldPulseAndStartsAfresh) {
    drive(0.5f, 0.25f, 9, t0);
    // The fault flag and retry count are set by hand to show that a generation change clears them.
    state.faulted = true;
    state.retries = 2;
    // Generation 10 differs from the 9 in use, so the old pulse is stopped before the new one
    // starts, within the same turn.
    EXPECT_EQ(drive(0.5f, 0.25f, 10, t0 + 1 * ms), (Sent{"stop", "pulse 80 0.5 0.25"}));
    EXPECT_EQ(state.source, 10u);
    EXPECT_EQ(state.retries, 0u);
    EXPECT_FALSE(state.faulted);
}

TEST_F(RumbleStateTest, LevelsOutsideZeroToOneNeverReachTheDeviceAndStopItOnEveryTurn) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const auto& [low, high] : {std::pair{1.5f, 0.0f}, std::pair{-0.1f, 0.5f}, std::pair{0.5f, nan},
                                    std::pair{std::numeric_limits<float>::infinity(), 0.0f}}) {
        // The state is reset on each pass, so a fault from one level pair cannot carry into the
        // next.
        state = RumbleState{};
        EXPECT_EQ(drive(low, high, 9, t0), Sent{"stop"}) << low << " " << high;
        // Twenty milliseconds later the bad levels are refused again and another stop goes out:
        // the stop is not sent only once.
        EXPECT_EQ(drive(low, high, 9, t0 + 20 * ms), Sent{"stop"}) << low << " " << high;
        EXPECT_TRUE(state.faulted);
        EXPECT_FALSE(state.stop_pending) << "each stop succeeded";
    }
}

TEST_F(RumbleStateTest, FailedPulseIsRetriedTwoSecondsApartThreeTimesPerGeneration) {
    pulses_succeed = false;
    const Sent attempt{"pulse 80 0.5 0.5", "stop"};
    EXPECT_EQ(drive(0.5f, 0.5f, 9, t0), attempt);
    std::uint64_t failed_at = t0;
    // Failures land at t0, t0+2 s, t0+4 s and t0+6 s. Each retry is refused 1 ns before its two
    // seconds are up.
    for (int retry = 1; retry <= 3; ++retry) {
        EXPECT_EQ(drive(0.5f, 0.5f, 9, failed_at + 2 * seconds - 1), Sent{}) << "too early for retry " << retry;
        failed_at += 2 * seconds;
        EXPECT_EQ(drive(0.5f, 0.5f, 9, failed_at), attempt) << "retry " << retry;
    }
    // Three retries use up the generation, so even ten seconds later nothing is tried.
    EXPECT_EQ(drive(0.5f, 0.5f, 9, failed_at + 10 * seconds), Sent{}) << "silent until the generation changes";

    pulses_succeed = true;
    // A new generation is tried at once, with no two-second wait.
    EXPECT_EQ(drive(0.5f, 0.5f, 10, failed_at + 10 * seconds), Sent{"pulse 80 0.5 0.5"});
}

TEST_F(RumbleStateTest, OwedStopComesBeforeAnyPulseAndIsTriedAtMostEveryQuarterSecond) {
    drive(0.5f, 0.5f, 9, t0);
    stops_succeed = false;
    // The failed stop at t0+10 ms sets the next try for t0+260 ms, a quarter second later.
    EXPECT_EQ(stop(t0 + 10 * ms, StopStep::failed), Sent{"stop"});
    EXPECT_EQ(stop(t0 + 260 * ms - 1, StopStep::held_back), Sent{});
    EXPECT_EQ(drive(0.5f, 0.5f, 9, t0 + 260 * ms - 1), Sent{}) << "the owed stop is held back, so no pulse";
    // While the stop is owed, drive neither pulses nor adopts generation 10, so source stays at 9.
    EXPECT_EQ(drive(0.5f, 0.5f, 10, t0 + 260 * ms - 1), Sent{}) << "nor is the new generation taken";
    EXPECT_EQ(state.source, 9u);

    stops_succeed = true;
    // At t0+260 ms the owed stop goes first, then the pulse, in one turn.
    EXPECT_EQ(drive(0.5f, 0.5f, 9, t0 + 260 * ms), (Sent{"stop", "pulse 80 0.5 0.5"}));
}

// A stop that failed outside the tick is first tried again by the tick a
// quarter second later, and the next pulse waits out the fault spacing.
TEST_F(RumbleStateTest, StopOwedFromOutsideTheTickWaitsForBothSpacings) {
    // Owing the stop at t0 starts both spacings from t0: 250 ms before the stop is retried, and 2
    // s before any pulse.
    state.owe_stop(t0);
    EXPECT_EQ(stop(t0 + 250 * ms - 1, StopStep::held_back), Sent{});
    EXPECT_EQ(stop(t0 + 250 * ms, StopStep::stopped), Sent{"stop"});
    // Generation 0 is used here. The pulse waits until t0+2 s even though the stop succeeded at
    // 250 ms.
    EXPECT_EQ(drive(0.5f, 0.5f, 0, t0 + 2 * seconds - 1), Sent{});
    EXPECT_EQ(drive(0.5f, 0.5f, 0, t0 + 2 * seconds), Sent{"pulse 80 0.5 0.5"});
}

}  // namespace
}  // namespace orvane::host_input
