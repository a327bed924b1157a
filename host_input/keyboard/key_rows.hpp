/*
 * A compile-time table of the keyboard's keys, with checks that run as it compiles. Each KeyRow
 * ties one usage to its Linux key code, X11 keysym, XKB key name and label. The checks in
 * key_rows_shape are constexpr functions run by static_assert, so a duplicate, misordered or
 * out-of-range row stops the build. The lookups in key_table.cpp and the X11 key maps are built
 * from these rows and rely on the checks. The usages skip values, for example 49 is followed by 51
 * and 99 by 224, so a row's index is not its usage minus 4.
 */
#pragma once
// The 96 keys, one row each, with every code the keyboard provider knows a
// key by. The key table, the evdev lookup and the X11 key names are all drawn
// from these rows; only the keyboard library's own sources read them.

#include "host_input/keyboard/key_table.hpp"

// Both headers only define codes: nothing to link.
#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace orvane::host_input::detail {

// One key. Every column except usage must be unique across the rows, and the key table copies
// usage, keysym and label in row order.
struct KeyRow {
    // Never 0, at most 255 and strictly ascending from row to row; key_table.cpp indexes a
    // 256-entry array with it and stores it in a byte.
    std::uint16_t usage;  // USB HID Keyboard/Keypad page
    // Unique across the rows, so the code-to-usage lookup gives each code at most one usage;
    // key_table.cpp also requires it below 404.
    std::uint16_t evdev_code;
    // Nonzero and unique across the rows.
    std::uint32_t keysym;  // lower case for letters
    // The XKB name of the key's usual place, so that a key keeps its QWERTY
    // position on any layout. XKB names have at most four characters.
    std::string_view xkb_key_name;
    // Unique across the rows; it becomes KeyDefinition::name.
    std::string_view label;
};

