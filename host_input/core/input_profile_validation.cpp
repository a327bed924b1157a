/*
 * Validates an input profile against the session's actions before it may be installed.
 * InputProfile::validate builds one Validator that borrows the profile and the action list and
 * runs the checks in the order set in run. Each check fails through require with its own message.
 * Earlier checks fill lookup tables that later checks read: the known actions and their kinds, the
 * roles by name, the actions named by ordinary bindings, and the actions claimed by aim, position
 * and tracking mappings. The string_view keys point into the profile and the action list, so both
 * must outlive the run.
 */
#include "host_input/core/input_profile.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <map>
#include <set>
#include <string_view>
#include <tuple>

#include "host_input/core/identity_text.hpp"
#include "host_input/core/require.hpp"

// The checks run in a fixed order and the first failure decides the message,
// so the order here is part of the behaviour.

namespace orvane::host_input {

namespace {

// Only the digits and the letters a to f count; upper-case hex is rejected.
bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// A digest is exactly 64 lower-case hex characters.
bool is_digest(std::string_view text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), is_lower_hex);
}

// Empty means no revision and passes. Otherwise the text must be 36 characters grouped 8-4-4-4-12
// by dashes at positions 8, 13, 18 and 23, with lower-case hex everywhere else.
bool is_revision(std::string_view text) {
    if (text.empty()) {
        return true;
    }
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash_position = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash_position ? text[i] != '-' : !is_lower_hex(text[i])) {
            return false;
        }
    }
    return true;
}

template <typename T>
bool in_range(T value, T low, T high) {
    // NaN and the infinities fail here first. T is deduced from all three arguments, so callers
    // pass the bounds in the value's own type.
    return std::isfinite(value) && value >= low && value <= high;
}

std::uint8_t kind_of(Element element) { return static_cast<std::uint8_t>(element.kind); }

// Pulses may last from 100 microseconds to 250 milliseconds.
bool is_pulse_length(std::uint32_t pulse_us) { return pulse_us >= 100 && pulse_us <= 250000; }

// All three points must lie in -1..1. Low and high may be swapped for an inverted axis, but they
// must span at least 1e-4. A bipolar center must also sit at least 1e-4 inside each end. This
// keeps the divisors shaped_value uses (high - low, low - center, high - center) away from zero.
bool has_consistent_endpoints(const AxisCalibration& c) {
    if (!in_range(c.low, -1.0f, 1.0f) || !in_range(c.center, -1.0f, 1.0f) || !in_range(c.high, -1.0f, 1.0f)) {
        return false;
    }
    const float low = std::min(c.low, c.high);
    const float high = std::max(c.low, c.high);
    if (high - low < 1e-4f) {
        return false;
    }
    if (c.unipolar) {
        return c.center >= low && c.center <= high;
    }
    // For example, low 1, high -1 and center 0 pass, while center -1 with endpoints -1 and 1
    // fails.
    return c.center - low >= 1e-4f && high - c.center >= 1e-4f;
}

// Neutral means exactly the default: disabled, bipolar, with endpoints -1, 0, 1.
bool is_neutral(const AxisCalibration& c) { return c == AxisCalibration{}; }

// Ordered so that the duplicate rule compares strings bytewise, then numbers.
using BindingKey =
    std::tuple<std::string_view, std::string_view, std::uint8_t, std::uint16_t, std::uint8_t, std::uint8_t, float, int>;

// Holds one validation run. Its tables start empty and fill as the checks go, so a Validator is
// used once.
class Validator {
public:
    // Keeps references only; the profile and the actions must stay alive and unchanged while run
    // executes.
    Validator(const InputProfile& profile, const std::vector<InputAction>& actions)
        : profile_(profile), actions_(actions) {}

