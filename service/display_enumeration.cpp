// Lists the host's screens through Wayland or X11 RandR.
//
// Threads: everything runs on the caller's thread (the main thread, from
// "catalog"); each call opens its own display connection and closes it before
// returning. The client libraries are loaded by name on every call and never
// unloaded; their headers give types and protocol constants only, nothing of
// them is linked.

#include "service/display_enumeration.hpp"

#include <QCryptographicHash>
#include <QJsonObject>
#include <QLibrary>
#include <QtGlobal>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "service/wire_format.hpp"

// Last: Xlib defines macros (Bool, Status, None, Success) that Qt must not see.
#include <wayland-client-core.h>
#include <wayland-client-protocol.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace tessera::setup {

namespace {

// Calls a release function resolved at run time, so a handle is owned the
// moment it is obtained.
template <typename T, typename Release>
struct ReleaseWith {
    Release release = nullptr;
    void operator()(T* handle) const { release(handle); }
};

template <typename T, typename Release>
using Owned = std::unique_ptr<T, ReleaseWith<T, Release>>;

template <typename T, typename Release>
Owned<T, Release> own(T* handle, Release release) {
    return Owned<T, Release>(handle, ReleaseWith<T, Release>{release});
}

template <typename Pointer>
bool resolve(QLibrary& library, const char* symbol, Pointer& out) {
    out = reinterpret_cast<Pointer>(library.resolve(symbol));
    return out != nullptr;
}

// --- Wayland ---------------------------------------------------------------

namespace wayland {

constexpr std::uint32_t output_version = 4;
constexpr std::uint32_t registry_version = 1;

struct Api {
    decltype(&::wl_display_connect) display_connect = nullptr;
    decltype(&::wl_display_disconnect) display_disconnect = nullptr;
    decltype(&::wl_display_roundtrip) display_roundtrip = nullptr;
    decltype(&::wl_proxy_marshal_flags) proxy_marshal_flags = nullptr;
    decltype(&::wl_proxy_add_listener) proxy_add_listener = nullptr;
    decltype(&::wl_proxy_destroy) proxy_destroy = nullptr;
    const wl_interface* output_interface = nullptr;
    const wl_interface* registry_interface = nullptr;
};

std::optional<Api> load(QLibrary& library) {
    Api api;
    if (resolve(library, "wl_display_connect", api.display_connect) &&
        resolve(library, "wl_display_disconnect", api.display_disconnect) &&
        resolve(library, "wl_display_roundtrip", api.display_roundtrip) &&
        resolve(library, "wl_proxy_marshal_flags", api.proxy_marshal_flags) &&
        resolve(library, "wl_proxy_add_listener", api.proxy_add_listener) &&
        resolve(library, "wl_proxy_destroy", api.proxy_destroy) &&
        resolve(library, "wl_output_interface", api.output_interface) &&
        resolve(library, "wl_registry_interface", api.registry_interface)) {
        return api;
    }
    return std::nullopt;
}

using Proxy = Owned<wl_proxy, decltype(&::wl_proxy_destroy)>;

// A listener is a table of function pointers that libwayland reads as such.
template <typename Listener>
void add_listener(const Api& api, wl_proxy* proxy, const Listener& listener, void* data) {
    api.proxy_add_listener(proxy, reinterpret_cast<void (**)()>(const_cast<Listener*>(&listener)), data);
}

struct OutputState {
    OutputRecord record;
    // The description names the output better than make and model, whatever
    // order the two arrive in.
    bool described = false;
    bool current_mode_seen = false;
};

struct BoundOutput {
    Proxy proxy;
    // The listener's data: its address must not move with the vector.
    std::unique_ptr<OutputState> state;
};

struct Registry {
    const Api* api = nullptr;
    wl_proxy* proxy = nullptr;
    std::vector<BoundOutput> outputs;
};

void on_geometry(void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t,
                 std::int32_t, const char* make, const char* model, std::int32_t) {
    OutputState& output = *static_cast<OutputState*>(data);
    output.record.x = x;
    output.record.y = y;
    if (!output.described) {
        output.record.name = QString::fromUtf8(make) + QLatin1Char(' ') + QString::fromUtf8(model);
    }
}

// The current mode sets the size; another mode only until the current one
// has been seen.
void on_mode(void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height,
             std::int32_t) {
    OutputState& output = *static_cast<OutputState*>(data);
    const bool current = (flags & WL_OUTPUT_MODE_CURRENT) != 0;
    if (current || !output.current_mode_seen) {
        output.record.width = width;
        output.record.height = height;
    }
    output.current_mode_seen = output.current_mode_seen || current;
}

void on_done(void*, wl_output*) {}

void on_scale(void*, wl_output*, std::int32_t) {}

void on_name(void* data, wl_output*, const char* name) {
    static_cast<OutputState*>(data)->record.id = QStringLiteral("wayland:") + QString::fromUtf8(name);
}

void on_description(void* data, wl_output*, const char* description) {
    OutputState& output = *static_cast<OutputState*>(data);
    output.record.name = QString::fromUtf8(description);
    output.described = true;
}

const wl_output_listener output_listener{on_geometry, on_mode,  on_done,
                                         on_scale,    on_name, on_description};

void on_global(void* data, wl_registry*, std::uint32_t name, const char* interface,
               std::uint32_t version) {
    Registry& registry = *static_cast<Registry*>(data);
    if (interface == nullptr || std::strcmp(interface, "wl_output") != 0 || version < output_version ||
        registry.outputs.size() >= static_cast<std::size_t>(max_display_outputs)) {
        return;
    }
    const Api& api = *registry.api;
    wl_proxy* bound = api.proxy_marshal_flags(registry.proxy, WL_REGISTRY_BIND, api.output_interface,
                                              output_version, 0, name, api.output_interface->name,
                                              output_version, static_cast<void*>(nullptr));
    if (bound == nullptr) {
        return;
    }
    BoundOutput output{own(bound, api.proxy_destroy), std::make_unique<OutputState>()};
    add_listener(api, bound, output_listener, output.state.get());
    registry.outputs.push_back(std::move(output));
}

void on_global_remove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener registry_listener{on_global, on_global_remove};

}  // namespace wayland

// --- X11 RandR -------------------------------------------------------------

namespace x11 {

constexpr long edid_read_length = max_edid_bytes / 4;  // in 32-bit units

struct Api {
    decltype(&::XOpenDisplay) open_display = nullptr;
    decltype(&::XCloseDisplay) close_display = nullptr;
    decltype(&::XDefaultRootWindow) default_root_window = nullptr;
    decltype(&::XInternAtom) intern_atom = nullptr;
    decltype(&::XFree) free = nullptr;
    decltype(&::XSetErrorHandler) set_error_handler = nullptr;
    decltype(&::XRRGetScreenResourcesCurrent) get_screen_resources_current = nullptr;
    decltype(&::XRRFreeScreenResources) free_screen_resources = nullptr;
    decltype(&::XRRGetOutputInfo) get_output_info = nullptr;
    decltype(&::XRRFreeOutputInfo) free_output_info = nullptr;
    decltype(&::XRRGetCrtcInfo) get_crtc_info = nullptr;
    decltype(&::XRRFreeCrtcInfo) free_crtc_info = nullptr;
    decltype(&::XRRGetOutputProperty) get_output_property = nullptr;
};

std::optional<Api> load(QLibrary& xlib, QLibrary& xrandr) {
    Api api;
    if (resolve(xlib, "XOpenDisplay", api.open_display) &&
        resolve(xlib, "XCloseDisplay", api.close_display) &&
        resolve(xlib, "XDefaultRootWindow", api.default_root_window) &&
        resolve(xlib, "XInternAtom", api.intern_atom) && resolve(xlib, "XFree", api.free) &&
        resolve(xlib, "XSetErrorHandler", api.set_error_handler) &&
        resolve(xrandr, "XRRGetScreenResourcesCurrent", api.get_screen_resources_current) &&
        resolve(xrandr, "XRRFreeScreenResources", api.free_screen_resources) &&
        resolve(xrandr, "XRRGetOutputInfo", api.get_output_info) &&
        resolve(xrandr, "XRRFreeOutputInfo", api.free_output_info) &&
        resolve(xrandr, "XRRGetCrtcInfo", api.get_crtc_info) &&
        resolve(xrandr, "XRRFreeCrtcInfo", api.free_crtc_info) &&
        resolve(xrandr, "XRRGetOutputProperty", api.get_output_property)) {
        return api;
    }
    return std::nullopt;
}

int ignore_error(Display*, XErrorEvent*) { return 0; }

// Xlib's own handler ends the process on any protocol error, such as an
// output that vanished between two requests; while we list, an error only
// costs that output.
class ErrorsIgnored {
public:
    explicit ErrorsIgnored(decltype(&::XSetErrorHandler) set) : set_(set), previous_(set(ignore_error)) {}
    ~ErrorsIgnored() { set_(previous_); }
    ErrorsIgnored(const ErrorsIgnored&) = delete;
    ErrorsIgnored& operator=(const ErrorsIgnored&) = delete;

private:
    decltype(&::XSetErrorHandler) set_;
    XErrorHandler previous_;
};

// The output's EDID bytes; empty when it has none we can use.
QByteArray read_edid(const Api& api, Display* display, RROutput output, Atom edid_atom) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long bytes_after = 0;
    unsigned char* data = nullptr;
    const int status = api.get_output_property(display, output, edid_atom, 0, edid_read_length, False, False,
                                               AnyPropertyType, &type, &format, &items, &bytes_after, &data);
    const auto owned = own(static_cast<void*>(data), api.free);
    if (status != Success || type == None || format != 8 || data == nullptr ||
        items > static_cast<unsigned long>(max_edid_bytes)) {
        return {};
    }
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(items));
}