// In ascending usage order, which is the key table's order.
inline constexpr KeyRow key_rows[] = {
    {4, KEY_A, XKB_KEY_a, "AC01", "A"},
    {5, KEY_B, XKB_KEY_b, "AB05", "B"},
    {6, KEY_C, XKB_KEY_c, "AB03", "C"},
    {7, KEY_D, XKB_KEY_d, "AC03", "D"},
    {8, KEY_E, XKB_KEY_e, "AD03", "E"},
    {9, KEY_F, XKB_KEY_f, "AC04", "F"},
    {10, KEY_G, XKB_KEY_g, "AC05", "G"},
    {11, KEY_H, XKB_KEY_h, "AC06", "H"},
    {12, KEY_I, XKB_KEY_i, "AD08", "I"},
    {13, KEY_J, XKB_KEY_j, "AC07", "J"},
    {14, KEY_K, XKB_KEY_k, "AC08", "K"},
    {15, KEY_L, XKB_KEY_l, "AC09", "L"},
    {16, KEY_M, XKB_KEY_m, "AB07", "M"},
    {17, KEY_N, XKB_KEY_n, "AB06", "N"},
    {18, KEY_O, XKB_KEY_o, "AD09", "O"},
    {19, KEY_P, XKB_KEY_p, "AD10", "P"},
    {20, KEY_Q, XKB_KEY_q, "AD01", "Q"},
    {21, KEY_R, XKB_KEY_r, "AD04", "R"},
    {22, KEY_S, XKB_KEY_s, "AC02", "S"},
    {23, KEY_T, XKB_KEY_t, "AD05", "T"},
    {24, KEY_U, XKB_KEY_u, "AD07", "U"},
    {25, KEY_V, XKB_KEY_v, "AB04", "V"},
    {26, KEY_W, XKB_KEY_w, "AD02", "W"},
    {27, KEY_X, XKB_KEY_x, "AB02", "X"},
    {28, KEY_Y, XKB_KEY_y, "AD06", "Y"},
    {29, KEY_Z, XKB_KEY_z, "AB01", "Z"},
    {30, KEY_1, XKB_KEY_1, "AE01", "Digit1"},
    {31, KEY_2, XKB_KEY_2, "AE02", "Digit2"},
    {32, KEY_3, XKB_KEY_3, "AE03", "Digit3"},
    {33, KEY_4, XKB_KEY_4, "AE04", "Digit4"},
    {34, KEY_5, XKB_KEY_5, "AE05", "Digit5"},
    {35, KEY_6, XKB_KEY_6, "AE06", "Digit6"},
    {36, KEY_7, XKB_KEY_7, "AE07", "Digit7"},
    {37, KEY_8, XKB_KEY_8, "AE08", "Digit8"},
    {38, KEY_9, XKB_KEY_9, "AE09", "Digit9"},
    {39, KEY_0, XKB_KEY_0, "AE10", "Digit0"},
    {40, KEY_ENTER, XKB_KEY_Return, "RTRN", "Return"},
    {41, KEY_ESC, XKB_KEY_Escape, "ESC", "Escape"},
    {42, KEY_BACKSPACE, XKB_KEY_BackSpace, "BKSP", "Backspace"},
    {43, KEY_TAB, XKB_KEY_Tab, "TAB", "Tab"},
    {44, KEY_SPACE, XKB_KEY_space, "SPCE", "Space"},
    {45, KEY_MINUS, XKB_KEY_minus, "AE11", "Minus"},
    {46, KEY_EQUAL, XKB_KEY_equal, "AE12", "Equal"},
    {47, KEY_LEFTBRACE, XKB_KEY_bracketleft, "AD11", "LeftBracket"},
    {48, KEY_RIGHTBRACE, XKB_KEY_bracketright, "AD12", "RightBracket"},
    {49, KEY_BACKSLASH, XKB_KEY_backslash, "BKSL", "Backslash"},
    {51, KEY_SEMICOLON, XKB_KEY_semicolon, "AC10", "Semicolon"},
    {52, KEY_APOSTROPHE, XKB_KEY_apostrophe, "AC11", "Quote"},
    {53, KEY_GRAVE, XKB_KEY_grave, "TLDE", "Grave"},
    {54, KEY_COMMA, XKB_KEY_comma, "AB08", "Comma"},
    {55, KEY_DOT, XKB_KEY_period, "AB09", "Period"},
    {56, KEY_SLASH, XKB_KEY_slash, "AB10", "Slash"},
    {58, KEY_F1, XKB_KEY_F1, "FK01", "F1"},
    {59, KEY_F2, XKB_KEY_F2, "FK02", "F2"},
    {60, KEY_F3, XKB_KEY_F3, "FK03", "F3"},
    {61, KEY_F4, XKB_KEY_F4, "FK04", "F4"},
    {62, KEY_F5, XKB_KEY_F5, "FK05", "F5"},
    {63, KEY_F6, XKB_KEY_F6, "FK06", "F6"},
    {64, KEY_F7, XKB_KEY_F7, "FK07", "F7"},
    {65, KEY_F8, XKB_KEY_F8, "FK08", "F8"},
    {66, KEY_F9, XKB_KEY_F9, "FK09", "F9"},
    {67, KEY_F10, XKB_KEY_F10, "FK10", "F10"},
    {68, KEY_F11, XKB_KEY_F11, "FK11", "F11"},
    {69, KEY_F12, XKB_KEY_F12, "FK12", "F12"},
    {73, KEY_INSERT, XKB_KEY_Insert, "INS", "Insert"},
    {74, KEY_HOME, XKB_KEY_Home, "HOME", "Home"},
    {75, KEY_PAGEUP, XKB_KEY_Page_Up, "PGUP", "PageUp"},
    {76, KEY_DELETE, XKB_KEY_Delete, "DELE", "Delete"},
    {77, KEY_END, XKB_KEY_End, "END", "End"},
    {78, KEY_PAGEDOWN, XKB_KEY_Page_Down, "PGDN", "PageDown"},
    {79, KEY_RIGHT, XKB_KEY_Right, "RGHT", "Right"},
    {80, KEY_LEFT, XKB_KEY_Left, "LEFT", "Left"},
    {81, KEY_DOWN, XKB_KEY_Down, "DOWN", "Down"},
    {82, KEY_UP, XKB_KEY_Up, "UP", "Up"},
    {84, KEY_KPSLASH, XKB_KEY_KP_Divide, "KPDV", "NumpadDivide"},
    {85, KEY_KPASTERISK, XKB_KEY_KP_Multiply, "KPMU", "NumpadMultiply"},
    {86, KEY_KPMINUS, XKB_KEY_KP_Subtract, "KPSU", "NumpadMinus"},
    {87, KEY_KPPLUS, XKB_KEY_KP_Add, "KPAD", "NumpadPlus"},
    {88, KEY_KPENTER, XKB_KEY_KP_Enter, "KPEN", "NumpadEnter"},
    {89, KEY_KP1, XKB_KEY_KP_1, "KP1", "Numpad1"},
    {90, KEY_KP2, XKB_KEY_KP_2, "KP2", "Numpad2"},
    {91, KEY_KP3, XKB_KEY_KP_3, "KP3", "Numpad3"},
    {92, KEY_KP4, XKB_KEY_KP_4, "KP4", "Numpad4"},
    {93, KEY_KP5, XKB_KEY_KP_5, "KP5", "Numpad5"},
    {94, KEY_KP6, XKB_KEY_KP_6, "KP6", "Numpad6"},
    {95, KEY_KP7, XKB_KEY_KP_7, "KP7", "Numpad7"},
    {96, KEY_KP8, XKB_KEY_KP_8, "KP8", "Numpad8"},
    {97, KEY_KP9, XKB_KEY_KP_9, "KP9", "Numpad9"},
    {98, KEY_KP0, XKB_KEY_KP_0, "KP0", "Numpad0"},
    {99, KEY_KPDOT, XKB_KEY_KP_Decimal, "KPDL", "NumpadDecimal"},
    {224, KEY_LEFTCTRL, XKB_KEY_Control_L, "LCTL", "LeftControl"},
    {225, KEY_LEFTSHIFT, XKB_KEY_Shift_L, "LFSH", "LeftShift"},
    {226, KEY_LEFTALT, XKB_KEY_Alt_L, "LALT", "LeftAlt"},
    {228, KEY_RIGHTCTRL, XKB_KEY_Control_R, "RCTL", "RightControl"},
    {229, KEY_RIGHTSHIFT, XKB_KEY_Shift_R, "RTSH", "RightShift"},
    {230, KEY_RIGHTALT, XKB_KEY_Alt_R, "RALT", "RightAlt"},
};

