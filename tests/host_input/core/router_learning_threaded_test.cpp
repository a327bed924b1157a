#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <stop_token>
#include <thread>

#include "host_input/core/input_router.hpp"
#include "tests/support/elements.hpp"
#include "tests/support/watchdog.hpp"

namespace orvane::host_input {
namespace {

using tessera::test_support::el;
using tessera::test_support::make_pad;
using tessera::test_support::Watchdog;

// The session begins and polls on the main thread while a provider thread
// keeps pressing a button: every learning must end with that press.
TEST(RouterLearningConcurrency, CapturesPressesSubmittedFromAProviderThread) {
    InputRouter router;
    router.set_delivery_state(true, 0, true);
    const DeviceToken pad = router.add_device(make_pad(), nullptr, 0);
    std::atomic<std::uint64_t> clock{1};
    // Before the provider, so that it watches the join as well.
    const Watchdog watchdog("the learning rounds beside the provider thread");

    // Stopped and joined on every way out, a failed assertion included.
    std::jthread provider([&](std::stop_token stop) {
        float value = 0.0f;
        while (!stop.stop_requested()) {
            value = 1.0f - value;
            router.submit({pad, el(ElementKind::button, 0), value, clock.fetch_add(1)});
            router.advance(clock.load());
        }
    });

    for (int round = 0; round < 50; ++round) {
        const std::uint64_t ticket = router.begin_learning(pad, clock.load(), LearningTarget::any);
        LearningStatus status;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        do {
            status = router.poll_learning(ticket, clock.load());
        } while (status.state == LearningState::listening && std::chrono::steady_clock::now() < give_up);
        ASSERT_EQ(status.state, LearningState::captured) << "round " << round;
        EXPECT_EQ(status.event.device, pad);
        EXPECT_EQ(status.event.value, 1.0f);
    }
}

}  // namespace
}  // namespace orvane::host_input
