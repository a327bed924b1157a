/*
 * Checks backend_text's label for each pair of open sources: evdev alone gives "evdev", both give
 * "evdev+xinput2", and X11 alone or neither gives "xinput2", so the label is never empty.
 */
#include "host_input/linux/backend_text.hpp"

#include <gtest/gtest.h>

#include "tests/support/named_cases.hpp"

namespace orvane::host_input::detail {
namespace {

using tessera::test_support::PrintTo;

struct Case {
    const char* name;
    bool evdev;
    bool x11;
    const char* text;
};

class BackendText : public testing::TestWithParam<Case> {};

TEST_P(BackendText, NamesTheSourcesThatSupplyDevices) {
    EXPECT_EQ(backend_text(GetParam().evdev, GetParam().x11), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Sources, BackendText,
                         testing::Values(Case{"nothing_open", false, false, "xinput2"},
                                         Case{"x11_only", false, true, "xinput2"},
                                         Case{"evdev_only", true, false, "evdev"},
                                         Case{"both", true, true, "evdev+xinput2"}),
                         tessera::test_support::CaseName());

}  // namespace
}  // namespace orvane::host_input::detail
