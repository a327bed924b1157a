#pragma once
// The narrow output a steering channel drives: one constant-force effect that
// is uploaded or updated, run once and stopped. A wheel's SDL haptic
// interface implements it; tests put a fake behind it.

#include <string>

namespace orvane::host_input {

// Outcome of a wheel probe, and the reply of a wheel test.
struct WheelProbe {
    int status = 0;  // one of the wheel_probe_* values
    int axes = 0;    // force-feedback axes; 0 after an error
    std::string message;

    friend bool operator==(const WheelProbe&, const WheelProbe&) = default;
};

inline constexpr int wheel_probe_ready = 1;
inline constexpr int wheel_probe_unsupported = 2;
inline constexpr int wheel_probe_error = 3;

class ConstantForceDriver {
public:
    virtual ~ConstantForceDriver() = default;

    // Uploads the effect, or changes the uploaded one: `level` in -1..1.
    virtual bool set_force(int duration_ms, float level) = 0;
    // Plays the effect once for its length.
    virtual bool run() = 0;
    // True as well when no effect was ever uploaded.
    virtual bool stop() = 0;
};

}  // namespace orvane::host_input
