#include "host_input/keyboard/key_table.hpp"

namespace orvane::host_input {

namespace {

constexpr std::array<KeyDefinition, key_count> rows{{
    {4, 0x0061, "A"},
    {5, 0x0062, "B"},
    {6, 0x0063, "C"},
    {7, 0x0064, "D"},
    {8, 0x0065, "E"},
    {9, 0x0066, "F"},
    {10, 0x0067, "G"},
    {11, 0x0068, "H"},
    {12, 0x0069, "I"},
    {13, 0x006a, "J"},
    {14, 0x006b, "K"},
    {15, 0x006c, "L"},
    {16, 0x006d, "M"},
    {17, 0x006e, "N"},
    {18, 0x006f, "O"},
    {19, 0x0070, "P"},
    {20, 0x0071, "Q"},
    {21, 0x0072, "R"},
    {22, 0x0073, "S"},
    {23, 0x0074, "T"},
    {24, 0x0075, "U"},
    {25, 0x0076, "V"},
    {26, 0x0077, "W"},
    {27, 0x0078, "X"},
    {28, 0x0079, "Y"},
    {29, 0x007a, "Z"},
    {30, 0x0031, "Digit1"},
    {31, 0x0032, "Digit2"},
    {32, 0x0033, "Digit3"},
    {33, 0x0034, "Digit4"},
    {34, 0x0035, "Digit5"},
    {35, 0x0036, "Digit6"},
    {36, 0x0037, "Digit7"},
    {37, 0x0038, "Digit8"},
    {38, 0x0039, "Digit9"},
    {39, 0x0030, "Digit0"},
    {40, 0xff0d, "Return"},
    {41, 0xff1b, "Escape"},
    {42, 0xff08, "Backspace"},
    {43, 0xff09, "Tab"},
    {44, 0x0020, "Space"},
    {45, 0x002d, "Minus"},
    {46, 0x003d, "Equal"},
    {47, 0x005b, "LeftBracket"},
    {48, 0x005d, "RightBracket"},
    {49, 0x005c, "Backslash"},
    {51, 0x003b, "Semicolon"},
    {52, 0x0027, "Quote"},
    {53, 0x0060, "Grave"},
    {54, 0x002c, "Comma"},
    {55, 0x002e, "Period"},
    {56, 0x002f, "Slash"},
    {58, 0xffbe, "F1"},
    {59, 0xffbf, "F2"},
    {60, 0xffc0, "F3"},
    {61, 0xffc1, "F4"},
    {62, 0xffc2, "F5"},
    {63, 0xffc3, "F6"},
    {64, 0xffc4, "F7"},
    {65, 0xffc5, "F8"},
    {66, 0xffc6, "F9"},
    {67, 0xffc7, "F10"},
    {68, 0xffc8, "F11"},
    {69, 0xffc9, "F12"},
    {73, 0xff63, "Insert"},
    {74, 0xff50, "Home"},
    {75, 0xff55, "PageUp"},
    {76, 0xffff, "Delete"},
    {77, 0xff57, "End"},
    {78, 0xff56, "PageDown"},
    {79, 0xff53, "Right"},
    {80, 0xff51, "Left"},
    {81, 0xff54, "Down"},
    {82, 0xff52, "Up"},
    {84, 0xffaf, "NumpadDivide"},
    {85, 0xffaa, "NumpadMultiply"},
    {86, 0xffad, "NumpadMinus"},
    {87, 0xffab, "NumpadPlus"},
    {88, 0xff8d, "NumpadEnter"},
    {89, 0xffb1, "Numpad1"},
    {90, 0xffb2, "Numpad2"},
    {91, 0xffb3, "Numpad3"},
    {92, 0xffb4, "Numpad4"},
    {93, 0xffb5, "Numpad5"},
    {94, 0xffb6, "Numpad6"},
    {95, 0xffb7, "Numpad7"},
    {96, 0xffb8, "Numpad8"},
    {97, 0xffb9, "Numpad9"},
    {98, 0xffb0, "Numpad0"},
    {99, 0xffae, "NumpadDecimal"},
    {224, 0xffe3, "LeftControl"},
    {225, 0xffe1, "LeftShift"},
    {226, 0xffe9, "LeftAlt"},
    {228, 0xffe4, "RightControl"},
    {229, 0xffe2, "RightShift"},
    {230, 0xffea, "RightAlt"},
}};

struct CodeUsage {
    std::uint16_t code;
    std::uint16_t usage;
};

// The Linux key code of every row; other codes have no row.
constexpr CodeUsage code_usages[] = {
    {30, 4},  // A
    {48, 5},  // B
    {46, 6},  // C
    {32, 7},  // D
    {18, 8},  // E
    {33, 9},  // F
    {34, 10},  // G
    {35, 11},  // H
    {23, 12},  // I
    {36, 13},  // J
    {37, 14},  // K
    {38, 15},  // L
    {50, 16},  // M
    {49, 17},  // N
    {24, 18},  // O
    {25, 19},  // P
    {16, 20},  // Q
    {19, 21},  // R
    {31, 22},  // S
    {20, 23},  // T
    {22, 24},  // U
    {47, 25},  // V
    {17, 26},  // W
    {45, 27},  // X
    {21, 28},  // Y
    {44, 29},  // Z
    {2, 30},  // Digit1
    {3, 31},  // Digit2
    {4, 32},  // Digit3
    {5, 33},  // Digit4
    {6, 34},  // Digit5
    {7, 35},  // Digit6
    {8, 36},  // Digit7
    {9, 37},  // Digit8
    {10, 38},  // Digit9
    {11, 39},  // Digit0
    {28, 40},  // Return
    {1, 41},  // Escape
    {14, 42},  // Backspace
    {15, 43},  // Tab
    {57, 44},  // Space
    {12, 45},  // Minus
    {13, 46},  // Equal
    {26, 47},  // LeftBracket
    {27, 48},  // RightBracket
    {43, 49},  // Backslash
    {39, 51},  // Semicolon
    {40, 52},  // Quote
    {41, 53},  // Grave
    {51, 54},  // Comma
    {52, 55},  // Period
    {53, 56},  // Slash
    {59, 58},  // F1
    {60, 59},  // F2
    {61, 60},  // F3
    {62, 61},  // F4
    {63, 62},  // F5
    {64, 63},  // F6
    {65, 64},  // F7
    {66, 65},  // F8
    {67, 66},  // F9
    {68, 67},  // F10
    {87, 68},  // F11
    {88, 69},  // F12
    {110, 73},  // Insert
    {102, 74},  // Home
    {104, 75},  // PageUp
    {111, 76},  // Delete
    {107, 77},  // End
    {109, 78},  // PageDown
    {106, 79},  // Right
    {105, 80},  // Left
    {108, 81},  // Down
    {103, 82},  // Up
    {98, 84},  // NumpadDivide
    {55, 85},  // NumpadMultiply
    {74, 86},  // NumpadMinus
    {78, 87},  // NumpadPlus
    {96, 88},  // NumpadEnter
    {79, 89},  // Numpad1
    {80, 90},  // Numpad2
    {81, 91},  // Numpad3
    {75, 92},  // Numpad4
    {76, 93},  // Numpad5
    {77, 94},  // Numpad6
    {71, 95},  // Numpad7
    {72, 96},  // Numpad8
    {73, 97},  // Numpad9
    {82, 98},  // Numpad0
    {83, 99},  // NumpadDecimal
    {29, 224},  // LeftControl
    {42, 225},  // LeftShift
    {56, 226},  // LeftAlt
    {97, 228},  // RightControl
    {54, 229},  // RightShift
    {100, 230},  // RightAlt
};

constexpr std::uint32_t evdev_code_count = 404;

constexpr std::array<std::uint8_t, evdev_code_count> make_usage_by_code() {
    std::array<std::uint8_t, evdev_code_count> table{};
    for (const CodeUsage& pair : code_usages) {
        table[pair.code] = static_cast<std::uint8_t>(pair.usage);
    }
    return table;
}

constexpr std::array<std::uint8_t, evdev_code_count> usage_by_code = make_usage_by_code();

constexpr std::array<bool, 256> make_row_usages() {
    std::array<bool, 256> table{};
    for (const KeyDefinition& row : rows) {
        table[row.usage] = true;
    }
    return table;
}

constexpr std::array<bool, 256> row_usages = make_row_usages();

}  // namespace

std::span<const KeyDefinition, key_count> key_table() { return rows; }

bool is_key_table_usage(std::uint16_t usage) { return usage < row_usages.size() && row_usages[usage]; }

std::uint16_t evdev_key_to_hid(std::uint32_t code) {
    if (code >= evdev_code_count) {
        return 0;
    }
    const std::uint16_t usage = usage_by_code[code];
    return is_key_table_usage(usage) ? usage : 0;
}

}  // namespace orvane::host_input
