// The pure value functions of one binding.

#include <algorithm>
#include <cmath>

#include "host_input/core/input_profile.hpp"

namespace orvane::host_input {

float InputBinding::shaped_value(float raw) const {
    float v = raw;
    if (calibration.enabled) {
        const AxisCalibration& c = calibration;
        if (c.unipolar) {
            // A unipolar axis maps rest to 0 and full to 1; for example, low 0.1, high 0.9 and raw
            // 0.5 give 0.5.
            v = std::clamp((raw - c.low) / (c.high - c.low), 0.0f, 1.0f);
        } else {
            const float d = raw - c.center;
            // A bipolar axis scales each side by its own span from center; with -1, 0, 1 and raw
            // -0.5, d is -0.5 and v is -0.5.
            v = d / (c.high - c.low) < 0.0f ? -d / (c.low - c.center) : d / (c.high - c.center);
        }
    }
    const float s = std::clamp(v * gain, -1.0f, 1.0f);
    const float m = std::fabs(s);
    if (m <= deadzone) {
        return 0.0f;
    }
    // Rescales what lies past the dead zone and keeps the sign; deadzone 0.2 and s 0.6 give 0.5.
    return std::copysign((m - deadzone) / (1.0f - deadzone), s);
}

float InputBinding::scaled_value(float raw) const {
    if (mode == BindingMode::calibrated_switch) {
        return shaped_value(raw) * direction;
    }
    // Other modes skip calibration, clamping and the dead zone.
    return raw * gain;
}

}  // namespace orvane::host_input
