// Aim and position evaluation: points on a screen driven by two elements of
// a device, and held positions driven by one. Runs with the router mutex held,
// inside the event step and every recombination, and allocates nothing. A
// state is evaluated again only when what it reads has changed or while it
// moves with router time, so a time step costs little when sticks rest.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>

#include "host_input/core/router_state.hpp"

namespace orvane::host_input {

namespace {

// A gap longer than 100 ms is treated as a pause, not as one long step.
constexpr std::uint64_t max_rate_step_ns = 100'000'000;

// Seconds of one rate step. The first step, and the first after a pause of
// more than 100 ms, moves nothing.
double step_seconds(std::uint64_t last_update_ns, std::uint64_t now) {
    // Zero marks "no earlier step", a time before the last one would underflow, and a long gap
    // would throw the point across the screen, so all three give 0. Example: last 1'000'000'000
    // and now 1'016'000'000 give 0.016 s.
    if (last_update_ns == 0 || last_update_ns > now || now - last_update_ns > max_rate_step_ns) {
        return 0.0;
    }
    return static_cast<double>(now - last_update_ns) * 1e-9;
}

// Dead zone and response curve of a stick or axis; settings that validation
// would refuse leave the stick centred.
double stick_shaped(double v, float deadzone, float exponent, bool invert) {
    if (!(deadzone >= 0.0f && deadzone < 1.0f) || !(std::isfinite(exponent) && exponent > 0.0f)) {
        return 0.0;
    }
    if (invert) {
        v = -v;
    }
    // Worked: deadzone 0.2, exponent 2 and v 0.6 give base (0.6 − 0.2) / 0.8 = 0.5 and a result of
    // 0.25. v −0.1 falls inside the dead zone and gives 0.
    const double m = std::fabs(v);
    if (m <= deadzone) {
        return 0.0;
    }
    const double base = (m - deadzone) / (1.0 - deadzone);
    // Exponent 1 skips pow. copysign restores the original sign after the magnitude is shaped.
    return std::copysign(exponent == 1.0f ? base : std::pow(base, static_cast<double>(exponent)), v);
}

double aim_shaped(double v, const AimMapping& mapping, bool invert) {
    // Clamping first keeps base at most 1, so the curve cannot push past full deflection.
    return stick_shaped(std::clamp(v, -1.0, 1.0), mapping.deadzone, mapping.exponent, invert);
}

void lose_point(AimState& aim) {
    aim.active = false;
    // Clearing the time makes the next rate step move nothing, instead of jumping by the whole
    // gap.
    aim.last_update_ns = 0;
}

AimContribution aim_contribution(const AimState& aim) {
    if (!aim.output_valid) {
        return {};
    }
    // The contribution pins off-screen points to the edge; an invalid output contributes the empty
    // default.
    return {true, static_cast<float>(std::clamp(aim.output_x, 0.0, 1.0)),
            static_cast<float>(std::clamp(aim.output_y, 0.0, 1.0))};
}

// The point on the aim's screen, through the transform it last read.
void place_on_screen(AimState& aim) {
    const ScreenTransform& screen = aim.screen;
    // An early return leaves the output as evaluate_aim reset it: centred and invalid.
    if (!aim.active || !screen.usable || !std::isfinite(aim.x) || !std::isfinite(aim.y)) {
        return;
    }
    // u and v place the point within the source rectangle, 0..1 inside it. Example: source_x 0.25,
    // width 0.5 and x 0.5 give u 0.5; with scale_x 0.5 and target_x 0.25, output_x is 0.5. Values
    // outside 0..1 still produce an output, but it is flagged as off screen.
    const double u = (aim.x - screen.source_x) / screen.source_width;
    const double v = (aim.y - screen.source_y) / screen.source_height;
    aim.output_x = screen.scale_x * u + screen.target_x;
    aim.output_y = screen.scale_y * v + screen.target_y;
    aim.output_valid = true;
    aim.output_off_screen = u < 0.0 || u > 1.0 || v < 0.0 || v > 1.0;
}

}  // namespace

void InputRouter::Impl::apply_aim_input(const InputEvent& event) {
    for (AimState& aim : aim_states) {
        const AimMapping& mapping = profile.aim_mappings[aim.aim_index];
        // Only relative-pointer aims follow single events; every other mode reads element state in
        // read_aim.
        if (aim.device != event.device || mapping.mode != AimMode::relative_pointer) {
            continue;
        }
        const bool horizontal = event.element == mapping.element_x;
        if (!horizontal && event.element != mapping.element_y) {
            continue;
        }
        // Each event moves one axis, so only that axis's inversion applies.
        const double sensitivity_x = mapping.invert_x && horizontal ? -mapping.sensitivity_x : mapping.sensitivity_x;
        const double sensitivity_y = mapping.invert_y && !horizontal ? -mapping.sensitivity_y : mapping.sensitivity_y;
        const double value = event.value;
        if (!std::isfinite(value) || !std::isfinite(sensitivity_x) || !std::isfinite(sensitivity_y)) {
            continue;
        }
        // A new driver takes the point over from the centre.
        double x = aim.x;
        double y = aim.y;
        // Example: a new device with sensitivity_x 0.001 and value 50 gives x = 0.5 + 0.05 = 0.55.
        if (aim.owner != event.device) {
            aim.last_update_ns = 0;
            aim.owner = event.device;
            x = 0.5;
            y = 0.5;
        }
        aim.active = true;
        if (horizontal) {
            x += sensitivity_x * value;
        } else {
            y += sensitivity_y * value;
        }
        aim.x = std::clamp(x, 0.0, 1.0);
        aim.y = std::clamp(y, 0.0, 1.0);
        // The event only moves the point. Marking it stale makes evaluate_aim place it and
        // recompute the contribution.
        aim.stale = true;
    }
}

void InputRouter::Impl::apply_position_input(const InputEvent& event) {
    for (PositionState& position : position_states) {
        const PositionMapping& mapping = profile.position_mappings[position.position_index];
        if (position.device != event.device || mapping.mode != PositionMode::from_motion ||
            mapping.element != event.element) {
            continue;
        }
        const double sensitivity = mapping.invert ? -mapping.sensitivity : mapping.sensitivity;
        // Motion accumulates onto the held value within the action's range. Example: held 0.9 plus
        // event 20 at sensitivity 0.01 gives 1.1, which is held at 1.0.
        position.value =
            std::clamp(static_cast<double>(event.value) * sensitivity + position.value, lower_bound(position), 1.0);
        position.stale = true;
    }
}

double InputRouter::Impl::lower_bound(const PositionState& position) const {
    // Pedals run from 0 to 1; other positions may go down to −1.
    return actions[position.action_index].kind == InputActionKind::pedal ? 0.0 : -1.0;
}

void InputRouter::Impl::evaluate_aim(std::uint64_t now) {
    for (AimState& aim : aim_states) {
        // States that have not changed and do not move with time are skipped, which keeps a time
        // step cheap.
        if (!aim.stale) {
            if (!aim.stepping) {
                continue;
            }
            // A stick at rest, or no time passed: only the clock moves.
            if ((aim.shaped_x == 0.0 && aim.shaped_y == 0.0) || aim.last_update_ns == now) {
                aim.last_update_ns = now;
                continue;
            }
        }
        // Every evaluation starts from a centred, invalid output, so a failed read leaves no
        // point.
        aim.output_x = 0.5;
        aim.output_y = 0.5;
        aim.output_valid = false;
        aim.output_off_screen = false;
        const AimMapping& mapping = profile.aim_mappings[aim.aim_index];
        if (aim.stale ? read_aim(aim, mapping, now) : step_aim(aim, mapping, now)) {
            place_on_screen(aim);
        }
        const AimContribution contribution = aim_contribution(aim);
        // One point drives both actions, so both are marked together; an unchanged contribution
        // marks neither.
        if (contribution != aim.contribution) {
            aim.contribution = contribution;
            changed_actions.insert(aim.action_x_index);
            changed_actions.insert(aim.action_y_index);
        }
    }
}

// Evaluates an aim from its device's elements; false when it gives no point.
bool InputRouter::Impl::read_aim(AimState& aim, const AimMapping& mapping, std::uint64_t now) {
    aim.stale = false;
    aim.stepping = false;
    // The transform is refreshed on each read, so a calibration change applies at the next
    // evaluation.
    aim.screen = screen_transform(mapping);
    const DeviceRecord* device = devices.find(aim.device);
    // Aims yield no point when input is captured without menu focus, when the device is unseen and
    // when the device is gone.
    if (device == nullptr || !aim.seen || (captured && !menu_focus)) {
        lose_point(aim);
        return false;
    }
    if (mapping.mode == AimMode::relative_pointer) {
        return true;  // moved by its events alone
    }
    const ElementState* x_state = device->elements.find(mapping.element_x);
    const ElementState* y_state = device->elements.find(mapping.element_y);
    // A missing or not yet valid element gives no point, but the aim stays active and keeps its
    // last coordinates.
    if (x_state == nullptr || y_state == nullptr || !x_state->valid || !y_state->valid) {
        return false;
    }
    const double x_value = x_state->value;
    const double y_value = y_state->value;
    if (!std::isfinite(x_value) || !std::isfinite(y_value)) {
        lose_point(aim);
        return false;
    }
    switch (mapping.mode) {
        case AimMode::calibrated_absolute: {
            const auto& m = mapping.calibration;
            // The calibration is a 2×3 affine matrix applied to the raw pair; inversion then
            // mirrors each axis within the unit range.
            double x = m[0] * x_value + m[1] * y_value + m[2];
            double y = m[3] * x_value + m[4] * y_value + m[5];
            if (mapping.invert_x) {
                x = 1.0 - x;
            }
            if (mapping.invert_y) {
                y = 1.0 - y;
            }
            if (!std::isfinite(x) || !std::isfinite(y)) {
                lose_point(aim);
                return false;
            }
            aim.x = x;
            aim.y = y;
            aim.active = true;
            return true;
        }
        case AimMode::stick_position:
            if (aim.owner != aim.device) {
                aim.last_update_ns = 0;
                aim.owner = aim.device;
            }
            aim.active = true;
            // Shaped −1..1 maps to 0..1: shaped 0 gives 0.5 and shaped 0.25 gives 0.625.
            aim.x = (aim_shaped(x_value, mapping, mapping.invert_x) + 1.0) / 2.0;
            aim.y = (aim_shaped(y_value, mapping, mapping.invert_y) + 1.0) / 2.0;
            return true;
        case AimMode::stick_rate:
            if (!std::isfinite(mapping.rate_x) || !std::isfinite(mapping.rate_y)) {
                lose_point(aim);
                return false;
            }
            aim.shaped_x = aim_shaped(x_value, mapping, mapping.invert_x);
            aim.shaped_y = aim_shaped(y_value, mapping, mapping.invert_y);
            // A new driver takes the point over from the centre, without a step.
            if (aim.owner != aim.device) {
                aim.owner = aim.device;
                aim.x = 0.5;
                aim.y = 0.5;
                aim.last_update_ns = 0;
            }
            // Stepping keeps the aim evaluated on later time steps even while its elements stay
            // still.
            aim.stepping = true;
            return step_aim(aim, mapping, now);
        case AimMode::relative_pointer:
            break;
    }
    return true;
}

// One stick-rate step with the shaped stick values of the last reading.
bool InputRouter::Impl::step_aim(AimState& aim, const AimMapping& mapping, std::uint64_t now) {
    const double dt = step_seconds(aim.last_update_ns, now);
    aim.active = true;
    aim.last_update_ns = now;
    // Worked: shaped_x 0.5, rate_x 2.0 and dt 0.016 move x by 0.016; the result stays within 0..1.
    aim.x = std::clamp(aim.x + aim.shaped_x * mapping.rate_x * dt, 0.0, 1.0);
    aim.y = std::clamp(aim.y + aim.shaped_y * mapping.rate_y * dt, 0.0, 1.0);
    return true;
}

// The screen an aim's point is placed on: the screen calibration kept for its
// display, or the unit square when the aim names no display or screen.
ScreenTransform InputRouter::Impl::screen_transform(const AimMapping& mapping) const {
    ScreenTransform transform;
    // Calibrations are kept per x action, and one measured for a different display or screen is
    // not used.
    const auto calibration = aim_calibrations.find(mapping.action_x);
    if (calibration != aim_calibrations.end()) {
        const AimScreenCalibration& c = calibration->second;
        if (c.display_id != mapping.display_id || c.screen != mapping.screen) {
            return transform;
        }
        transform = {c.source_x, c.source_y,       c.source_width,   c.source_height, c.target_x,
                     c.target_y, c.target_scale_x, c.target_scale_y, c.valid};
    } else if (!mapping.display_id.empty()) {
        return transform;
    } else {
        // With no calibration and no display, only an aim that also names no screen uses the unit
        // square.
        transform.usable = mapping.screen.empty();
    }
    // Only absolute sources are measured in a rectangle of their own.
    if (mapping.mode != AimMode::calibrated_absolute) {
        // The other modes already produce points in 0..1, so their source is the unit square.
        transform.source_x = 0.0;
        transform.source_y = 0.0;
        transform.source_width = 1.0;
        transform.source_height = 1.0;
    }
    const double numbers[] = {transform.source_x, transform.source_y, transform.source_width, transform.source_height,
                              transform.target_x, transform.target_y, transform.scale_x,      transform.scale_y};
    const bool finite = std::all_of(std::begin(numbers), std::end(numbers), [](double n) { return std::isfinite(n); });
    // A non-finite number, or a size or scale that is not positive, makes the screen unusable, and
    // place_on_screen then gives no point.
    transform.usable = transform.usable && finite && transform.source_width > 0.0 && transform.source_height > 0.0 &&
                       transform.scale_x > 0.0 && transform.scale_y > 0.0;
    return transform;
}

bool InputRouter::Impl::positions_need_evaluation(std::uint64_t now) const {
    return std::any_of(position_states.begin(), position_states.end(), [&](const PositionState& position) {
        // Follows apply_positions' skip test but ignores shaped. It can therefore answer true for
        // a resting rate stick whose only change is its clock.
        return position.stale || (position.stepping && position.last_update_ns != now);
    });
}

void InputRouter::Impl::apply_positions(std::uint64_t now, ActionSet& due, std::array<float, max_actions>& scratch) {
    const bool any_due = !due.empty();
    for (PositionState& position : position_states) {
        const std::size_t action = position.action_index;
        const std::size_t reset = position.reset_action_index;
        // A position is recombined when it is stale, when its own or its reset action is due this
        // pass, or when it moves with time.
        if (!position.stale && !(any_due && (due.contains(action) || due.contains(reset)))) {
            if (!position.stepping) {
                continue;
            }
            if (position.shaped == 0.0 || position.last_update_ns == now) {
                position.last_update_ns = now;
                continue;
            }
        }
        const bool contributed = position.contributes;
        const float contribution = position.contribution;
        // The reset action as bindings and continuous buttons leave it in
        // this recombination; one that is not due keeps its current value.
        evaluate_position(position, now, due.contains(reset) ? scratch[reset] : action_values[reset]);
        // The contribution is the same and the action is not being recombined anyway, so there is
        // nothing to write.
        if (position.contributes == contributed && position.contribution == contribution && !due.contains(action)) {
            continue;
        }
        if (!due.contains(action)) {
            due.insert(action);
            // Seeding with base_value gives the action its value without this position, which the
            // position then overrides.
            scratch[action] = base_value(action);
        }
        // A position that has stopped contributing leaves the seeded base value.
        if (position.contributes) {
            scratch[action] = position.contribution;
        }
    }
}

void InputRouter::Impl::evaluate_position(PositionState& position, std::uint64_t now, float reset_value) {
    const PositionMapping& mapping = profile.position_mappings[position.position_index];
    if (position.stale) {
        position.stale = false;
        // Only a stale state rereads its element; otherwise rate steps reuse shaped from the last
        // read.
        const ElementState* element = element_state(position.device, mapping.element);
        position.source_valid = element != nullptr && element->valid;
        position.shaped = position.source_valid
                              ? stick_shaped(element->value, mapping.deadzone, mapping.exponent, mapping.invert)
                              : 0.0;
    }
    position.stepping = false;
    position.contributes = false;
    // Captured input or an unseen device zeroes the held value, so the value starts again from 0
    // when input returns.
    if (captured || !position.seen) {
        position.value = 0.0;
        position.last_update_ns = 0;
        return;
    }
    // An invalid source keeps the held value but contributes nothing.
    if (!position.source_valid) {
        return;
    }
    const double lower = lower_bound(position);
    switch (mapping.mode) {
        case PositionMode::from_rate:
            // Worked: rate 0.5, shaped 1.0 and a 20 ms step add 0.01.
            position.value =
                std::clamp(position.value + mapping.rate * position.shaped * step_seconds(position.last_update_ns, now),
                           lower, 1.0);
            position.last_update_ns = now;
            position.stepping = true;
            break;
        case PositionMode::from_deflection:
            position.value = std::clamp(position.shaped, lower, 1.0);
            break;
        case PositionMode::from_motion:
            break;
    }
    position.contributes = true;
    // A pressed reset action zeroes the position and still contributes, with 0, so the action
    // reads 0 and not its base value.
    if (reset_value > 0.0f) {
        position.value = 0.0;
        position.last_update_ns = 0;
        position.stepping = false;
        position.contribution = 0.0f;
    } else {
        position.contribution = static_cast<float>(position.value);
    }
}

const ElementState* InputRouter::Impl::element_state(DeviceToken device, Element element) const {
    // Null when either the device or the element is unknown.
    const DeviceRecord* record = devices.find(device);
    return record == nullptr ? nullptr : record->elements.find(element);
}

}  // namespace orvane::host_input
