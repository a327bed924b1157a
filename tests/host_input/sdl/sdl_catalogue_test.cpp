// How the catalogue follows SDL's device list: which devices are admitted,
// what becomes of one the router refuses, and of one that leaves unannounced.

#include "host_input/core/clock.hpp"
#include "host_input/core/input_router.hpp"
#include "host_input/sdl/sdl_input_provider.hpp"
#include "tests/support/pump_until.hpp"
#include "tests/support/router_probes.hpp"
#include "tests/support/sdl_virtual_controllers.hpp"

#include <SDL3/SDL.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::host_input {
namespace {

using tessera::test_support::catalogued;
using tessera::test_support::gamepad_desc;
using tessera::test_support::joystick_desc;
using tessera::test_support::pump_until;
using tessera::test_support::SdlVirtualControllerTest;
using tessera::test_support::VirtualController;

class SdlCatalogueTest : public SdlVirtualControllerTest {};

// While it lives SDL queues no removed event, as when a device drops out of
// SDL's list unannounced.
class UnannouncedRemovals {
public:
    UnannouncedRemovals() { SDL_SetEventFilter(&keep, nullptr); }
    ~UnannouncedRemovals() { SDL_SetEventFilter(nullptr, nullptr); }
    UnannouncedRemovals(const UnannouncedRemovals&) = delete;
    UnannouncedRemovals& operator=(const UnannouncedRemovals&) = delete;

private:
    static bool SDLCALL keep(void*, SDL_Event* event) {
        return event->type != SDL_EVENT_JOYSTICK_REMOVED && event->type != SDL_EVENT_GAMEPAD_REMOVED;
    }
};

DeviceDescriptor other_provider_device(int n) {
    DeviceDescriptor d;
    d.backend = "keyboard";
    d.key = "test:" + std::to_string(n);
    d.name = "Keyboard";
    d.kind = DeviceKind::keyboard;
    d.elements = {Element{ElementKind::key, 0, 0}};
    return d;
}

TEST(SdlCatalogueAdmission, VirtualControllersAreAdmittedWhenPhysicalOnesAreNot) {
    InputRouter router;
    SdlInputProvider provider(router, SdlProviderOptions{.physical_devices = false});
    VirtualController pad(gamepad_desc());
    ASSERT_TRUE(pad.attached());
    EXPECT_TRUE(pump_until(provider, [&] { return catalogued(router, pad.key()).has_value(); }));
}

TEST_F(SdlCatalogueTest, AControllerWithoutControlsIsNeitherRegisteredNorAnError) {
    VirtualController bare(joystick_desc(0, 0, 0, 0));
    VirtualController pad(gamepad_desc());
    ASSERT_TRUE(bare.attached());
    // Every listing that finds the pad finds the bare one too.
    wait_for(pad);
    EXPECT_EQ(router.catalog().size(), 1u);
    // The count follows the registration a moment later, on the event thread.
    EXPECT_TRUE(pump_until(*provider, [&] { return status().devices_added == 1u; }));
    EXPECT_EQ(status().last_error, "");
}

TEST_F(SdlCatalogueTest, AControllerTheRouterRefusesIsRetriedUntilItFits) {
    std::vector<DeviceToken> others;
    for (int n = 0; n < 64; ++n) {
        others.push_back(router.add_device(other_provider_device(n), nullptr, 0));
    }
    VirtualController pad(gamepad_desc());
    ASSERT_TRUE(pump_until(*provider, [&] { return status().last_error == "Input device capacity exhausted"; }));
    EXPECT_FALSE(catalogued(router, pad.key()).has_value());
    EXPECT_EQ(status().devices_added, 0u);

    router.remove_device(others.back(), monotonic_now_ns());
    wait_for(pad);
    EXPECT_TRUE(pump_until(*provider, [&] { return status().devices_added == 1u; }));
    EXPECT_EQ(router.catalog().size(), 64u);
}

TEST_F(SdlCatalogueTest, AControllerThatLeavesUnannouncedIsRemovedByTheNextSync) {
    VirtualController stick(joystick_desc(2, 1, 0, 0));
    wait_for(stick);
    UnannouncedRemovals unannounced;
    stick.detach();
    ASSERT_TRUE(pump_until(*provider, [&] { return router.catalog().empty(); }));
    EXPECT_EQ(status().devices_removed, 1u);
    EXPECT_TRUE(status().running);
}

}  // namespace
}  // namespace orvane::host_input
