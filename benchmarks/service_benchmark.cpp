// The service against its floors, measured side by side in one run: the
// round trip of a "catalog" request against a blocking C echo peer and a Qt
// echo peer that uses the service's socket pattern, and the CPU time of an
// idle, focused session of each category against a bare program that makes
// only the waits that category's providers must make. This program plays the
// frontend: it listens, starts each peer as the frontend starts the service,
// and takes the peers in turn, so that a change in the machine's load falls
// on all of them alike. See README.md beside it.

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host_input/linux/unique_fd.hpp"

extern char** environ;

namespace {

using orvane::host_input::detail::UniqueFd;

using Clock = std::chrono::steady_clock;

constexpr const char* token = "0123456789abcdef0123456789abcdef";
constexpr int connect_wait_ms = 10000;
// A peer that has not answered within this fails the run instead of holding
// it (and CI's smoke run) up.
constexpr int reply_wait_s = 10;

struct Options {
    int round_trips = 10000;
    int warm_up = 500;
    int round_trip_repetitions = 9;
    int repetitions = 5;
    double idle_seconds = 20.0;
    double request_interval_seconds = 2.0;
    std::string round_trip_category = "keyboard";
    // Another build of the service, to compare a change in the same run.
    std::string other_service;
    std::vector<std::string> idle_categories = {"keyboard", "controller", "lightgun", "midi", "wheel"};
};

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: service_benchmark [--round-trips N] [--round-trip-repetitions N]\n"
                 "                         [--repetitions N] (of each idle run) [--idle-seconds S]\n"
                 "                         [--request-interval S] [--round-trip-category C]\n"
                 "                         [--idle-categories C,C,...] (an empty list skips idle cost)\n"
                 "                         [--other-service PATH] (a second build, timed beside this one)\n");
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (i + 1 >= argc) {
            usage();
        }
        const std::string value = argv[++i];
        if (name == "--round-trips") {
            options.round_trips = std::stoi(value);
        } else if (name == "--round-trip-repetitions") {
            options.round_trip_repetitions = std::stoi(value);
        } else if (name == "--repetitions") {
            options.repetitions = std::stoi(value);
        } else if (name == "--idle-seconds") {
            options.idle_seconds = std::stod(value);
        } else if (name == "--request-interval") {
            options.request_interval_seconds = std::stod(value);
        } else if (name == "--round-trip-category") {
            options.round_trip_category = value;
        } else if (name == "--other-service") {
            options.other_service = value;
        } else if (name == "--idle-categories") {
            options.idle_categories.clear();
            for (std::size_t start = 0; start < value.size();) {
                const std::size_t end = std::min(value.find(',', start), value.size());
                options.idle_categories.push_back(value.substr(start, end - start));
                start = end + 1;
            }
        } else {
            usage();
        }
    }
    if (options.round_trips < 1 || options.round_trip_repetitions < 1 || options.repetitions < 1 ||
        options.idle_seconds <= 0.0 || options.request_interval_seconds <= 0.0) {
        usage();
    }
    return options;
}

struct PeerProgram {
    const char* label;
    std::string path;
    std::vector<std::string> arguments;
};

