// Both desktop providers' threads against a stream of emulated evdev
// hotplugs, for the ThreadSanitizer build: plugging that never leaves a
// device behind in the router, whichever provider reads the nodes.

#include "host_input/core/input_router.hpp"
#include "host_input/keyboard/keyboard_input_provider.hpp"
#include "host_input/pointer/pointer_input_provider.hpp"
#include "tests/fixtures/evdev_devices.hpp"
#include "tests/host_input/linux/desktop_provider_expectations.hpp"
#include "tests/support/emulated_evdev.hpp"
#include "tests/support/named_cases.hpp"
#include "tests/support/pump_until.hpp"
#include "tests/support/watchdog.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace orvane::host_input {
namespace {

using tessera::test_support::EmulatedEvdev;
using tessera::test_support::EmulatedInput;
using tessera::test_support::EvdevCapabilities;
using tessera::test_support::PrintTo;
using tessera::test_support::wait_until;

enum class Provider { keyboard, pointer };

struct HotplugCase {
    const char* name;
    Provider provider;
    EvdevCapabilities (*device)(int number);
    const char* no_device_message;
};

// Every one of them has the same identity.
EvdevCapabilities same_keyboard(int) { return tessera::test_support::small_keyboard(); }

EvdevCapabilities numbered_mouse(int number) {
    return tessera::test_support::relative_pointer("Mouse " + std::to_string(number), 2, {REL_X, REL_Y});
}

// What the test reads of either provider's status.
struct Seen {
    bool running = false;
    std::string backend;
    std::string message;
    std::uint64_t devices_added = 0;
    std::uint64_t devices_removed = 0;
};

template <class Status>
Seen seen(const Status& status) {
    return Seen{status.running, status.backend, status.message, status.devices_added, status.devices_removed};
}

class DesktopProviderHotplug : public testing::TestWithParam<HotplugCase> {
protected:
    void SetUp() override { ASSERT_TRUE(input.active()) << "run under umockdev's preload"; }

    void start_evdev_only() {
        if (GetParam().provider == Provider::keyboard) {
            keyboard = std::make_unique<KeyboardInputProvider>(router, keyboard_evdev_only());
        } else {
            pointer = std::make_unique<PointerInputProvider>(router, pointer_evdev_only());
        }
    }
    Seen status() const { return keyboard ? seen(keyboard->status()) : seen(pointer->status()); }
    void stop() {
        if (keyboard) {
            keyboard->stop();
        } else {
            pointer->stop();
        }
    }

    EmulatedInput input;
    InputRouter router;
    // Declared after the nodes and the router, so the provider goes first.
    std::unique_ptr<KeyboardInputProvider> keyboard;
    std::unique_ptr<PointerInputProvider> pointer;
};

TEST_P(DesktopProviderHotplug, TwoHundredCyclesLeaveNothingInTheRouter) {
    const HotplugCase& c = GetParam();
    start_evdev_only();
    ASSERT_TRUE(wait_until([&] { return !status().backend.empty(); })) << "the first rescan";

    // In batches that the provider registers before they go, so every cycle
    // is a registration and a removal: umockdev keeps a slot for every failed
    // open of a node already gone, and has 50.
    constexpr int cycles = 200;
    constexpr std::size_t batch = 20;
    for (int done = 0; done < cycles; done += static_cast<int>(batch)) {
        std::vector<EmulatedEvdev*> nodes;
        for (std::size_t i = 0; i < batch; ++i) {
            nodes.push_back(&input.add(c.device(done + static_cast<int>(i))));
        }
        ASSERT_TRUE(wait_until([&] { return router.catalog().size() == batch; })) << "batch from " << done;
        // Unplugged at different points of the provider's pass.
        for (EmulatedEvdev* node : nodes) {
            input.unplug(*node);
            std::this_thread::sleep_for(std::chrono::milliseconds(node->number() % 3));
        }
        ASSERT_TRUE(wait_until([&] { return router.catalog().empty(); })) << "batch from " << done;
    }

    ASSERT_TRUE(wait_until([&] { return router.catalog().empty() && status().message == c.no_device_message; }))
        << "the message of a provider without devices";
    Seen s = status();
    EXPECT_TRUE(s.running);
    EXPECT_EQ(s.devices_added, static_cast<std::uint64_t>(cycles));
    EXPECT_EQ(s.devices_removed, static_cast<std::uint64_t>(cycles));

    const tessera::test_support::Watchdog watchdog("the provider's stop");
    stop();
    s = status();
    EXPECT_FALSE(s.running);
    EXPECT_TRUE(router.catalog().empty());
    EXPECT_EQ(s.devices_added, static_cast<std::uint64_t>(cycles));
    EXPECT_EQ(s.devices_removed, static_cast<std::uint64_t>(cycles));
}

INSTANTIATE_TEST_SUITE_P(Providers, DesktopProviderHotplug,
                         testing::Values(HotplugCase{"keyboard", Provider::keyboard, same_keyboard,
                                                     no_keyboard_message},
                                         HotplugCase{"pointer", Provider::pointer, numbered_mouse, no_pointer_message}),
                         tessera::test_support::CaseName());

}  // namespace
}  // namespace orvane::host_input
