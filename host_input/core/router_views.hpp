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

    friend bool operator==(const DeviceCatalogEntry&, const DeviceCatalogEntry&) = default;
};

// What became of one profile role, kept in one byte.
enum class RoleState : std::uint8_t {
    unmatched = 0,        // no registered device matches
    bound = 1,            // an aggregate role with a match, or a non-aggregate role with exactly one
    ambiguous = 2,        // a non-aggregate role matched by more than one device
    awaiting_manual = 3,  // a manual role without its manual assignment, while a device matches
};

struct RoleAssignment {
    std::string name;
    RoleState state = RoleState::unmatched;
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
