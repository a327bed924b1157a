/*
 * Checks the router's device registry through add_device and remove_device, with state_of used to
 * preset internal fields before a call and to read the results afterwards. Tokens come from a
 * counter that starts at 1 and only grows. At most 64 devices are live at once. A rejected initial
 * state or descriptor throws before any token is spent. The element table is keyed in sorted
 * element order, while the stored descriptor keeps the provider's order. Every add or remove
 * resets the press counters and moves both the output and the menu-focus generations forward.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "host_input/core/input_router.hpp"
#include "tests/support/elements.hpp"
#include "tests/support/router_state.hpp"

namespace orvane::host_input {
namespace {

using tessera::test_support::el;
using tessera::test_support::make_device;
using tessera::test_support::make_pad;
using tessera::test_support::state_of;

using testing::StrEq;
using testing::ThrowsMessage;

// A slot freed by removal can be filled again, but its token is gone for good: the test expects
// 65, not 11, and submits to the removed token return false.
TEST(RouterRegistry, HoldsSixtyFourDevicesAndNeverReusesATokenAfterRemoval) {
    InputRouter router;
    std::vector<DeviceToken> tokens;
    for (int i = 0; i < 64; ++i) {
        tokens.push_back(router.add_device(make_pad(), nullptr, 0));
        EXPECT_EQ(tokens.back(), DeviceToken(i + 1));
    }
    // The 65th add fails while 64 devices are live, and the registry still holds exactly 64.
    EXPECT_THAT([&] { router.add_device(make_pad(), nullptr, 0); },
                ThrowsMessage<std::runtime_error>(StrEq("Input device capacity exhausted")));
    EXPECT_EQ(state_of(router).devices.size(), 64u);

    router.remove_device(tokens[10], 0);
    // The counter stays at 65 even though token 11's slot is free, so a stale token can never
    // reach a newer device.
    EXPECT_EQ(router.add_device(make_pad(), nullptr, 0), 65u);
    EXPECT_FALSE(router.submit({tokens[10], el(ElementKind::button, 0), 1.0f, 1}));
}

TEST(RouterRegistry, RefusesWhenTheTokenCounterIsExhausted) {
    InputRouter router;
    // With the counter preset to the largest uint64_t, the add is refused with the same message as
    // a full registry, and nothing is registered.
    state_of(router).next_token = std::numeric_limits<std::uint64_t>::max();
    EXPECT_THAT([&] { router.add_device(make_pad(), nullptr, 0); },
                ThrowsMessage<std::runtime_error>(StrEq("Input device capacity exhausted")));
    EXPECT_TRUE(state_of(router).devices.empty());
}

struct InitialStateCase {
    const char* what;
    std::vector<ElementSample> initial;
};

// Each case throws std::invalid_argument. The first successful add afterwards still gets token 1,
// which shows that no failed add advanced the counter. The third case shows that a good sample
// listed before a bad one does not save the call.
TEST(RouterRegistry, RefusesBadInitialStatesWithoutSpendingAToken) {
    const InitialStateCase cases[] = {
        {"element the device lacks", {{el(ElementKind::button, 7), 1.0f}}},
        {"button at one half", {{el(ElementKind::button, 0), 0.5f}}},
        {"axis out of range after a good item", {{el(ElementKind::button, 0), 1.0f}, {el(ElementKind::axis, 0), 1.5f}}},
        {"invalid element", {{el(ElementKind::key, 5000), 1.0f}}},
    };
    InputRouter router;
    for (const auto& c : cases) {
        EXPECT_THAT([&] { router.add_device(make_pad(), c.initial.data(), c.initial.size()); },
                    ThrowsMessage<std::invalid_argument>(StrEq("Invalid initial input state")))
            << c.what;
    }
    // A descriptor error passes through unchanged and spends nothing either.
    auto broken = make_pad();
    // This backend spelling is expected to fail as a descriptor error, with its own message,
    // before any initial sample is checked.
    broken.backend = "SDL3";
    EXPECT_THAT([&] { router.add_device(std::move(broken), nullptr, 0); },
                ThrowsMessage<std::invalid_argument>(StrEq("Invalid device identity")));

    EXPECT_TRUE(state_of(router).devices.empty());
    EXPECT_EQ(router.add_device(make_pad(), nullptr, 0), 1u);
}

// Samples apply in the order given, so the later axis sample replaces the earlier one: 0.25 and
// then -0.5 leaves -0.5. Each sample sets valid but leaves last_change_ns at 0. Elements that no
// sample names, such as button 0, stay invalid.
TEST(RouterRegistry, InitialStatesSetValuesButNoChangeTime) {
    InputRouter router;
    const ElementSample initial[] = {
        {el(ElementKind::axis, 0), 0.25f},
        {el(ElementKind::button, 1), 1.0f},
        {el(ElementKind::axis, 0), -0.5f},
    };
    DeviceDescriptor pad = make_pad();
    const DeviceToken token = router.add_device(std::move(pad), initial, 3);
    // The test expects the moved-from descriptor to be left with an empty key and an empty element
    // list.
    EXPECT_TRUE(pad.key.empty());
    EXPECT_TRUE(pad.elements.empty());
    const auto& elements = state_of(router).devices.at(token).elements;
    ASSERT_EQ(elements.size(), 4u);

    const ElementState& axis = elements.at(el(ElementKind::axis, 0));
    EXPECT_EQ(axis.value, -0.5f);
    EXPECT_TRUE(axis.valid);
    EXPECT_EQ(axis.last_change_ns, 0u);
    EXPECT_TRUE(elements.at(el(ElementKind::button, 1)).valid);
    EXPECT_FALSE(elements.at(el(ElementKind::button, 0)).valid);

    // The descriptor is kept as registered, in the provider's element order.
    const auto& descriptor = state_of(router).devices.at(token).descriptor;
    // The element table is sorted, but the stored descriptor's element list still equals the
    // provider's list in its original order.
    EXPECT_EQ(descriptor.elements, make_pad().elements);
    EXPECT_EQ(descriptor.key, "test:device");
}

// Iterating the element table gives std::sort order under Element's operator<, whatever order the
// provider listed. Here key codes, MIDI notes with channels, buttons and channel pressure are all
// mixed together.
TEST(RouterRegistry, ElementTableFollowsTheElementOrder) {
    DeviceDescriptor mixed =
        make_device(DeviceKind::midi,
                    {el(ElementKind::midi_note, 5, 15), el(ElementKind::button, 4095), el(ElementKind::key, 256),
                     el(ElementKind::midi_note, 6, 0), el(ElementKind::key, 255), el(ElementKind::midi_note, 5, 1),
                     el(ElementKind::midi_channel_pressure, 0, 3), el(ElementKind::button, 1)});
    std::vector<Element> expected = mixed.elements;
    std::sort(expected.begin(), expected.end());

    InputRouter router;
    const DeviceToken token = router.add_device(std::move(mixed), nullptr, 0);
    std::vector<Element> stored;
    for (const auto& [element, element_state] : state_of(router).devices.at(token).elements) {
        stored.push_back(element);
    }
    EXPECT_EQ(stored, expected);
}

// Counters preset to 3 come back as 0 after an add, and the first add leaves both generations at
// 2.
TEST(RouterRegistry, EveryRegistryChangeResetsTheOutputs) {
    InputRouter router;
    auto& state = state_of(router);
    state.press_counters.fill(3);

    const DeviceToken token = router.add_device(make_pad(), nullptr, 0);
    EXPECT_EQ(state.output_generation, 2u);
    EXPECT_EQ(state.menu_focus_generation, 2u);
    EXPECT_EQ(state.press_counters[0], 0u);
    EXPECT_EQ(state.press_counters[127], 0u);

    // Removing a token that names nothing is no error and still resets.
    state.press_counters.fill(3);
    // A token 100 past the only live token names nothing. The removal still resets the counters
    // and moves output_generation to 3, and the device count stays at 1.
    EXPECT_NO_THROW(router.remove_device(token + 100, 0));
    EXPECT_EQ(state.output_generation, 3u);
    EXPECT_EQ(state.press_counters[5], 0u);
    EXPECT_EQ(state.devices.size(), 1u);

    // A generation never wraps to 0, which would mean "no generation".
    state.output_generation = std::numeric_limits<std::uint64_t>::max();
    state.menu_focus_generation = std::numeric_limits<std::uint64_t>::max() - 1;
    // output_generation at the maximum steps to 1, skipping 0. menu_focus_generation at one below
    // the maximum steps to the maximum.
    router.remove_device(token, 0);
    EXPECT_EQ(state.output_generation, 1u);
    EXPECT_EQ(state.menu_focus_generation, std::numeric_limits<std::uint64_t>::max());
    EXPECT_TRUE(state.devices.empty());
}

// Learning follows its device: removing another device leaves the learning status untouched.
// Removing the learning device sets device_removed, keeps ticket 7, and zeroes the captured
// event's device and timestamp.
TEST(RouterRegistry, RemovingTheLearningDeviceEndsItsLearning) {
    InputRouter router;
    const DeviceToken first = router.add_device(make_pad(), nullptr, 0);
    const DeviceToken second = router.add_device(make_pad(), nullptr, 0);
    auto& state = state_of(router);
    state.learning =
        LearningStatus{7, LearningState::captured, InputEvent{second, el(ElementKind::button, 0), 1.0f, 5}};
    state.learning_device = second;

    router.remove_device(first, 10);
    EXPECT_EQ(state.learning.state, LearningState::captured);

    router.remove_device(second, 20);
    EXPECT_EQ(state.learning.ticket, 7u);
    EXPECT_EQ(state.learning.state, LearningState::device_removed);
    EXPECT_EQ(state.learning.event.device, 0u);
    EXPECT_EQ(state.learning.event.timestamp, 0u);
}

}  // namespace
}  // namespace orvane::host_input