// A started peer process, waited for with its owner. Every peer ends once
// the frontend has closed; one that hangs is ended.
class Child {
public:
    Child() = default;
    ~Child() {
        if (pid_ <= 0) {
            return;
        }
        for (int waited = 0; waited < 500; ++waited) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    pid_t* out() { return &pid_; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// One started peer and the frontend's end of its connection. Members go in
// reverse: the connection closes first, then the peer is waited for.
class Session {
public:
    Session(const PeerProgram& program, const std::string& socket_path)
        : listener_(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
        unlink(socket_path.c_str());
        if (listener_.get() < 0 ||
            bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener_.get(), 1) != 0) {
            throw std::runtime_error("cannot listen on " + socket_path);
        }

        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            environment.emplace_back(*entry);
        }
        environment.push_back("TESSERA_SETUP_ENDPOINT=" + socket_path);
        environment.push_back(std::string("TESSERA_SETUP_TOKEN=") + token);
        std::vector<char*> envp;
        for (std::string& entry : environment) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        std::vector<std::string> arguments{program.path};
        arguments.insert(arguments.end(), program.arguments.begin(), program.arguments.end());
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        if (posix_spawn(child_.out(), program.path.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) {
            throw std::runtime_error("cannot start " + program.path);
        }

        pollfd waiting{listener_.get(), POLLIN, 0};
        if (poll(&waiting, 1, connect_wait_ms) != 1) {
            throw std::runtime_error(std::string(program.label) + " did not connect");
        }
        connection_ = UniqueFd(accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        // Set once on the socket rather than a poll before each read, which
        // would add its own cost to every round trip measured.
        const timeval reply_wait{reply_wait_s, 0};
        if (!connection_ ||
            setsockopt(connection_.get(), SOL_SOCKET, SO_RCVTIMEO, &reply_wait, sizeof reply_wait) != 0 ||
            setsockopt(connection_.get(), SOL_SOCKET, SO_SNDTIMEO, &reply_wait, sizeof reply_wait) != 0) {
            throw std::runtime_error(std::string(program.label) + ": cannot take the connection");
        }
        label_ = program.label;
        const std::string hello = read_line();
        if (hello.find(token) == std::string::npos) {
            throw std::runtime_error(std::string(program.label) + " sent no hello: " + hello);
        }
    }

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // One request and its reply. The service must answer "ok"; an echo peer
    // sends the request back.
    std::string request(const std::string& operation, const std::string& payload) {
        const std::string line = "{\"sequence\":" + std::to_string(++sequence_) + ",\"operation\":\"" + operation +
                                 "\",\"payload\":" + payload + "}\n";
        for (std::size_t sent = 0; sent < line.size();) {
            const ssize_t n = write(connection_.get(), line.data() + sent, line.size() - sent);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                throw std::runtime_error(label_ + " took no request within " + std::to_string(reply_wait_s) + " s");
            }
            if (n <= 0) {
                throw std::runtime_error("peer closed the connection");
            }
            sent += static_cast<std::size_t>(n);
        }
        const std::string reply = read_line();
        if (reply + "\n" != line && reply.find("\"ok\":true") == std::string::npos) {
            throw std::runtime_error("request failed: " + reply);
        }
        return reply;
    }

    // CPU time of every thread of the peer so far, in nanoseconds.
    std::uint64_t cpu_ns() const {
        const std::string tasks = "/proc/" + std::to_string(child_.pid()) + "/task";
        std::uint64_t total = 0;
        DIR* directory = opendir(tasks.c_str());
        if (directory == nullptr) {
            throw std::runtime_error("cannot read " + tasks);
        }
        while (const dirent* entry = readdir(directory)) {
            if (entry->d_name[0] == '.') {
                continue;
            }
            std::ifstream schedstat(tasks + "/" + entry->d_name + "/schedstat");
            std::uint64_t on_cpu = 0;
            if (schedstat >> on_cpu) {
                total += on_cpu;
            }
        }
        closedir(directory);
        return total;
    }

private:
    std::string read_line() {
        for (;;) {
            const std::size_t end = buffer_.find('\n');
            if (end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            char chunk[65536];
            const ssize_t n = read(connection_.get(), chunk, sizeof chunk);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                throw std::runtime_error(label_ + " sent no line within " + std::to_string(reply_wait_s) + " s");
            }
            if (n <= 0) {
                throw std::runtime_error("peer closed the connection");
            }
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    Child child_;
    std::string label_;
    UniqueFd listener_;
    UniqueFd connection_;
    std::string buffer_;
    long long sequence_ = 0;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

std::string open_payload(const std::string& category) { return "{\"category\":\"" + category + "\"}"; }

constexpr const char* focus_payload = "{\"focused\":true}";

// Median time of one "catalog" round trip in a fresh focused session, in µs.
double round_trip_us(const PeerProgram& program, const std::string& socket_path, const Options& options) {
    Session session(program, socket_path);
    session.request("open", open_payload(options.round_trip_category));
    session.request("focus", focus_payload);
    for (int i = 0; i < options.warm_up; ++i) {
        session.request("catalog", "{}");
    }
    std::vector<double> times;
    times.reserve(static_cast<std::size_t>(options.round_trips));
    for (int i = 0; i < options.round_trips; ++i) {
        const auto start = Clock::now();
        session.request("catalog", "{}");
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    session.request("close", "{}");
    return median(std::move(times));
}

// What the service's catalogue says of a category's providers once they
// have started: the "providers" array as the service wrote it, and whether
// every one of them runs. A provider that does not run here makes none of
// the waits the floor makes for it, so its category is not compared.
struct ProviderReport {
    std::string text;
    bool all_running = false;
};

ProviderReport provider_report(const PeerProgram& service, const std::string& category,
                               const std::string& socket_path) {
    Session session(service, socket_path);
    session.request("open", open_payload(category));
    session.request("focus", focus_payload);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::string reply = session.request("catalog", "{}");
    session.request("close", "{}");
    const std::string key = "\"providers\":[";
    const std::size_t start = reply.find(key);
    if (start == std::string::npos) {
        throw std::runtime_error("catalog without providers: " + reply);
    }
    // The array ends at the first ']' outside a string.
    bool in_string = false;
    std::size_t end = start + key.size();
    for (; end < reply.size(); ++end) {
        const char c = reply[end];
        if (in_string && c == '\\') {
            ++end;
        } else if (c == '"') {
            in_string = !in_string;
        } else if (!in_string && c == ']') {
            break;
        }
    }
    ProviderReport report;
    report.text = reply.substr(start + key.size() - 1, end - (start + key.size()) + 2);
    report.all_running = report.text.find("\"running\":false") == std::string::npos;
    return report;
}

// Share of one CPU that a focused, idle session uses, in percent.
double idle_cpu_percent(const PeerProgram& program, const std::string& category, const std::string& socket_path,
                        const Options& options) {
    Session session(program, socket_path);
    session.request("open", open_payload(category));
    session.request("focus", focus_payload);
    // Start-up work (threads starting, first scans) stays out of the window.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto interval = std::chrono::duration<double>(options.request_interval_seconds);
    const auto length = std::chrono::duration<double>(options.idle_seconds);
    const std::uint64_t cpu_start = session.cpu_ns();
    const auto start = Clock::now();
    for (auto next = start + interval; next < start + length; next += interval) {
        std::this_thread::sleep_until(next);
        session.request("catalog", "{}");
    }
    std::this_thread::sleep_until(start + length);
    const std::uint64_t cpu_end = session.cpu_ns();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    session.request("close", "{}");
    return 100.0 * static_cast<double>(cpu_end - cpu_start) / 1e9 / seconds;
}

// Measures every peer once per repetition, each repetition in a different
// order, so that a change in the machine's load falls on all of them alike;
// returns each peer's median.
template <typename Measure>
std::vector<double> take_turns(const std::vector<const PeerProgram*>& peers, int repetitions, Measure measure) {
    std::vector<std::vector<double>> values(peers.size());
    for (int r = 0; r < repetitions; ++r) {
        for (std::size_t k = 0; k < peers.size(); ++k) {
            const std::size_t p = (static_cast<std::size_t>(r) + k) % peers.size();
            values[p].push_back(measure(*peers[p]));
        }
    }
    std::vector<double> medians;
    for (std::vector<double>& peer_values : values) {
        medians.push_back(median(std::move(peer_values)));
    }
    return medians;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const Options options = parse(argc, argv);
    char directory_template[] = "/tmp/tessera-benchmark-XXXXXX";
    const char* directory = mkdtemp(directory_template);
    if (directory == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string socket_path = std::string(directory) + "/frontend.sock";
    const PeerProgram service{"service", TESSERA_SETUP_PROGRAM, {}};
    const PeerProgram c_echo{"C echo", TESSERA_ECHO_PEER_C, {}};
    const PeerProgram qt_echo{"Qt echo", TESSERA_ECHO_PEER_QT, {}};
    const PeerProgram other{"other", options.other_service, {}};

    try {
        std::vector<const PeerProgram*> peers{&c_echo, &qt_echo, &service};
        if (!options.other_service.empty()) {
            peers.push_back(&other);
        }
        const std::vector<double> times =
            take_turns(peers, options.round_trip_repetitions,
                       [&](const PeerProgram& peer) { return round_trip_us(peer, socket_path, options); });
        std::printf("round trip of \"catalog\" in a focused \"%s\" session, median of %d runs of %d requests:\n",
                    options.round_trip_category.c_str(), options.round_trip_repetitions, options.round_trips);
        for (std::size_t p = 0; p < peers.size(); ++p) {
            std::printf("  %-8s %8.2f us\n", peers[p]->label, times[p]);
        }
        std::printf("ratio service / Qt echo = %.2f\n", times[2] / times[1]);
        std::printf("ratio service / C echo = %.2f\n", times[2] / times[0]);
        if (peers.size() > 3) {
            std::printf("ratio service / other = %.2f\n", times[2] / times[3]);
        }

        if (!options.idle_categories.empty()) {
            const char* display = std::getenv("DISPLAY");
            if (display != nullptr && *display != '\0') {
                std::printf("X11 display %s: the keyboard and pointer providers read it\n", display);
            } else {
                std::printf("no X11 display: the keyboard and pointer providers try to connect at each rescan\n");
            }
            std::printf("CPU of an idle focused session over %.0f s, a request every %.1f s, median of %d runs:\n",
                        options.idle_seconds, options.request_interval_seconds, options.repetitions);
        }
        for (const std::string& category : options.idle_categories) {
            const ProviderReport report = provider_report(service, category, socket_path);
            std::printf("  %-10s providers %s\n", category.c_str(), report.text.c_str());
            if (!report.all_running) {
                std::printf("  %-10s not compared: a provider does not run on this host\n", category.c_str());
                continue;
            }
            const PeerProgram floor{"floor", TESSERA_ECHO_PEER_QT, {category}};
            const PeerProgram sdl_floor{"floor with SDL's calls", TESSERA_ECHO_PEER_QT, {category, "sdl-calls"}};
            std::vector<const PeerProgram*> idle_peers{&service, &floor};
            if (report.text.find("\"id\":\"controller\"") != std::string::npos) {
                idle_peers.push_back(&sdl_floor);
            }
            if (!options.other_service.empty()) {
                idle_peers.push_back(&other);
            }
            const std::vector<double> cpu = take_turns(idle_peers, options.repetitions, [&](const PeerProgram& peer) {
                return idle_cpu_percent(peer, category, socket_path, options);
            });
            std::printf("  %-10s", category.c_str());
            for (std::size_t p = 0; p < idle_peers.size(); ++p) {
                std::printf("   %s %6.3f %%", idle_peers[p]->label, cpu[p]);
            }
            std::printf("\n");
            for (std::size_t p = 1; p < idle_peers.size(); ++p) {
                std::printf("ratio %s idle service / %s = %.2f\n", category.c_str(), idle_peers[p]->label,
                            cpu[0] / cpu[p]);
            }
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "service_benchmark: %s\n", error.what());
        unlink(socket_path.c_str());
        rmdir(directory);
        return 1;
    }
    unlink(socket_path.c_str());
    rmdir(directory);
    return 0;
}
