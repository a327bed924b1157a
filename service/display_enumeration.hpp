#pragma once
// The host's screens, so that a light gun can be tied to one: read from the
// Wayland compositor or the X11 server through client libraries loaded by name
// on each call. No display server or library means no displays, never an
// error. Main thread only.

#include <QByteArray>
#include <QJsonArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace tessera::setup {

// One output as a backend reports it, in desktop pixels.
struct OutputRecord {
    QString id;
    QString name;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;

    friend bool operator==(const OutputRecord&, const OutputRecord&) = default;
};

struct ListedDisplay {
    OutputRecord output;
    // Its top-left corner is the desktop's origin.
    bool primary = false;
    // It has an id that no other listed display shares.
    bool available = false;

    friend bool operator==(const ListedDisplay&, const ListedDisplay&) = default;
};

enum class DisplayBackend { wayland, x11 };

inline constexpr int max_display_outputs = 32;
inline constexpr int max_edid_bytes = 1024;

// The choice from SDL_VIDEODRIVER's value ("" when unset) and whether
// WAYLAND_DISPLAY is set at all.
DisplayBackend display_backend_for(const QByteArray& sdl_video_driver, bool wayland_display_set);
// The same, from the process environment as it is now.
DisplayBackend current_display_backend();

// In display_wayland.cpp and display_x11.cpp (RandR).
std::vector<OutputRecord> enumerate_wayland_outputs();
std::vector<OutputRecord> enumerate_x11_outputs();

// Drops outputs without an area and marks the primary and available ones.
std::vector<ListedDisplay> merge_outputs(const std::vector<OutputRecord>& outputs);
std::vector<ListedDisplay> collect_displays(DisplayBackend backend);

// The display list of "catalog", from the backend the environment chooses.
QJsonArray displays_json();

}  // namespace tessera::setup
