/*
 * Tests the input runtime built from per-category options: which providers each category starts,
 * their start and stop order, and what their status reports show while running and after close.
 * The runtime holds at most one session, which close or the runtime's destruction ends for good,
 * so later begins throw the busy text. The session's profile turns window-pointer roles into
 * catalog devices, and MIDI port selection is checked against the runtime, its provider, the
 * session's focus and its revision. One test installs a seccomp filter on a throwaway thread so
 * the keyboard provider's wake pipe cannot open.
 */
#include "service/input_runtime.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include "host_input/core/element.hpp"
#include "tests/support/error_of.hpp"
#include "tests/support/pump_until.hpp"
#include "tests/support/session_fixtures.hpp"
#include "tests/support/watchdog.hpp"

namespace tessera::setup {
namespace {

namespace hi = orvane::host_input;

// The runtime throws this same text for a second session, for a closed runtime, and for a runtime
// that never began one and was then closed.
const char* const busy_message = "Input runtime is closed or busy; end the current session first";
const char* const no_midi_message = "MIDI selection requires the current session and provider";

using test_support::error_of;
using test_support::shared_profile;
using test_support::wait_until;
using test_support::Watchdog;

// The shared "lightgun" profile with its roles replaced; the default empty list gives a session
// with no devices to register.
hi::InputProfile profile_with(std::vector<hi::DeviceRole> roles = {}) {
    hi::InputProfile profile = shared_profile("lightgun");
    profile.roles = std::move(roles);
    return profile;
}

// A single button action, enough for begin_session to accept the profile.
std::vector<hi::InputAction> actions() { return {{"service", hi::InputActionKind::button}}; }

// Default options start no provider, as the status test below shows, so sessions here run without
// any device source.
std::unique_ptr<InputRuntime> bare_runtime() { return InputRuntime::create(InputRuntimeOptions{}); }

// The expected on or off state of each provider flag for one category.
struct CategoryCase {
    const char* category;
    bool keyboard;
    bool controller;
    bool midi;
    bool pointer;
};

TEST(RuntimeOptions, EachCategoryRunsItsProviders) {
    // Wheel starts the same providers as controller, and lightgun adds the pointer provider to the
    // controller one; only midi starts the MIDI provider.
    const CategoryCase cases[] = {
        {"keyboard", true, false, false, false}, {"controller", false, true, false, false},
        {"wheel", false, true, false, false},    {"lightgun", false, true, false, true},
        {"midi", false, false, true, false},
    };
    for (const CategoryCase& c : cases) {
        const InputRuntimeOptions options = runtime_options_for_category(c.category);
        EXPECT_EQ(options.keyboard, c.keyboard) << c.category;
        EXPECT_EQ(options.controller, c.controller) << c.category;
        EXPECT_EQ(options.midi, c.midi) << c.category;
        EXPECT_EQ(options.pointer, c.pointer) << c.category;
        // Whatever the category, every sub-option keeps the same defaults, checked once per case.
        EXPECT_TRUE(options.keyboard_options.evdev && options.keyboard_options.xinput2);
        EXPECT_TRUE(options.keyboard_options.display.empty());
        EXPECT_FALSE(options.keyboard_options.callback);
        EXPECT_TRUE(options.sdl_options.physical_devices);
        EXPECT_TRUE(options.midi_options.hardware_ports && options.midi_options.software_ports);
        EXPECT_TRUE(options.pointer_options.evdev && options.pointer_options.xinput2);
        EXPECT_TRUE(options.pointer_options.display.empty());
    }
}

TEST(InputRuntime, StartsTheSdlProviderFirstAndStopsItLast) {
    using enum SetupProvider;
    // The controller entry is the SDL provider: started before the others and, in the stop order,
    // moved to the end.
    EXPECT_EQ(provider_start_order(), (std::vector<SetupProvider>{controller, keyboard, pointer, midi}));
    EXPECT_EQ(provider_stop_order(), (std::vector<SetupProvider>{keyboard, pointer, midi, controller}));
}

// With no provider started, every report keeps its defaults; each zero sum checks two unsigned
// counters at once.
TEST(InputRuntime, WithoutProvidersReportsDefaultStatusesAndNoPorts) {
    auto runtime = bare_runtime();
    const ProviderStatusReport report = runtime->provider_status();
    EXPECT_FALSE(report.keyboard.running);
    EXPECT_TRUE(report.keyboard.backend.empty() && report.keyboard.message.empty());
    EXPECT_EQ(report.keyboard.key_events + report.keyboard.max_evdev_latency_ns, 0u);
    EXPECT_FALSE(report.controller.running);
    EXPECT_TRUE(report.controller.last_error.empty());
    EXPECT_EQ(report.controller.events + report.controller.platform_pumps, 0u);
    EXPECT_FALSE(report.midi.running);
    EXPECT_TRUE(report.midi.backend.empty() && report.midi.last_error.empty() && report.midi.pnp_status.empty());
    EXPECT_EQ(report.midi.received + report.midi.stale, 0u);
    EXPECT_FALSE(report.pointer.running);
    EXPECT_TRUE(report.pointer.backend.empty() && report.pointer.message.empty());
    EXPECT_EQ(report.pointer.samples_delivered + report.pointer.evdev_opens_denied, 0u);
    EXPECT_TRUE(runtime->midi_ports().empty());
    // Pumping platform events with no SDL provider must return without throwing.
    runtime->pump_platform_events();
}

// One pump is counted once, and close stops the provider but keeps its counter in the report.
TEST(InputRuntime, ControllerRuntimePumpsTheSdlProviderAndStillReportsItOnceStopped) {
    auto runtime = InputRuntime::create(runtime_options_for_category("controller"));
    runtime->pump_platform_events();
    ProviderStatusReport report = runtime->provider_status();
    EXPECT_TRUE(report.controller.running);
    EXPECT_EQ(report.controller.platform_pumps, 1u);

    runtime->close();
    report = runtime->provider_status();
    EXPECT_FALSE(report.controller.running);
    EXPECT_EQ(report.controller.platform_pumps, 1u);
    EXPECT_FALSE(report.keyboard.running || report.midi.running || report.pointer.running);
}

TEST(InputRuntime, KeyboardRuntimeRunsTheKeyboardProviderAndStopsItAtClose) {
    InputRuntimeOptions options = runtime_options_for_category("keyboard");
    // Pointing the provider at a display no server takes makes its status text predictable.
    options.keyboard_options.display = ":4711";  // no server: a known status text
    auto runtime = InputRuntime::create(std::move(options));
    // The provider fills its message asynchronously, so the test polls until the text appears
    // before reading the report.
    ASSERT_TRUE(wait_until([&] { return !runtime->provider_status().keyboard.message.empty(); }));
    ProviderStatusReport report = runtime->provider_status();
    EXPECT_TRUE(report.keyboard.running);
    EXPECT_EQ(report.keyboard.message, "X11 keyboard connection unavailable");
    EXPECT_FALSE(report.controller.running);

    // After close the message stays in the report while running turns false.
    runtime->close();
    report = runtime->provider_status();
    EXPECT_FALSE(report.keyboard.running);
    EXPECT_EQ(report.keyboard.message, "X11 keyboard connection unavailable");
}

// Makes every non-blocking close-on-exec pipe of the calling thread, and of
// threads it starts, fail with EMFILE. The sanitizers' own pipes (plain
// ones) and other threads are spared, which a limit on descriptors would
// starve too.
bool refuse_wake_pipes_on_this_thread() {
    // Loads the architecture and, on anything but x86-64, jumps five instructions ahead to ALLOW;
    // on x86-64 it loads the syscall number and, for pipe2 only, the flags argument, returning
    // EMFILE just when the flags are exactly O_CLOEXEC | O_NONBLOCK. Every other call falls
    // through to ALLOW.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 5),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_pipe2, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[1])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, O_CLOEXEC | O_NONBLOCK, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EMFILE),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    // Setting no_new_privs first lets an unprivileged process install a filter; the && keeps the
    // filter from being tried when that step fails, and either failure returns false.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// The filter cannot be removed once installed, so it goes on a separate thread, and the runtime's
// threads started from there inherit it while the test's own thread keeps its pipes.
TEST(InputRuntime, AKeyboardProviderThatCannotStartFailsTheRuntimeWithItsText) {
    bool refused = false;
    std::string error;
    // Covers the start on the filtered thread and the join below.
    const Watchdog watchdog("the runtime's start on a thread without wake pipes");
    std::thread opener([&] {
        refused = refuse_wake_pipes_on_this_thread();
        // The create call is expected to throw, and error_of keeps the thrown text for the main
        // thread to compare.
        error = error_of([] { InputRuntime::create(runtime_options_for_category("keyboard")); });
    });
    opener.join();

    // Checked first, because without the filter the keyboard text below would not be the expected
    // one.
    ASSERT_TRUE(refused);
    EXPECT_EQ(error, "Keyboard wake pipe failed");
}

TEST(InputRuntime, LightgunRuntimeRunsThePointerProviderBesideTheSdlOneAndStopsBothOnClose) {
    InputRuntimeOptions options = runtime_options_for_category("lightgun");
    // No device of this machine's own: the provider runs on nothing.
    options.pointer_options = {false, false, ""};
    auto runtime = InputRuntime::create(std::move(options));
    ProviderStatusReport report = runtime->provider_status();
    EXPECT_TRUE(report.pointer.running);
    EXPECT_TRUE(report.controller.running);

    runtime->close();
    report = runtime->provider_status();
    EXPECT_FALSE(report.pointer.running);
    EXPECT_FALSE(report.controller.running);
}

// The second begin throws while the first session is active, and still throws after the test drops
// its own pointer, since the runtime keeps its share.
TEST(InputRuntime, BeginsOneSessionOnly) {
    auto runtime = bare_runtime();
    auto session = runtime->begin_session(profile_with(), actions());
    EXPECT_TRUE(session->is_active());
    EXPECT_EQ(error_of([&] { runtime->begin_session(profile_with(), actions()); }), busy_message);

    // Dropping the caller's share does not end the runtime's session.
    session.reset();
    EXPECT_EQ(error_of([&] { runtime->begin_session(profile_with(), actions()); }), busy_message);
}

TEST(InputRuntime, CloseEndsTheSessionOnceAndForGood) {
    auto runtime = bare_runtime();
    auto session = runtime->begin_session(profile_with(), actions());
    // Close deactivates the session, and a second close must not throw.
    runtime->close();
    EXPECT_FALSE(session->is_active());
    runtime->close();
    EXPECT_EQ(error_of([&] { runtime->begin_session(profile_with(), actions()); }), busy_message);
    EXPECT_FALSE(runtime->provider_status().controller.running);
    EXPECT_TRUE(runtime->midi_ports().empty());

    // A runtime closed before any session refuses a begin with the same text.
    auto never_begun = bare_runtime();
    never_begun->close();
    EXPECT_EQ(error_of([&] { never_begun->begin_session(profile_with(), actions()); }), busy_message);
}

// Destroying the runtime leaves the session object usable but inactive, and set_delivery then
// returns false.
TEST(InputRuntime, SessionOutlivesItsRuntimeInactive) {
    auto runtime = bare_runtime();
    auto session = runtime->begin_session(profile_with(), actions());
    runtime.reset();
    EXPECT_FALSE(session->is_active());
    EXPECT_FALSE(session->set_delivery(true, true));
}

// A window-pointer role whose backend and kind the test below alters per case.
hi::DeviceRole window_role(std::string name, std::string selector) {
    return {std::move(name), "zivoz-window", std::move(selector), hi::DeviceKind::pointer, false, false};
}

// gun1 and gun2 share the selector window-p2; other_backend uses the "pointer" backend and
// keyboard_kind is a keyboard, and the expected catalog holds a single device keyed by window-p2.
TEST(InputRuntime, RegistersOneWindowPointerPerWindowSelector) {
    auto runtime = bare_runtime();
    hi::DeviceRole other_backend = window_role("gun3", "window-p3");
    other_backend.backend = "pointer";
    hi::DeviceRole keyboard_kind = window_role("gun4", "window-p4");
    keyboard_kind.kind = hi::DeviceKind::keyboard;
    auto session =
        runtime->begin_session(profile_with({window_role("gun1", "window-p2"), window_role("gun2", "window-p2"),
                                             window_role("gun5", "window-p5"), other_backend, keyboard_kind}),
                               actions());
    // Delivery is switched on before the snapshot is taken, and the test stops if it is refused.
    ASSERT_TRUE(session->set_delivery(true, true));

    const hi::SessionSnapshot snapshot = session->snapshot();
    ASSERT_EQ(snapshot.catalog.size(), 1u);
    const hi::DeviceDescriptor& window = snapshot.catalog[0].descriptor;
    EXPECT_EQ(window.backend, "zivoz-window");
    EXPECT_EQ(window.key, "window-p2");
    EXPECT_EQ(window.name, "Window mouse");
    EXPECT_EQ(window.kind, hi::DeviceKind::pointer);
    EXPECT_EQ(window.pointer_domain, hi::PointerDomain::window);
    EXPECT_FALSE(window.rumble || window.force_feedback);
    EXPECT_EQ(window.vendor + window.product, 0);
    // Two absolute axes at indexes 0 and 1, then six buttons at indexes 0 to 5, all on channel 0.
    const std::vector<hi::Element> elements = {
        {hi::ElementKind::absolute, 0, 0}, {hi::ElementKind::absolute, 1, 0}, {hi::ElementKind::button, 0, 0},
        {hi::ElementKind::button, 1, 0},   {hi::ElementKind::button, 2, 0},   {hi::ElementKind::button, 3, 0},
        {hi::ElementKind::button, 4, 0},   {hi::ElementKind::button, 5, 0},
    };
    EXPECT_EQ(window.elements, elements);
}

// Every refusal here gives the same text: a null session, the runtime's own session with no MIDI
// provider, a session of another runtime, and the runtime's session after close.
TEST(InputRuntime, MidiSelectionNeedsTheCurrentSessionAndAProvider) {
    auto runtime = bare_runtime();
    EXPECT_EQ(error_of([&] { runtime->select_midi_ports(nullptr, {"k"}, 1); }), no_midi_message);

    auto session = runtime->begin_session(profile_with(), actions());
    ASSERT_TRUE(session->set_delivery(true, true));
    EXPECT_EQ(error_of([&] { runtime->select_midi_ports(session, {"k"}, 1); }), no_midi_message);

    auto other = bare_runtime();
    auto foreign = other->begin_session(profile_with(), actions());
    EXPECT_EQ(error_of([&] { runtime->select_midi_ports(foreign, {"k"}, 1); }), no_midi_message);

    runtime->close();
    EXPECT_EQ(error_of([&] { runtime->select_midi_ports(session, {"k"}, 1); }), no_midi_message);
}

// These tests run where no sequencer opens, so the MIDI provider ends at start-up.
TEST(InputRuntime, MidiRuntimeReportsItsProviderAndPassesCurrentSelectionsOn) {
    // Checks the order of the refusals: first the current session and provider, then focus and
    // revision, then the provider itself.
    const char* const not_current = "MIDI selection requires the current configuration in the focused menu";
    auto runtime = InputRuntime::create(runtime_options_for_category("midi"));
    auto session = runtime->begin_session(profile_with(), actions());
    // The MIDI provider stops soon after start-up, so the test waits for that before reading the
    // report.
    ASSERT_TRUE(wait_until([&] { return !runtime->provider_status().midi.running; }));
    ProviderStatusReport report = runtime->provider_status();
    EXPECT_EQ(report.midi.last_error, "Cannot create MIDI topology observer");
    EXPECT_EQ(report.midi.errors, 1u);
    EXPECT_FALSE(report.controller.running || report.keyboard.running || report.pointer.running);
    EXPECT_TRUE(runtime->midi_ports().empty());

    // Unfocused, then focused under an older revision: the runtime refuses.
    const std::uint64_t revision = session->snapshot().revision;
    // Before any set_delivery call the session is unfocused, so even its own revision is refused.
    EXPECT_EQ(error_of([&] { runtime->select_midi_ports(session, {"k"}, revision); }), not_current);
    ASSERT_TRUE(session->set_delivery(true, true));
    // Focused but with the revision one ahead of the snapshot's, the selection is still refused.
    EXPECT_EQ(error_of([&] { runtime->select_midi_ports(session, {"k"}, revision + 1); }), not_current);
    ASSERT_TRUE(session->set_delivery(true, false));
    // Here set_delivery(true, false) leaves the session unfocused, and the current revision is
    // refused again.
    EXPECT_EQ(error_of([&] { runtime->select_midi_ports(session, {"k"}, revision); }), not_current);
    ASSERT_TRUE(session->set_delivery(true, true));
    // The current one reaches the provider.
    EXPECT_EQ(error_of([&] { runtime->select_midi_ports(session, {"k"}, revision); }), "MIDI provider stopped");
    // With a focused session and its current revision, a port list naming "k" twice gets this text
    // instead of the stopped-provider one.
    EXPECT_EQ(error_of([&] {
                  runtime->select_midi_ports(session, {"k", "k"}, revision);
              }),
              "Invalid MIDI port selection");

    runtime->close();
    // After close the runtime gives the first refusal again, and the report keeps the provider's
    // last error.
    EXPECT_EQ(error_of([&] { runtime->select_midi_ports(session, {"k"}, revision); }), no_midi_message);
    report = runtime->provider_status();
    EXPECT_FALSE(report.midi.running);
    EXPECT_EQ(report.midi.last_error, "Cannot create MIDI topology observer");
}

}  // namespace
}  // namespace tessera::setup
