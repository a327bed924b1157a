// Arbitrary profiles and action lists built from the input bytes. Validation
// either accepts or refuses with an invalid-argument error; a profile it
// accepts must install, and a router evaluating it over devices that fill its
// roles must keep every action value finite and every motor level in range.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <initializer_list>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "host_input/core/input_profile.hpp"
#include "host_input/core/input_router.hpp"
#include "tests/support/router_state.hpp"

namespace {

using namespace orvane::host_input;

// Writes the reason to standard error and then aborts, so the fuzzing engine records the input as
// a crash; since it never returns, callers can use it inside a check with nothing after it.
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "profile validation: %s\n", what);
    std::abort();
}

// Builds profile parts from the bytes. Names come mostly from a small set so
// that bindings, roles and actions refer to one another often enough for
// validation to pass; numbers are mostly the ones the rules turn on.
class Builder {
public:
    // Every method below consumes bytes from the same provider, so the order of calls fixes which
    // input bytes feed which field; changing that order changes what every stored input builds.
    explicit Builder(FuzzedDataProvider& data) : data_(data) {}

    std::string name() {
        static const std::array<const char*, 12> names = {"a0", "a1",     "a2", "a3",       "r0",      "r1",
                                                          "r2", "screen", "",   "bad name", "p1-coin", "x"};
        // One time in sixteen the name is any string of up to 40 bytes; otherwise it comes from
        // the fixed list, which holds an empty string and one with a space alongside the plain
        // names.
        if (data_.ConsumeIntegralInRange(0, 15) == 0) {
            return data_.ConsumeRandomLengthString(40);
        }
        return names[data_.ConsumeIntegralInRange<std::size_t>(0, names.size() - 1)];
    }

    // Half the time this gives "a0" to "a3", which match the names actions() gives its first four
    // actions; role_name likewise gives "r0" to "r2", matching the "r" plus index names profile()
    // gives up to three roles.
    std::string action_name() { return data_.ConsumeBool() ? std::string("a") + char('0' + small(3)) : name(); }
    std::string role_name() { return data_.ConsumeBool() ? std::string("r") + char('0' + small(2)) : name(); }

    std::string backend() {
        static const std::array<const char*, 4> backends = {"sdl3", "evdev", "midi", "x11"};
        // Half the time one of the four fixed backends is taken, else any name(), which may match
        // no backend.
        return data_.ConsumeBool() ? backends[small(3)] : name();
    }

    // Inclusive at both ends, so small(3) yields 0, 1, 2 or 3.
    int small(int most) { return data_.ConsumeIntegralInRange(0, most); }

    template <typename T>
    T real() {
        static const std::array<double, 16> values = {0.0,
                                                      1.0,
                                                      -1.0,
                                                      0.5,
                                                      0.25,
                                                      0.95,
                                                      1e-6,
                                                      0.01,
                                                      10.0,
                                                      16.0,
                                                      0.1,
                                                      5.0,
                                                      0.02,
                                                      0.8,
                                                      std::numeric_limits<double>::quiet_NaN(),
                                                      std::numeric_limits<double>::infinity()};
        // One time in eight any floating value the provider makes; otherwise an entry of the
        // table, which includes NaN and infinity, converted to T.
        if (data_.ConsumeIntegralInRange(0, 7) == 0) {
            return data_.ConsumeFloatingPoint<T>();
        }
        return static_cast<T>(values[data_.ConsumeIntegralInRange<std::size_t>(0, values.size() - 1)]);
    }

    Element element() {
        static const std::array<std::uint16_t, 6> indices = {0, 1, 2, 127, 4095, 4096};
        Element e;
        // The kind is any value from 0 to 12 converted to the enum, with no check against the
        // enumerators.
        e.kind = static_cast<ElementKind>(data_.ConsumeIntegralInRange(0, 12));
        // Half the time the index comes from the table of small and boundary values, otherwise it
        // is any 16-bit value.
        e.index =
            data_.ConsumeBool() ? indices[static_cast<std::size_t>(small(5))] : data_.ConsumeIntegral<std::uint16_t>();
        // The channel is 0 to 16 multiplied by a drawn bool, so it is zero whenever that bool is
        // false.
        e.channel = data_.ConsumeIntegralInRange<std::uint8_t>(0, 16) * static_cast<std::uint8_t>(data_.ConsumeBool());
        return e;
    }

    template <typename Enum>
    Enum pick(int most) {
        return static_cast<Enum>(data_.ConsumeIntegralInRange(0, most));
    }

