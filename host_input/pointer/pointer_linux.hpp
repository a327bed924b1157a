#pragma once
// The pointer provider's only backend: the steps of the shared thread loop,
// which read evdev pointer nodes and X11 XInput2 raw events and report them
// through the device table. Private to the provider's implementation files.

#include "host_input/linux/backend_thread.hpp"
#include "host_input/linux/evdev_node.hpp"
#include "host_input/linux/xinput_connection.hpp"
#include "host_input/pointer/evdev_pointer_description.hpp"
#include "host_input/pointer/evdev_pointer_translation.hpp"
#include "host_input/pointer/pointer_backend.hpp"
#include "host_input/pointer/pointer_device_table.hpp"
#include "host_input/pointer/x11_pointer_description.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace orvane::host_input::pointer {

// The X11 side's failure texts and the raw events it selects.
extern const detail::XInputTexts x11_texts;
extern const detail::XInputEventMasks x11_event_masks;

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
    friend class detail::BackendThread;
    static constexpr int poll_timeout_ms = 10;
    static constexpr bool rescans_evdev_first = false;
    static constexpr bool drops_hung_up_nodes = false;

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

    DeviceTable sources;
    PointerProviderOptions options;
    detail::BackendThread thread;

    // The backend thread's alone (the destructor's after the join).
    detail::EvdevDevices<EvdevDevice> evdev_devices;
    std::map<std::uint16_t, X11Source> x11_sources;
    std::map<std::uint32_t, DeviceDescriptor> x11_groups;
    std::string x11_error;
    detail::XInputConnection x11;
};

}  // namespace orvane::host_input::pointer
