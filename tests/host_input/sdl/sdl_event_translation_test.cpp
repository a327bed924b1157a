/*
 * Tests translate_sdl_event, which turns one SDL event for a device opened at opened_ns into a
 * change: a count of valid samples, the samples, and a batch flag. event_of builds a zeroed event
 * of one type and timestamp, and the other builders fill the fields of one event kind on top of
 * it. The first test covers what each input event yields. The second shows that a gamepad takes
 * only gamepad events and a joystick only joystick events, and that events stamped before the
 * opening or carrying no input yield nothing.
 */
#include "host_input/sdl/sdl_event_translation.hpp"

#include "tests/support/elements.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::host_input {
namespace {

using tessera::test_support::el;

// This is both the opening time passed to the translator and the default timestamp, so events
// built without a timestamp fall exactly at the opening and are kept.
constexpr std::uint64_t opened_ns = 1000;

SDL_Event event_of(Uint32 type, std::uint64_t timestamp = opened_ns) {
    // Value-initialising the event leaves every field not set below at zero.
    SDL_Event event{};
    event.type = type;
    event.common.timestamp = timestamp;
    event.jdevice.which = 7;
    return event;
}

SDL_Event joystick_axis(Uint8 axis, Sint16 value) {
    SDL_Event e = event_of(SDL_EVENT_JOYSTICK_AXIS_MOTION);
    e.jaxis.axis = axis;
    e.jaxis.value = value;
    return e;
}

SDL_Event gamepad_axis(Uint8 axis, Sint16 value) {
    SDL_Event e = event_of(SDL_EVENT_GAMEPAD_AXIS_MOTION);
    e.gaxis.axis = axis;
    e.gaxis.value = value;
    return e;
}

SDL_Event joystick_button(Uint8 button, bool down) {
    SDL_Event e = event_of(down ? SDL_EVENT_JOYSTICK_BUTTON_DOWN : SDL_EVENT_JOYSTICK_BUTTON_UP);
    e.jbutton.button = button;
    e.jbutton.down = down;
    return e;
}

SDL_Event gamepad_button(Uint8 button, bool down, std::uint64_t timestamp = opened_ns) {
    SDL_Event e = event_of(down ? SDL_EVENT_GAMEPAD_BUTTON_DOWN : SDL_EVENT_GAMEPAD_BUTTON_UP, timestamp);
    e.gbutton.button = button;
    e.gbutton.down = down;
    return e;
}

SDL_Event hat(Uint8 index, Uint8 bits) {
    SDL_Event e = event_of(SDL_EVENT_JOYSTICK_HAT_MOTION);
    e.jhat.hat = index;
    e.jhat.value = bits;
    return e;
}

SDL_Event ball(Uint8 index, Sint16 xrel, Sint16 yrel) {
    SDL_Event e = event_of(SDL_EVENT_JOYSTICK_BALL_MOTION);
    e.jball.ball = index;
    e.jball.xrel = xrel;
    e.jball.yrel = yrel;
    return e;
}

// A hat's four directions in their element order: up, right, down, left.
std::vector<ElementSample> hat_values(int index, float up, float right, float down, float left) {
    // Hat n occupies elements 4n to 4n+3, so hat 1 covers elements 4 to 7.
    return {{el(ElementKind::hat, 4 * index), up},
            {el(ElementKind::hat, 4 * index + 1), right},
            {el(ElementKind::hat, 4 * index + 2), down},
            {el(ElementKind::hat, 4 * index + 3), left}};
}

struct Case {
    std::string name;
    SDL_Event event;
    bool gamepad;
    std::vector<ElementSample> samples;
    // Only the hat cases set batch to true, because their four directions change together.
    bool batch = false;
};

TEST(SdlEventTranslation, TurnsInputEventsIntoElementValues) {
    // Ball 2 maps to relative elements 4 and 5, with xrel and yrel passed on as raw counts rather
    // than normalised. A centred hat still yields four zero samples. A timestamp equal to the
    // opening is kept.
    const Case cases[] = {
        {"joystick axis low end", joystick_axis(1, -32768), false, {{el(ElementKind::axis, 1), -1.0f}}},
        {"gamepad axis high end", gamepad_axis(5, 32767), true, {{el(ElementKind::axis, 5), 1.0f}}},
        {"joystick button down", joystick_button(9, true), false, {{el(ElementKind::button, 9), 1.0f}}},
        {"joystick button up", joystick_button(9, false), false, {{el(ElementKind::button, 9), 0.0f}}},
        {"gamepad button down", gamepad_button(6, true), true, {{el(ElementKind::button, 6), 1.0f}}},
        {"ball", ball(2, 5, -3), false, {{el(ElementKind::relative, 4), 5.0f}, {el(ElementKind::relative, 5), -3.0f}}},
        {"hat up-right", hat(1, SDL_HAT_RIGHTUP), false, hat_values(1, 1, 1, 0, 0), true},
        {"hat centred", hat(0, SDL_HAT_CENTERED), false, hat_values(0, 0, 0, 0, 0), true},
        {"hat down-left", hat(0, SDL_HAT_LEFTDOWN), false, hat_values(0, 0, 0, 1, 1), true},
        {"stamped at the opening", gamepad_button(0, true, opened_ns), true, {{el(ElementKind::button, 0), 1.0f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // change.count marks how many entries of change.samples are valid. The size check guards
        // the loop below.
        const SdlElementChange change = translate_sdl_event(c.event, c.gamepad, opened_ns);
        ASSERT_EQ(change.count, c.samples.size());
        EXPECT_EQ(change.batch, c.batch);
        for (std::size_t i = 0; i < c.samples.size(); ++i) {
            EXPECT_EQ(change.samples[i].element, c.samples[i].element) << i;
            EXPECT_EQ(change.samples[i].value, c.samples[i].value) << i;
        }
    }
}

TEST(SdlEventTranslation, IgnoresTheOtherSideOlderEventsAndNonInputEvents) {
    // The "before the opening" case is one nanosecond earlier than the kept "stamped at the
    // opening" case, so the cut-off is exactly opened_ns.
    const Case cases[] = {
        {"joystick button of a gamepad", joystick_button(0, true), true, {}},
        {"joystick axis of a gamepad", joystick_axis(0, 100), true, {}},
        {"gamepad button of a joystick", gamepad_button(0, true), false, {}},
        {"gamepad axis of a joystick", gamepad_axis(0, 100), false, {}},
        {"before the opening", gamepad_button(0, true, opened_ns - 1), true, {}},
        {"battery", event_of(SDL_EVENT_JOYSTICK_BATTERY_UPDATED), false, {}},
        {"joystick update complete", event_of(SDL_EVENT_JOYSTICK_UPDATE_COMPLETE), false, {}},
        {"touchpad", event_of(SDL_EVENT_GAMEPAD_TOUCHPAD_DOWN), true, {}},
        {"sensor", event_of(SDL_EVENT_GAMEPAD_SENSOR_UPDATE), true, {}},
        {"steam handle", event_of(SDL_EVENT_GAMEPAD_STEAM_HANDLE_UPDATED), true, {}},
    };
    for (const Case& c : cases) {
        // Only the count is checked, since with zero valid samples there is nothing else to
        // compare.
        EXPECT_EQ(translate_sdl_event(c.event, c.gamepad, opened_ns).count, 0u) << c.name;
    }
}

}  // namespace
}  // namespace orvane::host_input
