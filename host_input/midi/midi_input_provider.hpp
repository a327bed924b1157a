#pragma once
// The MIDI provider: one worker thread, started on construction, that watches
// the sequencer's MIDI input ports, keeps the selected ones open as router
// devices and moves router time forward.

#include <memory>
#include <string>
#include <vector>

#include "host_input/midi/midi_provider_records.hpp"

namespace orvane::host_input {

class InputRouter;
class MidiPortLayer;

class MidiInputProvider {
public:
    // Over the host's ALSA sequencer.
    MidiInputProvider(InputRouter& router, MidiProviderOptions options);
    MidiInputProvider(InputRouter& router, MidiProviderOptions options, std::shared_ptr<MidiPortLayer> layer);
    ~MidiInputProvider();

    MidiInputProvider(const MidiInputProvider&) = delete;
    MidiInputProvider& operator=(const MidiInputProvider&) = delete;

    // Idempotent; returns once the worker has closed every port and ended.
    void stop();
    MidiProviderStatus status() const;

    // Replaces the selection of port identities; the worker opens each one
    // that names exactly one present port. Throws std::invalid_argument for a
    // bad selection and std::runtime_error once the worker has ended.
    void select_ports(std::vector<std::string> keys);
    // One status per present identity, in byte order of the identities.
    std::vector<MidiKeyStatus> ports() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::host_input
