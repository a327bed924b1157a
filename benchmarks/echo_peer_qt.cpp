// The floor of the service's own loop: a Qt peer with the service's socket
// pattern (1 MiB read buffer, hello on connect, everything read at once, one
// write per line and no explicit flush), its event dispatcher and its 10 ms
// tick, that answers every line by sending it back. Given a category, it
// also runs the waits that category's providers are required to make, and
// nothing else, as the floor of idle cost. With "sdl-calls" after the
// category it also makes the SDL calls the controller provider must make on
// every pass (SDL's joystick update and event drain on the event thread, the
// catalogue's joystick list every 250 ms, the platform-event pump on the
// tick), to tell SDL's share of an idle pass from the service's own.

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QTimer>

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_hints.h>
#include <SDL3/SDL_init.h>
#include <SDL3/SDL_joystick.h>
#include <SDL3/SDL_stdinc.h>
#include <SDL3/SDL_timer.h>

#include <poll.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "host_input/linux/wake_pipe.hpp"
#include "service/application.hpp"

namespace {

constexpr qint64 max_buffered_bytes = 1048576;

// A thread that polls a wake pipe with a time-out, as the keyboard and
// pointer threads wait for their devices.
class PollingThread {
public:
    explicit PollingThread(int timeout_ms) : wake_(make_wake_pipe()) {
        thread_ = std::jthread([this, timeout_ms](std::stop_token stop) {
            pollfd entry{wake_.read_end(), POLLIN, 0};
            while (!stop.stop_requested()) {
                poll(&entry, 1, timeout_ms);
            }
        });
    }
    ~PollingThread() {
        thread_.request_stop();
        wake_.wake();
    }

private:
    static orvane::host_input::detail::WakePipe make_wake_pipe() {
        std::optional<orvane::host_input::detail::WakePipe> pipe = orvane::host_input::detail::WakePipe::create();
        if (!pipe) {
            std::perror("pipe");
            std::exit(1);
        }
        return std::move(*pipe);
    }

    orvane::host_input::detail::WakePipe wake_;
    std::jthread thread_;
};

// A thread that sleeps a fixed time per pass, as the SDL event thread does
// when its queues are empty.
class SleepingThread {
public:
    explicit SleepingThread(std::uint64_t pause_ns)
        : thread_([pause_ns](std::stop_token stop) {
              while (!stop.stop_requested()) {
                  SDL_DelayNS(pause_ns);
              }
          }) {}

private:
    std::jthread thread_;
};

// The SDL event thread's pass with its SDL calls and nothing of the service:
// joystick update, one drain of the joystick and gamepad events, the joystick
// list every 250 ms, then the 1 ms pause.
class SdlPassThread {
public:
    SdlPassThread()
        : thread_([](std::stop_token stop) {
              std::array<SDL_Event, 128> events;
              std::uint64_t next_list = 0;
              while (!stop.stop_requested()) {
                  if (SDL_GetTicksNS() >= next_list) {
                      int count = 0;
                      SDL_free(SDL_GetJoysticks(&count));
                      next_list = SDL_GetTicksNS() + 250'000'000;
                  }
                  SDL_UpdateJoysticks();
                  SDL_PeepEvents(events.data(), static_cast<int>(events.size()), SDL_GETEVENT,
                                 SDL_EVENT_JOYSTICK_AXIS_MOTION, SDL_EVENT_GAMEPAD_STEAM_HANDLE_UPDATED);
                  SDL_DelayNS(1'000'000);
              }
              SDL_CleanupTLS();
          }) {}

private:
    std::jthread thread_;
};

// A thread that waits on a condition variable with a deadline, as the SDL
// command thread and the MIDI worker do when nothing is asked of them.
class WaitingThread {
public:
    explicit WaitingThread(std::chrono::milliseconds period)
        : thread_([this, period](std::stop_token stop) {
              std::unique_lock lock(mutex_);
              while (!stop.stop_requested()) {
                  changed_.wait_until(lock, std::chrono::steady_clock::now() + period);
              }
          }) {}
    ~WaitingThread() {
        thread_.request_stop();
        { std::lock_guard lock(mutex_); }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::jthread thread_;
};

struct ProviderWaits {
    bool sdl_calls = false;
    bool sdl_started = false;
    std::vector<std::unique_ptr<PollingThread>> polls;
    std::vector<std::unique_ptr<SleepingThread>> sleeps;
    std::vector<std::unique_ptr<SdlPassThread>> sdl_passes;
    std::vector<std::unique_ptr<WaitingThread>> waits;

