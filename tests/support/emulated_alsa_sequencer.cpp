// The emulated sequencer's model: clients, ports, subscriptions and the
// delivery of events, and the sequencer requests alsa-lib makes for what the
// service does, each answered as the kernel's sequencer answers it.
// Threads: any. One mutex (model_lock) guards the model and which sequencer
// lives: every request, every call of the test and every close of a client's
// descriptor takes it. Events go out with non-blocking sends after the
// request that caused them, so nothing waits on a reader under the lock.

#include "tests/support/emulated_alsa_sequencer.hpp"

#include <fcntl.h>
#include <sound/asequencer.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/emulated_alsa_sequencer_device.hpp"

namespace tessera::test_support {

// The model's capability and type bits must equal the kernel's, because tests pass them unchanged
// through add_port into port info that programs read back.
static_assert(seq_port::read == SNDRV_SEQ_PORT_CAP_READ && seq_port::write == SNDRV_SEQ_PORT_CAP_WRITE &&
              seq_port::duplex == SNDRV_SEQ_PORT_CAP_DUPLEX && seq_port::subs_read == SNDRV_SEQ_PORT_CAP_SUBS_READ &&
              seq_port::subs_write == SNDRV_SEQ_PORT_CAP_SUBS_WRITE &&
              seq_port::no_export == SNDRV_SEQ_PORT_CAP_NO_EXPORT);
static_assert(seq_port::midi_generic == SNDRV_SEQ_PORT_TYPE_MIDI_GENERIC &&
              seq_port::hardware == SNDRV_SEQ_PORT_TYPE_HARDWARE &&
              seq_port::software == SNDRV_SEQ_PORT_TYPE_SOFTWARE && seq_port::port == SNDRV_SEQ_PORT_TYPE_PORT &&
              seq_port::application == SNDRV_SEQ_PORT_TYPE_APPLICATION);
// One record as alsa-lib reads it back.
static_assert(sizeof(snd_seq_event) == 28);

namespace {

// The kernel's limits and numbering.
constexpr int max_clients = 192;
// Card c's clients start at 16 + 4c while that is below 128, so card 2 gets 24 to 27. Higher cards
// take dynamic numbers.
constexpr int global_clients = 16;
constexpr int clients_per_card = 4;
// Program clients and high card numbers share the range 128 to 191.
constexpr int dynamic_clients_begin = 128;
constexpr int max_ports = 254;
constexpr int max_queues = 32;
constexpr int max_channels = 256;
// These are the values stored in Client::type and reported through
// SNDRV_SEQ_IOCTL_GET_CLIENT_INFO.
constexpr int user_client = 1;
constexpr int kernel_client = 2;
// Every system notice comes from this address; a client hears announcements by subscribing to it.
constexpr snd_seq_addr announce_port{SNDRV_SEQ_CLIENT_SYSTEM, SNDRV_SEQ_PORT_SYSTEM_ANNOUNCE};
// Records sent in one packet: several per read, as the kernel hands them
// out, and few enough for any reader's buffer.
constexpr std::size_t cells_per_packet = 64;
// Bounds served_fds. open_client refuses any descriptor at or above this.
constexpr int max_descriptor = 4096;

// The snd_seq_port_info fields the model keeps, copied in by set_port_info and back out by
// fill_port_info.
struct Port {
    std::string name;
    unsigned capability = 0;
    unsigned type = 0;
    int midi_channels = 0;
    int midi_voices = 0;
    int synth_voices = 0;
    unsigned char time_queue = 0;
};

struct Client {
    int type = user_client;
    std::string name;
    int card = -1;
    int pid = -1;
    // When filter has SNDRV_SEQ_FILTER_USE_EVENT, event type t passes only if bit t % 8 of byte t
    // / 8 of event_filter is set; type 66, for instance, is byte 8, bit 2.
    unsigned filter = 0;
    std::array<unsigned char, 32> event_filter{};
    // Counts records that flush could not send because the socket was full.
    int event_lost = 0;
    std::map<int, Port> ports;
    // -1 marks a client the test plays; only clients opened here have descriptors.
    int fd = -1;        // the program's end, for a client opened here
    int model_fd = -1;  // the model's end of the same pair
    // False for clients opened write-only, which deliver then skips.
    bool accepts_input = false;
};

struct Subscription {
    snd_seq_addr sender;
    snd_seq_addr dest;
    unsigned flags = 0;
    unsigned char queue = 0;
};

// snd_seq_addr has no comparison of its own; the subscription searches and delivery checks need
// one.
bool operator==(const snd_seq_addr& a, const snd_seq_addr& b) { return a.client == b.client && a.port == b.port; }

std::string address_text(const snd_seq_addr& a) { return std::to_string(a.client) + ":" + std::to_string(a.port); }

// Descriptors of clients opened here, for the preload's cheap check.
std::array<std::atomic<bool>, max_descriptor> served_fds{};
std::mutex model_lock;
// Null while no sequencer exists; open_client and ioctl then fail with ENOENT and EBADF.
EmulatedAlsaSequencer::State* current = nullptr;  // model_lock

}  // namespace

struct EmulatedAlsaSequencer::State {
    std::map<int, Client> clients;
    // Order matters: to_subscribers delivers in this order.
    std::vector<Subscription> subscriptions;                        // in the order they were made
    // Each record is one event plus any padded data. Records wait here until flush sends them at
    // the end of the request.
    std::map<int, std::vector<std::vector<unsigned char>>> outbox;  // per client, until the request ends
    std::vector<std::string> unserved;

    // Logs to standard error and keeps the text, so a test can read what went unserved through
    // EmulatedAlsaSequencer::unserved().
    void refuse(const std::string& request) {
        std::fprintf(stderr, "emulated ALSA sequencer: not served: %s\n", request.c_str());
        unserved.push_back(request);
    }

    Client* client(int number) {
        const auto found = clients.find(number);
        return found != clients.end() ? &found->second : nullptr;
    }

