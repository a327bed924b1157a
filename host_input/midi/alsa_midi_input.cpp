// The ALSA layer's MIDI input: one sequencer client of its own per open port.
// Threads:
// - the provider's worker: open_port, close_port and destruction;
// - one reader thread per open input (read_messages): reads its client's
//   events and calls on_message and on_error.
// The input's handle belongs to its reader thread while the port is open.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host_input/midi/alsa_sequencer.hpp"
#include "host_input/midi/midi_byte_stream.hpp"

namespace orvane::host_input::midi_detail {

namespace {

// The sequencer client name under which each open port's own client appears.
constexpr char input_client_name[] = "Tessera MIDI input";
// Sizes both the parser's buffer and the per-event decode output.
constexpr std::size_t decode_buffer_bytes = 256;

struct MidiEventFree {
    void operator()(snd_midi_event_t* parser) const { snd_midi_event_free(parser); }
};

class AlsaMidiInput final : public MidiInput {
public:
    explicit AlsaMidiInput(MidiInputSettings settings) : settings_(std::move(settings)) {}
    // Joins any running reader before the members it uses are destroyed.
    ~AlsaMidiInput() override { close_port(); }

    bool open_port(const MidiPort& port, std::string_view local_name) override {
        // Only one port at a time; a second open fails without touching the first.
        if (open_) {
            return false;
        }
        SeqHandle seq = open_sequencer(SND_SEQ_OPEN_INPUT, input_client_name);
        if (!seq) {
            return false;
        }
        snd_midi_event_t* raw_parser = nullptr;
        if (snd_midi_event_new(decode_buffer_bytes, &raw_parser) < 0) {
            // Any return from here on releases the client and parser through their owners, so a
            // failed open leaves nothing behind.
            return false;
        }
        std::unique_ptr<snd_midi_event_t, MidiEventFree> parser(raw_parser);
        // Every decoded message then carries its own status byte.
        snd_midi_event_no_status(parser.get(), 1);
        const std::string name(local_name);
        // A writable, subscribable port, so the source port can be connected to it.
        const int local =
            snd_seq_create_simple_port(seq.get(), name.c_str(), SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                       SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        // Without a wake pipe the reader could never be stopped, so the open is refused.
        if (local < 0 || !wake_ ||
            snd_seq_connect_from(seq.get(), local, static_cast<int>(port.client), static_cast<int>(port.port)) < 0) {
            return false;
        }
        // Members are set before the thread starts, so the reader sees the client, parser and open
        // flag.
        seq_ = std::move(seq);
        parser_ = std::move(parser);
        open_ = true;
        thread_ = std::jthread([this] { read_messages(); });
        return true;
    }

    bool is_port_open() const override { return open_; }

    void close_port() override {
        if (!open_) {
            return;
        }
        // Wake, join, drain, then release the client: the reader uses seq_ and parser_ until it
        // has been joined.
        wake_->wake();
        thread_.join();
        // Taken back here so the next open's reader does not return at once.
        wake_->drain();
        seq_.reset();  // closing the client removes its port and its connection
        parser_.reset();
        open_ = false;
    }

private:
    void read_messages() {
        std::vector<pollfd> fds = poll_set(seq_.get(), *wake_);
        for (;;) {
            const PollResult result = wait_readable(fds);
            // A wake is the normal end of the thread, with no error reported.
            if (result == PollResult::woken) {
                return;
            }
            if (result == PollResult::failed) {
                report_error("MIDI input stopped reading");
                return;
            }
            snd_seq_event_t* event = nullptr;
            int left = 0;
            // Reads every queued event before polling again; the loop leaves on any negative
            // result other than -ENOSPC.
            while ((left = snd_seq_event_input(seq_.get(), &event)) >= 0 || left == -ENOSPC) {
                // -ENOSPC reports that events were lost to an overrun; it is reported and reading
                // goes on.
                if (left == -ENOSPC) {
                    report_error("MIDI input overrun");
                    continue;
                }
                deliver(*event);
            }
        }
    }

    void deliver(const snd_seq_event_t& event) {
        // System exclusive, clock and active sensing events are dropped before decoding.
        if (event.type == SND_SEQ_EVENT_SYSEX || event.type == SND_SEQ_EVENT_CLOCK ||
            event.type == SND_SEQ_EVENT_SENSING) {
            return;
        }
        std::uint8_t bytes[decode_buffer_bytes];
        const long length = snd_midi_event_decode(parser_.get(), bytes, sizeof bytes, &event);
        if (length <= 0) {
            return;  // not a MIDI message: subscription notices and the like
        }
        // Taken once per event, so every message split from it carries the same receive time.
        const auto received = static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count());
        split_midi_messages(std::span<const std::uint8_t>(bytes, static_cast<std::size_t>(length)),
                            [&](std::span<const std::uint8_t> message) {
                                // on_message is optional; without it the messages are decoded and
                                // discarded.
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
    // Created with the input; when the system refuses the pipe it stays empty and every open_port
    // fails.
    std::optional<detail::WakePipe> wake_ = detail::WakePipe::create();
    SeqHandle seq_;
    std::unique_ptr<snd_midi_event_t, MidiEventFree> parser_;
    // Written only by the worker's open_port and close_port.
    bool open_ = false;
    std::jthread thread_;
};

}  // namespace

std::unique_ptr<MidiInput> make_alsa_midi_input(MidiInputSettings settings) {
    return std::make_unique<AlsaMidiInput>(std::move(settings));
}

}  // namespace orvane::host_input::midi_detail
