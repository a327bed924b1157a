/*
 * Tests the SDL provider against SDL virtual joysticks and gamepads. It covers cataloguing,
 * listing at start, remap re-registration, gamepad-only element routing, hats and ball motion,
 * burst backlog, silencing on removal, learning, and registration and loop failures. Hotplug churn
 * and stop under load are covered too. Most tests use the SdlVirtualControllerTest fixture, whose
 * provider is driven by pump_until on the main thread, while events are also injected straight
 * into SDL's queue. Status counters are read before and after an action, so each test checks only
 * the change it caused. FailingSdlListing swaps SDL's allocator so that the provider's
 * off-main-thread joystick listing fails.
 */
#include "host_input/core/clock.hpp"
#include "host_input/core/input_router.hpp"
#include "host_input/sdl/sdl_elements.hpp"
#include "host_input/sdl/sdl_input_provider.hpp"
#include "tests/support/descriptor_expectations.hpp"
#include "tests/support/elements.hpp"
#include "tests/support/pump_until.hpp"
#include "tests/support/router_probes.hpp"
#include "tests/support/sdl_virtual_controllers.hpp"
#include "tests/support/watchdog.hpp"

#include <SDL3/SDL.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvane::host_input {
namespace {

using tessera::test_support::catalogued;
using tessera::test_support::el;
using tessera::test_support::expect_descriptor;
using tessera::test_support::gamepad_desc;
using tessera::test_support::joystick_desc;
using tessera::test_support::pump_until;
using tessera::test_support::RumbleLog;
using tessera::test_support::SdlVirtualControllerTest;
using tessera::test_support::value_of;
using tessera::test_support::VirtualController;

// Only type and gdevice.which are set, enough for added, removed or remapped events; a failed
// ASSERT returns from this helper, not from the calling test.
void push_device_event(Uint32 type, SDL_JoystickID id) {
    SDL_Event event{};
    event.type = type;
    event.gdevice.which = id;
    ASSERT_TRUE(SDL_PushEvent(&event));
}

// Returns SDL_PushEvent's result, because gtest's ASSERT needs a void function and the flood
// thread ignores the result. The ball index is always 0.
bool push_ball(SDL_JoystickID id, Sint16 xrel, Sint16 yrel, Uint64 timestamp = 0) {
    SDL_Event event{};
    event.type = SDL_EVENT_JOYSTICK_BALL_MOTION;
    event.common.timestamp = timestamp;
    event.jball.which = id;
    event.jball.ball = 0;
    event.jball.xrel = xrel;
    event.jball.yrel = yrel;
    return SDL_PushEvent(&event);
}

// While it lives, SDL cannot list its joysticks off the main thread: their
// list is the one SDL allocation of that size, and the test keeps the count
// of controllers fixed meanwhile.
class FailingSdlListing {
public:
    // The order matters: originals are saved and the listing size is measured with the normal
    // allocator before the failing malloc is installed.
    FailingSdlListing() {
        SDL_malloc_func original = nullptr;
        // The original set is saved so that the destructor can reinstall it.
        SDL_GetOriginalMemoryFunctions(&original, &calloc_, &realloc_, &free_);
        malloc_ = original;
        int count = 0;
        SDL_free(SDL_GetJoysticks(&count));
        // SDL_GetJoysticks returns count IDs plus a terminating zero, so with 2 controllers the
        // size is 3 * sizeof(SDL_JoystickID).
        failing_size_ = (static_cast<std::size_t>(count) + 1) * sizeof(SDL_JoystickID);
        SDL_SetMemoryFunctions(&failing_malloc, calloc_, realloc_, free_);
    }
    ~FailingSdlListing() { SDL_SetMemoryFunctions(malloc_, calloc_, realloc_, free_); }
    FailingSdlListing(const FailingSdlListing&) = delete;
    FailingSdlListing& operator=(const FailingSdlListing&) = delete;

private:
    // Only requests of exactly that size made off the main thread fail; every other request goes
    // to the saved malloc.
    static void* SDLCALL failing_malloc(std::size_t size) {
        return size == failing_size_ && !SDL_IsMainThread() ? nullptr : malloc_.load()(size);
    }

