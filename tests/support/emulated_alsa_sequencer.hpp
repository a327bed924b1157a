#pragma once
// An ALSA sequencer emulated in user space, so that alsa-lib and the MIDI
// layer over it run for real on a machine without /dev/snd/seq. The library
// that holds it is also a preload (first in LD_PRELOAD; ALSA_SEQUENCER in
// tessera_add_test arranges it): while an EmulatedAlsaSequencer lives, every
// open of /dev/snd/seq becomes a client of it, backed by one end of a
// SOCK_SEQPACKET pair, so poll and read work natively, and the sequencer's
// ioctls are served from the model as the kernel serves them: the system
// client's announcements, user clients numbered from 128 lowest free first,
// kernel clients of sound cards, ports numbered lowest free first,
// subscriptions that deliver events with both addresses filled in, and
// exclusive connections. A request it does not serve fails: the request
// returns an error and unserved() names it, for the test to fail on.
//
// The test acts as every other client: sound cards' kernel clients and other
// programs, their ports, their subscriptions and the MIDI they send. All of
// it is thread-safe; one lock guards the model.

#include <compare>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tessera::test_support {

// Port capability and type bits, as the kernel's sequencer header numbers them.
namespace seq_port {
inline constexpr unsigned read = 1u << 0;
inline constexpr unsigned write = 1u << 1;
inline constexpr unsigned duplex = 1u << 4;
inline constexpr unsigned subs_read = 1u << 5;
inline constexpr unsigned subs_write = 1u << 6;
inline constexpr unsigned no_export = 1u << 7;

inline constexpr unsigned midi_generic = 1u << 1;
inline constexpr unsigned hardware = 1u << 16;
inline constexpr unsigned software = 1u << 17;
inline constexpr unsigned port = 1u << 19;
inline constexpr unsigned application = 1u << 20;

// A card's MIDI port as the kernel's rawmidi client offers it.
inline constexpr unsigned card_capability = read | write | subs_read | subs_write | duplex;
inline constexpr unsigned card_type = midi_generic | hardware | port;
// A program's MIDI output.
inline constexpr unsigned program_capability = read | subs_read;
inline constexpr unsigned program_type = midi_generic | software | application;
}  // namespace seq_port

struct SeqAddress {
    int client = 0;
    int port = 0;
    friend auto operator<=>(const SeqAddress&, const SeqAddress&) = default;
};

struct SeqPortView {
    int port = 0;
    std::string name;
    unsigned capability = 0;
    unsigned type = 0;
};

struct SeqClientView {
    int number = 0;
    std::string name;
    bool opened_here = false;  // opened through /dev/snd/seq by this process
    std::vector<SeqPortView> ports;
};

struct SeqSubscription {
    SeqAddress sender;
    SeqAddress dest;
    bool exclusive = false;
    friend bool operator==(const SeqSubscription&, const SeqSubscription&) = default;
};

class EmulatedAlsaSequencer {
public:
    // The system client 0 with its "Timer" and "Announce" ports. One
    // sequencer at a time: a second one throws std::logic_error.
    EmulatedAlsaSequencer();
    // Clients still open through /dev/snd/seq lose their sequencer: their
    // descriptors read end of file.
    ~EmulatedAlsaSequencer();
    EmulatedAlsaSequencer(const EmulatedAlsaSequencer&) = delete;
    EmulatedAlsaSequencer& operator=(const EmulatedAlsaSequencer&) = delete;

    // A sound card's kernel client: the first free of the card's four
    // numbers from 16 + 4 * card, as the kernel numbers them.
    int add_card_client(int card, const std::string& name);
    // A kernel client of no card, at a number below 16 (Midi Through is 14).
    void add_kernel_client(int number, const std::string& name);
    // Another program's client: the lowest free number from 128.
    int add_program_client(const std::string& name);
    // Deletes every port, then the client, announcing it as the kernel does.
    void remove_client(int client);

    // A port of a client the test plays, at the lowest free number.
    SeqAddress add_port(int client, const std::string& name, unsigned capability, unsigned type);
    void remove_port(SeqAddress port);
    // Deletes the port and makes it anew with the same name and bits, both in
    // one step, as a driver does when its device resets: the new port takes
    // the freed number, and a reader gets both announcements in one read.
    SeqAddress remake_port(SeqAddress port);

    // As the client of `dest` asks them: 0, or the kernel's negative errno
    // (-EBUSY when either end is held exclusively).
    int subscribe(SeqAddress sender, SeqAddress dest, bool exclusive);
    int unsubscribe(SeqAddress sender, SeqAddress dest);

    // MIDI 1.0 messages, each with its own status byte, sent from a port to
    // its subscribers as a card's driver turns them into events; several
    // messages reach a reader in one read.
    void send_midi(SeqAddress from, const std::vector<std::uint8_t>& bytes);

    std::vector<SeqClientView> clients() const;
    // In the order they were made.
    std::vector<SeqSubscription> subscriptions() const;
    // Every request the model did not serve, in the words it was refused with.
    std::vector<std::string> unserved() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace tessera::test_support
