#include "host_input/linux/evdev_node.hpp"

#include <libevdev/libevdev.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <system_error>

#include <fcntl.h>

namespace orvane::host_input::detail {

void LibevdevFree::operator()(libevdev* device) const { libevdev_free(device); }

bool EvdevNode::use_monotonic_clock() { return libevdev_set_clock_id(device_.get(), CLOCK_MONOTONIC) == 0; }

EvdevNode::Next EvdevNode::next_event(input_event& event) {
    const int result = libevdev_next_event(device_.get(), LIBEVDEV_READ_FLAG_NORMAL, &event);
    if (result == -EAGAIN) {
        return Next::none_pending;
    }
    if (result == LIBEVDEV_READ_STATUS_SYNC) {
        while (libevdev_next_event(device_.get(), LIBEVDEV_READ_FLAG_SYNC, &event) == LIBEVDEV_READ_STATUS_SYNC) {
        }
        return Next::resynced;
    }
    return result < 0 ? Next::failed : Next::event;
}

EventNodeScan scan_event_nodes(const std::function<bool(const std::string& path)>& is_held,
                               const std::function<void(const std::string& path, EvdevNode node)>& take) {
    EventNodeScan scan;
    namespace fs = std::filesystem;
    std::error_code error;
    // readdir underneath, which umockdev's fake /dev/input answers too.
    for (fs::directory_iterator it("/dev/input", error), end; !error && it != end; it.increment(error)) {
        if (!it->path().filename().string().starts_with("event")) {
            continue;
        }
        const std::string path = it->path().string();
        scan.seen.insert(path);
        if (is_held(path)) {
            continue;
        }
        UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (!fd) {
            if (errno == EACCES || errno == EPERM) {
                ++scan.opens_denied;
            }
            continue;
        }
        libevdev* raw = nullptr;
        if (libevdev_new_from_fd(fd.get(), &raw) != 0) {
            continue;
        }
        take(path, EvdevNode(std::move(fd), LibevdevHandle(raw)));
    }
    return scan;
}

}  // namespace orvane::host_input::detail
