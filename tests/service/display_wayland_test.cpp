// Wayland outputs read from real compositors: sway headless offers wl_output
// version 4 with names and descriptions, weston only version 3.

#include "service/display_enumeration.hpp"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QTemporaryDir>

#include <vector>

#include "tests/support/display_servers.hpp"

namespace tessera::setup {
namespace {

using test_support::ScopedVariable;
using test_support::WaylandCompositor;

class Compositor : public ::testing::Test {
protected:
    test_support::DisplayEnvironment environment;
};

TEST_F(Compositor, SwayListsBothHeadlessOutputsByNameWithDescriptionAndSize) {
    ASSERT_NE(environment.start(WaylandCompositor::Kind::sway), nullptr);
    // wlroots numbers the descriptions the other way round from the names,
    // and puts every headless output at 0, 0.
    const OutputRecord first{"wayland:HEADLESS-1", "Headless output 2", 0, 0, 1280, 720};
    const OutputRecord second{"wayland:HEADLESS-2", "Headless output 1", 0, 0, 1280, 720};
    EXPECT_EQ(enumerate_wayland_outputs(), (std::vector<OutputRecord>{first, second}));
    EXPECT_EQ(collect_displays(DisplayBackend::wayland),
              (std::vector<ListedDisplay>{{first, true, true}, {second, true, true}}));
}

TEST_F(Compositor, WestonOffersOnlyVersionThreeAndListsNothing) {
    ASSERT_NE(environment.start(WaylandCompositor::Kind::weston), nullptr);
    EXPECT_EQ(enumerate_wayland_outputs(), std::vector<OutputRecord>{});
}

TEST(WaylandOutputs, NoCompositorAtWaylandDisplayListsNothing) {
    const test_support::DisplayEnvironment environment;
    const QTemporaryDir empty;
    const ScopedVariable socket("WAYLAND_DISPLAY", QFile::encodeName(empty.filePath("wayland-0")));
    EXPECT_EQ(enumerate_wayland_outputs(), std::vector<OutputRecord>{});
    EXPECT_EQ(displays_json(), QJsonArray{});
}

}  // namespace
}  // namespace tessera::setup
