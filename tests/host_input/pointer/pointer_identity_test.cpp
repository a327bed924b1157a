#include "host_input/pointer/pointer_identity.hpp"

#include "tests/host_input/pointer/pointer_expectations.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace orvane::host_input::pointer {
namespace {

class SysfsLine : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("pointer-sysfs-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_ / "id");
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    void write(const std::string& attribute, const std::string& text) {
        std::ofstream(dir_ / attribute) << text;
    }

    std::filesystem::path dir_;
};

TEST_F(SysfsLine, IsTheFirstLineOfAtMost256Characters) {
    write("id/vendor", "046d\nignored\n");
    write("exact", std::string(256, 'a') + "\n");
    write("long", std::string(257, 'a') + "\n");
    EXPECT_EQ(read_sysfs_line(dir_, "id/vendor"), "046d");
    EXPECT_EQ(read_sysfs_line(dir_, "exact"), std::string(256, 'a'));
    EXPECT_EQ(read_sysfs_line(dir_, "long"), "");
    EXPECT_EQ(read_sysfs_line(dir_, "absent"), "");
}

struct X11KeyCase {
    const char* name;
    const char* node;
};

class PointerKeyOutsideEventNodes : public ::testing::TestWithParam<X11KeyCase> {};

TEST_P(PointerKeyOutsideEventNodes, IsTheX11NameKey) {
    EXPECT_EQ(linux_device_key(GetParam().node, "Pen Tablet"), "x11:Pen Tablet");
}

INSTANTIATE_TEST_SUITE_P(Cases, PointerKeyOutsideEventNodes,
                         ::testing::Values(X11KeyCase{"NoNode", ""},
                                           X11KeyCase{"OtherDirectory", "/dev/event3"},
                                           X11KeyCase{"NestedDirectory", "/dev/input/by-id/event3"},
                                           X11KeyCase{"EventWithoutDigits", "/dev/input/event"},
                                           X11KeyCase{"EventWithTrailingText", "/dev/input/event3a"},
                                           X11KeyCase{"MouseNode", "/dev/input/mouse0"}),
                         CaseName{});

}  // namespace
}  // namespace orvane::host_input::pointer
