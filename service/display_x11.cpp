// Lists the outputs of the X11 server through RandR.
//
// Threads: everything runs on the caller's thread (the main thread, from
// "catalog"); each call opens its own display connection and closes it
// before returning. libX11 and libXrandr are loaded by name on every call and
// never unloaded; their headers give types and protocol constants only,
// nothing of them is linked.

#include <QByteArray>
#include <QCryptographicHash>
#include <QLibrary>
#include <QString>

#include <algorithm>
#include <optional>
#include <vector>

#include "service/display_enumeration.hpp"
#include "service/loaded_library.hpp"

// Last: Xlib defines macros (Bool, Status, None, Success) that Qt must not see.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace tessera::setup {

namespace {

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
    if (resolve(xlib, "XOpenDisplay", api.open_display) && resolve(xlib, "XCloseDisplay", api.close_display) &&
        resolve(xlib, "XDefaultRootWindow", api.default_root_window) && resolve(xlib, "XInternAtom", api.intern_atom) &&
        resolve(xlib, "XFree", api.free) && resolve(xlib, "XSetErrorHandler", api.set_error_handler) &&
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
    record.name = info->nameLen >= 0 ? QString::fromUtf8(info->name, info->nameLen) : QString::fromUtf8(info->name);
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
    const auto resources = own(api->get_screen_resources_current(display.get(), root), api->free_screen_resources);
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

}  // namespace tessera::setup
