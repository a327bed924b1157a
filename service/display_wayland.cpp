// Lists the outputs a Wayland compositor announces.
//
// Threads: everything runs on the caller's thread (the main thread, from
// "catalog"); each call opens its own connection and closes it before
// returning. libwayland-client is loaded by name on every call and never
// unloaded; its headers give types and protocol constants only, nothing of
// it is linked.

#include <QLibrary>
#include <QString>

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "service/display_enumeration.hpp"
#include "service/loaded_library.hpp"

#include <wayland-client-core.h>
#include <wayland-client-protocol.h>

namespace tessera::setup {

namespace {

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

void on_geometry(void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t, std::int32_t,
                 const char* make, const char* model, std::int32_t) {
    OutputState& output = *static_cast<OutputState*>(data);
    output.record.x = x;
    output.record.y = y;
    if (!output.described) {
        output.record.name = QString::fromUtf8(make) + QLatin1Char(' ') + QString::fromUtf8(model);
    }
}

// The current mode sets the size; another mode only until the current one
// has been seen.
void on_mode(void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height, std::int32_t) {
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

const wl_output_listener output_listener{on_geometry, on_mode, on_done, on_scale, on_name, on_description};

void on_global(void* data, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t version) {
    Registry& registry = *static_cast<Registry*>(data);
    if (interface == nullptr || std::strcmp(interface, "wl_output") != 0 || version < output_version ||
        registry.outputs.size() >= static_cast<std::size_t>(max_display_outputs)) {
        return;
    }
    const Api& api = *registry.api;
    wl_proxy* bound =
        api.proxy_marshal_flags(registry.proxy, WL_REGISTRY_BIND, api.output_interface, output_version, 0, name,
                                api.output_interface->name, output_version, static_cast<void*>(nullptr));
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

}  // namespace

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
    const auto registry_proxy = own(
        api->proxy_marshal_flags(reinterpret_cast<wl_proxy*>(display.get()), WL_DISPLAY_GET_REGISTRY,
                                 api->registry_interface, wayland::registry_version, 0, static_cast<void*>(nullptr)),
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

}  // namespace tessera::setup
