#pragma once
// One open evdev node with its libevdev handle, and the scan of /dev/input
// that opens the nodes a provider does not hold yet.

#include "host_input/linux/unique_fd.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

struct libevdev;

namespace orvane::host_input::detail {

struct LibevdevFree {
    void operator()(libevdev* device) const;
};
using LibevdevHandle = std::unique_ptr<libevdev, LibevdevFree>;

// Frees the handle before it closes the node, as libevdev expects.
class EvdevNode {
public:
    EvdevNode(UniqueFd fd, LibevdevHandle device) : fd_(std::move(fd)), device_(std::move(device)) {}

    int fd() const { return fd_.get(); }
    libevdev* device() const { return device_.get(); }
    // Asks for event times on the monotonic clock; false when the node
    // refuses, and its events then carry the kernel's default clock.
    bool use_monotonic_clock();

private:
    UniqueFd fd_;
    LibevdevHandle device_;
};

struct EventNodeScan {
    std::set<std::string> seen;     // every event node listed, held or not
    std::uint64_t opens_denied = 0;  // opens refused for lack of permission
};

// Lists /dev/input and, for every "event" node that `is_held` does not claim,
// opens it read-only, non-blocking and close-on-exec, gives it a libevdev
// handle and passes both to `take`. Nodes that cannot be opened or described
// are skipped and tried again at the next scan; a directory that cannot be
// listed looks empty. An exception from `take` ends the scan and passes on.
EventNodeScan scan_event_nodes(const std::function<bool(const std::string& path)>& is_held,
                               const std::function<void(const std::string& path, EvdevNode node)>& take);

}  // namespace orvane::host_input::detail
