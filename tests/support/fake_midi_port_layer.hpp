#pragma once
// A MIDI port layer without a sequencer: the test owns the port list, plays
// the observer thread by adding and removing ports, and plays an input thread
// by sending messages and errors to the inputs open on a port.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host_input/midi/midi_port_layer.hpp"

namespace tessera::test_support {

// A sequencer input port of client `client`, port `port`, with names only.
orvane::host_input::MidiPort midi_port(std::uint64_t client, std::uint64_t port, std::string device, std::string name);

// How the fake sequencer behaves at the provider's start-up.
struct FakeSequencer {
    bool opens = true;
    bool hides_ports = true;
    int api = orvane::host_input::midi_api_alsa_sequencer;
};

class FakeMidiPortLayer final : public orvane::host_input::MidiPortLayer {
public:
    using MidiPort = orvane::host_input::MidiPort;
    explicit FakeMidiPortLayer(FakeSequencer sequencer = {}) : sequencer_(sequencer) {}

    std::unique_ptr<orvane::host_input::MidiSequencerClient> open_client(const std::string& name) override;
    std::unique_ptr<orvane::host_input::MidiObserver> observe(
        orvane::host_input::MidiSequencerClient& client, orvane::host_input::MidiObserverSettings settings) override;
    std::unique_ptr<orvane::host_input::MidiInput> make_input(int api,
                                                              orvane::host_input::MidiInputSettings settings) override;

    // The topology, as the observer reports it.
    void add_port(const MidiPort& port);
    void remove_port(std::uint64_t client, std::uint64_t port);
    // Changes the inventory without telling the observer.
    void set_ports_silently(std::vector<MidiPort> ports);
    // Runs once, inside the next listing of the input ports.
    void during_next_listing(std::function<void()> action);

    // Opening a port at this address fails, or claims success but leaves it closed.
    enum class OpenResult { opens, refused, stays_closed };
    void set_open_result(std::uint64_t client, std::uint64_t port, OpenResult result);

    // Plays the input thread of every input open on that port; returns how many got it.
    int send(std::uint64_t client, std::uint64_t port, std::vector<std::uint8_t> bytes);
    int fail(std::uint64_t client, std::uint64_t port);

    int open_inputs(std::uint64_t client, std::uint64_t port) const;
    std::vector<std::string> local_port_names() const;
    std::string client_name() const;
    bool observer_alive() const;
    orvane::host_input::MidiObserverSettings observer_settings() const;

    class Input;
    class Observer;

private:
    friend class Input;
    friend class Observer;

    std::vector<Input*> inputs_on(std::uint64_t client, std::uint64_t port) const;

    FakeSequencer sequencer_;
    mutable std::mutex mutex_;  // everything below
    std::mutex delivery_;       // held while a callback runs, and while an input or observer goes away
    std::vector<MidiPort> ports_;
    std::function<void()> during_listing_;
    std::map<std::pair<std::uint64_t, std::uint64_t>, OpenResult> open_results_;
    std::set<Input*> inputs_;
    Observer* observer_ = nullptr;
    std::string client_name_;
    std::vector<std::string> local_port_names_;
};

}  // namespace tessera::test_support
