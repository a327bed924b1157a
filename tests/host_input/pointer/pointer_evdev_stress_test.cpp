// The pointer provider's thread against a stream of emulated evdev input and
// hotplugs, for the ThreadSanitizer build: stops that land while it is busy,
// and plugging that never leaves a device behind in the router.

#include "host_input/pointer/pointer_input_provider.hpp"

#include "host_input/core/input_router.hpp"
#include "tests/fixtures/evdev_devices.hpp"
#include "tests/host_input/pointer/pointer_expectations.hpp"
#include "tests/support/emulated_evdev.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace orvane::host_input::pointer {
namespace {

using namespace pointer::test;
using tessera::test_support::EmulatedEvdev;
using tessera::test_support::EmulatedInput;
using tessera::test_support::make_event;
using tessera::test_support::relative_pointer;

std::string mouse_name(int number) { return "Mouse " + std::to_string(number); }

class EvdevPointerStress : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(input.active()) << "run under umockdev's preload"; }

    EmulatedInput input;
    InputRouter router;
};

TEST_F(EvdevPointerStress, StopWhileReportsStreamInEndsTheThreadWithNothingLeft) {
    std::vector<EmulatedEvdev*> mice;
    for (int i = 0; i < 3; ++i) {
        mice.push_back(&input.add(relative_pointer(mouse_name(i), 2, {REL_X, REL_Y})));
    }
    PointerInputProvider provider(router, PointerProviderOptions{true, false, ""});
    ASSERT_TRUE(wait_until([&] { return router.catalog().size() == 3; }));

    // 30 reports of 120 bytes per node stay within a pty's buffer even if
    // nothing reads them any more, so the writer never blocks.
    std::atomic<int> written{0};
    std::thread writer([&] {
        for (int report = 0; report < 30; ++report) {
            for (EmulatedEvdev* mouse : mice) {
                input.send(*mouse, {make_event(EV_REL, REL_X, 1), make_event(EV_REL, REL_Y, -1),
                                    make_event(EV_KEY, BTN_LEFT, report % 2), make_event(EV_SYN, SYN_REPORT, 0),
                                    make_event(EV_SYN, SYN_REPORT, 0)});
            }
            ++written;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    ASSERT_TRUE(wait_until([&] { return written.load() >= 10 && provider.status().samples_delivered > 0; }));
    provider.stop();
    writer.join();

    const PointerProviderStatus status = provider.status();
    EXPECT_FALSE(status.running);
    EXPECT_TRUE(router.catalog().empty());
    EXPECT_EQ(status.devices_added, status.devices_removed);
}

TEST_F(EvdevPointerStress, TwoHundredHotplugCyclesLeaveNothingInTheRouter) {
    PointerInputProvider provider(router, PointerProviderOptions{true, false, ""});
    ASSERT_TRUE(wait_until([&] { return !provider.status().backend.empty(); }));

    // In batches that the provider registers before they go, so every cycle
    // is a registration and a removal: umockdev keeps a slot for every failed
    // open of a node already gone, and has 50.
    constexpr int cycles = 200;
    constexpr std::size_t batch = 20;
    for (int done = 0; done < cycles; done += static_cast<int>(batch)) {
        std::vector<EmulatedEvdev*> mice;
        for (std::size_t i = 0; i < batch; ++i) {
            mice.push_back(&input.add(relative_pointer(mouse_name(done + static_cast<int>(i)), 2, {REL_X, REL_Y})));
        }
        ASSERT_TRUE(wait_until([&] { return router.catalog().size() == batch; })) << "batch from " << done;
        // Unplugged at different points of the provider's pass.
        for (EmulatedEvdev* mouse : mice) {
            input.unplug(*mouse);
            std::this_thread::sleep_for(std::chrono::milliseconds(mouse->number() % 3));
        }
        ASSERT_TRUE(wait_until([&] { return router.catalog().empty(); })) << "batch from " << done;
    }

    ASSERT_TRUE(wait_until([&] { return provider.status().message == no_pointer_message; }));
    PointerProviderStatus status = provider.status();
    EXPECT_TRUE(status.running);
    EXPECT_EQ(status.devices_added, static_cast<std::uint64_t>(cycles));
    EXPECT_EQ(status.devices_removed, static_cast<std::uint64_t>(cycles));

    provider.stop();
    status = provider.status();
    EXPECT_FALSE(status.running);
    EXPECT_TRUE(router.catalog().empty());
    EXPECT_EQ(status.devices_added, static_cast<std::uint64_t>(cycles));
    EXPECT_EQ(status.devices_removed, static_cast<std::uint64_t>(cycles));
}

}  // namespace
}  // namespace orvane::host_input::pointer
