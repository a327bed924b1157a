/*
 * Implements the fake port layer: the test edits a shared port list and an open-result table under
 * one mutex, and the Observer and Input objects the layer hands out read that state and register
 * themselves in it. add_port and remove_port copy what changed while holding the mutex, then call
 * the observer's callbacks after releasing it, while send and fail deliver to the inputs
 * registered at an address. The second mutex, delivery_, is held around each of these deliveries
 * and also by the Observer's destructor and by close_port, so neither can finish going away while
 * such a callback is running. Tests read back the recorded client name, the local port names and
 * the count of open inputs.
 */
#include "tests/support/fake_midi_port_layer.hpp"

#include <algorithm>

namespace tessera::test_support {

using orvane::host_input::midi_api_alsa_sequencer;
using orvane::host_input::midi_transport_hardware;
using orvane::host_input::MidiInput;
using orvane::host_input::MidiInputSettings;
using orvane::host_input::MidiMessage;
using orvane::host_input::MidiObserver;
using orvane::host_input::MidiObserverSettings;
using orvane::host_input::MidiPort;
using orvane::host_input::MidiSequencerClient;

// Only the address and the names vary; api and transport are always the ALSA sequencer and
// hardware.
MidiPort midi_port(std::uint64_t client, std::uint64_t port, std::string device, std::string name) {
    MidiPort p;
    p.api = midi_api_alsa_sequencer;
    p.client = client;
    p.port = port;
    p.transport = midi_transport_hardware;
    p.device_name = std::move(device);
    p.port_name = std::move(name);
    return p;
}

namespace {

// The client's only behaviour is to report the hides_ports flag of the FakeSequencer it was made
// from.
class FakeClient final : public MidiSequencerClient {
public:
    explicit FakeClient(bool hides) : hides_(hides) {}
    bool hide_own_ports() override { return hides_; }

private:
    bool hides_;
};

}  // namespace

// Ports already present are reported through port_added from a copy taken under the mutex, so the
// callbacks run unlocked; only afterwards does the observer register itself, and until then
// add_port and remove_port call nobody.
class FakeMidiPortLayer::Observer final : public MidiObserver {
public:
    Observer(FakeMidiPortLayer& layer, MidiObserverSettings settings) : layer_(layer), settings_(std::move(settings)) {
        std::vector<MidiPort> present;
        {
            std::lock_guard lock(layer_.mutex_);
            present = layer_.ports_;
        }
        for (const MidiPort& port : present) {
            settings_.port_added(port);
        }
        std::lock_guard lock(layer_.mutex_);
        layer_.observer_ = this;
    }

    // Taking delivery_ first waits out any port_added or port_removed in progress, and the order
    // delivery_ then mutex_ is the same as in add_port and remove_port.
    ~Observer() override {
        std::lock_guard delivery(layer_.delivery_);
        std::lock_guard lock(layer_.mutex_);
        layer_.observer_ = nullptr;
    }

    int current_api() const override { return layer_.sequencer_.api; }

    std::vector<MidiPort> input_ports() const override {
        std::lock_guard lock(layer_.mutex_);
        // The staged action runs at most once, because exchange clears it first; it runs with the
        // mutex held, so it must not call a layer method that locks the mutex again.
        if (auto action = std::exchange(layer_.during_listing_, nullptr)) {
            action();
        }
        return layer_.ports_;
    }

    const MidiObserverSettings& settings() const { return settings_; }

private:
    FakeMidiPortLayer& layer_;
    MidiObserverSettings settings_;
};

class FakeMidiPortLayer::Input final : public MidiInput {
public:
    Input(FakeMidiPortLayer& layer, MidiInputSettings settings) : layer_(layer), settings_(std::move(settings)) {}
    ~Input() override { close_port(); }

    // The local name is recorded even when the open is refused. An address with no set result
    // opens; refused returns false; stays_closed returns true but neither stores the address nor
    // registers the input, so send and fail never reach it.
    bool open_port(const MidiPort& port, std::string_view local_name) override {
        std::lock_guard lock(layer_.mutex_);
        layer_.local_port_names_.emplace_back(local_name);
        const auto result = layer_.open_results_.find({port.client, port.port});
        const OpenResult outcome = result == layer_.open_results_.end() ? OpenResult::opens : result->second;
        if (outcome == OpenResult::refused) {
            return false;
        }
        if (outcome == OpenResult::opens) {
            address_ = {port.client, port.port};
            open_ = true;
            layer_.inputs_.insert(this);
        }
        return true;
    }

    bool is_port_open() const override {
        std::lock_guard lock(layer_.mutex_);
        return open_;
    }

    // Taking delivery_ first makes a close wait for a send or fail in progress; closing an input
    // that never opened, or closing it twice, erases nothing. The destructor also comes through
    // here.
    void close_port() override {
        std::lock_guard delivery(layer_.delivery_);
        std::lock_guard lock(layer_.mutex_);
        open_ = false;
        layer_.inputs_.erase(this);
    }

