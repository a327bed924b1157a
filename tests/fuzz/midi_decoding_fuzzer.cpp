// A run of MIDI bytes, as the sequencer layer hands it on, cut into messages
// and decoded. The cut is held against a model written from MIDI 1.0's
// message lengths; every decoded message against the decoding table: only
// the five channel-voice kinds, elements of the fixed MIDI element list,
// values in their kind's range that give back the data bytes, and a router
// holding one port must take every one of them. Short windows of the input go
// to the decoder directly, so wrong lengths and stray bytes reach it too.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "host_input/core/input_router.hpp"
#include "host_input/core/midi_decoder.hpp"
#include "host_input/midi/midi_byte_stream.hpp"
#include "tests/fuzz/fuzz_support.hpp"

namespace {

using namespace orvane::host_input;

[[noreturn]] void fail(const char* what, std::span<const std::uint8_t> message) {
    std::fprintf(stderr, "MIDI decoding: %s:", what);
    for (std::uint8_t byte : message) {
        std::fprintf(stderr, " %02x", static_cast<unsigned>(byte));
    }
    std::fprintf(stderr, "\n");
    std::abort();
}

bool is_status(std::uint8_t byte) { return byte >= 0x80; }

// Bytes of a message with this status, the status included (MIDI 1.0).
std::size_t length_of(std::uint8_t status) {
    if (status >= 0xF0) {
        switch (status) {
            case 0xF1:  // time code quarter frame
            case 0xF3:  // song select
                return 2;
            case 0xF2:  // song position
                return 3;
            default:
                return 1;
        }
    }
    return (status >= 0xC0 && status <= 0xDF) ? 2 : 3;
}

// Where the cut must find messages: at every status byte that the rest of
// its message follows, data byte by data byte. Exclusive dumps, their end,
// timing clock and active sensing are never delivered.
struct Cut {
    std::size_t at;
    std::size_t length;

    friend bool operator==(const Cut&, const Cut&) = default;
};

std::vector<Cut> expected_cuts(std::span<const std::uint8_t> bytes) {
    std::vector<Cut> cuts;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        const std::uint8_t status = bytes[at];
        if (!is_status(status) || status == 0xF0 || status == 0xF7 || status == 0xF8 || status == 0xFE) {
            continue;
        }
        const std::size_t length = length_of(status);
        if (at + length > bytes.size()) {
            continue;
        }
        const auto data = bytes.subspan(at + 1, length - 1);
        if (std::none_of(data.begin(), data.end(), is_status)) {
            cuts.push_back({at, length});
        }
    }
    return cuts;
}

const std::set<Element>& element_list() {
    static const std::set<Element> elements = [] {
        const std::vector<Element> list = midi_element_list();
        if (list.size() != 6176) {
            fail("the element list does not have 16 channels of 386 elements", {});
        }
        return std::set<Element>(list.begin(), list.end());
    }();
    return elements;
}

// A seven-bit data byte as a value: within [0, 1], exact at both ends, and
// the byte comes back from it.
bool gives_back(float value, std::uint8_t data) {
    if (!(value >= 0.0f && value <= 1.0f) || std::lround(value * 127.0f) != data) {
        return false;
    }
    return (data != 0 || value == 0.0f) && (data != 127 || value == 1.0f);
}

bool is_pitch_bend_value(float value, std::uint8_t low, std::uint8_t high) {
    const int bend = (low | (high << 7)) - 8192;
    const double expected = bend < 0 ? bend / 8192.0 : bend / 8191.0;
    if (!(value >= -1.0f && value <= 1.0f) || std::fabs(value - expected) > 1e-6) {
        return false;
    }
    // Both ends and the centre are exact, and the sign is the bend's.
    if ((bend == -8192 && value != -1.0f) || (bend == 0 && value != 0.0f) || (bend == 8191 && value != 1.0f)) {
        return false;
    }
    return (bend < 0) == (value < 0.0f);
}

