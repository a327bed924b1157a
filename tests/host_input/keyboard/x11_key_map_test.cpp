/*
 * Tests the XKB keymap helpers: usage_keycodes builds a table from HID usage to keycode out of an
 * X11KeyMap, keycode_usages inverts that table, and expected_xkb_key_name gives a usage's usual
 * XKB key name. MapBuilder fills an empty map key by key, so each case sets only the keys it
 * needs. The cases pin the lookup order: a key whose name matches the usage's expected name wins,
 * and otherwise the keysyms are searched slot by slot, with the first level of every key before
 * any second level and every layout searched. A key with more than 4096 slots is refused.
 */
#include "host_input/keyboard/x11_key_map.hpp"

#include <gtest/gtest.h>

#include "tests/support/named_cases.hpp"

#include <stdexcept>
#include <string>
#include <vector>

namespace orvane::host_input::keyboard {
namespace {

using tessera::test_support::PrintTo;

constexpr std::uint16_t usage_a = 4;
constexpr std::uint16_t usage_q = 20;
constexpr std::uint16_t usage_f1 = 58;
// Latin-letter keysyms equal their Latin-1 codes, so 'a' is 0x61 and its capital 0x41 fills a
// second level below.
constexpr std::uint32_t keysym_a = 0x61;
constexpr std::uint32_t keysym_q = 0x71;
constexpr std::uint32_t keysym_f1 = 0xffbe;

// A map of keycodes 8 to 60 with no keys, to which a case adds its own.
struct MapBuilder {
    // Keycodes 8 to 60 make 53 keys; keys is indexed by keycode minus min_keycode, so keycode 38
    // is keys[30].
    X11KeyMap map{8, 60, std::vector<X11Key>(53)};

