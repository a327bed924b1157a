#include "tests/support/emulated_evdev.hpp"

#include "host_input/core/clock.hpp"

#include <gtest/gtest.h>
#include <umockdev.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tessera::test_support {

namespace {

constexpr std::size_t long_bits = 8 * sizeof(unsigned long);
constexpr std::chrono::milliseconds send_limit{5000};

// The highest code of each event type, as the kernel sizes its bitmaps.
int type_max(int type) {
    switch (type) {
        case EV_SYN:
            return EV_MAX;
        case EV_KEY:
            return KEY_MAX;
        case EV_REL:
            return REL_MAX;
        case EV_ABS:
            return ABS_MAX;
        case EV_MSC:
            return MSC_MAX;
        case EV_SW:
            return SW_MAX;
        case EV_LED:
            return LED_MAX;
        case EV_SND:
            return SND_MAX;
        case EV_FF:
            return FF_MAX;
        default:
            return 0;
    }
}

bool has_bit(const std::array<unsigned long, EvdevCapabilities::longs>& bits, int code) {
    return (bits[code / long_bits] >> (code % long_bits)) & 1u;
}

// The kernel's rule for bitmap requests: copy min(asked, bitmap size) bytes.
long copy_bits(void* out, const unsigned long* bits, int max_code, unsigned size) {
    const std::size_t bytes = std::min<std::size_t>((max_code + long_bits) / long_bits * sizeof(unsigned long), size);
    std::memcpy(out, bits, bytes);
    return static_cast<long>(bytes);
}

// SDL's reading of a boolean hint: unset or empty keeps the default, "0"
// or "false" is off, anything else on.
bool hint_is_on(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return false;
    }
    return *value != '0' && ::strcasecmp(value, "false") != 0;
}

// Whether SDL, in this process and in the programs it starts, learns of
// hot-plug from udev events rather than by watching /dev/input. Decided as
// SDL decides: SDL_JOYSTICK_DISABLE_UDEV, or a sandbox, turns udev off.
bool sdl_hotplug_by_udev() { return !hint_is_on("SDL_JOYSTICK_DISABLE_UDEV") && !sdl_sandboxed(); }

constexpr std::size_t failed_write = static_cast<std::size_t>(-1);

// Writes to a non-blocking descriptor until done or `limit` has passed;
// returns what was left unwritten, or failed_write.
std::size_t write_within(int fd, const void* data, std::size_t size, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written > 0) {
            bytes += written;
            size -= static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno != EAGAIN && errno != EINTR) {
            return failed_write;
        }
        const auto remaining =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (remaining.count() <= 0) {
            return size;
        }
        pollfd room{fd, POLLOUT, 0};
        ::poll(&room, 1, static_cast<int>(remaining.count()));
    }
    return 0;
}

gboolean handle_ioctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer device) {
    return static_cast<EmulatedEvdev*>(device)->on_ioctl(client);
}

gboolean handle_write(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer device) {
    return static_cast<EmulatedEvdev*>(device)->on_write(client);
}

}  // namespace

bool sdl_sandboxed() {
    return ::access("/.flatpak-info", F_OK) == 0 ||
           (std::getenv("SNAP") != nullptr && std::getenv("SNAP_NAME") != nullptr &&
            std::getenv("SNAP_REVISION") != nullptr) ||
           ::access("/run/host/container-manager", F_OK) == 0;
}

EvdevCapabilities& EvdevCapabilities::bit(int type, int code) {
    bits[0][type / long_bits] |= 1ul << (type % long_bits);
    bits[type][code / long_bits] |= 1ul << (code % long_bits);
    return *this;
}

EvdevCapabilities& EvdevCapabilities::held(int code) {
    bit(EV_KEY, code);
    keys_down[code / long_bits] |= 1ul << (code % long_bits);
    return *this;
}

input_event make_event(std::uint16_t type, std::uint16_t code, std::int32_t value) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    input_event event{};
    event.input_event_sec = now.tv_sec;
    event.input_event_usec = now.tv_nsec / 1000;
    event.type = type;
    event.code = code;
    event.value = value;
    return event;
}

