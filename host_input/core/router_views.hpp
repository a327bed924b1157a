#pragma once
// The copies the router hands out to the session layer: catalogue entries,
// role assignments, statistics and coordinate samples.

#include <cstdint>
#include <string>
#include <vector>

#include "host_input/core/element.hpp"

namespace orvane::host_input {

struct DeviceCatalogEntry {
    DeviceToken token = 0;
    DeviceDescriptor descriptor;
};

struct RoleAssignment {
    std::string name;
    // 0 no matching device, 1 bound, 2 ambiguous, 3 manual role awaiting its device.
    std::uint8_t state = 0;
    std::vector<DeviceToken> tokens;
    DeviceToken manual_token = 0;
};

struct RouterStats {
    std::uint64_t accepted = 0;
    std::uint64_t rejected = 0;
    std::uint64_t stale = 0;
    std::uint64_t action_ring_overflows = 0;
    std::uint64_t pulse_retriggers = 0;
    std::uint64_t install_epoch = 0;
};

struct CoordinateSample {
    Element element;
    float value = 0.0f;
    std::uint64_t last_change_ns = 0;
    double total = 0.0;
    bool valid = false;
};

}  // namespace orvane::host_input
