#pragma once
// The MIDI provider's private state, shared by the files that implement its
// lifecycle and worker loop, its port inventory, its endpoints and its roles.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "host_input/core/element.hpp"
#include "host_input/midi/midi_endpoint_addresses.hpp"
#include "host_input/midi/midi_input_provider.hpp"
#include "host_input/midi/midi_port_layer.hpp"
#include "host_input/midi/midi_provider_records.hpp"

namespace orvane::host_input {

struct DecodedMidiMessage;

namespace midi_detail {

// A port the observer reported gone, with the generation that report raised.
struct RemovedPort {
    MidiPort port;
    std::uint64_t generation = 0;
};

// Raised by every port appearance or disappearance; the worker rescans while
// its address table lags behind `generation`.
struct TopologySignal {
    std::atomic<std::uint64_t> generation{1};
    std::condition_variable changed;

    // A disappearance is noted as well, so that the next rescan closes an
    // endpoint on that address even when a new port took the address since.
    // The note and the raise are one step under `removals_mutex`, so a
    // rescan that read generation g finds every removal up to g noted.
    void port_removed(const MidiPort& port) {
        std::lock_guard lock(removals_mutex);
        const std::uint64_t raised = generation.fetch_add(1) + 1;
        removals.push_back({port, raised});
    }

    // The removals up to generation g, which are then forgotten.
    std::vector<RemovedPort> take_removals(std::uint64_t g) {
        std::lock_guard lock(removals_mutex);
        std::vector<RemovedPort> taken;
        std::erase_if(removals, [&](const RemovedPort& removed) {
            if (removed.generation > g) {
                return false;
            }
            taken.push_back(removed);
            return true;
        });
        return taken;
    }

    std::mutex removals_mutex;
    std::vector<RemovedPort> removals;  // removals_mutex
};

// The hot-plug registration. Linux registers nothing with the system, so it
// is always safe and always unregisters.
class PnpRegistration {
public:
    explicit PnpRegistration(std::shared_ptr<TopologySignal> signal) : signal_(std::move(signal)) {}
    ~PnpRegistration() { unregister(); }
    PnpRegistration(const PnpRegistration&) = delete;
    PnpRegistration& operator=(const PnpRegistration&) = delete;

    bool safe() const { return text_.empty(); }
    const std::string& text() const { return text_; }
    bool unregister() {
        signal_.reset();
        return true;
    }

private:
    std::shared_ptr<TopologySignal> signal_;
    std::string text_;
};

}  // namespace midi_detail

// One per endpoint id of the address table. No operation of the service asks
// for these; the worker keeps them all the same.
struct MidiRoleStatus {
    std::uint64_t id = 0;
    std::string identity;
    std::string name;
    DeviceToken token = 0;
    bool wanted = false;
    std::string error;
};

struct MidiInputProvider::Impl {
    struct Counters {
        std::atomic<std::uint64_t> received{0};
        std::atomic<std::uint64_t> ignored{0};
        std::atomic<std::uint64_t> refused{0};
        std::atomic<std::uint64_t> errors{0};
        std::atomic<std::uint64_t> stale{0};
    };

    // What one open port's input thread calls. Shared by the endpoint and the
    // input's callbacks, so it outlives whichever lets go first.
    struct Callback {
        Callback(InputRouter& router, DeviceToken token, std::shared_ptr<Counters> counters,
                 std::shared_ptr<midi_detail::TopologySignal> signal, std::uint64_t generation)
            : router(router),
              token(token),
              counters(std::move(counters)),
              signal(std::move(signal)),
              generation(generation) {}

        void on_message(const MidiMessage& message);
        void count_error();

        InputRouter& router;
        DeviceToken token;
        std::mutex mutex;
        bool active = false;            // under mutex
        bool notes_down[16][128] = {};  // under mutex; by channel, then note
        std::atomic<std::uint64_t> received{0};
        std::atomic<std::uint64_t> ignored{0};
        std::atomic<std::uint64_t> refused{0};
        std::atomic<std::uint64_t> errors{0};
        std::shared_ptr<Counters> counters;
        std::shared_ptr<midi_detail::TopologySignal> signal;
        std::uint64_t generation;  // 0: never stale

