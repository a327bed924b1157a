/*
 * Tests event learning. begin_learning gives out a ticket for one device and target. Events from
 * that device are then matched against the target and against each element's value when learning
 * began. poll_learning answers only for the current ticket and reports listening, captured,
 * timed_out, cancelled or device_removed. Learning ends ten seconds after its start, judged from
 * the poll's time or from router time, with no advance needed. A begin that is refused must leave
 * the running learning and the ticket counter as they were.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "host_input/core/input_router.hpp"
#include "tests/support/elements.hpp"
#include "tests/support/router_state.hpp"

namespace orvane::host_input {
namespace {

using tessera::test_support::el;
using tessera::test_support::make_device;
using tessera::test_support::make_pad;
using tessera::test_support::state_of;

using testing::StrEq;
using testing::ThrowsMessage;

// Nanoseconds, the unit of event timestamps and of the learning deadline.
constexpr std::uint64_t ten_seconds = 10'000'000'000;
constexpr std::uint64_t start = 1'000;
constexpr std::uint64_t max_u64 = std::numeric_limits<std::uint64_t>::max();

const Element button0 = el(ElementKind::button, 0);
const Element button1 = el(ElementKind::button, 1);

bool same_event(const InputEvent& a, const InputEvent& b) {
    // Values are compared with ==, so -0.0 and 0.0 count as equal here.
    return a.device == b.device && a.element == b.element && a.value == b.value && a.timestamp == b.timestamp;
}

// Also checks the sign bit, because == alone would accept a reported value of -0.0.
bool is_zero(const InputEvent& event) { return same_event(event, InputEvent{}) && !std::signbit(event.value); }

// Input captured by the setup menu, as the session host leaves every router,
// with two pads registered as tokens 1 and 2.
struct LearningRouter {
    InputRouter router;
    DeviceToken pad = router.add_device(make_pad(), nullptr, 0);
    DeviceToken other_pad = router.add_device(make_pad(), nullptr, 0);

    // begin_learning refuses unless game input is captured (see the refusal cases), so every
    // fixture turns capture on first.
    LearningRouter() { router.set_delivery_state(true, 0, true); }
    LearningStatus poll(std::uint64_t ticket, std::uint64_t now = start) { return router.poll_learning(ticket, now); }
    bool press(DeviceToken device, std::uint64_t at, Element element = button0) {
        return router.submit({device, element, 1.0f, at});
    }
};

struct CaptureCase {
    const char* what;
    DeviceKind device;
    LearningTarget target;
    Element element;
    float baseline;  // the element's value when learning begins
    float previous;  // the value just before the observed event
    float value;
    bool captured;
};

TEST(RouterLearning, CapturesWhatTheTargetAndElementKindAllow) {
    const auto any = LearningTarget::any;
    const auto relative = LearningTarget::relative;
    const auto absolute = LearningTarget::absolute;
    const auto buttons = LearningTarget::pointer_buttons;
    const auto pad = DeviceKind::gamepad;
    const auto stick = DeviceKind::joystick;
    const auto pointer = DeviceKind::pointer;
    const auto midi = DeviceKind::midi;
    const Element button = el(ElementKind::button, 3);
    const Element axis = el(ElementKind::axis, 1);
    const Element motion_x = el(ElementKind::relative, 0);
    const Element motion_y = el(ElementKind::relative, 1);
    const Element wheel = el(ElementKind::relative, 2);
    const Element hwheel = el(ElementKind::relative, 3);
    const Element position = el(ElementKind::absolute, 0);
    const Element note = el(ElementKind::midi_note, 60, 9);
    const Element control = el(ElementKind::midi_control_change, 7, 0);
    const Element bend = el(ElementKind::midi_pitch_bend, 0, 15);
    const Element poly = el(ElementKind::midi_poly_pressure, 60, 1);
    const Element channel_pressure = el(ElementKind::midi_channel_pressure, 0, 2);

    // Notes are captured at any nonzero velocity, even while sounding. Keys and coordinate flags
    // are never captured. The hex-float start makes 0.2f minus it come to exactly 0.25f in float,
    // enough to pass. On a pointer, pointer_buttons takes buttons and the two wheels (relative 2
    // and 3) but not motion or positions; on a pad or a MIDI port it takes an axis or a note.
    const CaptureCase cases[] = {
        {"button press", pad, any, button, 0.0f, 0.0f, 1.0f, true},
        {"release of a button held at the start", pad, any, button, 1.0f, 1.0f, 0.0f, false},
        {"press after releasing a held button", pad, any, button, 1.0f, 0.0f, 1.0f, true},
        {"hat direction", stick, any, el(ElementKind::hat, 2), 0.0f, 0.0f, 1.0f, true},
        {"axis reaching 0.25", pad, any, axis, 0.0f, 0.0f, 0.25f, true},
        {"axis stopping at 0.24", pad, any, axis, 0.0f, 0.0f, 0.24f, false},
        {"axis moving down by 0.3", stick, any, axis, 0.0f, 0.0f, -0.3f, true},
        {"slow axis measured from the start", pad, any, axis, 0.5f, 0.7f, 0.75f, true},
        {"axis difference rounded to 0.25 in 32 bits", pad, any, axis, -0x1.999996p-5f, -0x1.999996p-5f, 0.2f, true},
        {"pitch bend by a quarter", midi, any, bend, 0.0f, 0.0f, -0.25f, true},
        {"pitch bend by 0.2", midi, any, bend, 0.0f, 0.0f, 0.2f, false},
        {"ball motion", stick, any, motion_x, 0.0f, 0.0f, -1.0f, true},
        {"zero motion", pointer, any, motion_x, 0.0f, 0.0f, 0.0f, false},
        {"position moved by 0.03", pointer, any, position, 0.5f, 0.5f, 0.53f, true},
        {"position moved by 0.01", pointer, any, position, 0.5f, 0.5f, 0.51f, false},
        {"note on", midi, any, note, 0.0f, 0.0f, 0.5f, true},
        {"note on while the note sounds", midi, any, note, 0.8f, 0.8f, 0.3f, true},
        {"note off", midi, any, note, 0.5f, 0.5f, 0.0f, false},
        {"controller moved by 0.05", midi, any, control, 0.5f, 0.5f, 0.55f, true},
        {"controller moved by 0.04", midi, any, control, 0.5f, 0.5f, 0.54f, false},
        {"poly pressure by 0.05", midi, any, poly, 0.0f, 0.0f, 0.05f, true},
        {"channel pressure by 0.04", midi, any, channel_pressure, 0.0f, 0.0f, 0.04f, false},
        {"key", pad, any, el(ElementKind::key, 4), 0.0f, 0.0f, 1.0f, false},
        {"coordinate flag", pointer, any, el(ElementKind::coordinate_flag, 0), 0.0f, 0.0f, 1.0f, false},
        {"relative target takes motion", pointer, relative, motion_y, 0.0f, 0.0f, 2.5f, true},
        {"relative target ignores buttons", pointer, relative, button, 0.0f, 0.0f, 1.0f, false},
        {"relative target ignores positions", pointer, relative, position, 0.0f, 0.0f, 0.9f, false},
        {"absolute target takes positions", pointer, absolute, position, 0.2f, 0.2f, 0.25f, true},
        {"absolute target ignores motion", pointer, absolute, motion_x, 0.0f, 0.0f, 5.0f, false},
        {"absolute target ignores axes", pad, absolute, axis, 0.0f, 0.0f, 1.0f, false},
        {"pointer buttons: press", pointer, buttons, button, 0.0f, 0.0f, 1.0f, true},
        {"pointer buttons: release of a held button", pointer, buttons, button, 1.0f, 1.0f, 0.0f, false},
        {"pointer buttons: horizontal motion", pointer, buttons, motion_x, 0.0f, 0.0f, 4.0f, false},
        {"pointer buttons: vertical motion", pointer, buttons, motion_y, 0.0f, 0.0f, -4.0f, false},
        {"pointer buttons: wheel step", pointer, buttons, wheel, 0.0f, 0.0f, -1.0f, true},
        {"pointer buttons: horizontal wheel step", pointer, buttons, hwheel, 0.0f, 0.0f, 1.0f, true},
        {"pointer buttons: position", pointer, buttons, position, 0.0f, 0.0f, 0.9f, false},
        {"pointer buttons on a pad take an axis", pad, buttons, axis, 0.0f, 0.0f, 0.3f, true},
        {"pointer buttons on a MIDI port take a note", midi, buttons, note, 0.0f, 0.0f, 0.1f, true},
    };
    for (const auto& c : cases) {
        InputRouter router;
        router.set_delivery_state(true, 0, true);
        const ElementSample initial{c.element, c.baseline};
        // The initial sample sets the element's start value, against which learning measures
        // change.
        const DeviceToken device = router.add_device(make_device(c.device, {c.element}), &initial, 1);
        const std::uint64_t ticket = router.begin_learning(device, start, c.target);
        // The earlier value goes in first at start + 1 and must not capture by itself. The release
        // of a held button is checked this way.
        if (c.previous != c.baseline) {
            ASSERT_TRUE(router.submit({device, c.element, c.previous, start + 1})) << c.what;
            ASSERT_EQ(router.poll_learning(ticket, start + 1).state, LearningState::listening) << c.what;
        }
        // The observed event is at start + 2 and the poll at start + 3, far inside the ten-second
        // window.
        const InputEvent event{device, c.element, c.value, start + 2};
        ASSERT_TRUE(router.submit(event)) << c.what;

        const LearningStatus status = router.poll_learning(ticket, start + 3);
        EXPECT_EQ(status.ticket, ticket) << c.what;
        if (c.captured) {
            EXPECT_EQ(status.state, LearningState::captured) << c.what;
            EXPECT_TRUE(same_event(status.event, event)) << c.what;
        } else {
            EXPECT_EQ(status.state, LearningState::listening) << c.what;
            // While still listening, the reported event is all zero.
            EXPECT_TRUE(is_zero(status.event)) << c.what;
        }
    }
}

TEST(RouterLearning, WatchesOnlyItsDeviceFromItsStart) {
    LearningRouter f;
    const std::uint64_t ticket = f.router.begin_learning(f.pad, start, LearningTarget::any);
    // Events from another device, and events stamped before the start, are ignored.
    ASSERT_TRUE(f.press(f.other_pad, start + 1));
    ASSERT_TRUE(f.press(f.pad, start - 1));
    EXPECT_EQ(f.poll(ticket).state, LearningState::listening);

    // An event stamped exactly at the start counts.
    ASSERT_TRUE(f.press(f.pad, start, button1));
    const LearningStatus status = f.poll(ticket);
    EXPECT_EQ(status.state, LearningState::captured);
    EXPECT_EQ(status.event.element, button1);
    EXPECT_EQ(status.event.timestamp, start);
}

TEST(RouterLearning, KeepsTheFirstCaptureUntilTheNextBegin) {
    LearningRouter f;
    const std::uint64_t ticket = f.router.begin_learning(f.pad, start, LearningTarget::any);
    ASSERT_TRUE(f.press(f.pad, start + 5));
    ASSERT_TRUE(f.press(f.pad, start + 6, button1));
    // Passing the deadline after a capture does not turn it into a timeout, and the later press at
    // start + 6 did not replace the first.
    f.router.advance(start + 2 * ten_seconds);
    const LearningStatus status = f.poll(ticket, start + 2 * ten_seconds);
    EXPECT_EQ(status.state, LearningState::captured);
    EXPECT_TRUE(same_event(status.event, InputEvent{f.pad, button0, 1.0f, start + 5}));
}

TEST(RouterLearning, TimesOutOnAPollAtTheDeadlineWithoutAnyAdvance) {
    LearningRouter f;
    const std::uint64_t ticket = f.router.begin_learning(f.pad, start, LearningTarget::any);
    EXPECT_EQ(f.poll(ticket, start + ten_seconds - 1).state, LearningState::listening);
    // The deadline is start + ten_seconds and is inclusive: one nanosecond earlier still listens.
    const LearningStatus status = f.poll(ticket, start + ten_seconds);
    EXPECT_EQ(status.state, LearningState::timed_out);
    EXPECT_TRUE(is_zero(status.event));
    EXPECT_EQ(state_of(f.router).router_time, 0u) << "a poll does not move router time";

    ASSERT_TRUE(f.press(f.pad, start + 1));
    // A timeout is final: a later press does not capture, even with an earlier poll time.
    EXPECT_EQ(f.poll(ticket, start + 1).state, LearningState::timed_out);
}

TEST(RouterLearning, TimesOutOnATimeStepBeforeAnEventAtTheDeadlineIsSeen) {
    {
        LearningRouter f;
        const std::uint64_t ticket = f.router.begin_learning(f.pad, start, LearningTarget::any);
        // Router time reaching the deadline times out the learning, although the poll itself says
        // now = start.
        f.router.advance(start + ten_seconds);
        EXPECT_EQ(f.poll(ticket).state, LearningState::timed_out);
    }
    {
        LearningRouter f;
        const std::uint64_t ticket = f.router.begin_learning(f.pad, start, LearningTarget::any);
        // This press moves router time to the deadline, so the learning times out before the event
        // could be captured.
        ASSERT_TRUE(f.press(f.pad, start + ten_seconds));
        EXPECT_EQ(f.poll(ticket).state, LearningState::timed_out);
    }
}

TEST(RouterLearning, CancelEndsTheLearningWhateverItsStateAndDropsTheCapture) {
    LearningRouter f;
    std::uint64_t ticket = f.router.begin_learning(f.pad, start, LearningTarget::any);
    ASSERT_TRUE(f.press(f.pad, start + 1));
    ASSERT_EQ(f.poll(ticket).state, LearningState::captured);
    // Cancelling a captured learning also clears the event, as the zero check shows.
    f.router.cancel_learning(ticket);
    LearningStatus status = f.poll(ticket);
    EXPECT_EQ(status.state, LearningState::cancelled);
    EXPECT_TRUE(is_zero(status.event));

    ticket = f.router.begin_learning(f.pad, start + 2, LearningTarget::any);
    // Ticket 0 cancels whichever learning is current; here that is the second one. A press
    // afterwards does not revive it.
    f.router.cancel_learning(0);
    EXPECT_EQ(f.poll(ticket).state, LearningState::cancelled);
    ASSERT_TRUE(f.press(f.pad, start + 3, button1));
    EXPECT_EQ(f.poll(ticket).state, LearningState::cancelled);
}

TEST(RouterLearning, RemovingItsDeviceEndsTheLearningAndDropsTheCapture) {
    LearningRouter f;
    const std::uint64_t ticket = f.router.begin_learning(f.pad, start, LearningTarget::any);
    ASSERT_TRUE(f.press(f.pad, start + 1));
    // Removing some other device leaves the learning and its capture untouched.
    f.router.remove_device(f.other_pad, start + 2);
    EXPECT_EQ(f.poll(ticket).state, LearningState::captured);

    f.router.remove_device(f.pad, start + 3);
    const LearningStatus status = f.poll(ticket);
    EXPECT_EQ(status.state, LearningState::device_removed);
    EXPECT_TRUE(is_zero(status.event));
}

// Tickets start at 1 and go up by one for each begin, and a new begin replaces the current
// learning. Polling an older ticket, ticket 0 or a ticket not yet issued throws the stale error.
// Cancelling an older ticket throws too, while cancelling 0 with nothing running does nothing.
TEST(RouterLearning, TicketsCountUpAndOnlyTheCurrentOneAnswers) {
    LearningRouter f;
    f.router.cancel_learning(0);  // nothing to cancel yet
    EXPECT_EQ(state_of(f.router).learning.state, LearningState::none);
    EXPECT_EQ(state_of(f.router).learning.ticket, 0u);

    const std::uint64_t first = f.router.begin_learning(f.pad, start, LearningTarget::any);
    const std::uint64_t second = f.router.begin_learning(f.other_pad, start, LearningTarget::relative);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u);
    const auto stale = ThrowsMessage<std::invalid_argument>(StrEq("Stale input learning ticket"));
    EXPECT_THAT([&] { f.poll(first); }, stale);
    EXPECT_THAT([&] { f.router.cancel_learning(first); }, stale);
    EXPECT_THAT([&] { f.poll(0); }, stale);
    EXPECT_THAT([&] { f.poll(3); }, stale);
    EXPECT_EQ(f.poll(second).state, LearningState::listening);
}

struct RefusalCase {
    const char* what;
    DeviceKind kind;
    bool registered;
    bool captured;
    // A raw number, so that a value beyond the enum's named targets, such as 4, can be passed in.
    std::uint32_t target;
    std::uint64_t now;
    bool runtime;
    const char* message;
};

// The cases show the order of the checks. Device and capture come first (bad target too, still the
// device message). Kind comes next (a keyboard with a bad target gets the kind message), then the
// target. Last, start plus ten seconds must fit in 64 bits; max minus ten_seconds plus 1 overflows
// by exactly one. A pointer gets past the kind check, which is why it reaches that last one.
TEST(RouterLearning, RefusesToBeginWithoutChangingTheCurrentLearning) {
    const char* const device_message = "Learning requires a connected device and captured game input";
    const char* const kind_message = "Event learning supports MIDI, gamepad and joystick devices";
    const RefusalCase cases[] = {
        {"unregistered device and bad target", DeviceKind::gamepad, false, true, 4, start, false, device_message},
        {"game input not captured", DeviceKind::gamepad, true, false, 0, start, false, device_message},
        {"keyboard with a bad target", DeviceKind::keyboard, true, true, 4, start, false, kind_message},
        {"reserved kind", DeviceKind::reserved, true, true, 0, start, false, kind_message},
        {"target 4", DeviceKind::joystick, true, true, 4, start, false, "Invalid learning target"},
        {"deadline past the clock's range", DeviceKind::pointer, true, true, 0, max_u64 - ten_seconds + 1, true,
         "Input learning identity/time exhausted"},
    };
    for (const auto& c : cases) {
        LearningRouter f;
        const std::uint64_t ticket = f.router.begin_learning(f.pad, start, LearningTarget::any);
        // Registered after the two fixture pads, so this is token 3.
        const DeviceToken device = f.router.add_device(make_device(c.kind, {button0}), nullptr, 0);
        if (!c.registered) {
            f.router.remove_device(device, start);
        }
        state_of(f.router).captured = c.captured;  // a delivery change would cancel the learning
        const auto begin = [&] { f.router.begin_learning(device, c.now, static_cast<LearningTarget>(c.target)); };
        if (c.runtime) {
            EXPECT_THAT(begin, ThrowsMessage<std::runtime_error>(StrEq(c.message))) << c.what;
        } else {
            EXPECT_THAT(begin, ThrowsMessage<std::invalid_argument>(StrEq(c.message))) << c.what;
        }
        // A refused begin uses up no ticket, and the earlier learning still listens and can still
        // capture.
        EXPECT_EQ(state_of(f.router).next_ticket, ticket + 1) << c.what;
        EXPECT_EQ(f.poll(ticket).state, LearningState::listening) << c.what;
        ASSERT_TRUE(f.press(f.pad, start + 1)) << c.what;
        EXPECT_EQ(f.poll(ticket).state, LearningState::captured) << c.what;
    }
}

TEST(RouterLearning, ReportsTicketExhaustionAndTheLatestUsableStart) {
    LearningRouter f;
    // max_u64 - ten_seconds is the latest usable start: its deadline is exactly the largest 64-bit
    // value.
    EXPECT_NE(f.router.begin_learning(f.pad, max_u64 - ten_seconds, LearningTarget::any), 0u);

    // Written directly, so as not to issue that many tickets.
    state_of(f.router).next_ticket = max_u64 - 1;
    EXPECT_EQ(f.router.begin_learning(f.pad, start, LearningTarget::any), max_u64 - 1);
    // After max_u64 - 1 the next ticket would be max_u64, which is never issued, so the begin
    // throws while learning max_u64 - 1 keeps listening.
    EXPECT_THAT([&] { f.router.begin_learning(f.pad, start, LearningTarget::any); },
                ThrowsMessage<std::runtime_error>(StrEq("Input learning identity/time exhausted")));
    EXPECT_EQ(f.poll(max_u64 - 1).state, LearningState::listening);
}

}  // namespace
}  // namespace orvane::host_input
