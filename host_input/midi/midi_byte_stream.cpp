/*
 * Splits a byte run into MIDI messages by walking status bytes. Each status fixes a length, and
 * following data bytes join it until that length is reached or a new status byte cuts it short.
 * System exclusive is skipped up to its end byte or the next status. Data bytes with no status of
 * their own are skipped.
 */
#include "host_input/midi/midi_byte_stream.hpp"

namespace orvane::host_input::midi_detail {

namespace {

constexpr std::uint8_t system_exclusive = 0xF0;
constexpr std::uint8_t end_of_exclusive = 0xF7;
constexpr std::uint8_t timing_clock = 0xF8;
constexpr std::uint8_t active_sensing = 0xFE;

// Bytes of the message that starts with `status`, the status included.
std::size_t message_length(std::uint8_t status) {
    if (status < 0xF0) {
        const std::uint8_t type = status & 0xF0;
        // Program change (0xC0) and channel pressure (0xD0) carry one data byte; every other
        // channel message carries two.
        return (type == 0xC0 || type == 0xD0) ? 2 : 3;
    }
    switch (status) {
        case 0xF1:
        case 0xF3:
            return 2;
        case 0xF2:
            return 3;
        default:
            return 1;
    }
}

bool is_status(std::uint8_t byte) { return byte >= 0x80; }

}  // namespace

void split_midi_messages(std::span<const std::uint8_t> bytes,
                         const std::function<void(std::span<const std::uint8_t>)>& deliver) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::uint8_t status = bytes[at];
        if (!is_status(status)) {
            ++at;
            continue;
        }
        if (status == system_exclusive) {
            ++at;
            // A status byte other than end of exclusive stops the skip and is read next as a new
            // message's status.
            while (at < bytes.size() && bytes[at] != end_of_exclusive && !is_status(bytes[at])) {
                ++at;
            }
            if (at < bytes.size() && bytes[at] == end_of_exclusive) {
                ++at;
            }
            continue;
        }
        const std::size_t length = message_length(status);
        std::size_t end = at + 1;
        while (end < bytes.size() && end - at < length && !is_status(bytes[end])) {
            ++end;
        }
        // A cut-short message is dropped here. For example, 0x90 0x3C followed by 0x80 gives end -
        // at = 2 against a length of 3, and the scan resumes at 0x80.
        if (end - at == length && status != timing_clock && status != active_sensing && status != end_of_exclusive) {
            deliver(bytes.subspan(at, length));
        }
        at = end;
    }
}

}  // namespace orvane::host_input::midi_detail
