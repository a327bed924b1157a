#pragma once
// What the router asks of devices' actuators: rumble levels and steering
// forces per device, as the controller provider reads them. An entry with
// device 0 is empty; the generation names the outputs' current epoch.

#include <array>
#include <cstdint>

#include "host_input/core/element.hpp"

namespace orvane::host_input {

struct RumbleOutput {
    DeviceToken device = 0;
    float low = 0.0f;   // low-frequency motor, [0, 1]
    float high = 0.0f;  // high-frequency motor, [0, 1]
    std::uint64_t generation = 0;

    friend bool operator==(const RumbleOutput&, const RumbleOutput&) = default;
};

using RumbleOutputs = std::array<RumbleOutput, 4>;

struct ForceOutput {
    DeviceToken device = 0;
    float force = 0.0f;  // signed steering force
    std::uint64_t generation = 0;

    friend bool operator==(const ForceOutput&, const ForceOutput&) = default;
};

using ForceOutputs = std::array<ForceOutput, 4>;

}  // namespace orvane::host_input
