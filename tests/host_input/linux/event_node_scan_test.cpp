/*
 * Tests scan_event_nodes against evdev nodes emulated under umockdev. The scan is given a
 * predicate that says which paths are already held and a callback that receives each node it
 * opened. It returns a record of every path it saw and of how many opens were refused. Each test
 * adds nodes through EmulatedInput, runs one scan, and compares what the callback recorded with
 * the returned record.
 */
#include "host_input/linux/evdev_node.hpp"

#include "tests/fixtures/evdev_devices.hpp"
#include "tests/support/emulated_evdev.hpp"

#include <libevdev/libevdev.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <stdexcept>

namespace orvane::host_input::detail {
namespace {

using tessera::test_support::EmulatedEvdev;
using tessera::test_support::EmulatedInput;
using tessera::test_support::EvdevCapabilities;
using tessera::test_support::keys_device;

// A keys-only device with three keys, given a name so the test can tell which node the callback
// received by the name libevdev reads back.
EvdevCapabilities keyboard(std::string name) {
    EvdevCapabilities caps = keys_device({KEY_ESC, KEY_A, KEY_B});
    caps.name = std::move(name);
    return caps;
}

// What one scan took, by path: the device name libevdev read from the node.
struct Taken {
    EventNodeScan scan;
    std::map<std::string, std::string> names;
};

// Paths in held make the predicate answer true. The callback copies libevdev's name for each node
// into a string keyed by its path, so nothing from the node is kept after the callback returns.
Taken scan_all(const std::set<std::string>& held = {}) {
    Taken taken;
    taken.scan = scan_event_nodes(
        [&](const std::string& path) { return held.contains(path); },
        [&](const std::string& path, EvdevNode node) { taken.names[path] = libevdev_get_name(node.device()); });
    return taken;
}

class EventNodeScan : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(input.active()) << "run under umockdev's preload"; }

    EmulatedInput input;
};

TEST_F(EventNodeScan, OpensEveryEventNodeNotHeldAndDescribesItThroughLibevdev) {
    const std::string first = input.add(keyboard("First")).node();
    const std::string second = input.add(keyboard("Second")).node();
    // A file named mouse0 is not an event node by its name, so neither the names nor the seen set
    // may contain it.
    std::ofstream(input.root_dir() + "/dev/input/mouse0") << "";

    const Taken taken = scan_all();

    EXPECT_EQ(taken.names, (std::map<std::string, std::string>{{first, "First"}, {second, "Second"}}));
    EXPECT_EQ(taken.scan.seen, (std::set<std::string>{first, second}));
    EXPECT_EQ(taken.scan.opens_denied, 0u);
}

TEST_F(EventNodeScan, LeavesHeldNodesAloneButListsThemAsSeen) {
    const std::string held = input.add(keyboard("First")).node();
    const std::string other = input.add(keyboard("Second")).node();

    // The held node must show up in seen but never reach the callback, so only the other node's
    // name is recorded.
    const Taken taken = scan_all({held});

    EXPECT_EQ(taken.names, (std::map<std::string, std::string>{{other, "Second"}}));
    EXPECT_TRUE(taken.scan.seen.contains(held));
}

TEST_F(EventNodeScan, SkipsANodeThatLibevdevCannotDescribe) {
    // Mode 0644 lets the open succeed, but the node is no evdev device, so libevdev cannot
    // describe it. It is still listed as seen, is not counted as denied, and never reaches the
    // callback.
    const std::string plain = input.add_plain_node(0644);
    const std::string keyboard_node = input.add(keyboard("Keyboard")).node();

    const Taken taken = scan_all();

    EXPECT_EQ(taken.names, (std::map<std::string, std::string>{{keyboard_node, "Keyboard"}}));
    EXPECT_TRUE(taken.scan.seen.contains(plain));
    EXPECT_EQ(taken.scan.opens_denied, 0u);
}

TEST_F(EventNodeScan, AnExceptionWhileTakingANodeEndsTheScan) {
    input.add(keyboard("Keyboard"));
    // The exception thrown by the callback leaves scan_event_nodes unchanged, so it reaches the
    // caller and ends the scan.
    EXPECT_THROW(scan_event_nodes([](const std::string&) { return false; },
                                  [](const std::string&, EvdevNode) { throw std::runtime_error("refused"); }),
                 std::runtime_error);
}

TEST_F(EventNodeScan, CountsOpensRefusedForLackOfPermission) {
    // Mode 0 nodes make an ordinary user's open fail for lack of permission. Two of them give the
    // expected count of 2.
    input.add_plain_node(0);
    input.add_plain_node(0);
    input.add_plain_node(0644);  // opens, and is merely no evdev node

    const int denied = input.run_as_ordinary_user([] {
        const Taken taken = scan_all();
        // The 100 makes the test fail if the scan dropped any of the three nodes from seen,
        // instead of passing on a count that happens to match.
        return taken.scan.seen.size() == 3 ? static_cast<int>(taken.scan.opens_denied) : 100;
    });

    EXPECT_EQ(denied, 2);
}

TEST_F(EventNodeScan, ANodeTellsWhetherItTookTheMonotonicClock) {
    EvdevCapabilities refusing = keyboard("Refusing");
    // refuses_clock makes the emulated node reject the monotonic clock, so use_monotonic_clock
    // must report false for this node and true for the other.
    refusing.refuses_clock = true;
    const std::string accepting_node = input.add(keyboard("Accepting")).node();
    const std::string refusing_node = input.add(refusing).node();

    std::map<std::string, bool> monotonic;
    scan_event_nodes([](const std::string&) { return false; },
                     [&](const std::string& path, EvdevNode node) { monotonic[path] = node.use_monotonic_clock(); });

    EXPECT_EQ(monotonic, (std::map<std::string, bool>{{accepting_node, true}, {refusing_node, false}}));
}

}  // namespace
}  // namespace orvane::host_input::detail
