/*
 * Tests how XInput2 raw button and motion events become element samples for a single source.
 * Buttons become button elements or wheel steps. Relative axes take the raw values, absolute axes
 * take the processed values normalised to their range, and scroll valuators give wheel steps
 * measured in their increment. Results arrive as a fixed array with a count, and samples_of keeps
 * only the filled part.
 */
#include "host_input/pointer/x11_pointer_translation.hpp"

#include "tests/host_input/pointer/pointer_expectations.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace orvane::host_input::pointer {
namespace {

using namespace pointer::test;

// Valuators 0 and 1 are relative x and y, 3 is the vertical scroll and 2 the horizontal, each
// worth 120 per step; the flags say whether each scroll valuator is present.
X11Source relative_source(bool vertical_scroll, bool horizontal_scroll) {
    X11Source s;
    s.x = {0, false, 0, 0};
    s.y = {1, false, 0, 0};
    s.vertical = {3, 120.0, vertical_scroll};
    s.horizontal = {2, 120.0, horizontal_scroll};
    return s;
}

// X spans 0 to 1000 and Y spans 100 to 300.
X11Source absolute_source() {
    X11Source s;
    s.x = {0, true, 0, 1000};
    s.y = {1, true, 100, 300};
    return s;
}

std::vector<ElementSample> samples_of(const X11Samples& s) { return {s.samples.begin(), s.samples.begin() + s.count}; }

struct ButtonCase {
    const char* name;
    X11Source source;
    bool press;
    std::uint32_t button;
    bool emulated;
    std::vector<ElementSample> expected;
};

class X11RawButton : public ::testing::TestWithParam<ButtonCase> {};

TEST_P(X11RawButton, GivesAButtonOrAWheelStep) {
    const ButtonCase& c = GetParam();
    expect_samples(samples_of(translate_x11_button(c.source, c.press, c.button, c.emulated)), c.expected);
}

// Wheel buttons 4 and 5 give +1 and -1 on relative 2, and 6 and 7 give -1 and +1 on relative 3.
// Releases give nothing, and an emulated wheel press is dropped only when its own direction has a
// scroll valuator.
INSTANTIATE_TEST_SUITE_P(
    Cases, X11RawButton,
    ::testing::Values(
        ButtonCase{"LeftPress", relative_source(false, false), true, 1, false, {at(button(0), 1)}},
        ButtonCase{"MiddleRelease", relative_source(false, false), false, 2, false, {at(button(2), 0)}},
        ButtonCase{"RightPress", relative_source(false, false), true, 3, false, {at(button(1), 1)}},
        ButtonCase{"Button8Press", relative_source(false, false), true, 8, false, {at(button(3), 1)}},
        ButtonCase{"Button23Release", relative_source(false, false), false, 23, false, {at(button(18), 0)}},
        ButtonCase{"Button24Nothing", relative_source(false, false), true, 24, false, {}},
        ButtonCase{"WheelUpWithoutScrollValuator", relative_source(false, false), true, 4, false, {at(relative(2), 1)}},
        ButtonCase{"WheelDown", relative_source(false, false), true, 5, false, {at(relative(2), -1)}},
        ButtonCase{"WheelLeft", relative_source(false, false), true, 6, false, {at(relative(3), -1)}},
        ButtonCase{"WheelRight", relative_source(false, false), true, 7, false, {at(relative(3), 1)}},
        ButtonCase{"WheelReleaseNothing", relative_source(false, false), false, 4, false, {}},
        ButtonCase{"EmulatedWheelBesideScrollValuatorDropped", relative_source(true, false), true, 4, true, {}},
        ButtonCase{"EmulatedWheelWithoutScrollValuatorKept",
                   relative_source(false, false),
                   true,
                   5,
                   true,
                   {at(relative(2), -1)}},
        ButtonCase{
            "RealWheelBesideScrollValuatorKept", relative_source(true, false), true, 4, false, {at(relative(2), 1)}},
        ButtonCase{"EmulatedHorizontalBesideOnlyVerticalScrollKept",
                   relative_source(true, false),
                   true,
                   6,
                   true,
                   {at(relative(3), -1)}},
        ButtonCase{"EmulatedHorizontalBesideHorizontalScrollDropped", relative_source(false, true), true, 7, true, {}}),
    CaseName{});

// Builds a 32.32 fixed-point value: the floor is the integer part and the remainder times 2^32 the
// fraction, so -4 stays whole and 2.5 is 2 plus a half.
xcb_input_fp3232_t fp(double v) {
    const auto integral = static_cast<std::int32_t>(std::floor(v));
    return {integral, static_cast<std::uint32_t>((v - integral) * 4294967296.0)};
}

// Relative axes take the raw values, 2.5 and -4, while the processed 10 and -20 are ignored.
TEST(X11RawMotion, RelativeAxesTakeTheUnacceleratedValues) {
    const std::uint32_t mask[] = {0b11};
    const xcb_input_fp3232_t values[] = {fp(10), fp(-20)};
    const xcb_input_fp3232_t raw[] = {fp(2.5), fp(-4)};
    expect_samples(samples_of(translate_x11_motion(relative_source(true, true), mask, values, raw)),
                   {at(relative(0), 2.5f), at(relative(1), -4)});
}

// 250 within 0 to 1000 gives 0.25; 400 on 100 to 300 gives 1.5, which is clamped to 1. The raw
// values are ignored.
TEST(X11RawMotion, AbsoluteAxesTakeTheNormalisedProcessedValuesClamped) {
    const std::uint32_t mask[] = {0b11};
    const xcb_input_fp3232_t values[] = {fp(250), fp(400)};
    const xcb_input_fp3232_t raw[] = {fp(1), fp(1)};
    expect_samples(samples_of(translate_x11_motion(absolute_source(), mask, values, raw)),
                   {at(absolute(0), 0.25f), at(absolute(1), 1)});
}

// Raw 60 on horizontal valuator 2 is 60/120 = 0.5 of a step on relative 3. Raw -300 on vertical
// valuator 3 is -2.5 steps, reversed to 2.5 on relative 2. Samples follow rising valuator order.
TEST(X11RawMotion, ScrollValuatorsGiveWheelStepsInIncrementsWithVerticalReversed) {
    // Valuators 2 (horizontal scroll) and 3 (vertical scroll) only.
    const std::uint32_t mask[] = {0b1100};
    const xcb_input_fp3232_t values[] = {fp(0), fp(0)};
    const xcb_input_fp3232_t raw[] = {fp(60), fp(-300)};
    expect_samples(samples_of(translate_x11_motion(relative_source(true, true), mask, values, raw)),
                   {at(relative(3), 0.5f), at(relative(2), 2.5f)});
}

// Bits 2, 3 and 40 are set, but none of them is an axis this source records, so the count is 0.
TEST(X11RawMotion, ValuatorsOfNoRecordedAxisGiveNothing) {
    // Valuator 40 sits in the mask's second word; scroll valuators are absent.
    const std::uint32_t mask[] = {0b1100, 1u << 8};
    const xcb_input_fp3232_t values[] = {fp(1), fp(1), fp(1)};
    const xcb_input_fp3232_t raw[] = {fp(1), fp(1), fp(1)};
    EXPECT_EQ(translate_x11_motion(relative_source(false, false), mask, values, raw).count, 0u);
}

TEST(X11RawMotion, AValueForEachSetBitInRisingOrderEvenPastTheAxes) {
    // The value arrays are packed with one entry per set bit, so valuator 3's value is the third
    // entry: -120 over 120, reversed, gives 1 on relative 2.
    const std::uint32_t mask[] = {0b1011};  // 0, 1, 3
    const xcb_input_fp3232_t values[] = {fp(0), fp(0), fp(0)};
    const xcb_input_fp3232_t raw[] = {fp(1), fp(2), fp(-120)};
    expect_samples(samples_of(translate_x11_motion(relative_source(true, false), mask, values, raw)),
                   {at(relative(0), 1), at(relative(1), 2), at(relative(2), 1)});
}

}  // namespace
}  // namespace orvane::host_input::pointer
