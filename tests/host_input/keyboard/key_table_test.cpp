/*
 * Tests the keyboard key table: the rows of HID usage, keysym and name that key_table returns, and
 * evdev_key_to_hid, which maps a Linux evdev key code to a usage or to 0. The cases check the set
 * of usages and its order, that is_key_table_usage agrees with the rows, that each row has exactly
 * one evdev code, and sampled keysyms and consecutive runs of keysyms and of codes. Codes for keys
 * outside the table, past the listed range or far out of range map to 0.
 */
#include "host_input/keyboard/key_table.hpp"

#include <gtest/gtest.h>

#include "tests/support/named_cases.hpp"

#include <map>
#include <set>
#include <string>

namespace orvane::host_input {
namespace {

using tessera::test_support::PrintTo;

// code is the evdev input and usage the expected HID usage, 0 for codes that have no row; name
// only labels the case.
struct CodeCase {
    const char* name;
    std::uint32_t code;
    std::uint16_t usage;
};

class EvdevKeyToHid : public testing::TestWithParam<CodeCase> {};

TEST_P(EvdevKeyToHid, MapsTableKeysAndNothingElse) { EXPECT_EQ(evdev_key_to_hid(GetParam().code), GetParam().usage); }

// Mixes table keys with codes that must give 0: reserved 0, keys such as caps lock and left meta
// that have no row, 403 and 404 at and past the end of the list, a mouse button code, and the
// largest 32-bit value.
INSTANTIATE_TEST_SUITE_P(Codes, EvdevKeyToHid,
                         testing::Values(CodeCase{"escape", 1, 41}, CodeCase{"enter", 28, 40},
                                         CodeCase{"numpad_enter", 96, 88}, CodeCase{"right_control", 97, 228},
                                         CodeCase{"right_alt", 100, 230}, CodeCase{"delete", 111, 76},
                                         CodeCase{"a", 30, 4}, CodeCase{"f12", 88, 69},
                                         CodeCase{"numpad_decimal", 83, 99}, CodeCase{"reserved", 0, 0},
                                         CodeCase{"caps_lock", 58, 0}, CodeCase{"num_lock", 69, 0},
                                         CodeCase{"key_102nd", 86, 0}, CodeCase{"left_meta", 125, 0},
                                         CodeCase{"last_listed", 403, 0}, CodeCase{"past_the_list", 404, 0},
                                         CodeCase{"button_left", 272, 0}, CodeCase{"huge", 0xffffffffu, 0}),
                         tessera::test_support::CaseName());

// Expands inclusive pairs of first and last usage into one set; for example {4, 6} gives 4, 5 and
// 6.
std::set<std::uint16_t> usages_in(std::initializer_list<std::pair<int, int>> ranges) {
    std::set<std::uint16_t> out;
    for (const auto& [first, last] : ranges) {
        for (int usage = first; usage <= last; ++usage) {
            out.insert(static_cast<std::uint16_t>(usage));
        }
    }
    return out;
}

// The ranges add up to 46 + 6 + 12 + 10 + 16 + 3 + 3 = 96 usages, checked against key_count first;
// comparing with a vector built from the sorted set demands the rows be ascending with no
// duplicates.
TEST(KeyTable, HoldsTheNinetySixUsagesInAscendingOrder) {
    const std::set<std::uint16_t> expected =
        usages_in({{4, 49}, {51, 56}, {58, 69}, {73, 82}, {84, 99}, {224, 226}, {228, 230}});
    ASSERT_EQ(expected.size(), key_count);
    std::vector<std::uint16_t> usages;
    for (const KeyDefinition& row : key_table()) {
        usages.push_back(row.usage);
    }
    EXPECT_EQ(usages, std::vector<std::uint16_t>(expected.begin(), expected.end()));
}

// Checks every usage below 300 against a scan of the rows, then names the gaps between the ranges
// one by one.
TEST(KeyTable, MembershipFollowsTheRows) {
    for (int usage = 0; usage < 300; ++usage) {
        bool in_table = false;
        for (const KeyDefinition& row : key_table()) {
            in_table = in_table || row.usage == usage;
        }
        EXPECT_EQ(is_key_table_usage(static_cast<std::uint16_t>(usage)), in_table) << usage;
    }
    for (std::uint16_t left_out : {50, 57, 70, 71, 72, 83, 100, 223, 227, 231}) {
        EXPECT_FALSE(is_key_table_usage(left_out)) << left_out;
    }
}

// Counts, for codes 0 to 1023, how many land on each usage; the number of distinct usages must
// equal key_count and each row must be hit exactly once, so no two codes share a usage.
TEST(KeyTable, EveryRowHasExactlyOneEvdevCode) {
    std::map<std::uint16_t, int> codes_per_usage;
    for (std::uint32_t code = 0; code < 1024; ++code) {
        if (const std::uint16_t usage = evdev_key_to_hid(code)) {
            ++codes_per_usage[usage];
        }
    }
    ASSERT_EQ(codes_per_usage.size(), key_count);
    for (const KeyDefinition& row : key_table()) {
        EXPECT_EQ(codes_per_usage[row.usage], 1) << row.name;
    }
}

// Linear search for the row with this usage, null when the table has none.
const KeyDefinition* row_of(std::uint16_t usage) {
    for (const KeyDefinition& row : key_table()) {
        if (row.usage == usage) {
            return &row;
        }
    }
    return nullptr;
}

// The keysym and name expected on the row of one usage.
struct RowCase {
    const char* name;
    std::uint16_t usage;
    std::uint32_t keysym;
};

class KeyTableRow : public testing::TestWithParam<RowCase> {};

TEST_P(KeyTableRow, CarriesItsKeysym) {
    const KeyDefinition* row = row_of(GetParam().usage);
    ASSERT_NE(row, nullptr) << "no row for usage " << GetParam().usage;
    EXPECT_EQ(row->keysym, GetParam().keysym);
    EXPECT_EQ(row->name, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Rows, KeyTableRow,
                         testing::Values(RowCase{"A", 4, 0x61}, RowCase{"Z", 29, 0x7a}, RowCase{"Digit0", 39, 0x30},
                                         RowCase{"Space", 44, 0x20}, RowCase{"Grave", 53, 0x60},
                                         RowCase{"F11", 68, 0xffc8}, RowCase{"Delete", 76, 0xffff},
                                         RowCase{"Up", 82, 0xff52}, RowCase{"Numpad0", 98, 0xffb0},
                                         RowCase{"LeftAlt", 226, 0xffe9}, RowCase{"RightAlt", 230, 0xffea}),
                         tessera::test_support::CaseName());

// Keys numbered in a run carry consecutive codes: a row that took its
// neighbour's code breaks the run.
struct RunCase {
    const char* name;
    std::uint16_t first_usage;
    std::uint16_t last_usage;
    // first_code is the keysym in KeysymRun and the evdev code in EvdevCodeRun; the run covers
    // first_usage to last_usage inclusive.
    std::uint32_t first_code;
};

class KeysymRun : public testing::TestWithParam<RunCase> {};

// Each expected keysym is first_code plus the usage's offset in the run; for letters, usage 6
// gives 0x61 + 2 = 0x63.
TEST_P(KeysymRun, RisesByOnePerKey) {
    for (std::uint16_t usage = GetParam().first_usage; usage <= GetParam().last_usage; ++usage) {
        const KeyDefinition* row = row_of(usage);
        ASSERT_NE(row, nullptr) << usage;
        EXPECT_EQ(row->keysym, GetParam().first_code + (usage - GetParam().first_usage)) << row->name;
    }
}

// The digit run starts at 0x31 with usage 30 and stops at 38, since Digit0 at usage 39 follows 9
// and is checked alone as a row case with 0x30.
INSTANTIATE_TEST_SUITE_P(Runs, KeysymRun,
                         testing::Values(RunCase{"letters", 4, 29, 0x61}, RunCase{"digits_1_to_9", 30, 38, 0x31},
                                         RunCase{"function_keys", 58, 69, 0xffbe},
                                         RunCase{"numpad_1_to_9", 89, 97, 0xffb1}),
                         tessera::test_support::CaseName());

class EvdevCodeRun : public testing::TestWithParam<RunCase> {};

// Checks the reverse direction: code first_code + k must give usage first_usage + k.
TEST_P(EvdevCodeRun, RisesByOnePerKey) {
    for (std::uint16_t usage = GetParam().first_usage; usage <= GetParam().last_usage; ++usage) {
        const std::uint32_t code = GetParam().first_code + (usage - GetParam().first_usage);
        EXPECT_EQ(evdev_key_to_hid(code), usage) << "code " << code;
    }
}

// Digits 1 to 0 are codes 2 to 11, f1 to f10 are 59 to 68 and f11, f12 are 87, 88. The numpad rows
// run downward in code blocks, 7 to 9 at 71 to 73, 4 to 6 at 75 to 77 and 1 to 3 at 79 to 81, so
// each block is its own run.
INSTANTIATE_TEST_SUITE_P(Runs, EvdevCodeRun,
                         testing::Values(RunCase{"digits", 30, 39, 2}, RunCase{"f1_to_f10", 58, 67, 59},
                                         RunCase{"f11_f12", 68, 69, 87}, RunCase{"numpad_1_to_3", 89, 91, 79},
                                         RunCase{"numpad_4_to_6", 92, 94, 75}, RunCase{"numpad_7_to_9", 95, 97, 71}),
                         tessera::test_support::CaseName());

}  // namespace
}  // namespace orvane::host_input