    // The order matters. Actions are read before anything looks them up, and aim mappings are
    // checked before tracking, which reads aim_actions_. Ordinary bindings are checked last, but
    // their action names are gathered in check_actions, so aim, position and tracking checks can
    // already reject a conflict with them.
    void run() {
        check_identity();
        check_actions();
        check_shared();
        check_roles();
        check_display_bindings();
        check_aim_mappings();
        check_position_mappings();
        check_tracking_mappings();
        check_rumble_mappings();
        check_force_mappings();
        check_bindings();
    }

private:
    void check_identity() {
        // Versions 2 to 11 are accepted; features introduced later are checked against the version
        // where they are used.
        require(profile_.version >= 2 && profile_.version <= 11 && is_identity_name(profile_.id),
                "Invalid input profile identity/version");
        // A session offers 1 to 128 actions.
        require(!actions_.empty() && actions_.size() <= 128, "Invalid action count");
        require(profile_.roles.size() <= 64 && profile_.bindings.size() <= 512, "Input profile exceeds limits");
    }

    void check_actions() {
        for (const InputAction& action : actions_) {
            // The kind test catches raw values outside the enum, and a false from emplace means
            // the action name is a duplicate.
            require(is_identity_name(action.name) && static_cast<std::uint8_t>(action.kind) <= 4 &&
                        known_actions_.emplace(action.name, action.kind).second,
                    "Invalid or duplicate action");
        }
        // Every binding's action is recorded here, even one that is still unchecked; check_binding
        // later rejects names that are not known actions.
        for (const InputBinding& binding : profile_.bindings) {
            bound_actions_.insert(binding.action);
        }
    }

    // Returns false for an unknown name as well as for a known name of another kind.
    bool is_action_of(std::string_view name, std::initializer_list<InputActionKind> kinds) const {
        const auto found = known_actions_.find(name);
        return found != known_actions_.end() && std::find(kinds.begin(), kinds.end(), found->second) != kinds.end();
    }

    bool is_known_action(std::string_view name) const { return known_actions_.contains(name); }

    void check_shared() {
        if (!profile_.shared) {
            return;
        }
        const SharedInheritance& shared = *profile_.shared;
        // A shared part is legal only from v11; an absent one skips every check below.
        require(profile_.version >= 11, "Shared inheritance requires profile v11");
        require(is_revision(shared.revision), "Invalid shared setup revision");

        require(shared.action_overrides.size() <= 128, "Too many action overrides");
        std::set<std::string_view> seen;
        for (const std::string& name : shared.action_overrides) {
            require(is_known_action(name) && seen.insert(name).second, "Invalid or duplicate action override");
        }

        require(shared.binding_overrides.size() <= 512, "Too many binding overrides");
        // Binding overrides must be unique as action and kind pairs, so one action may appear once
        // per kind, with kinds 0 to 5.
        std::set<std::pair<std::string_view, std::uint8_t>> seen_overrides;
        for (const BindingOverride& entry : shared.binding_overrides) {
            require(is_known_action(entry.action) && entry.kind <= 5 &&
                        seen_overrides.emplace(entry.action, entry.kind).second,
                    "Invalid or duplicate binding override");
        }

        require(shared.source_roles.size() <= 64, "Too many shared source roles");
        seen.clear();
        for (const std::string& name : shared.source_roles) {
            // roles_ is filled only by check_roles, which runs after this check, so the profile's
            // roles are scanned directly. Their names have not yet been checked for validity or
            // uniqueness at this point.
            const bool is_role = std::any_of(profile_.roles.begin(), profile_.roles.end(),
                                             [&](const DeviceRole& role) { return role.name == name; });
            require(is_role && seen.insert(name).second, "Invalid or duplicate shared source role");
        }

        require(shared.unbound_actions.size() <= 128, "Too many shared unbound actions");
        seen.clear();
        for (const std::string& name : shared.unbound_actions) {
            require(is_known_action(name) && seen.insert(name).second, "Invalid or duplicate shared unbound action");
        }

        require(shared.display_overrides.size() <= 4, "Too many display overrides");
        seen.clear();
        for (const std::string& name : shared.display_overrides) {
            // Display overrides must only be identity names; they are not matched against
            // display_bindings.
            require(is_identity_name(name) && seen.insert(name).second, "Invalid or duplicate display override");
        }

        // Each of the two seat lists holds at most 4 distinct seats from 0 to 3; the same seat may
        // appear in both lists.
        for (const auto* seats : {&shared.output_overrides_a, &shared.output_overrides_b}) {
            require(seats->size() <= 4, "Too many output overrides");
            std::set<std::uint32_t> seen_seats;
            for (const std::uint32_t seat : *seats) {
                require(seat <= 3 && seen_seats.insert(seat).second, "Invalid or duplicate output override");
            }
        }
    }

