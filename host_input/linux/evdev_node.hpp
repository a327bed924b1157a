#pragma once
// One open evdev node with its libevdev handle and its bounded read, and the
// scans of /dev/input that open the nodes a provider does not hold yet and
// drop those that are gone.

#include "host_input/linux/unique_fd.hpp"

#include <linux/input.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

struct libevdev;

namespace orvane::host_input::detail {

struct LibevdevFree {
    void operator()(libevdev* device) const;
};
using LibevdevHandle = std::unique_ptr<libevdev, LibevdevFree>;

// Events read from one node per pass, so that a busy node cannot starve the
// others; the rest waits for the next pass.
inline constexpr int evdev_events_per_read = 4096;

// Frees the handle before it closes the node, as libevdev expects.
class EvdevNode {
public:
    EvdevNode(UniqueFd fd, LibevdevHandle device) : fd_(std::move(fd)), device_(std::move(device)) {}

    int fd() const { return fd_.get(); }
    libevdev* device() const { return device_.get(); }
    // Asks for event times on the monotonic clock; false when the node
    // refuses, and its events then carry the kernel's default clock.
    bool use_monotonic_clock();

    // Reads what the node has pending, at most evdev_events_per_read events,
    // and hands each to `on_event`. When the kernel dropped events, the
    // resynchronisation is read and none of it is used; `on_resync` then
    // registers the device afresh from libevdev's updated state. Every event
    // read counts towards the bound, and so does every resynchronisation.
    // False when the node failed (any error but nothing pending).
    template <class OnEvent, class OnResync>
    bool read(OnEvent&& on_event, OnResync&& on_resync) {
        for (int count = 0; count < evdev_events_per_read; ++count) {
            input_event event{};
            switch (next_event(event)) {
                case Next::none_pending:
                    return true;
                case Next::failed:
                    return false;
                case Next::resynced:
                    on_resync();
                    break;
                case Next::event:
                    on_event(event);
                    break;
            }
        }
        return true;
    }

private:
    enum class Next { event, none_pending, resynced, failed };
    Next next_event(input_event& event);

    UniqueFd fd_;
    LibevdevHandle device_;
};

struct EventNodeScan {
    std::set<std::string> seen;      // every event node listed, held or not
    std::uint64_t opens_denied = 0;  // opens refused for lack of permission
};

// Lists /dev/input and, for every "event" node that `is_held` does not claim,
// opens it read-only, non-blocking and close-on-exec, gives it a libevdev
// handle and passes both to `take`. Nodes that cannot be opened or described
// are skipped and tried again at the next scan; a directory that cannot be
// listed looks empty. An exception from `take` ends the scan and passes on.
EventNodeScan scan_event_nodes(const std::function<bool(const std::string& path)>& is_held,
                               const std::function<void(const std::string& path, EvdevNode node)>& take);

// A provider's open nodes by path, each `Device` holding its EvdevNode as
// `node`; the node's descriptor is the device's source id.
template <class Device>
using EvdevDevices = std::map<std::string, std::unique_ptr<Device>>;

// A backend's evdev rescan, when `enabled`: brings `devices` up to date with
// /dev/input. A node not held yet whose libevdev handle `accepts` becomes a
// Device (constructed from the node and its path), is asked for monotonic
// event times and is registered by `add` before it is kept; any other node is
// closed and tried again at the next rescan. A held node no longer listed
// leaves `sources` and is closed. The opens refused for lack of permission in
// this rescan become the status's evdev_opens_denied. An exception from `add`
// drops that node and passes on.
template <class Device, class Sources, class Accepts, class Add>
void rescan_evdev_nodes(bool enabled, EvdevDevices<Device>& devices, Sources& sources, Accepts&& accepts, Add&& add) {
    if (!enabled) {
        return;
    }
    const EventNodeScan scan = scan_event_nodes([&](const std::string& path) { return devices.contains(path); },
                                                [&](const std::string& path, EvdevNode node) {
                                                    if (!accepts(node.device())) {
                                                        return;
                                                    }
                                                    auto device = std::make_unique<Device>(std::move(node), path);
                                                    device->monotonic = device->node.use_monotonic_clock();
                                                    add(*device);
                                                    devices.emplace(path, std::move(device));
                                                });
    for (auto it = devices.begin(); it != devices.end();) {
        if (scan.seen.contains(it->first)) {
            ++it;
            continue;
        }
        sources.remove(static_cast<std::uint64_t>(it->second->node.fd()));
        it = devices.erase(it);
    }
    sources.with_status([&](auto& status) { status.evdev_opens_denied = scan.opens_denied; });
}

}  // namespace orvane::host_input::detail
