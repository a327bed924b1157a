// SDL only tells the main thread from the others once SDL_SetMainReady has
// recorded it, as the service's own main does first.

#include <SDL3/SDL_main.h>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    SDL_SetMainReady();
    testing::InitGoogleTest(&argc, argv);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    return RUN_ALL_TESTS();
}
