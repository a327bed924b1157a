#pragma once
// The records the router keeps while it evaluates an installed profile: live
// binding, aim and position states, screen calibrations, the action ring's
// entries and the output seats. Private to the router.

#include <cstdint>
#include <string>

#include "host_input/core/element.hpp"

namespace orvane::host_input {

struct BindingState {
    DeviceToken device = 0;
    std::uint64_t binding_index = 0;
    std::uint64_t action_index = 0;
    float value = 0.0f;
    bool armed = false;
    std::uint64_t pulse_end_ns = 0;
};

// Where an aim point lands on its screen: the source rectangle it is measured
// in, mapped onto the target; usable only when all of it is sound.
struct ScreenTransform {
    double source_x = 0.0;
    double source_y = 0.0;
    double source_width = 1.0;
    double source_height = 1.0;
    double target_x = 0.0;
    double target_y = 0.0;
    double scale_x = 1.0;
    double scale_y = 1.0;
    bool usable = false;
};

// What an aim gives its two actions: its screen point, clamped to the screen,
// when it has one.
struct AimContribution {
    bool valid = false;
    float x = 0.0f;
    float y = 0.0f;

    friend bool operator==(const AimContribution&, const AimContribution&) = default;
};

struct AimState {
    DeviceToken device = 0;
    std::uint64_t aim_index = 0;
    std::uint64_t action_x_index = 0;
    std::uint64_t action_y_index = 0;
    double x = 0.5;
    double y = 0.5;
    bool active = false;
    std::uint64_t last_update_ns = 0;
    DeviceToken owner = 0;
    double output_x = 0.5;
    double output_y = 0.5;
    bool output_valid = false;
    bool output_off_screen = false;
    bool seen = true;

    // Between changes of what it reads, an aim is evaluated again only while
    // it moves with router time: `stale` marks a change of its sources or of
    // the delivery, `stepping` a stick-rate step at the last evaluation, with
    // the shaped stick values and the screen transform it read, and what it
    // gave its actions.
    bool stale = true;
    bool stepping = false;
    double shaped_x = 0.0;
    double shaped_y = 0.0;
    ScreenTransform screen;
    AimContribution contribution;
};

struct PositionState {
    DeviceToken device = 0;
    std::uint64_t position_index = 0;
    std::uint64_t action_index = 0;
    std::uint64_t reset_action_index = 0;
    double value = 0.0;
    std::uint64_t last_update_ns = 0;
    bool seen = false;

    // As for an aim: re-read when stale, stepped while a rate position
    // moves, and what it gave its action at the last evaluation.
    bool stale = true;
    bool stepping = false;
    bool source_valid = false;
    double shaped = 0.0;
    bool contributes = false;
    float contribution = 0.0f;
};

struct AimScreenCalibration {
    std::string display_id;
    std::string screen;
    double source_x = 0.0;
    double source_y = 0.0;
    double source_width = 0.0;
    double source_height = 0.0;
    double target_x = 0.0;
    double target_y = 0.0;
    double target_scale_x = 0.0;
    double target_scale_y = 0.0;
    bool valid = false;
};

struct ActionEvent {
    std::uint64_t install_epoch = 0;
    std::uint64_t timestamp_ns = 0;
    std::uint16_t action_index = 0;
    std::uint8_t kind = 0;  // 0 value change or relative motion, 1 pulse start
    float value = 0.0f;
    std::uint64_t source_ns = 0;
    std::uint64_t recorded_ns = 0;
};

struct OutputSeat {
    float force = 0.0f;
    float envelope = 0.0f;
    float intensity = 0.0f;
    std::uint64_t trigger_ns = 0;
    std::uint64_t last_decay_ns = 0;
    bool active = false;
    std::uint8_t impulse_kind = 0;  // 0 short impulse, otherwise long
};

}  // namespace orvane::host_input
