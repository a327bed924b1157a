#pragma once
// The pointer provider's only backend: one thread that reads evdev pointer
// nodes and X11 XInput2 raw events and reports them through the device table.
// Private to the provider's implementation files.

#include "host_input/linux/evdev_node.hpp"
#include "host_input/linux/wake_pipe.hpp"
#include "host_input/linux/xcb_connection.hpp"
#include "host_input/pointer/evdev_pointer_description.hpp"
#include "host_input/pointer/evdev_pointer_translation.hpp"
#include "host_input/pointer/pointer_backend.hpp"
#include "host_input/pointer/pointer_device_table.hpp"
#include "host_input/pointer/x11_pointer_description.hpp"

#include <xcb/xcb.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

namespace orvane::host_input::pointer {

// One open evdev pointer node; its descriptor is its source id in the table.
struct EvdevDevice {
    EvdevDevice(detail::EvdevNode node, std::string path) : node(std::move(node)), path(std::move(path)) {}

    detail::EvdevNode node;
    std::string path;
    EvdevPointerCapabilities capabilities;  // as of its latest registration
    EvdevReport report;
    bool monotonic = false;  // its events carry monotonic kernel times
};

class Linux final : public Backend {
public:
    Linux(InputRouter& router, PointerProviderOptions options);
    ~Linux() override;

    void stop() override;
    PointerProviderStatus status() const override;

private:
    void loop(std::stop_token stop);
    void rescan();
    void update_status();

    // Evdev side.
    void rescan_evdev();
    void describe_evdev(EvdevDevice& device);
    bool read_evdev(EvdevDevice& device);

    // X11 side.
    void poll_x11(bool rescan);
    void connect_x11();
    void enumerate_x11();
    void pump_x11();
    void disconnect_x11();

    DeviceTable table;
    PointerProviderOptions options;
    std::mutex lifecycle_mutex;
    std::jthread thread;
    std::optional<detail::WakePipe> wake;

    // The backend thread's alone (the destructor's after the join).
    std::map<std::string, std::unique_ptr<EvdevDevice>> evdev_devices;
    std::map<std::uint16_t, X11Source> x11_sources;
    std::map<std::uint32_t, DeviceDescriptor> x11_groups;
    bool rescan_requested = true;
    std::string x11_error;
    detail::XcbConnection x11;
    xcb_window_t x11_root = 0;
    std::uint8_t xinput_opcode = 0;
};

}  // namespace orvane::host_input::pointer
