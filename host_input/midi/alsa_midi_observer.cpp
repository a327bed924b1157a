// The ALSA layer's topology observer. It follows the system client's
// announcements one by one (a port's start, change and exit, a client's
// exit), so a port deleted and made anew at the same address is reported
// gone and then added, where two listings would show the same address.
// Threads:
// - the provider's worker: construction, input_ports and destruction;
// - the observer thread (watch): reads the system announcements on the
//   provider's own client and calls port_added and port_removed.
// Locks: the client's mutex (AlsaSequencerClient::mutex) guards every use of
// its handle, here and on the worker; it is never held while a callback runs.

#include <cerrno>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "host_input/midi/alsa_sequencer.hpp"
#include "host_input/midi/sound_card_identity.hpp"

namespace orvane::host_input::midi_detail {

namespace {

using PortAddress = std::pair<int, int>;  // client, port

class AlsaObserver final : public MidiObserver {
public:
    AlsaObserver(AlsaSequencerClient& client, MidiObserverSettings settings)
        : client_(client), settings_(std::move(settings)) {
        std::map<PortAddress, MidiPort> present;
        {
            std::lock_guard lock(client_.mutex);
            snd_seq_t* seq = client_.handle();
            own_client_ = snd_seq_client_id(seq);
            if (!wake_) {
                throw std::runtime_error("Cannot watch the MIDI topology");
            }
            own_port_ = snd_seq_create_simple_port(seq, "Tessera MIDI topology", SND_SEQ_PORT_CAP_WRITE,
                                                   SND_SEQ_PORT_TYPE_APPLICATION);
            // Subscribed before the first listing, so no port can slip between the two.
            if (own_port_ < 0 ||
                snd_seq_connect_from(seq, own_port_, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE) < 0) {
                if (own_port_ >= 0) {
                    snd_seq_delete_simple_port(seq, own_port_);
                }
                throw std::runtime_error("Cannot watch the MIDI topology");
            }
            present = list_ports();
        }
        for (const auto& [address, port] : present) {
            if (settings_.port_added) {
                settings_.port_added(port);
            }
        }
        known_ = std::move(present);
        thread_ = std::jthread([this] { watch(); });
    }

    ~AlsaObserver() override {
        wake_->wake();
        if (thread_.joinable()) {
            thread_.join();
        }
        std::lock_guard lock(client_.mutex);
        snd_seq_delete_simple_port(client_.handle(), own_port_);
    }

    int current_api() const override { return midi_api_alsa_sequencer; }

    std::vector<MidiPort> input_ports() const override {
        std::lock_guard lock(client_.mutex);
        std::vector<MidiPort> ports;
        for (auto& [address, port] : list_ports()) {
            ports.push_back(std::move(port));
        }
        return ports;
    }

private:
    struct Change {
        bool added;
        MidiPort port;
    };

    // The observer thread: reads what the sequencer announced, then reports
    // each change in order, without the client's lock.
    void watch() {
        std::vector<pollfd> fds;
        {
            std::lock_guard lock(client_.mutex);
            fds = poll_set(client_.handle(), *wake_);
        }
        for (;;) {
            const PollResult result = wait_readable(fds);
            if (result != PollResult::readable) {
                return;
            }
            std::vector<Change> changes;
            {
                std::lock_guard lock(client_.mutex);
                cards_.clear();
                bool lost = false;
                snd_seq_event_t* event = nullptr;
                int left = 0;
                while ((left = snd_seq_event_input(client_.handle(), &event)) >= 0 || left == -ENOSPC) {
                    if (left == -ENOSPC) {
                        lost = true;
                    } else {
                        follow(*event, changes);
                    }
                }
                if (lost) {
                    start_over(changes);
                }
            }
            for (const Change& change : changes) {
                const auto& report = change.added ? settings_.port_added : settings_.port_removed;
                if (report) {
                    report(change.port);
                }
            }
        }
    }

    // One announcement; the known ports follow it. Holds the client mutex.
    void follow(const snd_seq_event_t& event, std::vector<Change>& changes) {
        if (event.source.client != SND_SEQ_CLIENT_SYSTEM || event.source.port != SND_SEQ_PORT_SYSTEM_ANNOUNCE) {
            return;
        }
        const PortAddress address{event.data.addr.client, event.data.addr.port};
        switch (event.type) {
            case SND_SEQ_EVENT_PORT_START:
            case SND_SEQ_EVENT_PORT_CHANGE:
                update(address, changes);
                break;
            case SND_SEQ_EVENT_PORT_EXIT:
                forget(known_.find(address), changes);
                break;
            case SND_SEQ_EVENT_CLIENT_EXIT:
                // The kernel may announce only the client's exit, not each port's.
                for (auto known = known_.lower_bound({address.first, 0});
                     known != known_.end() && known->first.first == address.first;) {
                    known = forget(known, changes);
                }
                break;
            default:
                break;  // clients starting, connections made and ended: no port to report
        }
    }

    // A port that started or changed: gone when it no longer counts or is
    // now another port, added when it counts and was not known.
    void update(const PortAddress& address, std::vector<Change>& changes) {
        std::optional<MidiPort> now = read_port(address);
        auto known = known_.find(address);
        if (known != known_.end()) {
            if (now && *now == known->second) {
                return;  // already listed, when the observer started
            }
            forget(known, changes);
        }
        if (now) {
            known_.emplace(address, *now);
            changes.push_back({true, std::move(*now)});
        }
    }

