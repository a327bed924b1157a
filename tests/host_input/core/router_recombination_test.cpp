// The router combines again only the actions whose contributions may have
// changed, and steps aims and positions only while they move. Whatever input
// arrives, from however many threads, that must leave every action where a
// full recombination would.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "host_input/core/input_router.hpp"
#include "tests/support/full_profile.hpp"
#include "tests/support/router_state.hpp"
#include "tests/support/watchdog.hpp"

namespace orvane::host_input {
namespace {

using tessera::test_support::full_profile;
using tessera::test_support::full_profile_pad;
using tessera::test_support::FullProfile;
using tessera::test_support::install_full_profile;
using tessera::test_support::state_of;
using tessera::test_support::Watchdog;

constexpr std::uint64_t ms = 1'000'000;
const std::vector<Element> elements = full_profile_pad(0).elements;

void reinstall(InputRouter& router) {
    FullProfile full = full_profile();
    router.install_profile(std::move(full.profile), std::move(full.actions));
}

float random_value(Element element, std::mt19937& random) {
    std::uniform_int_distribution<int> step(0, 20);
    switch (element.kind) {
        case ElementKind::button:
            return static_cast<float>(step(random) % 2);
        case ElementKind::axis:
            return static_cast<float>(step(random)) / 10.0f - 1.0f;
        case ElementKind::absolute:
            return static_cast<float>(step(random)) / 20.0f;
        default:
            return static_cast<float>(step(random)) - 10.0f;
    }
}

// Combines every action and reads every aim and position again at router
// time, as if nothing were known; true when no action value moves.
bool full_recombination_agrees(InputRouter& router) {
    InputRouter::Impl& state = state_of(router);
    const std::vector<float> values = state.action_values;
    const std::size_t entries = state.action_ring_count;
    const std::uint64_t overflows = state.stats.action_ring_overflows;
    state.index_states();
    state.recompute_actions(state.router_time);
    return state.action_values == values && state.action_ring_count == entries &&
           state.stats.action_ring_overflows == overflows;
}

TEST(RouterRecombination, OnlyChangedActionsAreCombinedAgainYetEveryValueIsRight) {
    InputRouter router;
    const std::vector<DeviceToken> tokens = install_full_profile(router, 6);
    router.set_delivery_state(false, 1, false);

    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> choice(0, 999);
    std::uint64_t now = 1;
    int moved = 0;
    for (int op = 0; op < 20000; ++op) {
        const std::vector<float> before = state_of(router).action_values;
        const int what = choice(random);
        if (what < 700) {
            // Mostly the bound pads, whose elements feed the profile.
            const DeviceToken token =
                tokens[static_cast<std::size_t>(choice(random)) % (what < 600 ? 4 : tokens.size())];
            const Element element = elements[static_cast<std::size_t>(choice(random)) % elements.size()];
            now += static_cast<std::uint64_t>(choice(random) % 3) * ms;
            router.submit({token, element, random_value(element, random), now});
        } else if (what < 960) {
            now += static_cast<std::uint64_t>(choice(random) % 150) * ms;
            router.advance(now);
        } else if (what < 985) {
            const bool captured = choice(random) % 3 == 0;
            router.set_delivery_state(captured, now, captured && choice(random) % 2 == 0);
        } else if (what < 995) {
            // A second pad with the first's key makes its role ambiguous until it goes.
            const DeviceToken twin = router.add_device(full_profile_pad(0), nullptr, 0);
            router.remove_device(twin, now);
        } else {
            reinstall(router);
        }
        ASSERT_TRUE(full_recombination_agrees(router)) << "after operation " << op << " (" << what << ")";
        moved += state_of(router).action_values != before ? 1 : 0;
    }
    // The walk kept the actions moving, not only at rest.
    EXPECT_GT(moved, 2000);
}

// Provider threads feed the bound pads and move time on while the session
// changes the delivery and reinstalls, devices come and go, and the output
// reader polls; all of it under the one router mutex.
TEST(RouterRecombination, StaysRightWhileThreadsShareTheRouter) {
    InputRouter router;
    const std::vector<DeviceToken> tokens = install_full_profile(router, 4);
    std::atomic<std::uint64_t> clock{1};
    std::atomic<bool> stop{false};
    const Watchdog watchdog("the provider, device and output threads");

    std::vector<std::thread> providers;
    for (unsigned seed = 1; seed <= 2; ++seed) {
        providers.emplace_back([&, seed] {
            std::mt19937 random(seed);
            for (int i = 0; i < 3000; ++i) {
                const Element element = elements[random() % elements.size()];
                const std::uint64_t now = clock.fetch_add(ms);
                router.submit({tokens[random() % tokens.size()], element, random_value(element, random), now});
                router.advance(now);
            }
        });
    }
    std::thread devices([&] {
        while (!stop.load()) {
            router.remove_device(router.add_device(full_profile_pad(1), nullptr, 0), clock.load());
        }
    });
    std::thread outputs([&] {
        while (!stop.load()) {
            (void)router.rumble_outputs(clock.load());
            (void)router.force_outputs(clock.load());
        }
    });
    for (int round = 0; round < 200; ++round) {
        const bool captured = round % 3 == 0;
        router.set_delivery_state(captured, clock.load(), captured);
        if (round % 50 == 49) {
            reinstall(router);
        }
    }
    for (std::thread& provider : providers) {
        provider.join();
    }
    stop.store(true);
    devices.join();
    outputs.join();

    // The two providers share one clock, so either may find its event stale.
    EXPECT_EQ(router.stats().accepted + router.stats().stale, 6000u);
    EXPECT_EQ(router.stats().rejected, 0u);
    EXPECT_TRUE(full_recombination_agrees(router));
}

}  // namespace
}  // namespace orvane::host_input