    void check_roles() {
        for (const DeviceRole& role : profile_.roles) {
            // A false from emplace on the name rejects a second role with the same name. The map
            // keeps pointers into profile_.roles.
            require(is_identity_name(role.name) && is_identity_name(role.backend) &&
                        static_cast<std::uint8_t>(role.kind) <= 5 && roles_.emplace(role.name, &role).second,
                    "Invalid or duplicate device role");
            if (role.aggregate) {
                // An aggregate role must be a keyboard role with no selector, and it can never be
                // manual.
                require(role.kind == DeviceKind::keyboard && role.selector.empty(), "Invalid device selector");
                require(!role.manual, "Manual assignment requires a v3 nonaggregate role");
            } else {
                // A non-aggregate role needs a selector of 1 to 1024 printable bytes, so an empty
                // selector is rejected.
                require(is_printable_text(role.selector, 1024), "Invalid device selector");
                // Manual assignment on a non-aggregate role needs v3.
                require(!role.manual || profile_.version >= 3, "Manual assignment requires a v3 nonaggregate role");
            }
        }
    }

    // Returns nullptr for a name that no checked role carries.
    const DeviceRole* find_role(std::string_view name) const {
        const auto found = roles_.find(name);
        return found == roles_.end() ? nullptr : found->second;
    }

    // True only for a known role that is not aggregate.
    bool is_independent_role(std::string_view name) const {
        const DeviceRole* role = find_role(name);
        return role != nullptr && !role->aggregate;
    }

    // Motor outputs go to one SDL controller, never to a set of devices.
    bool is_output_role(std::string_view name) const {
        // Motor outputs need a non-aggregate role on the sdl3 backend whose kind is gamepad or
        // joystick.
        const DeviceRole* role = find_role(name);
        return role != nullptr && !role->aggregate && role->backend == "sdl3" &&
               (role->kind == DeviceKind::gamepad || role->kind == DeviceKind::joystick);
    }

    void check_display_bindings() {
        // At most 4 display bindings, and any at all requires v6.
        require(profile_.display_bindings.size() <= 4 && (profile_.display_bindings.empty() || profile_.version >= 6),
                "Display bindings require profile v6");
        std::set<std::string_view> names;
        for (const DisplayBinding& display : profile_.display_bindings) {
            // Names are unique identity names; display_id may be empty or up to 1024 bytes.
            require(is_identity_name(display.name) && display.display_id.size() <= 1024 &&
                        names.insert(display.name).second,
                    "Invalid or duplicate display binding");
        }
    }