    std::map<PortAddress, MidiPort>::iterator forget(std::map<PortAddress, MidiPort>::iterator known,
                                                     std::vector<Change>& changes) {
        if (known == known_.end()) {
            return known;
        }
        changes.push_back({false, std::move(known->second)});
        return known_.erase(known);
    }

    // Announcements were lost, and with them maybe a port made anew: every
    // known port is reported gone, then every present one added.
    void start_over(std::vector<Change>& changes) {
        while (!known_.empty()) {
            forget(known_.begin(), changes);
        }
        known_ = list_ports();
        for (const auto& [address, port] : known_) {
            changes.push_back({true, port});
        }
    }

    // One port, when it is a MIDI input port the observer tracks. Holds the client mutex.
    std::optional<MidiPort> read_port(const PortAddress& address) const {
        auto client_info = new_client_info();
        auto port_info = new_port_info();
        snd_seq_t* seq = client_.handle();
        if (snd_seq_get_any_client_info(seq, address.first, client_info.get()) < 0 ||
            snd_seq_get_any_port_info(seq, address.first, address.second, port_info.get()) < 0) {
            return std::nullopt;
        }
        return describe(client_info.get(), port_info.get());
    }

    // The readable, exported MIDI ports of every other client. Holds the client mutex.
    std::map<PortAddress, MidiPort> list_ports() const {
        snd_seq_t* seq = client_.handle();
        std::map<PortAddress, MidiPort> ports;
        auto client_info = new_client_info();
        auto port_info = new_port_info();
        snd_seq_client_info_set_client(client_info.get(), -1);
        while (snd_seq_query_next_client(seq, client_info.get()) >= 0) {
            if (!tracked(client_info.get())) {
                continue;
            }
            const int client = snd_seq_client_info_get_client(client_info.get());
            snd_seq_port_info_set_client(port_info.get(), client);
            snd_seq_port_info_set_port(port_info.get(), -1);
            while (snd_seq_query_next_port(seq, port_info.get()) >= 0) {
                if (std::optional<MidiPort> port = describe(client_info.get(), port_info.get())) {
                    ports.emplace(PortAddress{client, snd_seq_port_info_get_port(port_info.get())}, std::move(*port));
                }
            }
        }
        return ports;
    }

    static std::uint32_t transport_of(snd_seq_client_info_t* client) {
        if (snd_seq_client_info_get_type(client) != SND_SEQ_KERNEL_CLIENT) {
            return midi_transport_software;
        }
        return snd_seq_client_info_get_card(client) >= 0 ? midi_transport_hardware : midi_transport_loopback;
    }

    // Neither the system's nor this observer's own, and of a kind it tracks.
    bool tracked(snd_seq_client_info_t* client) const {
        const int number = snd_seq_client_info_get_client(client);
        if (number == SND_SEQ_CLIENT_SYSTEM || number == own_client_) {
            return false;
        }
        return transport_of(client) == midi_transport_hardware ? settings_.track_hardware : settings_.track_software;
    }

    // The port as the provider sees it, when it is a MIDI port others may
    // read from, of a client the observer tracks. Holds the client mutex.
    std::optional<MidiPort> describe(snd_seq_client_info_t* client_info, snd_seq_port_info_t* port_info) const {
        if (!tracked(client_info)) {
            return std::nullopt;
        }
        const unsigned caps = snd_seq_port_info_get_capability(port_info);
        const unsigned type = snd_seq_port_info_get_type(port_info);
        const unsigned readable = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
        const unsigned midi =
            SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_SOFTWARE | SND_SEQ_PORT_TYPE_APPLICATION;
        if ((caps & readable) != readable || (caps & SND_SEQ_PORT_CAP_NO_EXPORT) != 0 || (type & midi) == 0) {
            return std::nullopt;
        }
        MidiPort port;
        port.api = midi_api_alsa_sequencer;
        port.client = static_cast<std::uint64_t>(snd_seq_client_info_get_client(client_info));
        port.port = static_cast<std::uint64_t>(snd_seq_port_info_get_port(port_info));
        port.transport = transport_of(client_info);
        port.device_name = snd_seq_client_info_get_name(client_info);
        port.port_name = snd_seq_port_info_get_name(port_info);
        if (const int card = snd_seq_client_info_get_card(client_info); card >= 0) {
            const SoundCardIdentity& identity = card_identity(card);
            port.serial = identity.serial;
            if (!identity.udev_path.empty()) {
                port.container = identity.udev_path;
            }
            if (!identity.sysfs_path.empty()) {
                port.device = identity.sysfs_path;
            }
        }
        return port;
    }

    // udev is asked once per card and batch of announcements.
    const SoundCardIdentity& card_identity(int card) const {
        auto cached = cards_.find(card);
        if (cached == cards_.end()) {
            cached = cards_.emplace(card, read_sound_card_identity(card)).first;
        }
        return cached->second;
    }

    AlsaSequencerClient& client_;
    MidiObserverSettings settings_;
    std::optional<detail::WakePipe> wake_ = detail::WakePipe::create();
    int own_client_ = -1;
    int own_port_ = -1;
    mutable std::map<int, SoundCardIdentity> cards_;  // client mutex
    std::map<PortAddress, MidiPort> known_;           // constructor, then the observer thread
    std::jthread thread_;
};

}  // namespace

std::unique_ptr<MidiObserver> observe_alsa_topology(AlsaSequencerClient& client, MidiObserverSettings settings) {
    return std::make_unique<AlsaObserver>(client, std::move(settings));
}

}  // namespace orvane::host_input::midi_detail
