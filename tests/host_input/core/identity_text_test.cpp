/*
 * Checks the text rules for identity names and device-supplied text, and that require throws only
 * on a false condition. Each table row runs one input through both predicates, so their limits sit
 * side by side: names take up to 64 bytes of a restricted alphabet, while printable text with a
 * limit of 8 takes any non-control byte, UTF-8 included.
 */
#include "host_input/core/identity_text.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>

#include "host_input/core/element.hpp"
#include "host_input/core/require.hpp"
#include "tests/support/error_of.hpp"

namespace orvane::host_input {
namespace {

using tessera::test_support::error_of;

// One input with the expected answer from is_identity_name and from is_printable_text with an
// 8-byte limit.
struct TextCase {
    std::string text;
    bool identity_name;
    bool printable_within_8;
};

TEST(IdentityText, NamesTakeSixtyFourOfTheirAlphabetAndTextAnyNonControlByte) {
    const TextCase cases[] = {
        {"", false, false},
        {"sdl3", true, true},
        {"a_b-c.9", true, true},
        {std::string(64, 'x'), true, false},
        {std::string(65, 'x'), false, false},
        {"Pad", false, true},
        {"a b", false, true},
        {"a/b", false, true},
        {"\xC3\xA9", false, true},
        {std::string(8, '~'), false, true},
        {std::string(9, '~'), false, false},
        {"tab\t", false, false},
        {"del\x7F", false, false},
        {std::string("nul\0", 4), false, false},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(is_identity_name(c.text), c.identity_name);
        EXPECT_EQ(is_printable_text(c.text, 8), c.printable_within_8);
    }
}

TEST(IdentityText, DeviceTextLosesControlBytesAndIsCutAtACharacterBoundary) {
    // Control bytes, NUL included, each become one space, and the 8-byte cut backs off to a whole
    // UTF-8 character: "1234567" plus the two-byte é would need 9 bytes, so the é is dropped,
    // leaving 7.
    const std::pair<std::string, std::string> cases[] = {
        {"Mouse", "Mouse"},
        {"Pad\t\n\x7F", "Pad   "},
        {std::string("a\0b", 3), "a b"},
        {"12345678", "12345678"},
        {"123456789", "12345678"},
        {"123456\xC3\xA9", "123456\xC3\xA9"},
        {"1234567\xC3\xA9", "1234567"},
        {"12345\xE2\x82\xAC!", "12345\xE2\x82\xAC"},
        {"123456\xE2\x82\xAC", "123456"},
        {"", ""},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        const std::string printable = printable_device_text(text, 8);
        EXPECT_EQ(printable, expected);
        // Each non-empty result must pass the printable check it was cut for; only the empty input
        // yields empty text, which fails it.
        EXPECT_EQ(is_printable_text(printable, 8), !expected.empty());
    }
}

TEST(IdentityText, DeviceNameFallsBackOnlyWhenNothingIsLeft) {
    EXPECT_EQ(printable_device_name("", "Unnamed"), "Unnamed");
    EXPECT_EQ(printable_device_name("Pad\n", "Unnamed"), "Pad ");
    EXPECT_EQ(printable_device_name("\x01", "Unnamed"), " ") << "a control byte still leaves a space";
    const std::string name = printable_device_name(std::string(300, 'n'), "Unnamed");
    EXPECT_EQ(name, std::string(max_device_name_bytes, 'n'));
}

TEST(Require, ThrowsItsMessageAsAnInvalidArgumentOnlyWhenFalse) {
    EXPECT_EQ(error_of([] { require(true, "unused"); }), "");
    EXPECT_THROW(require(false, "Invalid device kind"), std::invalid_argument);
    EXPECT_EQ(error_of([] { require(false, "Invalid device kind"); }), "Invalid device kind");
}

}  // namespace
}  // namespace orvane::host_input
