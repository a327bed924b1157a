/*
 * Tests how describe_sdl_device turns what SDL reports for one device into a descriptor plus one
 * initial sample per element, and how sdl_reported_type and normalize_axis map their inputs.
 * sdl_capabilities copies a shared fixture device into SdlDeviceCapabilities, so the gamepad, pad
 * and wheel fixtures all pass through the same function. The element list and the initial values
 * are checked apart: elements_of feeds expect_descriptor, and expect_initial checks the samples.
 * The cases fix element order (buttons, axes, four directions per hat, two motions per ball), how
 * keys and names are cleaned, and a ceiling of 8192 elements.
 */
#include "host_input/sdl/sdl_device_description.hpp"

#include "host_input/sdl/sdl_compat.hpp"
#include "host_input/sdl/sdl_elements.hpp"
#include "tests/fixtures/device_capabilities.hpp"
#include "tests/support/descriptor_expectations.hpp"
#include "tests/support/elements.hpp"
#include "tests/support/named_cases.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace orvane::host_input {
namespace {

using tessera::test_support::AxisState;
using tessera::test_support::ButtonState;
using tessera::test_support::CaseName;
using tessera::test_support::DeviceCapabilities;
using tessera::test_support::el;
using tessera::test_support::expect_descriptor;
using tessera::test_support::pad_with_hats;
using tessera::test_support::PrintTo;
using tessera::test_support::standard_pad;
using tessera::test_support::wheel;

// Drops the values and keeps the order, so one expected sample list can serve both the
// descriptor's elements and its initial samples.
std::vector<Element> elements_of(const std::vector<ElementSample>& samples) {
    std::vector<Element> elements;
    for (const ElementSample& sample : samples) {
        elements.push_back(sample.element);
    }
    return elements;
}

// Each element has one initial sample, in element order.
void expect_initial(const SdlDeviceDescription& d, const std::vector<ElementSample>& expected) {
    // ASSERT ends the test on a size mismatch, before the loop could index past either vector.
    ASSERT_EQ(d.initial.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(d.initial[i].element, expected[i].element) << i;
        EXPECT_EQ(d.initial[i].value, expected[i].value) << i;
    }
}

// What SDL would hand the catalogue for one device of the shared catalogue.
SdlDeviceCapabilities sdl_capabilities(const DeviceCapabilities& device) {
    // Buttons and axes are rebuilt as index and state pairs, and hats are copied as raw bit
    // values. Balls is only a count. Serial is not set, so it keeps its default.
    SdlDeviceCapabilities sdl;
    sdl.gamepad = device.sdl_gamepad;
    sdl.guid = device.sdl_guid;
    sdl.name = device.name;
    sdl.gamepad_type = device.sdl_gamepad_type;
    sdl.vendor = device.vendor;
    sdl.product = device.product;
    sdl.rumble = device.rumble;
    for (const ButtonState& button : device.buttons) {
        sdl.buttons.push_back({button.index, button.pressed});
    }
    for (const AxisState& axis : device.axes) {
        sdl.axes.push_back({axis.index, axis.value});
    }
    sdl.hats.assign(device.hats.begin(), device.hats.end());
    sdl.balls = device.balls;
    return sdl;
}

TEST(SdlDeviceDescription, GamepadListsItsMappedButtonsThenAxesWithTheirCurrentState) {
    const SdlDeviceDescription d = describe_sdl_device(sdl_capabilities(standard_pad()));

    std::vector<ElementSample> expected;
    // The fixture's fifteen buttons produce buttons 0 to 14, and only button 3 starts pressed.
    for (int b = 0; b < 15; ++b) {
        expected.push_back({el(ElementKind::button, b), b == 3 ? 1.0f : 0.0f});
    }
    // The last value is written as 16384/32767 because positive raw values are divided by 32767,
    // as SdlAxis shows, so the float comparison is exact.
    const float axes[] = {-1.0f, -0.5f, 0.0f, 1.0f, 0.0f, 16384.0f / 32767.0f};
    for (int a = 0; a < 6; ++a) {
        expected.push_back({el(ElementKind::axis, a), axes[a]});
    }
    expect_descriptor(d.descriptor, {.backend = "sdl3",
                                     .key = "guid:030000005e0400008e02000010010000",
                                     .name = "Xbox 360 Controller",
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
    // gamepad is left false, so the type is ignored and reported_type comes out empty.
    stick.gamepad_type = SDL_GAMEPAD_TYPE_PS4;  // not a gamepad: ignored
    stick.buttons = {{0, false}, {1, true}, {2, false}, {3, false}};
    // The raw ends 32767 and -32768 come out as exactly 1 and -1.
    stick.axes = {{0, 32767}, {1, -32768}};
    // RIGHTUP sets hat elements 0 and 1 (up, right) to 1 and leaves 2 and 3 (down, left) at 0.
    stick.hats = {SDL_HAT_RIGHTUP};
    // One ball adds relative elements 0 and 1, which start at 0.
    stick.balls = 1;

    const SdlDeviceDescription d = describe_sdl_device(stick);

    const std::vector<ElementSample> expected = {
        {el(ElementKind::button, 0), 0.0f}, {el(ElementKind::button, 1), 1.0f},   {el(ElementKind::button, 2), 0.0f},
        {el(ElementKind::button, 3), 0.0f}, {el(ElementKind::axis, 0), 1.0f},     {el(ElementKind::axis, 1), -1.0f},
        {el(ElementKind::hat, 0), 1.0f},    {el(ElementKind::hat, 1), 1.0f},      {el(ElementKind::hat, 2), 0.0f},
        {el(ElementKind::hat, 3), 0.0f},    {el(ElementKind::relative, 0), 0.0f}, {el(ElementKind::relative, 1), 0.0f},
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
    // A serial is appended as "|serial:". A missing or empty name becomes "Unnamed controller".
    // The control bytes \x01, \n and \x7F each become a space, and a 257-character name is cut to
    // 256.
    const Case cases[] = {
        {"", "Wheel", "guid:0300aa", "Wheel"},
        {"A1", "Wheel", "guid:0300aa|serial:A1", "Wheel"},
        {"A1", std::nullopt, "guid:0300aa|serial:A1", "Unnamed controller"},
        {"", "", "guid:0300aa", "Unnamed controller"},
        // Text the router would refuse keeps the controller out no longer.
        {"A\x01", "Wheel\n", "guid:0300aa|serial:A ", "Wheel "},
        {"", "\x7F", "guid:0300aa", " "},
        {"", std::string(257, 'w'), "guid:0300aa", std::string(256, 'w')},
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
    // Types 0 to 11 have names. Type 0 and 1 give "standard", and so do 12 and -1, which fall
    // outside the named range.
    const std::pair<int, const char*> cases[] = {
        {0, "standard"},    {1, "standard"},  {2, "xbox360"},   {3, "xboxone"},    {4, "ps3"},
        {5, "ps4"},         {6, "ps5"},       {7, "switchpro"}, {8, "joyconleft"}, {9, "joyconright"},
        {10, "joyconpair"}, {11, "gamecube"}, {12, "standard"}, {-1, "standard"},
    };
    for (const auto& [type, name] : cases) {
        EXPECT_EQ(sdl_reported_type(type), name) << type;
    }
}

TEST(SdlDeviceDescription, RefusesAnElementIndexBeyond8191) {
    SdlDeviceCapabilities stick;
    // 2048 hats times four directions gives 8192 elements, indices 0 to 8191, which is still
    // accepted.
    stick.hats.assign(2048, 0);
    EXPECT_EQ(describe_sdl_device(stick).descriptor.elements.size(), 8192u);

    // The 2049th hat would need indices 8192 to 8195, so describe_sdl_device throws with this
    // message.
    stick.hats.push_back(0);
    try {
        describe_sdl_device(stick);
        FAIL() << "2049 hats described";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "SDL element capacity exceeded");
    }

    SdlDeviceCapabilities many_buttons;
    // The loop runs from 0 to 8192, which is 8193 buttons, so the same ceiling applies to buttons
    // as well as hats.
    for (int b = 0; b <= 8192; ++b) {
        many_buttons.buttons.push_back({b, false});
    }
    EXPECT_THROW(describe_sdl_device(many_buttons), std::runtime_error);
}

TEST(SdlDeviceDescription, DeviceWithoutControlsHasNoElements) {
    // With no buttons, axes, hats or balls, the description still succeeds but has no elements.
    SdlDeviceCapabilities empty;
    empty.guid = "00";
    EXPECT_TRUE(describe_sdl_device(empty).descriptor.elements.empty());
}

struct JoystickCase {
    const char* name;
    DeviceCapabilities device;
    const char* key;
    std::size_t buttons;
    std::size_t axes;
    // These are the expected initial values of the first hat's four directions.
    std::vector<float> first_hat;  // up, right, down, left
};

class JoystickWithoutMapping : public testing::TestWithParam<JoystickCase> {};

TEST_P(JoystickWithoutMapping, ListsButtonsAxesAndHatDirectionsAsAValidJoystick) {
    const JoystickCase& c = GetParam();
    const SdlDeviceDescription d = describe_sdl_device(sdl_capabilities(c.device));

    EXPECT_EQ(d.descriptor.kind, DeviceKind::joystick);
    EXPECT_EQ(d.descriptor.key, c.key);
    EXPECT_EQ(d.descriptor.name, c.device.name);
    EXPECT_EQ(d.descriptor.reported_type, "");
    EXPECT_FALSE(d.descriptor.rumble);
    // The count of buttons plus axes plus 4 holds only because each fixture has exactly one hat
    // and no balls.
    ASSERT_EQ(d.descriptor.elements.size(), c.buttons + c.axes + 4);
    // The last button sits at buttons-1 and the last axis at buttons+axes-1, so axes follow the
    // buttons directly.
    EXPECT_EQ(d.descriptor.elements[c.buttons - 1], el(ElementKind::button, static_cast<int>(c.buttons) - 1));
    EXPECT_EQ(d.descriptor.elements[c.buttons + c.axes - 1], el(ElementKind::axis, static_cast<int>(c.axes) - 1));
    for (int direction = 0; direction < 4; ++direction) {
        // The hat samples come right after the axes. For PadWithHats that is samples 17 to 20 of
        // 21.
        const ElementSample& sample = d.initial[c.buttons + c.axes + static_cast<std::size_t>(direction)];
        EXPECT_EQ(sample.element, el(ElementKind::hat, direction));
        EXPECT_EQ(sample.value, c.first_hat[static_cast<std::size_t>(direction)]) << direction;
    }
    EXPECT_NO_THROW(d.descriptor.validate());
}

INSTANTIATE_TEST_SUITE_P(
    SdlDeviceDescription, JoystickWithoutMapping,
    testing::Values(
        JoystickCase{
            "PadWithHats", pad_with_hats(), "guid:03000000790000000600000010010000", 12, 5, {1.0f, 1.0f, 0.0f, 0.0f}},
        JoystickCase{"Wheel", wheel(), "guid:030000006d0400004fc2000011010000", 25, 4, {0.0f, 0.0f, 0.0f, 0.0f}}),
    CaseName());

TEST(SdlAxis, NormalisesBothEndsOfSdlRangeToOne) {
    // Negative raw values are divided by 32768 and positive ones by 32767. So -16384 gives -0.5, 1
    // gives 1/32767, -1 gives -1/32768, and both ends land exactly on ±1.
    const std::pair<Sint16, float> cases[] = {
        {-32768, -1.0f}, {-16384, -0.5f}, {0, 0.0f}, {32767, 1.0f}, {1, 1.0f / 32767.0f}, {-1, -1.0f / 32768.0f},
    };
    for (const auto& [raw, value] : cases) {
        EXPECT_EQ(normalize_axis(raw), value) << raw;
    }
}

}  // namespace
}  // namespace orvane::host_input
