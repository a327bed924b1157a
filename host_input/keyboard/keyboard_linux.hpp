#pragma once
// The keyboard backend's private state, shared by the files that implement
// its thread, its evdev side and its X11 side.

#include "host_input/keyboard/keyboard_backend.hpp"
#include "host_input/keyboard/keyboard_source_table.hpp"
#include "host_input/keyboard/x11_key_map.hpp"
#include "host_input/linux/evdev_node.hpp"
#include "host_input/linux/wake_pipe.hpp"
#include "host_input/linux/xcb_connection.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace orvane::host_input::keyboard {

// Reads the server's keyboard map (through XKB when the server offers it,
// else the core map) into the keycode of every table key, and subscribes to
// XKB's map changes, whose events then carry `xkb_event_base` (0 without
// XKB). Throws std::runtime_error with the failure's text.
void build_x11_key_table(UsageKeycodes& out, xcb_connection_t* connection, std::uint8_t& xkb_event_base);
// Selects XKB's new-keyboard, map and names notifications for the device.
bool subscribe_xkb_map_changes(xcb_connection_t* connection, int xkb_device_id);

// One open evdev keyboard; its descriptor is its source id.
struct EvdevDevice {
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
    void loop(std::stop_token stop);
    void update_status_text();

    // Evdev side.
    void rescan_evdev();
    void add_evdev_device(EvdevDevice& device);
    bool read_evdev_device(EvdevDevice& device);

    // X11 side.
    void poll_x11(bool rescan);
    void connect_x11();
    void enumerate_x11();
    void pump_x11();
    void disconnect_x11();

    SourceTable sources;
    KeyboardProviderOptions options;
    std::mutex lifecycle_mutex;
    detail::WakePipe wake_pipe;
    std::jthread thread;

    // The backend thread's alone (and the destructor's, after the join).
    std::map<std::string, std::unique_ptr<EvdevDevice>> evdev_devices;
    std::map<int, std::string> x11_keyboards;  // XInput2 device id -> identity
    bool rescan_requested = true;
    std::string x11_error;
    detail::XcbConnection connection;
    std::uint32_t root_window = 0;
    std::uint8_t xinput_opcode = 0;
    std::uint8_t xkb_event_base = 0;  // 0: no XKB events expected
    bool keymap_dirty = true;
    KeycodeUsages keycode_to_usage{};
};

}  // namespace orvane::host_input::keyboard