    void check_aim_mappings() {
        // At most 4 aims, and any at all requires v6.
        require(profile_.aim_mappings.size() <= 4 && (profile_.aim_mappings.empty() || profile_.version >= 6),
                "Aim mappings require profile v6");
        for (const AimMapping& aim : profile_.aim_mappings) {
            require(is_independent_role(aim.role), "Aim requires an independent device role");
            for (const std::string* action : {&aim.action_x, &aim.action_y}) {
                // Both axes must drive coordinate actions. aim_actions_ spans every aim, so an
                // action cannot serve two aims, nor both axes of one aim.
                require(is_action_of(*action, {InputActionKind::coordinate}) && aim_actions_.insert(*action).second,
                        "Invalid or overlapping aim actions");
                // An aim action may not also be driven by an ordinary binding.
                require(!bound_actions_.contains(*action), "Aim mapping conflicts with an ordinary binding");
            }

            const auto mode = static_cast<std::uint32_t>(aim.mode);
            // The mode is range-checked here, before it selects the needed element kind; x and y
            // must be different elements.
            require(mode <= 3 && is_valid_element(aim.element_x) && is_valid_element(aim.element_y) &&
                        aim.element_x != aim.element_y,
                    "Invalid aim axes");
            // Mode 0 (calibrated absolute) reads absolute elements, mode 1 (relative pointer)
            // reads relative elements, and the stick modes 2 and 3 read axes.
            const ElementKind needed = mode == 0   ? ElementKind::absolute
                                       : mode == 1 ? ElementKind::relative
                                                   : ElementKind::axis;
            require(aim.element_x.kind == needed && aim.element_y.kind == needed,
                    "Aim mode does not match its source axes");

            // Sensitivities lie in 1e-6..1, rates in 0.01..10, the dead zone in 0..0.95 and the
            // exponent in 0.1..5.
            require(in_range(aim.sensitivity_x, 1e-6f, 1.0f) && in_range(aim.sensitivity_y, 1e-6f, 1.0f) &&
                        in_range(aim.rate_x, 0.01f, 10.0f) && in_range(aim.rate_y, 0.01f, 10.0f) &&
                        in_range(aim.deadzone, 0.0f, 0.95f) && in_range(aim.exponent, 0.1f, 5.0f),
                    "Invalid aim response settings");

            const auto& m = aim.calibration;
            require(std::all_of(m.begin(), m.end(), [](float v) { return in_range(v, -16.0f, 16.0f); }),
                    "Invalid aim calibration");
            // This is the determinant of the map's linear part, computed in double. The identity
            // gives 1. {2,0,0,0,0,0} gives 0 and is rejected, because the map would not be
            // invertible.
            const double determinant = double(m[0]) * double(m[4]) - double(m[3]) * double(m[1]);
            require(std::fabs(determinant) > 1e-6, "Degenerate aim calibration");

            require(aim.display_id.size() <= 1024 && aim.screen.size() <= 128, "Invalid aim display target");
            const auto screen = std::find_if(profile_.display_bindings.begin(), profile_.display_bindings.end(),
                                             [&](const DisplayBinding& d) { return d.name == aim.screen; });
            // An aim whose screen names no display binding, including an empty screen, must have
            // an empty display_id. Otherwise display_id must equal that binding's display_id.
            const std::string_view expected =
                screen == profile_.display_bindings.end() ? std::string_view{} : screen->display_id;
            require(aim.display_id == expected, "Aim display does not match the screen binding");
        }
    }

    void check_position_mappings() {
        // At most 8 positions, and any at all requires v7.
        require(profile_.position_mappings.size() <= 8 && (profile_.position_mappings.empty() || profile_.version >= 7),
                "Position mappings require profile v7");
        for (const PositionMapping& position : profile_.position_mappings) {
            // driven_positions_ is shared with tracking, so one pedal or axis action is driven by
            // at most one position or tracking source.
            require(is_independent_role(position.role) &&
                        is_action_of(position.action, {InputActionKind::pedal, InputActionKind::axis}) &&
                        is_action_of(position.reset_action, {InputActionKind::button}) &&
                        driven_positions_.insert(position.action).second,
                    "Invalid position actions or device role");
            require(!bound_actions_.contains(position.action), "Position mapping conflicts with an ordinary binding");

            const auto mode = static_cast<std::uint32_t>(position.mode);
            // Mode 0 (from motion) needs a relative element; the rate and deflection modes need an
            // axis.
            const ElementKind needed = mode == 0 ? ElementKind::relative : ElementKind::axis;
            require(mode <= 2 && is_valid_element(position.element) && position.element.kind == needed,
                    "Position mode does not match its source");
            // These ranges match the aim ranges: sensitivity 1e-6..1, rate 0.01..10, dead zone
            // 0..0.95, exponent 0.1..5.
            require(in_range(position.sensitivity, 1e-6f, 1.0f) && in_range(position.rate, 0.01f, 10.0f) &&
                        in_range(position.deadzone, 0.0f, 0.95f) && in_range(position.exponent, 0.1f, 5.0f),
                    "Invalid position response settings");
        }
    }