    std::vector<InputAction> actions() {
        // Between zero and six actions, named "a0", "a1" and so on by position, except that one in
        // eight takes name(), which can repeat another action's name; kinds are 0 to 5.
        std::vector<InputAction> out(static_cast<std::size_t>(small(6)));
        for (std::size_t i = 0; i < out.size(); ++i) {
            out[i].name = data_.ConsumeIntegralInRange(0, 7) == 0 ? name() : "a" + std::to_string(i);
            out[i].kind = pick<InputActionKind>(5);
        }
        return out;
    }

    // Mostly a profile whose parts fit together, so that evaluation gets
    // to run; sometimes any mix at all.
    InputProfile profile(const std::vector<InputAction>& actions) {
        // action_of reads this pointer, so the caller's vector must stay alive while profile()
        // runs.
        actions_ = &actions;
        InputProfile p;
        // Half the time version 11, otherwise any version from 1 to 12.
        p.version = data_.ConsumeBool() ? 11 : data_.ConsumeIntegralInRange<std::uint32_t>(1, 12);
        p.id = data_.ConsumeBool() ? "fuzz" : name();
        for (int n = small(3); n > 0; --n) {
            DeviceRole role;
            // Half the time "r" plus the current role count, so the roles become r0, r1 and r2 in
            // order and role_name() finds them.
            role.name = data_.ConsumeBool() ? "r" + std::to_string(p.roles.size()) : role_name();
            role.backend = backend();
            // Roles are aggregate one time in four; only then can the selector be empty and the
            // kind be forced to keyboard, because && short-circuits before ConsumeBool and binds
            // tighter than the conditional.
            role.aggregate = data_.ConsumeIntegralInRange(0, 3) == 0;
            role.selector = role.aggregate && data_.ConsumeBool() ? "" : "guid:" + data_.ConsumeRandomLengthString(8);
            role.kind = role.aggregate && data_.ConsumeBool() ? DeviceKind::keyboard : pick<DeviceKind>(6);
            role.manual = data_.ConsumeIntegralInRange(0, 3) == 0;
            p.roles.push_back(std::move(role));
        }
        // Set once every role is pushed, so that later reads see them all; it points into the
        // local profile and is read only by the helpers called before the return.
        roles_ = &p.roles;
        for (int n = small(8); n > 0; --n) {
            // Seven bindings in eight are built to fit their mode; the rest are any mix at all.
            p.bindings.push_back(coherent() ? fitting_binding() : binding());
        }
        for (int n = small(2); n > 0; --n) {
            p.aim_mappings.push_back(aim());
        }
        for (int n = small(2); n > 0; --n) {
            p.position_mappings.push_back(position());
        }
        for (int n = small(2); n > 0; --n) {
            // The braced list is evaluated left to right, so the bytes go to the fields in the
            // order they are written.
            p.rumble_mappings.push_back({data_.ConsumeIntegralInRange<std::uint32_t>(0, 4), output_role(),
                                         data_.ConsumeBool(), real<float>(), real<float>(), real<float>()});
        }
        for (int n = small(2); n > 0; --n) {
            p.force_mappings.push_back({data_.ConsumeIntegralInRange<std::uint32_t>(0, 4), output_role(),
                                        data_.ConsumeBool(), data_.ConsumeBool(), real<float>(), real<float>()});
        }
        return p;
    }

private:
    // True seven times in eight; each call consumes its own byte.
    bool coherent() { return data_.ConsumeIntegralInRange(0, 7) != 0; }

    // The name of an action of one of these kinds, when there is one.
    std::string action_of(std::initializer_list<InputActionKind> kinds) {
        std::vector<const InputAction*> fitting;
        for (const InputAction& action : *actions_) {
            if (std::find(kinds.begin(), kinds.end(), action.kind) != kinds.end()) {
                fitting.push_back(&action);
            }
        }
        // Falls back to any action name when no action has a listed kind or the one-in-eight draw
        // fails; because of short-circuiting, the draw is only consumed when a fitting action
        // exists.
        if (fitting.empty() || !coherent()) {
            return action_name();
        }
        return fitting[data_.ConsumeIntegralInRange<std::size_t>(0, fitting.size() - 1)]->name;
    }

    // Picks a role that is not aggregate, falling back to role_name() in the same way action_of
    // does.
    std::string independent_role() {
        std::vector<const DeviceRole*> fitting;
        for (const DeviceRole& role : *roles_) {
            if (!role.aggregate) {
                fitting.push_back(&role);
            }
        }
        if (fitting.empty() || !coherent()) {
            return role_name();
        }
        return fitting[data_.ConsumeIntegralInRange<std::size_t>(0, fitting.size() - 1)]->name;
    }

