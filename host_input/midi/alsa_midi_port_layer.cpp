// The MIDI port layer over the ALSA sequencer.
// Threads:
// - the provider's worker: open_client, observe, hide_own_ports,
//   input_ports, make_input, and every input's open_port, close_port and
//   destruction;
// - one observer thread: reads the system announcements on the provider's
//   own client and calls port_added and port_removed;
// - one thread per open input: reads its own client's events and calls
//   on_message and on_error.
// Locks: AlsaSequencerClient::mutex guards every use of the provider's client
// handle (the worker's queries and the observer thread's reads); it is never
// held while a callback runs. An input's handle belongs to its thread while
// the port is open.

#include <alsa/asoundlib.h>
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "host_input/linux/wake_pipe.hpp"
#include "host_input/midi/midi_byte_stream.hpp"
#include "host_input/midi/midi_port_layer.hpp"
#include "host_input/midi/sound_card_identity.hpp"

namespace orvane::host_input {

namespace {

// Every open input registers its own sequencer client under this name, apart from the provider's
// client.
constexpr char input_client_name[] = "Tessera MIDI input";
// Sizes both the ALSA event parser and the stack buffer that deliver decodes each event into, so
// neither can hold more than this many bytes of one event.
constexpr std::size_t decode_buffer_bytes = 256;

// Deleter for SeqHandle: the sequencer handle is closed with snd_seq_close when the owning pointer
// is reset or destroyed.
struct SeqClose {
    void operator()(snd_seq_t* seq) const { snd_seq_close(seq); }
};
using SeqHandle = std::unique_ptr<snd_seq_t, SeqClose>;

// Deleters for the ALSA info records and the event parser, so each is freed by its owning
// unique_ptr on every return and throw path.
struct PortInfoFree {
    void operator()(snd_seq_port_info_t* info) const { snd_seq_port_info_free(info); }
};
struct ClientInfoFree {
    void operator()(snd_seq_client_info_t* info) const { snd_seq_client_info_free(info); }
};
struct MidiEventFree {
    void operator()(snd_midi_event_t* parser) const { snd_midi_event_free(parser); }
};

// Allocates a port-info record; an ALSA allocation failure becomes std::bad_alloc, so callers
// never receive a null record.
std::unique_ptr<snd_seq_port_info_t, PortInfoFree> new_port_info() {
    snd_seq_port_info_t* info = nullptr;
    if (snd_seq_port_info_malloc(&info) < 0) {
        throw std::bad_alloc();
    }
    return std::unique_ptr<snd_seq_port_info_t, PortInfoFree>(info);
}

// Same as new_port_info, for client-info records.
std::unique_ptr<snd_seq_client_info_t, ClientInfoFree> new_client_info() {
    snd_seq_client_info_t* info = nullptr;
    if (snd_seq_client_info_malloc(&info) < 0) {
        throw std::bad_alloc();
    }
    return std::unique_ptr<snd_seq_client_info_t, ClientInfoFree>(info);
}

// Matches ALSA's error-handler signature and discards every message; alsa_midi_port_layer installs
// it.
void quiet_alsa_errors(const char*, int, const char*, int, const char*, ...) {}

// Opens the default sequencer for the given streams and names the client; returns null rather than
// throwing, so open_client and open_port report failure by their return value.
SeqHandle open_sequencer(int streams, const char* client_name) {
    snd_seq_t* seq = nullptr;
    // Non-blocking mode lets the drain loops in watch and read_messages end when the queue is
    // empty instead of blocking, so they return to poll where the wake pipe can stop them.
    if (snd_seq_open(&seq, "default", streams, SND_SEQ_NONBLOCK) < 0) {
        return nullptr;
    }
    SeqHandle handle(seq);
    snd_seq_set_client_name(handle.get(), client_name);
    return handle;
}

// The sequencer's poll descriptors for reading, then the wake pipe last.
std::vector<pollfd> poll_set(snd_seq_t* seq, const detail::WakePipe& wake) {
    // The count may be zero or negative, and ALSA may fill fewer than it counted; both cases are
    // clamped to zero. For example, count 1 and filled 1 give two entries, with the wake pipe at
    // index 1; count 0 leaves only the wake pipe.
    const int count = snd_seq_poll_descriptors_count(seq, POLLIN);
    std::vector<pollfd> fds(static_cast<std::size_t>(count > 0 ? count : 0) + 1);
    const int filled = count > 0 ? snd_seq_poll_descriptors(seq, fds.data(), static_cast<unsigned>(count), POLLIN) : 0;
    fds.resize(static_cast<std::size_t>(filled > 0 ? filled : 0) + 1);
    fds.back() = pollfd{wake.read_end(), POLLIN, 0};
    return fds;
}

// readable: a sequencer descriptor has data; woken: the wake pipe fired; failed: poll itself
// failed or a sequencer descriptor reported POLLERR or POLLNVAL.
enum class PollResult { readable, woken, failed };

// Waits with no timeout and retries when a signal interrupts poll. The wake pipe is checked before
// the sequencer descriptors, so a wake request wins even when events are also pending.
PollResult wait_readable(std::vector<pollfd>& fds) {
    for (pollfd& fd : fds) {
        fd.revents = 0;
    }
    while (::poll(fds.data(), fds.size(), -1) < 0) {
        if (errno != EINTR) {
            return PollResult::failed;
        }
    }
    // Relies on the wake pipe being the last entry, as poll_set builds it.
    if (fds.back().revents != 0) {
        return PollResult::woken;
    }
    // The bound i + 1 < size skips the last entry, the wake pipe already checked above.
    for (std::size_t i = 0; i + 1 < fds.size(); ++i) {
        if ((fds[i].revents & (POLLERR | POLLNVAL)) != 0) {
            return PollResult::failed;
        }
    }
    return PollResult::readable;
}

// Owns the provider's duplex sequencer handle together with the mutex that the observer and
// hide_own_ports lock around each use of it.
class AlsaSequencerClient final : public MidiSequencerClient {
public:
    explicit AlsaSequencerClient(SeqHandle handle) : handle_(std::move(handle)) {}