    void check_tracking_mappings() {
        // At most 4 tracking mappings, and any at all requires v8.
        require(profile_.tracking_mappings.size() <= 4 && (profile_.tracking_mappings.empty() || profile_.version >= 8),
                "Tracking mappings require profile v8");
        std::set<std::string_view> source_ids;
        for (const TrackingMapping& tracking : profile_.tracking_mappings) {
            // Source ids are unique identity names, the kind must be exactly "head-position", and
            // both digests must be 64 lower-hex characters.
            require(is_identity_name(tracking.source_id) && source_ids.insert(tracking.source_id).second &&
                        tracking.source_kind == "head-position" && is_digest(tracking.source_digest_a) &&
                        is_digest(tracking.source_digest_b),
                    "Invalid tracking source identity");
            // The loss policy is 0 to 2, limit_a at most 500, limit_b at most 300, and the scale
            // 0.1 to 10.
            require(tracking.loss_policy <= 2 && tracking.limit_a <= 500 && tracking.limit_b <= 300 &&
                        in_range(tracking.scale, 0.1f, 10.0f),
                    "Invalid tracking loss/response policy");
            for (const std::string* action : {&tracking.action_a, &tracking.action_b}) {
                // The insert also rejects action_a equal to action_b, and an action already taken
                // by a position mapping.
                require(is_action_of(*action, {InputActionKind::pedal, InputActionKind::axis}) &&
                            driven_positions_.insert(*action).second,
                        "Invalid tracking action");
                require(!bound_actions_.contains(*action), "Tracking conflicts with an ordinary binding");
                require(!aim_actions_.contains(*action), "Tracking conflicts with aim mapping");
            }
            require(is_action_of(tracking.recenter_action, {InputActionKind::button}),
                    "Invalid tracking recenter action");
            check_tracking_calibration(tracking.calibration);
        }
    }

    static void check_tracking_calibration(const std::array<TrackingPoint, 4>& points) {
        for (const TrackingPoint& point : points) {
            require(in_range(point.x, 0.0, 1.0) && in_range(point.y, 0.0, 1.0) && in_range(point.distance, 0.02, 0.8),
                    "Invalid tracking calibration point");
            // The centre point compares with itself at ratio 1. The other points must lie at 0.55
            // to 1.8 times the centre's distance.
            const double ratio = point.distance / points[0].distance;
            require(ratio >= 0.55 && ratio <= 1.8, "Inconsistent tracking calibration distance");
        }
        const TrackingPoint& centre = points[0];
        // This is the minimum spread. A centre at distance 0.5 gives d 0.075; at 0.05 the product
        // 0.0075 is raised to the floor of 0.015.
        const double d = std::max(0.15 * centre.distance, 0.015);
        // The two side points must each be at least d from the centre in x and on opposite sides
        // of it. The fourth point must be at least d off in y. For example, centre x 0.5 with
        // sides 0.4 and 0.6 passes at d 0.075.
        require(std::fabs(centre.x - points[1].x) >= d && std::fabs(points[2].x - centre.x) >= d &&
                    (points[1].x - centre.x) * (points[2].x - centre.x) < 0.0 && std::fabs(points[3].y - centre.y) >= d,
                "Degenerate tracking calibration");
    }