    private:
        void deliver(const DecodedMidiMessage& decoded);
        void count_refused();
    };

    // An open port: empty once closed.
    struct OpenEndpoint {
        MidiPort port;
        std::shared_ptr<Callback> callback;
        std::unique_ptr<MidiInput> input;
    };

    // What the worker holds from its start-up to its exit path.
    struct WorkerResources {
        std::unique_ptr<midi_detail::PnpRegistration> registration;
        std::unique_ptr<MidiSequencerClient> client;
        std::unique_ptr<MidiObserver> observer;
    };

    Impl(InputRouter& router, MidiProviderOptions options, std::shared_ptr<MidiPortLayer> layer);
    ~Impl();

    void start();
    void stop();

    // Caller's thread.
    MidiProviderStatus status_report() const;
    void select_ports(std::vector<std::string> keys);
    std::vector<MidiKeyStatus> ports() const;

    // Worker thread. start_up, rescan and exit_path are the loop's steps; a
    // test may run them on its own thread while no worker runs.
    void loop(std::stop_token stop);
    void start_up(WorkerResources& resources);
    void exit_path(WorkerResources& resources);
    void rescan(const MidiObserver& observer);
    void open_key(const std::string& identity, const MidiPort& port);
    void close_key(const std::string& identity);
    void refresh_addresses(const std::vector<MidiPort>& inventory, std::uint64_t g);
    OpenEndpoint open_port(const std::string& identity, const MidiPort& port, std::uint64_t generation);
    void close_endpoint(OpenEndpoint& endpoint);
    void reset_endpoint(OpenEndpoint& endpoint);
    void sync_roles(const std::vector<MidiPort>& inventory);
    void close_all_roles();

    template <typename Key>
    void store_and_activate(std::map<Key, OpenEndpoint>& endpoints, const Key& key, OpenEndpoint&& endpoint);

    InputRouter& router;
    MidiProviderOptions options;
    std::shared_ptr<MidiPortLayer> layer;
    mutable std::mutex state_mutex;
    std::mutex lifecycle_mutex;
    std::shared_ptr<midi_detail::TopologySignal> signal;
    std::vector<std::string> selected_keys;         // state_mutex
    std::vector<MidiKeyStatus> key_statuses;        // state_mutex
    std::map<std::string, OpenEndpoint> automatic;  // worker only
    std::map<std::uint64_t, OpenEndpoint> roles;    // worker only
    std::set<std::uint64_t> wanted_roles;           // state_mutex
    std::vector<MidiRoleStatus> role_statuses;      // state_mutex
    EndpointAddressTable addresses;                 // worker only
    std::jthread worker;
    std::atomic<bool> stopped{false};
    std::uint64_t selection_counter = 0;  // state_mutex
    MidiProviderStatus status;            // state_mutex; its live counters are in `counters`
    std::shared_ptr<Counters> counters;
};

// Stores an endpoint that open_port returned and lets its messages through;
// on any failure the endpoint is closed and gone again.
template <typename Key>
void MidiInputProvider::Impl::store_and_activate(std::map<Key, OpenEndpoint>& endpoints, const Key& key,
                                                 OpenEndpoint&& endpoint) {
    typename std::map<Key, OpenEndpoint>::iterator stored;
    try {
        stored = endpoints.emplace(key, std::move(endpoint)).first;
    } catch (...) {
        close_endpoint(endpoint);
        throw;
    }
    try {
        std::lock_guard lock(stored->second.callback->mutex);
        stored->second.callback->active = true;
    } catch (...) {
        close_endpoint(stored->second);
        endpoints.erase(stored);
        throw;
    }
}

}  // namespace orvane::host_input