    Port* port(const snd_seq_addr& address) {
        Client* owner = client(address.client);
        if (owner == nullptr) {
            return nullptr;
        }
        const auto found = owner->ports.find(address.port);
        return found != owner->ports.end() ? &found->second : nullptr;
    }

    // Searches the half-open range from..to and returns the lowest number not in use.
    std::optional<int> lowest_free_client(int from, int to) const {
        for (int number = from; number < to; ++number) {
            if (!clients.contains(number)) {
                return number;
            }
        }
        return std::nullopt;
    }

    Client& create_client(int number, int type, std::string name, int card) {
        // operator[] creates the entry; every caller has already checked the number is free or
        // chosen it with lowest_free_client.
        Client& client = clients[number];
        client.type = type;
        client.name = std::move(name);
        client.card = card;
        client.pid = type == user_client ? static_cast<int>(::getpid()) : -1;
        // The start is announced before the caller gives the client its descriptors, so deliver
        // finds model_fd at -1 and the new client does not hear of itself.
        announce(SNDRV_SEQ_EVENT_CLIENT_START, {static_cast<unsigned char>(number), 0});
        return client;
    }

    // Every port goes, each announced and then unsubscribed, and then the
    // client; the client itself hears none of it.
    void delete_client(int number) {
        // The ports are moved out first, so deliver finds none of them and the dying client
        // receives nothing. The outbox entry is erased to drop anything already queued for it.
        Client& client = clients.at(number);
        std::map<int, Port> ports = std::move(client.ports);
        client.ports.clear();
        for (const auto& [port, info] : ports) {
            const snd_seq_addr address{static_cast<unsigned char>(number), static_cast<unsigned char>(port)};
            announce(SNDRV_SEQ_EVENT_PORT_EXIT, address);
            drop_subscriptions_of(address);
        }
        outbox.erase(number);
        clients.erase(number);
        announce(SNDRV_SEQ_EVENT_CLIENT_EXIT, {static_cast<unsigned char>(number), 0});
    }

    // Returns 0 or a negative errno: -EINVAL once the client has 254 ports, -EBUSY for a requested
    // number already taken. Otherwise the port takes the lowest free number.
    int create_port(int number, std::optional<int> given, const snd_seq_port_info* info, snd_seq_addr* created) {
        Client& client = clients.at(number);
        if (client.ports.size() >= static_cast<std::size_t>(max_ports)) {
            return -EINVAL;
        }
        int port = 0;
        if (given) {
            if (client.ports.contains(*given)) {
                return -EBUSY;
            }
            port = *given;
        } else {
            // With ports 0, 1 and 3 in use, the new port gets 2.
            while (client.ports.contains(port)) {
                ++port;
            }
        }
        Port& created_port = client.ports[port];
        // This default name stays only if info is null or its name is empty.
        created_port.name = "port-" + std::to_string(port);
        if (info != nullptr) {
            set_port_info(created_port, *info);
        }
        *created = {static_cast<unsigned char>(number), static_cast<unsigned char>(port)};
        announce(SNDRV_SEQ_EVENT_PORT_START, *created);
        return 0;
    }

    // A port deleted by its owner: its subscriptions end first, then it is announced gone.
    int delete_port(const snd_seq_addr& address) {
        Client* owner = client(address.client);
        if (owner == nullptr || owner->ports.erase(address.port) == 0) {
            return -ENOENT;
        }
        drop_subscriptions_of(address);
        announce(SNDRV_SEQ_EVENT_PORT_EXIT, address);
        return 0;
    }

    void set_port_info(Port& port, const snd_seq_port_info& info) {
        if (info.name[0] != '\0') {
            // strnlen bounds the copy, since the fixed field may be full with no terminator.
            port.name.assign(info.name, strnlen(info.name, sizeof info.name));
        }
        port.capability = info.capability;
        port.type = info.type;
        port.midi_channels = info.midi_channels;
        port.midi_voices = info.midi_voices;
        port.synth_voices = info.synth_voices;
        port.time_queue = info.time_queue;
        if ((info.flags & (SNDRV_SEQ_PORT_FLG_TIMESTAMP | SNDRV_SEQ_PORT_FLG_TIME_REAL)) != 0) {
            // The port's settings are still taken; the request is only recorded as unserved.
            refuse("a port that timestamps its events: the model has no queues");
        }
    }

    void fill_port_info(snd_seq_port_info& info, const snd_seq_addr& address, const Port& port) const {
        info.addr = address;
        std::memset(info.name, 0, sizeof info.name);
        // The field was zeroed first and at most size - 1 bytes are copied, so the name always
        // ends in a zero.
        port.name.copy(info.name, sizeof info.name - 1);
        info.capability = port.capability;
        info.type = port.type;
        info.midi_channels = port.midi_channels;
        info.midi_voices = port.midi_voices;
        info.synth_voices = port.synth_voices;
        // read_use counts subscriptions where this port sends; write_use counts those where it
        // receives.
        info.read_use = static_cast<int>(std::count_if(subscriptions.begin(), subscriptions.end(),
                                                       [&](const Subscription& s) { return s.sender == address; }));
        info.write_use = static_cast<int>(std::count_if(subscriptions.begin(), subscriptions.end(),
                                                        [&](const Subscription& s) { return s.dest == address; }));
        info.flags = 0;
        info.time_queue = port.time_queue;
    }

    void fill_client_info(snd_seq_client_info& info, int number, const Client& client) const {
        info.client = number;
        info.type = client.type;
        std::memset(info.name, 0, sizeof info.name);
        client.name.copy(info.name, sizeof info.name - 1);
        info.filter = client.filter;
        std::memcpy(info.event_filter, client.event_filter.data(), sizeof info.event_filter);
        info.num_ports = static_cast<int>(client.ports.size());
        info.event_lost = client.event_lost;
        info.card = client.card;
        info.pid = client.pid;
        info.midi_version = 0;
        std::memset(info.reserved, 0, sizeof info.reserved);
    }

