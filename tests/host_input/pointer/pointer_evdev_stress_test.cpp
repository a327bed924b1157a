// The pointer provider's thread against a stream of emulated evdev input,
// for the ThreadSanitizer build: stops that land while it is busy. Hotplug
// cycles are the desktop providers' shared test (desktop_provider_hotplug_test).

#include "host_input/pointer/pointer_input_provider.hpp"

#include "host_input/core/input_router.hpp"
#include "tests/fixtures/evdev_devices.hpp"
#include "tests/host_input/linux/desktop_provider_expectations.hpp"
#include "tests/host_input/pointer/pointer_expectations.hpp"
#include "tests/support/emulated_evdev.hpp"
#include "tests/support/watchdog.hpp"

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
    PointerInputProvider provider(router, pointer_evdev_only());
    ASSERT_TRUE(wait_until([&] { return router.catalog().size() == 3; }));

    // 30 reports of 120 bytes per node stay within a pty's buffer even if
    // nothing reads them any more, so the writer never blocks.
    std::atomic<int> written{0};
    const tessera::test_support::Watchdog watchdog("the provider's stop and the writer");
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

}  // namespace
}  // namespace orvane::host_input::pointer
