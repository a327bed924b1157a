// Chooses the display backend, merges what it lists and encodes the list.
//
// Threads: everything runs on the caller's thread (the main thread, from
// "catalog").

#include "service/display_enumeration.hpp"

#include <QtGlobal>

#include <algorithm>

#include "service/wire_format.hpp"

namespace tessera::setup {

DisplayBackend display_backend_for(const QByteArray& sdl_video_driver, bool wayland_display_set) {
    // Only the first entry of a comma-separated list decides: "x11,wayland" gives x11,
    // "wayland,x11" gives wayland.
    const qsizetype comma = sdl_video_driver.indexOf(',');
    const QByteArray first = comma < 0 ? sdl_video_driver : sdl_video_driver.left(comma);
    if (first == "wayland") {
        return DisplayBackend::wayland;
    }
    // Any other named driver, even an unknown one, means X11.
    if (!first.isEmpty()) {
        return DisplayBackend::x11;
    }
    // An empty value, whether unset or set to "", leaves the choice to WAYLAND_DISPLAY.
    return wayland_display_set ? DisplayBackend::wayland : DisplayBackend::x11;
}

DisplayBackend current_display_backend() {
    return display_backend_for(qgetenv("SDL_VIDEODRIVER"), qEnvironmentVariableIsSet("WAYLAND_DISPLAY"));
}

std::vector<ListedDisplay> merge_outputs(const std::vector<OutputRecord>& outputs) {
    std::vector<ListedDisplay> listed;
    for (const OutputRecord& output : outputs) {
        if (output.width > 0 && output.height > 0) {
            // Every output at the origin is marked primary, so mirrored outputs can all be
            // primary.
            listed.push_back({output, output.x == 0 && output.y == 0, false});
        }
    }
    // Ids are counted over the filtered list, so an output dropped for having no area never makes
    // another one a duplicate.
    for (ListedDisplay& display : listed) {
        const QString& id = display.output.id;
        // The count includes the display itself, so 1 means unique; two outputs sharing an id both
        // become unavailable.
        display.available = !id.isEmpty() && std::ranges::count_if(listed, [&](const ListedDisplay& other) {
                                                 return other.output.id == id;
                                             }) == 1;
    }
    return listed;
}

std::vector<ListedDisplay> collect_displays(DisplayBackend backend) {
    return merge_outputs(backend == DisplayBackend::wayland ? enumerate_wayland_outputs() : enumerate_x11_outputs());
}

QJsonArray displays_json() {
    QJsonArray displays;
    // The environment and the display server are read anew on every call.
    for (const ListedDisplay& display : collect_displays(current_display_backend())) {
        displays.append(display_json(display));
    }
    return displays;
}

}  // namespace tessera::setup
