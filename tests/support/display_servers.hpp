#pragma once
// Real display servers for the display tests, each started privately (its own
// display number or runtime directory) and stopped when the object goes:
// Xvfb, Xorg with the dummy driver, sway and weston headless. A constructor
// that cannot bring its server up throws std::runtime_error with the reason.

#include "tests/support/child_process.hpp"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

#include "host_input/linux/unique_fd.hpp"

namespace tessera::test_support {

// Sets or unsets one environment variable for the life of the object.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::optional<QByteArray>& value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<QByteArray> previous_;
};

// A server process that is asked to end with SIGTERM and killed if it does
// not within five seconds; its output goes to files in its own directory.
class ServerProcess {
protected:
    void start(const QString& program, const QStringList& arguments, const EnvironmentChanges& environment);
    // Everything it wrote to standard output or error so far.
    QByteArray output() const;
    QByteArray errors() const;
    // Declared first so that the process ends before its directory goes.
    QTemporaryDir directory_;
    ChildProcess process_;
};

// A slave device of Xorg's "inputtest" driver, named by its identifier; the
// device type is the driver's ("Pointer", "PointerAbsolute", "Keyboard"...).
struct XorgInputDevice {
    QString identifier;
    QString device_type;
};

class XServer : public ServerProcess {
public:
    enum class Kind {
        // One output, "screen", of 1280x1024 at 0,0, without an EDID.
        xvfb,
        // Sixteen outputs DUMMY0..DUMMY15; only DUMMY0 is connected at first.
        xorg_dummy,
    };
    // On a free display.
    explicit XServer(Kind kind);
    // Xorg with the dummy driver and these input devices beside its XTEST pair.
    explicit XServer(const std::vector<XorgInputDevice>& inputs);

    // ":" and the display number.
    QString display() const { return display_; }
    // Ends the server at once, as a crash would. Its display number stays
    // held for `restart` and its successor: servers that pick a free display
    // skip it, and clients are refused on it as on a dead display.
    void kill();
    // A new server of the same kind on the killed one's display number (an
    // Xorg without the inputs it had).
    void restart();
    // Runs an X client program (xrandr, xinput, setxkbmap...) against this
    // server; true when it exits with 0.
    bool run(const QString& program, const QStringList& arguments);
    bool xrandr(const QStringList& arguments) { return run("xrandr", arguments); }
    // Sets the output's "EDID" property (type INTEGER) to these bytes, as
    // 8-bit items, or as 32-bit items when format is 32.
    void set_edid(const QString& output, const QByteArray& bytes, int format = 8);

private:
    void start_x(std::optional<int> display_number, const std::vector<XorgInputDevice>& inputs);

    Kind kind_;
    QString display_;
    // The display's abstract socket address, bound but not listening.
    orvane::host_input::detail::UniqueFd held_display_;
};

class WaylandCompositor : public ServerProcess {
public:
    enum class Kind {
        // wlroots' headless backend with two outputs HEADLESS-1 and
        // HEADLESS-2; run as nobody, since sway refuses root.
        sway,
        // Offers wl_output in version 3 only.
        weston,
    };
    explicit WaylandCompositor(Kind kind);

    // The absolute path of the socket, as WAYLAND_DISPLAY takes it.
    QString socket() const { return socket_; }

private:
    QString socket_;
};

// The environment a display list is read from: SDL_VIDEODRIVER, DISPLAY and
// WAYLAND_DISPLAY unset, except the variable of a server started through it,
// which points at that server. Everything is restored when the object goes,
// after its servers have stopped.
class DisplayEnvironment {
public:
    // Null, with the reason recorded as a test failure, when the server
    // cannot come up.
    XServer* start(XServer::Kind kind);
    WaylandCompositor* start(WaylandCompositor::Kind kind);

private:
    ScopedVariable no_driver_{"SDL_VIDEODRIVER", std::nullopt};
    ScopedVariable no_x11_{"DISPLAY", std::nullopt};
    ScopedVariable no_wayland_{"WAYLAND_DISPLAY", std::nullopt};
    std::unique_ptr<XServer> x_server_;
    std::unique_ptr<WaylandCompositor> compositor_;
};

}  // namespace tessera::test_support
