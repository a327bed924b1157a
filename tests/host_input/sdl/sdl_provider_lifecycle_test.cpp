/*
 * Tests how SdlInputProvider holds SDL's joystick subsystem. It covers one owner at a time,
 * construction only on the main thread, refusal when the subsystem was started elsewhere, and
 * main-thread-only pumping that stops counting after stop. It also covers a repeatable stop and
 * SIGTERM still ending the process. Several tests build a fresh provider after a refusal or
 * destruction, to show that SDL's joystick subsystem was shut down and ownership is free again.
 * construction_error is the shared probe: it builds a provider, drops it at once, and returns the
 * runtime_error text.
 */
#include "host_input/core/input_router.hpp"
#include "host_input/sdl/sdl_input_provider.hpp"
#include "tests/support/pump_until.hpp"

#include <SDL3/SDL.h>

#include <gtest/gtest.h>

#include <unistd.h>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace orvane::host_input {
namespace {

using tessera::test_support::pump_until;

// An empty string means construction succeeded, and the provider is destroyed again before the
// function returns.
std::string construction_error(InputRouter& router) {
    try {
        SdlInputProvider provider(router, SdlProviderOptions{});
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "";
}

TEST(SdlProviderOwnership, SecondProviderIsRefusedWhileTheFirstLives) {
    InputRouter router;
    auto first = std::make_unique<SdlInputProvider>(router, SdlProviderOptions{});
    // The probe runs while first still lives, so the owner check must throw.
    EXPECT_EQ(construction_error(router), "SDL input already has an owner");
    EXPECT_TRUE(first->status().running);
    EXPECT_NE(SDL_WasInit(SDL_INIT_JOYSTICK), 0u);

    // Destroying the owner must quit the joystick subsystem it started, and a new provider on the
    // same router must then be accepted.
    first.reset();
    EXPECT_EQ(SDL_WasInit(SDL_INIT_JOYSTICK), 0u);
    SdlInputProvider next(router, SdlProviderOptions{});
    EXPECT_TRUE(next.status().running);
}

TEST(SdlProviderOwnership, ConstructionOffTheMainThreadIsRefusedAndReleasesOwnership) {
    InputRouter router;
    std::string error;
    // The probe runs on a new thread, which SDL does not take for the main thread that
    // sdl_test_main marked.
    std::thread([&] { error = construction_error(router); }).join();
    EXPECT_EQ(error, "SDL input initialization requires the host entry/main thread");
    // The refusal must not leave the subsystem initialized, or the provider built next would find
    // it started elsewhere and be refused.
    EXPECT_EQ(SDL_WasInit(SDL_INIT_JOYSTICK), 0u);

    SdlInputProvider provider(router, SdlProviderOptions{});
    EXPECT_TRUE(provider.status().running);
}

TEST(SdlProviderOwnership, RefusesJoysticksStartedElsewhereAndLeavesThemRunning) {
    // Starting the subsystem directly makes its joystick events owned outside the provider.
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_JOYSTICK));
    InputRouter router;
    EXPECT_EQ(construction_error(router), "SDL joystick events are already owned outside this input service");
    EXPECT_NE(SDL_WasInit(SDL_INIT_JOYSTICK), 0u);
    // This balances the init above, after which a provider may take ownership.
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);

    SdlInputProvider provider(router, SdlProviderOptions{});
    EXPECT_TRUE(provider.status().running);
}

TEST(SdlProviderPump, PumpsOnlyOnTheMainThreadAndOnlyUntilStopped) {
    InputRouter router;
    SdlInputProvider provider(router, SdlProviderOptions{});
    provider.pump_platform_events();
    provider.pump_platform_events();
    // Each main-thread pump made while running counts once.
    EXPECT_EQ(provider.status().platform_pumps, 2u);

    // Runs one pump on a fresh thread and returns the thrown message, or "no error".
    const auto pump_elsewhere = [&] {
        std::optional<std::string> error;
        std::thread([&] {
            try {
                provider.pump_platform_events();
            } catch (const std::runtime_error& e) {
                error = e.what();
            }
        }).join();
        return error.value_or("no error");
    };
    EXPECT_EQ(pump_elsewhere(), "SDL platform events require the host entry/main thread");

    // After stop a main-thread pump leaves the count at 2, yet an off-thread pump still gets the
    // thread error, so the thread check comes before the running check.
    provider.stop();
    provider.pump_platform_events();
    EXPECT_EQ(provider.status().platform_pumps, 2u);
    EXPECT_EQ(pump_elsewhere(), "SDL platform events require the host entry/main thread");
}

TEST(SdlProviderStop, StopTwiceThenDestroyEndsBothThreadsOnce) {
    InputRouter router;
    SdlInputProvider provider(router, SdlProviderOptions{});
    // A measured loop gap shows the provider's loop has turned before it is stopped.
    ASSERT_TRUE(pump_until(provider, [&] { return provider.status().max_loop_gap_ns > 0; }));
    provider.stop();
    const SdlProviderStatus stopped = provider.status();
    EXPECT_FALSE(stopped.running);
    EXPECT_EQ(stopped.last_error, "");
    // A second stop must change nothing, and destruction at scope end stops once more.
    provider.stop();
    EXPECT_FALSE(provider.status().running);
}

// SDL's own handlers would turn the signal into a quit event that nothing
// reads, and the process would run on.
TEST(SdlProviderSignalDeathTest, SigtermStillEndsAProcessRunningTheProvider) {
    // The child pumps up to 2000 times with 1 ms delays. Reaching _Exit(0) means the signal was
    // swallowed, and the expectation fails.
    EXPECT_EXIT(
        {
            InputRouter router;
            SdlInputProvider provider(router, SdlProviderOptions{});
            provider.pump_platform_events();
            kill(getpid(), SIGTERM);
            for (int i = 0; i < 2000; ++i) {
                provider.pump_platform_events();
                SDL_Delay(1);
            }
            std::_Exit(0);
        },
        testing::KilledBySignal(SIGTERM), "");
}

}  // namespace
}  // namespace orvane::host_input
