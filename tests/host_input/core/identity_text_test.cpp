#include "host_input/core/identity_text.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "host_input/core/require.hpp"
#include "tests/support/error_of.hpp"

namespace orvane::host_input {
namespace {

using tessera::test_support::error_of;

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

TEST(Require, ThrowsItsMessageAsAnInvalidArgumentOnlyWhenFalse) {
    EXPECT_EQ(error_of([] { require(true, "unused"); }), "");
    EXPECT_THROW(require(false, "Invalid device kind"), std::invalid_argument);
    EXPECT_EQ(error_of([] { require(false, "Invalid device kind"); }), "Invalid device kind");
}

}  // namespace
}  // namespace orvane::host_input