    // Both ends of each subscription of the port go; the other end hears of
    // it when it is a user client, as a notice to its port.
    void drop_subscriptions_of(const snd_seq_addr& address) {
        // Subscriptions are removed first and notices sent afterwards. Receivers of the port's
        // output hear first, then ports that wrote into it.
        std::vector<Subscription> ended;
        for (auto s = subscriptions.begin(); s != subscriptions.end();) {
            if (s->sender == address || s->dest == address) {
                ended.push_back(*s);
                s = subscriptions.erase(s);
            } else {
                ++s;
            }
        }
        for (const Subscription& s : ended) {
            if (s.sender == address) {
                acknowledge(s.dest, s, SNDRV_SEQ_EVENT_PORT_UNSUBSCRIBED);
            }
        }
        for (const Subscription& s : ended) {
            if (s.dest == address) {
                acknowledge(s.sender, s, SNDRV_SEQ_EVENT_PORT_UNSUBSCRIBED);
            }
        }
    }

    int subscribe(int connector, const snd_seq_port_subscribe& request) {
        Port* sender = port(request.sender);
        Port* dest = port(request.dest);
        if (sender == nullptr || dest == nullptr) {
            return -EINVAL;
        }
        // Permission is checked before any flag or group check, so a denied request reports -EPERM
        // even when it would also be busy.
        if (const int denied = permission(connector, *sender, *dest, request); denied != 0) {
            return denied;
        }
        if ((request.flags & (SNDRV_SEQ_PORT_SUBS_TIMESTAMP | SNDRV_SEQ_PORT_SUBS_TIME_REAL)) != 0) {
            refuse("a subscription that timestamps its events: the model has no queues");
            return -EINVAL;
        }
        const bool exclusive = (request.flags & SNDRV_SEQ_PORT_SUBS_EXCLUSIVE) != 0;
        // The sender's side is checked first, then the destination's.
        if (!group_admits(request, exclusive, true)) {
            return -EBUSY;
        }
        const Subscription wanted{request.sender, request.dest, request.flags, request.queue};
        // A client that makes a connection from its own port is not told about it.
        const bool ack_sender = connector != request.sender.client;
        if (!group_admits(request, exclusive, false)) {
            // The sender's side had been taken: the kernel gives it back.
            acknowledge_subscription(request.sender, wanted, ack_sender, SNDRV_SEQ_EVENT_PORT_SUBSCRIBED);
            acknowledge_subscription(request.sender, wanted, ack_sender, SNDRV_SEQ_EVENT_PORT_UNSUBSCRIBED);
            return -EBUSY;
        }
        subscriptions.push_back(wanted);
        acknowledge_subscription(request.sender, wanted, ack_sender, SNDRV_SEQ_EVENT_PORT_SUBSCRIBED);
        acknowledge_subscription(request.dest, wanted, connector != request.dest.client,
                                 SNDRV_SEQ_EVENT_PORT_SUBSCRIBED);
        // Subscribers to the announce port hear of every connection made.
        broadcast_subscription(wanted, SNDRV_SEQ_EVENT_PORT_SUBSCRIBED);
        return 0;
    }

    // Missing ports give -ENXIO here, where subscribe gives -EINVAL.
    int unsubscribe(int connector, const snd_seq_port_subscribe& request) {
        Port* sender = port(request.sender);
        Port* dest = port(request.dest);
        if (sender == nullptr || dest == nullptr) {
            return -ENXIO;
        }
        if (const int denied = permission(connector, *sender, *dest, request); denied != 0) {
            return denied;
        }
        const auto found = std::find_if(subscriptions.begin(), subscriptions.end(), [&](const Subscription& s) {
            return s.sender == request.sender && s.dest == request.dest &&
                   (request.flags == 0 || (request.flags == s.flags && request.queue == s.queue));
        });
        if (found == subscriptions.end()) {
            return -ENOENT;
        }
        const Subscription ended = *found;
        subscriptions.erase(found);
        acknowledge_subscription(ended.sender, ended, connector != ended.sender.client,
                                 SNDRV_SEQ_EVENT_PORT_UNSUBSCRIBED);
        acknowledge_subscription(ended.dest, ended, connector != ended.dest.client, SNDRV_SEQ_EVENT_PORT_UNSUBSCRIBED);
        broadcast_subscription(ended, SNDRV_SEQ_EVENT_PORT_UNSUBSCRIBED);
        return 0;
    }

    // A client connecting two ports of others needs both exported; reading
    // from another's port needs it readable, writing to one writable.
    int permission(int connector, const Port& sender, const Port& dest, const snd_seq_port_subscribe& request) const {
        const auto has = [](const Port& port, unsigned bits) { return (port.capability & bits) == bits; };
        if (connector != request.sender.client && connector != request.dest.client &&
            (has(sender, SNDRV_SEQ_PORT_CAP_NO_EXPORT) || has(dest, SNDRV_SEQ_PORT_CAP_NO_EXPORT))) {
            return -EPERM;
        }
        if (connector != request.sender.client &&
            !has(sender, SNDRV_SEQ_PORT_CAP_READ | SNDRV_SEQ_PORT_CAP_SUBS_READ)) {
            return -EPERM;
        }
        if (connector != request.dest.client && !has(dest, SNDRV_SEQ_PORT_CAP_WRITE | SNDRV_SEQ_PORT_CAP_SUBS_WRITE)) {
            return -EPERM;
        }
        return 0;
    }

    // One side of a port's connections: an exclusive one stands alone, and
    // the same connection is not made twice.
    bool group_admits(const snd_seq_port_subscribe& request, bool exclusive, bool sender_side) const {
        const snd_seq_addr& own = sender_side ? request.sender : request.dest;
        for (const Subscription& s : subscriptions) {
            if (!((sender_side ? s.sender : s.dest) == own)) {
                continue;
            }
            if (exclusive || (s.flags & SNDRV_SEQ_PORT_SUBS_EXCLUSIVE) != 0 ||
                (s.sender == request.sender && s.dest == request.dest)) {
                return false;
            }
        }
        return true;
    }