    void check_rumble_mappings() {
        // At most 4 rumble mappings, and any at all requires v9.
        require(profile_.rumble_mappings.size() <= 4 && (profile_.rumble_mappings.empty() || profile_.version >= 9),
                "Rumble mappings require profile v9");
        std::set<std::uint32_t> seats;
        for (const RumbleMapping& rumble : profile_.rumble_mappings) {
            // Seats 0 to 3 are unique among rumble mappings only; force mappings keep their own
            // seat set.
            require(rumble.seat <= 3 && seats.insert(rumble.seat).second && is_output_role(rumble.role),
                    "Invalid rumble seat or device role");
            // The overall, low and high gains each lie in 0..1.
            require(in_range(rumble.gain, 0.0f, 1.0f) && in_range(rumble.low_gain, 0.0f, 1.0f) &&
                        in_range(rumble.high_gain, 0.0f, 1.0f),
                    "Invalid rumble gain");
        }
    }

    void check_force_mappings() {
        // At most 4 force mappings, and any at all requires v10.
        require(profile_.force_mappings.size() <= 4 && (profile_.force_mappings.empty() || profile_.version >= 10),
                "Force feedback requires profile v10");
        std::set<std::uint32_t> seats;
        std::set<std::string_view> wheel_roles;
        for (const ForceFeedbackMapping& force : profile_.force_mappings) {
            require(force.seat <= 3 && seats.insert(force.seat).second && is_output_role(force.role),
                    "Invalid force feedback seat or device role");
            // Gain lies in 0..1 and the minimum force in 0..0.25.
            require(in_range(force.gain, 0.0f, 1.0f) && in_range(force.minimum, 0.0f, 0.25f),
                    "Invalid force feedback gain");
            if (!force.wheel) {
                continue;
            }
            // A role may back only one wheel mapping. Non-wheel mappings may share a role.
            require(wheel_roles.insert(force.role).second, "A wheel cannot serve multiple motor seats");
            // Only an enabled rumble mapping on the same role conflicts with a wheel; a disabled
            // one is allowed.
            const bool rumbles =
                std::any_of(profile_.rumble_mappings.begin(), profile_.rumble_mappings.end(),
                            [&](const RumbleMapping& rumble) { return rumble.enabled && rumble.role == force.role; });
            require(!rumbles, "Choose one output mode for this device");
        }
    }

    void check_bindings() {
        // Bindings are checked in profile order, so earlier bindings claim duplicate keys and
        // analog sources first.
        for (const InputBinding& binding : profile_.bindings) {
            check_binding(binding);
        }
    }

