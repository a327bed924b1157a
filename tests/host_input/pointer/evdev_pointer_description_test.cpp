/*
 * Checks which evdev capability sets count as pointers and how a pointer is described to the
 * router. Each case starts from one of two helpers, a three-button relative mouse or a one-button
 * absolute tablet, and immediately-invoked lambdas alter it. The classification table goes through
 * is_evdev_pointer. The description table goes through describe_evdev_pointer, and both the
 * element list and the initial samples must match the expected samples in order. The last two
 * tests check the descriptor's fixed fields and the name used when the device has none.
 */
#include "host_input/pointer/evdev_pointer_description.hpp"

#include "tests/host_input/pointer/pointer_expectations.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::host_input::pointer {
namespace {

using namespace pointer::test;

// Three buttons and relative X and Y only, with no wheel; the cases below start from this mouse
// and change it.
EvdevPointerCapabilities relative_mouse() {
    EvdevPointerCapabilities mouse;
    mouse.name = "Mouse";
    // The index of each set bit is the button number used by button(n) in the expected elements.
    mouse.buttons = 0b111;  // left, right, middle
    mouse.rel_x = mouse.rel_y = true;
    return mouse;
}

// Only button 0 and the two given absolute axes, with no relative axes.
EvdevPointerCapabilities tablet(EvdevAbsoluteAxis x, EvdevAbsoluteAxis y) {
    EvdevPointerCapabilities pad;
    pad.name = "Tablet";
    pad.buttons = 0b1;
    pad.abs_x = x;
    pad.abs_y = y;
    return pad;
}

// Both leading flags are set here, unlike the {true, false, ...} axis in the missing-range case;
// the next three numbers are the value, then the minimum and maximum.
EvdevAbsoluteAxis ranged(int value, int minimum, int maximum) { return {true, true, value, minimum, maximum}; }

struct ClassificationCase {
    // CaseName uses this to name each instantiated case.
    const char* name;
    EvdevPointerCapabilities device;
    bool pointer;
};

class EvdevPointerClassification : public ::testing::TestWithParam<ClassificationCase> {};

TEST_P(EvdevPointerClassification, TakesMiceTabletsAndLightGunsButNoTouchDevices) {
    EXPECT_EQ(is_evdev_pointer(GetParam().device), GetParam().pointer);
}

// Puts the name first, so each case in the list reads as a name followed by its device.
ClassificationCase with(const char* name, EvdevPointerCapabilities device, bool pointer) {
    return {name, std::move(device), pointer};
}

INSTANTIATE_TEST_SUITE_P(Cases, EvdevPointerClassification,
                         ::testing::Values(with("RelativeMouse", relative_mouse(), true),
                                           with("AbsoluteLightGun", tablet(ranged(0, 0, 32767), ranged(0, 0, 32767)),
                                                true),
                                           with(
                                               "TouchScreen",
                                               [] {
                                                   EvdevPointerCapabilities d =
                                                       tablet(ranged(0, 0, 100), ranged(0, 0, 100));
                                                   // Touch rules the device out, even though its
                                                   // absolute axes have ranges.
                                                   d.touch = true;
                                                   return d;
                                               }(),
                                               false),
                                           with(
                                               "NoLeftButton",
                                               [] {
                                                   EvdevPointerCapabilities d = relative_mouse();
                                                   // Right and middle without left (bits 1 and 2, not
                                                   // 0) are not enough to count as a pointer.
                                                   d.buttons = 0b110;
                                                   return d;
                                               }(),
                                               false),
                                           with(
                                               "OnlyRelativeX",
                                               [] {
                                                   EvdevPointerCapabilities d = relative_mouse();
                                                   d.rel_y = false;
                                                   return d;
                                               }(),
                                               false),
                                           with(
                                               "RelativeXWithAbsoluteY",
                                               [] {
                                                   EvdevPointerCapabilities d = relative_mouse();
                                                   // A relative X with an absolute Y is not accepted as
                                                   // a pointer either.
                                                   d.rel_y = false;
                                                   d.abs_y = ranged(0, 0, 10);
                                                   return d;
                                               }(),
                                               false),
                                           with("NothingAtAll", EvdevPointerCapabilities{}, false)),
                         CaseName{});

struct DescriptionCase {
    const char* name;
    EvdevPointerCapabilities device;
    std::vector<ElementSample> expected;  // elements in order, with their initial values
};

class EvdevPointerDescription : public ::testing::TestWithParam<DescriptionCase> {};

TEST_P(EvdevPointerDescription, ListsElementsInKindOrderWithTheirCurrentState) {
    // The key is only passed through here, so any string will do.
    const PointerDescription d = describe_evdev_pointer(GetParam().device, "linux:k");
    EXPECT_EQ(d.descriptor.elements, elements_of(GetParam().expected));
    expect_samples(d.initial, GetParam().expected);
    // The built descriptor must also pass its own validation.
    EXPECT_NO_THROW(d.descriptor.validate());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EvdevPointerDescription,
    ::testing::Values(DescriptionCase{"MouseWithBothVerticalWheels",
                                      [] {
                                          EvdevPointerCapabilities d = relative_mouse();
                                          // With both vertical wheel flags set, the description
                                          // has a single relative(2) element and not two.
                                          d.wheel = d.wheel_hi_res = true;
                                          return d;
                                      }(),
                                      {at(button(0), 0), at(button(1), 0), at(button(2), 0), at(relative(0), 0),
                                       at(relative(1), 0), at(relative(2), 0)}},
                      DescriptionCase{"HighResolutionHorizontalWheelAlone",
                                      [] {
                                          EvdevPointerCapabilities d = relative_mouse();
                                          d.buttons = 0b1;
                                          // The high-resolution horizontal wheel alone gives
                                          // relative(3), and no relative(2) appears.
                                          d.hwheel_hi_res = true;
                                          return d;
                                      }(),
                                      {at(button(0), 0), at(relative(0), 0), at(relative(1), 0), at(relative(3), 0)}},
                      DescriptionCase{"PressedButtonsStartPressed",
                                      [] {
                                          EvdevPointerCapabilities d = relative_mouse();
                                          d.buttons.set(15);
                                          // Bits 2 and 15 are down, so buttons 2 and 15 start at 1
                                          // and the other buttons at 0.
                                          d.buttons_down = (1u << 2) | (1u << 15);
                                          return d;
                                      }(),
                                      {at(button(0), 0), at(button(1), 0), at(button(2), 1), at(button(15), 1),
                                       at(relative(0), 0), at(relative(1), 0)}},
                      DescriptionCase{"TabletPositionsNormalisedAndClamped",
                                      tablet(ranged(250, 0, 1000), ranged(2000, 0, 1000)),
                                      {at(button(0), 0), at(absolute(0), 0.25f), at(absolute(1), 1)}},
                      DescriptionCase{"PositionBelowItsRangeIsZero",
                                      tablet(ranged(-5, 10, 20), ranged(15, 10, 20)),
                                      {at(button(0), 0), at(absolute(0), 0), at(absolute(1), 0.5f)}},
                      DescriptionCase{"EmptyOrMissingRangeIsZero",
                                      tablet(ranged(7, 7, 7), EvdevAbsoluteAxis{true, false, 5, 0, 0}),
                                      {at(button(0), 0), at(absolute(0), 0), at(absolute(1), 0)}}),
    CaseName{});

TEST(EvdevPointerDescriptor, IsARawPointerOfThePointerBackend) {
    // The vendor and product stay 0, although the key contains "046d:c077"; the description does
    // not take ids from the key.
    const PointerDescription d = describe_evdev_pointer(relative_mouse(), "linux:046d:c077||usb-1/input0");
    EXPECT_EQ(d.descriptor.backend, "pointer");
    EXPECT_EQ(d.descriptor.key, "linux:046d:c077||usb-1/input0");
    EXPECT_EQ(d.descriptor.name, "Mouse");
    EXPECT_EQ(d.descriptor.kind, DeviceKind::pointer);
    EXPECT_EQ(d.descriptor.pointer_domain, PointerDomain::device);
    EXPECT_FALSE(d.descriptor.rumble);
    EXPECT_FALSE(d.descriptor.force_feedback);
    EXPECT_EQ(d.descriptor.reported_type, "");
    EXPECT_EQ(d.descriptor.vendor, 0);
    EXPECT_EQ(d.descriptor.product, 0);
}

TEST(EvdevPointerDescriptor, NamelessNodeIsCalledLinuxPointer) {
    EvdevPointerCapabilities d = relative_mouse();
    // With the name unset, the description falls back to "Linux pointer".
    d.name.reset();
    EXPECT_EQ(describe_evdev_pointer(d, "x").descriptor.name, "Linux pointer");
}

}  // namespace
}  // namespace orvane::host_input::pointer
