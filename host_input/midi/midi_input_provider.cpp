// Threads of the MIDI provider:
// - caller's thread (the service's main thread): construction, stop,
//   destruction, status, select_ports and ports;
// - worker (loop): start-up, every rescan, all opening and closing of
//   endpoints and roles, the address table, router time, the exit path;
// - the port layer's observer thread: the port-added and port-removed
//   callbacks, which only bump the topology generation (port-removed also
//   notes the port) and notify;
// - one port-layer input thread per open endpoint: Callback::on_message and
//   the error callback.
// Mutexes, in lock order:
// - lifecycle_mutex: held for the whole of stop;
// - state_mutex: the selection, the key and role statuses, the wanted roles,
//   the selection counter and the status record; held only for short copies
//   and updates and for the worker's wait, never around the port layer or the
//   router;
// - Callback::mutex: one endpoint's activity and held notes; held across its
//   router submissions (the router's own mutex comes after it), never taken
//   while state_mutex is held;
// - TopologySignal::removals_mutex: the removed ports, noted by port-removed
//   and taken by the rescan; nothing else is taken while it is held.
// The endpoint maps and the address table belong to the worker alone.

#include "host_input/midi/midi_input_provider.hpp"

#include <chrono>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>

#include "host_input/core/clock.hpp"
#include "host_input/core/identity_text.hpp"
#include "host_input/core/input_router.hpp"
#include "host_input/midi/midi_provider_impl.hpp"

