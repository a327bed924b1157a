#pragma once
// An SDL provider over emulated evdev pads and wheels, with what its
// force-feedback tests need: a title's profile and output seats, wheel-test
// requests, and readers of what the devices recorded. SDL's haptic start may
// happen only once per process, so each test case runs in its own process.

#include "host_input/core/input_router.hpp"
#include "host_input/sdl/sdl_input_provider.hpp"
#include "tests/support/emulated_evdev.hpp"
#include "tests/support/pump_until.hpp"
#include "tests/support/router_probes.hpp"
#include "tests/support/router_state.hpp"
#include "tests/support/sdl_provider_state.hpp"

#include <SDL3/SDL.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace orvane::host_input {

inline void PrintTo(const WheelProbe& probe, std::ostream* out) {
    *out << "{" << probe.status << ", " << probe.axes << ", \"" << probe.message << "\"}";
}

}  // namespace orvane::host_input

namespace tessera::test_support {

using orvane::host_input::detail::OutputSeatRequest;

inline const orvane::host_input::WheelProbe ready_wheel{orvane::host_input::wheel_probe_ready, 2, ""};

// The force a wheel driver applies: the level along the effect's direction,
// where 0x4000 is the steering axis as SDL sends it.
inline int steering_force(const ff_effect& effect) {
    return static_cast<int>(std::lround(effect.u.constant.level * std::sin(effect.direction * 2 * M_PI / 65536.0)));
}

inline std::vector<FfRecord> of_kind(const std::vector<FfRecord>& records, FfRecord::Kind kind) {
    std::vector<FfRecord> matching;
    std::copy_if(records.begin(), records.end(), std::back_inserter(matching),
                 [&](const FfRecord& record) { return record.kind == kind; });
    return matching;
}

// Renewed plays of one effect: each is a play of it, and none came sooner
// than the renewal interval after the one before, give or take the delay
// between the provider's clock reading and its call.
inline void expect_renewals(const std::vector<FfRecord>& plays, int effect_id) {
    for (const FfRecord& play : plays) {
        EXPECT_EQ(play.value, 1);
        EXPECT_EQ(play.id, effect_id);
    }
    if (plays.size() > 1) {
        const std::uint64_t span = plays.back().at_ns - plays.front().at_ns;
        EXPECT_LE((plays.size() - 1) * 40'000'000u, span + 40'000'000u) << plays.size() << " plays";
    }
}

inline bool is_stop(const FfRecord& record) { return record.kind == FfRecord::play && record.value == 0; }

inline bool ends_with_stop(const std::vector<FfRecord>& records) { return !records.empty() && is_stop(records.back()); }

inline bool is_rumble(const FfRecord& record, int strong, int weak) {
    return record.kind == FfRecord::upload && record.effect.type == FF_RUMBLE &&
           record.effect.u.rumble.strong_magnitude == strong && record.effect.u.rumble.weak_magnitude == weak;
}

// Uploads that were refused, grouped into attempts: one SDL call may try its
// upload more than once within a few milliseconds.
inline std::vector<std::uint64_t> refused_attempts(const std::vector<FfRecord>& records) {
    std::vector<std::uint64_t> attempts;
    for (const FfRecord& record : of_kind(records, FfRecord::refused_upload)) {
        if (attempts.empty() || record.at_ns - attempts.back() > 100'000'000u) {
            attempts.push_back(record.at_ns);
        }
    }
    return attempts;
}

inline OutputSeatRequest rumble_seat(float intensity) { return {0.0f, 0.0f, intensity, 0}; }

inline OutputSeatRequest force_seat(float force) { return {force, 0.0f, 0.0f, 0}; }

class EmulatedForceFeedbackTest : public ::testing::Test {
protected:
    using DeviceCatalogEntry = orvane::host_input::DeviceCatalogEntry;
    using DeviceToken = orvane::host_input::DeviceToken;
    using WheelProbe = orvane::host_input::WheelProbe;

    void SetUp() override { ASSERT_TRUE(input.active()) << "umockdev's preload is missing"; }

    // Starts the provider over the nodes added so far and waits for each of them.
    void start() {
        const std::string nodes = input.device_list();
        SDL_SetHint(SDL_HINT_JOYSTICK_DEVICE, nodes.c_str());
        provider.emplace(router, orvane::host_input::SdlProviderOptions{});
        // Counted once the provider knows each device's router token.
        const std::uint64_t count = std::count(nodes.begin(), nodes.end(), ':') + 1;
        ASSERT_TRUE(pump_until(*provider, [&] { return provider->status().devices_added == count; }))
            << "waited for " << count << " devices (" << nodes << ") to be added, " << provider->status().devices_added
            << " were; last error: \"" << provider->status().last_error << "\"";
    }