std::optional<OutputRecord> read_output(const Api& api, Display* display, XRRScreenResources* resources,
                                        RROutput output, Atom edid_atom) {
    const auto info = own(api.get_output_info(display, resources, output), api.free_output_info);
    if (!info || info->connection != RR_Connected || info->crtc == None) {
        return std::nullopt;
    }
    const auto crtc = own(api.get_crtc_info(display, resources, info->crtc), api.free_crtc_info);
    if (!crtc) {
        return std::nullopt;
    }
    OutputRecord record;
    record.name =
        info->nameLen >= 0 ? QString::fromUtf8(info->name, info->nameLen) : QString::fromUtf8(info->name);
    record.id = QStringLiteral("x11:") + record.name;
    if (edid_atom != None) {
        const QByteArray edid = read_edid(api, display, output, edid_atom);
        if (!edid.isEmpty()) {
            record.id += QLatin1Char(':') +
                         QString::fromLatin1(QCryptographicHash::hash(edid, QCryptographicHash::Sha256).toHex());
        }
    }
    record.x = crtc->x;
    record.y = crtc->y;
    record.width = static_cast<std::int32_t>(crtc->width);
    record.height = static_cast<std::int32_t>(crtc->height);
    return record;
}

}  // namespace x11

}  // namespace

DisplayBackend display_backend_for(const QByteArray& sdl_video_driver, bool wayland_display_set) {
    const qsizetype comma = sdl_video_driver.indexOf(',');
    const QByteArray first = comma < 0 ? sdl_video_driver : sdl_video_driver.left(comma);
    if (first == "wayland") {
        return DisplayBackend::wayland;
    }
    if (!first.isEmpty()) {
        return DisplayBackend::x11;
    }
    return wayland_display_set ? DisplayBackend::wayland : DisplayBackend::x11;
}