// What the lookups built from the rows take for granted, checked as the
// rows are compiled.
namespace key_rows_shape {

// The pointer to member lets one loop check any column: it compares every pair of rows and returns
// false at the first equal pair.
template <class Column>
constexpr bool distinct(Column KeyRow::*column) {
    for (std::size_t i = 0; i < std::size(key_rows); ++i) {
        // j < i compares each unordered pair once, 96 × 95 / 2 = 4560 comparisons in all.
        for (std::size_t j = 0; j < i; ++j) {
            if (key_rows[i].*column == key_rows[j].*column) {
                return false;
            }
        }
    }
    // No pair matched; a table with zero or one row is always distinct.
    return true;
}

// Requires strictly increasing usages, so a repeated usage also fails. For example 49 then 51
// passes, but 51 then 51 fails on >=.
constexpr bool usages_ascending() {
    for (std::size_t i = 1; i < std::size(key_rows); ++i) {
        if (key_rows[i - 1].usage >= key_rows[i].usage) {
            return false;
        }
    }
    // A table of zero or one row passes.
    return true;
}

// Takes a plain function pointer, so every predicate passed here must be a lambda with no
// captures.
constexpr bool every_row(bool (*holds)(const KeyRow&)) {
    for (const KeyRow& row : key_rows) {
        if (!holds(row)) {
            return false;
        }
    }
    // True only when the predicate held for every row.
    return true;
}

// Ties the row count to key_count, so make_definitions fills every slot of its std::array.
static_assert(std::size(key_rows) == key_count, "the keyboard reports exactly key_count keys");
// The key table's ascending order is simply the row order, so this check is what makes it true.
static_assert(usages_ascending(), "key rows must be in ascending usage order");
// Usage 0 means no key, and the X11 tables hold a usage in a byte.
static_assert(every_row([](const KeyRow& row) { return row.usage != 0 && row.usage <= 0xff; }),
              "a key's usage must lie within 1 to 255");
// Without this, make_usage_by_code would let the later row overwrite the earlier one's usage
// without any error.
static_assert(distinct(&KeyRow::evdev_code), "two key rows share an evdev code");
// Keysym 0 is no symbol and is never looked up.
static_assert(every_row([](const KeyRow& row) { return row.keysym != 0; }), "a key row lacks its keysym");
// Distinct keysyms keep any lookup by keysym down to a single row.
static_assert(distinct(&KeyRow::keysym), "two key rows share a keysym");
// An empty name is rejected along with one longer than four characters.
static_assert(every_row([](const KeyRow& row) { return !row.xkb_key_name.empty() && row.xkb_key_name.size() <= 4; }),
              "an XKB key name has one to four characters");
// A shared name would give two keys the same position.
static_assert(distinct(&KeyRow::xkb_key_name), "two key rows share an XKB key name");
// A shared label would give two keys the same name in the key table.
static_assert(distinct(&KeyRow::label), "two key rows share a label");

}  // namespace key_rows_shape

}  // namespace orvane::host_input::detail
