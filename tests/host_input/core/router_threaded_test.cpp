#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "device_fixtures.hpp"
#include "host_input/core/input_router.hpp"
#include "router_fixtures.hpp"

namespace orvane::host_input {
namespace {

using test::el;
using test::make_pad;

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
    std::atomic<DeviceToken> newest{router.add_device(make_pad(), nullptr, 0)};
    std::atomic<bool> stop{false};
    constexpr int submitters = 4;
    constexpr int rounds = 4000;

    std::thread registrar([&] {
        std::vector<DeviceToken> live{newest.load()};
        std::uint64_t now = 0;
        while (!stop.load()) {
            live.push_back(router.add_device(make_pad(), nullptr, 0));
            newest.store(live.back());
            if (live.size() > 8) {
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
                const std::uint64_t time = static_cast<std::uint64_t>(i % 50 == 49 ? i - 10 : i + 1);
                const float value = static_cast<float>(i % 2);
                if (router.submit({token, el(ElementKind::button, 0), value, time})) {
                    ++tally.applied_events;
                } else {
                    ++tally.refused_events;
                }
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
    EXPECT_EQ(stats.accepted, sum.applied_events + 2 * sum.applied_batches);
    EXPECT_EQ(stats.rejected + stats.stale, sum.refused_events + sum.refused_batches);
    EXPECT_GT(sum.applied_events, 0u);
    EXPECT_GT(sum.refused_events, 0u);
    EXPECT_LE(test::state_of(router).devices.size(), 9u);
}

}  // namespace
}  // namespace orvane::host_input
