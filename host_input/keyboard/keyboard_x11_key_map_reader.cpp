// Reading the X server's keyboard map for the X11 keyboards, on the backend
// thread: through xkbcommon when the server offers XKB, else the core map.
// What the map means for the key table is decided in x11_key_map.cpp.

#include "host_input/keyboard/keyboard_linux.hpp"

#include "host_input/linux/xcb_connection.hpp"

#include <xcb/xcb.h>
// xkb.h names a member `explicit`, which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <stdexcept>

namespace orvane::host_input::keyboard {

namespace {

struct XkbContextFree {
    void operator()(xkb_context* context) const { xkb_context_unref(context); }
};
struct XkbKeymapFree {
    void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};
using XkbContext = std::unique_ptr<xkb_context, XkbContextFree>;
using XkbKeymap = std::unique_ptr<xkb_keymap, XkbKeymapFree>;

// XKB's new-keyboard, map and names notifications.
constexpr std::uint16_t xkb_map_change_events =
    XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY | XCB_XKB_EVENT_TYPE_NAMES_NOTIFY;
constexpr std::uint16_t every_map_part = 0xff;

[[noreturn]] void throw_connection_lost() { throw std::runtime_error("X11 keyboard connection lost"); }

// With no keymap the connection must still be sound to go on without one.
void require_connection(xcb_connection_t* connection) {
    if (xcb_connection_has_error(connection) != 0) {
        throw_connection_lost();
    }
}

XkbKeymap read_xkb_keymap(xkb_context* context, xcb_connection_t* connection, std::uint8_t& xkb_event_base) {
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    if (xkb_x11_setup_xkb_extension(connection, 1, 0, XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, &major, &minor,
                                    &xkb_event_base, nullptr) == 0) {
        require_connection(connection);
        return nullptr;
    }
    const std::int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
    if (device < 0) {
        require_connection(connection);
        return nullptr;
    }
    XkbKeymap keymap(xkb_x11_keymap_new_from_device(context, connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap) {
        require_connection(connection);
        return nullptr;
    }
    if (!subscribe_xkb_map_changes(connection, device)) {
        throw std::runtime_error("Cannot subscribe to XKB map changes");
    }
    require_connection(connection);
    return keymap;
}

X11KeyMap copy_xkb_map(xkb_keymap* keymap, std::uint8_t min_keycode, std::uint8_t max_keycode) {
    X11KeyMap map;
    map.min_keycode = min_keycode;
    map.max_keycode = max_keycode;
    for (unsigned keycode = min_keycode; keycode <= max_keycode; ++keycode) {
        X11Key key;
        key.layouts = xkb_keymap_num_layouts_for_key(keymap, keycode);
        for (xkb_layout_index_t layout = 0; layout < key.layouts; ++layout) {
            key.levels = std::max(key.levels, xkb_keymap_num_levels_for_key(keymap, keycode, layout));
        }
        key.keysyms.assign(static_cast<std::size_t>(key.layouts) * key.levels, 0);
        for (xkb_layout_index_t layout = 0; layout < key.layouts; ++layout) {
            const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap, keycode, layout);
            for (xkb_level_index_t level = 0; level < levels; ++level) {
                const xkb_keysym_t* syms = nullptr;
                if (xkb_keymap_key_get_syms_by_level(keymap, keycode, layout, level, &syms) == 1) {
                    key.keysyms[layout * key.levels + level] = syms[0];
                }
            }
        }
        if (const char* name = xkb_keymap_key_get_name(keymap, keycode)) {
            key.name = name;
        }
        map.keys.push_back(std::move(key));
    }
    return map;
}

X11KeyMap read_core_map(xcb_connection_t* connection, std::uint8_t min_keycode, std::uint8_t max_keycode) {
    const auto count = static_cast<std::uint8_t>(max_keycode - min_keycode + 1);
    detail::XcbReply<xcb_get_keyboard_mapping_reply_t> reply(
        xcb_get_keyboard_mapping_reply(connection, xcb_get_keyboard_mapping(connection, min_keycode, count), nullptr));
    if (!reply) {
        throw std::runtime_error("Cannot read X11 keyboard map");
    }
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(reply.get());
    const int total = xcb_get_keyboard_mapping_keysyms_length(reply.get());
    const unsigned per_keycode = reply->keysyms_per_keycode;
    // One layout whose levels are the core map's columns: the same order of
    // search as the keymap's.
    X11KeyMap map;
    map.min_keycode = min_keycode;
    map.max_keycode = max_keycode;
    for (unsigned keycode = min_keycode; keycode <= max_keycode; ++keycode) {
        X11Key key;
        key.layouts = 1;
        key.levels = per_keycode;
        for (unsigned column = 0; column < per_keycode; ++column) {
            const std::size_t at = (keycode - min_keycode) * per_keycode + column;
            key.keysyms.push_back(at < static_cast<std::size_t>(total) ? keysyms[at] : 0);
        }
        map.keys.push_back(std::move(key));
    }
    return map;
}

}  // namespace

bool subscribe_xkb_map_changes(xcb_connection_t* connection, int xkb_device_id) {
    const xcb_void_cookie_t cookie = xcb_xkb_select_events_checked(
        connection, static_cast<xcb_xkb_device_spec_t>(xkb_device_id), xkb_map_change_events, 0, xkb_map_change_events,
        every_map_part, every_map_part, nullptr);
    if (detail::XcbReply<xcb_generic_error_t>(xcb_request_check(connection, cookie))) {
        return false;
    }
    return xcb_connection_has_error(connection) == 0;
}

void build_x11_key_table(UsageKeycodes& out, xcb_connection_t* connection, std::uint8_t& xkb_event_base) {
    XkbContext context(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    if (!context) {
        throw std::runtime_error("Cannot allocate XKB context");
    }
    xkb_event_base = 0;
    const XkbKeymap keymap = read_xkb_keymap(context.get(), connection, xkb_event_base);
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const X11KeyMap map = keymap ? copy_xkb_map(keymap.get(), setup->min_keycode, setup->max_keycode)
                                 : read_core_map(connection, setup->min_keycode, setup->max_keycode);
    out = usage_keycodes(map);
}

}  // namespace orvane::host_input::keyboard