    // The other end of a connection that a third client made or ended hears
    // of it, when it is a user client.
    void acknowledge_subscription(const snd_seq_addr& end, const Subscription& made, bool ack, unsigned char type) {
        const Client* owner = client(end.client);
        if (ack && owner != nullptr && owner->type == user_client) {
            acknowledge(end, made, type);
        }
    }

    // A notice from the system client straight to one port.
    void acknowledge(const snd_seq_addr& to, const Subscription& s, unsigned char type) {
        // Sent straight to one port; it bypasses the announce port's subscribers.
        snd_seq_event event = system_event(type);
        event.dest = to;
        event.data.connect.sender = s.sender;
        event.data.connect.dest = s.dest;
        deliver(event, {});
    }

    void broadcast_subscription(const Subscription& s, unsigned char type) {
        snd_seq_event event = system_event(type);
        event.data.connect.sender = s.sender;
        event.data.connect.dest = s.dest;
        to_subscribers(event, {});
    }

    void announce(unsigned char type, snd_seq_addr address) {
        snd_seq_event event = system_event(type);
        event.data.addr = address;
        to_subscribers(event, {});
    }

    // Defaults to a broadcast to subscribers, sent directly with no queue; the callers then set
    // the destination or payload.
    static snd_seq_event system_event(unsigned char type) {
        snd_seq_event event{};
        event.type = type;
        event.queue = SNDRV_SEQ_QUEUE_DIRECT;
        event.source = announce_port;
        event.dest = {SNDRV_SEQ_ADDRESS_SUBSCRIBERS, 0};
        return event;
    }

    // Every subscriber of the event's source gets it, with its own address
    // as the destination, in the order the subscriptions were made.
    void to_subscribers(const snd_seq_event& event, const std::vector<unsigned char>& data) {
        // The loop runs over a copy of the list taken on entry.
        const std::vector<Subscription> current_subscriptions = subscriptions;
        for (const Subscription& s : current_subscriptions) {
            if (s.sender == event.source) {
                snd_seq_event copy = event;
                copy.dest = s.dest;
                deliver(copy, data);
            }
        }
    }

    // Queued for the destination as the kernel would: to a port that
    // accepts writes, of a client that reads and does not filter the type.
    void deliver(const snd_seq_event& event, const std::vector<unsigned char>& data) {
        Client* owner = client(event.dest.client);
        // Only clients opened here that read get events; clients the test plays have no model_fd.
        if (owner == nullptr || owner->model_fd < 0 || !owner->accepts_input) {
            return;
        }
        const auto dest_port = owner->ports.find(event.dest.port);
        if (dest_port == owner->ports.end() || (dest_port->second.capability & SNDRV_SEQ_PORT_CAP_WRITE) == 0) {
            return;
        }
        if ((owner->filter & SNDRV_SEQ_FILTER_USE_EVENT) != 0 &&
            (owner->event_filter[event.type / 8] & (1u << (event.type % 8))) == 0) {
            return;
        }
        // For example, a 30-byte SysEx needs (30 + 27) / 28 = 2 padding cells, making an 84-byte
        // record.
        std::vector<unsigned char> record(sizeof(snd_seq_event));
        std::memcpy(record.data(), &event, sizeof event);
        if (!data.empty()) {
            // The data follows, padded to whole records.
            const std::size_t cells = (data.size() + sizeof(snd_seq_event) - 1) / sizeof(snd_seq_event);
            record.resize(sizeof(snd_seq_event) * (1 + cells), 0);
            std::memcpy(record.data() + sizeof(snd_seq_event), data.data(), data.size());
        }
        // Records are queued rather than sent, so a request's events go out only after it
        // finishes.
        outbox[event.dest.client].push_back(std::move(record));
    }

