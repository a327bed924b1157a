/*
 * Starts real X servers (Xvfb, or Xorg with the dummy driver) and Wayland compositors (sway,
 * weston) as child processes for tests. Each server writes its output to files in its own
 * temporary directory. XServer::start_x builds the command line, writes an Xorg configuration when
 * one is needed, and polls standard output until the server reports its display number.
 * WaylandCompositor polls its runtime directory for a socket and checks it with a client
 * roundtrip. XServer::kill keeps the display number bound so that restart can reuse it.
 * DisplayEnvironment starts servers through start_server, which turns a startup exception into a
 * test failure, and points DISPLAY or WAYLAND_DISPLAY at the new server.
 */
#include "tests/support/display_servers.hpp"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <QtEndian>

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include <wayland-client.h>
// Last: Xlib's macros (Bool, Status, None) must not reach Qt's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace tessera::test_support {

namespace {

// One deadline, in milliseconds, used for every server start and for each X client that
// XServer::run waits on.
constexpr int start_timeout_ms = 15000;
// The uid and gid that sway's runtime directory is handed to; it matches the --reuid and --regid
// given to setpriv below.
constexpr uid_t nobody = 65534;

// Xorg dummy-driver setup with a 4096x2048 virtual screen at depth 24. Device auto-adding is off,
// so the server gets input devices only from the InputDevice sections that start_x appends.
constexpr char xorg_dummy_config[] = R"(Section "Device"
    Identifier "dummy"
    Driver "dummy"
    VideoRam 65536
EndSection
Section "Monitor"
    Identifier "monitor"
    HorizSync 5.0-1000.0
    VertRefresh 5.0-200.0
EndSection
Section "Screen"
    Identifier "screen"
    Device "dummy"
    Monitor "monitor"
    DefaultDepth 24
    SubSection "Display"
        Depth 24
        Virtual 4096 2048
    EndSubSection
EndSection
Section "ServerFlags"
    Option "AutoAddDevices" "false"
    Option "AutoEnableDevices" "false"
    Option "DontVTSwitch" "true"
EndSection
)";

// Startup failures carry the server's standard error after the message; constructors throw this
// and start_server reports it.
[[noreturn]] void fail(const std::string& what, const QByteArray& errors) {
    throw std::runtime_error(what + "\n" + errors.toStdString());
}

// Also outside umockdev's preload, which a test of emulated evdev nodes runs
// under: the servers and the X tools are real programs.
EnvironmentChanges environment_without_displays() {
    // Callers layer their own entries over this map, as run does with DISPLAY and the compositor
    // constructor does with XDG_RUNTIME_DIR.
    return {{"LD_PRELOAD", std::nullopt},
            {"UMOCKDEV_DIR", std::nullopt},
            {"DISPLAY", std::nullopt},
            {"WAYLAND_DISPLAY", std::nullopt},
            {"SDL_VIDEODRIVER", std::nullopt}};
}

// ChildProcess::start takes std::string arguments, so each QString is converted in order.
std::vector<std::string> std_strings(const QStringList& list) {
    std::vector<std::string> out;
    for (const QString& text : list) {
        out.push_back(text.toStdString());
    }
    return out;
}

// A missing or unreadable file reads as empty, so polling before the server has written anything
// simply finds nothing yet.
QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Ready once a client's first roundtrip is answered. Waited for no longer
// than the deadline: a compositor can take connections before it serves them.
bool answers_wayland_client(const QString& socket, const QDeadlineTimer& deadline) {
    const QByteArray path = QFile::encodeName(socket);
    // Connecting fails while nothing listens on the path yet; the caller then sleeps and asks
    // again.
    wl_display* display = wl_display_connect(path.constData());
    if (display == nullptr) {
        return false;
    }
    bool answered = false;
    // The callback sets the flag through the data pointer given to wl_callback_add_listener. The
    // listener is static so it outlives every proxy that uses it.
    static const wl_callback_listener done{
        [](void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; }};
    wl_callback* sync = wl_display_sync(display);
    wl_callback_add_listener(sync, &done, &answered);
    // The flush sends the sync request. A negative flush ends the wait without an answer.
    while (!answered && wl_display_flush(display) >= 0) {
        // prepare_read refuses while events are already queued; those are dispatched first, which
        // may itself set answered.
        if (wl_display_prepare_read(display) != 0) {
            if (wl_display_dispatch_pending(display) < 0) {
                break;
            }
            continue;
        }
        pollfd entry{wl_display_get_fd(display), POLLIN, 0};
        // Waits at most the deadline's remaining time; an expired deadline gives a zero timeout. A
        // prepared read must be cancelled before leaving.
        if (poll(&entry, 1, static_cast<int>(deadline.remainingTime())) <= 0) {
            wl_display_cancel_read(display);
            break;
        }
        if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0) {
            break;
        }
    }
    // The callback proxy is destroyed before the display it belongs to is disconnected.
    wl_callback_destroy(sync);
    wl_display_disconnect(display);
    return answered;
}