namespace orvane::host_input {

namespace {

constexpr std::uint64_t rescan_interval_ns = 250'000'000;
constexpr auto idle_wait = std::chrono::milliseconds(250);
constexpr auto open_endpoint_pass = std::chrono::milliseconds(1);
constexpr std::size_t max_selected_ports = 64;
constexpr std::size_t max_port_key_bytes = 1024;

}  // namespace

MidiInputProvider::MidiInputProvider(InputRouter& router, MidiProviderOptions options)
    : MidiInputProvider(router, options, alsa_midi_port_layer()) {}

MidiInputProvider::MidiInputProvider(InputRouter& router, MidiProviderOptions options,
                                     std::shared_ptr<MidiPortLayer> layer)
    : impl_(std::make_unique<Impl>(router, options, std::move(layer))) {
    impl_->start();
}

MidiInputProvider::~MidiInputProvider() = default;

void MidiInputProvider::stop() { impl_->stop(); }

MidiProviderStatus MidiInputProvider::status() const { return impl_->status_report(); }

void MidiInputProvider::select_ports(std::vector<std::string> keys) { impl_->select_ports(std::move(keys)); }

std::vector<MidiKeyStatus> MidiInputProvider::ports() const { return impl_->ports(); }

MidiInputProvider::Impl::Impl(InputRouter& router, MidiProviderOptions options, std::shared_ptr<MidiPortLayer> layer)
    : router(router),
      options(options),
      layer(std::move(layer)),
      signal(std::make_shared<midi_detail::TopologySignal>()),
      counters(std::make_shared<Counters>()) {}

MidiInputProvider::Impl::~Impl() { stop(); }

void MidiInputProvider::Impl::start() {
    {
        std::lock_guard lock(state_mutex);
        status.running = true;
    }
    worker = std::jthread([this](std::stop_token stop) { loop(std::move(stop)); });
}

void MidiInputProvider::Impl::stop() {
    std::lock_guard lifecycle(lifecycle_mutex);
    {
        std::lock_guard lock(state_mutex);
        stopped.store(true);
        worker.request_stop();
    }
    signal->changed.notify_all();
    if (worker.joinable()) {
        worker.join();
    }
}

MidiProviderStatus MidiInputProvider::Impl::status_report() const {
    std::lock_guard lock(state_mutex);
    MidiProviderStatus report = status;
    report.received = counters->received.load();
    report.ignored = counters->ignored.load();
    report.refused = counters->refused.load();
    report.stale = counters->stale.load();
    report.errors += counters->errors.load();
    return report;
}

void MidiInputProvider::Impl::select_ports(std::vector<std::string> keys) {
    if (keys.size() > max_selected_ports) {
        throw std::invalid_argument("Too many selected MIDI ports");
    }
    std::set<std::string> seen;
    for (const std::string& key : keys) {
        if (!is_printable_text(key, max_port_key_bytes) || !seen.insert(key).second) {
            throw std::invalid_argument("Invalid MIDI port selection");
        }
    }
    {
        std::lock_guard lock(state_mutex);
        if (stopped.load()) {
            throw std::runtime_error("MIDI provider stopped");
        }
        selected_keys = std::move(keys);
        // Key selection takes a port from any manual role on it.
        for (const MidiRoleStatus& role : role_statuses) {
            if (seen.contains(role.identity)) {
                wanted_roles.erase(role.id);
            }
        }
        ++selection_counter;
    }
    signal->changed.notify_all();
}

std::vector<MidiKeyStatus> MidiInputProvider::Impl::ports() const {
    std::lock_guard lock(state_mutex);
    return key_statuses;
}

void MidiInputProvider::Impl::loop(std::stop_token stop) {
    WorkerResources resources;
    try {
        start_up(resources);
        std::uint64_t deadline = 0;
        std::optional<std::uint64_t> seen_selection;
        while (!stop.stop_requested()) {
            std::uint64_t selection = 0;
            {
                std::lock_guard lock(state_mutex);
                selection = selection_counter;
            }
            if (monotonic_now_ns() >= deadline || seen_selection != selection ||
                signal->generation.load() != addresses.generation) {
                rescan(*resources.observer);
                seen_selection = selection;
                deadline = monotonic_now_ns() + rescan_interval_ns;
            }
            router.advance(monotonic_now_ns());
            if (!automatic.empty() || !roles.empty()) {
                // Open ports keep router time moving at this pace.
                std::this_thread::sleep_for(open_endpoint_pass);
                continue;
            }
            std::unique_lock lock(state_mutex);
            signal->changed.wait_until(lock, std::chrono::steady_clock::now() + idle_wait, [&] {
                return stop.stop_requested() || selection_counter != selection ||
                       signal->generation.load() != addresses.generation;
            });
        }
    } catch (const std::exception& e) {
        std::lock_guard lock(state_mutex);
        status.last_error = e.what();
        ++status.errors;
    }
    exit_path(resources);
}

void MidiInputProvider::Impl::start_up(WorkerResources& resources) {
    resources.registration = std::make_unique<midi_detail::PnpRegistration>(signal);
    MidiObserverSettings settings;
    // The callbacks notify without the state lock: the worker sees the
    // generation move at the latest when its wait runs out.
    settings.port_added = [signal = signal](const MidiPort&) {
        signal->generation.fetch_add(1);
        signal->changed.notify_all();
    };
    settings.port_removed = [signal = signal](const MidiPort& port) {
        signal->port_removed(port);
        signal->changed.notify_all();
    };
    settings.track_hardware = options.hardware_ports;
    settings.track_software = options.software_ports;

    resources.client = layer->open_client("Tessera MIDI topology");
    if (!resources.client) {
        throw std::runtime_error("Cannot create MIDI topology observer");
    }
    resources.observer = layer->observe(*resources.client, std::move(settings));
    if (!resources.client->hide_own_ports()) {
        throw std::runtime_error("Cannot isolate internal MIDI observer port");
    }
    if (resources.observer->current_api() != midi_api_alsa_sequencer) {
        throw std::runtime_error("Requested MIDI backend unavailable");
    }
    std::lock_guard lock(state_mutex);
    status.backend = midi_api_display_name(midi_api_alsa_sequencer);
    status.safe_topology = resources.registration->safe();
    status.pnp_status = resources.registration->text();
}

void MidiInputProvider::Impl::exit_path(WorkerResources& resources) {
    while (!automatic.empty()) {
        close_key(automatic.begin()->first);
    }
    close_all_roles();
    resources.observer.reset();
    const bool unregistered = !resources.registration || resources.registration->unregister();
    stopped.store(true);
    {
        std::lock_guard lock(state_mutex);
        for (MidiKeyStatus& key : key_statuses) {
            key.token = 0;
        }
        role_statuses.clear();
        if (!unregistered) {
            ++status.errors;
            status.pnp_status = "PnP callback unregister failed; cleanup incomplete";
        }
        status.running = false;
    }
    signal->changed.notify_all();
    resources.registration.reset();
    resources.client.reset();
}

}  // namespace orvane::host_input
