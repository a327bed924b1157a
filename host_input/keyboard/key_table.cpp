/*
 * Builds three lookups from key_rows at compile time: the definitions in row order, a usage for
 * each Linux key code, and a flag for each usage. The public functions only read these arrays,
 * with bounds checks.
 */
#include "host_input/keyboard/key_table.hpp"

#include "host_input/keyboard/key_rows.hpp"

namespace orvane::host_input {

namespace {

using detail::key_rows;
using detail::KeyRow;

// Copies each row's usage, keysym and label at the same index; key_count equal to the row count is
// checked in key_rows.hpp.
constexpr std::array<KeyDefinition, key_count> make_definitions() {
    std::array<KeyDefinition, key_count> table{};
    for (std::size_t i = 0; i < key_count; ++i) {
        table[i] = {key_rows[i].usage, key_rows[i].keysym, key_rows[i].label};
    }
    return table;
}

constexpr std::array<KeyDefinition, key_count> definitions = make_definitions();

// Linux key codes 0 to 403; every other code has no row.
constexpr std::uint32_t evdev_code_count = 404;
static_assert(detail::key_rows_shape::every_row([](const KeyRow& row) { return row.evdev_code < evdev_code_count; }),
              "a key row's evdev code lies past the lookup");

// 0 for a code without a row.
constexpr std::array<std::uint8_t, evdev_code_count> make_usage_by_code() {
    // Value-initialised to 0, which is what every code without a row returns.
    std::array<std::uint8_t, evdev_code_count> table{};
    for (const KeyRow& row : key_rows) {
        table[row.evdev_code] = static_cast<std::uint8_t>(row.usage);
    }
    return table;
}

constexpr std::array<std::uint8_t, evdev_code_count> usage_by_code = make_usage_by_code();

// The flag table is indexed by usage; the 256 entries suffice because every usage is at most 255.
constexpr std::array<bool, 256> make_row_usages() {
    std::array<bool, 256> table{};
    for (const KeyRow& row : key_rows) {
        table[row.usage] = true;
    }
    return table;
}

constexpr std::array<bool, 256> row_usages = make_row_usages();

}  // namespace

std::span<const KeyDefinition, key_count> key_table() { return definitions; }

// Out-of-range usages are false before any indexing. For example 4 gives true, 50 (a gap between
// rows) gives false, and 300 gives false through the bound.
bool is_key_table_usage(std::uint16_t usage) { return usage < row_usages.size() && row_usages[usage]; }

// KEY_A (30) gives 4; a code of 404 or more gives 0 without indexing.
std::uint16_t evdev_key_to_hid(std::uint32_t code) { return code < evdev_code_count ? usage_by_code[code] : 0; }

}  // namespace orvane::host_input
