// Sessions on the main thread while a provider thread feeds the router: the
// session-state mutex is always taken before the router's, so nothing
// deadlocks, and ThreadSanitizer sees no inversion.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>

#include "host_input/core/clock.hpp"
#include "host_input/core/session_host.hpp"
#include "tests/support/elements.hpp"
#include "tests/support/session_fixtures.hpp"
#include "tests/support/watchdog.hpp"

namespace orvane::host_input {
namespace {

using tessera::test_support::el;
using tessera::test_support::make_pad;
using tessera::test_support::shared_profile;
using tessera::test_support::Watchdog;

TEST(SessionLockOrder, ViewsAndDeliveryRunBesideAProviderThread) {
    SessionHost host;
    auto session = host.open(shared_profile("controller"), {{"service", InputActionKind::button}});
    InputRouter& router = host.router();
    std::atomic<bool> done{false};
    // Before the provider, so that it watches the join as well.
    const Watchdog watchdog("the provider thread's 300 rounds");

    std::jthread provider([&] {
        for (int round = 0; round < 300; ++round) {
            const DeviceToken pad = router.add_device(make_pad(), nullptr, 0);
            router.submit({pad, el(ElementKind::button, 0), 1.0f, monotonic_now_ns()});
            router.advance(monotonic_now_ns());
            router.remove_device(pad, monotonic_now_ns());
        }
        done = true;
    });

    std::array<ElementSample, 8> out;
    std::uint64_t total = 0;
    std::uint64_t accepted = 0;
    bool focused = false;
    while (!done) {
        focused = !focused;
        ASSERT_TRUE(session->set_delivery(focused, true));
        const SessionSnapshot snapshot = session->snapshot();
        ASSERT_TRUE(snapshot.active);
        ASSERT_LE(snapshot.catalog.size(), 1u);
        ASSERT_GE(snapshot.stats.accepted, accepted);
        accepted = snapshot.stats.accepted;
        if (!snapshot.catalog.empty()) {
            const DeviceToken pad = snapshot.catalog.front().token;
            ASSERT_LE(session->inspect(pad, out.data(), out.size(), &total, false), 1u);
            ASSERT_LE(session->coordinates(pad).size(), 2u);
        }
    }
    provider.join();
    EXPECT_EQ(session->snapshot().stats.accepted, 300u);
    host.close();
    EXPECT_FALSE(session->is_active());
}

}  // namespace
}  // namespace orvane::host_input