    std::string output_role() {
        for (const DeviceRole& role : *roles_) {
            // Each non-aggregate sdl3 role is tried in order with its own draw, so the first such
            // role wins seven times in eight; if every draw fails, any role name is used.
            if (!role.aggregate && role.backend == "sdl3" && coherent()) {
                return role.name;
            }
        }
        return role_name();
    }

    Element element_of(ElementKind kind) {
        // When coherent, the element has the wanted kind, an index from 0 to 3 and channel 0;
        // otherwise it is a fully arbitrary element().
        return coherent() ? Element{kind, static_cast<std::uint16_t>(small(3)), 0} : element();
    }

    InputBinding binding() {
        InputBinding b;
        b.action = action_name();
        b.role = role_name();
        b.element = element();
        // The mode is drawn from 0 to 7, one value wider than fitting_binding's 0 to 6.
        b.mode = pick<BindingMode>(7);
        b.gain = real<float>();
        // Deadzone, thresholds, pulse and direction each take a plain value half the time and an
        // arbitrary one otherwise, so bindings that differ in a single field are common.
        b.deadzone = data_.ConsumeBool() ? 0.0f : real<float>();
        b.press_threshold = data_.ConsumeBool() ? 0.5f : real<float>();
        b.release_threshold = data_.ConsumeBool() ? 0.25f : real<float>();
        b.pulse_us = data_.ConsumeBool() ? 0 : data_.ConsumeIntegralInRange<std::uint32_t>(0, 300000);
        if (data_.ConsumeBool()) {
            // Half the bindings get a calibration with all five fields drawn, including NaN and
            // infinity from real().
            b.calibration = {data_.ConsumeBool(), data_.ConsumeBool(), real<float>(), real<float>(), real<float>()};
        }
        b.direction = data_.ConsumeBool() ? 1.0f : real<float>();
        return b;
    }

    // A binding whose action kind, element kind and pulse suit its mode.
    InputBinding fitting_binding() {
        using K = InputActionKind;
        InputBinding b;
        // The mode is drawn from 0 to 6, the seven modes the switch handles; digital and pulse may
        // use any role name, while the other modes prefer a non-aggregate role.
        b.mode = pick<BindingMode>(6);
        b.role = b.mode == BindingMode::digital || b.mode == BindingMode::pulse ? role_name() : independent_role();
        // Half the time gain keeps its default value.
        if (data_.ConsumeBool()) {
            b.gain = real<float>();
        }
        switch (b.mode) {
            case BindingMode::digital:
                b.action = action_of({K::button});
                b.element = element_of(data_.ConsumeBool() ? ElementKind::button : ElementKind::key);
                break;
            case BindingMode::pulse:
                b.action = action_of({K::button});
                b.element = element_of(data_.ConsumeBool() ? ElementKind::button : ElementKind::relative);
                // The pulse length is kept between 100 and 250000 microseconds.
                b.pulse_us = data_.ConsumeIntegralInRange<std::uint32_t>(100, 250000);
                break;
            case BindingMode::analog_axis:
                b.action = action_of({K::axis, K::pedal});
                b.element = element_of(ElementKind::axis);
                if (data_.ConsumeBool()) {
                    // The first calibration field is always true here, while binding() draws it.
                    b.calibration = {true, data_.ConsumeBool(), real<float>(), real<float>(), real<float>()};
                }
                break;
            case BindingMode::relative_motion:
                b.action = action_of({K::relative});
                b.element = element_of(ElementKind::relative);
                break;
            case BindingMode::absolute_coordinate:
                b.action = action_of({K::coordinate});
                b.element = element_of(ElementKind::absolute);
                break;
            case BindingMode::continuous_button:
                b.action = action_of({K::axis, K::pedal});
                b.element = element_of(ElementKind::button);
                // Direction is exactly plus or minus one, never the arbitrary values binding() can
                // give.
                b.direction = data_.ConsumeBool() ? 1.0f : -1.0f;
                break;
            case BindingMode::calibrated_switch:
                b.action = action_of({K::button});
                b.element = element_of(ElementKind::axis);
                b.direction = data_.ConsumeBool() ? 1.0f : -1.0f;
                break;
        }
        return b;
    }