    void controller() {
        if (sdl_calls) {
            // As the provider starts SDL: on the main thread, before its threads.
            SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
            if (!SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_HAPTIC | SDL_INIT_GAMEPAD)) {
                std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
                std::exit(1);
            }
            sdl_started = true;
            sdl_passes.push_back(std::make_unique<SdlPassThread>());
        } else {
            sleeps.push_back(std::make_unique<SleepingThread>(1'000'000));
        }
        waits.push_back(std::make_unique<WaitingThread>(std::chrono::milliseconds(20)));
    }
    ~ProviderWaits() {
        sdl_passes.clear();
        if (sdl_started) {
            SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_HAPTIC | SDL_INIT_GAMEPAD);
        }
    }
};

// The waits of each category's providers: the keyboard thread's 5 ms poll;
// the SDL event thread's 1 ms pause and the command thread's 20 ms wait; the
// pointer thread's 10 ms poll; the MIDI worker's 250 ms wait.
bool start_waits(std::string_view category, ProviderWaits& waits) {
    if (category == "keyboard") {
        waits.polls.push_back(std::make_unique<PollingThread>(5));
    } else if (category == "controller" || category == "wheel") {
        waits.controller();
    } else if (category == "lightgun") {
        waits.controller();
        waits.polls.push_back(std::make_unique<PollingThread>(10));
    } else if (category == "midi") {
        waits.waits.push_back(std::make_unique<WaitingThread>(std::chrono::milliseconds(250)));
    } else if (!category.empty()) {
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::unique_ptr<QCoreApplication> app = tessera::setup::make_application(argc, argv);
    const QByteArray endpoint = qgetenv("TESSERA_SETUP_ENDPOINT");
    const std::string_view category = argc > 1 ? argv[1] : "";
    ProviderWaits waits;
    waits.sdl_calls = argc > 2 && std::string_view(argv[2]) == "sdl-calls";
    if (endpoint.isEmpty() || argc > 3 || (argc == 3 && !waits.sdl_calls) || !start_waits(category, waits)) {
        return 64;
    }

    QLocalSocket socket;
    socket.setReadBufferSize(max_buffered_bytes);
    QTimer tick;
    tick.setInterval(10);
    QElapsedTimer activity;
    QByteArray buffer;

    QObject::connect(&socket, &QLocalSocket::connected, [&] {
        socket.write("{\"hello\":1,\"token\":\"0123456789abcdef0123456789abcdef\",\"version\":\"0.1.10\"}\n");
    });
    QObject::connect(&socket, &QLocalSocket::disconnected, [] { QCoreApplication::quit(); });
    QObject::connect(&socket, &QLocalSocket::errorOccurred, [] { QCoreApplication::exit(3); });
    QObject::connect(&socket, &QLocalSocket::readyRead, [&] {
        buffer.append(socket.readAll());
        for (qsizetype end = buffer.indexOf('\n'); end >= 0; end = buffer.indexOf('\n')) {
            activity.restart();
            socket.write(buffer.left(end + 1));
            buffer.remove(0, end + 1);
        }
    });
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (waits.sdl_started) {
            SDL_PumpEvents();
        }
        if (activity.elapsed() > 15000) {
            QCoreApplication::exit(4);
        }
    });

    activity.start();
    tick.start();
    socket.connectToServer(QString::fromLocal8Bit(endpoint), QIODevice::ReadWrite);
    return QCoreApplication::exec();
}
