// What decides the display list without a display server: the backend the
// environment chooses, and the merge of output records into displays.

#include "service/display_enumeration.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "tests/support/display_servers.hpp"
#include "tests/support/named_cases.hpp"

namespace tessera::setup {
namespace {

using test_support::CaseName;
using test_support::PrintTo;
using test_support::ScopedVariable;

struct BackendCase {
    const char* name;
    // Unset and set-but-empty are distinct cases here, so both fields are optional.
    std::optional<QByteArray> sdl_video_driver;  // nullopt: unset
    std::optional<QByteArray> wayland_display;   // nullopt: unset
    DisplayBackend expected;
};

constexpr auto W = DisplayBackend::wayland;
constexpr auto X = DisplayBackend::x11;

// From these cases: the first comma-separated SDL_VIDEODRIVER entry decides. Only an exact
// "wayland" gives Wayland, so "Wayland" and "offscreen" give X11. An empty first entry, whether
// from an empty value or a leading comma, leaves the choice to whether WAYLAND_DISPLAY is set,
// even to an empty value. For example, ",wayland" with WAYLAND_DISPLAY unset gives X11.
const BackendCase backend_cases[] = {
    {"nothing_set", std::nullopt, std::nullopt, X},
    {"only_wayland_display", std::nullopt, "wayland-0", W},
    {"wayland_display_set_empty", std::nullopt, "", W},
    {"driver_empty", "", std::nullopt, X},
    {"driver_empty_with_wayland_display", "", "wayland-0", W},
    {"driver_wayland", "wayland", std::nullopt, W},
    {"driver_wayland_then_x11", "wayland,x11", std::nullopt, W},
    {"driver_x11_then_wayland", "x11,wayland", "wayland-0", X},
    {"driver_capitalised", "Wayland", "wayland-0", X},
    {"driver_unknown", "offscreen", "wayland-0", X},
    {"driver_leading_comma", ",wayland", std::nullopt, X},
    {"driver_leading_comma_with_wayland_display", ",wayland", "wayland-0", W},
};

class BackendChoice : public ::testing::TestWithParam<BackendCase> {};

TEST_P(BackendChoice, FollowsTheFirstDriverThenWaylandDisplay) {
    const BackendCase& c = GetParam();
    // The pure function gets an unset driver as an empty string and only the presence of
    // WAYLAND_DISPLAY; the cases nothing_set and driver_empty show that unset and empty agree.
    EXPECT_EQ(display_backend_for(c.sdl_video_driver.value_or(""), c.wayland_display.has_value()), c.expected);

    // The same case is then checked through the real environment, so current_display_backend must
    // read both variables the way the pure function is given them.
    const ScopedVariable driver("SDL_VIDEODRIVER", c.sdl_video_driver);
    const ScopedVariable wayland("WAYLAND_DISPLAY", c.wayland_display);
    EXPECT_EQ(current_display_backend(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Environments, BackendChoice, ::testing::ValuesIn(backend_cases), CaseName());

struct MergeCase {
    const char* name;
    std::vector<OutputRecord> outputs;
    std::vector<ListedDisplay> expected;
};

OutputRecord output(const char* id, int x, int y, int width, int height) {
    // Each output's second field is its id in upper case.
    return {id, QString::fromLatin1(id).toUpper(), x, y, width, height};
}

ListedDisplay listed(const OutputRecord& record, bool primary, bool available) { return {record, primary, available}; }

const OutputRecord left = output("x11:dp-1", 0, 0, 1920, 1080);
const OutputRecord right = output("x11:dp-2", 1920, 0, 1280, 1024);

// From these cases: an output whose width or height is zero or negative is dropped, and the rest
// keep their order. Primary means x and y are both 0, so mirrored outputs are both primary. An
// empty id, or an id shared by two kept outputs, is marked unavailable; a dropped twin does not
// count against its id.
const MergeCase merge_cases[] = {
    {"nothing", {}, {}},
    {"side_by_side", {left, right}, {listed(left, true, true), listed(right, false, true)}},
    {"order_is_kept", {right, left}, {listed(right, false, true), listed(left, true, true)}},
    {"zero_or_negative_sizes_dropped",
     {output("a", 0, 0, 0, 1080), output("b", 0, 0, 1920, 0), output("c", 0, 0, -1, 5), right},
     {listed(right, false, true)}},
    {"same_id_both_unavailable",
     {left, output("x11:dp-1", 1920, 0, 800, 600)},
     {listed(left, true, false), listed(output("x11:dp-1", 1920, 0, 800, 600), false, false)}},
    {"dropped_twin_leaves_the_id_available", {left, output("x11:dp-1", 1920, 0, 0, 0)}, {listed(left, true, true)}},
    {"empty_id_unavailable", {output("", 0, 0, 640, 480)}, {listed(output("", 0, 0, 640, 480), true, false)}},
    {"mirrored_at_origin_both_primary",
     {left, output("x11:hdmi-1", 0, 0, 1920, 1080)},
     {listed(left, true, true), listed(output("x11:hdmi-1", 0, 0, 1920, 1080), true, true)}},
    {"origin_needs_both_coordinates",
     {output("a", 0, 10, 100, 100), output("b", 10, 0, 100, 100), output("c", -1920, 0, 1920, 1080)},
     {listed(output("a", 0, 10, 100, 100), false, true), listed(output("b", 10, 0, 100, 100), false, true),
      listed(output("c", -1920, 0, 1920, 1080), false, true)}},
};

class Merge : public ::testing::TestWithParam<MergeCase> {};

TEST_P(Merge, KeepsOutputsWithAnAreaAndMarksPrimaryAndAvailable) {
    EXPECT_EQ(merge_outputs(GetParam().outputs), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Outputs, Merge, ::testing::ValuesIn(merge_cases), CaseName());

}  // namespace
}  // namespace tessera::setup