    void check_binding(const InputBinding& b) {
        const auto known = known_actions_.find(b.action);
        const DeviceRole* role = find_role(b.role);
        // require throws on failure, so known and role are dereferenced below only when both were
        // found.
        require(known != known_actions_.end() && role != nullptr, "Binding refers to unknown action/role");
        const InputActionKind action_kind = known->second;
        const bool continuous_action = action_kind == InputActionKind::axis || action_kind == InputActionKind::pedal;
        const auto mode = static_cast<std::uint8_t>(b.mode);
        const std::uint8_t element_kind = kind_of(b.element);
        const bool v5 = profile_.version >= 5;

        require(is_valid_element(b.element) && mode <= 6, "Invalid binding element/mode");
        // The direction must be exactly +1 or -1.
        require(std::isfinite(b.direction) && (b.direction == 1.0f || b.direction == -1.0f),
                "Invalid digital output direction");
        const bool directed_mode = b.mode == BindingMode::continuous_button || b.mode == BindingMode::calibrated_switch;
        // Only continuous_button and calibrated_switch may use -1.
        require(directed_mode || b.direction == 1.0f, "Output direction applies only to continuous button bindings");
        if (directed_mode && !v5) {
            // Before v5, continuous_button is rejected outright and calibrated_switch must use +1.
            require(b.mode != BindingMode::continuous_button && b.direction == 1.0f,
                    "Continuous button bindings require v5");
        }

        // From v5, a continuous action keys on the mode and the sign of the gain. Binding the same
        // axis twice with gain 1 and gain -1 then makes two distinct keys, while in v4 both
        // collide on mode 0 and sign +1.
        const std::uint8_t key_mode = v5 && continuous_action ? mode : 0;
        const int gain_sign = v5 && b.gain < 0.0f ? -1 : 1;
        require(binding_keys_
                    .emplace(b.action, b.role, element_kind, b.element.index, b.element.channel, key_mode, b.direction,
                             gain_sign)
                    .second,
                "Duplicate input binding");

        const AxisCalibration& calibration = b.calibration;
        // The endpoints are checked even when calibration is disabled.
        require(has_consistent_endpoints(calibration), "Invalid axis endpoints/center");
        if (profile_.version < 4) {
            // Before v4 the calibration must be the exact default.
            require(is_neutral(calibration), "Axis calibration requires a v4 input profile");
        } else if (calibration.enabled) {
            const bool midi_axis = element_kind == 7 || element_kind == 8 || element_kind == 10 || element_kind == 11;
            // An enabled calibration needs mode 1 (analog axis) or mode 6 (calibrated switch) on
            // an axis element. From v5 it may also sit on a MIDI control change, pitch bend, poly
            // pressure or channel pressure element; MIDI notes never qualify.
            require((mode == 1 || mode == 6) && (element_kind == 2 || (v5 && midi_axis)),
                    "Endpoint calibration requires an axis binding");
            // A unipolar calibration requires a positive gain.
            require(!calibration.unipolar || b.gain > 0.0f,
                    "Invert a pedal using its rest/full endpoints, not negative gain");
        }

        const float magnitude = std::fabs(b.gain);
        // The gain magnitude lies in (0, 16] and the dead zone in [0, 1), so shaped_value's 1 -
        // deadzone is never zero. The thresholds must satisfy 0 <= release < press <= 1.
        require(std::isfinite(magnitude) && magnitude > 0.0f && magnitude <= 16.0f && std::isfinite(b.deadzone) &&
                    b.deadzone >= 0.0f && b.deadzone < 1.0f && std::isfinite(b.press_threshold) &&
                    std::isfinite(b.release_threshold) && b.release_threshold >= 0.0f &&
                    b.press_threshold > b.release_threshold && b.press_threshold <= 1.0f,
                "Invalid calibration/threshold");

        // The mode was checked to be at most 6, so every value reaches one of these cases.
        switch (b.mode) {
            case BindingMode::calibrated_switch:
                // A calibrated switch turns an axis into a button action, needs v11, takes no
                // pulse and needs a single device.
                require(profile_.version >= 11 && action_kind == InputActionKind::button && element_kind == 2 &&
                            b.pulse_us == 0 && !role->aggregate,
                        "Calibrated axis switches require v11 axis-to-button bindings");
                break;
            case BindingMode::continuous_button:
                // The action must be an axis or a pedal, and a pedal only takes the +1 direction.
                require(continuous_action, "Button contribution requires a continuous action");
                require(action_kind != InputActionKind::pedal || b.direction == 1.0f,
                        "Pedal contribution must be positive");
                // Element kinds 4 and 5 (absolute and coordinate flag) are excluded.
                require(element_kind != 4 && element_kind != 5, "Coordinates cannot drive a continuous button binding");
                require(b.pulse_us == 0 || is_pulse_length(b.pulse_us), "Invalid continuous pulse duration");
                // A relative element has no resting state, so it needs a pulse; other elements may
                // take a valid pulse or none.
                require(element_kind != 3 || b.pulse_us != 0, "Relative digital input requires an explicit pulse");
                break;
            case BindingMode::analog_axis:
            case BindingMode::relative_motion:
            case BindingMode::absolute_coordinate:
                check_analog_binding(b, action_kind, role->aggregate);
                break;
            case BindingMode::digital:
            case BindingMode::pulse:
                require(action_kind == InputActionKind::button, "Invalid digital binding");
                // A relative element drives a button only in pulse mode.
                require(element_kind != 3 || b.mode == BindingMode::pulse, "Invalid digital binding");
                // Pulse mode, or a relative source, needs a valid pulse length; plain digital
                // bindings must have none.
                if (b.mode == BindingMode::pulse || element_kind == 3) {
                    require(is_pulse_length(b.pulse_us), "Invalid explicit pulse duration");
                } else {
                    require(b.pulse_us == 0, "Invalid explicit pulse duration");
                }
                break;
        }
    }