    // Static because SDL's malloc hook takes only a size; malloc_ and failing_size_ are atomic
    // since the hook runs on any thread.
    static inline std::atomic<SDL_malloc_func> malloc_{nullptr};
    static inline SDL_calloc_func calloc_ = nullptr;
    static inline SDL_realloc_func realloc_ = nullptr;
    static inline SDL_free_func free_ = nullptr;
    static inline std::atomic<std::size_t> failing_size_{0};
};

TEST_F(SdlVirtualControllerTest, CataloguesAGamepadAndAJoystickWithTheirIdentityAndElements) {
    RumbleLog rumble;
    VirtualController pad(gamepad_desc(&rumble));
    VirtualController stick(joystick_desc(4, 2, 1, 0));
    ASSERT_TRUE(pad.attached() && stick.attached());

    std::vector<Element> pad_elements;
    // The gamepad is expected to have buttons 0 to 14 followed by axes 0 to 5.
    for (int b = 0; b < 15; ++b) {
        pad_elements.push_back(el(ElementKind::button, b));
    }
    for (int a = 0; a < 6; ++a) {
        pad_elements.push_back(el(ElementKind::axis, a));
    }
    const DeviceCatalogEntry p = wait_for(pad);
    // 37 characters: the 5 of "guid:" and 32 more.
    EXPECT_EQ(p.descriptor.key.rfind("guid:ff", 0), 0u) << p.descriptor.key;
    EXPECT_EQ(p.descriptor.key.size(), 5u + 32u);
    expect_descriptor(p.descriptor, {.backend = "sdl3",
                                     .key = pad.key(),
                                     .name = "Virtual Pad",
                                     .kind = DeviceKind::gamepad,
                                     .elements = pad_elements,
                                     .rumble = true,
                                     .reported_type = "xbox360",
                                     .vendor = 0x045e,
                                     .product = 0x028e});

    // Each hat appears as four elements, one per direction, as the hat test below shows.
    const std::vector<Element> stick_elements = {
        el(ElementKind::button, 0), el(ElementKind::button, 1), el(ElementKind::button, 2), el(ElementKind::button, 3),
        el(ElementKind::axis, 0),   el(ElementKind::axis, 1),   el(ElementKind::hat, 0),    el(ElementKind::hat, 1),
        el(ElementKind::hat, 2),    el(ElementKind::hat, 3),
    };
    expect_descriptor(wait_for(stick).descriptor, {.backend = "sdl3",
                                                   .key = stick.key(),
                                                   .name = "Virtual Stick",
                                                   .kind = DeviceKind::joystick,
                                                   .elements = stick_elements,
                                                   .reported_type = "",
                                                   .vendor = 0x1234,
                                                   .product = 0x5678});
    // devices_added can trail the catalogue, so it is pumped for rather than read once.
    EXPECT_TRUE(pump_until(*provider, [&] { return status().devices_added == 2; }));
}

// SDL keeps a virtual device attached before its joystick subsystem starts,
// so only the provider's first listing can find it; quitting SDL frees it.
TEST(SdlProviderStart, CataloguesAControllerAttachedBeforeItStarted) {
    const SDL_VirtualJoystickDesc desc = gamepad_desc();
    ASSERT_NE(SDL_AttachVirtualJoystick(&desc), 0u);
    ASSERT_EQ(SDL_WasInit(SDL_INIT_JOYSTICK), 0u);

    InputRouter router;
    SdlInputProvider provider(router, SdlProviderOptions{});
    // Only the provider's first listing at start can find this pad.
    ASSERT_TRUE(pump_until(provider, [&] { return router.catalog().size() == 1; }));
    EXPECT_EQ(router.catalog()[0].descriptor.kind, DeviceKind::gamepad);
    EXPECT_EQ(router.catalog()[0].descriptor.name, "Virtual Pad");
}

TEST_F(SdlVirtualControllerTest, RemappedGamepadReturnsUnderANewTokenWithItsCurrentState) {
    VirtualController pad(gamepad_desc());
    const DeviceToken first = wait_for(pad).token;
    ASSERT_TRUE(SDL_SetJoystickVirtualButton(pad.handle(), 0, true));
    ASSERT_TRUE(SDL_SetJoystickVirtualAxis(pad.handle(), 0, -32768));
    // Both values must reach the router under the first token, so the new registration has state
    // to carry over.
    ASSERT_TRUE(wait_for_value(first, el(ElementKind::button, 0), 1.0f));
    ASSERT_TRUE(wait_for_value(first, el(ElementKind::axis, 0), -1.0f));

    // The remap is pushed by hand with the pad's ID.
    push_device_event(SDL_EVENT_GAMEPAD_REMAPPED, pad.id());
    DeviceToken second = 0;
    // Pumps until the same key is listed under another token, which the lambda also stores in
    // second.
    ASSERT_TRUE(pump_until(*provider, [&] {
        const auto entry = catalogued(router, pad.key());
        second = entry ? entry->token : 0;
        return second != 0 && second != first;
    }));
    // One entry, so the old registration was removed rather than kept beside the new one.
    EXPECT_EQ(router.catalog().size(), 1u);
    EXPECT_EQ(value_of(router, second, el(ElementKind::button, 0)), 1.0f);
    EXPECT_EQ(value_of(router, second, el(ElementKind::axis, 0)), -1.0f);
    // A remap counts as one removal and one more addition.
    EXPECT_TRUE(pump_until(*provider, [&] { return status().devices_added == 2; }));
    EXPECT_EQ(status().devices_removed, 1u);
}

// The main thread's pump keeps changing a device's state while the event
// thread describes and registers it; the last change must win.
TEST_F(SdlVirtualControllerTest, ChangesWhileADeviceIsRegisteredAreNotLost) {
    // Counts rounds whose last button state did not reach the router within 500 ms.
    int stale = 0;
    for (int i = 0; i < 40; ++i) {
        const std::uint64_t added = status().devices_added;
        VirtualController stick(joystick_desc(1, 0, 0, 0));
        bool pressed = false;
        bool set_failed = false;
        // A change every 50 us, so that several land while the stick is
        // being registered.
        ASSERT_TRUE(pump_until(
            *provider,
            [&] {
                // Toggling stops once the add is counted, and pressed then holds the last value
                // set.
                if (status().devices_added != added) {
                    return true;
                }
                pressed = !pressed;
                set_failed = !SDL_SetJoystickVirtualButton(stick.handle(), 0, pressed);
                // Ending the wait on a failed set lets the next assertion report SDL's error.
                return set_failed;
            },
            std::chrono::seconds(10), std::chrono::microseconds(50)))
            << "waited 10 s for stick " << i << " to be added";
        ASSERT_FALSE(set_failed) << SDL_GetError();
        const DeviceToken token = wait_for(stick).token;
        // For example, an odd number of toggles leaves pressed true, so 1.0 is expected.
        const float expected = pressed ? 1.0f : 0.0f;
        if (!pump_until(
                *provider, [&] { return value_of(router, token, el(ElementKind::button, 0)) == expected; },
                std::chrono::milliseconds(500))) {
            ++stale;
        }
        // The catalogue must be empty before the next round, so each round registers exactly one
        // device.
        stick.detach();
        ASSERT_TRUE(pump_until(*provider, [&] { return router.catalog().empty(); }));
    }
    EXPECT_EQ(stale, 0);
}

TEST_F(SdlVirtualControllerTest, GamepadInputReachesTheRouterOnlyAsGamepadElements) {
    // Joystick button 1 is the gamepad's START (6) and joystick axis 0 its
    // LEFTY (1), so a joystick-level event reaching the router would be refused.
    SDL_VirtualJoystickDesc desc = gamepad_desc();
    desc.nbuttons = 2;
    // The masks give the gamepad's elements in bit order, which decides the joystick index of
    // each.
    desc.button_mask = (1u << SDL_GAMEPAD_BUTTON_SOUTH) | (1u << SDL_GAMEPAD_BUTTON_START);
    desc.naxes = 2;
    desc.axis_mask = (1u << SDL_GAMEPAD_AXIS_LEFTY) | (1u << SDL_GAMEPAD_AXIS_RIGHTX);
    VirtualController pad(desc);
    const DeviceToken token = wait_for(pad).token;

    const Element start = el(ElementKind::button, SDL_GAMEPAD_BUTTON_START);
    const Element left_y = el(ElementKind::axis, SDL_GAMEPAD_AXIS_LEFTY);
    ASSERT_TRUE(SDL_SetJoystickVirtualButton(pad.handle(), 1, true));
    EXPECT_TRUE(wait_for_value(token, start, 1.0f));
    ASSERT_TRUE(SDL_SetJoystickVirtualAxis(pad.handle(), 0, -16384));
    EXPECT_TRUE(wait_for_value(token, left_y, -0.5f));
    // 32767 must read exactly 1.0, not 32767/32768, so the positive end maps to full travel as
    // -32768 does.
    ASSERT_TRUE(SDL_SetJoystickVirtualAxis(pad.handle(), 0, 32767));
    EXPECT_TRUE(wait_for_value(token, left_y, 1.0f));
    ASSERT_TRUE(SDL_SetJoystickVirtualButton(pad.handle(), 1, false));
    EXPECT_TRUE(wait_for_value(token, start, 0.0f));

    const SdlProviderStatus s = status();
    // Every event accepted and none refused by provider or router shows that no joystick-level
    // event reached the router.
    EXPECT_GE(s.events, 4u);
    EXPECT_EQ(s.accepted, s.events);
    EXPECT_EQ(s.refused, 0u);
    EXPECT_EQ(router.stats().rejected, 0u);
}

TEST_F(SdlVirtualControllerTest, JoystickButtonsAxesAndHatsReachTheRouter) {
    VirtualController stick(joystick_desc(4, 2, 1, 0));
    const DeviceToken token = wait_for(stick).token;

    ASSERT_TRUE(SDL_SetJoystickVirtualButton(stick.handle(), 3, true));
    EXPECT_TRUE(wait_for_value(token, el(ElementKind::button, 3), 1.0f));
    ASSERT_TRUE(SDL_SetJoystickVirtualAxis(stick.handle(), 1, -32768));
    EXPECT_TRUE(wait_for_value(token, el(ElementKind::axis, 1), -1.0f));

    struct HatCase {
        Uint8 bits;
        float up, right, down, left;
    };
    // RIGHTUP sets up and right, LEFTDOWN sets down and left, and CENTERED clears all four.
    for (const HatCase& c : {HatCase{SDL_HAT_RIGHTUP, 1, 1, 0, 0}, HatCase{SDL_HAT_LEFTDOWN, 0, 0, 1, 1},
                             HatCase{SDL_HAT_CENTERED, 0, 0, 0, 0}}) {
        const std::uint64_t before = status().events;
        ASSERT_TRUE(SDL_SetJoystickVirtualHat(stick.handle(), 0, c.bits));
        // Waits for four events, then the next line checks that no more came.
        ASSERT_TRUE(pump_until(*provider, [&] { return status().events >= before + 4; }));
        EXPECT_EQ(status().events, before + 4) << "one hat change is four values";
        EXPECT_EQ(value_of(router, token, el(ElementKind::hat, 0)), c.up);
        EXPECT_EQ(value_of(router, token, el(ElementKind::hat, 1)), c.right);
        EXPECT_EQ(value_of(router, token, el(ElementKind::hat, 2)), c.down);
        EXPECT_EQ(value_of(router, token, el(ElementKind::hat, 3)), c.left);
    }
    EXPECT_EQ(status().refused, 0u);
}

// SDL 3.2's virtual joysticks never report balls, so the device has no ball
// elements and the router refuses both values; what counts is that exactly
// they were handed over.
TEST_F(SdlVirtualControllerTest, BallMotionIsHandedOverOnlyForACataloguedDeviceAfterItsOpening) {
    VirtualController stick(joystick_desc(1, 0, 0, 1));
    wait_for(stick);
    const SdlProviderStatus before = status();
    const RouterStats router_before = router.stats();

    // An ID 1000 past the stick's matches no catalogued device, so this event is not handed over.
    ASSERT_TRUE(push_ball(stick.id() + 1000, 9, 9));
    // Timestamp 1 predates the stick's opening, so this event is dropped too.
    ASSERT_TRUE(push_ball(stick.id(), 7, 7, 1));
    // This is the one event handed over, and it counts as two values, x and y.
    ASSERT_TRUE(push_ball(stick.id(), 5, -3));
    ASSERT_TRUE(pump_until(*provider, [&] { return status().events >= before.events + 2; }));
    EXPECT_EQ(status().events, before.events + 2);
    EXPECT_EQ(status().refused, before.refused + 2);
    EXPECT_EQ(router.stats().rejected, router_before.rejected + 2);
}

// One drain takes at most 32 batches of 128 events; the rest waits for the
// next pass.
TEST_F(SdlVirtualControllerTest, ABurstBeyondOneDrainIsCountedAsBacklogAndAllOfItArrives) {
    VirtualController stick(joystick_desc(0, 1, 0, 0));
    const DeviceToken token = wait_for(stick).token;
    const SdlProviderStatus before = status();

    // 5000 events exceed one drain's 32 * 128 = 4096, so at least one backlog overflow must be
    // counted.
    std::vector<SDL_Event> burst(5000);
    for (std::size_t i = 0; i < burst.size(); ++i) {
        burst[i].type = SDL_EVENT_JOYSTICK_AXIS_MOTION;
        burst[i].common.timestamp = SDL_GetTicksNS();
        burst[i].jaxis.which = stick.id();
        // Index 4999 is odd, so the last value is 32767 and the axis ends at 1.0.
        burst[i].jaxis.value = i % 2 == 0 ? -32768 : 32767;
    }
    // Queued at once, so one drain meets all of it.
    const int count = static_cast<int>(burst.size());
    // SDL_ADDEVENT queues the whole array in one call.
    ASSERT_EQ(SDL_PeepEvents(burst.data(), count, SDL_ADDEVENT, 0, 0), count);
    ASSERT_TRUE(pump_until(*provider, [&] { return status().events >= before.events + burst.size(); }));

    const SdlProviderStatus after = status();
    EXPECT_EQ(after.events, before.events + burst.size());
    EXPECT_EQ(after.accepted, before.accepted + burst.size());
    EXPECT_GE(after.backlog_overflows, before.backlog_overflows + 1);
    EXPECT_EQ(value_of(router, token, el(ElementKind::axis, 0)), 1.0f);
}

TEST_F(SdlVirtualControllerTest, RemovalSilencesARumblingGamepad) {
    RumbleLog rumble;
    VirtualController pad(gamepad_desc(&rumble));
    ASSERT_TRUE(wait_for(pad).descriptor.rumble);
    // A second handle lets the test start rumble through SDL directly, outside the provider's
    // command queue.
    SDL_Gamepad* gamepad = SDL_GetGamepadFromID(pad.id());
    ASSERT_NE(gamepad, nullptr);
    ASSERT_TRUE(SDL_RumbleGamepad(gamepad, 0x4000, 0x8000, 10000));

    // Stopping removes every device, and removing a rumbling pad must send it (0, 0).
    provider->stop();
    using Calls = std::vector<std::pair<Uint16, Uint16>>;
    EXPECT_EQ(rumble.calls(), (Calls{{0x4000, 0x8000}, {0, 0}}));
    EXPECT_TRUE(router.catalog().empty());
}

TEST_F(SdlVirtualControllerTest, LearningCapturesAPressAndAnAxisPastAQuarterOfItsTravel) {
    VirtualController pad(gamepad_desc());
    const DeviceToken token = wait_for(pad).token;
    router.set_delivery_state(true, monotonic_now_ns(), true);
    // Polls the given ticket at the current time.
    const auto state_of = [&](std::uint64_t ticket) { return router.poll_learning(ticket, monotonic_now_ns()); };

    // LearningTarget::any lets either a button or an axis complete the capture.
    const std::uint64_t press = router.begin_learning(token, monotonic_now_ns(), LearningTarget::any);
    ASSERT_TRUE(SDL_SetJoystickVirtualButton(pad.handle(), SDL_GAMEPAD_BUTTON_EAST, true));
    ASSERT_TRUE(pump_until(*provider, [&] { return state_of(press).state == LearningState::captured; }));
    EXPECT_EQ(state_of(press).event.device, token);
    EXPECT_EQ(state_of(press).event.element, el(ElementKind::button, SDL_GAMEPAD_BUTTON_EAST));
    EXPECT_EQ(state_of(press).event.value, 1.0f);

    const std::uint64_t axis = router.begin_learning(token, monotonic_now_ns(), LearningTarget::any);
    const Element left_x = el(ElementKind::axis, SDL_GAMEPAD_AXIS_LEFTX);
    ASSERT_TRUE(SDL_SetJoystickVirtualAxis(pad.handle(), 0, 7864));
    // The router holding this value proves the event arrived, so a session still listening was
    // judged too small.
    ASSERT_TRUE(wait_for_value(token, left_x, normalize_axis(7864)));
    EXPECT_EQ(state_of(axis).state, LearningState::listening) << "0.24 is not a quarter";
    // 8192 is just over a quarter of 32767, enough to capture.
    ASSERT_TRUE(SDL_SetJoystickVirtualAxis(pad.handle(), 0, 8192));
    ASSERT_TRUE(pump_until(*provider, [&] { return state_of(axis).state == LearningState::captured; }));
    EXPECT_EQ(state_of(axis).event.element, left_x);
    EXPECT_EQ(state_of(axis).event.value, normalize_axis(8192));
}

TEST_F(SdlVirtualControllerTest, DetachingDuringLearningEndsItAsDeviceRemoved) {
    VirtualController stick(joystick_desc(2, 2, 1, 0));
    const DeviceToken token = wait_for(stick).token;
    router.set_delivery_state(true, monotonic_now_ns(), true);
    const std::uint64_t ticket = router.begin_learning(token, monotonic_now_ns(), LearningTarget::any);

    // Detaching mid-learning must end the session as device_removed rather than leave it
    // listening.
    stick.detach();
    ASSERT_TRUE(pump_until(*provider, [&] {
        return router.poll_learning(ticket, monotonic_now_ns()).state == LearningState::device_removed;
    }));
    EXPECT_TRUE(router.catalog().empty());
}

TEST_F(SdlVirtualControllerTest, ADeviceThatCannotBeRegisteredIsRecordedAndKeepsNoOtherOut) {
    VirtualController pad(gamepad_desc());
    const DeviceToken first = wait_for(pad).token;
    // With 2049 as the third count, the description exceeds the provider's element capacity.
    VirtualController oversized(joystick_desc(0, 0, 2049, 0));
    ASSERT_TRUE(oversized.attached());
    // The failure is recorded while the loop keeps running and the pad stays listed.
    ASSERT_TRUE(pump_until(*provider, [&] { return status().last_error == "SDL element capacity exceeded"; }));
    EXPECT_TRUE(status().running);
    EXPECT_EQ(router.catalog().size(), 1u);

    // Met on a remap too; the pad's own remap, queued behind, shows that the
    // thread went on.
    push_device_event(SDL_EVENT_GAMEPAD_REMAPPED, oversized.id());
    push_device_event(SDL_EVENT_GAMEPAD_REMAPPED, pad.id());
    ASSERT_TRUE(pump_until(*provider, [&] {
        const auto entry = catalogued(router, pad.key());
        // A dead loop ends the wait too, so it fails the next check instead of timing out.
        return !status().running || (entry && entry->token != first);
    }));
    EXPECT_TRUE(status().running);
    EXPECT_EQ(status().last_error, "SDL element capacity exceeded");
    EXPECT_EQ(router.catalog().size(), 1u);
}

TEST_F(SdlVirtualControllerTest, AnErrorEscapingTheEventLoopEndsItAndRemovesEveryDevice) {
    VirtualController pad(gamepad_desc());
    VirtualController stick(joystick_desc(2, 2, 1, 0));
    wait_for(pad);
    wait_for(stick);

    // From here, the provider's next off-main-thread listing fails to allocate, and the error
    // escapes its loop.
    FailingSdlListing failing;
    ASSERT_TRUE(pump_until(*provider, [&] { return !status().running; }));
    // The loop records the error, stops running, and removes both devices.
    EXPECT_EQ(status().last_error, "SDL enumeration: Out of memory");
    EXPECT_TRUE(router.catalog().empty());
    EXPECT_EQ(status().devices_removed, 2u);
}

TEST_F(SdlVirtualControllerTest, HotplugOf200ControllersLeavesNoDeviceBehind) {
    for (int i = 0; i < 200; ++i) {
        const std::uint64_t added = status().devices_added;
        // Even rounds attach a gamepad and odd rounds a joystick.
        VirtualController controller(i % 2 == 0 ? gamepad_desc() : joystick_desc(2, 2, 1, 1));
        ASSERT_TRUE(controller.attached()) << SDL_GetError();
        // Half of them leave before the provider may have seen them.
        if (i % 4 < 2) {
            // When i % 4 is 0 or 1 the add is awaited; otherwise the controller is detached at
            // scope end, perhaps unseen.
            ASSERT_TRUE(pump_until(*provider, [&] { return status().devices_added > added; })) << i;
        }
        // One main-thread pump per round keeps platform events moving when no wait ran.
        provider->pump_platform_events();
    }
    // Once all are gone, every add must be matched by a removal.
    ASSERT_TRUE(pump_until(*provider, [&] {
        const SdlProviderStatus s = status();
        return router.catalog().empty() && s.devices_added == s.devices_removed;
    }));
    // At least the 100 awaited rounds were added.
    EXPECT_GE(status().devices_added, 100u);
    EXPECT_TRUE(status().running);
}

TEST_F(SdlVirtualControllerTest, StopReturnsWhileBothThreadsAreBusy) {
    VirtualController stick(joystick_desc(2, 2, 1, 1));
    wait_for(stick);
    const SDL_JoystickID stick_id = stick.id();
    const tessera::test_support::Watchdog watchdog("the provider's stop and the flood and plug threads");
    // Both stop and are joined on every way out, a failed assertion's too.
    std::jthread flood([&](std::stop_token stop) {
        while (!stop.stop_requested()) {
            for (int i = 0; i < 100; ++i) {
                // The result is ignored, since the queue may fill under the flood.
                push_ball(stick_id, 1, 1);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Frees SDL's thread-local data on this thread before it ends.
        SDL_CleanupTLS();
    });
    std::jthread plug([&](std::stop_token stop) {
        while (!stop.stop_requested()) {
            // Each pad lives about 2 ms, so devices keep coming and going during stop.
            VirtualController passing(gamepad_desc());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        SDL_CleanupTLS();
    });
    // Both threads must be loading the provider before stop is timed.
    ASSERT_TRUE(pump_until(*provider, [&] {
        const SdlProviderStatus s = status();
        return s.events > 1000 && s.devices_added > 5;
    }));

    const auto started = std::chrono::steady_clock::now();
    provider->stop();
    // Stop must return within 5 s although events and hotplugs keep arriving.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    flood.request_stop();
    plug.request_stop();
    flood.join();
    plug.join();

    const SdlProviderStatus s = status();
    EXPECT_FALSE(s.running);
    // Every device added, including those plugged during stop, was removed.
    EXPECT_EQ(s.devices_added, s.devices_removed);
    EXPECT_TRUE(router.catalog().empty());
}

}  // namespace
}  // namespace orvane::host_input
