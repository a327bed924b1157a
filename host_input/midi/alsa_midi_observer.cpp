// The ALSA layer's topology observer.
// Threads:
// - the provider's worker: construction, input_ports and destruction;
// - the observer thread (watch): reads the system announcements on the
//   provider's own client and calls port_added and port_removed.
// Locks: the client's mutex (AlsaSequencerClient::mutex) guards every use of
// its handle, here and on the worker; it is never held while a callback runs.

#include <map>
#include <optional>
#include <set>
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
            known_.insert(address);
            if (settings_.port_added) {
                settings_.port_added(port);
            }
        }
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
    // The observer thread: every announcement, or a lost one, resynchronises
    // the known ports with the sequencer's list.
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
            bool changed = false;
            std::map<PortAddress, MidiPort> present;
            {
                std::lock_guard lock(client_.mutex);
                snd_seq_event_t* event = nullptr;
                int left = 0;
                while ((left = snd_seq_event_input(client_.handle(), &event)) >= 0 || left == -ENOSPC) {
                    changed = true;
                }
                if (changed) {
                    cards_.clear();
                    present = list_ports();
                }
            }
            if (changed) {
                report_changes(present);
            }
        }
    }

    void report_changes(const std::map<PortAddress, MidiPort>& present) {
        for (auto known = known_.begin(); known != known_.end();) {
            if (present.contains(*known)) {
                ++known;
                continue;
            }
            MidiPort gone;
            gone.api = midi_api_alsa_sequencer;
            gone.client = static_cast<std::uint64_t>(known->first);
            gone.port = static_cast<std::uint64_t>(known->second);
            known = known_.erase(known);
            if (settings_.port_removed) {
                settings_.port_removed(gone);
            }
        }
        for (const auto& [address, port] : present) {
            if (known_.insert(address).second && settings_.port_added) {
                settings_.port_added(port);
            }
        }
    }

    // The readable, exported MIDI ports of every other client. Holds the client mutex.
    std::map<PortAddress, MidiPort> list_ports() const {
        snd_seq_t* seq = client_.handle();
        const int own_client = snd_seq_client_id(seq);
        std::map<PortAddress, MidiPort> ports;
        auto client_info = new_client_info();
        auto port_info = new_port_info();
        snd_seq_client_info_set_client(client_info.get(), -1);
        while (snd_seq_query_next_client(seq, client_info.get()) >= 0) {
            const int client = snd_seq_client_info_get_client(client_info.get());
            if (client == SND_SEQ_CLIENT_SYSTEM || client == own_client) {
                continue;
            }
            const int card = snd_seq_client_info_get_card(client_info.get());
            std::uint32_t transport = midi_transport_software;
            if (snd_seq_client_info_get_type(client_info.get()) == SND_SEQ_KERNEL_CLIENT) {
                transport = card >= 0 ? midi_transport_hardware : midi_transport_loopback;
            }
            const bool tracked = transport == midi_transport_hardware ? settings_.track_hardware
                                                                      : settings_.track_software;
            if (!tracked) {
                continue;
            }
            snd_seq_port_info_set_client(port_info.get(), client);
            snd_seq_port_info_set_port(port_info.get(), -1);
            while (snd_seq_query_next_port(seq, port_info.get()) >= 0) {
                const unsigned caps = snd_seq_port_info_get_capability(port_info.get());
                const unsigned type = snd_seq_port_info_get_type(port_info.get());
                const unsigned readable = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
                const unsigned midi = SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_SOFTWARE |
                                      SND_SEQ_PORT_TYPE_APPLICATION;
                if ((caps & readable) != readable || (caps & SND_SEQ_PORT_CAP_NO_EXPORT) != 0 ||
                    (type & midi) == 0) {
                    continue;
                }
                const int port_number = snd_seq_port_info_get_port(port_info.get());
                MidiPort port;
                port.api = midi_api_alsa_sequencer;
                port.client = static_cast<std::uint64_t>(client);
                port.port = static_cast<std::uint64_t>(port_number);
                port.transport = transport;
                port.device_name = snd_seq_client_info_get_name(client_info.get());
                port.port_name = snd_seq_port_info_get_name(port_info.get());
                if (card >= 0) {
                    const SoundCardIdentity& identity = card_identity(card);
                    port.serial = identity.serial;
                    if (!identity.udev_path.empty()) {
                        port.container = identity.udev_path;
                    }
                    if (!identity.sysfs_path.empty()) {
                        port.device = identity.sysfs_path;
                    }
                }
                ports.emplace(PortAddress{client, port_number}, std::move(port));
            }
        }
        return ports;
    }

    // udev is asked once per card until the topology changes.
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
    int own_port_ = -1;
    mutable std::map<int, SoundCardIdentity> cards_;  // client mutex
    std::set<PortAddress> known_;                                   // constructor, then the observer thread
    std::jthread thread_;
};

}  // namespace

std::unique_ptr<MidiObserver> observe_alsa_topology(AlsaSequencerClient& client, MidiObserverSettings settings) {
    return std::make_unique<AlsaObserver>(client, std::move(settings));
}

}  // namespace orvane::host_input::midi_detail
