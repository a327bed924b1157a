/*
 * Runs the router from several threads at once and checks that its counters and output reads stay
 * consistent. In the first test, submitter threads read the newest token from an atomic while a
 * registrar thread adds and removes devices. Afterwards the per-thread tallies must add up to the
 * router's stats. In the second test, a title thread advances time and writes output seats while
 * the main thread polls the rumble and force outputs. Each test holds a Watchdog for its duration.
 * Worker threads are joined before stop is set, and the looping threads are joined after it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host_input/core/clock.hpp"
#include "host_input/core/input_router.hpp"
#include "tests/support/elements.hpp"
#include "tests/support/router_state.hpp"
#include "tests/support/watchdog.hpp"

namespace orvane::host_input {
namespace {

using tessera::test_support::el;
using tessera::test_support::make_device;
using tessera::test_support::make_pad;
using tessera::test_support::state_of;
using tessera::test_support::Watchdog;

// Each submitter owns its own Tally slot, so the counts need no atomics; they are summed only
// after every thread has joined.
struct Tally {
    std::uint64_t applied_events = 0;
    std::uint64_t refused_events = 0;
    std::uint64_t applied_batches = 0;
    std::uint64_t refused_batches = 0;
};

// Providers submit from their own threads while another registers and removes
// devices; every call must be accounted for exactly once.
TEST(RouterConcurrency, CountersAddUpWhileDevicesComeAndGo) {
    InputRouter router;
    // Written only by the registrar and read by every submitter, so submitters mostly aim at live
    // devices and sometimes at just-removed ones.
    std::atomic<DeviceToken> newest{router.add_device(make_pad(), nullptr, 0)};
    std::atomic<bool> stop{false};
    constexpr int submitters = 4;
    constexpr int rounds = 4000;
    const Watchdog watchdog("the submitting and registering threads");

    // The registrar keeps its own list and its own increasing clock, which it uses for both
    // remove_device and advance.
    std::thread registrar([&] {
        std::vector<DeviceToken> live{newest.load()};
        std::uint64_t now = 0;
        while (!stop.load()) {
            live.push_back(router.add_device(make_pad(), nullptr, 0));
            newest.store(live.back());
            if (live.size() > 8) {
                // Once more than eight devices are listed, the oldest is removed, so the list
                // holds eight after each pass.
                router.remove_device(live.front(), ++now);
                live.erase(live.begin());
            }
            router.advance(++now);
        }
    });

    std::vector<Tally> tallies(submitters);
    std::vector<std::thread> threads;
    for (int t = 0; t < submitters; ++t) {
        threads.emplace_back([&, t] {
            Tally& tally = tallies[t];
            const ElementSample batch[] = {{el(ElementKind::axis, 0), 0.5f}, {el(ElementKind::button, 1), 1.0f}};
            for (int i = 0; i < rounds; ++i) {
                // Tokens a few behind the newest are often removed already; the
                // thread's own clock runs backwards every so often.
                const DeviceToken token = newest.load() - static_cast<DeviceToken>(i % 12);
                // Times are normally i + 1. At i = 49 the time is 39, below the 49 sent at i = 48,
                // so that submit may be counted as stale.
                const std::uint64_t time = static_cast<std::uint64_t>(i % 50 == 49 ? i - 10 : i + 1);
                const float value = static_cast<float>(i % 2);
                if (router.submit({token, el(ElementKind::button, 0), value, time})) {
                    ++tally.applied_events;
                } else {
                    ++tally.refused_events;
                }
                // A batch carries two samples but is tallied as one call, whichever way it goes.
                if (router.submit_batch(token, batch, 2, time)) {
                    ++tally.applied_batches;
                } else {
                    ++tally.refused_batches;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    stop.store(true);
    registrar.join();

    Tally sum;
    for (const Tally& t : tallies) {
        sum.applied_events += t.applied_events;
        sum.refused_events += t.refused_events;
        sum.applied_batches += t.applied_batches;
        sum.refused_batches += t.refused_batches;
    }
    const RouterStats stats = router.stats();
    // An accepted batch counts both of its samples in accepted.
    EXPECT_EQ(stats.accepted, sum.applied_events + 2 * sum.applied_batches);
    // A refused event or batch adds exactly one to rejected or stale, never both and never two.
    EXPECT_EQ(stats.rejected + stats.stale, sum.refused_events + sum.refused_batches);
    // Both outcomes must actually occur, so the accounting check above is not met trivially.
    EXPECT_GT(sum.applied_events, 0u);
    EXPECT_GT(sum.refused_events, 0u);
    // The registrar's list holds at most eight devices after each pass, and the router is expected
    // to hold no more than nine.
    EXPECT_LE(state_of(router).devices.size(), 9u);
}

// The controller provider's command thread reads the outputs while a title
// sets the seats and devices come and go: every read is one whole moment.
TEST(RouterConcurrency, OutputReadsSeeWholeEntriesWhileSeatsAndDevicesChange) {
    // Both roles name the same backend and key, so the test expects one pad to serve both the
    // rumble mapping on seat 0 and the force mapping on seat 1.
    InputRouter router;
    DeviceDescriptor pad = make_device(DeviceKind::gamepad, {el(ElementKind::button, 0)}, "guid:pad");
    pad.backend = "sdl3";
    pad.rumble = true;
    pad.force_feedback = true;
    InputProfile profile;
    profile.version = 10;
    profile.id = "title";
    profile.roles = {DeviceRole{"pad", "sdl3", "guid:pad", DeviceKind::gamepad, false, false},
                     DeviceRole{"wheel", "sdl3", "guid:pad", DeviceKind::gamepad, false, false}};
    profile.rumble_mappings = {RumbleMapping{0, "pad", true, 1.0f, 1.0f, 1.0f}};
    profile.force_mappings = {ForceFeedbackMapping{1, "wheel", true, false, 1.0f, 0.0f}};
    router.install_profile(std::move(profile), {{"service", InputActionKind::button}});
    const DeviceToken token = router.add_device(std::move(pad), nullptr, 0);
    // Delivery starts uncaptured, stamped with the same monotonic clock that both threads read.
    router.set_delivery_state(false, monotonic_now_ns(), false);
    std::atomic<bool> stop{false};
    const Watchdog watchdog("the title thread and the output reads beside it");

    std::thread title([&] {
        for (std::uint64_t round = 1; !stop.load(); ++round) {
            const std::uint64_t now = monotonic_now_ns();
            router.advance(now);
            detail::write_output_seat(router, 0, {0.0f, 0.5f, 0.25f, 0});
            detail::write_output_seat(router, 1, {-0.5f, 0.0f, 0.0f, 0});
            if (round % 64 == 0) {
                // Every 64th round, the title thread adds and removes a device. The registry tests
                // show that each of these registry changes resets the outputs and moves the
                // generation forward.
                router.remove_device(router.add_device(make_pad(), nullptr, 0), now);
            }
        }
    });

    std::uint64_t rumbling = 0;
    std::uint64_t steering = 0;
    std::uint64_t last_generation = 0;
    const std::uint64_t deadline = monotonic_now_ns() + 20'000'000'000;
    // Polling stops once both output kinds have been seen 100 times, or after a deadline 20
    // seconds ahead on the nanosecond clock.
    while ((rumbling < 100 || steering < 100) && monotonic_now_ns() < deadline) {
        const RumbleOutputs rumble = router.rumble_outputs(monotonic_now_ns());
        const ForceOutputs force = router.force_outputs(monotonic_now_ns());
        (void)router.menu_focus_token();
        // An entry whose device is 0 is skipped. When one is filled, it must hold the pad's token
        // and seat 0's low value, never a mix of two moments.
        if (rumble[0].device != 0) {
            ++rumbling;
            EXPECT_EQ(rumble[0].device, token);
            EXPECT_EQ(rumble[0].low, 0.25f);
            // Across reads the generation may stay the same or grow, but must never go back.
            EXPECT_GE(rumble[0].generation, last_generation);
            last_generation = rumble[0].generation;
        }
        // The force entry is checked the same way: when filled, it must hold the pad's token and
        // the force written to seat 1.
        if (force[0].device != 0) {
            ++steering;
            EXPECT_EQ(force[0].device, token);
            EXPECT_EQ(force[0].force, -0.5f);
        }
    }
    stop.store(true);
    title.join();
    EXPECT_GE(rumbling, 100u);
    EXPECT_GE(steering, 100u);
}

}  // namespace
}  // namespace orvane::host_input
