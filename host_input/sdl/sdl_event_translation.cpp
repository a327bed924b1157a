/*
 * Maps one drained SDL joystick or gamepad event to up to four element samples, naming each
 * control through the shared element helpers so the values match the catalogue's element list. A
 * filter first drops events from the side the device was not opened as, and events stamped before
 * it opened.
 */
#include "host_input/sdl/sdl_event_translation.hpp"

#include "host_input/sdl/sdl_elements.hpp"

namespace orvane::host_input {

namespace {

// Every type from gamepad axis motion upward counts as a gamepad event, because SDL numbers all
// gamepad events after the joystick ones.
bool is_gamepad_event(Uint32 type) { return type >= SDL_EVENT_GAMEPAD_AXIS_MOTION; }

SdlElementChange one(Element element, float value) {
    SdlElementChange change;
    change.samples[0] = ElementSample{element, value};
    change.count = 1;
    return change;
}

}  // namespace

SdlElementChange translate_sdl_event(const SDL_Event& event, bool opened_as_gamepad, std::uint64_t opened_ns) {
    // For example, a device opened at tick 1000 ignores an event stamped 900, whose state its
    // initial samples already hold.
    if (is_gamepad_event(event.type) != opened_as_gamepad || event.common.timestamp < opened_ns) {
        return {};
    }
    switch (event.type) {
        case SDL_EVENT_JOYSTICK_AXIS_MOTION:
            return one(sdl_axis_element(event.jaxis.axis), normalize_axis(event.jaxis.value));
        // Ball 1 yields relative elements 2 (x) and 3 (y).
        case SDL_EVENT_JOYSTICK_BALL_MOTION: {
            SdlElementChange change;
            change.samples[0] =
                ElementSample{sdl_ball_element(event.jball.ball, 0), static_cast<float>(event.jball.xrel)};
            change.samples[1] =
                ElementSample{sdl_ball_element(event.jball.ball, 1), static_cast<float>(event.jball.yrel)};
            change.count = 2;
            return change;
        }
        case SDL_EVENT_JOYSTICK_HAT_MOTION: {
            SdlElementChange change;
            // All four directions are always sent, so a released direction returns to 0. For
            // example, up plus right gives 1, 1, 0, 0.
            for (int direction = 0; direction < 4; ++direction) {
                change.samples[static_cast<std::size_t>(direction)] = ElementSample{
                    sdl_hat_element(event.jhat.hat, direction), hat_direction_value(event.jhat.value, direction)};
            }
            change.count = 4;
            change.batch = true;
            return change;
        }
        case SDL_EVENT_JOYSTICK_BUTTON_DOWN:
        case SDL_EVENT_JOYSTICK_BUTTON_UP:
            return one(sdl_button_element(event.jbutton.button), event.jbutton.down ? 1.0f : 0.0f);
        case SDL_EVENT_GAMEPAD_AXIS_MOTION:
            return one(sdl_axis_element(event.gaxis.axis), normalize_axis(event.gaxis.value));
        case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
        case SDL_EVENT_GAMEPAD_BUTTON_UP:
            return one(sdl_button_element(event.gbutton.button), event.gbutton.down ? 1.0f : 0.0f);
        default:
            return {};
    }
}

}  // namespace orvane::host_input