EvdevCapabilities& EvdevCapabilities::axis(int code, int minimum, int maximum) {
    bit(EV_ABS, code);
    abs[code] = input_absinfo{};
    abs[code].minimum = minimum;
    abs[code].maximum = maximum;
    return *this;
}

EmulatedEvdev::EmulatedEvdev(EvdevCapabilities caps, int number)
    : caps_(std::move(caps)), number_(number), node_("/dev/input/event" + std::to_string(number)) {
    caps_.bit(EV_SYN, SYN_REPORT);
    keys_down_ = caps_.keys_down;
}

void EmulatedEvdev::set_key_down(int code, bool down) {
    std::lock_guard lock(mutex_);
    const unsigned long bit = 1ul << (code % long_bits);
    keys_down_[code / long_bits] = down ? keys_down_[code / long_bits] | bit : keys_down_[code / long_bits] & ~bit;
}

std::vector<FfRecord> EmulatedEvdev::take() {
    std::lock_guard lock(mutex_);
    return std::exchange(records_, {});
}

std::vector<FfRecord> EmulatedEvdev::peek() const {
    std::lock_guard lock(mutex_);
    return records_;
}

void EmulatedEvdev::refuse_uploads(int error) {
    std::lock_guard lock(mutex_);
    upload_error_ = error;
}

void EmulatedEvdev::leave_effect_count_unanswered() {
    std::lock_guard lock(mutex_);
    answer_effect_count_ = false;
}

void EmulatedEvdev::record(FfRecord entry) {
    std::lock_guard lock(mutex_);
    append(std::move(entry));
}

void EmulatedEvdev::append(FfRecord entry) {
    entry.at_ns = orvane::host_input::monotonic_now_ns();
    records_.push_back(std::move(entry));
}

// An id of -1 asks for a new effect; the kernel writes the id it chose back.
long EmulatedEvdev::answer_upload(ff_effect& effect, int& error) {
    std::lock_guard lock(mutex_);
    if (upload_error_ != 0) {
        error = upload_error_;
        append({FfRecord::refused_upload, effect.id, 0, effect});
        return -1;
    }
    if (effect.type < FF_EFFECT_MIN || effect.type > FF_EFFECT_MAX || !has_bit(caps_.bits[EV_FF], effect.type)) {
        return -1;
    }
    int id = effect.id;
    if (id == -1) {
        const auto free_slot = std::find(used_.begin(), used_.end(), false);
        if (free_slot == used_.end()) {
            error = ENOSPC;
            return -1;
        }
        id = static_cast<int>(free_slot - used_.begin());
    } else if (id < 0 || id >= static_cast<int>(used_.size()) || !used_[id]) {
        return -1;
    }
    used_[id] = true;
    effect.id = static_cast<std::int16_t>(id);
    append({FfRecord::upload, id, 0, effect});
    return 0;
}

