// The MIDI port layer over the ALSA sequencer: the provider's own client,
// and the layer that opens it and hands out observers and inputs. Runs on the
// provider's worker; the client's mutex is shared with the observer thread
// (see alsa_midi_observer.cpp).

#include <mutex>
#include <stdexcept>

#include "host_input/midi/alsa_sequencer.hpp"
#include "host_input/midi/midi_port_layer.hpp"

namespace orvane::host_input {

namespace midi_detail {

bool AlsaSequencerClient::hide_own_ports() {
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

}  // namespace midi_detail

namespace {

void quiet_alsa_errors(const char*, int, const char*, int, const char*, ...) {}

class AlsaMidiPortLayer final : public MidiPortLayer {
public:
    std::unique_ptr<MidiSequencerClient> open_client(const std::string& name) override {
        midi_detail::SeqHandle seq = midi_detail::open_sequencer(SND_SEQ_OPEN_DUPLEX, name.c_str());
        if (!seq) {
            return nullptr;
        }
        return std::make_unique<midi_detail::AlsaSequencerClient>(std::move(seq));
    }

    std::unique_ptr<MidiObserver> observe(MidiSequencerClient& client, MidiObserverSettings settings) override {
        auto* alsa_client = dynamic_cast<midi_detail::AlsaSequencerClient*>(&client);
        if (alsa_client == nullptr) {
            throw std::runtime_error("Cannot watch the MIDI topology");
        }
        return midi_detail::observe_alsa_topology(*alsa_client, std::move(settings));
    }

    std::unique_ptr<MidiInput> make_input(int, MidiInputSettings settings) override {
        return midi_detail::make_alsa_midi_input(std::move(settings));
    }
};

}  // namespace

std::shared_ptr<MidiPortLayer> alsa_midi_port_layer() {
    // The library would print its own failures on the service's standard
    // error; the provider reports them in its status instead.
    static std::once_flag quiet;
    std::call_once(quiet, [] { snd_lib_error_set_handler(quiet_alsa_errors); });
    return std::make_shared<AlsaMidiPortLayer>();
}

}  // namespace orvane::host_input
