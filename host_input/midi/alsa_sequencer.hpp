#pragma once
// What the ALSA layer's sequencer client, observer and inputs share: owners
// of the library's handles, opening a sequencer, and waiting on one beside a
// wake pipe. Internal to the layer; the provider sees only midi_port_layer.hpp.

#include <alsa/asoundlib.h>
#include <poll.h>

#include <memory>
#include <mutex>
#include <vector>

#include "host_input/linux/wake_pipe.hpp"
#include "host_input/midi/midi_port_layer.hpp"

namespace orvane::host_input::midi_detail {

struct SeqClose {
    void operator()(snd_seq_t* seq) const { snd_seq_close(seq); }
};
using SeqHandle = std::unique_ptr<snd_seq_t, SeqClose>;

struct PortInfoFree {
    void operator()(snd_seq_port_info_t* info) const { snd_seq_port_info_free(info); }
};
using PortInfo = std::unique_ptr<snd_seq_port_info_t, PortInfoFree>;

struct ClientInfoFree {
    void operator()(snd_seq_client_info_t* info) const { snd_seq_client_info_free(info); }
};
using ClientInfo = std::unique_ptr<snd_seq_client_info_t, ClientInfoFree>;

// Throw std::bad_alloc when the library cannot allocate.
PortInfo new_port_info();
ClientInfo new_client_info();

// A non-blocking client of the "default" sequencer under that name; null
// when none opens.
SeqHandle open_sequencer(int streams, const char* client_name);

// The sequencer's poll descriptors for reading, then the wake pipe last.
std::vector<pollfd> poll_set(snd_seq_t* seq, const detail::WakePipe& wake);

enum class PollResult { readable, woken, failed };
PollResult wait_readable(std::vector<pollfd>& fds);

// The provider's own client, on which its observer runs.
class AlsaSequencerClient final : public MidiSequencerClient {
public:
    explicit AlsaSequencerClient(SeqHandle handle) : handle_(std::move(handle)) {}

    bool hide_own_ports() override;

    snd_seq_t* handle() const { return handle_.get(); }

    // Guards every use of the handle: the worker's queries and the observer
    // thread's reads. Never held while a callback runs.
    std::mutex mutex;

private:
    SeqHandle handle_;
};

// Throws std::runtime_error when the observer cannot start.
std::unique_ptr<MidiObserver> observe_alsa_topology(AlsaSequencerClient& client, MidiObserverSettings settings);
std::unique_ptr<MidiInput> make_alsa_midi_input(MidiInputSettings settings);

}  // namespace orvane::host_input::midi_detail
