#include "host_input/sdl/sdl_device_description.hpp"

#include "host_input/sdl/sdl_compat.hpp"
#include "host_input/sdl/sdl_elements.hpp"
#include "sdl_expectations.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace orvane::host_input {
namespace {

using testing_sdl::el;
using testing_sdl::expect_descriptor;

std::vector<Element> elements_of(const std::vector<ElementSample>& samples) {
    std::vector<Element> elements;
    for (const ElementSample& sample : samples) {
        elements.push_back(sample.element);
    }
    return elements;
}

// Each element has one initial sample, in element order.
void expect_initial(const SdlDeviceDescription& d, const std::vector<ElementSample>& expected) {
    ASSERT_EQ(d.initial.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(d.initial[i].element, expected[i].element) << i;
        EXPECT_EQ(d.initial[i].value, expected[i].value) << i;
    }
}

SdlDeviceCapabilities standard_gamepad() {
    SdlDeviceCapabilities pad;
    pad.gamepad = true;
    pad.guid = "030000005e0400008e02000010010000";
    pad.name = "Pad";
    pad.gamepad_type = SDL_GAMEPAD_TYPE_XBOX360;
    pad.vendor = 0x045e;
    pad.product = 0x028e;
    pad.rumble = true;
    for (int b = 0; b < 15; ++b) {
        pad.buttons.push_back({b, b == 3});
    }
    const Sint16 axes[] = {-32768, -16384, 0, 32767, 0, 16384};
    for (int a = 0; a < 6; ++a) {
        pad.axes.push_back({a, axes[a]});
    }
    return pad;
}

TEST(SdlDeviceDescription, GamepadListsItsMappedButtonsThenAxesWithTheirCurrentState) {
    const SdlDeviceDescription d = describe_sdl_device(standard_gamepad());

    std::vector<ElementSample> expected;
    for (int b = 0; b < 15; ++b) {
        expected.push_back({el(ElementKind::button, b), b == 3 ? 1.0f : 0.0f});
    }
    const float axes[] = {-1.0f, -0.5f, 0.0f, 1.0f, 0.0f, 16384.0f / 32767.0f};
    for (int a = 0; a < 6; ++a) {
        expected.push_back({el(ElementKind::axis, a), axes[a]});
    }
    expect_descriptor(d.descriptor, {.backend = "sdl3",
                                     .key = "guid:030000005e0400008e02000010010000",
                                     .name = "Pad",
                                     .kind = DeviceKind::gamepad,
                                     .elements = elements_of(expected),
                                     .rumble = true,
                                     .reported_type = "xbox360",
                                     .vendor = 0x045e,
                                     .product = 0x028e});
    expect_initial(d, expected);
    EXPECT_NO_THROW(d.descriptor.validate());
}

TEST(SdlDeviceDescription, JoystickListsButtonsAxesHatDirectionsAndBallMotions) {
    SdlDeviceCapabilities stick;
    stick.guid = "ff000000000000000000000000000000";
    stick.name = "Stick";
    stick.gamepad_type = SDL_GAMEPAD_TYPE_PS4;  // not a gamepad: ignored
    stick.buttons = {{0, false}, {1, true}, {2, false}, {3, false}};
    stick.axes = {{0, 32767}, {1, -32768}};
    stick.hats = {SDL_HAT_RIGHTUP};
    stick.balls = 1;

    const SdlDeviceDescription d = describe_sdl_device(stick);

    const std::vector<ElementSample> expected = {
        {el(ElementKind::button, 0), 0.0f},  {el(ElementKind::button, 1), 1.0f}, {el(ElementKind::button, 2), 0.0f},
        {el(ElementKind::button, 3), 0.0f},  {el(ElementKind::axis, 0), 1.0f},   {el(ElementKind::axis, 1), -1.0f},
        {el(ElementKind::hat, 0), 1.0f},     {el(ElementKind::hat, 1), 1.0f},    {el(ElementKind::hat, 2), 0.0f},
        {el(ElementKind::hat, 3), 0.0f},     {el(ElementKind::relative, 0), 0.0f}, {el(ElementKind::relative, 1), 0.0f},
    };
    expect_descriptor(d.descriptor, {.backend = "sdl3",
                                     .key = "guid:ff000000000000000000000000000000",
                                     .name = "Stick",
                                     .kind = DeviceKind::joystick,
                                     .elements = elements_of(expected),
                                     .reported_type = ""});
    expect_initial(d, expected);
    EXPECT_NO_THROW(d.descriptor.validate());
}

TEST(SdlDeviceDescription, KeyAndNameFollowWhatSdlReports) {
    struct Case {
        std::string serial;
        std::optional<std::string> name;
        std::string key;
        std::string shown_name;
    };
    const Case cases[] = {
        {"", "Wheel", "guid:0300aa", "Wheel"},
        {"A1", "Wheel", "guid:0300aa|serial:A1", "Wheel"},
        {"A1", std::nullopt, "guid:0300aa|serial:A1", "Unnamed controller"},
        {"", "", "guid:0300aa", "Unnamed controller"},
    };
    for (const Case& c : cases) {
        SdlDeviceCapabilities stick;
        stick.guid = "0300aa";
        stick.serial = c.serial;
        stick.name = c.name;
        stick.buttons = {{0, false}};
        const SdlDeviceDescription d = describe_sdl_device(stick);
        EXPECT_EQ(d.descriptor.key, c.key);
        EXPECT_EQ(d.descriptor.name, c.shown_name);
    }
}

TEST(SdlDeviceDescription, ReportedTypeNamesEachGamepadType) {
    const std::pair<int, const char*> cases[] = {
        {0, "standard"},    {1, "standard"},   {2, "xbox360"},     {3, "xboxone"},
        {4, "ps3"},         {5, "ps4"},        {6, "ps5"},         {7, "switchpro"},
        {8, "joyconleft"},  {9, "joyconright"}, {10, "joyconpair"}, {11, "gamecube"},
        {12, "standard"},   {-1, "standard"},
    };
    for (const auto& [type, name] : cases) {
        EXPECT_EQ(sdl_reported_type(type), name) << type;
    }
}

TEST(SdlDeviceDescription, RefusesAnElementIndexBeyond8191) {
    SdlDeviceCapabilities stick;
    stick.hats.assign(2048, 0);
    EXPECT_EQ(describe_sdl_device(stick).descriptor.elements.size(), 8192u);

    stick.hats.push_back(0);
    try {
        describe_sdl_device(stick);
        FAIL() << "2049 hats described";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "SDL element capacity exceeded");
    }

    SdlDeviceCapabilities many_buttons;
    for (int b = 0; b <= 8192; ++b) {
        many_buttons.buttons.push_back({b, false});
    }
    EXPECT_THROW(describe_sdl_device(many_buttons), std::runtime_error);
}

TEST(SdlDeviceDescription, DeviceWithoutControlsHasNoElements) {
    SdlDeviceCapabilities empty;
    empty.guid = "00";
    EXPECT_TRUE(describe_sdl_device(empty).descriptor.elements.empty());
}

TEST(SdlAxis, NormalisesBothEndsOfSdlRangeToOne) {
    const std::pair<Sint16, float> cases[] = {
        {-32768, -1.0f}, {-16384, -0.5f}, {0, 0.0f}, {32767, 1.0f}, {1, 1.0f / 32767.0f}, {-1, -1.0f / 32768.0f},
    };
    for (const auto& [raw, value] : cases) {
        EXPECT_EQ(normalize_axis(raw), value) << raw;
    }
}

}  // namespace
}  // namespace orvane::host_input
