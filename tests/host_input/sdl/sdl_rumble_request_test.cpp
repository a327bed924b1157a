// Rumble and cancel-all requests through the command queue, on SDL virtual
// pads whose rumble callback records what reached them.

#include "host_input/core/input_router.hpp"
#include "host_input/sdl/sdl_input_provider.hpp"
#include "tests/support/pump_until.hpp"
#include "tests/support/router_probes.hpp"
#include "tests/support/sdl_provider_state.hpp"
#include "tests/support/sdl_virtual_controllers.hpp"

#include <SDL3/SDL.h>

#include <gtest/gtest.h>

#include <array>
#include <exception>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace orvane::host_input {
namespace {

using tessera::test_support::cancel_all_request;
using tessera::test_support::catalogued;
using tessera::test_support::gamepad_desc;
using tessera::test_support::joystick_desc;
using tessera::test_support::pump_until;
using tessera::test_support::rumble_request;
using tessera::test_support::RumbleLog;
using tessera::test_support::SdlRequest;
using tessera::test_support::SdlVirtualControllerTest;
using tessera::test_support::send_request;
using tessera::test_support::state_of;
using tessera::test_support::VirtualController;
using Calls = std::vector<std::pair<Uint16, Uint16>>;

// Pads of different numbers differ in name, and so in key.
SDL_VirtualJoystickDesc numbered_pad(RumbleLog* log, int number) {
    // Built once and kept static so the c_str pointers given to SDL stay valid for the whole
    // process; at() throws for a number outside 0 to 15.
    static const std::array<std::string, 16> names = [] {
        std::array<std::string, 16> list;
        for (std::size_t i = 0; i < list.size(); ++i) {
            list[i] = "Virtual Pad " + std::to_string(i);
        }
        return list;
    }();
    // For example, number 3 yields the name "Virtual Pad 3" on an otherwise ordinary gamepad
    // description.
    SDL_VirtualJoystickDesc desc = gamepad_desc(log);
    desc.name = names.at(static_cast<std::size_t>(number)).c_str();
    return desc;
}

// Adds send and registered to the shared virtual-controller fixture, whose provider, router,
// wait_for and status the tests use.
class SdlRumbleRequestTest : public SdlVirtualControllerTest {
protected:
    // An empty answer means the provider served the request.
    std::string send(SdlRequest request) { return send_request(*provider, std::move(request)); }

