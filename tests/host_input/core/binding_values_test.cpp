/*
 * Checks InputBinding::scaled_value against a table of binding modes, calibrations, gains, dead
 * zones and directions. Each row builds one binding and compares its result for one raw value with
 * EXPECT_FLOAT_EQ, printing the mode number and the raw value when they differ.
 */
#include "host_input/core/input_profile.hpp"

#include <gtest/gtest.h>

namespace orvane::host_input {
namespace {

struct ValueCase {
    BindingMode mode;
    AxisCalibration calibration;
    float gain;
    float deadzone;
    float direction;
    float raw;
    float scaled;
};

TEST(BindingValues, ScaledValueFollowsTheBindingMode) {
    const AxisCalibration neutral;
    const AxisCalibration pedal{true, true, 0.2f, 0.0f, 1.0f};
    const AxisCalibration offset{true, false, -1.0f, 0.5f, 1.0f};
    // Rows read mode, calibration, gain, deadzone, direction, raw, expected. In the digital and
    // pulse rows the raw value is only scaled by gain (0.4 × 2 = 0.8; 0.5 × −1 = −0.5 despite a
    // 0.9 dead zone). A calibrated switch clamps 0.5 × 4 to 1, maps 0.75 past a 0.5 dead zone to
    // 0.5 and then to −0.5 by direction, and gives 0 for 0.4 inside it.
    const ValueCase cases[] = {
        {BindingMode::digital, neutral, 2.0f, 0.0f, 1.0f, 0.4f, 0.8f},
        {BindingMode::pulse, neutral, -1.0f, 0.9f, 1.0f, 0.5f, -0.5f},
        // A calibrated switch shapes first: calibration, gain with clamping, dead zone.
        {BindingMode::calibrated_switch, neutral, 4.0f, 0.0f, 1.0f, 0.5f, 1.0f},
        {BindingMode::calibrated_switch, neutral, 1.0f, 0.5f, -1.0f, 0.75f, -0.5f},
        {BindingMode::calibrated_switch, neutral, 1.0f, 0.5f, 1.0f, 0.4f, 0.0f},
        {BindingMode::calibrated_switch, pedal, 1.0f, 0.0f, 1.0f, 0.6f, 0.5f},
        {BindingMode::calibrated_switch, pedal, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f},
        {BindingMode::calibrated_switch, offset, 1.0f, 0.0f, 1.0f, 0.75f, 0.5f},
        {BindingMode::calibrated_switch, offset, 1.0f, 0.0f, 1.0f, -0.25f, -0.5f},
    };
    for (const ValueCase& c : cases) {
        InputBinding binding;
        binding.mode = c.mode;
        binding.calibration = c.calibration;
        binding.gain = c.gain;
        binding.deadzone = c.deadzone;
        binding.direction = c.direction;
        EXPECT_FLOAT_EQ(binding.scaled_value(c.raw), c.scaled) << int(c.mode) << " raw " << c.raw;
    }
}

}  // namespace
}  // namespace orvane::host_input
