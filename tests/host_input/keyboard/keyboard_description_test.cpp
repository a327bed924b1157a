/*
 * Checks the pure keyboard-description helpers: which evdev key sets count as a keyboard, how a
 * device's reported and held keys become element samples, and what descriptor a keyboard gets for
 * any identity and name. The evdev helpers read an EvdevKeyState made of two bitsets, reported and
 * down, indexed by kernel key code, and they produce HID usage indices from 4 for A up to 230.
 */
#include "host_input/keyboard/keyboard_description.hpp"

#include <linux/input.h>

#include <gtest/gtest.h>

#include "tests/support/named_cases.hpp"

#include <string>
#include <vector>

namespace orvane::host_input::keyboard {
namespace {

using tessera::test_support::PrintTo;

// Builds a state whose reported and down sets hold just the given codes; down codes need not also
// be reported, which the second sample test relies on.
EvdevKeyState state_of(std::initializer_list<int> reported, std::initializer_list<int> down = {}) {
    EvdevKeyState state;
    for (int code : reported) {
        state.reported.set(static_cast<std::size_t>(code));
    }
    for (int code : down) {
        state.down.set(static_cast<std::size_t>(code));
    }
    return state;
}

struct Case {
    const char* name;
    std::vector<int> keys;
    bool keyboard;
};

class IsKeyboard : public testing::TestWithParam<Case> {};

// A device counts as a keyboard only if it reports at least one key of the table, so a power key
// or mouse buttons alone are not enough.
TEST_P(IsKeyboard, NeedsOneKeyOfTheTable) {
    EvdevKeyState state;
    for (int code : GetParam().keys) {
        state.reported.set(static_cast<std::size_t>(code));
    }
    EXPECT_EQ(is_keyboard(state.reported), GetParam().keyboard);
}

// The caps-and-num-lock case shows that Caps Lock, Num Lock, the 102nd key and left Meta all lie
// outside the table, volume-and-enter passes because Enter is in it, and the last case sets only
// code 767, which is no table key.
INSTANTIATE_TEST_SUITE_P(
    Devices, IsKeyboard,
    testing::Values(Case{"power_button", {KEY_POWER}, false}, Case{"nothing", {}, false},
                    Case{"caps_and_num_lock", {KEY_CAPSLOCK, KEY_NUMLOCK, KEY_102ND, KEY_LEFTMETA}, false},
                    Case{"mouse_buttons", {BTN_LEFT, BTN_RIGHT}, false}, Case{"one_table_key", {KEY_A}, true},
                    Case{"volume_and_enter", {KEY_VOLUMEUP, KEY_ENTER}, true}, Case{"last_code_only", {767}, false}),
    tessera::test_support::CaseName());

// Samples come out sorted by usage, not by key code or by set order: A (4), Escape (41), Right
// control (228). Only Escape is both reported and down, so only it carries 1.0, and the power key
// is dropped even though it is down.
TEST(EvdevKeySamples, AreTheTableKeysItReportsInAscendingUsageOrder) {
    // Right control (228), A (4), Escape (41), and the power key outside the table.
    const std::vector<ElementSample> samples =
        evdev_key_samples(state_of({KEY_RIGHTCTRL, KEY_A, KEY_ESC, KEY_POWER}, {KEY_ESC, KEY_POWER}));

    ASSERT_EQ(samples.size(), 3u);
    EXPECT_EQ(samples[0].element, (Element{ElementKind::key, 4, 0}));
    EXPECT_EQ(samples[0].value, 0.0f);
    EXPECT_EQ(samples[1].element, (Element{ElementKind::key, 41, 0}));
    EXPECT_EQ(samples[1].value, 1.0f);
    EXPECT_EQ(samples[2].element, (Element{ElementKind::key, 228, 0}));
    EXPECT_EQ(samples[2].value, 0.0f);
}

// Only reported keys yield samples, so a down bit on its own produces nothing.
TEST(EvdevKeySamples, AKeyDownButNotReportedIsLeftOut) {
    EXPECT_TRUE(evdev_key_samples(state_of({KEY_POWER}, {KEY_A})).empty());
}

// With no elements given, the descriptor lists all 96 table keys from usage 4 to 230 and leaves
// every optional field at its default, and validate accepts the result.
TEST(KeyboardDescriptor, WithoutElementsHasEveryTableKeyInOrder) {
    const DeviceDescriptor d =
        keyboard_descriptor("x11:Virtual core XTEST keyboard", "Virtual core XTEST keyboard", {});

    EXPECT_EQ(d.backend, "keyboard");
    EXPECT_EQ(d.key, "x11:Virtual core XTEST keyboard");
    EXPECT_EQ(d.name, "Virtual core XTEST keyboard");
    EXPECT_EQ(d.kind, DeviceKind::keyboard);
    ASSERT_EQ(d.elements.size(), 96u);
    EXPECT_EQ(d.elements.front(), (Element{ElementKind::key, 4, 0}));
    EXPECT_EQ(d.elements.back(), (Element{ElementKind::key, 230, 0}));
    EXPECT_TRUE(std::is_sorted(d.elements.begin(), d.elements.end()));
    EXPECT_FALSE(d.rumble);
    EXPECT_TRUE(d.reported_type.empty());
    EXPECT_EQ(d.vendor, 0);
    EXPECT_EQ(d.product, 0);
    EXPECT_EQ(d.pointer_domain, PointerDomain::none);
    EXPECT_FALSE(d.force_feedback);
    EXPECT_NO_THROW(d.validate());
}

// The kernel and the X server pass on whatever name a device gives itself; a
// descriptor the router refused would end the keyboard thread.
TEST(KeyboardDescriptor, AnyNameGivesADescriptorTheRouterTakes) {
    // Each pair is a raw name and the name the descriptor shows: control characters become spaces,
    // 300 characters are cut to 256, and an empty name becomes Linux keyboard.
    const std::pair<std::string, std::string> cases[] = {
        {"Pad\x01\n", "Pad  "},
        {std::string(300, 'k'), std::string(256, 'k')},
        {"", "Linux keyboard"},
    };
    for (const auto& [name, shown] : cases) {
        SCOPED_TRACE(name);
        const DeviceDescriptor d = keyboard_descriptor("x11:" + name, name, {});
        EXPECT_EQ(d.name, shown);
        EXPECT_NO_THROW(d.validate());
    }
}

// Elements passed in replace the full table and keep their given order.
TEST(KeyboardDescriptor, KeepsTheGivenElements) {
    const DeviceDescriptor d =
        keyboard_descriptor("linux:1:2:k", "k", {Element{ElementKind::key, 4, 0}, Element{ElementKind::key, 41, 0}});
    EXPECT_EQ(d.elements, (std::vector<Element>{{ElementKind::key, 4, 0}, {ElementKind::key, 41, 0}}));
}

}  // namespace
}  // namespace orvane::host_input::keyboard