    // Adds NO_EXPORT to each of this client's own ports. Stops and returns false at the first port
    // the sequencer refuses, leaving earlier ports already hidden; returns true when there are no
    // ports. list_ports skips NO_EXPORT ports.
    bool hide_own_ports() override {
        std::lock_guard lock(mutex);
        auto info = new_port_info();
        snd_seq_port_info_set_client(info.get(), snd_seq_client_id(handle_.get()));
        snd_seq_port_info_set_port(info.get(), -1);
        while (snd_seq_query_next_port(handle_.get(), info.get()) >= 0) {
            const int port = snd_seq_port_info_get_port(info.get());
            snd_seq_port_info_set_capability(info.get(),
                                             snd_seq_port_info_get_capability(info.get()) | SND_SEQ_PORT_CAP_NO_EXPORT);
            if (snd_seq_set_port_info(handle_.get(), port, info.get()) < 0) {
                return false;
            }
        }
        return true;
    }

    // Raw handle with no locking; callers must hold mutex.
    snd_seq_t* handle() const { return handle_.get(); }

    std::mutex mutex;

private:
    SeqHandle handle_;
};

using PortAddress = std::pair<int, int>;  // client, port

// Watches the topology by subscribing a write port on the shared client to the system announce
// port. Each batch of announcements triggers a full relisting, which is compared by address with
// known_, and the differences are reported through port_removed and port_added from the observer
// thread.
class AlsaObserver final : public MidiObserver {
public:
    // Runs on the caller's thread and reports every present port before returning, without holding
    // the mutex. Throws when the wake pipe, the port or the subscription is missing; a port
    // already made is deleted first.
    AlsaObserver(AlsaSequencerClient& client, MidiObserverSettings settings)
        : client_(client), settings_(std::move(settings)) {
        std::map<PortAddress, MidiPort> present;
        {
            std::lock_guard lock(client_.mutex);
            snd_seq_t* seq = client_.handle();
            // Checked under the lock before any port exists, so a missing pipe leaves nothing to
            // undo.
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
            // known_ is filled here before thread_ starts, so watch never runs at the same time as
            // these inserts.
            known_.insert(address);
            if (settings_.port_added) {
                settings_.port_added(port);
            }
        }
        thread_ = std::jthread([this] { watch(); });
    }

    // Wakes and joins the thread before deleting the port, so watch never reads after its port is
    // gone. wake_ always exists here, because the constructor throws without it.
    ~AlsaObserver() override {
        wake_->wake();
        if (thread_.joinable()) {
            thread_.join();
        }
        std::lock_guard lock(client_.mutex);
        snd_seq_delete_simple_port(client_.handle(), own_port_);
    }

    int current_api() const override { return midi_api_alsa_sequencer; }

    // A fresh listing under the mutex, independent of known_; ordered by client, then port,
    // because it comes from a map.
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
        // The descriptors are fetched once under the lock and reused for every wait.
        std::vector<pollfd> fds;
        {
            std::lock_guard lock(client_.mutex);
            fds = poll_set(client_.handle(), *wake_);
        }
        for (;;) {
            const PollResult result = wait_readable(fds);
            // Both woken and failed end the thread without any callback.
            if (result != PollResult::readable) {
                return;
            }
            bool changed = false;
            std::map<PortAddress, MidiPort> present;
            {
                std::lock_guard lock(client_.mutex);
                snd_seq_event_t* event = nullptr;
                int left = 0;
                // Event contents are ignored: any event, or an ENOSPC overrun meaning events were
                // lost, counts as a change. The loop ends on any other negative result, such as an
                // empty queue.
                while ((left = snd_seq_event_input(client_.handle(), &event)) >= 0 || left == -ENOSPC) {
                    changed = true;
                }
                if (changed) {
                    // The card cache is cleared for each batch of changes, so a card's identity is
                    // read again after replugging.
                    cards_.clear();
                    present = list_ports();
                }
            }
            if (changed) {
                // Runs without the mutex, so callbacks may call input_ports, which takes the
                // non-recursive lock.
                report_changes(present);
            }
        }
    }