    // One layout; the keysyms are its levels.
    MapBuilder& key(std::uint8_t keycode, std::string name, std::vector<std::uint32_t> levels) {
        // The keycode must lie between 8 and 60, or the index falls outside keys.
        X11Key& k = map.keys[keycode - map.min_keycode];
        k.layouts = 1;
        k.levels = static_cast<std::uint32_t>(levels.size());
        k.keysyms = std::move(levels);
        k.name = std::move(name);
        return *this;
    }
    MapBuilder& layouts(std::uint8_t keycode, std::string name, std::uint32_t layout_count,
                        std::vector<std::uint32_t> keysyms) {
        X11Key& k = map.keys[keycode - map.min_keycode];
        k.layouts = layout_count;
        // The keysyms hold each layout's levels one layout after another, so 4 keysyms over 2
        // layouts give 2 levels each.
        k.levels = static_cast<std::uint32_t>(keysyms.size()) / layout_count;
        k.keysyms = std::move(keysyms);
        k.name = std::move(name);
        return *this;
    }
};

TEST(UsageKeycodes, FindsKeysByKeysymWhenNoKeyNameMatches) {
    MapBuilder b;
    // None of these keys is named, so only their keysyms can place them.
    b.key(38, "", {keysym_a, 0x41}).key(24, "", {keysym_q, 0x51}).key(10, "", {keysym_f1});
    const UsageKeycodes keycodes = usage_keycodes(b.map);
    EXPECT_EQ(keycodes[usage_a], 38);
    EXPECT_EQ(keycodes[usage_q], 24);
    EXPECT_EQ(keycodes[usage_f1], 10);
    // 0 marks a usage that no keycode gives.
    EXPECT_EQ(keycodes[5], 0);  // B is on no key
}

TEST(UsageKeycodes, KeyNamesWinSoAzertyLettersKeepTheirQwertyPositions) {
    // On AZERTY the key named AD01 (QWERTY's Q) gives 'a', and AC01 (QWERTY's A) gives 'q'.
    MapBuilder b;
    // The name decides: usage A lands on AC01 at keycode 38, although that key types 'q'.
    b.key(24, "AD01", {keysym_a}).key(38, "AC01", {keysym_q});
    const UsageKeycodes keycodes = usage_keycodes(b.map);
    EXPECT_EQ(keycodes[usage_a], 38);
    EXPECT_EQ(keycodes[usage_q], 24);
}

TEST(UsageKeycodes, TheFirstKeycodeOfTheEarliestSlotKeepsAKeysym) {
    MapBuilder b;
    // 'a' on keycode 12's second level and on keycode 30's first: the first
    // level of every key is searched before any second level.
    b.key(12, "", {0x31, keysym_a}).key(30, "", {keysym_a}).key(40, "", {keysym_a});
    // Keycode 12 has 'a' only on its second level, so 30 wins as the lowest keycode with it on the
    // first level, ahead of 40.
    EXPECT_EQ(usage_keycodes(b.map)[usage_a], 30);
}

TEST(UsageKeycodes, SearchesEveryLayoutAfterTheFirst) {
    MapBuilder b;
    // Two layouts of two levels: 'q' only in the second layout's first level.
    b.layouts(20, "", 2, {0x31, 0x21, keysym_q, 0x51});
    EXPECT_EQ(usage_keycodes(b.map)[usage_q], 20);
}

TEST(UsageKeycodes, ComparesKeyNamesOnTheirFirstFourBytes) {
    MapBuilder b;
    // LFSHX still matches LFSH because only four bytes are compared, and the three-letter ESC
    // matches too; keysym 0 gives no keysym match, so the names alone decide.
    b.key(50, "LFSHX", {0}).key(9, "ESC", {0});
    const UsageKeycodes keycodes = usage_keycodes(b.map);
    EXPECT_EQ(keycodes[225], 50);  // LeftShift
    EXPECT_EQ(keycodes[41], 9);    // Escape
}

TEST(UsageKeycodes, RefusesAKeyWithMoreThan4096Slots) {
    MapBuilder b;
    // Four layouts of 1025 levels make 4100 slots, over the limit, while 4 × 1024 = 4096 fits
    // exactly.
    b.layouts(20, "", 4, std::vector<std::uint32_t>(4 * 1025, 0));
    try {
        usage_keycodes(b.map);
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "XKB map exceeds input bounds");
    }
    MapBuilder fits;
    fits.layouts(20, "", 4, std::vector<std::uint32_t>(4 * 1024, 0));
    EXPECT_NO_THROW(usage_keycodes(fits.map));
}

TEST(KeycodeUsages, InvertsTheTableAndTheHigherUsageWinsASharedKeycode) {
    UsageKeycodes keycodes{};
    keycodes[usage_a] = 38;
    // Usages 4 and 20 share keycode 38; the inverse keeps 20, the higher one, and keycodes with no
    // usage read 0.
    keycodes[usage_q] = 38;
    keycodes[usage_f1] = 67;
    const KeycodeUsages usages = keycode_usages(keycodes);
    EXPECT_EQ(usages[38], usage_q);
    EXPECT_EQ(usages[67], usage_f1);
    EXPECT_EQ(usages[0], 0);
    EXPECT_EQ(usages[24], 0);
}

struct NameCase {
    const char* name;
    std::uint16_t usage;
    const char* key_name;
};

class ExpectedXkbKeyName : public testing::TestWithParam<NameCase> {};

TEST_P(ExpectedXkbKeyName, IsTheKeysUsualPosition) {
    // Usages with no usual XKB name, such as 50 and 227 below, give an empty string.
    EXPECT_EQ(expected_xkb_key_name(GetParam().usage), GetParam().key_name);
}

INSTANTIATE_TEST_SUITE_P(
    Usages, ExpectedXkbKeyName,
    testing::Values(NameCase{"A", 4, "AC01"}, NameCase{"Q", 20, "AD01"}, NameCase{"Z", 29, "AB01"},
                    NameCase{"Digit1", 30, "AE01"}, NameCase{"Digit0", 39, "AE10"}, NameCase{"Return", 40, "RTRN"},
                    NameCase{"Space", 44, "SPCE"}, NameCase{"Backslash", 49, "BKSL"}, NameCase{"Grave", 53, "TLDE"},
                    NameCase{"F1", 58, "FK01"}, NameCase{"F12", 69, "FK12"}, NameCase{"Delete", 76, "DELE"},
                    NameCase{"Up", 82, "UP"}, NameCase{"NumpadEnter", 88, "KPEN"}, NameCase{"Numpad1", 89, "KP1"},
                    NameCase{"Numpad9", 97, "KP9"}, NameCase{"Numpad0", 98, "KP0"},
                    NameCase{"NumpadDecimal", 99, "KPDL"}, NameCase{"LeftShift", 225, "LFSH"},
                    NameCase{"RightAlt", 230, "RALT"}, NameCase{"non_us_hash", 50, ""}, NameCase{"left_gui", 227, ""}),
    tessera::test_support::CaseName());

// Digits, function keys and the numpad's digits are named by number: each key
// of the run has its own.
struct NumberedNameCase {
    const char* name;
    std::uint16_t first_usage;
    std::vector<const char*> key_names;
};

class NumberedXkbKeyNames : public testing::TestWithParam<NumberedNameCase> {};

TEST_P(NumberedXkbKeyNames, FollowTheKeysInOrder) {
    // Usages are consecutive from first_usage, so 58 + 11 = 69 must be FK12, and in the numpad run
    // KP0 follows KP9 at 98.
    for (std::size_t i = 0; i < GetParam().key_names.size(); ++i) {
        const auto usage = static_cast<std::uint16_t>(GetParam().first_usage + i);
        EXPECT_EQ(expected_xkb_key_name(usage), GetParam().key_names[i]) << "usage " << usage;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, NumberedXkbKeyNames,
    testing::Values(
        NumberedNameCase{
            "digits", 30, {"AE01", "AE02", "AE03", "AE04", "AE05", "AE06", "AE07", "AE08", "AE09", "AE10"}},
        NumberedNameCase{
            "function_keys",
            58,
            {"FK01", "FK02", "FK03", "FK04", "FK05", "FK06", "FK07", "FK08", "FK09", "FK10", "FK11", "FK12"}},
        NumberedNameCase{"numpad_digits", 89, {"KP1", "KP2", "KP3", "KP4", "KP5", "KP6", "KP7", "KP8", "KP9", "KP0"}}),
    tessera::test_support::CaseName());

}  // namespace
}  // namespace orvane::host_input::keyboard