    // The router lists a device a moment before the provider has its token.
    DeviceToken registered(const VirtualController& pad) {
        const DeviceToken token = wait_for(pad).token;
        // Pumps until the provider's own state knows the token too, so the next request is not
        // answered as a missing connection.
        EXPECT_TRUE(pump_until(*provider, [&] { return state_of(*provider).find_device_by_token(token) != nullptr; }));
        return token;
    }
};

TEST_F(SdlRumbleRequestTest, DrivesTheMotorsWithScaledLevelsAndCountsWhatSdlTook) {
    RumbleLog rumble;
    VirtualController pad(gamepad_desc(&rumble));
    const DeviceToken token = registered(pad);

    // Levels scale by 65535 and truncate: 0.5 gives 32767 and 0.25 gives 16383.
    EXPECT_EQ(send(rumble_request(token, 0.5f, 0.25f, 500)), "");
    EXPECT_EQ(send(rumble_request(token, 1.0f, 0.0f, 500)), "");
    // A zero request still reaches SDL as a (0, 0) call and counts as a send.
    EXPECT_EQ(send(rumble_request(token, 0.0f, 0.0f, 0)), "");
    // Beyond a motor's range a level is held to it, not wrapped.
    EXPECT_EQ(send(rumble_request(token, 1.5f, std::numeric_limits<float>::quiet_NaN(), 500)), "");
    EXPECT_EQ(send(rumble_request(token, -0.5f, 2.0f, 500)), "");
    EXPECT_EQ(rumble.calls(), (Calls{{32767, 16383}, {65535, 0}, {0, 0}, {65535, 0}, {0, 65535}}));
    // All five calls count, the all-zero stop among them.
    EXPECT_EQ(status().rumble_sends, 5u);
}

TEST_F(SdlRumbleRequestTest, SaysWhyADeviceCannotRumble) {
    RumbleLog rumble;
    VirtualController pad(gamepad_desc(&rumble));
    VirtualController stick(joystick_desc(2, 2, 0, 0));
    const DeviceToken pad_token = registered(pad);
    const DeviceToken stick_token = registered(stick);

    // The stick is catalogued without rumble, so the request is refused before reaching SDL.
    EXPECT_EQ(send(rumble_request(stick_token, 0.5f, 0.5f, 100)), "Device does not advertise rumble");
    const DeviceToken unknown = 9999;
    // No device in this test was given token 9999.
    EXPECT_EQ(send(rumble_request(unknown, 0.5f, 0.5f, 100)), "Device connection is no longer present");

    rumble.refuse(true);
    // The log's refusal text follows the "SDL rumble failed: " prefix.
    EXPECT_EQ(send(rumble_request(pad_token, 0.5f, 0.5f, 100)), "SDL rumble failed: Motor refused");
    rumble.refuse(false);
    // The failed command left a stop owed: no new vibration until it is done.
    EXPECT_EQ(send(rumble_request(pad_token, 0.3f, 0.3f, 500)), "Waiting for the preceding vibration to stop");
    // The zero request is the owed stop; once served, the next vibration goes through.
    EXPECT_EQ(send(rumble_request(pad_token, 0.0f, 0.0f, 0)), "");
    EXPECT_EQ(send(rumble_request(pad_token, 0.3f, 0.3f, 500)), "");
    // Only the stop and the last vibration count; the refused and the waiting requests do not.
    EXPECT_EQ(status().rumble_sends, 2u);
}

TEST_F(SdlRumbleRequestTest, CancelAllSilencesEveryRumblingPadWithoutCountingASend) {
    std::array<RumbleLog, 2> logs;
    VirtualController first(numbered_pad(&logs[0], 0));
    VirtualController second(numbered_pad(&logs[1], 1));
    // A 5000 ms duration keeps both pads rumbling when the cancel arrives.
    ASSERT_EQ(send(rumble_request(registered(first), 0.5f, 0.5f, 5000)), "");
    ASSERT_EQ(send(rumble_request(registered(second), 0.25f, 1.0f, 5000)), "");

    EXPECT_EQ(send(cancel_all_request()), "");
    // Each pad sees its start levels and then one (0, 0) from the cancel; 0.25 and 1.0 became
    // 16383 and 65535.
    EXPECT_EQ(logs[0].calls(), (Calls{{32767, 32767}, {0, 0}}));
    EXPECT_EQ(logs[1].calls(), (Calls{{16383, 65535}, {0, 0}}));
    // Still 2, since the cancel's stops are not sends.
    EXPECT_EQ(status().rumble_sends, 2u);

    // A pad that cannot be stopped is reported, and the other is still stopped.
    ASSERT_EQ(send(rumble_request(registered(first), 0.5f, 0.5f, 5000)), "");
    ASSERT_EQ(send(rumble_request(registered(second), 0.5f, 0.5f, 5000)), "");
    logs[0].refuse(true);
    // The failing pad's message is returned, while the cancel still stops the second pad.
    EXPECT_EQ(send(cancel_all_request()), "SDL rumble cancellation failed: Motor refused");
    EXPECT_EQ(logs[1].calls().back(), (std::pair<Uint16, Uint16>{0, 0}));
}

TEST_F(SdlRumbleRequestTest, StoppedProviderNeitherRumblesNorCancels) {
    RumbleLog rumble;
    VirtualController pad(gamepad_desc(&rumble));
    const DeviceToken token = registered(pad);
    provider->stop();
    EXPECT_EQ(state_of(*provider).rumble(token, 100, 0.5f, 0.5f), "Input provider stopped");
    EXPECT_EQ(state_of(*provider).cancel_force_feedback(), "Input provider stopped");
    EXPECT_TRUE(rumble.calls().empty());
}

// Requests race with the catalogue: pads come and go while another thread
// keeps rumbling whatever is listed and now and then cancels everything.
TEST_F(SdlRumbleRequestTest, RumbleOnSixteenPadsThatComeAndGoLeavesNothingBehind) {
    // 200 cycles over 16 pads replug pads 0 to 7 thirteen times and pads 8 to 15 twelve times.
    constexpr int pad_count = 16;
    constexpr int cycles = 200;
    std::array<RumbleLog, pad_count> logs;
    std::array<std::unique_ptr<VirtualController>, pad_count> pads;
    for (int i = 0; i < pad_count; ++i) {
        pads[i] = std::make_unique<VirtualController>(numbered_pad(&logs[i], i));
    }
    // All 16 must be listed before the racing starts.
    ASSERT_TRUE(pump_until(*provider, [&] { return router.catalog().size() == pad_count; }));

    // A pad may be unplugged in SDL and still listed, or gone from the list
    // the requests were made from.
    const std::set<std::string> allowed{"", "Device connection is no longer present",
                                        "SDL rumble failed: Rumble failed, device disconnected",
                                        "SDL rumble cancellation failed: Rumble failed, device disconnected",
                                        "Waiting for the preceding vibration to stop"};
    // Only the rumbler thread writes this, and it is read after the join.
    std::vector<std::string> unexpected;
    // Stopped and joined on every way out, a failed assertion's too.
    std::jthread rumbler([&](std::stop_token stop) {
        // A fixed seed repeats the same levels on each run.
        std::minstd_rand random(7);
        std::uniform_real_distribution<float> level(0.0f, 1.0f);
        try {
            for (int round = 0; !stop.stop_requested(); ++round) {
                for (const DeviceCatalogEntry& entry : router.catalog()) {
                    // Short 60 ms vibrations make many of them overlap with unplugging.
                    std::string answer = send(rumble_request(entry.token, level(random), level(random), 60));
                    if (!allowed.contains(answer)) {
                        unexpected.push_back(std::move(answer));
                    }
                }
                // Rounds 7, 15, 23 and so on end with a cancel-all.
                if (round % 8 == 7) {
                    if (std::string answer = send(cancel_all_request()); !allowed.contains(answer)) {
                        unexpected.push_back(std::move(answer));
                    }
                }
            }
        } catch (const std::exception& error) {
            // Recorded rather than let out of the thread, where an escaping exception would
            // terminate the process.
            unexpected.emplace_back(error.what());
        }
    });

    for (int cycle = 0; cycle < cycles; ++cycle) {
        // Pads are unplugged in turn, index cycle mod 16.
        std::unique_ptr<VirtualController>& pad = pads[cycle % pad_count];
        // The key is read before reset, since the pad object is gone afterwards.
        const std::string key = pad->key();
        pad.reset();
        ASSERT_TRUE(pump_until(*provider, [&] { return !catalogued(router, key); })) << cycle;
        // The same number gives the same name, so the same key, and reuses that pad's log.
        pad = std::make_unique<VirtualController>(numbered_pad(&logs[cycle % pad_count], cycle % pad_count));
        wait_for(*pad);
    }
    rumbler.request_stop();
    // Joined before unexpected is read, so no write can race the check.
    rumbler.join();
    EXPECT_EQ(unexpected, std::vector<std::string>{});

    for (std::unique_ptr<VirtualController>& pad : pads) {
        pad.reset();
    }
    ASSERT_TRUE(pump_until(*provider, [&] { return router.catalog().empty(); }));
    // Served after a tick that ran with every pad gone.
    EXPECT_EQ(send(cancel_all_request()), "");
    provider->stop();
    // No rumble state or wheel driver may remain for any removed pad.
    EXPECT_TRUE(state_of(*provider).rumble_states.empty());
    EXPECT_TRUE(state_of(*provider).wheel_drivers.empty());
    // The 16 first pads plus 200 replugs give 216 additions and 216 removals.
    EXPECT_EQ(status().devices_added, static_cast<std::uint64_t>(pad_count + cycles));
    EXPECT_EQ(status().devices_removed, static_cast<std::uint64_t>(pad_count + cycles));
}

}  // namespace
}  // namespace orvane::host_input