    // Compares by address only: a port that keeps its address but changes name or capabilities is
    // not reported again. Removals go out before additions. For example, known {(20,0),(24,0)} and
    // present {(24,0),(28,0)} report (20,0) removed, then (28,0) added.
    void report_changes(const std::map<PortAddress, MidiPort>& present) {
        for (auto known = known_.begin(); known != known_.end();) {
            if (present.contains(*known)) {
                ++known;
                continue;
            }
            // The removed port carries only api, client and port; its other fields stay at their
            // defaults, because it is no longer in the listing.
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
            // insert returns true only for an address not yet known, so known ports are not
            // reported again.
            if (known_.insert(address).second && settings_.port_added) {
                settings_.port_added(port);
            }
        }
    }

    // The readable, exported MIDI ports of every other client. Holds the client mutex.
    std::map<PortAddress, MidiPort> list_ports() const {
        snd_seq_t* seq = client_.handle();
        // Read on each call so that this client's own ports are excluded from the listing.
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
            // Non-kernel clients are software; kernel clients are hardware with a card (card >= 0)
            // and loopback without one.
            std::uint32_t transport = midi_transport_software;
            if (snd_seq_client_info_get_type(client_info.get()) == SND_SEQ_KERNEL_CLIENT) {
                transport = card >= 0 ? midi_transport_hardware : midi_transport_loopback;
            }
            // Hardware follows track_hardware; software and loopback both follow track_software.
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
                // A port is kept only if it allows both reading and read subscription, is not
                // NO_EXPORT, and has at least one of the generic MIDI, software or application
                // type bits. A port with READ but without SUBS_READ is skipped.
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
                // Only card-backed clients get a serial, and empty identity paths leave container
                // and device at their defaults.
                if (card >= 0) {
                    const midi_detail::SoundCardIdentity& identity = card_identity(card);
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
    const midi_detail::SoundCardIdentity& card_identity(int card) const {
        // cards_ is mutable because list_ports is const; it is touched only while the client mutex
        // is held.
        auto cached = cards_.find(card);
        if (cached == cards_.end()) {
            cached = cards_.emplace(card, midi_detail::read_sound_card_identity(card)).first;
        }
        return cached->second;
    }

    AlsaSequencerClient& client_;
    MidiObserverSettings settings_;
    std::optional<detail::WakePipe> wake_ = detail::WakePipe::create();
    // -1 until the constructor creates the port.
    int own_port_ = -1;
    mutable std::map<int, midi_detail::SoundCardIdentity> cards_;  // client mutex
    std::set<PortAddress> known_;                                   // constructor, then the observer thread
    std::jthread thread_;
};

// Each input opens its own input-only sequencer client and reader thread, separate from the
// provider's client. No lock is needed: while open_ is true the handle and parser belong to the
// reader thread, and close_port joins that thread before releasing them.
class AlsaMidiInput final : public MidiInput {
public:
    explicit AlsaMidiInput(MidiInputSettings settings) : settings_(std::move(settings)) {}
    ~AlsaMidiInput() override { close_port(); }

    // Returns false when already open or when any step fails. On failure, the local seq and parser
    // owners release everything, which also removes a port already made. The thread starts only
    // after seq_ and parser_ are stored.
    bool open_port(const MidiPort& port, std::string_view local_name) override {
        if (open_) {
            return false;
        }
        SeqHandle seq = open_sequencer(SND_SEQ_OPEN_INPUT, input_client_name);
        if (!seq) {
            return false;
        }
        snd_midi_event_t* raw_parser = nullptr;
        if (snd_midi_event_new(decode_buffer_bytes, &raw_parser) < 0) {
            return false;
        }
        std::unique_ptr<snd_midi_event_t, MidiEventFree> parser(raw_parser);
        // Every decoded message then carries its own status byte.
        snd_midi_event_no_status(parser.get(), 1);
        const std::string name(local_name);
        const int local = snd_seq_create_simple_port(seq.get(), name.c_str(),
                                                     SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                                     SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        // wake_ is checked only after the port exists; on this return the local handle is closed,
        // which removes the port.
        if (local < 0 || !wake_ ||
            snd_seq_connect_from(seq.get(), local, static_cast<int>(port.client), static_cast<int>(port.port)) < 0) {
            return false;
        }
        seq_ = std::move(seq);
        parser_ = std::move(parser);
        open_ = true;
        thread_ = std::jthread([this] { read_messages(); });
        return true;
    }

    bool is_port_open() const override { return open_; }

    // Does nothing when closed, so the destructor can call it unconditionally. Draining after the
    // join keeps the pipe from still being readable when the next open_port starts a reader, which
    // would otherwise exit at once.
    void close_port() override {
        if (!open_) {
            return;
        }
        wake_->wake();
        thread_.join();
        wake_->drain();
        seq_.reset();  // closing the client removes its port and its connection
        parser_.reset();
        open_ = false;
    }

private:
    // A wake ends the loop quietly. A failure calls on_error once and ends the loop, leaving open_
    // true until close_port.
    void read_messages() {
        std::vector<pollfd> fds = poll_set(seq_.get(), *wake_);
        for (;;) {
            const PollResult result = wait_readable(fds);
            if (result == PollResult::woken) {
                return;
            }
            if (result == PollResult::failed) {
                report_error("MIDI input stopped reading");
                return;
            }
            snd_seq_event_t* event = nullptr;
            int left = 0;
            // ENOSPC means the input queue overflowed and events were lost; this is reported, then
            // draining continues with the events still queued.
            while ((left = snd_seq_event_input(seq_.get(), &event)) >= 0 || left == -ENOSPC) {
                if (left == -ENOSPC) {
                    report_error("MIDI input overrun");
                    continue;
                }
                deliver(*event);
            }
        }
    }

    // Sysex, clock and active-sensing events are dropped before decoding. The receive time is
    // taken from steady_clock in nanoseconds, after decoding.
    void deliver(const snd_seq_event_t& event) {
        if (event.type == SND_SEQ_EVENT_SYSEX || event.type == SND_SEQ_EVENT_CLOCK ||
            event.type == SND_SEQ_EVENT_SENSING) {
            return;
        }
        std::uint8_t bytes[decode_buffer_bytes];
        const long length = snd_midi_event_decode(parser_.get(), bytes, sizeof bytes, &event);
        if (length <= 0) {
            return;  // not a MIDI message: subscription notices and the like
        }
        const auto received = static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count());
        // One decoded event may split into several messages; each goes to on_message with the same
        // receive time.
        midi_detail::split_midi_messages(std::span<const std::uint8_t>(bytes, static_cast<std::size_t>(length)),
                                         [&](std::span<const std::uint8_t> message) {
                                             if (settings_.on_message) {
                                                 settings_.on_message(MidiMessage{message, received});
                                             }
                                         });
    }

    void report_error(std::string_view text) {
        if (settings_.on_error) {
            settings_.on_error(text);
        }
    }

    MidiInputSettings settings_;
    std::optional<detail::WakePipe> wake_ = detail::WakePipe::create();
    SeqHandle seq_;
    std::unique_ptr<snd_midi_event_t, MidiEventFree> parser_;
    bool open_ = false;
    std::jthread thread_;
};

// Factory for the ALSA client, observer and inputs.
class AlsaMidiPortLayer final : public MidiPortLayer {
public:
    std::unique_ptr<MidiSequencerClient> open_client(const std::string& name) override {
        SeqHandle seq = open_sequencer(SND_SEQ_OPEN_DUPLEX, name.c_str());
        if (!seq) {
            return nullptr;
        }
        return std::make_unique<AlsaSequencerClient>(std::move(seq));
    }

    std::unique_ptr<MidiObserver> observe(MidiSequencerClient& client, MidiObserverSettings settings) override {
        // observe accepts only a client created by open_client; any other MidiSequencerClient
        // throws.
        auto* alsa_client = dynamic_cast<AlsaSequencerClient*>(&client);
        if (alsa_client == nullptr) {
            throw std::runtime_error("Cannot watch the MIDI topology");
        }
        return std::make_unique<AlsaObserver>(*alsa_client, std::move(settings));
    }

    // The int argument is ignored.
    std::unique_ptr<MidiInput> make_input(int, MidiInputSettings settings) override {
        return std::make_unique<AlsaMidiInput>(std::move(settings));
    }
};

}  // namespace

// The quiet handler is installed at most once per process, however many layers are created; each
// call returns a new layer.
std::shared_ptr<MidiPortLayer> alsa_midi_port_layer() {
    // The library would print its own failures on the service's standard
    // error; the provider reports them in its status instead.
    static std::once_flag quiet;
    std::call_once(quiet, [] { snd_lib_error_set_handler(quiet_alsa_errors); });
    return std::make_shared<AlsaMidiPortLayer>();
}

}  // namespace orvane::host_input
