/*
 * Checks the two translators from raw key events to KeyChange, a HID usage with its down state.
 * One takes an evdev type, code and value; the other takes an X11 keycode and event flags and
 * looks the keycode up in a 256-entry usage array. Both drop autorepeat and keys that have no
 * usage. is_evdev_key_transition is checked alongside: only EV_KEY values 0 and 1 pass it.
 */
#include "host_input/keyboard/keyboard_translation.hpp"

#include <linux/input.h>

#include <gtest/gtest.h>

#include "tests/support/named_cases.hpp"

#include <string>

namespace orvane::host_input::keyboard {
namespace {

using tessera::test_support::PrintTo;

struct EvdevCase {
    const char* name;
    std::uint16_t type;
    std::uint16_t code;
    std::int32_t value;
    std::optional<KeyChange> change;
};

class EvdevKeyChange : public testing::TestWithParam<EvdevCase> {};

TEST_P(EvdevKeyChange, TurnsTableKeyTransitionsIntoChanges) {
    const EvdevCase& c = GetParam();
    EXPECT_EQ(evdev_key_change(c.type, c.code, c.value), c.change);
}

// KEY_A gives usage 4 for values 1 and 0. Value 2, the autorepeat, gives nothing, as do Caps Lock,
// which has no table row, and every event that is not EV_KEY.
INSTANTIATE_TEST_SUITE_P(Events, EvdevKeyChange,
                         testing::Values(EvdevCase{"press", EV_KEY, KEY_A, 1, KeyChange{4, true}},
                                         EvdevCase{"release", EV_KEY, KEY_A, 0, KeyChange{4, false}},
                                         EvdevCase{"autorepeat", EV_KEY, KEY_A, 2, std::nullopt},
                                         EvdevCase{"key_outside_the_table", EV_KEY, KEY_CAPSLOCK, 1, std::nullopt},
                                         EvdevCase{"scan_code", EV_MSC, MSC_SCAN, 458756, std::nullopt},
                                         EvdevCase{"sync_report", EV_SYN, SYN_REPORT, 0, std::nullopt},
                                         EvdevCase{"led", EV_LED, LED_CAPSL, 1, std::nullopt}),
                         tessera::test_support::CaseName());

TEST(EvdevKeyTransition, CountsEveryPressAndReleaseButNotRepeats) {
    EXPECT_TRUE(is_evdev_key_transition(EV_KEY, 1));
    EXPECT_TRUE(is_evdev_key_transition(EV_KEY, 0));
    EXPECT_FALSE(is_evdev_key_transition(EV_KEY, 2));
    EXPECT_FALSE(is_evdev_key_transition(EV_MSC, 1));
}

struct X11Case {
    const char* name;
    bool press;
    std::uint32_t keycode;
    std::uint32_t flags;
    std::optional<KeyChange> change;
};

class X11KeyChange : public testing::TestWithParam<X11Case> {};

TEST_P(X11KeyChange, MapsKeycodesThroughTheTableAndDropsRepeats) {
    // Only keycodes 38 and 255 map to a usage here; every other entry is 0, which the keycode-9
    // case shows gives no change.
    std::array<std::uint8_t, 256> usages{};
    usages[38] = 4;
    usages[255] = 230;
    const X11Case& c = GetParam();
    EXPECT_EQ(x11_key_change(c.press, c.keycode, c.flags, usages), c.change);
}

// Bit 16 of the flags marks a repeat and drops the event, while other bits such as bit 3 are
// ignored. Keycode 256 + 38 = 294 must give nothing rather than wrap round to 38 and give A, and
// 255 is the last index that is read.
INSTANTIATE_TEST_SUITE_P(Events, X11KeyChange,
                         testing::Values(X11Case{"press", true, 38, 0, KeyChange{4, true}},
                                         X11Case{"release", false, 38, 0, KeyChange{4, false}},
                                         X11Case{"repeat", true, 38, 1u << 16, std::nullopt},
                                         X11Case{"other_flags", true, 38, 1u << 3, KeyChange{4, true}},
                                         X11Case{"highest_keycode", true, 255, 0, KeyChange{230, true}},
                                         X11Case{"keycode_beyond_the_table", true, 256 + 38, 0, std::nullopt},
                                         X11Case{"keycode_without_usage", true, 9, 0, std::nullopt}),
                         tessera::test_support::CaseName());

}  // namespace
}  // namespace orvane::host_input::keyboard