    AimMapping aim() {
        AimMapping aim;
        aim.mode = pick<AimMode>(4);
        // Chooses the element kind that fits the mode: absolute for calibrated_absolute, relative
        // for relative_pointer, and axis for any other mode.
        const ElementKind kind = aim.mode == AimMode::calibrated_absolute ? ElementKind::absolute
                                 : aim.mode == AimMode::relative_pointer  ? ElementKind::relative
                                                                          : ElementKind::axis;
        aim.action_x = action_of({InputActionKind::coordinate});
        aim.action_y = action_of({InputActionKind::coordinate});
        aim.role = independent_role();
        aim.element_x = element_of(kind);
        aim.element_y = element_of(kind);
        // Seven times in eight the tuning fields keep their defaults; otherwise each is arbitrary,
        // possibly NaN or infinite.
        if (!coherent()) {
            aim.sensitivity_x = real<float>();
            aim.sensitivity_y = real<float>();
            aim.rate_x = real<float>();
            aim.rate_y = real<float>();
            aim.deadzone = real<float>();
            aim.exponent = real<float>();
        }
        aim.invert_x = data_.ConsumeBool();
        aim.invert_y = data_.ConsumeBool();
        // One time in eight, every entry of the calibration array is overwritten with an arbitrary
        // value.
        if (!coherent()) {
            for (float& m : aim.calibration) {
                m = real<float>();
            }
        }
        return aim;
    }

    PositionMapping position() {
        PositionMapping position;
        // Relative elements are used for from_motion and axes for every other mode.
        position.mode = pick<PositionMode>(3);
        position.action = action_of({InputActionKind::pedal, InputActionKind::axis});
        position.role = independent_role();
        position.reset_action = action_of({InputActionKind::button});
        position.element =
            element_of(position.mode == PositionMode::from_motion ? ElementKind::relative : ElementKind::axis);
        if (!coherent()) {
            position.sensitivity = real<float>();
            position.rate = real<float>();
            position.deadzone = real<float>();
            position.exponent = real<float>();
        }
        position.invert = data_.ConsumeBool();
        return position;
    }

    // Both pointers are null until profile() sets them, and they are only read by helpers that
    // profile() calls.
    const std::vector<InputAction>* actions_ = nullptr;
    const std::vector<DeviceRole>* roles_ = nullptr;
    FuzzedDataProvider& data_;
};

// A device for each role that would fill it, holding the elements the
// profile reads from that role.
std::vector<DeviceToken> register_role_devices(InputRouter& router, const InputProfile& profile) {
    std::vector<DeviceToken> tokens;
    for (const DeviceRole& role : profile.roles) {
        DeviceDescriptor d;
        d.backend = role.backend;
        // A role with no selector gets a key built from its name; otherwise the selector itself
        // becomes the key.
        d.key = role.selector.empty() ? "fuzz:" + role.name : role.selector;
        d.name = "Fuzz device";
        d.kind = role.kind;
        // Only elements that is_valid_element accepts are added, and each is added once however
        // many bindings or mappings name it.
        auto add = [&](Element e) {
            if (is_valid_element(e) && std::find(d.elements.begin(), d.elements.end(), e) == d.elements.end()) {
                d.elements.push_back(e);
            }
        };
        for (const InputBinding& b : profile.bindings) {
            if (b.role == role.name) {
                add(b.element);
            }
        }
        for (const AimMapping& aim : profile.aim_mappings) {
            if (aim.role == role.name) {
                add(aim.element_x);
                add(aim.element_y);
            }
        }
        for (const PositionMapping& position : profile.position_mappings) {
            if (position.role == role.name) {
                add(position.element);
            }
        }
        // A role whose descriptor add_device refuses is skipped without a token, so its bindings
        // match no device.
        try {
            tokens.push_back(router.add_device(std::move(d), nullptr, 0));
        } catch (const std::invalid_argument&) {
            // A role whose device could not exist; its bindings stay unmatched.
        }
    }
    return tokens;
}

void check_outputs(InputRouter& router, std::uint64_t now) {
    // Reads the router's action values through the test support helper, since the router's public
    // calls checked here do not expose them.
    for (const float value : tessera::test_support::state_of(router).action_values) {
        if (!std::isfinite(value)) {
            fail("an action value is not finite");
        }
    }
    for (const RumbleOutput& rumble : router.rumble_outputs(now)) {
        // Written as a negated range test so that NaN fails too, because every comparison with NaN
        // is false.
        if (!(rumble.low >= 0.0f && rumble.low <= 1.0f && rumble.high >= 0.0f && rumble.high <= 1.0f)) {
            fail("a rumble level is out of range");
        }
    }
    for (const ForceOutput& force : router.force_outputs(now)) {
        if (!std::isfinite(force.force)) {
            fail("a steering force is not finite");
        }
    }
}