    std::pair<std::uint64_t, std::uint64_t> address() const { return address_; }
    const MidiInputSettings& settings() const { return settings_; }

private:
    FakeMidiPortLayer& layer_;
    MidiInputSettings settings_;
    std::pair<std::uint64_t, std::uint64_t> address_;
    bool open_ = false;  // layer mutex
};

// The requested name is recorded even when the sequencer is set not to open, in which case the
// caller gets nullptr.
std::unique_ptr<MidiSequencerClient> FakeMidiPortLayer::open_client(const std::string& name) {
    std::lock_guard lock(mutex_);
    client_name_ = name;
    if (!sequencer_.opens) {
        return nullptr;
    }
    return std::make_unique<FakeClient>(sequencer_.hides_ports);
}

std::unique_ptr<MidiObserver> FakeMidiPortLayer::observe(MidiSequencerClient&, MidiObserverSettings settings) {
    return std::make_unique<Observer>(*this, std::move(settings));
}

std::unique_ptr<MidiInput> FakeMidiPortLayer::make_input(int, MidiInputSettings settings) {
    return std::make_unique<Input>(*this, std::move(settings));
}

// delivery_ is held for the whole call, so the observer cannot be destroyed during port_added; the
// mutex is released first, so the callback may call back into the layer, for example input_ports.
void FakeMidiPortLayer::add_port(const MidiPort& port) {
    std::lock_guard delivery(delivery_);
    Observer* observer = nullptr;
    {
        std::lock_guard lock(mutex_);
        ports_.push_back(port);
        observer = observer_;
    }
    if (observer != nullptr) {
        observer->settings().port_added(port);
    }
}

// stable_partition keeps non-matching ports in order at the front and moves every match,
// duplicates included, to the tail, which is copied and erased; example: ports (1,0),(2,0),(1,0)
// with (1,0) removed leave (2,0) and give two port_removed calls, and an absent address gives
// none.
void FakeMidiPortLayer::remove_port(std::uint64_t client, std::uint64_t port) {
    std::lock_guard delivery(delivery_);
    Observer* observer = nullptr;
    std::vector<MidiPort> removed;
    {
        std::lock_guard lock(mutex_);
        const auto gone = std::stable_partition(
            ports_.begin(), ports_.end(), [&](const MidiPort& p) { return p.client != client || p.port != port; });
        removed.assign(gone, ports_.end());
        ports_.erase(gone, ports_.end());
        observer = observer_;
    }
    if (observer != nullptr) {
        for (const MidiPort& p : removed) {
            observer->settings().port_removed(p);
        }
    }
}

// With no callback, an observer sees this change only through its next input_ports.
void FakeMidiPortLayer::set_ports_silently(std::vector<MidiPort> ports) {
    std::lock_guard lock(mutex_);
    ports_ = std::move(ports);
}

void FakeMidiPortLayer::during_next_listing(std::function<void()> action) {
    std::lock_guard lock(mutex_);
    during_listing_ = std::move(action);
}

void FakeMidiPortLayer::set_open_result(std::uint64_t client, std::uint64_t port, OpenResult result) {
    std::lock_guard lock(mutex_);
    open_results_[{client, port}] = result;
}

// Only inputs that opened are in the set, so refused and stays_closed inputs never match; the
// address compared is the one stored at open.
std::vector<FakeMidiPortLayer::Input*> FakeMidiPortLayer::inputs_on(std::uint64_t client, std::uint64_t port) const {
    std::lock_guard lock(mutex_);
    std::vector<Input*> found;
    for (Input* input : inputs_) {
        if (input->address() == std::pair{client, port}) {
            found.push_back(input);
        }
    }
    return found;
}

// delivery_ is held while inputs_on takes the mutex, in the usual order, and the callbacks then
// run with the mutex released; each target gets its own copy of the bytes with 0 as MidiMessage's
// second member, and the result is 0 when nothing is open there.
int FakeMidiPortLayer::send(std::uint64_t client, std::uint64_t port, std::vector<std::uint8_t> bytes) {
    std::lock_guard delivery(delivery_);
    const std::vector<Input*> targets = inputs_on(client, port);
    for (Input* input : targets) {
        input->settings().on_message(MidiMessage{bytes, 0});
    }
    return static_cast<int>(targets.size());
}

// Works like send, delivering the fixed text "input failed" to on_error instead of a message.
int FakeMidiPortLayer::fail(std::uint64_t client, std::uint64_t port) {
    std::lock_guard delivery(delivery_);
    const std::vector<Input*> targets = inputs_on(client, port);
    for (Input* input : targets) {
        input->settings().on_error("input failed");
    }
    return static_cast<int>(targets.size());
}

// Counts inputs opened at this address and not yet closed.
int FakeMidiPortLayer::open_inputs(std::uint64_t client, std::uint64_t port) const {
    return static_cast<int>(inputs_on(client, port).size());
}

std::vector<std::string> FakeMidiPortLayer::local_port_names() const {
    std::lock_guard lock(mutex_);
    return local_port_names_;
}

std::string FakeMidiPortLayer::client_name() const {
    std::lock_guard lock(mutex_);
    return client_name_;
}

bool FakeMidiPortLayer::observer_alive() const {
    std::lock_guard lock(mutex_);
    return observer_ != nullptr;
}

// Default-constructed settings when no observer is registered.
MidiObserverSettings FakeMidiPortLayer::observer_settings() const {
    std::lock_guard lock(mutex_);
    return observer_ != nullptr ? observer_->settings() : MidiObserverSettings{};
}

}  // namespace tessera::test_support
