// SDL joystick and gamepad events built from the input bytes, translated for
// a device described from capabilities that are also built from them. Every
// sample must be a value the router takes; an event about a control the
// device has must name elements of its description, and the router must
// accept them.

#include <fuzzer/FuzzedDataProvider.h>

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_gamepad.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "host_input/core/input_router.hpp"
#include "host_input/sdl/sdl_device_description.hpp"
#include "host_input/sdl/sdl_event_translation.hpp"

namespace {

using namespace orvane::host_input;

// Aborts with the event type in hex, so the crash report shows which kind of event went wrong.
[[noreturn]] void fail(const char* what, Uint32 type) {
    std::fprintf(stderr, "SDL event translation: %s (event type 0x%x)\n", what, type);
    std::abort();
}

SdlDeviceCapabilities capabilities(FuzzedDataProvider& data) {
    SdlDeviceCapabilities caps;
    caps.gamepad = data.ConsumeBool();
    caps.guid = "0300fuzz";
    caps.name = "Fuzz pad";
    // A gamepad lists each of SDL's named buttons and axes independently with even odds and a
    // drawn reading; a joystick instead gets 0 to 300 buttons and axes numbered from zero, 0 to 8
    // hats and 0 to 4 balls.
    if (caps.gamepad) {
        // A mapping lists some of SDL's named buttons and axes.
        for (int b = 0; b < SDL_GAMEPAD_BUTTON_COUNT; ++b) {
            if (data.ConsumeBool()) {
                caps.buttons.push_back({b, data.ConsumeBool()});
            }
        }
        for (int a = 0; a < SDL_GAMEPAD_AXIS_COUNT; ++a) {
            if (data.ConsumeBool()) {
                caps.axes.push_back({a, data.ConsumeIntegral<Sint16>()});
            }
        }
        return caps;
    }
    for (int b = data.ConsumeIntegralInRange(0, 300); b > 0; --b) {
        caps.buttons.push_back({static_cast<int>(caps.buttons.size()), data.ConsumeBool()});
    }
    for (int a = data.ConsumeIntegralInRange(0, 300); a > 0; --a) {
        caps.axes.push_back({static_cast<int>(caps.axes.size()), data.ConsumeIntegral<Sint16>()});
    }
    for (int h = data.ConsumeIntegralInRange(0, 8); h > 0; --h) {
        caps.hats.push_back(data.ConsumeIntegral<Uint8>());
    }
    caps.balls = data.ConsumeIntegralInRange(0, 4);
    return caps;
}

// An index of a control the device has, or sometimes any index at all;
// `known` says which.
template <typename Index>
Index control(FuzzedDataProvider& data, const std::vector<int>& present, bool& known) {
    // With no controls present, or one time in eight, any value of Index is returned and known
    // tells whether it happens to be present; for example, axis 200 on a device with axes 0 to 9
    // gives known false.
    if (present.empty() || data.ConsumeIntegralInRange(0, 7) == 0) {
        const Index any = data.ConsumeIntegral<Index>();
        known = std::find(present.begin(), present.end(), static_cast<int>(any)) != present.end();
        return any;
    }
    known = true;
    return static_cast<Index>(present[data.ConsumeIntegralInRange<std::size_t>(0, present.size() - 1)]);
}

// Returns 0 to count−1 in order; hats and balls are numbered by position.
std::vector<int> indices(std::size_t count) {
    std::vector<int> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = static_cast<int>(i);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider data(bytes, size);
    const SdlDeviceCapabilities caps = capabilities(data);
    SdlDeviceDescription description;
    try {
        // A description that throws runtime_error ends the run without error.
        description = describe_sdl_device(caps);
    } catch (const std::runtime_error&) {
        return 0;
    }
    // The catalogue skips a device without elements; any other description
    // the router must take.
    if (description.descriptor.elements.empty()) {
        return 0;
    }
    // Copied before the descriptor is moved into the router, because samples are checked against
    // it later.
    const std::vector<Element> elements = description.descriptor.elements;
    InputRouter router;
    const DeviceToken token =
        router.add_device(std::move(description.descriptor), description.initial.data(), description.initial.size());

    std::vector<int> buttons;
    std::vector<int> axes;
    for (const SdlButtonReading& b : caps.buttons) {
        buttons.push_back(b.index);
    }
    for (const SdlAxisReading& a : caps.axes) {
        axes.push_back(a.index);
    }
    const std::vector<int> hats = indices(caps.hats.size());
    const std::vector<int> balls = indices(static_cast<std::size_t>(caps.balls));

    // Half of the events take one of these ten types; the rest take any 32-bit type and reach the
    // default case with a zeroed body.
    static constexpr std::array<Uint32, 10> types = {SDL_EVENT_JOYSTICK_AXIS_MOTION, SDL_EVENT_JOYSTICK_BALL_MOTION,
                                                     SDL_EVENT_JOYSTICK_HAT_MOTION,  SDL_EVENT_JOYSTICK_BUTTON_DOWN,
                                                     SDL_EVENT_JOYSTICK_BUTTON_UP,   SDL_EVENT_GAMEPAD_AXIS_MOTION,
                                                     SDL_EVENT_GAMEPAD_BUTTON_DOWN,  SDL_EVENT_GAMEPAD_BUTTON_UP,
                                                     SDL_EVENT_JOYSTICK_ADDED,       SDL_EVENT_GAMEPAD_REMAPPED};
    // The device opens at 0 to 1000 ns while event timestamps range from 0 to 2000, so some events
    // come before the opening.
    const std::uint64_t opened_ns = data.ConsumeIntegralInRange<std::uint64_t>(0, 1000);
    std::uint64_t router_ns = 1;

    while (data.remaining_bytes() > 0) {
        SDL_Event event;
        // Zeroing the event leaves every field the switch does not set at zero.
        std::memset(&event, 0, sizeof event);
        event.type = data.ConsumeBool() ? types[data.ConsumeIntegralInRange<std::size_t>(0, types.size() - 1)]
                                        : data.ConsumeIntegral<Uint32>();
        event.common.timestamp = data.ConsumeIntegralInRange<std::uint64_t>(0, 2000);
        bool known = false;
        switch (event.type) {
            case SDL_EVENT_JOYSTICK_AXIS_MOTION:
                event.jaxis.axis = control<Uint8>(data, axes, known);
                event.jaxis.value = data.ConsumeIntegral<Sint16>();
                break;
            case SDL_EVENT_JOYSTICK_BALL_MOTION:
                event.jball.ball = control<Uint8>(data, balls, known);
                event.jball.xrel = data.ConsumeIntegral<Sint16>();
                event.jball.yrel = data.ConsumeIntegral<Sint16>();
                break;
            case SDL_EVENT_JOYSTICK_HAT_MOTION:
                event.jhat.hat = control<Uint8>(data, hats, known);
                event.jhat.value = data.ConsumeIntegral<Uint8>();
                break;
            case SDL_EVENT_JOYSTICK_BUTTON_DOWN:
            case SDL_EVENT_JOYSTICK_BUTTON_UP:
                event.jbutton.button = control<Uint8>(data, buttons, known);
                event.jbutton.down = data.ConsumeBool();
                break;
            case SDL_EVENT_GAMEPAD_AXIS_MOTION:
                event.gaxis.axis = control<Uint8>(data, axes, known);
                event.gaxis.value = data.ConsumeIntegral<Sint16>();
                break;
            case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
            case SDL_EVENT_GAMEPAD_BUTTON_UP:
                event.gbutton.button = control<Uint8>(data, buttons, known);
                event.gbutton.down = data.ConsumeBool();
                break;
            default:
                break;
        }

        const SdlElementChange change = translate_sdl_event(event, caps.gamepad, opened_ns);
        // The count must fit in the samples array, and a batch must hold exactly four samples.
        if (change.count > change.samples.size() || (change.batch && change.count != 4)) {
            fail("impossible sample count", event.type);
        }
        bool described = true;
        for (std::size_t i = 0; i < change.count; ++i) {
            const ElementSample& sample = change.samples[i];
            if (!is_valid_element_value(sample.element, sample.value)) {
                fail("a sample the router would refuse", event.type);
            }
            // This stays true only if every sample names an element in the device's description;
            // with no samples it stays true.
            described &= std::find(elements.begin(), elements.end(), sample.element) != elements.end();
        }
        // Treats types from SDL_EVENT_GAMEPAD_AXIS_MOTION upward as gamepad events and lower ones
        // as joystick events, and requires that side to match the kind of device.
        const bool side = (event.type >= SDL_EVENT_GAMEPAD_AXIS_MOTION) == caps.gamepad;
        // Only an event about a present control, from the device's side and no earlier than the
        // opening, must give samples, and all of them must be described.
        if (known && side && event.common.timestamp >= opened_ns) {
            if (change.count == 0) {
                fail("an input of the device gave no sample", event.type);
            }
            if (!described) {
                fail("an input of the device named an element it does not have", event.type);
            }
        }
        if (change.count == 0) {
            continue;
        }
        // Each submitted change gets the next nanosecond, so router times strictly increase.
        ++router_ns;
        bool accepted = true;
        if (change.batch) {
            accepted = router.submit_batch(token, change.samples.data(), change.count, router_ns);
        } else {
            for (std::size_t i = 0; i < change.count; ++i) {
                accepted &= router.submit({token, change.samples[i].element, change.samples[i].value, router_ns});
            }
        }
        // The router must accept exactly the changes whose elements are all described, whether
        // they come as a batch or one at a time.
        if (accepted != described) {
            fail(described ? "the router refused a described sample" : "the router took an undescribed sample",
                 event.type);
        }
    }
    return 0;
}
