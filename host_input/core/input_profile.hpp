#pragma once
// The configuration a session is opened with: device roles, what each role's
// elements drive, aim and position sources, screens and outputs. A plain value;
// the router compiles it when it is installed.

#include "host_input/core/element.hpp"
#include "host_input/core/input_action.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane::host_input {

struct DeviceRole {
    std::string name;
    std::string backend;
    std::string selector;  // empty for an aggregate role
    DeviceKind kind = DeviceKind::keyboard;
    bool aggregate = false;
    bool manual = false;

    friend bool operator==(const DeviceRole&, const DeviceRole&) = default;
};

enum class BindingMode : std::uint8_t {
    digital = 0,
    analog_axis = 1,
    relative_motion = 2,
    absolute_coordinate = 3,
    pulse = 4,
    continuous_button = 5,
    calibrated_switch = 6,
};

// Measured endpoints of a source axis. The default is the neutral calibration.
struct AxisCalibration {
    bool enabled = false;
    bool unipolar = false;
    float low = -1.0f;
    float center = 0.0f;
    float high = 1.0f;

    friend bool operator==(const AxisCalibration&, const AxisCalibration&) = default;
};

struct InputBinding {
    std::string action;
    std::string role;
    Element element;
    BindingMode mode = BindingMode::digital;
    float gain = 1.0f;
    float deadzone = 0.0f;
    float press_threshold = 0.5f;
    float release_threshold = 0.25f;
    std::uint32_t pulse_us = 0;
    AxisCalibration calibration;
    float direction = 1.0f;

    // Calibrated, gained and dead-zoned value of a raw element value.
    float shaped_value(float raw) const;
    // What the thresholds are compared with: the gained value, or for a
    // calibrated switch the shaped value in the binding's direction.
    float scaled_value(float raw) const;

    friend bool operator==(const InputBinding&, const InputBinding&) = default;
};

enum class AimMode : std::uint32_t {
    calibrated_absolute = 0,
    relative_pointer = 1,
    stick_position = 2,
    stick_rate = 3,
};

struct AimMapping {
    std::string action_x;
    std::string action_y;
    std::string role;
    Element element_x;
    Element element_y;
    AimMode mode = AimMode::calibrated_absolute;
    float sensitivity_x = 1.0f;
    float sensitivity_y = 1.0f;
    float rate_x = 1.0f;
    float rate_y = 1.0f;
    float deadzone = 0.0f;
    float exponent = 1.0f;
    bool invert_x = false;
    bool invert_y = false;
    // Affine map m0..m5, row by row: x' = m0 x + m1 y + m2, y' = m3 x + m4 y + m5.
    std::array<float, 6> calibration{1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
    std::string display_id;
    std::string screen;

    friend bool operator==(const AimMapping&, const AimMapping&) = default;
};

struct DisplayBinding {
    std::string name;
    std::string display_id;

    friend bool operator==(const DisplayBinding&, const DisplayBinding&) = default;
};

enum class PositionMode : std::uint32_t {
    from_motion = 0,
    from_rate = 1,
    from_deflection = 2,
};

struct PositionMapping {
    std::string action;
    std::string role;
    std::string reset_action;
    Element element;
    PositionMode mode = PositionMode::from_motion;
    float sensitivity = 1.0f;
    float rate = 1.0f;
    float deadzone = 0.0f;
    float exponent = 1.0f;
    bool invert = false;

    friend bool operator==(const PositionMapping&, const PositionMapping&) = default;
};

struct TrackingPoint {
    double x = 0.0;
    double y = 0.0;
    double distance = 0.0;

    friend bool operator==(const TrackingPoint&, const TrackingPoint&) = default;
};

// Validated but never evaluated in this system.
struct TrackingMapping {
    std::string source_id;
    std::string source_kind;
    std::string source_digest_a;
    std::string source_digest_b;
    std::string action_a;
    std::string action_b;
    std::string recenter_action;
    // Centre, first side, opposite side, vertical offset.
    std::array<TrackingPoint, 4> calibration{};
    std::uint32_t loss_policy = 0;
    std::uint32_t limit_a = 0;
    std::uint32_t limit_b = 0;
    float scale = 1.0f;

    friend bool operator==(const TrackingMapping&, const TrackingMapping&) = default;
};

struct RumbleMapping {
    std::uint32_t seat = 0;
    std::string role;
    bool enabled = false;
    float gain = 1.0f;
    float low_gain = 1.0f;
    float high_gain = 1.0f;

    friend bool operator==(const RumbleMapping&, const RumbleMapping&) = default;
};

struct ForceFeedbackMapping {
    std::uint32_t seat = 0;
    std::string role;
    bool wheel = false;
    bool invert = false;
    float gain = 1.0f;
    float minimum = 0.0f;

    friend bool operator==(const ForceFeedbackMapping&, const ForceFeedbackMapping&) = default;
};

struct BindingOverride {
    std::string action;
    std::uint8_t kind = 0;

    friend bool operator==(const BindingOverride&, const BindingOverride&) = default;
};

// How a per-title profile layers over the shared one; kept, never interpreted.
struct SharedInheritance {
    std::string revision;
    std::vector<std::string> action_overrides;
    std::vector<std::string> display_overrides;
    std::vector<std::uint32_t> output_overrides_a;
    std::vector<std::uint32_t> output_overrides_b;
    std::vector<BindingOverride> binding_overrides;
    std::vector<std::string> source_roles;
    std::vector<std::string> unbound_actions;

    friend bool operator==(const SharedInheritance&, const SharedInheritance&) = default;
};

struct InputProfile {
    std::uint32_t version = 5;
    std::string id;
    std::vector<DeviceRole> roles;
    std::vector<InputBinding> bindings;
    std::vector<AimMapping> aim_mappings;
    std::vector<DisplayBinding> display_bindings;
    std::vector<PositionMapping> position_mappings;
    std::vector<TrackingMapping> tracking_mappings;
    std::vector<RumbleMapping> rumble_mappings;
    std::vector<ForceFeedbackMapping> force_mappings;
    std::optional<SharedInheritance> shared;

    InputProfile() = default;
    InputProfile(const InputProfile&) = default;
    InputProfile& operator=(const InputProfile&) = default;
    // A moved-from profile keeps its version but holds no id, lists or shared part.
    InputProfile(InputProfile&& other) noexcept;
    InputProfile& operator=(InputProfile&& other) noexcept;
    ~InputProfile() = default;

    // Decides whether the profile may be installed with these actions. Throws
    // std::invalid_argument with the message of the first check that fails.
    void validate(const std::vector<InputAction>& actions) const;

    friend bool operator==(const InputProfile&, const InputProfile&) = default;
};

}  // namespace orvane::host_input