    void check_analog_binding(const InputBinding& b, InputActionKind action_kind, bool aggregate_role) {
        // Analog bindings never pulse and need one non-aggregate device.
        require(b.pulse_us == 0, "Pulse duration on analog binding");
        require(!aggregate_role, "Analog binding requires one unambiguous device");
        const std::uint8_t element_kind = kind_of(b.element);
        switch (b.mode) {
            case BindingMode::analog_axis:
                require(action_kind == InputActionKind::axis || action_kind == InputActionKind::pedal,
                        "Binding/action kind mismatch");
                // The element must be an axis, or a MIDI control change, pitch bend, poly pressure
                // or channel pressure.
                require(element_kind == 2 || element_kind == 7 || element_kind == 8 || element_kind == 10 ||
                            element_kind == 11,
                        "Incompatible axis element");
                break;
            case BindingMode::relative_motion:
                require(action_kind == InputActionKind::relative, "Binding/action kind mismatch");
                require(element_kind == 3, "Incompatible axis element");
                break;
            // Only absolute_coordinate reaches this default, because check_binding routes just the
            // three analog modes here.
            default:
                require(action_kind == InputActionKind::coordinate, "Binding/action kind mismatch");
                require(element_kind == 4, "Incompatible axis element");
                break;
        }
        // From v5 an axis action may sum several analog sources; before that, and
        // for motion and coordinates always, one source must win unambiguously.
        if (b.mode != BindingMode::analog_axis || profile_.version < 5) {
            // analog_actions_ spans all bindings, so a second binding claiming the same action
            // under these rules fails.
            require(analog_actions_.insert(b.action).second,
                    "Multiple analog sources require an explicit arbitration rule");
        }
        if (b.mode == BindingMode::absolute_coordinate) {
            // An absolute coordinate must pass through unchanged: gain exactly 1 and dead zone
            // exactly 0.
            require(b.gain == 1.0f && b.deadzone == 0.0f,
                    "Absolute coordinates require a separate pointer calibration adapter");
        }
    }

    // References, not copies: the validator must not outlive the profile or the actions.
    const InputProfile& profile_;
    const std::vector<InputAction>& actions_;
    // The keys view strings owned by actions_ and profile_; the transparent comparator lets
    // lookups take any string-like name.
    std::map<std::string_view, InputActionKind, std::less<>> known_actions_;
    std::map<std::string_view, const DeviceRole*, std::less<>> roles_;
    std::set<std::string_view, std::less<>> bound_actions_;
    std::set<std::string_view, std::less<>> aim_actions_;
    std::set<std::string_view, std::less<>> driven_positions_;
    // Each key views the binding's action and role strings, and adds the element fields, key mode,
    // direction and gain sign.
    std::set<BindingKey> binding_keys_;
    std::set<std::string_view, std::less<>> analog_actions_;
};

}  // namespace

// Each call builds a fresh Validator, so the tables start empty and validate can be called
// repeatedly.
void InputProfile::validate(const std::vector<InputAction>& actions) const { Validator(*this, actions).run(); }

}  // namespace orvane::host_input