bool EmulatedEvdev::on_ioctl(void* handle) {
    auto* client = static_cast<UMockdevIoctlClient*>(handle);
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    const unsigned nr = _IOC_NR(request);
    const unsigned size = _IOC_SIZE(request);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    UMockdevIoctlData* buffer = nullptr;
    long result = -1;
    int error = EINVAL;  // evdev's answer to requests it does not know

    // The caller's buffer; changes are copied back when the call completes.
    if (_IOC_TYPE(request) == 'E' && size != 0 && ((_IOC_DIR(request) & _IOC_READ) || request == EVIOCSFF)) {
        buffer = umockdev_ioctl_data_resolve(arg, 0, size, nullptr);
        if (buffer == nullptr) {
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return true;
        }
    }
    void* out = buffer != nullptr ? buffer->data : nullptr;
    static const std::array<unsigned long, EvdevCapabilities::longs> nothing_down{};

    if (_IOC_TYPE(request) != 'E') {
        // EINVAL, as for SDL's joystick-name probe
    } else if (request == EVIOCGVERSION) {
        *static_cast<int*>(out) = EV_VERSION;
        result = 0;
    } else if (request == EVIOCGID) {
        std::memcpy(out, &caps_.id, sizeof caps_.id);
        result = 0;
    } else if (nr == _IOC_NR(EVIOCGNAME(0)) || nr == _IOC_NR(EVIOCGPHYS(0)) || nr == _IOC_NR(EVIOCGUNIQ(0))) {
        const std::optional<std::string> text = nr == _IOC_NR(EVIOCGNAME(0))   ? caps_.name
                                                : nr == _IOC_NR(EVIOCGPHYS(0)) ? caps_.phys
                                                                               : caps_.uniq;
        if (text) {
            result = static_cast<long>(std::min<std::size_t>(text->size() + 1, size));
            std::memcpy(out, text->c_str(), static_cast<std::size_t>(result));
        } else {
            error = ENOENT;
        }
    } else if (nr == _IOC_NR(EVIOCGPROP(0))) {
        result = copy_bits(out, nothing_down.data(), INPUT_PROP_MAX, size);
    } else if (nr == _IOC_NR(EVIOCGKEY(0))) {
        std::lock_guard lock(mutex_);
        result = copy_bits(out, keys_down_.data(), KEY_MAX, size);
    } else if (nr == _IOC_NR(EVIOCGLED(0)) || nr == _IOC_NR(EVIOCGSW(0))) {
        result = copy_bits(out, nothing_down.data(), nr == _IOC_NR(EVIOCGLED(0)) ? LED_MAX : SW_MAX, size);
    } else if (nr >= _IOC_NR(EVIOCGBIT(0, 0)) && nr < _IOC_NR(EVIOCGBIT(EV_CNT, 0)) && out != nullptr) {
        const int type = static_cast<int>(nr - _IOC_NR(EVIOCGBIT(0, 0)));
        if (type == EV_SYN || type_max(type) != 0) {
            result = copy_bits(out, caps_.bits[type].data(), type_max(type), size);
        }
    } else if (nr >= _IOC_NR(EVIOCGABS(0)) && nr < _IOC_NR(EVIOCGABS(ABS_CNT)) && out != nullptr) {
        std::memcpy(out, &caps_.abs[nr - _IOC_NR(EVIOCGABS(0))], std::min<std::size_t>(size, sizeof(input_absinfo)));
        result = 0;
    } else if (request == EVIOCGEFFECTS) {
        std::lock_guard lock(mutex_);
        if (answer_effect_count_) {
            *static_cast<int*>(out) = static_cast<int>(used_.size());
            result = 0;
        }
    } else if (request == EVIOCSFF) {
        result = answer_upload(*static_cast<ff_effect*>(out), error);
    } else if (request == EVIOCRMFF) {
        // The argument is the id itself.
        const int id = static_cast<int>(*reinterpret_cast<unsigned long*>(arg->data));
        std::lock_guard lock(mutex_);
        if (id >= 0 && id < static_cast<int>(used_.size()) && used_[id]) {
            used_[id] = false;
            append({FfRecord::erase, id, 0, {}});
            result = 0;
        }
    } else if (request == EVIOCSCLOCKID) {
        result = caps_.refuses_clock ? -1 : 0;
    } else if (request == EVIOCGRAB) {
        result = 0;
    }

    if (buffer != nullptr) {
        g_object_unref(buffer);
    }
    umockdev_ioctl_client_complete(client, result, result < 0 ? error : 0);
    return true;
}

// SDL writes EV_FF events: play and stop, gain, autocenter.
bool EmulatedEvdev::on_write(void* handle) {
    auto* client = static_cast<UMockdevIoctlClient*>(handle);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    const std::size_t count = arg->data_len / sizeof(input_event);
    for (std::size_t i = 0; i < count; ++i) {
        input_event event{};
        std::memcpy(&event, arg->data + i * sizeof event, sizeof event);
        if (event.type != EV_FF) {
            continue;
        }
        if (event.code == FF_GAIN) {
            record({FfRecord::gain, -1, event.value, {}});
        } else if (event.code == FF_AUTOCENTER) {
            record({FfRecord::autocenter, -1, event.value, {}});
        } else {
            record({FfRecord::play, event.code, event.value, {}});
        }
    }
    // As evdev: the bytes of whole events are taken, less than one is EINVAL.
    umockdev_ioctl_client_complete(client, count != 0 ? static_cast<long>(count * sizeof(input_event)) : -1,
                                   count != 0 ? 0 : EINVAL);
    return true;
}