    // Sends what the request queued, several records to a packet.
    void flush() {
        for (auto& [number, records] : outbox) {
            Client* owner = client(number);
            if (owner == nullptr || owner->model_fd < 0) {
                continue;
            }
            // Packets hold up to 64 × 28 = 1792 bytes. The events == 0 case lets one oversized
            // record go alone in its own packet.
            constexpr std::size_t packet_bytes = cells_per_packet * sizeof(snd_seq_event);
            std::size_t next = 0;
            while (next < records.size()) {
                std::vector<unsigned char> packet;
                std::size_t events = 0;
                while (next < records.size() && (events == 0 || packet.size() + records[next].size() <= packet_bytes)) {
                    packet.insert(packet.end(), records[next].begin(), records[next].end());
                    ++next;
                    ++events;
                }
                // Non-blocking so nothing waits under model_lock. On failure, every event in the
                // packet is counted lost.
                if (::send(owner->model_fd, packet.data(), packet.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0) {
                    owner->event_lost += static_cast<int>(events);
                    refuse("events for client " + std::to_string(number) + " that its full queue lost (" +
                           std::strerror(errno) + ")");
                }
            }
        }
        // Records for clients that had gone or had no descriptor are dropped here too.
        outbox.clear();
    }

    // Events a program wrote: the model delivers none.
    void check_writes(int number, Client& client) {
        if (client.model_fd < 0) {
            return;
        }
        // Drains the socket without blocking and discards what a program wrote.
        unsigned char discard[256];
        bool wrote = false;
        while (::recv(client.model_fd, discard, sizeof discard, MSG_DONTWAIT) > 0) {
            wrote = true;
        }
        if (wrote) {
            refuse("events written by client " + std::to_string(number) + ": the model delivers no program's events");
        }
    }

    int serve(int number, unsigned long request, void* arg);
};

namespace {

// The kernel's encoding of MIDI 1.0 bytes into sequencer events: the same
// event types and fields the card drivers produce.
bool encode_midi(const std::vector<std::uint8_t>& bytes, std::vector<snd_seq_event>& events,
                 std::vector<std::vector<unsigned char>>& data) {
    // On the first byte it cannot encode it returns false, leaving a partial result that send_midi
    // then discards. events and data stay parallel, and data entries are empty except for SysEx.
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t status = bytes[i];
        snd_seq_event event{};
        event.queue = SNDRV_SEQ_QUEUE_DIRECT;
        event.dest = {SNDRV_SEQ_ADDRESS_SUBSCRIBERS, 0};
        std::vector<unsigned char> payload;
        if (status == 0xF0) {
            // A SysEx runs through its F7 inclusive, so F0 7E 7F F7 becomes one 4-byte SysEx
            // event. Without an F7 the whole input fails.
            const auto end = std::find(bytes.begin() + static_cast<std::ptrdiff_t>(i), bytes.end(), 0xF7);
            if (end == bytes.end()) {
                return false;
            }
            payload.assign(bytes.begin() + static_cast<std::ptrdiff_t>(i), end + 1);
            event.type = SNDRV_SEQ_EVENT_SYSEX;
            event.flags = SNDRV_SEQ_EVENT_LENGTH_VARIABLE;
            event.data.ext.len = static_cast<unsigned>(payload.size());
            i += payload.size();
        } else if (status >= 0xF6) {
            // Of F6 to FF, only F7, F9 and FD have no event and fail.
            switch (status) {
                case 0xF6:
                    event.type = SNDRV_SEQ_EVENT_TUNE_REQUEST;
                    break;
                case 0xF8:
                    event.type = SNDRV_SEQ_EVENT_CLOCK;
                    break;
                case 0xFA:
                    event.type = SNDRV_SEQ_EVENT_START;
                    break;
                case 0xFB:
                    event.type = SNDRV_SEQ_EVENT_CONTINUE;
                    break;
                case 0xFC:
                    event.type = SNDRV_SEQ_EVENT_STOP;
                    break;
                case 0xFE:
                    event.type = SNDRV_SEQ_EVENT_SENSING;
                    break;
                case 0xFF:
                    event.type = SNDRV_SEQ_EVENT_RESET;
                    break;
                default:
                    return false;
            }
            ++i;
        } else if (status >= 0x80 && status < 0xF0) {
            // Program change and channel pressure take one data byte, the others two. Each data
            // byte must be below 0x80, so running status is refused.
            const std::size_t length = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 2 : 3;
            if (i + length > bytes.size() || bytes[i + 1] >= 0x80 || (length == 3 && bytes[i + 2] >= 0x80)) {
                return false;
            }
            const unsigned char channel = status & 0x0F;
            const unsigned char first = bytes[i + 1];
            const unsigned char second = length == 3 ? bytes[i + 2] : 0;
            switch (status & 0xF0) {
                case 0x80:
                case 0x90:
                case 0xA0:
                    event.type = (status & 0xF0) == 0x80   ? SNDRV_SEQ_EVENT_NOTEOFF
                                 : (status & 0xF0) == 0x90 ? SNDRV_SEQ_EVENT_NOTEON
                                                           : SNDRV_SEQ_EVENT_KEYPRESS;
                    event.data.note.channel = channel;
                    event.data.note.note = first;
                    event.data.note.velocity = second;
                    break;
                case 0xB0:
                    event.type = SNDRV_SEQ_EVENT_CONTROLLER;
                    event.data.control.channel = channel;
                    event.data.control.param = first;
                    event.data.control.value = second;
                    break;
                case 0xC0:
                case 0xD0:
                    event.type = (status & 0xF0) == 0xC0 ? SNDRV_SEQ_EVENT_PGMCHANGE : SNDRV_SEQ_EVENT_CHANPRESS;
                    event.data.control.channel = channel;
                    event.data.control.value = first;
                    break;
                default:
                    event.type = SNDRV_SEQ_EVENT_PITCHBEND;
                    event.data.control.channel = channel;
                    // A 14-bit value, low 7 bits first, centred on zero: E0 00 40 gives 8192 -
                    // 8192 = 0, and E0 7F 7F gives 16383 - 8192 = 8191.
                    event.data.control.value = static_cast<int>(first | (second << 7)) - 8192;
                    break;
            }
            i += length;
        } else {
            return false;  // a data byte without status, or a system common message
        }
        events.push_back(event);
        data.push_back(std::move(payload));
    }
    return true;
}

std::string request_text(unsigned long request) {
    char text[64];
    // The request's type letter, number and argument size, used to name it in the unserved list.
    std::snprintf(text, sizeof text, "ioctl '%c' 0x%02x (size %u)", static_cast<char>(_IOC_TYPE(request)),
                  static_cast<unsigned>(_IOC_NR(request)), static_cast<unsigned>(_IOC_SIZE(request)));
    return text;
}

}  // namespace

// Returns 0 or a negative errno, which ioctl turns into errno. number is always a client that
// ioctl has just found.
int EmulatedAlsaSequencer::State::serve(int number, unsigned long request, void* arg) {
    Client& self = clients.at(number);
    switch (request) {
        case SNDRV_SEQ_IOCTL_PVERSION:
            *static_cast<int*>(arg) = SNDRV_SEQ_VERSION;
            return 0;
        case SNDRV_SEQ_IOCTL_CLIENT_ID:
            *static_cast<int*>(arg) = number;
            return 0;
        case SNDRV_SEQ_IOCTL_SYSTEM_INFO: {
            auto& info = *static_cast<snd_seq_system_info*>(arg);
            info.queues = max_queues;
            info.clients = max_clients;
            info.ports = max_ports;
            info.channels = max_channels;
            info.cur_clients = static_cast<int>(clients.size());
            info.cur_queues = 0;
            return 0;
        }
        case SNDRV_SEQ_IOCTL_RUNNING_MODE: {
            const auto& info = *static_cast<const snd_seq_running_info*>(arg);
            if (client(info.client) == nullptr) {
                return -ENOENT;
            }
            // Only native little-endian clients whose records use a long-sized CPU mode pass.
            if (info.big_endian != 0 || info.cpu_mode > sizeof(long)) {
                return -EINVAL;
            }
            if (info.cpu_mode < sizeof(long)) {
                refuse("a client of 32-bit records: the model has no conversion");
                return -EINVAL;
            }
            return 0;
        }
        case SNDRV_SEQ_IOCTL_GET_CLIENT_INFO: {
            auto& info = *static_cast<snd_seq_client_info*>(arg);
            const Client* asked = client(info.client);
            if (asked == nullptr) {
                return -ENOENT;
            }
            fill_client_info(info, info.client, *asked);
            return 0;
        }
        case SNDRV_SEQ_IOCTL_SET_CLIENT_INFO: {
            const auto& info = *static_cast<const snd_seq_client_info*>(arg);
            // A client may change only its own info, and never its type.
            if (info.client != number) {
                return -EPERM;
            }
            if (info.type != self.type) {
                return -EINVAL;
            }
            if (info.midi_version != 0) {
                refuse("a client speaking UMP: the model has MIDI 1.0 events only");
                return -EINVAL;
            }
            if (info.name[0] != '\0') {
                self.name.assign(info.name, strnlen(info.name, sizeof info.name));
            }
            self.filter = info.filter;
            std::memcpy(self.event_filter.data(), info.event_filter, sizeof info.event_filter);
            return 0;
        }
        case SNDRV_SEQ_IOCTL_QUERY_NEXT_CLIENT: {
            auto& info = *static_cast<snd_seq_client_info*>(arg);
            // Returns the first client numbered above info.client. -1 or anything lower starts
            // from the lowest client.
            const auto next = clients.upper_bound(std::max(info.client, -1));
            if (next == clients.end()) {
                return -ENOENT;
            }
            fill_client_info(info, next->first, next->second);
            return 0;
        }
        case SNDRV_SEQ_IOCTL_CREATE_PORT: {
            auto& info = *static_cast<snd_seq_port_info*>(arg);
            if (info.addr.client != number) {
                return -EPERM;
            }
            // A user request may not carry a kernel-side pointer.
            if (info.kernel != nullptr) {
                return -EINVAL;
            }
            std::optional<int> given;
            if ((info.flags & SNDRV_SEQ_PORT_FLG_GIVEN_PORT) != 0) {
                // An explicit port must be below SNDRV_SEQ_ADDRESS_UNKNOWN.
                if (info.addr.port >= SNDRV_SEQ_ADDRESS_UNKNOWN) {
                    return -EINVAL;
                }
                given = info.addr.port;
            }
            snd_seq_addr created{};
            const int result = create_port(number, given, &info, &created);
            if (result == 0) {
                info.addr = created;
            }
            return result;
        }
        case SNDRV_SEQ_IOCTL_DELETE_PORT: {
            const auto& info = *static_cast<const snd_seq_port_info*>(arg);
            if (info.addr.client != number) {
                return -EPERM;
            }
            return delete_port(info.addr);
        }
        case SNDRV_SEQ_IOCTL_GET_PORT_INFO: {
            auto& info = *static_cast<snd_seq_port_info*>(arg);
            if (client(info.addr.client) == nullptr) {
                return -ENXIO;
            }
            const Port* asked = port(info.addr);
            if (asked == nullptr) {
                return -ENOENT;
            }
            fill_port_info(info, info.addr, *asked);
            return 0;
        }
        case SNDRV_SEQ_IOCTL_SET_PORT_INFO: {
            const auto& info = *static_cast<const snd_seq_port_info*>(arg);
            if (info.addr.client != number) {
                return -EPERM;
            }
            // The kernel takes a port that is not there without complaint.
            if (Port* changed = port(info.addr)) {
                set_port_info(*changed, info);
                announce(SNDRV_SEQ_EVENT_PORT_CHANGE, info.addr);
            }
            return 0;
        }
        case SNDRV_SEQ_IOCTL_QUERY_NEXT_PORT: {
            auto& info = *static_cast<snd_seq_port_info*>(arg);
            const Client* owner = client(info.addr.client);
            if (owner == nullptr) {
                return -ENXIO;
            }
            // The port number is a byte: after -1 (255) comes 0.
            const unsigned char from = static_cast<unsigned char>(info.addr.port + 1);
            // Asked from port 3, this returns the first port numbered 4 or above.
            const auto next = owner->ports.lower_bound(from);
            if (next == owner->ports.end()) {
                return -ENOENT;
            }
            fill_port_info(info, {info.addr.client, static_cast<unsigned char>(next->first)}, next->second);
            return 0;
        }
        case SNDRV_SEQ_IOCTL_SUBSCRIBE_PORT:
            return subscribe(number, *static_cast<const snd_seq_port_subscribe*>(arg));
        case SNDRV_SEQ_IOCTL_UNSUBSCRIBE_PORT:
            return unsubscribe(number, *static_cast<const snd_seq_port_subscribe*>(arg));
        default:
            refuse(request_text(request) + " from client " + std::to_string(number));
            return -ENOTTY;
    }
}

// Creates client 0 with its timer and announce ports without announcing them. The one-at-a-time
// check and the publishing of current happen under the lock.
EmulatedAlsaSequencer::EmulatedAlsaSequencer() : state_(std::make_unique<State>()) {
    std::lock_guard lock(model_lock);
    if (current != nullptr) {
        throw std::logic_error("one emulated ALSA sequencer at a time");
    }
    Client& system = state_->clients[SNDRV_SEQ_CLIENT_SYSTEM];
    system.type = kernel_client;
    system.name = "System";
    system.ports[SNDRV_SEQ_PORT_SYSTEM_TIMER] =
        Port{"Timer", SNDRV_SEQ_PORT_CAP_WRITE | SNDRV_SEQ_PORT_CAP_READ | SNDRV_SEQ_PORT_CAP_SUBS_READ, 0, 0, 0, 0, 0};
    system.ports[SNDRV_SEQ_PORT_SYSTEM_ANNOUNCE] =
        Port{"Announce", SNDRV_SEQ_PORT_CAP_READ | SNDRV_SEQ_PORT_CAP_SUBS_READ, 0, 0, 0, 0, 0};
    current = state_.get();
}

// Closes only the model's ends and clears their flags. Later calls on a program's end find current
// null and fail with EBADF.
EmulatedAlsaSequencer::~EmulatedAlsaSequencer() {
    std::lock_guard lock(model_lock);
    for (auto& [number, client] : state_->clients) {
        if (client.fd >= 0) {
            served_fds[static_cast<std::size_t>(client.fd)].store(false);
            ::close(client.model_fd);
        }
    }
    current = nullptr;
}

// A negative card leaves number empty and throws.
int EmulatedAlsaSequencer::add_card_client(int card, const std::string& name) {
    std::lock_guard lock(model_lock);
    const int first = global_clients + card * clients_per_card;
    std::optional<int> number;
    if (card >= 0 && first < dynamic_clients_begin) {
        number = state_->lowest_free_client(first, first + clients_per_card);
    } else if (card >= 0) {
        number = state_->lowest_free_client(dynamic_clients_begin, max_clients);
    }
    if (!number) {
        throw std::logic_error("no client number left for card " + std::to_string(card));
    }
    state_->create_client(*number, kernel_client, name, card);
    state_->flush();
    return *number;
}

void EmulatedAlsaSequencer::add_kernel_client(int number, const std::string& name) {
    std::lock_guard lock(model_lock);
    // Only numbers 1 to 15 that are not yet taken are accepted.
    if (number <= SNDRV_SEQ_CLIENT_SYSTEM || number >= global_clients || state_->clients.contains(number)) {
        throw std::logic_error("client " + std::to_string(number) + " is no free kernel client number");
    }
    state_->create_client(number, kernel_client, name, -1);
    state_->flush();
}

int EmulatedAlsaSequencer::add_program_client(const std::string& name) {
    std::lock_guard lock(model_lock);
    const std::optional<int> number = state_->lowest_free_client(dynamic_clients_begin, max_clients);
    if (!number) {
        throw std::logic_error("no client number left");
    }
    state_->create_client(*number, user_client, name, -1);
    state_->flush();
    return *number;
}

void EmulatedAlsaSequencer::remove_client(int client) {
    std::lock_guard lock(model_lock);
    const Client* found = state_->client(client);
    // Clients opened through open_client belong to programs; the test cannot remove or change them
    // here.
    if (found == nullptr || client == SNDRV_SEQ_CLIENT_SYSTEM || found->fd >= 0) {
        throw std::logic_error("client " + std::to_string(client) + " is not one the test plays");
    }
    state_->delete_client(client);
    state_->flush();
}

SeqAddress EmulatedAlsaSequencer::add_port(int client, const std::string& name, unsigned capability, unsigned type) {
    std::lock_guard lock(model_lock);
    const Client* owner = state_->client(client);
    if (owner == nullptr || client == SNDRV_SEQ_CLIENT_SYSTEM || owner->fd >= 0) {
        throw std::logic_error("client " + std::to_string(client) + " is not one the test plays");
    }
    snd_seq_port_info info{};
    name.copy(info.name, sizeof info.name - 1);
    info.capability = capability;
    info.type = type;
    info.midi_channels = 16;
    snd_seq_addr created{};
    if (state_->create_port(client, std::nullopt, &info, &created) != 0) {
        throw std::logic_error("client " + std::to_string(client) + " has no room for a port");
    }
    state_->flush();
    return {created.client, created.port};
}

void EmulatedAlsaSequencer::remove_port(SeqAddress port) {
    std::lock_guard lock(model_lock);
    const Client* owner = state_->client(port.client);
    if (owner == nullptr || port.client == SNDRV_SEQ_CLIENT_SYSTEM || owner->fd >= 0 ||
        state_->delete_port({static_cast<unsigned char>(port.client), static_cast<unsigned char>(port.port)}) != 0) {
        throw std::logic_error("no port " + std::to_string(port.client) + ":" + std::to_string(port.port) +
                               " of a client the test plays");
    }
    state_->flush();
}

// The port keeps its settings and name but takes the lowest free number. With ports 0 and 2,
// remaking 2 returns 1. Connections to it end with the old port.
SeqAddress EmulatedAlsaSequencer::remake_port(SeqAddress port) {
    std::lock_guard lock(model_lock);
    const snd_seq_addr address{static_cast<unsigned char>(port.client), static_cast<unsigned char>(port.port)};
    const Client* owner = state_->client(port.client);
    const Port* old = state_->port(address);
    if (owner == nullptr || port.client == SNDRV_SEQ_CLIENT_SYSTEM || owner->fd >= 0 || old == nullptr) {
        throw std::logic_error("no port " + address_text(address) + " of a client the test plays");
    }
    snd_seq_port_info info{};
    state_->fill_port_info(info, address, *old);
    state_->delete_port(address);
    snd_seq_addr created{};
    state_->create_port(port.client, std::nullopt, &info, &created);
    state_->flush();
    return {created.client, created.port};
}

namespace {

snd_seq_port_subscribe subscription_request(SeqAddress sender, SeqAddress dest, bool exclusive) {
    snd_seq_port_subscribe request{};
    request.sender = {static_cast<unsigned char>(sender.client), static_cast<unsigned char>(sender.port)};
    request.dest = {static_cast<unsigned char>(dest.client), static_cast<unsigned char>(dest.port)};
    request.flags = exclusive ? SNDRV_SEQ_PORT_SUBS_EXCLUSIVE : 0;
    return request;
}

}  // namespace

// The destination's client acts as connector. The destination needs no write permission, the
// sender must be readable and subscribable, and the destination gets no acknowledgement.
int EmulatedAlsaSequencer::subscribe(SeqAddress sender, SeqAddress dest, bool exclusive) {
    std::lock_guard lock(model_lock);
    const int result = state_->subscribe(dest.client, subscription_request(sender, dest, exclusive));
    state_->flush();
    return result;
}

int EmulatedAlsaSequencer::unsubscribe(SeqAddress sender, SeqAddress dest) {
    std::lock_guard lock(model_lock);
    const int result = state_->unsubscribe(dest.client, subscription_request(sender, dest, false));
    state_->flush();
    return result;
}

// Encoding happens in full before anything is sent, so bad bytes deliver none of the events.
void EmulatedAlsaSequencer::send_midi(SeqAddress from, const std::vector<std::uint8_t>& bytes) {
    std::lock_guard lock(model_lock);
    const snd_seq_addr source{static_cast<unsigned char>(from.client), static_cast<unsigned char>(from.port)};
    if (state_->port(source) == nullptr) {
        throw std::logic_error("no port " + address_text(source) + " to send from");
    }
    std::vector<snd_seq_event> events;
    std::vector<std::vector<unsigned char>> data;
    if (!encode_midi(bytes, events, data)) {
        state_->refuse("MIDI bytes the model cannot turn into events, from " + address_text(source));
        return;
    }
    // Each event's data travels with it, and every subscriber of the port gets every event in byte
    // order.
    for (std::size_t i = 0; i < events.size(); ++i) {
        events[i].source = source;
        state_->to_subscribers(events[i], data[i]);
    }
    state_->flush();
}

std::vector<SeqClientView> EmulatedAlsaSequencer::clients() const {
    std::lock_guard lock(model_lock);
    std::vector<SeqClientView> views;
    for (const auto& [number, client] : state_->clients) {
        SeqClientView view;
        view.number = number;
        view.name = client.name;
        view.opened_here = client.fd >= 0;
        for (const auto& [port, info] : client.ports) {
            view.ports.push_back({port, info.name, info.capability, info.type});
        }
        views.push_back(std::move(view));
    }
    return views;
}

std::vector<SeqSubscription> EmulatedAlsaSequencer::subscriptions() const {
    std::lock_guard lock(model_lock);
    std::vector<SeqSubscription> views;
    for (const Subscription& s : state_->subscriptions) {
        views.push_back({{s.sender.client, s.sender.port},
                         {s.dest.client, s.dest.port},
                         (s.flags & SNDRV_SEQ_PORT_SUBS_EXCLUSIVE) != 0});
    }
    return views;
}

std::vector<std::string> EmulatedAlsaSequencer::unserved() const {
    std::lock_guard lock(model_lock);
    // Pending writes are checked first, so writes since the last request also count.
    for (auto& [number, client] : state_->clients) {
        state_->check_writes(number, client);
    }
    return state_->unserved;
}

namespace sequencer_device {

bool present() {
    std::lock_guard lock(model_lock);
    return current != nullptr;
}

int open_client(int flags) {
    std::lock_guard lock(model_lock);
    if (current == nullptr) {
        errno = ENOENT;
        return -1;
    }
    const std::optional<int> number = current->lowest_free_client(dynamic_clients_begin, max_clients);
    if (!number) {
        errno = ENOMEM;
        return -1;
    }
    int ends[2];
    // SOCK_SEQPACKET keeps the packet boundaries that flush sends, so each read returns one whole
    // packet.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) < 0) {
        return -1;
    }
    // The model's end never blocks; the program's end is as it asked.
    const bool usable = ends[0] < max_descriptor && ((flags & O_NONBLOCK) != 0 || ::fcntl(ends[0], F_SETFL, 0) == 0) &&
                        ((flags & O_CLOEXEC) != 0 || ::fcntl(ends[0], F_SETFD, 0) == 0);
    if (!usable) {
        ::close(ends[0]);
        ::close(ends[1]);
        errno = EMFILE;
        return -1;
    }
    const int access = flags & O_ACCMODE;
    Client& client = current->create_client(*number, user_client, "Client-" + std::to_string(*number), -1);
    client.fd = ends[0];
    client.model_fd = ends[1];
    // Clients opened write-only get no events.
    client.accepts_input = access == O_RDONLY || access == O_RDWR;
    // The flag is set only after the client is fully made, so serves sees no half-made client.
    served_fds[static_cast<std::size_t>(ends[0])].store(true);
    current->flush();
    return ends[0];
}

// Lock-free, so the preload can check any descriptor cheaply without taking model_lock.
bool serves(int fd) { return fd >= 0 && fd < max_descriptor && served_fds[static_cast<std::size_t>(fd)].load(); }

int ioctl(int fd, unsigned long request, void* arg) {
    std::lock_guard lock(model_lock);
    if (current == nullptr || !serves(fd)) {
        errno = EBADF;
        return -1;
    }
    const auto owner = std::find_if(current->clients.begin(), current->clients.end(),
                                    [&](const auto& entry) { return entry.second.fd == fd; });
    if (owner == current->clients.end()) {
        errno = EBADF;
        return -1;
    }
    const int number = owner->first;
    // Writes the program made before this request are recorded first.
    current->check_writes(number, owner->second);
    const int result = current->serve(number, request, arg);
    current->flush();
    if (result < 0) {
        errno = -result;
        return -1;
    }
    return result;
}

int close(int fd, int (*close_fd)(int)) {
    {
        std::lock_guard lock(model_lock);
        if (current != nullptr) {
            const auto owner = std::find_if(current->clients.begin(), current->clients.end(),
                                            [&](const auto& entry) { return entry.second.fd == fd; });
            if (owner != current->clients.end()) {
                const int number = owner->first;
                const int model_fd = owner->second.model_fd;
                current->check_writes(number, owner->second);
                // Deleting the client takes its ports and connections with it, and the resulting
                // notices reach other clients before the model's end closes.
                current->delete_client(number);
                current->flush();
                ::close(model_fd);
            }
        }
        if (serves(fd)) {
            served_fds[static_cast<std::size_t>(fd)].store(false);
        }
    }
    // The real close runs after model_lock is released.
    return close_fd(fd);
}

}  // namespace sequencer_device

}  // namespace tessera::test_support
