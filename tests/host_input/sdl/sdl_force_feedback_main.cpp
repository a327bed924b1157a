// The force-feedback tests run SDL's own Linux code against emulated evdev
// nodes, which needs umockdev's preload in the process from its start: the
// process starts itself again with it when it is missing.

#include <SDL3/SDL_main.h>

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// The preload comes before the AddressSanitizer runtime in the library list,
// which that runtime would otherwise refuse. SDL is built without frame
// pointers: only the slow unwinder sees far enough into it for the
// suppression below.
extern "C" const char* __asan_default_options() { return "verify_asan_link_order=0:fast_unwind_on_malloc=0"; }

// SDL 3.2.10 clears a haptic device's record before it frees the device's
// name, so every haptic interface it opens and closes loses its name.
extern "C" const char* __lsan_default_suppressions() { return "leak:SDL_SYS_HapticOpenFromJoystick\n"; }

// GLib and umockdev are not built for ThreadSanitizer, so the testbed's own
// worker thread and locks look racy to it; the emulated devices' records
// are guarded by instrumented locks of their own.
extern "C" const char* __tsan_default_suppressions() { return "race:libglib-2.0.so\nrace:libumockdev.so\n"; }

int main(int argc, char** argv) {
    const char* preload = std::getenv("LD_PRELOAD");
    if (preload == nullptr || std::strstr(preload, "libumockdev-preload") == nullptr) {
        std::string with_umockdev = "libumockdev-preload.so.0";
        if (preload != nullptr && *preload != '\0') {
            with_umockdev += std::string(":") + preload;
        }
        setenv("LD_PRELOAD", with_umockdev.c_str(), 1);
        execv("/proc/self/exe", argv);
        std::perror("restart under umockdev");
        return 1;
    }
    SDL_SetMainReady();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
