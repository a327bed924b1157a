/*
 * Checks the pointer provider's thread lifecycle with both sources switched off. The thread runs
 * right after construction, then reports xinput2 as its backend along with the no-pointer message,
 * and all of its counters stay at zero. Stop ends the thread, and it can be called again, or from
 * two threads at once, with the same result and nothing left in the catalog.
 */
#include "host_input/pointer/pointer_input_provider.hpp"

#include "host_input/core/input_router.hpp"
#include "tests/host_input/linux/desktop_provider_expectations.hpp"
#include "tests/host_input/pointer/pointer_expectations.hpp"
#include "tests/support/watchdog.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace orvane::host_input {
namespace {

using pointer::test::wait_until;

TEST(PointerProviderLifecycle, WithBothSourcesOffTheThreadStillRunsAndSaysNothingIsAccessible) {
    InputRouter router;
    PointerInputProvider provider(router, PointerProviderOptions{false, false, ""});
    EXPECT_TRUE(provider.status().running);
    // Waiting for a non-empty backend means the checks below read the status the thread has
    // reported, not the one it had at construction.
    ASSERT_TRUE(wait_until([&] { return !provider.status().backend.empty(); }));

    const PointerProviderStatus status = provider.status();
    EXPECT_TRUE(status.running);
    EXPECT_EQ(status.backend, "xinput2");
    EXPECT_EQ(status.message, no_pointer_message);
    EXPECT_EQ(status.samples_delivered + status.samples_refused + status.devices_added + status.devices_removed +
                  status.evdev_resyncs + status.evdev_opens_denied,
              0u);
}

TEST(PointerProviderLifecycle, StopEndsTheThreadOnceAndLaterStopsFindNothingToDo) {
    InputRouter router;
    PointerInputProvider provider(router, PointerProviderOptions{false, false, ""});
    provider.stop();
    EXPECT_FALSE(provider.status().running);
    provider.stop();
    EXPECT_FALSE(provider.status().running);
    EXPECT_TRUE(router.catalog().empty());
}

TEST(PointerProviderLifecycle, ConcurrentStopsBothReturnWithTheThreadEnded) {
    InputRouter router;
    PointerInputProvider provider(router, PointerProviderOptions{false, false, ""});
    // The second stop runs on its own thread while this one stops as well, so both reach the same
    // shutdown at once; the watchdog covers the wait for both.
    const tessera::test_support::Watchdog watchdog("the two stops");
    std::thread other([&] { provider.stop(); });
    provider.stop();
    other.join();
    EXPECT_FALSE(provider.status().running);
}

}  // namespace
}  // namespace orvane::host_input