// Only std::runtime_error becomes a test failure; other exceptions propagate. When make_unique
// throws, slot keeps whatever server it held before.
template <typename Server>
Server* start_server(std::unique_ptr<Server>& slot, typename Server::Kind kind) {
    try {
        slot = std::make_unique<Server>(kind);
    } catch (const std::runtime_error& error) {
        ADD_FAILURE() << error.what();
        return nullptr;
    }
    return slot.get();
}

}  // namespace

// previous_ is set whenever the variable exists, even with an empty value, so the destructor can
// tell empty from unset and restore either.
ScopedVariable::ScopedVariable(const char* name, const std::optional<QByteArray>& value) : name_(name) {
    if (qEnvironmentVariableIsSet(name)) {
        previous_ = qgetenv(name);
    }
    if (value) {
        qputenv(name, *value);
    } else {
        qunsetenv(name);
    }
}

// name_ is only a pointer, so the name passed to the constructor must outlive the object;
// DisplayEnvironment passes string literals.
ScopedVariable::~ScopedVariable() {
    if (previous_) {
        qputenv(name_, *previous_);
    } else {
        qunsetenv(name_);
    }
}

void ServerProcess::start(const QString& program, const QStringList& arguments, const EnvironmentChanges& environment) {
    // The output files live in the directory, so without it there is nowhere to send standard
    // output and error.
    if (!directory_.isValid()) {
        throw std::runtime_error("no temporary directory for " + program.toStdString());
    }
    // Both streams go to files named stdout and stderr, which output() and errors() reread in full
    // on each call.
    process_.start(program.toStdString(), std_strings(arguments), environment,
                   directory_.filePath("stdout").toStdString(), directory_.filePath("stderr").toStdString());
}

QByteArray ServerProcess::output() const { return read_file(directory_.filePath("stdout")); }

QByteArray ServerProcess::errors() const { return read_file(directory_.filePath("stderr")); }

XServer::XServer(Kind kind) : kind_(kind) { start_x(std::nullopt, {}); }

XServer::XServer(const std::vector<XorgInputDevice>& inputs) : kind_(Kind::xorg_dummy) {
    start_x(std::nullopt, inputs);
}

