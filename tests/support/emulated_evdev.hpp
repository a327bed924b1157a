#pragma once
// Emulated evdev nodes: umockdev nodes whose ioctls and writes this testbed
// answers itself from a table of capabilities, recording every
// force-feedback request, so a library's own evdev code (libevdev, SDL's
// joystick, rumble and haptic code among them) runs unchanged against them.
// The process must run with umockdev's preload from its start (a test says
// UMOCKDEV in tessera_add_test, or restarts itself with it).

#include <linux/input.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

typedef struct _UMockdevTestbed UMockdevTestbed;

namespace tessera::test_support {

// What a node has: the kernel's capability bitmaps, axis ranges and identity.
struct EvdevCapabilities {
    static constexpr std::size_t longs = (KEY_MAX + 64) / 64;

    EvdevCapabilities& bit(int type, int code);
    EvdevCapabilities& axis(int code, int minimum, int maximum);
    // A key the device has, down when the node is first asked.
    EvdevCapabilities& held(int code);

    std::string name;
    std::string phys;
    std::optional<std::string> uniq;  // none: the uniq ioctl fails as on a device without one
    input_id id{};
    std::array<std::array<unsigned long, longs>, EV_CNT> bits{};  // [0]: the event types
    std::array<input_absinfo, ABS_CNT> abs{};
    std::array<unsigned long, longs> keys_down{};
    bool refuses_clock = false;  // the monotonic-clock request fails, as umockdev's own handler does
};

// One event as the kernel stamps it, on the monotonic clock.
input_event make_event(std::uint16_t type, std::uint16_t code, std::int32_t value);

// One force-feedback request the device received.
struct FfRecord {
    enum Kind { upload, erase, play, gain, autocenter, refused_upload };
    Kind kind = upload;
    int id = -1;              // upload, erase, play: the effect id
    int value = 0;            // play: repeat count, 0 stops; gain, autocenter: 0..0xFFFF
    ff_effect effect{};       // upload and refused_upload: as SDL sent it
    std::uint64_t at_ns = 0;  // monotonic time it arrived
};

// One emulated node. Its handlers run on umockdev's worker thread while the
// SDL call that caused them waits, so they never call SDL.
class EmulatedEvdev {
public:
    EmulatedEvdev(EvdevCapabilities caps, int number);
    EmulatedEvdev(const EmulatedEvdev&) = delete;
    EmulatedEvdev& operator=(const EmulatedEvdev&) = delete;

    const EvdevCapabilities& capabilities() const { return caps_; }
    const std::string& node() const { return node_; }
    int number() const { return number_; }

    // Everything recorded since the last call, oldest first.
    std::vector<FfRecord> take();
    // Everything recorded since the last take, left in place.
    std::vector<FfRecord> peek() const;
    // Effect uploads fail with this errno from now on; 0 accepts them again.
    void refuse_uploads(int error);
    // Leaves the effect-count request unanswered, so SDL cannot open the
    // device's haptic interface.
    void leave_effect_count_unanswered();
    // What the key-state request reports from now on, without an event.
    void set_key_down(int code, bool down);

    friend class EmulatedInput;

    // umockdev's handler signals; public for the C callbacks only.
    bool on_ioctl(void* client);
    bool on_write(void* client);

private:
    long answer_upload(ff_effect& effect, int& error);
    void record(FfRecord entry);
    // mutex_ is held.
    void append(FfRecord entry);

    EvdevCapabilities caps_;
    int number_;
    std::string node_;
    std::string sysfs_path_;  // of the event device, without /sys
    mutable std::mutex mutex_;
    std::array<bool, 16> used_{};
    std::array<unsigned long, EvdevCapabilities::longs> keys_down_{};
    std::vector<FfRecord> records_;
    int upload_error_ = 0;
    bool answer_effect_count_ = true;
};

// A sandbox SDL recognises (Flatpak, Snap, a container that says so), in
// which it leaves udev alone whatever the variable says.
bool sdl_sandboxed();

// The testbed of one process: /sys and /dev/input as umockdev fakes them.
// Devices come and go as udev announces them: under its preload umockdev
// sends "add" itself for every sysfs device added, and unplug() sends
// "remove" while the device is still there to describe, but only when SDL
// reads udev (announces()). Otherwise SDL's haptic code holds a udev monitor
// that it never reads, and umockdev aborts the testbed once that is full
// (ten messages by default). Its own "add" cannot be held back, so a test in
// that mode adds few devices while SDL runs: a device added from
// capabilities alone is two messages, its event node and its input device.
class EmulatedInput {
public:
    EmulatedInput();
    ~EmulatedInput();
    EmulatedInput(const EmulatedInput&) = delete;
    EmulatedInput& operator=(const EmulatedInput&) = delete;

    // umockdev's preload is active: without it nothing here reaches SDL.
    bool active() const;
    // Unplugs are announced to udev monitors, as SDL's udev backend needs.
    bool announces() const { return announces_; }

    // Adds the next node, /dev/input/event0 first, with a sysfs device that
    // carries the identity attributes; or with the sysfs side read from a
    // umockdev description, whose node must be that next one.
    EmulatedEvdev& add(EvdevCapabilities caps, const std::string& description_file = {});
    // A node of the next number that is a plain file with these
    // permissions, answering no evdev request; returns its path.
    std::string add_plain_node(unsigned mode);
    // Unplugs a node: "remove" is announced (see announces()), its /dev
    // entry and sysfs device go away, and a reader of the node sees it hang
    // up.
    void unplug(EmulatedEvdev& device);
    // Takes the /dev entry away and leaves the device in sysfs, as when the
    // node can no longer be reached.
    void remove_node(EmulatedEvdev& device);
    // Input events for SDL to read from the node. False when the node is
    // gone, or when its reader leaves no room for them within five seconds,
    // which also fails the test.
    bool send(EmulatedEvdev& device, const std::vector<input_event>& events);
    // One key change with its report, and the key state to match; value 2
    // is an autorepeat.
    bool key(EmulatedEvdev& device, int code, int value);
    // Replays an evemu event file into the node, with its timing.
    void replay(EmulatedEvdev& device, const std::string& events_file);
    // The nodes present now, as SDL's joystick-device hint lists them.
    std::string device_list() const;
    // The directory that stands in for / under the preload.
    std::string root_dir() const;

    // Runs `body` on a thread of an ordinary user, to whom nodes of mode 0
    // are closed (root opens anything), and returns its result; -1 when the
    // thread could not become that user. Threads that `body` starts are that
    // user's too.
    int run_as_ordinary_user(const std::function<int()>& body);

private:
    UMockdevTestbed* testbed_;
    bool announces_;
    int next_number_ = 0;
    std::vector<std::unique_ptr<EmulatedEvdev>> devices_;
    std::vector<EmulatedEvdev*> present_;
};

}  // namespace tessera::test_support