DisplayBackend current_display_backend() {
    return display_backend_for(qgetenv("SDL_VIDEODRIVER"), qEnvironmentVariableIsSet("WAYLAND_DISPLAY"));
}

std::vector<OutputRecord> enumerate_wayland_outputs() {
    QLibrary library(QStringLiteral("libwayland-client.so.0"));
    const std::optional<wayland::Api> api = wayland::load(library);
    if (!api) {
        return {};
    }
    // Declared in reverse order of release: outputs, then registry, then
    // the connection.
    const auto display = own(api->display_connect(nullptr), api->display_disconnect);
    if (!display) {
        return {};
    }
    const auto registry_proxy =
        own(api->proxy_marshal_flags(reinterpret_cast<wl_proxy*>(display.get()), WL_DISPLAY_GET_REGISTRY,
                                     api->registry_interface, wayland::registry_version, 0,
                                     static_cast<void*>(nullptr)),
            api->proxy_destroy);
    if (!registry_proxy) {
        return {};
    }
    wayland::Registry registry{&*api, registry_proxy.get(), {}};
    wayland::add_listener(*api, registry_proxy.get(), wayland::registry_listener, &registry);

    std::vector<OutputRecord> records;
    // The first roundtrip brings the globals and binds the outputs, the
    // second the outputs' own events.
    if (api->display_roundtrip(display.get()) >= 0 && api->display_roundtrip(display.get()) >= 0) {
        for (const wayland::BoundOutput& output : registry.outputs) {
            if (!output.state->record.id.isEmpty()) {
                records.push_back(output.state->record);
            }
        }
    }
    return records;
}