void XServer::start_x(std::optional<int> display_number, const std::vector<XorgInputDevice>& inputs) {
    // -displayfd 1: the server picks a free display (unless told one) and
    // writes its number to standard output once it accepts clients.
    QStringList arguments{"-displayfd", "1", "-noreset", "-nolisten", "tcp"};
    if (display_number) {
        // An explicit display number goes in front of the options, as ":N".
        arguments.prepend(":" + QString::number(*display_number));
    }
    // The held abstract socket stays held: the server listens on its socket
    // file only, where clients go when the abstract one refuses them.
    if (held_display_) {
        arguments << "-nolisten"
                  << "local";
    }
    QString program;
    // Xvfb gets a single 1280x1024 screen at depth 24 and needs no configuration file.
    if (kind_ == Kind::xvfb) {
        program = "Xvfb";
        arguments << "-screen"
                  << "0"
                  << "1280x1024x24";
    } else {
        program = "Xorg";
        QFile config(directory_.filePath("xorg.conf"));
        QByteArray text = xorg_dummy_config;
        // Each input gets an InputDevice section whose socket path is inputN in the directory,
        // plus a ServerLayout that lists them. For example, two inputs give input0 and input1 and
        // two InputDevice lines. With no inputs, no ServerLayout is written.
        if (!inputs.empty()) {
            QByteArray layout = "Section \"ServerLayout\"\n    Identifier \"layout\"\n    Screen \"screen\"\n";
            for (std::size_t i = 0; i < inputs.size(); ++i) {
                const QByteArray identifier = inputs[i].identifier.toUtf8();
                const QByteArray socket = directory_.filePath("input" + QString::number(i)).toUtf8();
                text += "Section \"InputDevice\"\n    Identifier \"" + identifier +
                        "\"\n    Driver \"inputtest\"\n    Option \"SocketPath\" \"" + socket +
                        "\"\n    Option \"DeviceType\" \"" + inputs[i].device_type.toUtf8() + "\"\nEndSection\n";
                layout += "    InputDevice \"" + identifier + "\"\n";
            }
            // The layout is appended after every InputDevice section it names.
            text += layout + "EndSection\n";
        }
        if (!config.open(QIODevice::WriteOnly) || config.write(text) < 0) {
            throw std::runtime_error("cannot write the Xorg configuration");
        }
        config.close();
        // The log stays in the server's directory, and Xorg is told not to switch or take over a
        // virtual terminal.
        arguments << "-config" << config.fileName() << "-logfile" << directory_.filePath("xorg.log") << "-novtswitch"
                  << "-sharevts";
    }
    // The server runs without the test's display variables or umockdev preload.
    start(program, arguments, environment_without_displays());
    const QDeadlineTimer deadline(start_timeout_ms);
    QByteArray out;
    // Polls every 10 ms until a whole line arrives, because -displayfd ends the number with a
    // newline. The loop fails with the server's standard error if the process exits or 15 s pass.
    while (!(out = output()).contains('\n')) {
        if (!process_.running() || deadline.hasExpired()) {
            fail(program.toStdString() + " did not report its display", errors());
        }
        QThread::msleep(10);
    }
    // For example, the output "5\n" gives ":5".
    display_ = ":" + QString::fromLatin1(out.trimmed());
}

void XServer::kill() {
    process_.kill();
    // Killing a second time keeps the socket that already holds the number.
    if (held_display_) {
        return;
    }
    // Other tests start servers on the lowest free display; without the hold
    // one of them could take this number before the restart.
    sockaddr_un address{};
    // sun_path[0] stays zero from value-initialisation, which makes the address abstract; for ":5"
    // the name is /tmp/.X11-unix/X5 after that zero byte.
    address.sun_family = AF_UNIX;
    const QByteArray name = "/tmp/.X11-unix/X" + display_.mid(1).toLatin1();
    std::copy(name.begin(), name.end(), address.sun_path + 1);
    held_display_.reset(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // The length covers the family, the leading zero byte and the name with no terminator. Bind
    // fails if anything else already holds that address.
    if (!held_display_ || bind(held_display_.get(), reinterpret_cast<const sockaddr*>(&address),
                               static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())) != 0) {
        throw std::runtime_error("cannot hold the display of a killed X server");
    }
}

// Reuses the number after ":". Because held_display_ is set, start_x adds -nolisten local, and an
// Xorg server comes back without the inputs it had.
void XServer::restart() { start_x(display_.mid(1).toInt(), {}); }

bool XServer::run(const QString& program, const QStringList& arguments) {
    EnvironmentChanges environment = environment_without_displays();
    environment["DISPLAY"] = display_.toStdString();
    ChildProcess client;
    try {
        // A program that cannot be started counts as failed rather than throwing.
        client.start(program.toStdString(), std_strings(arguments), environment);
    } catch (const std::runtime_error&) {
        return false;
    }
    return client.wait(std::chrono::milliseconds(start_timeout_ms)) == 0;
}