    // Found by the key SDL gives the joystick on the device's node.
    DeviceCatalogEntry entry_of(const EmulatedEvdev& device) {
        int count = 0;
        SDL_JoystickID* ids = SDL_GetJoysticks(&count);
        std::string key;
        for (int i = 0; i < count; ++i) {
            const char* path = SDL_GetJoystickPathForID(ids[i]);
            if (path != nullptr && device.node() == path) {
                char guid[33] = {};
                SDL_GUIDToString(SDL_GetJoystickGUIDForID(ids[i]), guid, sizeof guid);
                key = std::string("guid:") + guid;
            }
        }
        SDL_free(ids);
        if (const std::optional<DeviceCatalogEntry> entry = catalogued(router, key)) {
            return *entry;
        }
        ADD_FAILURE() << device.node() << " is not catalogued";
        return {};
    }

    std::string send(SdlRequest request) { return send_request(*provider, std::move(request)); }

    WheelProbe wheel_test(DeviceToken token, int direction, std::uint64_t focus) {
        SdlRequest request;
        request.wheel_test = true;
        request.device_token = token;
        request.direction = direction;
        request.focus_token = focus;
        request.reply = std::make_shared<WheelProbe>();
        const std::shared_ptr<WheelProbe> reply = request.reply;
        EXPECT_EQ(send(std::move(request)), "");
        return *reply;
    }

    // The text of the error a wheel test raised. The error is shared with the
    // command thread until it ends its turn, through a count that
    // ThreadSanitizer cannot see, so it is read only once a later request
    // (one that touches no wheel) has been answered.
    std::string wheel_test_error(DeviceToken token, int direction, std::uint64_t focus) {
        std::exception_ptr error;
        try {
            wheel_test(token, direction, focus);
        } catch (...) {
            error = std::current_exception();
        }
        wheel_test(0, 3, router.menu_focus_token());
        try {
            if (error) {
                std::rethrow_exception(error);
            }
        } catch (const std::runtime_error& raised) {
            return raised.what();
        }
        return "no error";
    }

    // A title's profile: seat 0 rumbles the device, and seat `steering_seat`
    // steers it, each through a role bound to it.
    void route_seats(const DeviceCatalogEntry& device, bool rumble, std::optional<std::uint32_t> steering_seat) {
        using namespace orvane::host_input;
        InputProfile profile;
        profile.version = 10;
        profile.id = "title";
        for (const char* role : {"shaken", "steered"}) {
            profile.roles.push_back(
                DeviceRole{role, "sdl3", device.descriptor.key, device.descriptor.kind, false, false});
        }
        if (rumble) {
            profile.rumble_mappings = {RumbleMapping{0, "shaken", true, 1.0f, 1.0f, 1.0f}};
        }
        if (steering_seat) {
            profile.force_mappings = {ForceFeedbackMapping{*steering_seat, "steered", true, false, 1.0f, 0.0f}};
        }
        router.install_profile(std::move(profile), {{"service", InputActionKind::button}});
    }

    // Keeps seats set for `duration`, as a title repeating its request would.
    void hold_seats(const std::vector<std::pair<std::size_t, OutputSeatRequest>>& seats,
                    std::chrono::milliseconds duration) {
        const auto end = std::chrono::steady_clock::now() + duration;
        while (std::chrono::steady_clock::now() < end) {
            for (const auto& [seat, request] : seats) {
                orvane::host_input::detail::write_output_seat(router, seat, request);
            }
            provider->pump_platform_events();
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
    }

    void hold_seat(OutputSeatRequest request, std::chrono::milliseconds duration) {
        hold_seats({{0, request}}, duration);
    }

    // Keeps seat 0 set until `done` holds; false when it still fails after `limit`.
    template <typename Done>
    bool hold_seat_until(OutputSeatRequest request, Done done,
                         std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        return wait_until(
            [&] {
                if (done()) {
                    return true;
                }
                hold_seat(request, std::chrono::milliseconds(40));
                return false;
            },
            limit);
    }

    std::uint64_t give_focus() {
        router.set_menu_focus_output(true);
        return router.menu_focus_token();
    }

    // Waits until what the device recorded since the last take satisfies `done`.
    template <typename Done>
    ::testing::AssertionResult wait_for_records(const EmulatedEvdev& device, Done done,
                                                std::chrono::milliseconds limit = std::chrono::seconds(2)) {
        if (pump_until(
                *provider, [&] { return done(device.peek()); }, limit)) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << "waited " << limit.count() << " ms for what " << device.node() << " recorded to show it; it has "
               << device.peek().size() << " records since the last take";
    }

    EmulatedInput input;
    orvane::host_input::InputRouter router;
    std::optional<orvane::host_input::SdlInputProvider> provider;
};

}  // namespace tessera::test_support