std::vector<OutputRecord> enumerate_x11_outputs() {
    QLibrary xlib(QStringLiteral("libX11.so.6"));
    QLibrary xrandr(QStringLiteral("libXrandr.so.2"));
    const std::optional<x11::Api> api = x11::load(xlib, xrandr);
    if (!api) {
        return {};
    }
    // Outlives the connection: closing it can still report errors.
    const x11::ErrorsIgnored errors_ignored(api->set_error_handler);
    const auto display = own(api->open_display(nullptr), api->close_display);
    if (!display) {
        return {};
    }
    const Window root = api->default_root_window(display.get());
    const auto resources =
        own(api->get_screen_resources_current(display.get(), root), api->free_screen_resources);
    if (!resources) {
        return {};
    }
    const Atom edid_atom = api->intern_atom(display.get(), "EDID", True);
    std::vector<OutputRecord> records;
    const int count = std::min(resources->noutput, max_display_outputs);
    for (int i = 0; i < count; ++i) {
        if (std::optional<OutputRecord> record =
                x11::read_output(*api, display.get(), resources.get(), resources->outputs[i], edid_atom)) {
            records.push_back(std::move(*record));
        }
    }
    return records;
}

std::vector<ListedDisplay> merge_outputs(const std::vector<OutputRecord>& outputs) {
    std::vector<ListedDisplay> listed;
    for (const OutputRecord& output : outputs) {
        if (output.width > 0 && output.height > 0) {
            listed.push_back({output, output.x == 0 && output.y == 0, false});
        }
    }
    for (ListedDisplay& display : listed) {
        const QString& id = display.output.id;
        display.available =
            !id.isEmpty() && std::ranges::count_if(listed, [&](const ListedDisplay& other) {
                                 return other.output.id == id;
                             }) == 1;
    }
    return listed;
}

std::vector<ListedDisplay> collect_displays(DisplayBackend backend) {
    return merge_outputs(backend == DisplayBackend::wayland ? enumerate_wayland_outputs()
                                                            : enumerate_x11_outputs());
}

QJsonArray displays_json() {
    QJsonArray displays;
    for (const ListedDisplay& display : collect_displays(current_display_backend())) {
        displays.append(display_json(display));
    }
    return displays;
}

}  // namespace tessera::setup