void XServer::set_edid(const QString& output_name, const QByteArray& bytes, int format) {
    const QByteArray name = display_.toLatin1();
    Display* display = XOpenDisplay(name.constData());
    if (display == nullptr) {
        throw std::runtime_error("cannot open " + name.toStdString());
    }
    // Walks the root window's outputs by name and stops at the first match.
    XRRScreenResources* resources = XRRGetScreenResources(display, DefaultRootWindow(display));
    RROutput output = None;
    for (int i = 0; resources != nullptr && i < resources->noutput && output == None; ++i) {
        XRROutputInfo* info = XRRGetOutputInfo(display, resources, resources->outputs[i]);
        if (info != nullptr && QString::fromUtf8(info->name, info->nameLen) == output_name) {
            output = resources->outputs[i];
        }
        XRRFreeOutputInfo(info);
    }
    if (resources != nullptr) {
        XRRFreeScreenResources(resources);
    }
    if (output != None) {
        const Atom edid = XInternAtom(display, "EDID", False);
        if (format == 32) {
            // Xlib takes 32-bit items as longs.
            std::vector<long> items(static_cast<std::size_t>(bytes.size() / 4));
            for (std::size_t i = 0; i < items.size(); ++i) {
                items[i] = qFromLittleEndian<quint32>(bytes.constData() + 4 * i);
            }
            XRRChangeOutputProperty(display, output, edid, XA_INTEGER, 32, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(items.data()),
                                    static_cast<int>(items.size()));
        } else {
            XRRChangeOutputProperty(display, output, edid, XA_INTEGER, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(bytes.constData()),
                                    static_cast<int>(bytes.size()));
        }
        // XSync waits until the server has processed the change before the connection closes.
        XSync(display, False);
    }
    XCloseDisplay(display);
    // The display is closed before the missing output is reported, so the throw leaks no
    // connection.
    if (output == None) {
        throw std::runtime_error("no output " + output_name.toStdString() + " on " + name.toStdString());
    }
}

WaylandCompositor::WaylandCompositor(Kind kind) {
    EnvironmentChanges environment = environment_without_displays();
    // The runtime directory is the server's own temporary directory, so its socket appears there
    // and nowhere else.
    environment["XDG_RUNTIME_DIR"] = directory_.path().toStdString();
    const QDir runtime(directory_.path());
    QString program;
    if (kind == Kind::sway) {
        // sway refuses root: it runs as nobody, in a runtime directory of its own.
        if (::chown(QFile::encodeName(directory_.path()).constData(), nobody, nobody) != 0) {
            throw std::runtime_error("cannot hand the runtime directory to nobody");
        }
        environment["WLR_BACKENDS"] = "headless";
        environment["WLR_HEADLESS_OUTPUTS"] = "2";
        environment["WLR_LIBINPUT_NO_DEVICES"] = "1";
        environment["HOME"] = directory_.path().toStdString();
        program = "sway";
        // setpriv switches to uid and gid 65534 with no supplementary groups, then runs sway with
        // an empty configuration.
        start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "sway", "-c", "/dev/null"}, environment);
    } else {
        program = "weston";
        // weston gets the fixed socket name wayland-test; sway chooses its own wayland-N.
        start("weston",
              {"--backend=headless-backend.so", "--socket=wayland-test", "--width=1920", "--height=1080", "--no-config",
               "--shell=kiosk-shell.so"},
              environment);
    }
    const QDeadlineTimer deadline(start_timeout_ms);
    while (true) {
        if (!process_.running() || deadline.hasExpired()) {
            fail(program.toStdString() + " did not come up", errors());
        }
        // wayland-N, or the name given; the lock file beside it is not it.
        const QStringList sockets = runtime.entryList({"wayland-*"}, QDir::System);
        // The roundtrip shares the overall start deadline, so a compositor that accepts
        // connections but never answers still fails after 15 s.
        if (!sockets.isEmpty() && answers_wayland_client(runtime.filePath(sockets.first()), deadline)) {
            socket_ = runtime.filePath(sockets.first());
            return;
        }
        QThread::msleep(10);
    }
}

XServer* DisplayEnvironment::start(XServer::Kind kind) {
    XServer* server = start_server(x_server_, kind);
    if (server != nullptr) {
        // DISPLAY is overwritten here; the no_x11_ member restores the old value only when the
        // environment object is destroyed.
        qputenv("DISPLAY", server->display().toLatin1());
    }
    return server;
}

WaylandCompositor* DisplayEnvironment::start(WaylandCompositor::Kind kind) {
    WaylandCompositor* compositor = start_server(compositor_, kind);
    if (compositor != nullptr) {
        // The socket is given as an absolute path.
        qputenv("WAYLAND_DISPLAY", QFile::encodeName(compositor->socket()));
    }
    return compositor;
}

}  // namespace tessera::test_support