EmulatedInput::EmulatedInput() : testbed_(umockdev_testbed_new()), announces_(sdl_hotplug_by_udev()) {
    // SDL and the desktop providers watch /dev/input from their start; a
    // by-id folder keeps the directory when the last node is unplugged.
    std::filesystem::create_directories(std::filesystem::path(root_dir()) / "dev/input/by-id");
}

EmulatedInput::~EmulatedInput() { g_object_unref(testbed_); }

bool EmulatedInput::active() const { return umockdev_in_mock_environment(); }

// The handler is attached before the sysfs device exists, so it answers the
// node's very first open.
EmulatedEvdev& EmulatedInput::add(EvdevCapabilities caps, const std::string& description_file) {
    const int n = next_number_++;
    auto device = std::make_unique<EmulatedEvdev>(std::move(caps), n);

    UMockdevIoctlBase* handler = umockdev_ioctl_base_new();
    g_signal_connect(handler, "handle-ioctl", G_CALLBACK(handle_ioctl), device.get());
    g_signal_connect(handler, "handle-write", G_CALLBACK(handle_write), device.get());
    GError* error = nullptr;
    const bool attached = umockdev_testbed_attach_ioctl(testbed_, device->node().c_str(), handler, &error);
    g_object_unref(handler);
    if (!attached) {
        const std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error("umockdev attach: " + message);
    }

    // The event node and its parent input device, as the kernel shows them.
    const EvdevCapabilities& described = device->capabilities();
    std::ostringstream sysfs;
    if (description_file.empty()) {
        sysfs << "P: /devices/virtual/input/input" << n << "/event" << n << "\nN: input/event" << n
              << "\nE: DEVNAME=/dev/input/event" << n << "\nE: SUBSYSTEM=input\nE: ID_INPUT=1\nE: ID_INPUT_JOYSTICK=1"
              << "\nA: dev=13:" << 64 + n << "\nL: device=../../input" << n << "\n\n"
              << "P: /devices/virtual/input/input" << n << "\nE: SUBSYSTEM=input\nE: NAME=\"" << described.name
              << "\"\nA: name=" << described.name << "\nA: phys=" << described.phys
              << "\nA: uniq=" << described.uniq.value_or("") << std::hex << std::setfill('0')
              << "\nA: id/bustype=" << std::setw(4) << described.id.bustype << "\nA: id/vendor=" << std::setw(4)
              << described.id.vendor << "\nA: id/product=" << std::setw(4) << described.id.product
              << "\nA: id/version=" << std::setw(4) << described.id.version << "\n";
    } else {
        sysfs << std::ifstream(description_file).rdbuf();
    }
    if (!umockdev_testbed_add_from_string(testbed_, sysfs.str().c_str(), &error)) {
        const std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error("umockdev add: " + message);
    }
    device->sysfs_path_ = sysfs.str().substr(3, sysfs.str().find('\n') - 3);
    present_.push_back(device.get());
    return *devices_.emplace_back(std::move(device));
}

std::string EmulatedInput::add_plain_node(unsigned mode) {
    const std::string node = "/dev/input/event" + std::to_string(next_number_++);
    std::ofstream(root_dir() + node) << "";
    ::chmod((root_dir() + node).c_str(), static_cast<mode_t>(mode));
    return node;
}

