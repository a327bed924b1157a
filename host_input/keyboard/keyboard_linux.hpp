#pragma once
// The keyboard backend's private state, shared by the files that implement
// its steps of the shared thread loop, its evdev side and its X11 side.

#include "host_input/keyboard/keyboard_backend.hpp"
#include "host_input/keyboard/keyboard_source_table.hpp"
#include "host_input/keyboard/x11_key_map.hpp"
#include "host_input/linux/backend_thread.hpp"
#include "host_input/linux/evdev_node.hpp"
#include "host_input/linux/xinput_connection.hpp"

#include <cstdint>
#include <map>
#include <string>

namespace orvane::host_input::keyboard {

// Reads the server's keyboard map (through XKB when the server offers it,
// else the core map) into the keycode of every table key, and subscribes to
// XKB's map changes, whose events then carry `xkb_event_base` (0 without
// XKB). Throws std::runtime_error with the failure's text.
void build_x11_key_table(UsageKeycodes& out, xcb_connection_t* connection, std::uint8_t& xkb_event_base);
// Selects XKB's new-keyboard, map and names notifications for the device.
bool subscribe_xkb_map_changes(xcb_connection_t* connection, int xkb_device_id);

// The X11 side's failure texts and the raw events it selects.
extern const detail::XInputTexts x11_texts;
extern const detail::XInputEventMasks x11_event_masks;

// One open evdev keyboard; its descriptor is its source id.
struct EvdevDevice {
    EvdevDevice(detail::EvdevNode node, std::string path) : node(std::move(node)), path(std::move(path)) {}

    detail::EvdevNode node;
    std::string path;
    bool monotonic = false;  // event times are on the monotonic clock
};

class Linux final : public Backend {
public:
    // Throws std::runtime_error when the wake pipe cannot be made, and the
    // system's error when the thread cannot start.
    Linux(InputRouter& router, KeyboardProviderOptions options);
    ~Linux() override;

    void stop() override;
    KeyboardProviderStatus status() override;

private:
    friend class detail::BackendThread;
    static constexpr int poll_timeout_ms = 5;
    static constexpr bool rescans_evdev_first = true;
    // A node that hung up is gone even when reading it reports nothing more;
    // without this it would wake every poll at once.
    static constexpr bool drops_hung_up_nodes = true;

    void update_status();

    // Evdev side.
    void rescan_evdev();
    void add_evdev_device(EvdevDevice& device);
    bool read_evdev(EvdevDevice& device);

    // X11 side.
    void poll_x11(bool rescan);
    void connect_x11();
    void enumerate_x11();
    void pump_x11();
    void disconnect_x11();

    SourceTable sources;
    KeyboardProviderOptions options;
    detail::BackendThread thread;

    // The backend thread's alone (and the destructor's, after the join).
    detail::EvdevDevices<EvdevDevice> evdev_devices;
    std::map<int, std::string> x11_keyboards;  // XInput2 device id -> identity
    std::string x11_error;
    detail::XInputConnection x11;
    std::uint8_t xkb_event_base = 0;  // 0: no XKB events expected
    bool keymap_dirty = true;
    KeycodeUsages keycode_to_usage{};
};

}  // namespace orvane::host_input::keyboard
