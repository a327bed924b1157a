#include "host_input/linux/source_token_table.hpp"

#include "tests/support/elements.hpp"
#include "tests/support/router_state.hpp"
#include "tests/support/watchdog.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>

namespace orvane::host_input::detail {
namespace {

using namespace std::chrono_literals;
using tessera::test_support::el;
using tessera::test_support::make_device;

struct Status {
    std::uint64_t devices_added = 0;
    std::uint64_t devices_removed = 0;
};

// With the router's mutex taken by the test, a registration on another thread
// waits inside the router; whether a status reader then waits too is exactly
// whether the table kept its own mutex across that router call.
struct Observed {
    bool status_waited;
    std::uint64_t devices_added_seen;
};

Observed status_during_router_call(RouterCalls router_calls) {
    InputRouter router;
    SourceTokenTable<Status> table(router, router_calls);
    const tessera::test_support::Watchdog watchdog("the registration and the status reader");
    std::unique_lock router_lock(tessera::test_support::state_of(router).mutex);

    auto adding = std::async(std::launch::async, [&] {
        table.add(1, make_device(DeviceKind::keyboard, {el(ElementKind::key, 4)}), nullptr, 0);
    });
    // Give the registration time to reach the router's mutex.
    std::this_thread::sleep_for(50ms);
    auto reading = std::async(std::launch::async, [&] { return table.status(); });
    const bool waited = reading.wait_for(200ms) == std::future_status::timeout;

    router_lock.unlock();
    adding.get();
    return {waited, reading.get().devices_added};
}

TEST(SourceTokenTableLocking, AnUnlockedTableAnswersStatusWhileTheRouterIsBusy) {
    const Observed observed = status_during_router_call(RouterCalls::unlocked);
    EXPECT_FALSE(observed.status_waited);
    EXPECT_EQ(observed.devices_added_seen, 0u);
}

TEST(SourceTokenTableLocking, ALockedTableHoldsItsMutexAcrossTheRouterCall) {
    const Observed observed = status_during_router_call(RouterCalls::locked);
    EXPECT_TRUE(observed.status_waited);
    EXPECT_EQ(observed.devices_added_seen, 1u);
}

}  // namespace
}  // namespace orvane::host_input::detail
