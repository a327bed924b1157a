#pragma once
// A backend thread's poll list: the wake pipe first, the X11 connection when
// there is one, then every open evdev node in the table's order.

#include <xcb/xcb.h>

#include <poll.h>

#include <cstddef>
#include <vector>

namespace orvane::host_input::detail {

// The wake pipe, the X11 connection and the router's 64 devices: reserved
// once, so a pass never allocates.
inline constexpr std::size_t poll_list_capacity = 66;

// Refills `polls` and returns the index of the first evdev node; the nodes
// then follow in `devices`' order, one entry each.
template <class EvdevTable>
std::size_t fill_poll_list(std::vector<pollfd>& polls, int wake_fd, xcb_connection_t* x11, const EvdevTable& devices) {
    polls.clear();
    polls.push_back({wake_fd, POLLIN, 0});
    if (x11 != nullptr) {
        polls.push_back({xcb_get_file_descriptor(x11), POLLIN, 0});
    }
    const std::size_t first_device = polls.size();
    for (const auto& [path, device] : devices) {
        polls.push_back({device->node.fd(), POLLIN, 0});
    }
    return first_device;
}

}  // namespace orvane::host_input::detail
