// Endpoints: opening a port as a router device, the message intake on the
// port's input thread, and closing. Threads and locks: see
// midi_input_provider.cpp.

#include <stdexcept>
#include <system_error>

#include "host_input/core/clock.hpp"
#include "host_input/core/input_router.hpp"
#include "host_input/core/midi_decoder.hpp"
#include "host_input/midi/midi_port_identity.hpp"
#include "host_input/midi/midi_provider_impl.hpp"

namespace orvane::host_input {

namespace {

constexpr char midi_backend[] = "midi1";
// Other sequencer clients see our inputs under this name.
constexpr char local_input_port_name[] = "libremidi input";

// This is how the router sees a port: keyed by its identity, named for display, and carrying the
// common MIDI element list.
DeviceDescriptor midi_port_descriptor(const std::string& identity, const MidiPort& port) {
    DeviceDescriptor descriptor;
    descriptor.backend = midi_backend;
    descriptor.key = identity;
    descriptor.name = midi_display_name(port);
    descriptor.kind = DeviceKind::midi;
    descriptor.elements = midi_element_list();
    return descriptor;
}

}  // namespace

MidiInputProvider::Impl::OpenEndpoint MidiInputProvider::Impl::open_port(const std::string& identity,
                                                                         const MidiPort& port,
                                                                         std::uint64_t generation) {
    // The device is registered before the input exists, so a message arriving as soon as the port
    // opens already has a token. Any throw below removes the device again before rethrowing.
    const DeviceToken token = router.add_device(midi_port_descriptor(identity, port), nullptr, 0);
    try {
        // Shared by the input's two handlers and the returned endpoint, so it outlives any call
        // the input can still make.
        auto callback = std::make_shared<Callback>(router, token, counters, signal, generation);
        MidiInputSettings settings;
        settings.on_message = [callback](const MidiMessage& message) { callback->on_message(message); };
        settings.on_error = [callback](std::string_view) { callback->count_error(); };
        std::unique_ptr<MidiInput> input = layer->make_input(port.api, std::move(settings));
        // Two separate checks: the layer refusing the open, and an open that reported success
        // without leaving a port open. Either one throws and undoes the registration.
        if (!input->open_port(port, local_input_port_name)) {
            throw std::runtime_error("MIDI endpoint could not be opened (possibly in use)");
        }
        if (!input->is_port_open()) {
            throw std::runtime_error("MIDI backend did not open the endpoint");
        }
        // status is read from the caller's thread, so it is changed only under state_mutex.
        std::lock_guard lock(state_mutex);
        ++status.endpoints_opened;
        return OpenEndpoint{port, std::move(callback), std::move(input)};
    } catch (...) {
        router.remove_device(token, monotonic_now_ns());
        throw;
    }
}

void MidiInputProvider::Impl::close_endpoint(OpenEndpoint& endpoint) {
    // A reset endpoint has no callback, so closing it a second time does nothing.
    if (!endpoint.callback) {
        return;
    }
    {
        // A message being handled finishes first; later ones are dropped.
        std::lock_guard lock(endpoint.callback->mutex);
        // Taking the mutex waits out a delivery in progress, because on_message holds it across
        // its router submissions. Only after that is the port closed and the device removed.
        endpoint.callback->active = false;
    }
    if (endpoint.input) {
        endpoint.input->close_port();
    }
    reset_endpoint(endpoint);
}

void MidiInputProvider::Impl::reset_endpoint(OpenEndpoint& endpoint) {
    router.remove_device(endpoint.callback->token, monotonic_now_ns());
    {
        std::lock_guard lock(state_mutex);
        ++status.endpoints_closed;
    }
    // Emptying the endpoint is what makes a later close_endpoint return early.
    endpoint = OpenEndpoint{};
}

void MidiInputProvider::Impl::Callback::on_message(const MidiMessage& message) {
    // The lock is taken inside a try, so a failed lock becomes a counted error instead of an
    // exception on the input thread.
    std::unique_lock lock(mutex, std::defer_lock);
    try {
        lock.lock();
    } catch (const std::system_error&) {
        count_error();
        return;
    }
    if (!active) {
        return;
    }
    bool failed = false;
    try {
        // Generation 0 leaves the endpoint untied to any topology. Otherwise, a message arriving
        // after the generation moved is counted as ignored and stale and is never delivered.
        if (generation != 0 && signal->generation.load() != generation) {
            // A role's port belongs to the topology it was opened in.
            ++ignored;
            ++counters->ignored;
            ++counters->stale;
        } else if (const auto decoded = decode_midi_message(message.bytes.data(), message.bytes.size())) {
            deliver(*decoded);
        } else {
            ++ignored;
            ++counters->ignored;
        }
    } catch (...) {
        failed = true;
    }
    // Counted as received whatever the outcome, including ignored, stale and failed messages; the
    // error count is raised only after unlocking.
    ++received;
    ++counters->received;
    lock.unlock();
    if (failed) {
        count_error();
    }
}

void MidiInputProvider::Impl::Callback::deliver(const DecodedMidiMessage& decoded) {
    const std::uint64_t now = monotonic_now_ns();
    const Element element = decoded.element;
    // A refused submission is counted, and the note state below is still updated.
    if (!router.submit({token, element, decoded.value, now})) {
        count_refused();
    }
    // Tracked whether or not the router took it, so a refused press is still released.
    if (element.kind == ElementKind::midi_note) {
        // Any positive value marks the note down and zero releases it; the array is indexed by
        // channel, then note.
        notes_down[element.channel][element.index] = decoded.value > 0.0f;
    }
    if (!decoded.all_notes_off) {
        return;
    }
    // All notes off releases each note still down on that channel, using the same timestamp. For
    // example, notes 60 and 64 held give two submissions with value 0, and both are cleared.
    for (std::uint16_t note = 0; note < 128; ++note) {
        if (!notes_down[element.channel][note]) {
            continue;
        }
        notes_down[element.channel][note] = false;
        if (!router.submit({token, Element{ElementKind::midi_note, note, element.channel}, 0.0f, now})) {
            count_refused();
        }
    }
}

// Counted both on this endpoint and in the provider-wide counters that status_report reads.
void MidiInputProvider::Impl::Callback::count_refused() {
    ++refused;
    ++counters->refused;
}

void MidiInputProvider::Impl::Callback::count_error() {
    ++errors;
    ++counters->errors;
}

}  // namespace orvane::host_input