// Drives the installed profile with events, batches, time steps, delivery
// changes and output requests chosen by the rest of the bytes.
void exercise(InputRouter& router, const std::vector<DeviceToken>& tokens, FuzzedDataProvider& data, Builder& build) {
    // The catalog is copied once, so a device removed in an earlier step can still be picked and
    // its token reused.
    const std::vector<DeviceCatalogEntry> catalog = router.catalog();
    std::uint64_t now = 1;
    // At most 64 steps, stopping early once the bytes run out; the clock moves forward by 0 to
    // 50,000,000 each step, so it may also stand still.
    for (int step = 0; step < 64 && data.remaining_bytes() > 0; ++step) {
        now += data.ConsumeIntegralInRange<std::uint64_t>(0, 50'000'000);
        const DeviceCatalogEntry* device =
            catalog.empty() ? nullptr : &catalog[data.ConsumeIntegralInRange<std::size_t>(0, catalog.size() - 1)];
        // Seven times in eight this takes an element the chosen device describes; otherwise, or
        // with no device or an empty description, it builds an arbitrary element.
        auto element_of = [&] {
            if (device == nullptr || device->descriptor.elements.empty() || data.ConsumeIntegralInRange(0, 7) == 0) {
                return build.element();
            }
            const auto& elements = device->descriptor.elements;
            return elements[data.ConsumeIntegralInRange<std::size_t>(0, elements.size() - 1)];
        };
        // With no device the token is 0.
        const DeviceToken token = device != nullptr ? device->token : 0;
        switch (data.ConsumeIntegralInRange(0, 6)) {
            case 0:
            case 1:
                // Cases 0 and 1 both submit a single sample, which makes single samples twice as
                // likely as any other step.
                router.submit({token, element_of(), build.real<float>(), now});
                break;
            case 2: {
                std::array<ElementSample, 4> items;
                for (ElementSample& item : items) {
                    item = {element_of(), build.real<float>()};
                }
                // All four items are filled, but only the first 0 to 4 are passed, so an empty
                // batch occurs.
                router.submit_batch(token, items.data(), static_cast<std::size_t>(build.small(4)), now);
                break;
            }
            case 3:
                router.advance(now);
                break;
            case 4:
                router.set_delivery_state(data.ConsumeBool(), now, data.ConsumeBool());
                break;
            case 5: {
                orvane::host_input::detail::OutputSeatRequest request;
                request.force = build.real<float>();
                request.envelope = build.real<float>();
                request.intensity = build.real<float>();
                request.impulse_kind = data.ConsumeIntegral<std::uint8_t>();
                // A seat write is made only when force, envelope and intensity are all finite; the
                // seat index is 0 to 3.
                if (std::isfinite(request.force) && std::isfinite(request.envelope) &&
                    std::isfinite(request.intensity)) {
                    orvane::host_input::detail::write_output_seat(router, static_cast<std::size_t>(build.small(3)),
                                                                  request);
                }
                break;
            }
            case 6:
                // Removal happens only when some device was registered, and then one time in
                // eight.
                if (!tokens.empty() && data.ConsumeIntegralInRange(0, 7) == 0) {
                    router.remove_device(token, now);
                }
                break;
        }
        // Outputs are checked after every step, so a bad value is caught at the step that produced
        // it.
        check_outputs(router, now);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider data(bytes, size);
    Builder build(data);
    const std::vector<InputAction> actions = build.actions();
    // The actions are built first because profile() keeps a pointer to them and draws names from
    // them.
    const InputProfile profile = build.profile(actions);

    try {
        profile.validate(actions);
    } catch (const std::invalid_argument& refusal) {
        // A refusal must carry a non-empty message; any refusal ends the run without error.
        if (refusal.what()[0] == '\0') {
            fail("a refusal without a message");
        }
        return 0;
    }

    InputRouter router;
    // Devices are registered before the profile is installed, so the roles can be filled when the
    // profile is installed.
    const std::vector<DeviceToken> tokens = register_role_devices(router, profile);
    try {
        router.install_profile(profile, actions);
    } catch (const std::exception&) {
        // Any exception from installation counts as failure, since validation already accepted
        // this profile.
        fail("a validated profile was refused at installation");
    }
    exercise(router, tokens, data, build);
    return 0;
}