void EmulatedInput::unplug(EmulatedEvdev& device) {
    const std::filesystem::path event_device = "/sys" + device.sysfs_path_;
    // umockdev builds the message from the device in sysfs, so "remove" goes
    // out before anything does; the event node first, as the kernel sends.
    if (announces_ && active()) {
        umockdev_testbed_uevent(testbed_, event_device.c_str(), "remove");
        umockdev_testbed_uevent(testbed_, event_device.parent_path().c_str(), "remove");
    }
    // The node goes before the hang-up, so that a reader woken by it finds
    // the node gone rather than one it cannot open.
    std::error_code error;
    std::string pty = std::filesystem::read_symlink(root_dir() + device.node(), error).string();
    std::filesystem::remove(root_dir() + device.node(), error);
    umockdev_testbed_remove_device(testbed_, event_device.c_str());
    umockdev_testbed_remove_device(testbed_, event_device.parent_path().c_str());
    // umockdev maps the node's pty to its device number and refuses a new
    // node whose pty number is taken; the system reuses pty numbers.
    if (!pty.empty()) {
        std::replace(pty.begin(), pty.end(), '/', '_');
        std::filesystem::remove(root_dir() + "/dev/.ptymap/" + pty, error);
    }
    // The master side closing is what a reader sees as the device going.
    const int master = umockdev_testbed_get_dev_fd(testbed_, device.node().c_str());
    if (master >= 0) {
        ::close(master);
    }
    present_.erase(std::remove(present_.begin(), present_.end(), &device), present_.end());
}

void EmulatedInput::remove_node(EmulatedEvdev& device) {
    std::error_code error;
    std::filesystem::remove(root_dir() + device.node(), error);
    present_.erase(std::remove(present_.begin(), present_.end(), &device), present_.end());
}

// The node's buffer holds about 20 KiB; past that only its reader makes
// room. The node stays blocking for umockdev's own replays.
bool EmulatedInput::send(EmulatedEvdev& device, const std::vector<input_event>& events) {
    const int fd = umockdev_testbed_get_dev_fd(testbed_, device.node().c_str());
    if (fd < 0) {
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const std::size_t left = write_within(fd, events.data(), events.size() * sizeof(input_event), send_limit);
    ::fcntl(fd, F_SETFL, flags);
    if (left > 0 && left != failed_write) {
        ADD_FAILURE() << "waited " << send_limit.count() << " ms for the reader of " << device.node()
                      << " to make room for " << left << " more bytes of events";
    }
    return left == 0;
}

bool EmulatedInput::key(EmulatedEvdev& device, int code, int value) {
    if (value != 2) {
        device.set_key_down(code, value != 0);
    }
    return send(device,
                {make_event(EV_KEY, static_cast<std::uint16_t>(code), value), make_event(EV_SYN, SYN_REPORT, 0)});
}

void EmulatedInput::replay(EmulatedEvdev& device, const std::string& events_file) {
    GError* error = nullptr;
    if (!umockdev_testbed_load_evemu_events(testbed_, device.node().c_str(), events_file.c_str(), &error)) {
        const std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error("umockdev replay: " + message);
    }
}

std::string EmulatedInput::root_dir() const {
    gchar* root = umockdev_testbed_get_root_dir(testbed_);
    std::string out = root;
    g_free(root);
    return out;
}

int EmulatedInput::run_as_ordinary_user(const std::function<int()>& body) {
    // The user must reach the testbed, and umockdev's socket for the nodes.
    ::chmod(root_dir().c_str(), 0755);
    ::chmod((root_dir() + "/ioctl/_default").c_str(), 0777);
    // The raw system calls change the credentials of one thread only (the C
    // library's would change every thread's), and the threads it starts
    // inherit them; the rest of the process keeps its own.
    int result = -1;
    std::thread user([&] {
        constexpr long nobody = 65534;
        if (::geteuid() == 0 && (::syscall(SYS_setresgid, nobody, nobody, nobody) != 0 ||
                                 ::syscall(SYS_setresuid, nobody, nobody, nobody) != 0)) {
            return;
        }
        result = body();
    });
    user.join();
    return result;
}

std::string EmulatedInput::device_list() const {
    std::string list;
    for (const EmulatedEvdev* device : present_) {
        list += (list.empty() ? "" : ":") + device->node();
    }
    return list;
}

}  // namespace tessera::test_support
