/*
 * Feeds byte runs to `split_midi_messages` through a callback that copies each reported span into
 * a vector, then compares the result against a table of cases. Complete channel, system common,
 * start and reset messages pass. System exclusive, timing clock and active sensing are dropped.
 * Stray data bytes and messages cut short yield nothing.
 */
#include "host_input/midi/midi_byte_stream.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace orvane::host_input::midi_detail {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::vector<Bytes> split(const Bytes& bytes) {
    std::vector<Bytes> messages;
    split_midi_messages(
        bytes, [&](std::span<const std::uint8_t> message) { messages.emplace_back(message.begin(), message.end()); });
    return messages;
}

struct SplitCase {
    const char* name;
    Bytes bytes;
    std::vector<Bytes> messages;
};

TEST(MidiByteStream, CutsMessagesAndLeavesOutWhatInputsNeverDeliver) {
    const SplitCase cases[] = {
        {"one note on", {0x90, 60, 100}, {{0x90, 60, 100}}},
        {"a 14-bit controller as two control changes", {0xB0, 1, 10, 0xB0, 33, 5}, {{0xB0, 1, 10}, {0xB0, 33, 5}}},
        {"two-byte messages", {0xC3, 5, 0xD1, 90}, {{0xC3, 5}, {0xD1, 90}}},
        {"system common passes", {0xF2, 1, 2, 0xF3, 4, 0xF6}, {{0xF2, 1, 2}, {0xF3, 4}, {0xF6}}},
        {"system exclusive dropped", {0xF0, 0x7E, 1, 2, 0xF7, 0x80, 1, 0}, {{0x80, 1, 0}}},
        {"timing clock and active sensing dropped", {0xF8, 0x90, 1, 2, 0xFE}, {{0x90, 1, 2}}},
        {"start and reset pass", {0xFA, 0xFF}, {{0xFA}, {0xFF}}},
        {"stray data bytes skipped", {5, 6, 0xE0, 0, 64}, {{0xE0, 0, 64}}},
        {"a message cut short by the next status", {0x90, 60, 0x80, 60, 0}, {{0x80, 60, 0}}},
        {"a message cut short at the end", {0xB0, 7}, {}},
        {"an unterminated exclusive swallows its data only", {0xF0, 1, 2, 0xA0, 3, 4}, {{0xA0, 3, 4}}},
        {"nothing", {}, {}},
    };
    // Each case's name goes into the failure message, and EXPECT lets the remaining cases run
    // after one fails.
    for (const SplitCase& c : cases) {
        EXPECT_EQ(split(c.bytes), c.messages) << c.name;
    }
}

}  // namespace
}  // namespace orvane::host_input::midi_detail
