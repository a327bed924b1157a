#pragma once
// Emulated evdev nodes: umockdev nodes whose ioctls and writes this testbed
// answers itself from a table of capabilities, recording every
// force-feedback request, so a library's own evdev code (SDL's joystick,
// rumble and haptic code among them) runs unchanged against them. The
// process must run with umockdev's preload from its start.

#include <linux/input.h>

#include <array>
#include <cstdint>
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

    std::string name;
    std::string phys;
    std::optional<std::string> uniq;  // none: the uniq ioctl fails as on a device without one
    input_id id{};
    std::array<std::array<unsigned long, longs>, EV_CNT> bits{};  // [0]: the event types
    std::array<input_absinfo, ABS_CNT> abs{};
};

// One force-feedback request the device received.
struct FfRecord {
    enum Kind { upload, erase, play, gain, autocenter, refused_upload };
    Kind kind = upload;
    int id = -1;       // upload, erase, play: the effect id
    int value = 0;     // play: repeat count, 0 stops; gain, autocenter: 0..0xFFFF
    ff_effect effect{};  // upload and refused_upload: as SDL sent it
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
    mutable std::mutex mutex_;
    std::array<bool, 16> used_{};
    std::vector<FfRecord> records_;
    int upload_error_ = 0;
    bool answer_effect_count_ = true;
};

// The testbed of one process: /sys and /dev/input as umockdev fakes them.
class EmulatedInput {
public:
    EmulatedInput();
    ~EmulatedInput();
    EmulatedInput(const EmulatedInput&) = delete;
    EmulatedInput& operator=(const EmulatedInput&) = delete;

    // umockdev's preload is active: without it nothing here reaches SDL.
    bool active() const;

    // Adds the next node, /dev/input/event0 first.
    EmulatedEvdev& add(EvdevCapabilities caps);
    // Unplugs a node: its /dev entry and sysfs device go away.
    void unplug(EmulatedEvdev& device);
    // Input events for SDL to read from the node.
    bool send(EmulatedEvdev& device, const std::vector<input_event>& events);
    // The nodes present now, as SDL's joystick-device hint lists them.
    std::string device_list() const;

private:
    UMockdevTestbed* testbed_;
    std::vector<std::unique_ptr<EmulatedEvdev>> devices_;
    std::vector<EmulatedEvdev*> present_;
};

}  // namespace tessera::test_support