// Decodes one candidate message and holds the result against the table.
// Returns the element change a port would submit, if any.
std::optional<DecodedMidiMessage> check_decoding(std::span<const std::uint8_t> message) {
    const std::optional<DecodedMidiMessage> decoded = decode_midi_message(message.data(), message.size());
    const bool channel_voice = !message.empty() && message[0] >= 0x80 && message[0] <= 0xEF;
    const std::uint8_t type = channel_voice ? message[0] & 0xF0 : 0;
    const bool well_formed = channel_voice && message.size() == length_of(message[0]) &&
                             std::none_of(message.begin() + 1, message.end(), is_status);
    if (decoded.has_value() != (well_formed && type != 0xC0)) {
        fail(decoded ? "a message outside the table was decoded" : "a channel message was refused", message);
    }
    if (!decoded) {
        return decoded;
    }
    const Element element = decoded->element;
    const std::uint8_t channel = message[0] & 0x0F;
    const std::uint8_t data1 = message[1];
    const std::uint8_t data2 = message.size() == 3 ? message[2] : 0;
    if (!std::isfinite(decoded->value) || !element_list().contains(element) || element.channel != channel) {
        fail("an element change outside the MIDI element list", message);
    }
    bool right = false;
    switch (type) {
        case 0x80:
            right = element == Element{ElementKind::midi_note, data1, channel} && decoded->value == 0.0f;
            break;
        case 0x90:
            right = element == Element{ElementKind::midi_note, data1, channel} && gives_back(decoded->value, data2);
            break;
        case 0xA0:
            right = element == Element{ElementKind::midi_poly_pressure, data1, channel} &&
                    gives_back(decoded->value, data2);
            break;
        case 0xB0:
            right = element == Element{ElementKind::midi_control_change, data1, channel} &&
                    gives_back(decoded->value, data2);
            break;
        case 0xD0:
            right =
                element == Element{ElementKind::midi_channel_pressure, 0, channel} && gives_back(decoded->value, data1);
            break;
        case 0xE0:
            right = element == Element{ElementKind::midi_pitch_bend, 0, channel} &&
                    is_pitch_bend_value(decoded->value, data1, data2);
            break;
        default:
            break;
    }
    if (!right) {
        fail("the element or value is not the one the message names", message);
    }
    if (decoded->all_notes_off != (type == 0xB0 && (data1 == 120 || data1 == 123))) {
        fail("all notes off set wrongly", message);
    }
    return decoded;
}

// One port for the whole run: registering 6176 elements for every input
// would cost more than the input itself.
DeviceToken midi_port() {
    DeviceDescriptor descriptor;
    descriptor.backend = "midi1";
    descriptor.key = "midi1:fuzz";
    descriptor.name = "Fuzz port";
    descriptor.kind = DeviceKind::midi;
    descriptor.elements = midi_element_list();
    return tessera::fuzz::shared_router().add_device(std::move(descriptor), nullptr, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);

    std::vector<Cut> cuts;
    midi_detail::split_midi_messages(bytes, [&](std::span<const std::uint8_t> message) {
        if (message.empty() || message.data() < bytes.data() || message.data() + message.size() > bytes.data() + size) {
            fail("a message that is not a part of the input", message);
        }
        cuts.push_back({static_cast<std::size_t>(message.data() - bytes.data()), message.size()});
    });
    if (cuts != expected_cuts(bytes)) {
        fail("the messages cut are not the complete messages of the input",
             bytes.first(std::min<std::size_t>(size, 64)));
    }

    static const DeviceToken port = midi_port();
    for (const Cut& cut : cuts) {
        const auto message = bytes.subspan(cut.at, cut.length);
        if (const std::optional<DecodedMidiMessage> decoded = check_decoding(message)) {
            const InputEvent event{port, decoded->element, decoded->value, tessera::fuzz::next_ns()};
            if (!tessera::fuzz::shared_router().submit(event)) {
                fail("the router refused a decoded message", message);
            }
        }
    }
    // Windows of up to four bytes at every place, whatever the cut made of them.
    for (std::size_t at = 0; at < size; ++at) {
        for (std::size_t length = 0; length <= 4 && at + length <= size; ++length) {
            check_decoding(bytes.subspan(at, length));
        }
    }
    return 0;
}
